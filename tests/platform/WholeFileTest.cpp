// Files written whole or not at all: a good write replaces the file, every
// kind of failure keeps the old bytes, and no temporary file is ever left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/WholeFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool WriteText(FILE* f, const std::string& text) { return std::fputs(text.c_str(), f) >= 0; }

}  // namespace

TEST(WholeFile, AWriteReplacesTheFileAndLeavesNothingElse) {
    TempDir dir;
    const std::string path = dir / "players.pref";
    // No file yet, then one replaced by a shorter one.
    ASSERT_TRUE(WriteWholeFile(path.c_str(), [](FILE* f) { return WriteText(f, "first version, long\n"); }));
    EXPECT_EQ(ReadWholeFile(path), "first version, long\n");
    ASSERT_TRUE(WriteWholeFile(path.c_str(), [](FILE* f) { return WriteText(f, "second\n"); }));
    EXPECT_EQ(ReadWholeFile(path), "second\n");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"players.pref"});

    // An empty content is a real, empty file.
    ASSERT_TRUE(WriteWholeFile(path.c_str(), [](FILE*) { return true; }));
    EXPECT_EQ(ReadWholeFile(path), "");

    // The old file's permission bits stay.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(WriteWholeFile(path.c_str(), [](FILE* f) { return WriteText(f, "private\n"); }));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WholeFile, ALinkKeepsPointingAtTheReplacedFile) {
    TempDir dir;
    const std::string real = dir.Write("real.pref", "old\n");
    const std::string link = dir / "link.pref";
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(link.c_str(), [](FILE* f) { return WriteText(f, "new\n"); }));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadWholeFile(real), "new\n");
    EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"link.pref", "real.pref"}));
}

TEST(WholeFile, EveryFailureKeepsTheOldBytesAndNoTemporaryFile) {
    const std::string big(1 << 16, 'x');
    struct Case {
        const char* what;
        std::string name;  // the file written, in the test's folder
        std::function<bool(FILE*)> write;
        rlim_t sizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"the writer gives up half-way", "scores", [](FILE* f) { return WriteText(f, "half a ta") && false; }, 0},
        {"the disk fills up mid-write", "scores", [&big](FILE* f) { return WriteText(f, big); }, 1000},
        {"the disk fills up on the last flush", "scores", [](FILE* f) { return WriteText(f, std::string(900, 'y')); },
         100},
        {"the folder does not exist", "missing/scores", [](FILE* f) { return WriteText(f, "new\n"); }, 0},
        {"a folder stands where the file goes", "taken", [](FILE* f) { return WriteText(f, "new\n"); }, 0},
    };
    const std::string oldBytes = std::string("old table\n\0binary\xff", 18);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / c.name;
        if (c.name == "scores") {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(oldBytes.data(), 1, oldBytes.size(), f);
            std::fclose(f);
        }
        if (c.name == "taken") {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        }
        const std::set<std::string> before = Names(dir.path());

        bool written;
        if (c.sizeLimit) {
            FileSizeLimit limit(c.sizeLimit);
            written = WriteWholeFile(path.c_str(), c.write);
        } else {
            written = WriteWholeFile(path.c_str(), c.write);
        }
        EXPECT_FALSE(written);
        if (c.name == "scores") {
            EXPECT_EQ(ReadWholeFile(path), oldBytes);
        }
        EXPECT_EQ(Names(dir.path()), before);
    }
}

// A writer that dies between making its temporary file and renaming it
// leaves the temporary behind; the next good write of the same file removes
// it. Temporaries of live writers and files that only look alike stay.
TEST(WholeFile, AGoodWriteRemovesTemporariesOfDeadWriters) {
    TempDir dir;
    const std::string path = dir.Write("scores.txt", "old\n");
    // A process id that was in use and is now gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(getppid());
    const std::string self = std::to_string(getpid());
    const std::set<std::string> kept = {"scores.txt",
                                        "scores.txt.tmp" + live + "-3",     // a live writer's
                                        "scores.txt.tmp" + self + "-9",     // another thread's
                                        "other.txt.tmp" + dead + "-0",      // another file's
                                        "scores.txt.tmp" + dead,            // not our pattern
                                        "scores.txt.tmp" + dead + "-1x",    // not our pattern
                                        "scores.txt.tmp-" + dead + "-1",    // not our pattern
                                        "scores.txt.tmp99999999999999-1"};  // no such id
    for (const std::string& name : kept)
        if (name != "scores.txt") dir.Write(name, "partial");
    dir.Write("scores.txt.tmp" + dead + "-0", "partial");
    dir.Write("scores.txt.tmp" + dead + "-17", "");

    // A failed write cleans nothing.
    EXPECT_FALSE(WriteWholeFile(path.c_str(), [](FILE*) { return false; }));
    EXPECT_EQ(Names(dir.path()).size(), kept.size() + 2);

    ASSERT_TRUE(WriteWholeFile(path.c_str(), [](FILE* f) { return WriteText(f, "new\n"); }));
    EXPECT_EQ(ReadWholeFile(path), "new\n");
    EXPECT_EQ(Names(dir.path()), kept);
}
