#include "frontend/Presence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/DnsSd.h"
#include "render/Characters.h"

NetworkPeer NetworkPeers[kNetworkPeerSlots] = {};
char OwnServiceInfo[256] = {};
const char* const kLocalServiceType = "_zibro_mini_rido._tcp.";

namespace {

// Slots 1 to 4 are the ones the network page shows: only there does a second
// notice of an address take it off again.
constexpr int kShownPeerSlots = 4;

std::unique_ptr<DnsSdSession> gSession;
bool gRegistered = false;
bool gBrowsing = false;
bool gNoDaemonSaid = false;

// Every service seen and not yet gone, by its key and interface, with the
// addresses it brought: a departure takes off only what no other still shows.
std::map<std::pair<std::string, int>, std::vector<std::string>> gServiceDictionary;

void ClearSlot(NetworkPeer& peer) {
    peer = NetworkPeer{};
    std::snprintf(peer.name, sizeof peer.name, "--");
    std::snprintf(peer.address, sizeof peer.address, "--");
}

bool AddressListed(const std::string& address) {
    for (int k = 1; k < kNetworkPeerSlots; k++)
        if (NetworkPeers[k].active && address == NetworkPeers[k].address) return true;
    return false;
}

// Announcement troubles go to standard error, in the words the game always used.
void MyRegisterCallBack(bool collision, int error) {
    if (collision)
        std::fprintf(stderr, "kCFNetServicesErrorCollision occured\n");
    else
        std::fprintf(stderr, "MyRegisterCallBack returned (domain = %d, error = %ld)\n", 10, static_cast<long>(error));
}

// The daemon's session, opened on first need. Without a daemon nothing is
// announced or listed, and that is said once.
DnsSdSession* Session() {
    if (gSession && !gSession->Alive()) {
        gSession.reset();
        gRegistered = gBrowsing = false;
        ForgetLocalServices();
    }
    if (!gSession) {
        std::string why;
        gSession = DnsSdSession::Open(&why);
        if (!gSession) {
            if (!gNoDaemonSaid)
                std::fprintf(stderr, "No DNS-SD daemon (Avahi) answers (%s): local-network players are not shown\n",
                             why.c_str());
            gNoDaemonSaid = true;
            return nullptr;
        }
        gSession->SetStatusListener(MyRegisterCallBack);
    }
    return gSession.get();
}

bool IsOwnAnnouncement(const DnsSdServiceEvent& service) {
    if (service.ownService) return true;
    // The same user's copy on another machine is a real peer: the TXT text
    // alone would hide it.
    if (!service.local) return false;
    for (const std::string& txt : service.txt)
        if (txt == OwnServiceInfo) return true;
    return false;
}

}  // namespace

void ResetNetworkPeers() {
    for (NetworkPeer& peer : NetworkPeers) ClearSlot(peer);
}

void AddNetworkPeer(int first, int ball, int character, const char* name, const char* address) {
    if (!address) address = "";
    for (int k = 1; k <= kShownPeerSlots; k++) {
        if (NetworkPeers[k].active && std::strcmp(NetworkPeers[k].address, address) == 0) {
            ClearSlot(NetworkPeers[k]);
            return;
        }
    }
    int slot = 1;
    while (slot < kNetworkPeerSlots && NetworkPeers[slot].active) slot++;
    if (slot == kNetworkPeerSlots) return;
    NetworkPeer& peer = NetworkPeers[slot];
    peer.first = first;
    peer.ball = ball;
    peer.character = character;
    peer.active = 1;
    peer.state = 0;
    std::snprintf(peer.name, sizeof peer.name, "%s", name ? name : "");
    std::snprintf(peer.address, sizeof peer.address, "%s", address);
    // Only the first slots have a golfer of their own to dress, and a peer
    // from the browser brings no character yet.
    if (slot <= kGolferInstances) {
        SelectPlayerCharacter(slot);
        ClearCharacterAnimations();
        if (character >= 1 && character <= kGolferMeshes) SetCharacterMesh(character);
    }
}

void RemoveNetworkPeer(const char* address) {
    if (!address) return;
    for (int k = 1; k < kNetworkPeerSlots; k++)
        if (NetworkPeers[k].active && std::strcmp(NetworkPeers[k].address, address) == 0) ClearSlot(NetworkPeers[k]);
}

void FillOwnServiceInfo() {
    const char* user = std::getenv("USER");
    std::snprintf(OwnServiceInfo, sizeof OwnServiceInfo, "zibro_mini_rido_player_%s", user ? user : "");
}

void RegisterLocalService() {
    if (gRegistered) return;
    FillOwnServiceInfo();
    DnsSdSession* session = Session();
    if (!session) return;
    gRegistered = session->Announce("", kLocalServiceType, kLocalServicePort, {OwnServiceInfo});
}

void UnregisterLocalService() {
    if (!gRegistered) return;
    if (gSession) gSession->Withdraw();
    gRegistered = false;
}

void BrowseLocalServices() {
    if (gBrowsing) return;
    FillOwnServiceInfo();
    DnsSdSession* session = Session();
    if (!session) return;
    gBrowsing = session->Browse(kLocalServiceType, BrowseCallBack);
}

void PollLocalServices() {
    if (!gSession) return;
    gSession->Poll();
    if (!gSession->Alive()) {
        std::fprintf(stderr, "The DNS-SD daemon (Avahi) went away: local-network players are no longer followed\n");
        gSession.reset();
        gRegistered = gBrowsing = false;
        ForgetLocalServices();
    }
}

std::string ServiceKey(const DnsSdServiceEvent& service) { return service.name + "." + service.type + service.domain; }

void BrowseCallBack(const DnsSdServiceEvent& service) {
    const auto key = std::make_pair(ServiceKey(service), service.interfaceIndex);
    if (service.removed) {
        auto it = gServiceDictionary.find(key);
        if (it == gServiceDictionary.end()) return;
        const std::vector<std::string> addresses = std::move(it->second);
        gServiceDictionary.erase(it);
        for (const std::string& address : addresses) {
            bool stillShown = false;
            for (const auto& [other, otherAddresses] : gServiceDictionary)
                for (const std::string& a : otherAddresses) stillShown |= a == address;
            if (!stillShown) RemoveNetworkPeer(address.c_str());
        }
        return;
    }
    if (IsOwnAnnouncement(service)) return;
    for (const std::string& address : service.ipv4) {
        std::printf("IP Address = %s\n", address.c_str());
        std::printf("Port Number = %d\n", service.port);
        // A copy seen again (on a second interface, or announced twice) is
        // already listed: another notice must not take it off.
        if (!AddressListed(address)) AddNetworkPeer(0, 0, 0, "wait", address.c_str());
    }
    gServiceDictionary[key] = service.ipv4;
}

void ForgetLocalServices() { gServiceDictionary.clear(); }
