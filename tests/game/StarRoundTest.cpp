// A star-hunt round on the real physics engine, played by the scripted
// shooter: every star touched takes a stroke off, so a player can stand below
// 0 in the middle of a hole. Saved and quit at that moment, the game resumes
// on the same hole with the same strokes and stars, is played out, and the
// cards are written and reach the score page's table as the round left them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "CourseShooter.h"
#include "PlayFixture.h"
#include "frontend/MenuLogic.h"
#include "game/SaveGame.h"
#include "game/Scores.h"

using namespace shooter;

namespace {

class StarRoundTest : public PlayFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        PlayFixture::SetUp();
    }
    InBuildFolder folder_;
};

// The player aiming below 0 strokes in the middle of a hole, else 0.
int PlayerBelowZero() {
    if (GameState != kStatePlaying || Pause != 0 || PlayState != kPlayAiming) return 0;
    return Player_Active[CurrentPlayer] == 1 && Player_Done[CurrentPlayer] == 0 && Player_Strikes[CurrentPlayer] < 0
               ? CurrentPlayer
               : 0;
}

}  // namespace

TEST_F(StarRoundTest, SavedBelowZeroMidHoleResumesAndItsCardsReachTheScorePage) {
    REQUIRE_COLLIDING_ENGINE();
    constexpr int kCourse = 1;
    StartCourse(kCourse, 44, 2);
    SavePlayerPrefs();  // as the players page does: the next pass reads the names back
    Driver d;
    ASSERT_TRUE(d.Run([] { return PlayerBelowZero() != 0 || GameState == kStateMenu; }, 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState;
    const int player = PlayerBelowZero();
    ASSERT_NE(player, 0) << "no player of the round ever stood below 0 strokes in the middle of a hole";
    const int hole = CurrentHOLE, strokes = Player_Strikes[player];
    EXPECT_EQ(strokes, d.shots[player][hole] - d.stars[player][hole]) << "one stroke per shot, one off per star";
    float stars[kMaxStars];
    std::copy(std::begin(Star_a), std::end(Star_a), stars);
    int before[kMaxPlayers + 1][19];
    std::copy(&ScoreTable[0][0], &ScoreTable[0][0] + sizeof before / sizeof(int), &before[0][0]);
    std::printf("saved on hole %d with player %d at %d strokes\n", hole, player, strokes);

    GameState = kStateSaveAndQuit;  // the pause menu's save-and-quit while aiming
    d.Run([] { return QuitGame == 1; }, d.frames + 10);
    ASSERT_EQ(QuitGame, 1);
    const std::string saved = ReadFile(home_.prefsFolder() + ".0");
    EXPECT_NE(saved.find("Player_Strikes[" + std::to_string(player) + "] \t " + std::to_string(strokes) + "\n"),
              std::string::npos)
        << saved;

    // A new pass of the game goes straight back into the saved hole.
    ResetPlayGlobals();
    GameState = kStateStart;
    Current_theme = 4;
    ASSERT_TRUE(d.Run([] { return GameState == kStatePlaying && PlayState == kPlayAiming; }, d.frames + 50));
    EXPECT_EQ(SaveGameExists(), 0) << "resumed once";
    EXPECT_FALSE(std::ifstream(home_.prefsFolder() + ".0.refused").good()) << "the game's own save is never refused";
    EXPECT_EQ(GameType, 2);
    EXPECT_EQ(Current_theme, kCourse);
    EXPECT_EQ(CurrentHOLE, hole);
    EXPECT_EQ(CurrentPlayer, player);
    EXPECT_EQ(Player_Strikes[player], strokes);
    int left = 0;
    for (int i = 0; i < kMaxStars; i++) {
        EXPECT_FLOAT_EQ(Star_a[i], stars[i]) << "star " << i;
        left += stars[i] > 0;
    }
    EXPECT_EQ(Star_count, left);
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 18; h++) EXPECT_EQ(ScoreTable[p][h], before[p][h]) << p << "/" << h;

    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, d.frames + 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState;
    std::string card;
    for (int h = 1; h <= 18; h++) {
        char line[64];
        std::snprintf(line, sizeof line, "hole %2d: %2d %2d\n", h, ScoreTable[1][h], ScoreTable[2][h]);
        card += line;
        for (int p = 1; p <= 2; p++) {
            EXPECT_GE(ScoreTable[p][h], -kMaxStars) << p << "/" << h;
            EXPECT_LT(ScoreTable[p][h], kStrokeCap) << "holed below the cap: " << p << "/" << h;
            EXPECT_EQ(ScoreTable[p][h], d.shots[p][h] - d.stars[p][h]) << p << "/" << h;
        }
    }
    std::printf("%s", card.c_str());

    // The finished round opens the menu on the score page of the course and
    // game type, which shows both cards as the round left them.
    ASSERT_TRUE(d.Run([] { return MenuPage == 7; }, d.frames + 200)) << "menu page " << MenuPage;
    for (int p = 1; p <= 2; p++) {
        int e = 0;
        while (e < kScoreEntries && std::string(ScoreNames[e]) != Player_Name[p]) e++;
        ASSERT_LT(e, kScoreEntries) << Player_Name[p] << " is missing from the score page";
        for (int h = 1; h <= 18; h++) EXPECT_EQ(ScoreHoles[e][h], ScoreTable[p][h]) << Player_Name[p] << " hole " << h;
    }
}
