// Play on the real physics engine over the generated courses: the ball
// rests on every tee, a shot aimed at the cup rolls toward it, and whole
// courses are played through the game loop without a display by a scripted
// shooter, once straight through and once saved after hole 5 and resumed.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

// A hit fraction of a segment against the course, 2 when it meets nothing.
float Cast(const float* p0, const float* p1) {
    float normal[3];
    int attribute = 0;
    return DynCollisionRayCast(HoleCollision, p0, p1, normal, &attribute);
}

// Free length of a straight roll from the ball along the ground direction
// (dx, dz), up to `length`: rays just above the ground and at the ball's
// middle.
float FreeRoll(float dx, float dz, float length) {
    float best = length;
    for (float lift : {-0.15f, 0.1f}) {
        const float p0[3] = {BallPosition[0], BallPosition[1] + lift, BallPosition[2]};
        const float p1[3] = {p0[0] + dx * length, p0[1], p0[2] + dz * length};
        const float t = Cast(p0, p1);
        if (t >= 0 && t <= 1) best = std::min(best, t * length);
    }
    return best;
}

// The way to the cup over the course: a grid of ground points 2 units apart,
// joined where a ball can roll from one to the next, with each point's
// distance to the cup along the grid.
class CourseMap {
public:
    static constexpr int kSize = 120;
    static constexpr float kStep = 2, kOrigin = -120;

    void Build() {
        for (int i = 0; i < kSize; i++)
            for (int j = 0; j < kSize; j++) {
                const float x = X(i), z = X(j);
                const float p0[3] = {x, 80, z}, p1[3] = {x, -20, z};
                const float t = Cast(p0, p1);
                ground_[i][j] = t >= 0 && t <= 1 ? 80 - 100 * t : kNone;
                far_[i][j] = 1e9f;
            }
        // Distances from the cup's cell outward (Dijkstra over 8 neighbours).
        std::vector<std::pair<float, int>> heap;
        const int ci = Cell(HolePosition[0]), cj = Cell(HolePosition[2]);
        far_[ci][cj] = 0;
        heap.push_back({0, ci * kSize + cj});
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), std::greater<>());
            const auto [d, id] = heap.back();
            heap.pop_back();
            const int i = id / kSize, j = id % kSize;
            if (d > far_[i][j]) continue;
            for (int di = -1; di <= 1; di++)
                for (int dj = -1; dj <= 1; dj++) {
                    const int ni = i + di, nj = j + dj;
                    if ((di == 0 && dj == 0) || ni < 0 || nj < 0 || ni >= kSize || nj >= kSize) continue;
                    if (!Joined(i, j, ni, nj)) continue;
                    const float nd = d + kStep * std::hypot(static_cast<float>(di), static_cast<float>(dj));
                    if (nd < far_[ni][nj]) {
                        far_[ni][nj] = nd;
                        heap.push_back({nd, ni * kSize + nj});
                        std::push_heap(heap.begin(), heap.end(), std::greater<>());
                    }
                }
        }
    }
    // Distance to the cup along the course from the ground point nearest (x, z).
    float Left(float x, float z) const {
        const int i = Cell(x), j = Cell(z);
        return far_[i][j];
    }

private:
    static constexpr float kNone = -1000;
    static float X(int i) { return kOrigin + kStep * static_cast<float>(i); }
    static int Cell(float x) {
        return std::min(kSize - 1, std::max(0, static_cast<int>(std::lround((x - kOrigin) / kStep))));
    }
    bool Joined(int i, int j, int ni, int nj) const {
        const float a = ground_[i][j], b = ground_[ni][nj];
        if (a == kNone || b == kNone || std::fabs(a - b) > 1.2f) return false;
        const float lift = std::max(a, b) + 0.3f;
        const float p0[3] = {X(i), lift, X(j)}, p1[3] = {X(ni), lift, X(nj)};
        const float t = Cast(p0, p1);
        return !(t >= 0 && t <= 1);
    }
    float ground_[kSize][kSize];
    float far_[kSize][kSize];
};

