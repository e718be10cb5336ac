// Copies of the game on the local network and the players they offer.
#ifndef ZIBRO_FRONTEND_PRESENCE_H
#define ZIBRO_FRONTEND_PRESENCE_H

constexpr int kNetworkPeerSlots = 10;  // slots 1 to 9
struct NetworkPeer {
    int first;
    int active;
    int ball;
    int character;
    char name[100];
    char address[64];
};
extern NetworkPeer NetworkPeers[kNetworkPeerSlots];

void ResetNetworkPeers();
void AddNetworkPeer(int first, int ball, int character, const char* name, const char* address);
void RegisterLocalService();
void UnregisterLocalService();
void BrowseLocalServices();

#endif
