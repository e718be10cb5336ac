// Every file the game reads from the player's folder is opened without
// waiting and read only when it is a regular file: a FIFO in its place
// (which an open for reading would wait on until some writer came, with the
// game frozen) is passed over with a message. Each reader runs in a child
// process, so a reader that blocks fails the test instead of hanging it.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "PlayFixture.h"
#include "frontend/Media.h"
#include "frontend/MenuLogic.h"
#include "frontend/PhotoSkins.h"
#include "game/Prefs.h"
#include "game/SaveGame.h"
#include "game/Scores.h"
#include "support/InChild.h"
#include "support/SavedGameText.h"

namespace {

class NotRegularFilesTest : public PlayFixture {};

void NoTexture(int, const char*) {}

}  // namespace

TEST_F(NotRegularFilesTest, AFifoInPlaceOfAnyFileIsPassedOverWithAMessage) {
    CreatePrefsFolder();
    const std::string folder = home_.prefsFolder();
    const std::string pictures = folder + "pictures/";
    struct Case {
        const char* file;            // in the preferences folder
        std::function<bool()> read;  // true when the reader went on as without the file
    };
    const Case cases[] = {
        {".0", [] { return SaveGameExists() == 0; }},
        {".0",
         [] {  // the game's start, before its first frame
             GameState = kStateStart;
             GameStep();
             return GameState == kStateLoadMenu;
         }},
        {"1-1.score",
         [] {
             Current_theme = 1;
             GameType = 1;
             LoadScoreTable();
             return ScoreNames[0][0] == 0;
         }},
        {"vavurizizirev.pref",
         [] {
             SCREENwidth = 0;
             gamedetails = 1;
             ReadPrefsFile();
             return SCREENwidth > 0 && gamedetails == 4;
         }},
        {"players.pref",
         [] {
             LoadPlayerPrefs();
             return std::strcmp(Player_Name[1], "yourname") == 0;
         }},
        {"pictures/galleryid.txt", [pictures] { return ReadGalleryNumber(pictures) == 1; }},
        {"pictures/photo1.shot",
         [] {
             LoadPlayerPhoto(1);
             return CustomIcon[1] == 0;
         }},
        {"pictures/photo2.shot",
         [pictures] {
             static unsigned char frame[256 * 256 * 4];
             return !ReadShotFile((pictures + "photo2.shot").c_str(), frame);
         }},
        {"pictures/gallery3.jpg",
         [] {
             GalleryTextureLoader = NoTexture;
             ScanGallery();
             return GalleryPresent[3] == 0;
         }},
        {"pictures/gallery4.info",
         [pictures] {  // beside a photo that is there
             WriteFile(pictures + "gallery4.jpg", "a photo");
             GalleryTextureLoader = NoTexture;
             ScanGallery();
             return GalleryPresent[4] == 1 && GalleryCaption1[4][0] == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder + c.file;
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(folder + ".0.refused");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        const ChildRun run = RunInChild([&c] { return c.read() ? 0 : 1; });
        ASSERT_TRUE(run.finished) << "the reader waits on the FIFO";
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        EXPECT_NE(run.stderrText.find("it is a FIFO"), std::string::npos) << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.file), std::string::npos) << "the message names the file: " << run.stderrText;
        std::filesystem::remove_all(path);
    }
}
