// The command runner: programs found on PATH, arguments passed as they are
// (no shell ever reads them), exit status and missing programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Command.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// Runs small shell scripts from a temporary directory through the command functions and checks
// what came of them. Each script is written with its execute bit set and found through a PATH that
// is changed for one test. Results come back as exit statuses or as files the scripts write, so
// arguments can be compared byte for byte.
std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.Write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

TEST(Command, ArgumentsReachTheProgramVerbatim) {
    TempDir dir;
    WriteScript(dir, "record", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" + (dir / "out") + "\"\n");
    ScopedEnv path("PATH", ScopedEnv::PathWith(dir.path()));
    ASSERT_TRUE(FindProgram("record"));
    // Text a shell would split, expand or run stays one argument each.
    const std::string hostile = "a;touch " + (dir / "pwned");
    // The list ends with a null pointer and starts with the program's name, which the script does
    // not print. The empty string before the null must arrive as an argument of its own and shows
    // as "[]".
    const char* const argv[] = {"record", "two words", "$HOME", hostile.c_str(), "*", "", nullptr};
    EXPECT_EQ(RunCommand(argv), 0);
    EXPECT_EQ(ReadWholeFile(dir / "out"), "[two words]\n[$HOME]\n[a;touch " + (dir / "pwned") + "]\n[*]\n[]\n");
    EXPECT_FALSE(std::ifstream(dir / "pwned").good());
}

TEST(Command, ExitStatusAndMissingPrograms) {
    TempDir dir;
    WriteScript(dir, "fails", "exit 3\n");
    // Written without the chmod that WriteScript does, so the file is on PATH but cannot be
    // executed; it is reported as 127, like a missing program.
    dir.Write("notexec", "#!/bin/sh\nexit 0\n");
    ScopedEnv path("PATH", dir.path());
    const std::string full = dir / "fails";
    const char* const fails[] = {"fails", nullptr};
    const char* const byPath[] = {full.c_str(), nullptr};
    const char* const notExec[] = {"notexec", nullptr};
    const char* const missing[] = {"no-such-program-here", nullptr};
    const char* const empty[] = {nullptr};
    EXPECT_EQ(RunCommand(fails), 3);
    EXPECT_EQ(RunCommand(byPath), 3);
    EXPECT_TRUE(FindProgram(full.c_str()));
    EXPECT_FALSE(FindProgram("notexec"));
    EXPECT_EQ(RunCommand(notExec), 127);
    EXPECT_FALSE(FindProgram("no-such-program-here"));
    EXPECT_EQ(RunCommand(missing), 127);
    // An empty list names no program at all and gets -1, distinct from 127.
    EXPECT_EQ(RunCommand(empty), -1);
    EXPECT_FALSE(StartCommand(missing));
    EXPECT_FALSE(StartCommand(empty));
}

TEST(Command, StartedProgramRunsWithoutBeingWaitedFor) {
    TempDir dir;
    WriteScript(dir, "touchit", "sleep 0.05; : > \"$1\"\n");
    ScopedEnv path("PATH", ScopedEnv::PathWith(dir.path()));
    const std::string done = dir / "done";
    const char* const argv[] = {"touchit", done.c_str(), nullptr};
    ASSERT_TRUE(StartCommand(argv));
    // Nothing waits for the program, so the test polls for its file for about 2 s.
    for (int i = 0; i < 200 && !std::ifstream(dir / "done").good(); i++) usleep(10000);
    EXPECT_TRUE(std::ifstream(dir / "done").good());
}
