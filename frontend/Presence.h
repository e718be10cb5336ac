// Copies of the game on the local network and the players they offer. The
// game announces itself as a DNS-SD service and lists every other copy it
// finds by its IPv4 address; only presence travels, no game data.
#ifndef ZIBRO_FRONTEND_PRESENCE_H
#define ZIBRO_FRONTEND_PRESENCE_H

#include <string>

struct DnsSdServiceEvent;

constexpr int kNetworkPeerSlots = 10;  // slots 1 to 9; slot 0 is not used
constexpr int kNetworkPeerTextSize = 116;
struct NetworkPeer {
    int first;  // 1 for the local player's own entry
    int active;
    int ball;
    int character;
    int state;  // 0 once the slot is filled
    char name[kNetworkPeerTextSize];
    char address[kNetworkPeerTextSize];  // dotted IPv4
};
extern NetworkPeer NetworkPeers[kNetworkPeerSlots];

// The announcement's TXT text, "zibro_mini_rido_player_" and the user name:
// it also tells this player's own announcement apart when browsing.
extern char OwnServiceInfo[256];
extern const char* const kLocalServiceType;  // "_zibro_mini_rido._tcp."
constexpr int kLocalServicePort = 2000;

void ResetNetworkPeers();
// Lists a player; the same address already shown in slots 1 to 4 is taken
// off instead. A full table drops the newcomer.
void AddNetworkPeer(int first, int ball, int character, const char* name, const char* address);
// Takes the address off wherever it is listed.
void RemoveNetworkPeer(const char* address);

void RegisterLocalService();
void UnregisterLocalService();
void BrowseLocalServices();
// Once per frame on the main thread: the daemon's news arrive here.
void PollLocalServices();

// Fills OwnServiceInfo from $USER.
void FillOwnServiceInfo();
// "name.type" and domain of a service.
std::string ServiceKey(const DnsSdServiceEvent& service);
// What the browser reports, arrival or departure, updates the table.
void BrowseCallBack(const DnsSdServiceEvent& service);
// Forgets every service seen (the table itself stays as it is).
void ForgetLocalServices();

#endif
