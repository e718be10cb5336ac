// The game's custom joints: the pairing of the object and its user joint
// (each side ends the other once), and the rows of the ball's rolling
// friction.
#include "game/CustomJoints.h"

#include "world/DynWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Counts deletions, and how often the engine asked it for rows.
class CountingJoint : public DynCustomJoint {
public:
    CountingJoint(const DynBody* child, const DynBody* parent) : DynCustomJoint(2, child, parent) {}
    ~CountingJoint() override { s_deleted++; }
    void SubmitConstraints() override { s_submitted++; }
    static inline int s_deleted = 0;
    static inline int s_submitted = 0;
};

DynBody* MakeBall(const DynWorld* world, float ixx) {
    DynCollision* sphere = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
    DynBody* body = DynCreateBody(world, sphere);
    DynReleaseCollision(world, sphere);
    DynBodySetMassMatrix(body, 1.0f, ixx, ixx, ixx);
    return body;
}

// A row block as the solver presets it.
void Preset(phJointRowParams& params, DynWorld* world, float dt, int rows) {
    std::memset(static_cast<void*>(&params), 0, sizeof(params));
    params.m_world = world;
    params.m_timestep = dt;
    params.m_invTimestep = 1.0f / dt;
    for (int i = 0; i < rows; i++) params.m_bounds[i] = {-1.0e15f, 1.0e15f, -1, nullptr};
}

// Run from a body's force callback: deletes the object in the middle of an
// update.
CountingJoint* g_doomed = nullptr;
void DeleteDoomed(const DynBody*) {
    delete g_doomed;
    g_doomed = nullptr;
}

}  // namespace

TEST(CustomJoints, EachSideEndsThePairOnce) {
    enum End { kDeleteObject, kDestroyBody, kDestroyWorld, kDeleteDuringUpdate };
    for (End end : {kDeleteObject, kDestroyBody, kDestroyWorld, kDeleteDuringUpdate}) {
        SCOPED_TRACE(end);
        CountingJoint::s_deleted = 0;
        DynWorld* world = DynCreate(nullptr, nullptr);
        DynBody* ball = MakeBall(world, 0.01f);
        DynBody* other = MakeBall(world, 0.01f);
        const int jointsBefore = world->m_jointCount;
        auto* joint = new CountingJoint(ball, other);
        EXPECT_EQ(joint->m_world, world);
        EXPECT_EQ(DynJointGetUserData(joint->m_joint), joint);
        EXPECT_EQ(world->m_jointCount, jointsBefore + 1);
        switch (end) {
            case kDeleteObject:
                delete joint;
                EXPECT_EQ(world->m_jointCount, jointsBefore);
                break;
            case kDestroyBody:
                DynDestroyBody(world, other);
                EXPECT_EQ(world->m_jointCount, jointsBefore);
                break;
            case kDestroyWorld: break;
            case kDeleteDuringUpdate:
                g_doomed = joint;
                DynBodySetForceAndTorqueCallback(ball, DeleteDoomed);
                DynUpdate(world, 1.0f / 60.0f);
                EXPECT_EQ(g_doomed, nullptr);
                EXPECT_EQ(world->m_jointCount, jointsBefore);
                break;
        }
        if (end != kDestroyWorld) {
            EXPECT_EQ(CountingJoint::s_deleted, 1);
        }
        DynDestroy(world);
        EXPECT_EQ(CountingJoint::s_deleted, 1);
    }
}

TEST(CustomJoints, ObjectDeletedInsideAnUpdateIsNoLongerAskedForRows) {
    // The joint outlives the object until the update ends; its row callback
    // must then find nothing to call.
    CountingJoint::s_submitted = 0;
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynBody* ball = MakeBall(world, 0.01f);
    auto* joint = new CountingJoint(ball, nullptr);
    const DynJoint* handle = joint->m_joint;
    world->m_inUpdate = 1;  // as inside a sub-step
    delete joint;
    phJointRowParams params;
    Preset(params, world, 0.01f, 2);
    EXPECT_EQ(phDynJoint(handle)->BuildJacobianRows(params), 0);
    EXPECT_EQ(CountingJoint::s_submitted, 0);
    world->m_inUpdate = 0;
    DynDestroy(world);
}

