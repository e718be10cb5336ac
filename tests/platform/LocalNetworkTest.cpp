// Two copies of the game on a network of their own: two network namespaces
// joined by a veth pair, each with a private system bus and an Avahi daemon
// limited to its end of the pair. Nothing reaches the machine's own
// interfaces, and a PID namespace takes every process down with the test.
//
// The copies are this very test program run again as LocalNetworkInstance.Run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/Presence.h"
#include "platform/Command.h"
#include "platform/DnsSd.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string TableLine() {
    std::string line = "table";
    for (int k = 1; k < kNetworkPeerSlots; k++)
        if (NetworkPeers[k].active) line += " " + std::to_string(k) + ":" + NetworkPeers[k].address;
    return line;
}

}  // namespace

// One copy: announces and browses as the network page does, logs what a
// plain browser of its own sees and every change of the peer table, until
// told to stop.
TEST(LocalNetworkInstance, Run) {
    const char* base = std::getenv("ZIBRO_PRESENCE_INSTANCE");
    if (!base) GTEST_SKIP() << "runs only as one copy inside the local-network test";
    FILE* log = std::fopen((std::string(base) + ".log").c_str(), "w");
    ASSERT_NE(log, nullptr);
    auto say = [log](const std::string& line) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
    };

    std::string why;
    std::unique_ptr<DnsSdSession> watcher = DnsSdSession::Open(&why);
    ASSERT_NE(watcher, nullptr) << why;
    watcher->Browse(kLocalServiceType, [&](const DnsSdServiceEvent& e) {
        if (e.removed) {
            say("gone " + e.name);
            return;
        }
        std::string txt;
        for (const std::string& t : e.txt) txt += (txt.empty() ? "" : ",") + t;
        say("seen " + e.name + " txt=" + txt + " addr=" + (e.ipv4.empty() ? "" : e.ipv4[0]) +
            " port=" + std::to_string(e.port) + " local=" + (e.local ? "1" : "0"));
    });

    ResetNetworkPeers();
    AddNetworkPeer(1, 1, 1, "me", "127.0.0.1");
    RegisterLocalService();
    BrowseLocalServices();
    say("started");
    std::string table;
    const std::string stop = std::string(base) + ".stop";
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    while (!Exists(stop) && Clock::now() < end) {
        PollLocalServices();
        watcher->Poll();
        if (TableLine() != table) {
            table = TableLine();
            say(table);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Leaving the page takes the announcement back; the daemon says goodbye.
    UnregisterLocalService();
    for (int i = 0; i < 20; i++) {
        PollLocalServices();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    say("stopped");
    std::fclose(log);
}

namespace {

const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@DIR@/@NAME@-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

const char* const kAvahiConfig = R"([server]
host-name=@NAME@
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=@IFACE@
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// One side: a fresh folder for the daemon's pid file and socket, the bus,
// the daemon once the bus listens, and the copies once the daemon answers
// (side.sh machine user...: one copy per user).
const char* const kSideScript = R"(N=$1; D=@DIR@
mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon
dbus-daemon --config-file=$D/$N-bus.conf --nofork --nopidfile > $D/$N-dbus.out 2>&1 &
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$D/$N-bus
for i in $(seq 100); do [ -S $D/$N-bus ] && break; sleep 0.05; done
avahi-daemon --file=$D/$N-avahi.conf --no-drop-root --no-chroot --no-rlimits --no-proc-title > $D/$N-avahi.out 2>&1 &
for i in $(seq 100); do
  dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetVersionString \
    > /dev/null 2>&1 && break
  sleep 0.05
done
shift
for U in "$@"; do
  (ZIBRO_PRESENCE_INSTANCE=$D/$U USER=$U "@EXE@" --gtest_filter=LocalNetworkInstance.Run > $D/$U.out 2>&1
   echo $? > $D/$U.status) &
done
wait
)";

// The network: this namespace holds one end of the pair, a named one (kept
// inside this private mount namespace) the other.
const char* const kNetworkScript = R"(set -e
D=@DIR@
mount -t tmpfs tmpfs /run
ip link set lo up
ip netns add peer
ip link add za type veth peer name zb netns peer
ip addr add 10.77.0.1/24 dev za
ip link set za up
ip netns exec peer ip link set lo up
ip netns exec peer ip addr add 10.77.0.2/24 dev zb
ip netns exec peer ip link set zb up
ip netns exec peer sh $D/side.sh beta beta &
sh $D/side.sh alpha alpha carol &
wait
)";

std::string Fill(std::string text, const std::string& dir, const std::string& name = "", const std::string& iface = "",
                 const std::string& exe = "") {
    const std::pair<const char*, std::string> keys[] = {
        {"@DIR@", dir}, {"@NAME@", name}, {"@IFACE@", iface}, {"@EXE@", exe}};
    for (const auto& [key, value] : keys)
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, std::strlen(key), value);
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The whole network under one process: killing it (or the test dying, which
// kills it) ends every process of the PID namespace and with them the
// network namespaces.
class IsolatedNetwork {
public:
    explicit IsolatedNetwork(const std::string& script) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execlp("unshare", "unshare", "--net", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                   "--propagation", "private", "sh", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~IsolatedNetwork() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The peers of a copy's latest table line, sorted, without its own player's
// entry: "" when it lists nobody else.
std::string LastTable(const std::string& log) {
    const size_t at = log.rfind("table ");
    if (at == std::string::npos) return "none";
    std::istringstream words(log.substr(at + 6, log.find('\n', at) - at - 6));
    std::vector<std::string> addresses;
    for (std::string word; words >> word;) {
        const std::string address = word.substr(word.find(':') + 1);
        if (address != "127.0.0.1") addresses.push_back(address);
    }
    std::sort(addresses.begin(), addresses.end());
    std::string out;
    for (const std::string& a : addresses) out += (out.empty() ? "" : " ") + a;
    return out;
}

}  // namespace

TEST(LocalNetwork, CopiesSeeEachOtherNeverThemselvesAndHearTheDeparture) {
    if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    for (const char* tool : {"unshare", "ip", "dbus-daemon", "dbus-send", "avahi-daemon"})
        if (!FindProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const char* const probe[] = {"unshare", "--net", "--mount", "--pid", "--fork", "true", nullptr};
    if (RunCommand(probe) != 0) GTEST_SKIP() << "unshare refused to make namespaces here";

    TempDir dir("zibro-lan");
    ASSERT_FALSE(dir.path().empty());
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    for (const auto& [name, iface] : {std::pair<const char*, const char*>{"alpha", "za"}, {"beta", "zb"}}) {
        dir.Write(std::string(name) + "-bus.conf", Fill(kBusConfig, dir.path(), name));
        dir.Write(std::string(name) + "-avahi.conf", Fill(kAvahiConfig, dir.path(), name, iface));
    }
    dir.Write("side.sh", Fill(kSideScript, dir.path(), "", "", exe));
    IsolatedNetwork network(dir.Write("network.sh", Fill(kNetworkScript, dir.path())));

    // Machine alpha runs the copies of users alpha and carol, machine beta
    // the copy of user beta.
    const std::string alpha = dir / "alpha.log", carol = dir / "carol.log", beta = dir / "beta.log";
    auto report = [&] {
        std::string all;
        for (const char* f : {"alpha.log", "carol.log", "beta.log", "alpha.out", "carol.out", "beta.out",
                              "alpha-avahi.out", "beta-avahi.out"})
            all += std::string("---- ") + f + "\n" + ReadAll(dir / f);
        return all;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);

    // Both copies on alpha announce under the machine's name: one is renamed
    // after the clash. The plain browsers see every announcement with its
    // name, TXT and address; the tables list every other copy's machine once.
    const std::string betaSeen = "seen beta txt=zibro_mini_rido_player_beta addr=10.77.0.2 port=2000 local=0";
    auto seenFromAlpha = [](const std::string& log, const char* user, const std::string& local) {
        return Contains(
            log, std::string(" txt=zibro_mini_rido_player_") + user + " addr=10.77.0.1 port=2000 local=" + local);
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string a = ReadAll(alpha), c = ReadAll(carol), b = ReadAll(beta);
            return Contains(a, betaSeen) && Contains(c, betaSeen) && seenFromAlpha(b, "alpha", "0") &&
                   seenFromAlpha(b, "carol", "0") && seenFromAlpha(a, "carol", "1") && seenFromAlpha(c, "alpha", "1") &&
                   Contains(b, "seen alpha #2 txt=") && LastTable(a) == "10.77.0.1 10.77.0.2" &&
                   LastTable(c) == "10.77.0.1 10.77.0.2" && LastTable(b) == "10.77.0.1";
        },
        deadline))
        << report();
    EXPECT_TRUE(
        Contains(ReadAll(dir / "alpha.out") + ReadAll(dir / "carol.out"), "kCFNetServicesErrorCollision occured\n"))
        << report();

    // Carol leaves: alpha takes machine alpha off its table, but beta keeps
    // it, for alpha's copy is still announced from there.
    dir.Write("carol.stop", "");
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string b = ReadAll(beta);
            return LastTable(ReadAll(alpha)) == "10.77.0.2" && Contains(b, "gone alpha") && LastTable(b) == "10.77.0.1";
        },
        deadline))
        << report();

    // Beta leaves: alpha hears it and its table is back to its own player.
    dir.Write("beta.stop", "");
    ASSERT_TRUE(
        WaitFor([&] { return Contains(ReadAll(alpha), "gone beta") && LastTable(ReadAll(alpha)).empty(); }, deadline))
        << report();
    // The copies that left ended cleanly (sanitizers included).
    for (const char* user : {"carol", "beta"}) {
        const std::string status = dir / (std::string(user) + ".status");
        EXPECT_TRUE(WaitFor([&] { return Exists(status); }, deadline)) << report();
        EXPECT_EQ(ReadAll(status), "0\n") << user << report();
    }
    EXPECT_TRUE(network.Running());

    // Beta's own announcement never entered its table; no table ever held
    // an address twice.
    for (const std::string& log : {alpha, carol, beta}) {
        std::istringstream lines(ReadAll(log));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("table", 0) != 0) continue;
            if (log == beta) {
                EXPECT_FALSE(Contains(line, "10.77.0.2")) << line;
            }
            EXPECT_FALSE(Contains(line, " 4:")) << log << ": " << line;
        }
    }
}
