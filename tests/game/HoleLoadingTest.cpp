// Hole loading over the generated courses: the tee, the ball above it, the
// players' state, the orbit table, a missing file, the resume of a saved
// game, and the shared models of a course.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "PlayFixture.h"
#include "game/CommonObjects.h"
#include "game/Hole.h"
#include "game/ObjLoader.h"
#include "game/SaveGame.h"
#include "game/StarsAndHoles.h"
#include "support/TempDir.h"

namespace {

class HoleLoadingTest : public PlayFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        PlayFixture::SetUp();
    }
    InBuildFolder folder_;
};

}  // namespace

TEST_F(HoleLoadingTest, AHoleStartsWithTheBallAboveTheTee) {
    Player_Active[2] = 1;
    Player_Strikes[1] = 4;
    Player_Played[2] = Player_Done[2] = 1;
    RotItem_Selected = 3;
    Current_theme = 3;
    LoadHole(9);
    EXPECT_EQ(PlayState, kPlayTitleCard);
    EXPECT_EQ(Player_Strikes[1], 0);
    EXPECT_EQ(Player_Played[2], 0);
    EXPECT_EQ(Player_Done[2], 0);
    EXPECT_EQ(RotItem_Selected, -1);
    EXPECT_EQ(HolePar, ParTable[3 * 19 + 9]);
    EXPECT_FLOAT_EQ(OrbitAngle, -90);
    ASSERT_NE(HoleBody, nullptr);
    ASSERT_NE(TeePosition[0] + TeePosition[2], 0) << "the generated hole has a tee marker";
    EXPECT_FLOAT_EQ(Shoot_Angle, 180 - TeeAngle);

    float m[16], v[3], w[3];
    DynBodyGetMatrix(BallBody, m);
    DynBodyGetVelocity(BallBody, v);
    DynBodyGetOmega(BallBody, w);
    EXPECT_FLOAT_EQ(m[12], TeePosition[0]);
    EXPECT_FLOAT_EQ(m[13], TeePosition[1] + BallRadius + 2.0f);
    EXPECT_FLOAT_EQ(m[14], TeePosition[2]);
    EXPECT_FLOAT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0);
    EXPECT_FLOAT_EQ(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0);
    for (int p = 1; p <= kMaxPlayers; p++) EXPECT_FLOAT_EQ(Player_PREV[p][2], TeePosition[2]) << p;
    EXPECT_FLOAT_EQ(CameraEye[1], TeePosition[1] + 80);
    EXPECT_FLOAT_EQ(TrailX[19], TeePosition[0]);
}

TEST_F(HoleLoadingTest, PlayersWithoutStrokesSitTheHoleOutOnlyWithAnAllowance) {
    for (int type : {1, 3}) {
        GameType = type;
        Player_Active[2] = Player_Active[3] = 1;
        Player_Strikes_Left[1] = 2;
        Player_Strikes_Left[2] = 0;
        Player_Strikes_Left[3] = 0;
        Player_Active[3] = 0;
        LoadHole(2);
        EXPECT_EQ(Player_Done[1], 0) << type;
        EXPECT_EQ(Player_Done[2], type == 3 ? 1 : 0) << type;
        EXPECT_EQ(Player_Done[3], 0) << "an inactive player is never marked";
    }
}

