// The local-network player table without a network: how listing, toggling
// and departures fill it, and how the browser's reports reach it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "frontend/Presence.h"
#include "game/Play.h"
#include "platform/Command.h"
#include "platform/DnsSd.h"
#include "render/Characters.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

class PeerTable : public ::testing::Test {
protected:
    void SetUp() override {
        ResetNetworkPeers();
        ForgetLocalServices();
        AddNetworkPeer(1, 3, 7, "me", "127.0.0.1");
    }
    void TearDown() override { ForgetLocalServices(); }

    // Active slots as "slot:address", in slot order.
    static std::vector<std::string> Listed() {
        std::vector<std::string> out;
        for (int k = 1; k < kNetworkPeerSlots; k++)
            if (NetworkPeers[k].active) out.push_back(std::to_string(k) + ":" + NetworkPeers[k].address);
        return out;
    }

    static DnsSdServiceEvent Arrival(const std::string& name, const std::string& address, int iface = 2,
                                     const std::string& txt = "zibro_mini_rido_player_other") {
        DnsSdServiceEvent e;
        e.name = name;
        e.type = "_zibro_mini_rido._tcp";
        e.domain = "local";
        e.interfaceIndex = iface;
        e.txt = {txt};
        e.ipv4 = {address};
        e.port = 2000;
        return e;
    }
    static DnsSdServiceEvent Departure(const std::string& name, int iface = 2) {
        DnsSdServiceEvent e = Arrival(name, "", iface);
        e.removed = true;
        e.txt.clear();
        e.ipv4.clear();
        return e;
    }
};

TEST_F(PeerTable, ResetShowsEmptySlots) {
    ResetNetworkPeers();
    for (int k = 1; k < kNetworkPeerSlots; k++) {
        EXPECT_EQ(NetworkPeers[k].active, 0);
        EXPECT_STREQ(NetworkPeers[k].name, "--");
        EXPECT_STREQ(NetworkPeers[k].address, "--");
    }
}

TEST_F(PeerTable, FillsInOrderDropsTheTenthAndDressesOnlyGolferSlots) {
    const NetworkPeer& mine = NetworkPeers[1];
    EXPECT_EQ(mine.first, 1);
    EXPECT_EQ(mine.ball, 3);
    EXPECT_EQ(mine.character, 7);
    EXPECT_STREQ(mine.name, "me");
    EXPECT_EQ(CurrentPlayer, 1);
    for (int i = 2; i <= 9; i++) {
        CurrentPlayer = 1;
        AddNetworkPeer(0, 0, 0, "wait", ("10.0.0." + std::to_string(i)).c_str());
        // Slots past the golfer instances have no golfer to make current.
        EXPECT_EQ(CurrentPlayer, i <= kGolferInstances ? i : 1) << "slot " << i;
    }
    EXPECT_EQ(Listed().size(), 9u);
    AddNetworkPeer(0, 0, 0, "wait", "10.0.0.10");
    EXPECT_EQ(Listed().size(), 9u);
    EXPECT_EQ(Listed().back(), "9:10.0.0.9");
}

TEST_F(PeerTable, SecondNoticeTogglesOffOnlyInTheShownSlots) {
    for (int i = 2; i <= 6; i++) AddNetworkPeer(0, 0, 0, "wait", ("10.0.0." + std::to_string(i)).c_str());
    // Slot 3 shown on the page: its address again takes it off...
    AddNetworkPeer(0, 0, 0, "wait", "10.0.0.3");
    EXPECT_EQ(NetworkPeers[3].active, 0);
    EXPECT_STREQ(NetworkPeers[3].address, "--");
    EXPECT_STREQ(NetworkPeers[3].name, "--");
    // ...and the next newcomer takes the first free slot.
    AddNetworkPeer(0, 0, 0, "wait", "10.0.0.20");
    EXPECT_STREQ(NetworkPeers[3].address, "10.0.0.20");
    // Slot 6 is beyond the shown ones: the same address is listed again.
    AddNetworkPeer(0, 0, 0, "wait", "10.0.0.6");
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1:127.0.0.1", "2:10.0.0.2", "3:10.0.0.20", "4:10.0.0.4",
                                                  "5:10.0.0.5", "6:10.0.0.6", "7:10.0.0.6"}));
}

TEST_F(PeerTable, LongTextsAreCutToTheirSlots) {
    const std::string longName(300, 'n');
    AddNetworkPeer(0, 0, 0, longName.c_str(), std::string(300, '9').c_str());
    EXPECT_EQ(std::string(NetworkPeers[2].name), longName.substr(0, kNetworkPeerTextSize - 1));
    EXPECT_EQ(std::string(NetworkPeers[2].address).size(), static_cast<size_t>(kNetworkPeerTextSize - 1));
}