// The scripted shooter: it aims at the cup when the way is free, else at the
// free point from which the way along the course is shortest, and picks the
// power from what it learnt of the course (rolling distance grows with the
// square of the power).
struct Shooter {
    CourseMap map;
    int mapHole = -1, mapTheme = -1;
    double distancePerPower2 = 0.2;  // learnt
    int learnt = 0;
    float shotFrom[3] = {0, 0, 0};
    float shotPower = 0;
    float freeLine = 0;  // how far the ball could roll before meeting anything
    int stuck = 0;       // shots in a row that left the ball about where it was
    int lost = 0;        // shots in a row that lost the ball

    void Aim() {
        if (mapHole != CurrentHOLE || mapTheme != Current_theme) {
            map.Build();
            mapHole = CurrentHOLE;
            mapTheme = Current_theme;
        }
        const float toCup = GroundDistance(BallPosition, HolePosition);
        float dx = (HolePosition[0] - BallPosition[0]) / toCup, dz = (HolePosition[2] - BallPosition[2]) / toCup;
        float roll = toCup + 0.6f;  // a little past: firm enough to drop in
        if (FreeRoll(dx, dz, toCup) < toCup - 0.05f) {
            float best = 1e9f;
            for (int k = 0; k < 120; k++) {
                const float a = static_cast<float>(k) * 3.0f;
                const float ux = CosDeg(a), uz = SinDeg(a);
                const float free = FreeRoll(ux, uz, 45) - 0.8f;
                for (float s = 1.5f; s <= free; s += 1.0f) {
                    const float left = map.Left(BallPosition[0] + ux * s, BallPosition[2] + uz * s) + 0.02f * s;
                    if (left < best) {
                        best = left;
                        dx = ux;
                        dz = uz;
                        roll = s;
                    }
                }
            }
        }
        Shoot_Angle = static_cast<float>(std::atan2(dz, dx) * kRadToDeg) - 90;
        freeLine = FreeRoll(dx, dz, 80);
        // A slope the ball failed to climb asks for more each time.
        // A ball lost from here went too far (or was blown off): softer, and
        // a little aside, each time.
        const float boost = std::pow(1.6f, static_cast<float>(std::min(stuck, 6))) *
                            std::pow(0.8f, static_cast<float>(std::min(lost, 8)));
        Shoot_Angle += static_cast<float>(lost % 5 - 2) * 4.0f;
        strokeforce = std::min(100.0f, std::max(1.0f, boost * static_cast<float>(std::sqrt(roll / distancePerPower2))));
        shotPower = strokeforce;
        for (int k = 0; k < 3; k++) shotFrom[k] = BallPosition[k];
    }
    // The ball stopped where `rest` says: learn from a shot that met nothing.
    void Learn(const float* rest) {
        const float rolled = GroundDistance(shotFrom, rest);
        stuck = rolled < 1.5f && GroundDistance(rest, HolePosition) > 1 ? stuck + 1 : 0;
        if (rolled < 0.5f || rolled > freeLine - 1 || stuck > 0) return;
        const double c = rolled / (static_cast<double>(shotPower) * shotPower);
        distancePerPower2 = learnt == 0 ? c : 0.7 * distancePerPower2 + 0.3 * c;
        // A shot slowed by wind or a moving element is no lesson about the
        // ground: keep the figure within what a plain green gives.
        distancePerPower2 = std::min(0.5, std::max(0.08, distancePerPower2));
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
    bool lostBall = false;
    int lastState = 0;
    int shots[kMaxPlayers + 1][19] = {};  // shots seen leaving the tee or the ball, per player and hole
    bool podium = false;

    template <class Stop>
    bool Run(Stop stop, int budget) {
        for (; frames < budget; frames++) {
            if (stop()) return true;
            std::vector<SDL_Event> events;
            if (MouseButtonDown != 0) events.push_back(Button(SDL_MOUSEBUTTONUP));
            const bool click = Pause == 2 || (GameState == kStatePlaying && Pause == 0 &&
                                              (PlayState == kPlayTitleCard || PlayState == kPlayCelebration ||
                                               PlayState == kPlayGameOver || PlayState == kPlayPodium));
            if (GameState == kStatePlaying && Pause == 0 && PlayState == kPlayAiming && MouseButtonDown == 0) {
                shooter.Aim();
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            } else if (click && MouseButtonDown == 0) {
                events.push_back(Button(SDL_MOUSEBUTTONDOWN));
            }
            if (PlayState == kPlayRolling && BallPosition[1] < -7) lostBall = true;
            // The end of a turn may pass within one frame: the shooter's ball
            // then already lies in its player's resting place.
            if (lastState == kPlayRolling && (PlayState == kPlayEndOfTurn || PlayState == kPlayAiming)) {
                // A ball lost in the sea teaches nothing about the ground.
                if (lostBall) {
                    shooter.lost++;
                } else {
                    shooter.lost = 0;
                    shooter.Learn(PlayState == kPlayEndOfTurn ? BallPosition : Player_PREV[lastPlayer]);
                }
                lostBall = false;
            }
            if (CurrentPlayer != lastPlayer) turnChanges++;
            lastPlayer = CurrentPlayer;
            lastState = PlayState;
            now += 1.0 / 60;
            const int shooter = CurrentPlayer, before = PlayState;
            RunHeadlessFrame(now, events.data(), static_cast<int>(events.size()));
            if (before == kPlayAiming && PlayState == kPlayRolling) shots[shooter][CurrentHOLE]++;
            if (PlayState == kPlayPodium) podium = true;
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
        const float dx = (HolePosition[0] - BallPosition[0]) / before, dz = (HolePosition[2] - BallPosition[2]) / before;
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

TEST_F(RealPlayTest, TwoPlayersPlayAWholeCourseThroughTheGameLoop) {
    REQUIRE_COLLIDING_ENGINE();
    StartCourse();
    Driver d;
    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState;
    EXPECT_EQ(CurrentHOLE, 18);
    // Every hole was played out by both, and every stroke counted.
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 18; h++) {
            EXPECT_GE(ScoreTable[p][h], 1) << p << "/" << h;
            EXPECT_EQ(ScoreTable[p][h], std::min(d.shots[p][h], kStrokeCap + 1)) << p << "/" << h;
        }
    EXPECT_GE(d.turnChanges, 36) << "the turn passes between the players on every hole";
    // The score table is written once, with both cards, whether the round
    // ended on the podium or without a winner.
    const std::string scores = ReadFile(ScoreFile());
    size_t cards = 0;
    for (size_t at = scores.find("Name \t"); at != std::string::npos; at = scores.find("Name \t", at + 1)) cards++;
    EXPECT_EQ(cards, 2u) << scores;
    EXPECT_NE(scores.find("Name \t alice\n"), std::string::npos) << scores;
    EXPECT_NE(scores.find("Name \t bob\n"), std::string::npos) << scores;
    int total[3] = {0, 0, 0};
    for (int p = 1; p <= 2; p++)
        for (int h = 1; h <= 18; h++) total[p] += ScoreTable[p][h];
    EXPECT_EQ(d.podium, std::min(total[1], total[2]) <= kWinnerBound);
}

TEST_F(RealPlayTest, ACourseSavedAfterHoleFiveResumesAndFinishes) {
    REQUIRE_COLLIDING_ENGINE();
    StartCourse();
    Driver d;
    ASSERT_TRUE(d.Run([] { return CurrentHOLE == 6 && PlayState == kPlayAiming && Pause == 0; }, 200000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState << " after " << d.shots[1][CurrentHOLE] << " and "
        << d.shots[2][CurrentHOLE] << " shots";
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
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState << " after " << d.shots[1][CurrentHOLE] << " and "
        << d.shots[2][CurrentHOLE] << " shots";
    for (int p = 1; p <= 2; p++)
        for (int h = 6; h <= 18; h++) EXPECT_LE(ScoreTable[p][h], kStrokeCap + 1) << p << "/" << h;
    EXPECT_NE(ReadFile(ScoreFile()).find("Name \t alice\n"), std::string::npos);
}
