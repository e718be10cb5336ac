// The entry's argument rule and the choice of the resources folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/Entry.h"
#include "support/TempDir.h"

// Checks what KeepArguments leaves in gArgc, gArgv and gFinderLaunched, and how ResourcesFolderFor
// picks a folder from what exists on disk. The globals outlive each call, so expectations have to
// come before the next KeepArguments call.
TEST(Entry, LauncherArgumentIsDropped) {
    char prog[] = "zibro", psn[] = "-psn_0_12345", other[] = "-x", more[] = "y";
    char* launched[] = {prog, psn, nullptr};
    KeepArguments(2, launched);
    EXPECT_EQ(gArgc, 1);
    EXPECT_EQ(gFinderLaunched, 1);
    EXPECT_STREQ(gArgv[0], "zibro");
    EXPECT_EQ(gArgv[1], nullptr);

    char* plain[] = {prog, other, more, nullptr};
    // The flag is still 1 from the launch above, so expecting 0 shows that a call also clears it.
    KeepArguments(3, plain);
    EXPECT_EQ(gArgc, 3);
    EXPECT_EQ(gFinderLaunched, 0);
    EXPECT_STREQ(gArgv[2], "y");
    EXPECT_EQ(gArgv[3], nullptr);

    // Only the first argument counts, and only its first four characters.
    char* late[] = {prog, other, psn, nullptr};
    KeepArguments(3, late);
    EXPECT_EQ(gArgc, 3);
    char psnOnly[] = "-psn";
    char* exact[] = {prog, psnOnly, nullptr};
    // A bare prefix with nothing after it is dropped too, taking the count from 2 to 1.
    KeepArguments(2, exact);
    EXPECT_EQ(gArgc, 1);
    char* alone[] = {prog, nullptr};
    KeepArguments(1, alone);
    EXPECT_EQ(gArgc, 1);
    EXPECT_EQ(gFinderLaunched, 0);
}

TEST(Entry, ResourcesFolderIsBesideTheExecutableOrInShare) {
    TempDir dir("zibro-entry");
    const std::string& root = dir.path();
    const std::string bin = root + "/bin", tree = root + "/tree";
    mkdir(bin.c_str(), 0755);
    mkdir(tree.c_str(), 0755);
    mkdir((tree + "/data").c_str(), 0755);
    EXPECT_EQ(ResourcesFolderFor(tree), tree + "/") << "a build tree holds data/ beside the program";
    // Has to run before share/zibro is made below, or this same folder would resolve to it.
    EXPECT_EQ(ResourcesFolderFor(bin), "") << "neither data/ nor ../share/zibro/";
    mkdir((root + "/share").c_str(), 0755);
    mkdir((root + "/share/zibro").c_str(), 0755);
    // The slash passed in is not doubled, and the .. stays unresolved in the result.
    EXPECT_EQ(ResourcesFolderFor(bin + "/"), bin + "/../share/zibro/") << "an installed program";

    EXPECT_EQ(ExecutableFolder().back(), '/');
}
