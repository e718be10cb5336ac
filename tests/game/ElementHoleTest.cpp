// A hole with every element kind, loaded by the game's hole loader and
// played on the real engine: everything is placed, the ball rolls through
// for a thousand steps, the next hole frees every body, and nothing runs
// while the game waits after the hole.
#include <cstring>

#include "ElementHole.h"
#include "ElementWorld.h"
#include "game/HoleLoading.h"

namespace {

class ElementHoleTest : public PlayFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(hole_.ok());
        PlayFixture::SetUp();
        gamedetails = 3;
        Current_theme = 1;
        CurrentHOLE = 1;
        LoadHole(1);
    }
    // The bodies of the world but the boulders, which the volcano throws
    // at random times (also while the hole loads).
    static int Bodies() {
        static int count;
        count = 0;
        DynWorldForEachBodyDo(PhysicsWorld, [](const DynBody*) { count++; });
        for (DynBody* b : Boulder_Body) count -= b != nullptr;
        return count;
    }
    void Shoot(float x, float z, float vx, float vz) {
        float m[16];
        BallPlacementMatrix(m, x, BallRadius + 0.1f, z);
        DynBodySetMatrix(BallBody, m);
        const float v[3] = {vx, 0, vz};
        DynBodySetVelocity(BallBody, v);
        DynWorldUnfreezeBody(PhysicsWorld, BallBody);
        UpdateBallPosition();
        JustShot();
    }
    void Frame() {
        GameStep();
        GameStep();
        DynUpdate(PhysicsWorld, 0.5f / 60);
        DynUpdate(PhysicsWorld, 1.0f);
        DynUpdate(PhysicsWorld, 0.25f);
        UpdateBallPosition();
        UpdateHoleCover();
        UpdateGolferBody();
    }

    ElementHole hole_{50};
};

TEST_F(ElementHoleTest, EveryKindIsPlacedFromItsMarker) {
    EXPECT_EQ(Trampo_Count, 1);
    EXPECT_EQ(Bumper_Count, 1);
    EXPECT_EQ(RotItem_Count, 1);
    EXPECT_EQ(Ventiloo_Count, 2);
    EXPECT_EQ(Ventiloo_Mode[1], 2);
    EXPECT_EQ(FakeHole_Count, 1);
    EXPECT_EQ(Poulpe_Count, 1);
    EXPECT_EQ(Ghost_Count, 1);
    EXPECT_EQ(Parrot_Count, 1);
    EXPECT_EQ(Butterfly.count, 1);
    EXPECT_EQ(Firefly.count, 1);
    EXPECT_EQ(Flame_Count, 1);
    EXPECT_FLOAT_EQ(Plane_X, 0);
    EXPECT_EQ(Plate_Count, 5);
    EXPECT_EQ(Hull_Count, 20);
    EXPECT_EQ(BeachBall_Count, 10);
    EXPECT_EQ(Tiki_Count, 10);
    EXPECT_EQ(Crabs_Count, 5);
    EXPECT_EQ(FloatBody_Count, 5);
    EXPECT_EQ(Star_count, 0) << "stars only in the star game";
    // Markers give their place and heading.
    EXPECT_FLOAT_EQ(Trampo_X[0], -40);
    EXPECT_FLOAT_EQ(RotItem_Z[0], 30);
    EXPECT_NEAR(Canon_Rest[0], 270, 0.01f);  // a marker pointing along +x
    for (int k = 0; k < 5; k++) EXPECT_NE(Plate_Joint[k], nullptr) << k;
}

TEST_F(ElementHoleTest, ABallRollsThroughForAThousandStepsAndTheNextHoleFreesEveryBody) {
    const int bodies = Bodies();
    Shoot(-60, 0, 30, 0);
    for (int f = 0; f < 600; f++) {  // 1200 logic steps
        if (PlayState != kPlayRolling) Shoot(-60 + 10.0f * static_cast<float>(f % 12), 20, 25, 5);
        if (f % 100 == 0) MouseButtonDown = 1;  // fires a canon that holds the ball
        Frame();
        MouseButtonDown = 0;
        for (int k = 0; k < 3; k++) ASSERT_TRUE(std::isfinite(BallPosition[k]));
    }
    SpawnBoulder(80, 5, -80);
    // The next hole: the last one's bodies, joints and shapes go.
    CurrentHOLE = 2;
    LoadHole(2);
    EXPECT_EQ(Bodies(), bodies);
    for (int f = 0; f < 50; f++) Frame();
    LoadHole(2);
    EXPECT_EQ(Bodies(), bodies);
}

TEST_F(ElementHoleTest, NothingRunsWhileTheGameWaitsAfterTheHole) {
    for (int f = 0; f < 20; f++) Frame();
    Pause = 2;
    MouseButtonDown = 0;
    FanPower = 1;
    const float ghostX = Ghost_X[0], phase = Plate_Phase[0], butterfly = Butterfly.x[0];
    const int flameTick = Flame_Tick[0];
    const float crabTimer = Crabs_Timer[0];
    SetVector3(BallPosition, 20, 0.3f, 25);  // in the fan's cone
    for (int i = 0; i < 10; i++) {
        GameStep();
        EXPECT_EQ(Wind[0], 0);
    }
    EXPECT_EQ(Ghost_X[0], ghostX);
    EXPECT_EQ(Plate_Phase[0], phase);
    EXPECT_EQ(Butterfly.x[0], butterfly);
    EXPECT_EQ(Flame_Tick[0], flameTick);
    EXPECT_EQ(Crabs_Timer[0], crabTimer);
    Pause = 0;
    UpdateProps();
    EXPECT_NE(Ghost_X[0], ghostX);
}

}  // namespace