TEST_F(HoleLoadingTest, OrbitAnglesByHoleAndCourse) {
    struct Case {
        int theme, hole;
        float angle;
    };
    const Case cases[] = {{3, 9, -90}, {1, 13, 0},  {5, 13, 0}, {1, 17, 160}, {2, 17, 45},
                          {4, 11, 90}, {2, 18, 90}, {5, 6, 90}, {3, 1, 0},    {0, 0, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(HoleOrbitAngle(c.theme, c.hole), c.angle) << c.theme << " " << c.hole;
}

TEST_F(HoleLoadingTest, AMissingHoleFileGivesAnEmptyHole) {
    Current_theme = 1;
    LoadHole(40);
    EXPECT_EQ(PlayState, kPlayTitleCard);
    EXPECT_EQ(TeePosition[0], 0) << "no marker is kept from the hole before";
    LoadHole(1);  // and the next hole loads as usual
    EXPECT_NE(TeePosition[0] + TeePosition[2], 0);
}

TEST_F(HoleLoadingTest, ASavedGameResumesOverItsHoleWhileAiming) {
    Player_Active[2] = 1;
    CurrentPlayer = 2;
    CurrentHOLE = 6;
    Current_theme = 2;
    SetVector3(BallPosition, 12, 3, -4);
    Player_Strikes[2] = 3;
    ScoreTable[1][5] = 2;
    SaveGame();
    ResetPlayGlobals();
    LoadSaveGame(0);
    ASSERT_EQ(Current_theme, 2);
    LoadHole(CurrentHOLE);
    EXPECT_EQ(PlayState, kPlayAiming);
    EXPECT_EQ(CurrentPlayer, 2);
    EXPECT_EQ(Player_Strikes[2], 3) << "the saved strokes win over the fresh hole's";
    EXPECT_EQ(ScoreTable[1][5], 2);
    EXPECT_EQ(SaveGameExists(), 0);
    float m[16];
    DynBodyGetMatrix(BallBody, m);
    EXPECT_FLOAT_EQ(m[12], 12);
    EXPECT_FLOAT_EQ(m[13], 3);
}

// Every generated hole holds its stars in star hunt, and loading it, or
// resuming a saved game over it, leaves stdout to what a player or a bug
// report needs: here nothing.
TEST_F(HoleLoadingTest, StarHuntHolesLoadAndResumeWithoutStdoutNoise) {
    GameType = 2;
    for (int course = 1; course <= 5; course++)
        for (int hole = 1; hole <= 18; hole++) {
            Current_theme = course;
            testing::internal::CaptureStdout();
            LoadHole(hole);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << course << "/" << hole;
            EXPECT_EQ(Star_count, 3) << course << "/" << hole;
            // What a saved game is checked against before its hole is loaded.
            EXPECT_EQ(HoleStarCount(course, hole), Star_count) << course << "/" << hole;
        }

    Star_a[0] = 2.5f;  // touched, rising away: still counted until it is gone
    Star_a[1] = 0;     // gone
    SaveGame();
    ResetPlayGlobals();
    LoadSaveGame(0);
    testing::internal::CaptureStdout();
    LoadHole(CurrentHOLE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(PlayState, kPlayAiming) << "resumed";
    EXPECT_EQ(Star_count, 2);
    EXPECT_EQ(Star_a[0], 2.5f);
}

TEST_F(HoleLoadingTest, HolesFollowEachOtherAndTheWorldGoesCleanly) {
    // Each hole replaces the last one's bodies, course collision and hull
    // shapes; the sanitizer build sees a double release or a leak here.
    for (int hole = 1; hole <= 3; hole++) LoadHole(hole);
    destroy_Dyn_physic();
    EXPECT_EQ(HoleCollision, nullptr);
    for (auto& kind : ConvexHullProps)
        for (DynCollision* c : kind) EXPECT_EQ(c, nullptr);
    init_Dyn_physic();
    CreateBall();
    LoadHole(4);
}

TEST_F(HoleLoadingTest, TheSharedModelsFollowTheCourseAndTheAllowance) {
    struct Case {
        int course, allowance;
    };
    for (const Case c : {Case{1, 5}, Case{2, 7}, Case{4, 7}, Case{5, 3}, Case{0, 0}, Case{9, 0}})
        EXPECT_EQ(StrokeAllowance(c.course), c.allowance) << c.course;

    Current_theme = 5;
    Player_Active[3] = 1;
    LoadCommonObjects();
    EXPECT_EQ(Player_Strikes_Left[1], 3);
    EXPECT_EQ(Player_Strikes_Left[2], 0) << "a player who is not active gets no strokes";
    EXPECT_EQ(Player_Strikes_Left[3], 3);
    EXPECT_EQ(ScoreTable[2][18], kStrokeCap);
    EXPECT_STREQ(ObjectTable[21].FileName, "./data/objects/tono1.obj");
    EXPECT_STREQ(ObjectTable[50].FileName, "./data/objects/canon2.obj");

    // A resumed game loads the scenery of the saved course.
    Current_theme = 3;
    SaveGame();
    Current_theme = 1;
    LoadCommonObjects();
    EXPECT_EQ(Current_theme, 3);
    EXPECT_STREQ(ObjectTable[2].FileName, "./data/objects/skytiki.obj");
    EXPECT_STREQ(ObjectTable[52].FileName, "./data/objects/trampo.obj");
    EXPECT_EQ(SaveGameExists(), 1) << "the light read keeps the file for the hole";
}

TEST_F(HoleLoadingTest, AWinnerGetsThePodiumSceneAndTheScoresAreWrittenOnce) {
    Player_Active[2] = 1;
    for (int h = 1; h <= kHoles; h++) {
        ScoreTable[1][h] = 4;
        ScoreTable[2][h] = 2;
    }
    Current_theme = 2;
    PlayState = kPlayEndOfGame;
    Step();
    ASSERT_EQ(PlayState, kPlayWinner);
    EXPECT_EQ(RoundWinner, 2);
    Step();
    EXPECT_EQ(PlayState, kPlayPodium);
    EXPECT_EQ(CurrentPlayer, 2);
    EXPECT_EQ(Current_theme, 2) << "the course is kept for the score table and the menu";
    EXPECT_STREQ(ObjectTable[1].FileName, "./data/objects/theme0/hole0.obj");
    EXPECT_STREQ(ObjectTable[2].FileName, "./data/objects/skytiki.obj");
    Steps(30);
    EXPECT_EQ(PlayState, kPlayPodium);
    EXPECT_FLOAT_EQ(GolferPosition[1], 35.5f);
    const std::string scores = ReadFile(home_.prefsFolder() + "2-1.score");
    size_t cards = 0;
    for (size_t at = scores.find("Name \t"); at != std::string::npos; at = scores.find("Name \t", at + 1)) cards++;
    EXPECT_EQ(cards, 2u) << scores;
    LastKey = 27;
    Step();
    EXPECT_EQ(GameState, kStateLeaveGame);
}

// The stars a hole file places, counted without loading it, as the loader
// places them: a marker group ends with a triangle it keeps, once however
// often it is finished, and the star table holds 15.
TEST_F(HoleLoadingTest, TheStarsOfAHoleFileAreCountedAsTheLoaderPlacesThem) {
    TempDir dir("zibro-stars");
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 0 1\nv 1 0 1\nvt 0 0 0\n";
    const std::string star = "g add_Star\nf 1/1 2/1 3/1\n\n";
    std::string sixteen = head;
    for (int i = 0; i < 16; i++) sixteen += star;
    const struct {
        const char* why;
        std::string text;
        int stars;
    } cases[] = {
        {"one star", head + star, 1},
        {"a quad", head + "g add_Star\nf 1/1 2/1 4/1 3/1\n", 1},
        {"no triangle", head + "g add_Star\n\ng add_Star\nusemtl x\n", 0},
        {"only faces out of range", head + "g add_Star\nf 1/1 2/1 9/1\nf 1/2 2/1 3/1\nf 1/1 2/1\n", 0},
        {"a face before its corners", "g add_Star\nf 1/1 2/1 3/1\nv 0 0 0\nv 1 0 0\nv 0 0 1\nvt 0 0 0\n", 0},
        {"finished twice", head + "g add_Star\nf 1/1 2/1 3/1\n\nf 1/1 2/1 3/1\n\n", 1},
        {"ended by the next group or the file's end", head + "g add_Star\nf 1/1 2/1 3/1\ng add_Star\nf 1/1 2/1 3/1", 2},
        {"other markers", head + "g add_tee\nf 1/1 2/1 3/1\ng ground\nf 1/1 2/1 3/1\n", 0},
        {"\"_\" names and CR LF", head + "g _add_Star\r\nf 1/1 2/1 3/1\r\n\r\n", 1},
        {"more than the table holds", sixteen, 15},
    };
    std::filesystem::create_directories(dir / "data/objects/theme2");
    InBuildFolder back;  // leave the real data folder afterwards
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        dir.Write("data/objects/theme2/hole4.obj", c.text);
        EXPECT_EQ(HoleStarCount(2, 4), c.stars);
        // The loader itself, in the star game.
        GameType = 2;
        Init_RiBody_Elements();
        LoadObj(1, "./data/objects/theme2/hole4.obj", "", 0.25f, 0);
        EXPECT_EQ(Star_count, c.stars);
    }
    EXPECT_EQ(HoleStarCount(2, 5), -1) << "no file";
}
