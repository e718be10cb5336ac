// Whole scenes through the interface, with the game's gravity and world
// settings: a box dropped on a box comes to rest on it, and a ball rolls
// across the triangle seams of a course as smoothly as over one big face.
#include "CourseFixture.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The game's world: the scalar solver in model 1, three sub-steps.
void GameSettings(const DynWorld* world, int architecture) {
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, 150.0f);
}

struct Pose {
    float m[16];
    float v[3];
    float w[3];
};

Pose Read(const DynBody* body) {
    Pose p;
    DynBodyGetMatrix(body, p.m);
    DynBodyGetVelocity(body, p.v);
    DynBodyGetOmega(body, p.w);
    return p;
}

}  // namespace

TEST(ContactScenes, ABoxDroppedOnABoxComesToRestOnIt) {
    for (int architecture : {0, 1}) {
        WorldHolder world;
        GameSettings(world, architecture);
        MakeBoxBody(world, 6, 1, 6, 0.0f, 0, 0, 0);
        DynBody* crate = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.3f, 2.5f, -0.2f);
        DynBodySetMassMatrix(crate, 1.0f, 1.0f / 6, 1.0f / 6, 1.0f / 6);
        DynBodySetForceAndTorqueCallback(crate, CourseGravity);
        float lowest = 10.0f;
        for (int step = 0; step < 360; step++) {
            DynUpdate(world, 1.0f / 60.0f);
            lowest = std::min(lowest, Read(crate).m[13]);
        }
        const Pose p = Read(crate);
        // Resting on the floor's top (0.5), upright, still, in place.
        EXPECT_NEAR(p.m[13], 1.0f, 0.02f) << architecture;
        EXPECT_GT(lowest, 0.95f) << architecture;  // it never sank far in
        EXPECT_NEAR(p.m[5], 1.0f, 1e-3f) << architecture;
        EXPECT_EQ(p.m[15], 1.0f) << architecture;  // still a rigid placement
        EXPECT_NEAR(p.m[12], 0.3f, 0.02f) << architecture;
        EXPECT_NEAR(p.m[14], -0.2f, 0.02f) << architecture;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p.v[i], 0.0f, 0.02f) << architecture;
            EXPECT_NEAR(p.w[i], 0.0f, 0.02f) << architecture;
        }
    }
}

namespace {

struct Roll {
    float maxRise;     // highest the ball's centre got above resting height
    float maxUpSpeed;  // fastest it moved upwards
    float endX, endZ;
};

Roll RollBall(bool seams) {
    WorldHolder world;
    GameSettings(world, 0);
    DynCollision* tree = MakeCourseFloor(world, 8, seams, 1, false);
    DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    const float r = 0.25f;
    DynBody* ball = MakeSphereBody(world, r, 1.0f, 0.6f, r, 0.7f);
    const float inertia = 0.4f * r * r;
    DynBodySetMassMatrix(ball, 1.0f, inertia, inertia, inertia);
    DynBodySetForceAndTorqueCallback(ball, CourseGravity);
    DynBodySetAutoFreeze(ball, 0);
    // Settle, then roll diagonally across many seams.
    for (int step = 0; step < 30; step++) DynUpdate(world, 1.0f / 60.0f);
    const float push[3] = {3.0f, 0.0f, 1.1f};
    DynBodySetVelocity(ball, push);
    Roll roll{0.0f, 0.0f, 0.0f, 0.0f};
    for (int step = 0; step < 100; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        const Pose p = Read(ball);
        roll.maxRise = std::max(roll.maxRise, p.m[13] - r);
        roll.maxUpSpeed = std::max(roll.maxUpSpeed, p.v[1]);
        roll.endX = p.m[12];
        roll.endZ = p.m[14];
    }
    return roll;
}

}  // namespace

TEST(ContactScenes, ABallRollsAcrossCourseSeamsWithoutABump) {
    const Roll smooth = RollBall(false);
    const Roll seamed = RollBall(true);
    // Over seams the ball neither hops nor loses its way: it stays on the
    // floor and ends where it ends on one seamless face.
    EXPECT_LT(seamed.maxRise, 0.01f);
    EXPECT_LT(seamed.maxUpSpeed, 0.1f);
    EXPECT_NEAR(seamed.endX, smooth.endX, 0.05f);
    EXPECT_NEAR(seamed.endZ, smooth.endZ, 0.05f);
    EXPECT_GT(seamed.endX, 3.0f);  // it did roll a good way
}

// A prop as the game makes it (a hull inside a compound) dropped on a
// course of triangles settles on it and goes to sleep.
TEST(ContactScenes, AHullPropDroppedOnACourseSettles) {
    WorldHolder world;
    GameSettings(world, 0);
    DynCollision* tree = MakeCourseFloor(world, 8, true, 1, false);
    DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    const float cloud[] = {-0.5f, 0,    -0.3f, 0.5f, 0,    -0.3f, 0.5f, 0,    0.3f, -0.5f, 0,    0.3f,
                           -0.3f, 0.4f, -0.2f, 0.3f, 0.4f, -0.2f, 0.3f, 0.4f, 0.2f, -0.3f, 0.4f, 0.2f};
    DynCollision* hull = DynCreateConvexHull(world, 8, cloud, 12, nullptr);
    DynCollision* compound = DynCreateCompoundCollision(world, 1, &hull);
    DynReleaseCollision(world, hull);
    DynBody* prop = MakeBodyWith(world, compound, 0.0f, 3.3f, 1.5f, 4.4f);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(DynBodyGetCollision(prop), inertia, origin);
    DynBodySetMassMatrix(prop, 1.0f, inertia[0], inertia[1], inertia[2]);
    DynBodySetCentreOfMass(prop, origin);
    DynBodySetForceAndTorqueCallback(prop, CourseGravity);
    const float spin[3] = {0.5f, 0.0f, 0.8f};
    DynBodySetOmega(prop, spin);
    for (int step = 0; step < 600; step++) DynUpdate(world, 1.0f / 60.0f);
    const Pose p = Read(prop);
    // On its wide base (the flat face down), still, and asleep.
    EXPECT_GT(p.m[5], 0.99f);
    EXPECT_NEAR(p.m[13], 0.0f, 0.02f);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(p.v[i], 0.0f, 0.02f);
        EXPECT_NEAR(p.w[i], 0.0f, 0.05f);
    }
    EXPECT_EQ(DynBodyGetSleepingState(prop), 0);
}
