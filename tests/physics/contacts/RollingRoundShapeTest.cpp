// Balls rolling fast across a flat hull or box floor stay on its surface,
// keep their line and lose next to nothing: the ball forms meet a hull at
// its nearest point to the centre, and a walk that stopped short there would
// let the ball sink or steer off.
#include "physics/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

enum FloorKind { kBoxFloor, kHullFloor };

struct Roll {
    float sink;   // deepest the ball's centre came below its radius over the floor
    float drift;  // sideways, across the direction it was sent
    float speed;  // at the end
};

// A ball of radius r on a floor 10 m wide and 60 m long whose top is at
// y = 0 and whose middle is at z = floorZ, sent from the origin along z at
// speed v0, rolling (its spin matches), for two seconds at 60 steps a
// second.
Roll RollAcross(FloorKind floorKind, float r, float v0, float floorZ) {
    WorldHolder world;
    SetWorldRoom(world, 100);
    SetDefaultContact(world, 0.8f, 0.0f);
    DynCollision* floor = nullptr;
    if (floorKind == kBoxFloor) {
        floor = DynCreateBox(world, 10.0f, 1.0f, 60.0f, nullptr);
    } else {
        float corners[24];
        for (int i = 0; i < 8; i++) {
            corners[3 * i] = (i & 1) ? 5.0f : -5.0f;
            corners[3 * i + 1] = (i & 2) ? 0.5f : -0.5f;
            corners[3 * i + 2] = (i & 4) ? 30.0f : -30.0f;
        }
        floor = DynCreateConvexHull(world, 8, corners, 12, nullptr);
    }
    MakeBodyWith(world, floor, 0.0f, 0.0f, -0.5f, floorZ);

    DynCollision* shape = DynCreateSphere(world, r, r, r, nullptr);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* roller = MakeBodyWith(world, shape, 0.0f, 0.0f, r + 0.001f, 0.0f);
    DynBodySetMassMatrix(roller, 1.0f, inertia[0], inertia[1], inertia[2]);
    DynBodySetAutoFreeze(roller, 0);
    DynBodySetLinearDamping(roller, 0.0f);
    const float noDamping[3] = {0.0f, 0.0f, 0.0f};
    DynBodySetAngularDamping(roller, noDamping);
    DynBodySetForceAndTorqueCallback(roller, FallUnderGravity);
    const float velocity[3] = {0.0f, 0.0f, v0}, omega[3] = {v0 / r, 0.0f, 0.0f};
    DynBodySetVelocity(roller, velocity);
    DynBodySetOmega(roller, omega);

    Roll roll{0.0f, 0.0f, 0.0f};
    float m[16], v[3];
    for (int step = 0; step < 120; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        DynBodyGetMatrix(roller, m);
        roll.sink = std::max(roll.sink, r - m[13]);
    }
    DynBodyGetVelocity(roller, v);
    roll.drift = std::fabs(m[12]);
    roll.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return roll;
}

}  // namespace

TEST(RollingRoundShapes, StayOnHullAndBoxFloorsAtSpeed) {
    struct Case {
        FloorKind floor;
        float r, v0;
    } cases[] = {
        {kHullFloor, 0.2f, 2.0f}, {kHullFloor, 0.2f, 6.0f}, {kHullFloor, 0.05f, 10.0f},
        {kHullFloor, 0.5f, 3.0f}, {kBoxFloor, 0.2f, 6.0f},  {kBoxFloor, 0.05f, 10.0f},
    };
    // Where on the floor it rolls changes the closest points' walks.
    for (const float floorZ : {0.0f, 20.0f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (c.floor == kBoxFloor ? "box" : "hull") << " floor at z " << floorZ
                                            << ", ball r " << c.r << " at " << c.v0);
            const Roll roll = RollAcross(c.floor, c.r, c.v0, floorZ);
            // The solver leaves the slack of a contact (1/128) and a little
            // more while it rolls.
            EXPECT_LT(roll.sink, 0.009f);
            EXPECT_LT(roll.drift, 0.05f);
            // Rolling loses next to nothing on a level floor (the small
            // ball's slack and spin make its speed the solver's own).
            if (c.r >= 0.2f) {
                EXPECT_GT(roll.speed, 0.95f * c.v0);
            }
        }
}
