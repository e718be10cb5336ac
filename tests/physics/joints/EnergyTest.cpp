// Undamped pendulums on a ball-and-socket or a hinge joint keep their
// energy: from any release angle the total never rises above its start.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const float kG = 9.8f;

void Weight(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0, -kG * mass, 0};
    DynBodySetForce(body, force);
}

float Energy(const DynBody* body) {
    float mass, ixx, iyy, izz, m[16], v[3], w[3];
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    DynBodyGetOmega(body, w);
    // The inertia is the same about every axis.
    return 0.5f * mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 0.5f * ixx * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) +
           mass * kG * m[13];
}

// A pendulum's bob: a ball of 0.1 m and kBobMass, `length` from the origin
// at `degrees` from the vertical, in the world's given solver form, with
// weight and no damping, never frozen.
constexpr float kBobMass = 1.0f;
DynBody* SwingingBob(WorldHolder& world, int architecture, float degrees, float length) {
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    const float r = 0.1f, inertia = 0.4f * kBobMass * r * r;
    const float a = degrees * 3.14159265f / 180.0f;
    DynBody* bob = MakeSphereBody(world, r, kBobMass, length * std::sin(a), -length * std::cos(a), 0.0f);
    DynBodySetMassMatrix(bob, kBobMass, inertia, inertia, inertia);
    DynBodySetForceAndTorqueCallback(bob, Weight);
    DynBodySetAutoFreeze(bob, 0);
    DynBodySetLinearDamping(bob, 0.0f);
    const float noDamping[3] = {0, 0, 0};
    DynBodySetAngularDamping(bob, noDamping);
    return bob;
}

// The largest rise of the total energy above its start over 60 s, as a
// share of m g L.
float HighestGain(int architecture, bool hinge, float degrees, float length) {
    WorldHolder world;
    const float mass = kBobMass;
    DynBody* bob = SwingingBob(world, architecture, degrees, length);
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 0, 1};
    if (hinge)
        DynConstraintCreateHinge(world, pivot, pin, bob, nullptr);
    else
        DynConstraintCreateBall(world, pivot, bob, nullptr);
    const float start = Energy(bob);
    float highest = 0.0f;
    for (int step = 0; step < 3600; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        const float e = Energy(bob);
        highest = std::max(highest, std::isfinite(e) ? e - start : 1e30f);
    }
    return highest / (mass * kG * length);
}

}  // namespace

TEST(JointEnergy, UndampedPendulumsNeverGainEnergy) {
    for (int architecture : {0, 1})
        for (bool hinge : {false, true})
            for (float degrees : {10.0f, 45.0f, 60.0f, 90.0f, 170.0f})
                for (float length : {1.0f, 2.0f}) {
                    const float gain = HighestGain(architecture, hinge, degrees, length);
                    EXPECT_LT(gain, 0.01f) << "solver " << architecture << (hinge ? " hinge" : " ball") << " from "
                                           << degrees << " degrees, length " << length;
                }
}

namespace {

// The share of the swing energy (above the lowest point) a 1 m ball-joint
// pendulum keeps after 60 s at the game's rate of 150 updates a second.
float KeptSwing(int architecture, float degrees) {
    WorldHolder world;
    const float mass = kBobMass, length = 1.0f;
    DynBody* bob = SwingingBob(world, architecture, degrees, length);
    const float pivot[3] = {0, 0, 0};
    DynConstraintCreateBall(world, pivot, bob, nullptr);
    const float bottom = -mass * kG * length;
    const float start = Energy(bob) - bottom;
    for (int step = 0; step < 9000; step++) DynUpdate(world, 1.0f / 150.0f);
    return (Energy(bob) - bottom) / start;
}

}  // namespace

// Moving the pivot back together each step without turning the velocity
// took the square of the swing angle out of the swing every step: from 45
// degrees a quarter of the energy was left after a minute, from 10 degrees
// 84 %. A hinge keeps 63 % and 91 % there.
TEST(JointEnergy, BallJointPendulumsKeepTheirSwing) {
    for (int architecture : {0, 1}) {
        EXPECT_GT(KeptSwing(architecture, 45.0f), 0.5f) << "solver " << architecture;
        EXPECT_GT(KeptSwing(architecture, 10.0f), 0.9f) << "solver " << architecture;
    }
}
