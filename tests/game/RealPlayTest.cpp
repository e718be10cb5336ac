// Play on the real physics engine over the generated courses: the ball
// rests on every tee, a shot aimed at the cup rolls toward it, lava gives the
// ball back, and a course saved after hole 5 resumes and is played out by the
// scripted shooter (every course played straight through: CourseRoundTest).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CourseShooter.h"
#include "PlayFixture.h"
#include "game/Maths.h"
#include "game/SaveGame.h"
#include "game/Scores.h"

using namespace shooter;

namespace {

class RealPlayTest : public PlayFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        PlayFixture::SetUp();
    }
    // Physics of one frame at 60 frames per second, then the frame's read.
    void PhysicsFrame() {
        DynUpdate(PhysicsWorld, 0.5f / 60);
        DynUpdate(PhysicsWorld, 1.0f);
        DynUpdate(PhysicsWorld, 0.25f);
        UpdateBallPosition();
    }
    InBuildFolder folder_;
};

}  // namespace

TEST_F(RealPlayTest, TheBallComesToRestOnEveryTee) {
    REQUIRE_COLLIDING_ENGINE();
    for (int course = 1; course <= 5; course++) {
        Current_theme = course;
        for (int hole = 1; hole <= 18; hole++) {
            LoadHole(hole);
            for (int f = 0; f < 90; f++) PhysicsFrame();
            EXPECT_NEAR(BallPosition[1], TeePosition[1] + BallRadius, 0.15f) << course << "/" << hole;
            EXPECT_LT(GroundDistance(BallPosition, TeePosition), 1.0f) << course << "/" << hole;
        }
    }
}

TEST_F(RealPlayTest, AShotAimedAtTheCupRollsTowardIt) {
    REQUIRE_COLLIDING_ENGINE();
    Current_theme = 1;
    int tried = 0;
    for (int hole = 1; hole <= 18 && tried < 3; hole++) {
        LoadHole(hole);
        for (int f = 0; f < 60; f++) PhysicsFrame();
        const float before = GroundDistance(BallPosition, HolePosition);
        const float dx = (HolePosition[0] - BallPosition[0]) / before,
                    dz = (HolePosition[2] - BallPosition[2]) / before;
        if (FreeRoll(dx, dz, before) < before - 0.05f) continue;  // the cup is round a bend from this tee
        tried++;
        Shoot_Angle = static_cast<float>(std::atan2(dz, dx) * kRadToDeg) - 90;
        strokeforce = 30;
        PlayState = kPlayAiming;
        MouseClicked = 1;
        GameStep();
        MouseClicked = 0;
        ASSERT_EQ(PlayState, kPlayRolling);
        for (int f = 0; f < 600 && PlayState == kPlayRolling; f++) {
            PhysicsFrame();
            GameStep();
        }
        EXPECT_LT(GroundDistance(BallPosition, HolePosition), before - 3) << "hole " << hole;
    }
    EXPECT_GT(tried, 0) << "no hole of the course shows its cup from the tee";
}

// The middle of the first face of the first group whose name starts with
// `prefix` in a hole file, in world units.
bool FirstFaceOf(const std::string& path, const std::string& prefix, float* out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::vector<std::array<float, 3>> v;
    char line[512];
    bool inGroup = false, found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        float x, y, z;
        int a, b, c, ta, tb, tc;
        if (std::sscanf(line, "v %f %f %f", &x, &y, &z) == 3) v.push_back({x, y, z});
        if (line[0] == 'g' && line[1] == ' ') inGroup = std::string(line + 2).rfind(prefix, 0) == 0;
        if (inGroup && std::sscanf(line, "f %d/%d %d/%d %d/%d", &a, &ta, &b, &tb, &c, &tc) == 6) {
            for (int k = 0; k < 3; k++) out[k] = 0.25f * (v[a - 1][k] + v[b - 1][k] + v[c - 1][k]) / 3;
            found = true;
        }
    }
    std::fclose(f);
    return found;
}

TEST_F(RealPlayTest, LavaSwallowsTheBallAndGivesItBackAboveTheLastShot) {
    REQUIRE_COLLIDING_ENGINE();
    Current_theme = 5;
    LoadHole(1);
    float lava[3];
    ASSERT_TRUE(FirstFaceOf("./data/objects/theme5/hole1.obj", "lava", lava));
    SetVector3(Player_PREV[1], TeePosition[0], TeePosition[1], TeePosition[2]);
    float m[16];
    BallPlacementMatrix(m, lava[0], lava[1] + 1, lava[2]);
    DynBodySetMatrix(BallBody, m);
    float highest = -100;
    for (int f = 0; f < 120; f++) {
        PhysicsFrame();
        highest = std::max(highest, BallPosition[1]);
    }
    EXPECT_GT(highest, TeePosition[1] + 50) << "put back 60 above the player's last position";
    EXPECT_LT(GroundDistance(BallPosition, TeePosition), 1.0f);
    EXPECT_FLOAT_EQ(TrailX[5], TeePosition[0]) << "the trail starts again there";
}

TEST_F(RealPlayTest, ACourseSavedAfterHoleFiveResumesAndFinishes) {
    REQUIRE_COLLIDING_ENGINE();
    StartCourse(1, 35);
    Driver d;
    ASSERT_TRUE(d.Run([] { return CurrentHOLE == 6 && PlayState == kPlayAiming && Pause == 0; }, 200000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState << " after " << d.shots[1][CurrentHOLE]
        << " and " << d.shots[2][CurrentHOLE] << " shots";
    int saved[3][19];
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 5; h++) saved[p][h] = ScoreTable[p][h];
    GameState = kStateSaveAndQuit;  // the in-game menu's save-and-quit while aiming
    d.Run([] { return QuitGame == 1; }, d.frames + 10);
    ASSERT_EQ(QuitGame, 1);
    ASSERT_EQ(SaveGameExists(), 1);

    // A new pass of the game: it starts afresh and goes straight into the saved hole.
    ResetPlayGlobals();
    GameState = kStateStart;
    CurrentHOLE = 1;
    Current_theme = 4;
    ASSERT_TRUE(d.Run([] { return GameState == kStatePlaying && PlayState == kPlayAiming; }, d.frames + 50));
    EXPECT_EQ(CurrentHOLE, 6);
    EXPECT_EQ(Current_theme, 1);
    EXPECT_EQ(SaveGameExists(), 0);
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 5; h++) EXPECT_EQ(ScoreTable[p][h], saved[p][h]) << p << "/" << h;
    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, d.frames + 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState << " after " << d.shots[1][CurrentHOLE]
        << " and " << d.shots[2][CurrentHOLE] << " shots";
    for (int p = 1; p <= 2; p++)
        for (int h = 6; h <= 18; h++) EXPECT_LE(ScoreTable[p][h], kStrokeCap + 1) << p << "/" << h;
    EXPECT_NE(ReadFile(ScoreFile()).find("Name \t alice\n"), std::string::npos);
}
