// scripts/setup.sh run against a pretend machine: dpkg-query, apt-get, id
// and sudo are small stand-ins alone on PATH (with the real tee, chmod and rm
// beside them), and apt-get's policy file lives in the test's folder. Each
// case checks the exit status, what the script printed and the trace of what
// it asked the stand-ins to do.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(ZIBRO_SOURCE_DIR) + "/scripts/setup.sh";

// dpkg-query -W -f='${Status}' NAME: names in FAKE_ABSENT are unknown to it,
// names in FAKE_REMOVED left their configuration behind, the rest are there.
const char* const kDpkgQuery = R"sh(#!/bin/sh
for name; do :; done
echo "$name" >>"$FAKE/queried"
case " $FAKE_ABSENT " in *" $name "*)
    echo "dpkg-query: no packages found matching $name" >&2; exit 1 ;; esac
case " $FAKE_REMOVED " in *" $name "*) printf 'deinstall ok config-files'; exit 0 ;; esac
printf 'install ok installed'
)sh";

// Traces its call; an install also notes what the policy file answers
// a service that wants to start.
const char* const kAptGet = R"sh(#!/bin/sh
echo "apt-get $* ($DEBIAN_FRONTEND)" >>"$FAKE/trace"
if [ "$1" = update ]; then exit "${FAKE_UPDATE_STATUS:-0}"; fi
if [ -x "$ZIBRO_POLICY_RC_D" ]; then "$ZIBRO_POLICY_RC_D"; echo "policy-rc.d: $?" >>"$FAKE/trace"; fi
exit "${FAKE_INSTALL_STATUS:-0}"
)sh";

const char* const kSudo = R"sh(#!/bin/sh
echo "sudo $1" >>"$FAKE/trace"
exec "$@"
)sh";

const char* const kId = R"sh(#!/bin/sh
[ "$1" = -u ] && echo "${FAKE_UID:-0}"
)sh";

struct Result {
    int status = -1;
    std::string out, err;
    std::vector<std::string> trace, queried;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A pretend machine in a folder of its own.
class Machine {
public:
    explicit Machine(bool withSudo) : bin_(dir_ / "bin"), policy_(dir_ / "policy-rc.d") {
        fs::create_directories(bin_);
        Program("dpkg-query", kDpkgQuery);
        Program("apt-get", kAptGet);
        Program("id", kId);
        if (withSudo) Program("sudo", kSudo);
        for (const char* tool : {"tee", "chmod", "rm"})
            for (const char* folder : {"/usr/bin/", "/bin/"})
                if (access((folder + std::string(tool)).c_str(), X_OK) == 0) {
                    fs::create_symlink(folder + std::string(tool), bin_ + "/" + tool);
                    break;
                }
    }
    const std::string& policy() const { return policy_; }

    Result Run(const std::vector<std::string>& settings) const {
        std::vector<std::string> env = {"PATH=" + bin_, "FAKE=" + dir_.path(), "ZIBRO_POLICY_RC_D=" + policy_};
        env.insert(env.end(), settings.begin(), settings.end());
        const std::string out = dir_ / "out", err = dir_ / "err";
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0) _exit(126);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> envp;
            for (std::string& s : env) envp.push_back(s.data());
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>(kScript.c_str()), nullptr};
            execve("/bin/sh", argv, envp.data());
            _exit(127);
        }
        Result r;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = ReadWholeFile(out);
        r.err = ReadWholeFile(err);
        r.trace = Lines(ReadWholeFile(dir_ / "trace"));
        r.queried = Lines(ReadWholeFile(dir_ / "queried"));
        fs::remove(dir_ / "trace");
        fs::remove(dir_ / "queried");
        return r;
    }

private:
    void Program(const std::string& name, const char* text) const {
        const std::string path = bin_ + "/" + name;
        dir_.Write("bin/" + name, text);
        chmod(path.c_str(), 0755);
    }

    TempDir dir_{"zibro-setup"};
    std::string bin_, policy_;
};

// The packages the script lists, in its order.
std::vector<std::string> Packages() {
    const std::string script = ReadWholeFile(kScript);
    const size_t begin = script.find("PACKAGES=\"");
    const size_t end = begin == std::string::npos ? begin : script.find('"', begin + 10);
    std::vector<std::string> packages;
    if (end == std::string::npos) return packages;
    std::istringstream words(script.substr(begin + 10, end - begin - 10));
    for (std::string w; words >> w;) packages.push_back(w);
    return packages;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += " " + w;
    return s;
}

struct Case {
    const char* name;
    std::vector<int> absent, removed;   // positions in the list, -1 the last
    std::vector<std::string> settings;  // FAKE_UID, the apt-get statuses
    bool withSudo;
    int status;
    const char* err;                 // what it says on standard error
    std::vector<std::string> trace;  // $M stands for the missing names
};

