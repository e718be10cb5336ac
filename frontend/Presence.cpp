#include "frontend/Presence.h"

#include <cstdio>

NetworkPeer NetworkPeers[kNetworkPeerSlots] = {};

// Placeholder: the local-network presence (service announcement and
// browsing) replaces these. Until then the table holds the local player only.
void ResetNetworkPeers() {
    for (NetworkPeer& peer : NetworkPeers) {
        peer = NetworkPeer{};
        std::snprintf(peer.name, sizeof peer.name, "--");
        std::snprintf(peer.address, sizeof peer.address, "--");
    }
}

void AddNetworkPeer(int first, int ball, int character, const char* name, const char* address) {
    for (int k = 1; k < kNetworkPeerSlots; k++) {
        NetworkPeer& peer = NetworkPeers[k];
        if (peer.active) continue;
        peer.first = first;
        peer.active = 1;
        peer.ball = ball;
        peer.character = character;
        std::snprintf(peer.name, sizeof peer.name, "%s", name ? name : "");
        std::snprintf(peer.address, sizeof peer.address, "%s", address ? address : "");
        return;
    }
}

void RegisterLocalService() {}
void UnregisterLocalService() {}
void BrowseLocalServices() {}