TEST(CustomJoints, RollingFrictionRowOpposesTheSpinWithinItsTorque) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const float ixx = 0.01f;
    DynBody* ball = MakeBall(world, ixx);
    auto* friction = new CustomDryRollingFriction(ball, 6.0f, 5.0f);
    EXPECT_FLOAT_EQ(friction->m_frictionTorque, 6.0f * ixx);
    EXPECT_EQ(phDynJoint(friction->m_joint)->m_maxRows, 1);
    const float dt = 1.0f / 120.0f;
    world->m_timeStep = dt;

    struct Case {
        float omega[3];
        int rows;
        float keptSpin;  // the spin left on the body after the pass
    } cases[] = {
        {{0.0f, 5.0f, 0.0f}, 1, 5.0f},
        {{3.0f, 0.0f, -4.0f}, 1, 5.0f},
        {{0.0f, 0.1f, 0.0f}, 0, 0.02f},  // at the threshold: the spin is cut instead
        {{0.06f, 0.0f, 0.08f}, 0, 0.02f},
    };
    for (const Case& c : cases) {
        DynBodySetOmega(ball, c.omega);
        phJointRowParams params;
        Preset(params, world, dt, 1);
        ASSERT_EQ(phDynJoint(friction->m_joint)->BuildJacobianRows(params), c.rows);
        float omega[3];
        DynBodyGetOmega(ball, omega);
        EXPECT_NEAR(std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]), c.keptSpin, 1e-6f);
        if (c.rows == 0) continue;
        const float spin = std::sqrt(c.omega[0] * c.omega[0] + c.omega[1] * c.omega[1] + c.omega[2] * c.omega[2]);
        const phJacobian& row = params.m_jacobian[0];
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(row.m_body0.m_angular[k], c.omega[k] / spin, 1e-6f);
            EXPECT_EQ(row.m_body0.m_linear[k], 0.0f);
            EXPECT_EQ(row.m_body1.m_angular[k], 0.0f);
        }
        EXPECT_NEAR(params.m_accel[0], -spin / dt, 1e-3f);
        EXPECT_FLOAT_EQ(params.m_bounds[0].m_lower, -0.3f);
        EXPECT_FLOAT_EQ(params.m_bounds[0].m_upper, 0.3f);
        EXPECT_EQ(params.m_bounds[0].m_normalIndex, -3);
        ASSERT_NE(params.m_bounds[0].m_force, nullptr);
        *params.m_bounds[0].m_force = -0.25f;  // as the solver writes it back
        EXPECT_FLOAT_EQ(DynUserJointGetRowForce(friction->m_joint, 0), -0.25f);
    }
    DynDestroy(world);
}

TEST(CustomJoints, SpinningBallLosesSpinAtTheBoundedRateAndComesToRest) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    // An inertia above the interface's lower clamp, so the body turns with
    // the inertia the friction was sized by.
    DynBody* ball = MakeBall(world, 0.02f);
    const float none[3] = {0, 0, 0};
    DynBodySetLinearDamping(ball, 0.0f);
    DynBodySetAngularDamping(ball, none);
    DynBodySetAutoFreeze(ball, 0);
    new CustomDryRollingFriction(ball, 6.0f, 5.0f);
    const float spin0[3] = {12.0f, 0.0f, -16.0f};  // 20 rad/s
    DynBodySetOmega(ball, spin0);
    const float step = 1.0f / 60.0f;
    // The friction torque 6 x 5 x Ixx slows a ball of inertia Ixx by 30
    // rad/s each second, no faster.
    const float slowing = 30.0f * step;
    float spin = 20.0f;
    int steps = 0;
    while (spin > 0.5f && steps < 100) {
        DynUpdate(world, step);
        float omega[3];
        DynBodyGetOmega(ball, omega);
        const float now = std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]);
        EXPECT_LE(spin - now, slowing * 1.02f) << "step " << steps;
        EXPECT_GE(spin - now, slowing * 0.9f) << "step " << steps;
        // About the same axis: the row only opposes the spin.
        EXPECT_NEAR(omega[0] * 4.0f + omega[2] * 3.0f, 0.0f, 1e-3f * spin);
        spin = now;
        steps++;
    }
    EXPECT_NEAR(steps, 39, 2);
    for (int i = 0; i < 30; i++) DynUpdate(world, step);
    float omega[3];
    DynBodyGetOmega(ball, omega);
    EXPECT_LT(std::sqrt(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]), 1e-4f);
    DynDestroy(world);
}