TEST_F(PeerTable, OwnInformationComesFromTheUser) {
    {
        ScopedEnv user("USER", "alice");
        FillOwnServiceInfo();
        EXPECT_STREQ(OwnServiceInfo, "zibro_mini_rido_player_alice");
    }
    ScopedEnv user("USER", std::string(400, 'u'));
    FillOwnServiceInfo();
    EXPECT_EQ(std::string(OwnServiceInfo).size(), sizeof OwnServiceInfo - 1);
    unsetenv("USER");
    FillOwnServiceInfo();  // no user at all still gives a text
    EXPECT_STREQ(OwnServiceInfo, "zibro_mini_rido_player_");
}

TEST_F(PeerTable, BrowserListsOthersButNeverThisPlayersOwnAnnouncement) {
    ScopedEnv user("USER", "me");
    FillOwnServiceInfo();
    struct Case {
        const char* what;
        bool ownService, local;
        const char* txt;
        bool listed;
    };
    const Case cases[] = {
        {"our own announcement", true, true, "zibro_mini_rido_player_me", false},
        {"our own, whatever its text", true, true, "something else", false},
        {"this user's other copy on this machine", false, true, "zibro_mini_rido_player_me", false},
        {"another user on this machine", false, true, "zibro_mini_rido_player_bob", true},
        {"the same user name on another machine", false, false, "zibro_mini_rido_player_me", true},
        {"another machine", false, false, "zibro_mini_rido_player_bob", true},
    };
    for (const Case& c : cases) {
        SetUp();
        DnsSdServiceEvent e = Arrival("peer", "192.168.1.40", 2, c.txt);
        e.ownService = c.ownService;
        e.local = c.local;
        BrowseCallBack(e);
        EXPECT_EQ(NetworkPeers[2].active, c.listed ? 1 : 0) << c.what;
        if (c.listed) {
            EXPECT_STREQ(NetworkPeers[2].name, "wait") << c.what;
            EXPECT_STREQ(NetworkPeers[2].address, "192.168.1.40") << c.what;
        }
    }
}

TEST_F(PeerTable, DepartureTakesOffWhatNoOtherAnnouncementStillShows) {
    // One copy seen on two interfaces, a second copy on the same host.
    BrowseCallBack(Arrival("alpha", "10.1.0.2", 2));
    BrowseCallBack(Arrival("alpha", "10.1.0.2", 3));
    BrowseCallBack(Arrival("alpha #2", "10.1.0.2", 2));
    BrowseCallBack(Arrival("beta", "10.1.0.3", 2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1:127.0.0.1", "2:10.1.0.2", "3:10.1.0.3"}));

    BrowseCallBack(Departure("alpha", 3));
    BrowseCallBack(Departure("alpha", 2));
    BrowseCallBack(Departure("nobody we saw", 2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1:127.0.0.1", "2:10.1.0.2", "3:10.1.0.3"}));
    BrowseCallBack(Departure("alpha #2", 2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1:127.0.0.1", "3:10.1.0.3"}));
    // Coming back lists it again rather than toggling it off.
    BrowseCallBack(Arrival("alpha", "10.1.0.2", 2));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"1:127.0.0.1", "2:10.1.0.2", "3:10.1.0.3"}));
}

TEST_F(PeerTable, DepartureReachesSlotsBeyondTheShownOnes) {
    for (int i = 2; i <= 8; i++) BrowseCallBack(Arrival("copy" + std::to_string(i), "10.2.0." + std::to_string(i)));
    ASSERT_STREQ(NetworkPeers[8].address, "10.2.0.8");
    BrowseCallBack(Departure("copy8"));
    EXPECT_EQ(NetworkPeers[8].active, 0);
    EXPECT_EQ(Listed().size(), 7u);
}

// Without a daemon (no system bus at all, or a bus with no Avahi on it)
// the page's calls do nothing at once, and that is said a single time.
TEST(LocalServices, NoDaemonDoesNothingAndSaysSoOnce) {
    if (!FindProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    TempDir dir("zibro-nodaemon");
    const std::string bus = dir / "system_bus";
    const pid_t daemon = fork();
    if (daemon == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("dbus-daemon", "dbus-daemon", "--session", ("--address=unix:path=" + bus).c_str(), "--nofork",
               "--nopidfile", static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 200 && access(bus.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    testing::internal::CaptureStderr();
    for (const std::string& address : {"unix:path=" + (dir / "nothing_here"), "unix:path=" + bus}) {
        ScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", address);
        ResetNetworkPeers();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2; i++) {
            RegisterLocalService();
            BrowseLocalServices();
            PollLocalServices();
            UnregisterLocalService();
        }
        // Waiting on a daemon that is not there costs the bus's call timeout
        // (25 s) each time; the bound sits far below that and far above the
        // work itself, so that a busy machine does not fail it.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0) << address;
        for (int k = 1; k < kNetworkPeerSlots; k++) EXPECT_EQ(NetworkPeers[k].active, 0);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    const size_t first = said.find("No DNS-SD daemon (Avahi) answers");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("No DNS-SD daemon", first + 1), std::string::npos) << said;
}

}  // namespace
