// The files a player keeps (preferences, players, saved game, score table,
// photos) are replaced whole: when the disk fills up during a save, the old
// file stays byte for byte and nothing else appears beside it.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "PlayFixture.h"
#include "game/SaveGame.h"
#include "game/Scores.h"
#include "platform/JpegFile.h"
#include "support/FileSizeLimit.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

void SavePhoto(const std::string& path) {
    std::vector<unsigned char> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<unsigned char>(i * 37 % 251);
    WriteJpegFile(path.c_str(), rgb.data(), 64, 64, 90);
}

class SavedFilesTest : public PlayFixture {};

}  // namespace

TEST_F(SavedFilesTest, AFullDiskKeepsEveryOldFile) {
    const std::string folder = home_.prefsFolder();
    struct Case {
        const char* file;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"vavurizizirev.pref", SavePrefs},
        {"players.pref", SavePlayerPrefs},
        {".0", SaveGame},
        {"1-1.score", SaveScoreTable},
        {"pictures/gallery3.jpg", [&folder] { SavePhoto(folder + "pictures/gallery3.jpg"); }},
    };
    Player_Active[2] = 1;
    std::snprintf(Player_Name[2], kPlayerNameSize, "second");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + c.file;
        const std::string oldBytes = "an old file\n";
        WriteFile(path, oldBytes);
        const std::set<std::string> before = Names(folder), picturesBefore = Names(folder + "pictures");
        {
            FileSizeLimit full(oldBytes.size());
            c.save();
        }
        EXPECT_EQ(ReadFile(path), oldBytes);
        EXPECT_EQ(Names(folder), before);
        EXPECT_EQ(Names(folder + "pictures"), picturesBefore);

        // With room on the disk the same save replaces the file.
        c.save();
        EXPECT_NE(ReadFile(path), oldBytes);
        EXPECT_GT(ReadFile(path).size(), oldBytes.size());
        EXPECT_EQ(Names(folder), before);
    }
}