const std::vector<Case> kCases = {
    {"nothing missing", {}, {}, {}, true, 0, "", {}},
    {"some missing, the last listed present",
     {0, 7},
     {3},
     {},
     true,
     0,
     "",
     {"apt-get update -qq (noninteractive)", "apt-get install -y -qq --no-install-recommends$M (noninteractive)",
      "policy-rc.d: 101"}},
    {"some missing, the last listed absent",
     {2, -1},
     {},
     {},
     true,
     0,
     "",
     {"apt-get update -qq (noninteractive)", "apt-get install -y -qq --no-install-recommends$M (noninteractive)",
      "policy-rc.d: 101"}},
    {"the last listed removed, as a user through sudo",
     {},
     {-1},
     {"FAKE_UID=1000"},
     true,
     0,
     "",
     {"sudo apt-get", "apt-get update -qq (noninteractive)", "sudo tee", "sudo chmod", "sudo apt-get",
      "apt-get install -y -qq --no-install-recommends$M (noninteractive)", "policy-rc.d: 101", "sudo rm"}},
    {"the install fails",
     {1, -1},
     {},
     {"FAKE_INSTALL_STATUS=100"},
     true,
     1,
     "setup: apt-get install failed (status 100):$M\n",
     {"apt-get update -qq (noninteractive)", "apt-get install -y -qq --no-install-recommends$M (noninteractive)",
      "policy-rc.d: 101"}},
    {"the package lists cannot be updated",
     {4},
     {},
     {"FAKE_UPDATE_STATUS=100"},
     true,
     1,
     "setup: apt-get update failed (status 100); nothing was installed\n",
     {"apt-get update -qq (noninteractive)"}},
    {"not root and no sudo",
     {5},
     {},
     {"FAKE_UID=1000"},
     false,
     1,
     "setup: not root and no sudo: run as root, or install by hand:$M\n",
     {}},
};

// A case shows as its name in the test list.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string WithMissing(std::string text, const std::string& missing) {
    const size_t at = text.find("$M");
    if (at != std::string::npos) text.replace(at, 2, missing);
    return text;
}

TEST(SetupScript, ListsEachPackageOnce) {
    const std::vector<std::string> packages = Packages();
    ASSERT_GT(packages.size(), 20u);
    EXPECT_EQ(std::set<std::string>(packages.begin(), packages.end()).size(), packages.size());
    // The install test checks the menu entry with it.
    EXPECT_NE(std::find(packages.begin(), packages.end(), "desktop-file-utils"), packages.end());
}

// Each case is a test of its own, so that they run side by side.
class SetupCase : public ::testing::TestWithParam<Case> {};

TEST_P(SetupCase, InstallsWhatIsMissingOrSaysWhatFailed) {
    const Case& c = GetParam();
    const std::vector<std::string> packages = Packages();
    ASSERT_GT(packages.size(), 8u);
    const int last = static_cast<int>(packages.size()) - 1;
    std::set<int> absent, removed;
    for (int i : c.absent) absent.insert(i < 0 ? last : i);
    for (int i : c.removed) removed.insert(i < 0 ? last : i);
    std::vector<std::string> absentNames, removedNames, missing;
    for (int i = 0; i <= last; i++) {
        if (absent.count(i)) absentNames.push_back(packages[i]);
        if (removed.count(i)) removedNames.push_back(packages[i]);
        if (absent.count(i) || removed.count(i)) missing.push_back(packages[i]);
    }
    const std::string m = Join(missing);

    Machine machine(c.withSudo);
    std::vector<std::string> settings = c.settings;
    settings.push_back("FAKE_ABSENT=" + Join(absentNames));
    settings.push_back("FAKE_REMOVED=" + Join(removedNames));
    const Result r = machine.Run(settings);

    // Every package is asked about, in the list's order.
    EXPECT_EQ(r.queried, packages);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, missing.empty() ? "" : "setup: installing:" + m + "\n");
    EXPECT_EQ(r.err, WithMissing(c.err, m));
    std::vector<std::string> trace;
    for (const std::string& line : c.trace) trace.push_back(WithMissing(line, m));
    EXPECT_EQ(r.trace, trace);
    // The policy file that kept services from starting is gone again.
    EXPECT_FALSE(fs::exists(machine.policy()));
}

INSTANTIATE_TEST_SUITE_P(SetupScript, SetupCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // "the install fails" -> TheInstallFails
                             std::string name;
                             bool start = true;
                             for (const char* p = info.param.name; *p; p++) {
                                 const unsigned char c = static_cast<unsigned char>(*p);
                                 if (std::isalnum(c)) name += static_cast<char>(start ? std::toupper(c) : c);
                                 start = !std::isalnum(c);
                             }
                             return name;
                         });

TEST(SetupScript, LeavesAPolicyFileTheMachineHadAlone) {
    Machine machine(true);
    const std::string own = "#!/bin/sh\nexit 0\n";
    std::ofstream(machine.policy()) << own;
    chmod(machine.policy().c_str(), 0755);
    const Result r = machine.Run({"FAKE_ABSENT= " + Packages().back()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.trace, (std::vector<std::string>{
                           "apt-get update -qq (noninteractive)",
                           "apt-get install -y -qq --no-install-recommends " + Packages().back() + " (noninteractive)",
                           "policy-rc.d: 0"}));
    EXPECT_EQ(ReadWholeFile(machine.policy()), own);
}

}  // namespace

namespace {

// What `make -n TARGET` would run in the source folder, with build folders
// that do not exist so that nothing counts as made.
std::vector<std::string> MakeWouldRun(const std::string& target) {
    const std::string command = "make -n --no-print-directory -C '" + std::string(ZIBRO_SOURCE_DIR) +
                                "' BUILD=/nonexistent/b ASAN_BUILD=/nonexistent/a TSAN_BUILD=/nonexistent/t " + target +
                                " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return Lines(out);
}

}  // namespace

TEST(SetupScript, EveryWayInThroughMakeSetsUpFirstAndOnce) {
    for (const char* target : {"play", "test", "test-normal", "test-asan", "fuzz", "bench", "tsan", "install"}) {
        SCOPED_TRACE(target);
        const std::vector<std::string> commands = MakeWouldRun(target);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.front(), "scripts/setup.sh");
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "scripts/setup.sh"), 1);
    }
}
