// Two runs of the generator write the same bytes: a fresh run into a
// temporary folder matches the set the build made.
#include "DataFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <map>

using namespace datatest;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> listFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readFile(e.path());
    return files;
}

}  // namespace

TEST(DataGenerator, TwoRunsWriteIdenticalBytes) {
    TempDir dir("zibro_datagen");
    ASSERT_FALSE(dir.path().empty());
    fs::path tmp(dir.path());
    std::string cmd = std::string("'") + ZIBRO_BUILD_DIR + "/zibro_datagen' --jobs 2 '" + tmp.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto fresh = listFiles(tmp / "data");
    auto built = listFiles(dataDir());
    // The build installs the hand-written GLSL programs and the settings
    // dialog's windows beside the generated set.
    for (auto it = built.begin(); it != built.end();)
        it =
            it->first.compare(0, 8, "shaders/") == 0 || it->first == "dialog/main.ui" ? built.erase(it) : std::next(it);
    ASSERT_GT(fresh.size(), 100u);
    EXPECT_EQ(fresh.size(), built.size());
    for (const auto& [name, bytes] : fresh) {
        auto it = built.find(name);
        ASSERT_NE(it, built.end()) << name << " missing from the built set";
        EXPECT_TRUE(it->second == bytes) << name << " differs between runs";
    }
}
