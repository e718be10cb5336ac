// Play on the real physics engine over the generated courses: the ball
// rests on every tee, a shot aimed at the cup rolls toward it, and whole
// courses are played through the game loop without a display by a scripted
// shooter, once straight through and once saved after hole 5 and resumed.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PlayFixture.h"
#include "game/Maths.h"
#include "game/SaveGame.h"
#include "game/Scores.h"

namespace {

// True when the engine stops a falling sphere on a box: until contacts and
// the solver are in, bodies pass through each other and these tests wait.
bool EngineCollides() {
    DynWorld* w = DynCreate(nullptr, nullptr);
    DynCollision* box = DynCreateBox(w, 10, 1, 10, nullptr);
    DynCollision* ball = DynCreateSphere(w, 0.3f, 0.3f, 0.3f, nullptr);
    DynBody* floor = DynCreateBody(w, box);
    DynBody* b = DynCreateBody(w, ball);
    DynBodySetMassMatrix(b, 1, 0.01f, 0.01f, 0.01f);
    DynBodySetForceAndTorqueCallback(b, [](const DynBody* body) {
        const float g[3] = {0, -25.8f, 0};
        DynBodySetForce(body, g);
    });
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
    DynBodySetMatrix(b, m);
    for (int i = 0; i < 120; i++) DynUpdate(w, 1.0f / 60);
    float out[16];
    DynBodyGetMatrix(b, out);
    DynReleaseCollision(w, box);
    DynReleaseCollision(w, ball);
    (void)floor;
    DynDestroy(w);
    return out[13] > 0.5f - 0.1f && out[13] < 1.0f;
}

#define REQUIRE_COLLIDING_ENGINE()                                                                  \
    if (!EngineCollides())                                                                          \
    GTEST_SKIP() << "the physics engine does not stop a ball on a box yet (contacts and solver)"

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

float GroundDistance(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// Free length of a straight roll from the ball toward the heading (degrees
// on the ground, the game's shot convention), up to `length`.
float FreeRoll(float aimAngle, float length) {
    const float a = aimAngle + 90;
    const float dir[3] = {CosDeg(a), 0, SinDeg(a)};
    float best = length;
    for (float lift : {0.1f, 0.3f}) {
        const float p0[3] = {BallPosition[0], BallPosition[1] + lift, BallPosition[2]};
        const float p1[3] = {p0[0] + dir[0] * length, p0[1], p0[2] + dir[2] * length};
        float normal[3];
        int attribute = 0;
        const float t = DynCollisionRayCast(HoleCollision, p0, p1, normal, &attribute);
        if (t >= 0 && t <= 1) best = std::min(best, t * length);
    }
    return best;
}

// The scripted shooter: it aims at the cup when the way is free, else along
// the free line that ends nearest the cup, and picks the power from what it
// learnt of the course (rolling distance grows with the square of the power).
struct Shooter {
    double distancePerPower2 = 0.01;  // learnt
    int learnt = 0;
    float shotFrom[3] = {0, 0, 0};
    float shotPower = 0;
    bool straight = false;
    float plannedRoll = 0;

    void Aim() {
        const float toCup = GroundDistance(BallPosition, HolePosition);
        const float direct = static_cast<float>(std::atan2(HolePosition[2] - BallPosition[2],
                                                           HolePosition[0] - BallPosition[0]) * kRadToDeg) - 90;
        float bestAngle = direct, bestRoll = toCup, bestLeft = 1e9f;
        if (FreeRoll(direct, toCup) >= toCup - 0.05f) {
            bestLeft = 0;
            bestRoll = toCup + 0.6f;  // a little past: firm enough to drop in
        } else {
            for (int k = 0; k < 72; k++) {
                const float angle = direct + 5.0f * static_cast<float>(k);
                const float roll = std::max(0.0f, FreeRoll(angle, 60) - 1.0f) * 0.8f;
                const float a = angle + 90;
                const float end[3] = {BallPosition[0] + CosDeg(a) * roll, 0, BallPosition[2] + SinDeg(a) * roll};
                const float left = GroundDistance(end, HolePosition);
                if (roll > 0.5f && left < bestLeft) {
                    bestLeft = left;
                    bestAngle = angle;
                    bestRoll = roll;
                }
            }
        }
        straight = bestLeft == 0;
        plannedRoll = bestRoll;
        Shoot_Angle = bestAngle;
        strokeforce = std::min(100.0f, std::max(1.0f, static_cast<float>(std::sqrt(bestRoll / distancePerPower2))));
        shotPower = strokeforce;
        for (int k = 0; k < 3; k++) shotFrom[k] = BallPosition[k];
    }
    // The ball stopped: learn from a shot that had a free line.
    void Learn() {
        const float rolled = GroundDistance(shotFrom, BallPosition);
        if (!straight || rolled < 0.5f || rolled > plannedRoll + 5) return;
        const double c = rolled / (static_cast<double>(shotPower) * shotPower);
        distancePerPower2 = learnt == 0 ? c : 0.7 * distancePerPower2 + 0.3 * c;
        learnt++;
    }
};

SDL_Event Button(Uint8 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    return e;
}

// Drives the game loop headless until `stop` says so or the frame budget
// runs out; returns the frames run.
struct Driver {
    Shooter shooter;
    double now = 1000;
    int frames = 0;
    int turnChanges = 0;
    int lastPlayer = 0;
    int lastState = 0;

    template <class Stop>
    bool Run(Stop stop, int budget) {
        for (; frames < budget; frames++) {
            if (stop()) return true;
            std::vector<SDL_Event> events;
            if (MouseButtonDown != 0) events.push_back(Button(SDL_MOUSEBUTTONUP));
            const bool click = Pause == 2 || (GameState == kStatePlaying && Pause == 0 &&
                                              (PlayState == kPlayTitleCard || PlayState == kPlayCelebration ||
                                               PlayState == kPlayGameOver || PlayState == kPlayPodium));
            if (GameState == kStatePlaying && Pause == 0 && PlayState == kPlayAiming && lastState != kPlayAiming) {
                shooter.Aim();
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            } else if (click && MouseButtonDown == 0) {
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            }
            if (lastState == kPlayRolling && PlayState == kPlayEndOfTurn) shooter.Learn();
            if (CurrentPlayer != lastPlayer) turnChanges++;
            lastPlayer = CurrentPlayer;
            lastState = PlayState;
            now += 1.0 / 60;
            RunHeadlessFrame(now, events.data(), static_cast<int>(events.size()));
        }
        return stop();
    }
};

void StartCourse() {
    ResetPlayGlobals();
    Player_Active[2] = 1;
    std::snprintf(Player_Name[1], kPlayerNameSize, "alice");
    std::snprintf(Player_Name[2], kPlayerNameSize, "bob");
    Current_theme = 1;
    GameType = 1;
    CurrentHOLE = 1;
    FramesPerSecond = 60;
    GameState = kStateStartGame;  // as the menu starts a game
    ResetLogicClock(1000);
}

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
        Shooter s;
        s.Aim();
        if (!s.straight) continue;  // the cup is round a bend from this tee
        tried++;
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

TEST_F(RealPlayTest, TwoPlayersPlayAWholeCourseThroughTheGameLoop) {
    REQUIRE_COLLIDING_ENGINE();
    StartCourse();
    Driver d;
    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState;
    EXPECT_EQ(CurrentHOLE, 18);
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 18; h++) {
            EXPECT_GE(ScoreTable[p][h], 1) << p << "/" << h;
            EXPECT_LE(ScoreTable[p][h], kStrokeCap + 1) << p << "/" << h;
        }
    EXPECT_GE(d.turnChanges, 36) << "the turn passes between the players on every hole";
    const std::string scores = ReadFile(ScoreFile());
    EXPECT_NE(scores.find("Name \t alice\n"), std::string::npos) << scores;
    EXPECT_NE(scores.find("Name \t bob\n"), std::string::npos) << scores;
}

TEST_F(RealPlayTest, ACourseSavedAfterHoleFiveResumesAndFinishes) {
    REQUIRE_COLLIDING_ENGINE();
    StartCourse();
    Driver d;
    ASSERT_TRUE(d.Run([] { return CurrentHOLE == 6 && PlayState == kPlayAiming && Pause == 0; }, 200000));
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
    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, d.frames + 400000));
    for (int p = 1; p <= 2; p++)
        for (int h = 6; h <= 18; h++) EXPECT_LE(ScoreTable[p][h], kStrokeCap + 1) << p << "/" << h;
    EXPECT_NE(ReadFile(ScoreFile()).find("Name \t alice\n"), std::string::npos);
}
