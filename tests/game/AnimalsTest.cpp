// Animals and ambient elements: wanderers against a course, ghosts, flames,
// the aeroplane and the gating by game type and detail.
#include "ElementWorld.h"

namespace {

using AnimalsTest = ElementWorld;

// The butterfly starts two units from the wall with heading and goal heading both at 90, so after
// one update the difference between them is exactly the turn it chose. A goal left alone would
// give 0 and fail.
TEST_F(AnimalsTest, WanderersNeverAimBelowHeightTenAndTurnAwayFromAWall) {
    // A wall across x = 3 from y = 0 to 40.
    HoleCollision = DynCreateTreeCollision(PhysicsWorld, nullptr);
    DynTreeCollisionBeginBuild(HoleCollision);
    const float wall[12] = {3, 0, -50, 3, 40, -50, 3, 40, 50, 3, 0, 50};
    // The same four corners in reverse order, which gives the wall a face towards either side. The
    // stride of 12 is the size in bytes of three packed floats.
    const float back[12] = {3, 0, 50, 3, 40, 50, 3, 40, -50, 3, 0, -50};
    DynTreeCollisionAddFace(HoleCollision, 4, wall, 12, 0);
    DynTreeCollisionAddFace(HoleCollision, 4, back, 12, 0);
    DynTreeCollisionEndBuild(HoleCollision, 0);
    HoleBody = DynCreateBody(PhysicsWorld, HoleCollision);
    DynReleaseCollision(PhysicsWorld, HoleCollision);

    AddButterfly(1, 4, 0);
    AddFirefly(-20, 30, 0);
    ASSERT_EQ(Butterfly.count, 1);
    Butterfly.heading[0] = 90;  // at the wall
    Butterfly.goalHeading[0] = 90;
    Butterfly.timer[0] = 10;
    SetVector3(BallPosition, 1, 0, 0);  // near: no turn toward the ball
    UpdateButterflies();
    const float turn = Butterfly.heading[0] - Butterfly.goalHeading[0];
    EXPECT_GE(turn, 160);
    EXPECT_LE(turn, 201);
    EXPECT_GE(Butterfly.goalHeight[0], 10);
    EXPECT_LE(Butterfly.goalHeight[0], 15);
    for (int i = 0; i < 5000; i++) {
        UpdateButterflies();
        UpdateFireflies();
        EXPECT_GE(Butterfly.goalHeight[0], 10);
        EXPECT_GE(Firefly.goalHeight[0], 10);
    }
    EXPECT_GT(Butterfly.y[0], 9);
}

TEST_F(AnimalsTest, WanderersNeedDetailAndAGameTypeWithThem) {
    // Case 0 fails on detail alone, case 1 on game type alone, and case 2 meets both conditions.
    for (const int c : {0, 1, 2}) {
        Init_RiBody_Elements();
        gamedetails = c == 0 ? 1 : 3;
        GameType = c == 1 ? 4 : 1;
        AddButterfly(0, 20, 0);
        AddFirefly(0, 20, 0);
        EXPECT_EQ(Butterfly.count, c == 2 ? 1 : 0) << c;
        EXPECT_EQ(Firefly.count, c == 2 ? 1 : 0) << c;
    }
}

TEST_F(AnimalsTest, FlamesRunTheirStripAndGhostsDrift) {
    AddFlame(0, 0, 0);
    AddGhost(0, 0, 0, 0);
    // The starting frame may be anything from 1 to 5, so the later check is relative to it.
    const int frame = Flame_Frame[0];
    EXPECT_GE(frame, 1);
    EXPECT_LE(frame, 5);
    for (int i = 0; i < 11; i++) UpdateFlames();
    EXPECT_EQ(Flame_Frame[0], frame + 1);
    // At eleven updates a frame this is twenty more frames, enough to pass the end of the strip
    // from whatever frame it started on.
    for (int i = 0; i < 11 * 20; i++) {
        UpdateFlames();
        EXPECT_LE(Flame_Frame[0], 8);
    }
    for (int i = 0; i < 100; i++) UpdateGhosts();
    EXPECT_NEAR(std::hypot(Ghost_X[0], Ghost_Z[0]), 4, 0.5f);  // 0.04 a step
}

TEST_F(AnimalsTest, NoAeroplaneUntilAHoleSetsOne) {
    // A real position goes in first, so the -1 below must come from the reset.
    SetPlane(1, 2, 3, 4);
    EXPECT_EQ(Plane_X, 1);
    ResetElementCounters();
    EXPECT_EQ(Plane_X, -1);
}

}  // namespace
