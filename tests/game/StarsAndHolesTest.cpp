// Stars, the closed hole's cover and fake holes with a ball on the real
// engine.
#include "ElementWorld.h"
#include "game/Particles.h"

namespace {

// A star game on a plain floor with the tee at x -20 and the hole at x 20. Starting at 3 strokes
// makes both a stroke taken off and a stroke added visible.
class StarsTest : public ElementWorld {
protected:
    void SetUp() override {
        ElementWorld::SetUp();
        GameType = 2;
        Floor(kFacePlain);
        SetTeeMarker(-20, 0, 0, 90);
        SetHoleMarker(20, 0, 0, 0);
        Player_Strikes[1] = 3;
    }
};

// Star_a is 1 while a star waits, grows by 0.01 a step once touched, and drops to 0 after reaching
// 5. Only a waiting star takes a stroke off, and Star_count falls when the star is gone, not when
// it is touched.
TEST_F(StarsTest, AStarIsCollectedOnceAndTheLastOneOpensTheHoleWhenItIsGone) {
    AddStar(0, 1, 0);
    AddStar(10, 1, 10);
    ASSERT_EQ(Star_count, 2);
    PutBall(5, BallRadius, -10);
    Tick();
    EXPECT_EQ(Star_a[0], 1);  // out of reach

    PutBall(0, BallRadius, 0);
    Tick();
    EXPECT_FLOAT_EQ(Star_a[0], 1.01f);
    EXPECT_EQ(Player_Strikes[1], 2);
    for (int i = 0; i < 50; i++) Tick();  // the ball stays on the rising star
    EXPECT_EQ(Player_Strikes[1], 2);
    EXPECT_GT(Star_y[0], 1.9f);

    PutBall(10, BallRadius, 10);
    Tick();
    EXPECT_EQ(Player_Strikes[1], 1);
    EXPECT_EQ(Star_count, 2);  // touched, not gone
    // The first is gone after about 400 steps; the hole opens only when the
    // second is.
    int firstGone = 0, opened = 0;
    // Both stars are fading here, the first 50 steps ahead. The 500 steps are only a bound in case
    // the hole never opens.
    for (int i = 1; i <= 500 && !opened; i++) {
        Tick();
        if (!firstGone && Star_a[0] == 0) firstGone = i;
        if (Star_count == 0) opened = i;
    }
    EXPECT_NEAR(firstGone, 350, 5);  // 1.01 to 5 by 0.01, less the 50 above
    EXPECT_NEAR(opened, 400, 5);
    EXPECT_EQ(Star_a[1], 0);
    EXPECT_EQ(Player_Strikes[1], 1);
    bool emitter = false;
    for (int e = 0; e < EmitterCount; e++) emitter |= Emitter.kind[e] == 7 && Emitter.x[e] == 20;
    EXPECT_TRUE(emitter) << "the opened hole's fountain";
}

TEST_F(StarsTest, AClosedHoleThrowsTheBallBackAboveTheTeeWithoutAStroke) {
    AddStar(0, 1, 0);
    // Starts 2 short of the hole, well past the star at x 0, which stays uncollected and keeps the
    // hole closed.
    PutBall(18, BallRadius, 0, 5, 0, 0);
    for (int i = 0; i < 5; i++) Tick();
    EXPECT_NEAR(BallPosition[0], -20, 0.5f);
    EXPECT_GT(BallPosition[1], 55);
    float v[3];
    BallVelocity(v);
    // Only sideways speed is checked, since the ball is falling back towards the tee.
    EXPECT_LT(std::fabs(v[0]) + std::fabs(v[2]), 0.5f);
    EXPECT_EQ(Player_Strikes[1], 3);
    EXPECT_FLOAT_EQ(FlagLift, 200);
    EXPECT_GT(HoleCoverPulse, 5);
}

TEST_F(StarsTest, OutsideTheStarGameThereAreNoStarsAndTheHoleIsOpen) {
    for (int type : {1, 3, 4}) {
        GameType = type;
        AddStar(0, 1, 0);
        EXPECT_EQ(Star_count, 0) << type;
    }
    // With no stars to collect the ball stays at the hole; a closed one would have thrown it to x
    // -20, high above the tee.
    PutBall(20, BallRadius, 0);
    Tick();
    EXPECT_NEAR(BallPosition[0], 20, 0.1f);
    EXPECT_LT(BallPosition[1], 1);
}

TEST_F(StarsTest, AStarTableHoldsFifteen) {
    for (int i = 0; i < 20; i++) AddStar(static_cast<float>(i), 1, 30);
    EXPECT_EQ(Star_count, kMaxStars);
    // The first fifteen are kept and later ones dropped: the last slot still holds x 14, not 19.
    EXPECT_FLOAT_EQ(Star_x[14], 14);
}

TEST_F(StarsTest, ABallRestingOnAFakeHoleEndsTheTurnOutsideTheCup) {
    GameType = 1;
    AddFakeHole(5, 0, 0);
    PutBall(5, BallRadius, 0);
    JustShot();
    // Stops as soon as the ball is no longer rolling, at the latest after 100 steps of 0.01, one
    // simulated second.
    for (int i = 0; i < 100 && PlayState == kPlayRolling; i++) {
        GameStep();
        DynUpdate(PhysicsWorld, 0.01f);
        UpdateBallPosition();
    }
    EXPECT_EQ(FakeHole_Count, 1);
    EXPECT_NE(PlayState, kPlayHoleIn);
    EXPECT_NE(PlayState, kPlayCelebration);
    EXPECT_EQ(Player_Done[1], 0);
}

}  // namespace
