// Prop bodies on the real engine: they settle and can be pushed, float,
// walk, get lost; the boulder ring and the game-type and detail gating.
#include "ElementWorld.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"

namespace {

using PropBodiesTest = ElementWorld;

// The body's x is element 12 of its 16-float matrix; elements 13 and 14 are y and z, which the
// tests below read and write directly.
float X(const DynBody* body) {
    float m[16];
    DynBodyGetMatrix(body, m);
    return m[12];
}

TEST_F(PropBodiesTest, PropsSettleOnTheGroundAndTheBallPushesThem) {
    Floor(kFacePlain);
    AddBeachBall(0, 0, 0);
    AddTiki(10, 2, 0);
    ASSERT_EQ(BeachBall_Count, 1);
    ASSERT_EQ(Tiki_Count, 1);
    // The ball waits well away from both props, so that they settle without being touched.
    PutBall(-30, BallRadius, 30);
    Ticks(300);
    EXPECT_NEAR(Y(BeachBall_Body[0]), 1.5f, 0.1f);
    EXPECT_NEAR(Y(Tiki_Body[0]), 1.5f, 0.2f);  // lying on its side
    // Taken after the settling, so that only what the ball does counts as a push.
    const float before = X(BeachBall_Body[0]);
    PutBall(-5, BallRadius, 0, 40, 0, 0);
    Ticks(100);
    EXPECT_GT(X(BeachBall_Body[0]), before + 1);
}

TEST_F(PropBodiesTest, APropInTheWaterFloatsBackUp) {
    AddBeachBall(0, -6, 0);  // no ground under it: only the water holds it
    ASSERT_EQ(BeachBall_Count, 1);
    PutBall(50, 50, 50);
    float lowest = 0;
    for (int i = 0; i < 600; i++) {
        Tick();
        lowest = std::fmin(lowest, Y(BeachBall_Body[0]));
    }
    // The body must first have been seen below -2; without this, the next check would also pass
    // for a ball that never sank.
    EXPECT_LT(lowest, -2);
    EXPECT_GT(Y(BeachBall_Body[0]), -2);
}

TEST_F(PropBodiesTest, ACrabWalksAndIsLostBelowTheWater) {
    Floor(kFacePlain);
    AddCrab(0, 0, 0);
    ASSERT_EQ(Crabs_Count, 1);
    PutBall(50, BallRadius, 50);
    Ticks(50);
    // The first 50 ticks let the crab come down, so that the landing isn't measured as walking.
    const float x0 = X(Crabs_Body[0]);
    Ticks(200);
    float m[16];
    DynBodyGetMatrix(Crabs_Body[0], m);
    // Distance over the ground: x counts from the place after settling, z from the 0 the crab was
    // added at.
    EXPECT_GT(std::hypot(m[12] - x0, m[14]), 0.5f) << "crabs walk by themselves";
    // A scuttle when its timer passes 1500 restarts it below 0.
    Crabs_Timer[0] = 1500;
    Tick();
    EXPECT_LT(Crabs_Timer[0], 0);
    EXPECT_GE(Crabs_Timer[0], -1000);
    // Dropped far below the water, it is gone.
    float low[16];
    DynBodyGetMatrix(Crabs_Body[0], low);
    low[13] = -3.5f;
    DynBodySetMatrix(Crabs_Body[0], low);
    Tick();
    EXPECT_EQ(Crabs_Body[0], nullptr);
    // This tick runs with the slot already null, so the update has to cope with a crab that is
    // gone.
    Tick();  // and stays gone
}

TEST_F(PropBodiesTest, TenBouldersFlyAtOnceAndAFallenOneFreesItsSlot) {
    PutBall(50, 50, 50);
    // Eleven boulders in a row, 18 apart, from x = -90 to x = 90.
    for (int i = 0; i < 11; i++) SpawnBoulder(static_cast<float>(18 * i - 90), 50, 0);
    int flying = 0;
    for (DynBody* b : Boulder_Body) flying += b != nullptr;
    EXPECT_EQ(flying, 10);
    EXPECT_EQ(Boulder_Cursor, 1);  // the eleventh found its slot taken
    // With no ground, every boulder falls below -1 and is cleared.
    for (int i = 0; i < 300; i++) Tick();
    for (DynBody* b : Boulder_Body) EXPECT_EQ(b, nullptr);
    SpawnBoulder(0, 10, 0);
    // The cursor moved on even for the refused spawn and stood at 1, so the next boulder goes into
    // slot 2 although every slot is free.
    EXPECT_NE(Boulder_Body[2], nullptr);
}

TEST_F(PropBodiesTest, GameTypeAndDetailDecideWhichPropsAHoleGets) {
    struct Case {
        int type, details;
        int hulls, beachBalls, tikis, crabs, leaves, boulders;
    };
    // Each row is type and details, then the counts expected. In type 1, detail 1 cuts hulls and
    // beach balls from five to 3 and drops crabs and leaves, while tikis and the boulder stay;
    // type 2 keeps only leaves and the boulder, and type 4 gets nothing.
    const Case cases[] = {
        {1, 3, 5, 5, 5, 5, 5, 1}, {1, 1, 3, 3, 5, 0, 0, 1}, {3, 2, 5, 5, 5, 5, 5, 1},
        {2, 3, 0, 0, 0, 0, 5, 1}, {4, 3, 0, 0, 0, 0, 0, 0},
    };
    // The hull props' shapes, as the hole loader makes them.
    for (int k = 1; k <= 4; k++) {
        DynCollision* box = DynCreateBox(PhysicsWorld, 1, 1, 1, nullptr);
        for (int j = 0; j < 10; j++) {
            const DynCollision* parts[1] = {box};
            ConvexHullProps[k][j] = DynCreateCompoundCollision(PhysicsWorld, 1, parts);
        }
        // This gives up only the test's own hold on the box; the ten compounds built from it are
        // used below.
        DynReleaseCollision(PhysicsWorld, box);
    }
    for (const Case& c : cases) {
        // Clears the props of the case before, since the counts below are expected to start from
        // 0.
        Init_RiBody_Elements();
        GameType = c.type;
        gamedetails = c.details;
        for (int i = 0; i < 5; i++) {
            const float x = 10.0f * i;
            // The types run 1, 2, 3, 4, 1, so no type comes near its ten shapes and only the
            // gating can lower the count.
            AddHullBody(x, 0, 0, 1 + i % 4);
            AddBeachBall(x, 0, 10);
            AddTiki(x, 0, 20);
            AddCrab(x, 0, 30);
            AddLeaf(x, 0, 40);
        }
        SpawnBoulder(0, 0, 50);
        int boulders = 0;
        for (DynBody* b : Boulder_Body) boulders += b != nullptr;
        EXPECT_EQ(Hull_Count, c.hulls) << c.type << "/" << c.details;
        EXPECT_EQ(BeachBall_Count, c.beachBalls) << c.type << "/" << c.details;
        EXPECT_EQ(Tiki_Count, c.tikis) << c.type << "/" << c.details;
        EXPECT_EQ(Crabs_Count, c.crabs) << c.type << "/" << c.details;
        EXPECT_EQ(FloatBody_Count, c.leaves) << c.type << "/" << c.details;
        EXPECT_EQ(boulders, c.boulders) << c.type << "/" << c.details;
    }
    // The shapes sit in a global table, and the next test needs type 1 to have none.
    ReleaseHullProps();
}

TEST_F(PropBodiesTest, HullsOfATypeBeyondItsTenShapesAreRefused) {
    for (int j = 0; j < 10; j++) {
        DynCollision* box = DynCreateBox(PhysicsWorld, 1, 1, 1, nullptr);
        const DynCollision* parts[1] = {box};
        ConvexHullProps[4][j] = DynCreateCompoundCollision(PhysicsWorld, 1, parts);
        DynReleaseCollision(PhysicsWorld, box);
    }
    // Fourteen are asked for and shapes 0 to 9 exist, so the last four are refused.
    for (int i = 0; i < 14; i++) AddHullBody(static_cast<float>(5 * i), 0, 0, 4);
    EXPECT_EQ(Hull_Count, 10);
    AddHullBody(0, 0, 10, 1);  // a type without shapes
    EXPECT_EQ(Hull_Count, 10);
    ReleaseHullProps();
}

TEST_F(PropBodiesTest, TheGolferBoxStandsWhereTheGolferIs) {
    SetVector3(GolferPosition, 5, 1, -3);
    Shoot_Angle = 0;
    UpdateGolferBody();
    float m[16];
    DynBodyGetMatrix(GolferBody, m);
    EXPECT_NEAR(m[12], 5, 0.25f);
    // The box's centre is 2.5 above the golfer's position: 1 + 2.5 = 3.5.
    EXPECT_NEAR(m[13], 3.5f, 1e-4);
    EXPECT_NEAR(m[14], -3, 0.25f);
    EXPECT_FLOAT_EQ(m[5], 1);  // upright
}

}  // namespace
