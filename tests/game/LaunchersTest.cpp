// Trampolines, bumpers, canons and fans on the real engine, and the element
// tables' room and reset.
#include <cmath>

#include "ElementWorld.h"

namespace {

using LaunchersTest = ElementWorld;

// The ball starts half a unit off the middle in x and z, so ending near x = 0 shows that the throw
// recentred it. The height is sampled after each tick because the peak lies somewhere inside the
// 100 steps.
TEST_F(LaunchersTest, ATrampolineThrowsABallThatLandsOnItsSurfaceUpAndAlongItsHeading) {
    Floor(kFaceTrampoline);
    AddTrampoline(0, 3, 0, 0);  // throws toward heading 180: -z
    PutBall(0.5f, 1.5f, 0.5f);
    float top = 0;
    for (int i = 0; i < 100; i++) {
        Tick();
        top = std::fmax(top, BallPosition[1]);
    }
    EXPECT_GT(top, 20);
    EXPECT_LT(BallPosition[2], -5);
    EXPECT_NEAR(BallPosition[0], 0, 0.5f);  // put on the trampoline's middle
    // The contact must be used up by the throw; a flag left standing could throw the ball again in
    // the air.
    EXPECT_EQ(TrampolineContact, 0);
    EXPECT_GT(Trampo_Bounce[0], 1);
}

// Same trampoline and same drop as above, but over plain faces: an entry in the table is not
// enough, the ball must touch a face with the trampoline attribute.
TEST_F(LaunchersTest, ATrampolineDoesNotThrowABallThatIsNotOnItsSurface) {
    Floor(kFacePlain);
    AddTrampoline(0, 3, 0, 0);
    PutBall(0.5f, 1.5f, 0.5f);
    float top = 0;
    for (int i = 0; i < 60; i++) {
        Tick();
        top = std::fmax(top, BallPosition[1]);
    }
    EXPECT_LT(top, 2);
    // A ball flying past within reach is not thrown either.
    TrampolineContact = 0;
    // One tick carries this ball only about 0.3 along z, so it is still within reach when its
    // upward speed is read.
    PutBall(0, 2, -4, 0, 0, 30);
    Tick();
    float v[3];
    BallVelocity(v);
    EXPECT_LT(v[1], 10);
}

// The throw follows the line from the bumper's middle to the ball and always has speed 30,
// whatever the ball came in with. For the offset (-2, 2) the length is 2.83 and the velocity about
// (-21.2, 21.2).
TEST_F(LaunchersTest, ABumperThrowsTheBallStraightAwayAtThirty) {
    Floor(kFacePlain);
    AddBumper(10, 3, 10);
    struct Case {
        float dx, dz;
    };
    for (const Case c : {Case{3, 0}, Case{0, -3}, Case{-2, 2}, Case{1, 3}}) {
        PutBall(10 + c.dx, BallRadius, 10 + c.dz, -c.dx, 0, -c.dz);  // rolling at it
        Tick();
        float v[3];
        BallVelocity(v);
        const float len = std::hypot(c.dx, c.dz);
        // Multiplying by len / 30 turns the velocity back into the offset, so one tolerance serves
        // all four directions.
        EXPECT_NEAR(v[0] * len / 30, c.dx, 0.3f) << c.dx << "," << c.dz;
        EXPECT_NEAR(v[2] * len / 30, c.dz, 0.3f) << c.dx << "," << c.dz;
        EXPECT_NEAR(Bumper_Squash[0], 1, 1e-6);
    }
    // Out of reach: untouched.
    PutBall(16, BallRadius, 10, 1, 0, 0);
    Tick();
    float v[3];
    BallVelocity(v);
    EXPECT_LT(v[0], 1.5f);
    // A hit sets the squash to 1; this tick without a hit lets it fall to 0.9.
    EXPECT_NEAR(Bumper_Squash[0], 0.9f, 1e-6);
}

TEST_F(LaunchersTest, ACanonCatchesHoldsTurnsWithinItsRangeAndFiresAlongItsHeading) {
    Floor(kFacePlain);
    AddCanon(0, 3, 0, 30);
    PutBall(1, BallRadius, 0);
    Tick();
    ASSERT_EQ(RotItem_Selected, 0);
    // The catch pushes the recoil to -30 and the shot further down to 45, so its sign tells the
    // two apart.
    EXPECT_NEAR(Canon_Recoil[0], -30, 1e-4);
    // Held in the barrel, whatever the physics does between steps.
    for (int i = 0; i < 200; i++) Tick();
    // The barrel holds the ball 4 above the canon's own height of 3. Gravity acts in each of the
    // 200 ticks, so the hold has to be renewed in every step.
    EXPECT_NEAR(BallPosition[1], 7, 0.1f);
    EXPECT_NEAR(BallPosition[0], 0, 0.01f);
    // The player cannot turn it beyond its rest heading +- 75.
    RotItem_Angle[0] = 200;
    Tick();
    EXPECT_FLOAT_EQ(RotItem_Angle[0], 105);
    RotItem_Angle[0] = -100;
    Tick();
    EXPECT_FLOAT_EQ(RotItem_Angle[0], -45);
    RotItem_Angle[0] = 90;
    // The button is down for a single tick, which is enough to fire and release the ball.
    MouseButtonDown = 1;
    Tick();
    MouseButtonDown = 0;
    EXPECT_EQ(RotItem_Selected, -1);
    EXPECT_FLOAT_EQ(Canon_Recoil[0], 45);
    float v[3];
    BallVelocity(v);
    // Heading 90 plus 180 gives 270, whose sine is -1: the ball leaves at about 80 toward -x.
    EXPECT_NEAR(v[0], 80 * SinDeg(270), 2);  // fired toward heading + 180
    EXPECT_NEAR(std::fabs(v[2]), 0, 2);
    for (int i = 0; i < 30; i++) Tick();
    // At 80 the ball can cover about 24 in these 0.3 s. Being past -15 also shows that the canon
    // did not catch it again on its way out.
    EXPECT_LT(BallPosition[0], -15);
    // Free again, it drifts back toward its rest heading by 0.1 % a step.
    const float before = RotItem_Angle[0];
    Tick();
    // The drift has been running since the shot, so the heading is read just before the tick. From
    // 90, one step would give 89.94.
    EXPECT_NEAR(RotItem_Angle[0], before * 0.999f + 30 * 0.001f, 1e-4);
}

// GameStep stands in for the element step of Tick because the state of play is under test. The
// ball sits still in the barrel for 4 s, and that must not count as having come to rest, which
// would end the shot.
TEST_F(LaunchersTest, AHeldBallKeepsItsShotGoingUntilThePlayerFires) {
    Floor(kFacePlain);
    AddCanon(0, 3, 0, 0);
    PutBall(1, BallRadius, 0);
    JustShot();
    for (int i = 0; i < 400; i++) {
        GameStep();
        DynUpdate(PhysicsWorld, 0.01f);
        UpdateBallPosition();
    }
    EXPECT_EQ(PlayState, kPlayRolling);
    EXPECT_EQ(RotItem_Selected, 0);
}

// The ball's position is given in world coordinates; the fan itself stands at (0, 1, 0) in each
// case.
struct FanCase {
    const char* what;
    float heading;
    float bx, by, bz;
    float power;
    bool blows;
};

// A fan blows toward its heading plus 180, so one at 90 blows toward -x and a ball at x = -10 is
// in front of it. The cases place the cone's edge between 20 and 40 degrees from the axis.
TEST_F(LaunchersTest, AHorizontalFanBlowsInItsConeAndBandFallingOffWithDistance) {
    const FanCase cases[] = {
        {"on the axis", 90, -10, 1, 0, 1, true},
        {"20 degrees off", 90, -10, 1, 10 * std::tan(20 * 0.01745f), 1, true},
        {"40 degrees off", 90, -10, 1, 10 * std::tan(40 * 0.01745f), 1, false},
        {"behind the fan", 90, 10, 1, 0, 1, false},
        {"6 above", 90, -10, 7.1f, 0, 1, false},
        {"beyond 30", 90, -32, 1, 0, 1, false},
        {"fans at rest", 90, -10, 1, 0, 0, false},
        {"axis across north", 5, -0.87f - 10 * SinDeg(5), 1, -10 * CosDeg(5), 1, true},
    };
    for (const FanCase& c : cases) {
        // AddFan appends to the table, so without the reset the fans of earlier cases would blow
        // as well.
        ResetElementCounters();
        AddFan(1, 0, 1, 0, c.heading);
        FanPower = c.power;
        SetVector3(BallPosition, c.bx, c.by, c.bz);
        // Wind is cleared before the call, so that what is read afterwards comes from this fan
        // alone.
        Wind[0] = Wind[1] = Wind[2] = 0;
        UpdateFans();
        const float push = std::hypot(Wind[0], Wind[2]);
        if (!c.blows) {
            EXPECT_EQ(push, 0) << c.what;
            continue;
        }
        const float d = std::sqrt(c.bx * c.bx + (c.by - 1) * (c.by - 1) + c.bz * c.bz);
        // The push falls with the distance: 10 away at full power it is 500 / 4 = 125, and at 20
        // it would be half of that.
        EXPECT_NEAR(push, 500 / (0.4f * d) * c.power, 0.01f) << c.what;
        EXPECT_NEAR(Wind[0], SinDeg(c.heading + 180) * push, 0.01f) << c.what;
        EXPECT_EQ(Wind[1], 0) << c.what;
    }
}

// The push divides by the distance, which is zero for a ball exactly at the fan. Both kinds of fan
// are tried, since an infinite wind would spoil the ball's motion on the engine.
TEST_F(LaunchersTest, AFanBesideTheBallNeverGivesAnEndlessWind) {
    AddFan(1, 0, 1, 0, 90);
    AddFan(2, 5, 0, 0, 0);
    FanPower = 1;
    const float onFans[2][3] = {{0, 1, 0}, {5, 0, 0}};
    for (const auto& p : onFans) {
        SetVector3(BallPosition, p[0], p[1], p[2]);
        Wind[0] = Wind[1] = Wind[2] = 0;
        FanPuffTick = 0;
        UpdateFans();
        for (float w : Wind) EXPECT_TRUE(std::isfinite(w));
    }
}

TEST_F(LaunchersTest, FansPushTheBallOnTheEngine) {
    Floor(kFacePlain);
    AddFan(1, 0, 1, 0, 90);   // blows toward -x
    AddFan(2, 20, 0, 20, 0);  // blows upward
    FanPower = 1;
    PutBall(-5, BallRadius, 0);
    Ticks(100);
    EXPECT_LT(BallPosition[0], -10);
    // The ball stays on its line, so the second fan, 20 away in x and z, does not reach it.
    EXPECT_NEAR(BallPosition[2], 0, 0.5f);
    // The vertical fan lifts a ball above it (100 against 25.8 of gravity).
    ResetElementCounters();
    AddFan(2, 20, 0, 20, 0);
    PutBall(20, BallRadius, 20);
    Ticks(50);
    EXPECT_GT(BallPosition[1], 3);
    // No fan in the game type without them.
    ResetElementCounters();
    GameType = 4;
    AddFan(1, 0, 1, 0, 0);
    EXPECT_EQ(Ventiloo_Count, 0);
}

// Each table gets 20 entries, more than it has room for. The surplus must be dropped, not written
// past the end.
TEST_F(LaunchersTest, ElementTablesIgnoreWhatIsBeyondTheirRoomAndEmptyOnReset) {
    for (int i = 0; i < 20; i++) {
        AddTrampoline(i, 0, 0, 0);
        AddBumper(i, 0, 0);
        AddCanon(i, 0, 0, 0);
        AddFan(1, i, 0, 0, 0);
        AddFakeHole(i, 0, 0);
        AddPoulpe(i, 0, 0, 0);
        AddGhost(i, 0, 0, 0);
        AddParrot(i, 0, 0, 0);
        AddButterfly(i, 20, 0);
        AddFirefly(i, 20, 0);
        AddFlame(i, 0, 0);
        AddMovingPlate(30.0f * i, 0, 0, 1);
    }
    EXPECT_EQ(Trampo_Count, 16);
    EXPECT_EQ(Bumper_Count, 16);
    EXPECT_EQ(RotItem_Count, 16);
    EXPECT_EQ(Ventiloo_Count, 16);
    EXPECT_EQ(FakeHole_Count, 16);
    EXPECT_EQ(Parrot_Count, 16);
    EXPECT_EQ(Butterfly.count, 16);
    EXPECT_EQ(Firefly.count, 16);
    EXPECT_EQ(Flame_Count, 16);
    EXPECT_EQ(Plate_Count, 10);
    // Octopuses and ghosts have four meshes each.
    EXPECT_EQ(Poulpe_Count, 4);
    EXPECT_EQ(Ghost_Count, 4);
    // The last slot holds the sixteenth entry, so later ones did not overwrite it.
    EXPECT_FLOAT_EQ(Trampo_X[15], 15);
    // Gives the plane a value first, so the reset below has something to clear.
    SetPlane(1, 2, 3, 4);
    RotItem_Selected = 3;
    ResetElementCounters();
    for (int n : {Trampo_Count, Bumper_Count, RotItem_Count, Ventiloo_Count, FakeHole_Count, Poulpe_Count, Ghost_Count,
                  Parrot_Count, Butterfly.count, Firefly.count, Flame_Count, Plate_Count, Star_count, Hull_Count,
                  BeachBall_Count, Tiki_Count, Crabs_Count, FloatBody_Count, Boulder_Cursor})
        EXPECT_EQ(n, 0);
    // The counts alone are not enough: the plane must go back to -1 and the plate's body pointer
    // to null, so that nothing of the old hole is reached through them.
    EXPECT_EQ(Plane_X, -1);
    EXPECT_EQ(Plate_Body[0], nullptr);
    EXPECT_EQ(RotItem_Selected, 3);  // the canon's hold is play's business
}

}  // namespace
