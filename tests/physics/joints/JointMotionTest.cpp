// Jointed bodies moving through many steps of the world: a pendulum held in
// its cone, a plate spinning on its hinge pin, a body sliding along its
// slider's axis, and two hinged bodies that come to rest and freeze as one
// island.
#include "physics/joints/JointTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kSteps = 1000;
constexpr float kDegree = 0.017453293f;

DynBody* MakeMovingBox(const DynWorld* world, float sx, float sy, float sz, float x, float y, float z) {
    DynBody* body = MakeBoxBody(world, sx, sy, sz, 1.0f, x, y, z);
    DynBodySetMassMatrix(body, 1.0f, (sy * sy + sz * sz) / 12.0f, (sx * sx + sz * sz) / 12.0f,
                         (sx * sx + sy * sy) / 12.0f);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    // Undamped, so that what the joint leaves free keeps its speed.
    const float none[3] = {0, 0, 0};
    DynBodySetLinearDamping(body, 0.0f);
    DynBodySetAngularDamping(body, none);
    return body;
}

// Where a point fixed in the body at local is now.
phVector PointOf(const DynBody* body, const phVector& local) { return Ph(body)->m_matrix.TransformVector(local); }

// Every scene runs under both solver forms: the scalar one (0) and the
// four-lane one (1).
class JointMotion : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { DynSetPlatformArchitecture(world, GetParam()); }
    WorldHolder world;
};

}  // namespace

TEST_P(JointMotion, PendulumStaysInItsConeWithLittlePivotDrift) {
    // A bob hanging 2 below the pivot, on a cone of 30 degrees about the
    // straight-down line, pushed hard sideways.
    DynBody* bob = MakeMovingBox(world, 0.4f, 0.4f, 0.4f, 0, -2, 0);
    const float pivot[3] = {0, 0, 0};
    DynJoint* ball = DynConstraintCreateBall(world, pivot, bob, nullptr);
    const float up[3] = {0, 1, 0};
    DynBallSetConeLimits(ball, up, 30 * kDegree, 45 * kDegree);
    const float push[3] = {6, 0, 3};
    DynBodySetVelocity(bob, push);
    const phVector pivotInBob(0, 2, 0, 1);
    float widest = 0.0f, drift = 0.0f;
    for (int i = 0; i < kSteps; i++) {
        DynUpdate(world, kStep);
        const phVector hang = (phVector(0, 0, 0, 1) - Ph(bob)->m_matrix.m_posit).Normalized();
        widest = std::max(widest, std::acos(std::min(1.0f, hang.y)));
        drift = std::max(drift, PointOf(bob, pivotInBob).Length());
    }
    EXPECT_LT(widest, 33 * kDegree);
    EXPECT_GT(widest, 25 * kDegree);  // it did reach the cone
    EXPECT_LT(drift, 0.05f);
}

TEST_P(JointMotion, PlateSpunAboutItsHingeStaysOnItsPin) {
    // A plate turning about the vertical through its centre, as the course's
    // turning plates do, knocked off its axis as it starts.
    DynBody* plate = MakeMovingBox(world, 4, 0.2f, 4, 1, 2, 3);
    const float pivot[3] = {1, 2, 3}, pin[3] = {0, 1, 0};
    DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, plate, nullptr);
    const float spin[3] = {0.5f, 8.0f, -0.5f};
    DynBodySetOmega(plate, spin);
    float drift = 0.0f, tilt = 0.0f, turned = 0.0f, last = DynHingeGetJointAngle(hinge);
    for (int i = 0; i < kSteps; i++) {
        DynUpdate(world, kStep);
        drift = std::max(drift, (Ph(plate)->m_matrix.m_posit - phVector(1, 2, 3, 1)).Length());
        tilt = std::max(tilt, 1.0f - Ph(plate)->m_matrix.m_up.y);
        float angle = DynHingeGetJointAngle(hinge);
        float step = angle - last;
        if (step > 3.14159f) step -= 6.28319f;
        if (step < -3.14159f) step += 6.28319f;
        turned += step;
        last = angle;
    }
    EXPECT_LT(drift, 0.05f);
    EXPECT_LT(tilt, 1e-3f);
    // Still turning freely about the pin: most of a full turn per second.
    EXPECT_GT(std::fabs(turned), 0.5f * 8.0f * kSteps * kStep);
    EXPECT_NEAR(std::fabs(DynHingeGetJointOmega(hinge)), 8.0f, 1.0f);
}

TEST_P(JointMotion, SliderKeepsItsAxis) {
    // A block on a slide along x through (0, 5, 0), pushed along and across
    // it and spun, under gravity across the axis.
    DynBody* block = MakeMovingBox(world, 1, 1, 1, 0, 5, 0);
    const float pivot[3] = {0, 5, 0}, pin[3] = {1, 0, 0};
    DynJoint* slider = DynConstraintCreateSlider(world, pivot, pin, block, nullptr);
    const float push[3] = {0.6f, 2, -1}, spin[3] = {3, 1, 2};
    DynBodySetVelocity(block, push);
    DynBodySetOmega(block, spin);
    float offAxis = 0.0f, turn = 0.0f;
    for (int i = 0; i < kSteps; i++) {
        DynUpdate(world, kStep);
        const phMatrix& m = Ph(block)->m_matrix;
        offAxis = std::max(offAxis, std::sqrt((m.m_posit.y - 5) * (m.m_posit.y - 5) + m.m_posit.z * m.m_posit.z));
        turn = std::max(turn, 1.0f - std::min({m.m_front.x, m.m_up.y, m.m_right.z}));
    }
    EXPECT_LT(offAxis, 0.05f);
    EXPECT_LT(turn, 1e-3f);
    // The slide itself is free: it kept most of its speed along the axis.
    EXPECT_GT(Ph(block)->m_matrix.m_posit.x, 0.5f * 0.6f * kSteps * kStep);
    // The joint measured the slide in the last step, before the body moved on.
    EXPECT_NEAR(DynSliderGetJointPosit(slider), Ph(block)->m_matrix.m_posit.x, 0.6f * kStep * 1.1f);
}

TEST_P(JointMotion, HingedBodiesComeToRestAndFreezeTogether) {
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1, 1.5f, 0, 0);
    const float pivot[3] = {0.75f, 0, 0}, pin[3] = {0, 0, 1};
    DynConstraintCreateHinge(world, pivot, pin, a, b);
    const float drift[3] = {0.05f, 0, 0}, spin[3] = {0, 0, 0.2f};
    DynBodySetVelocity(a, drift);
    DynBodySetOmega(b, spin);
    int together = 0, frozen = -1;
    for (int i = 0; i < 3000 && frozen < 0; i++) {
        DynUpdate(world, kStep);
        together += DynBodyGetSleepingState(a) == DynBodyGetSleepingState(b);
        if (!DynBodyGetSleepingState(a) && !DynBodyGetSleepingState(b)) frozen = i;
    }
    ASSERT_GE(frozen, 0) << "never came to rest";
    EXPECT_EQ(together, frozen + 1);
    // Waking one wakes its partner through the joint.
    const float nudge[3] = {0, 0.5f, 0};
    DynWorldUnfreezeBody(world, b);
    DynBodySetVelocity(b, nudge);
    DynUpdate(world, kStep);
    EXPECT_TRUE(DynBodyGetSleepingState(a));
    EXPECT_TRUE(DynBodyGetSleepingState(b));
}

namespace {

// A motor: drives the hinge's turn towards 3 rad/s with a bounded torque.
unsigned HingeMotor(const DynJoint* hinge, DynJointCallbackParam* desc) {
    desc->m_accel = (3.0f - DynHingeGetJointOmega(hinge)) / desc->m_timestep;
    desc->m_minFriction = -50.0f;
    desc->m_maxFriction = 50.0f;
    return 1;
}

// A stop at 1 along the slide: past it, the row pushes back only.
unsigned SlideStop(const DynJoint* slider, DynJointCallbackParam* desc) {
    if (DynSliderGetJointPosit(slider) < 1.0f) return 0;
    desc->m_accel = DynSliderCalculateStopAccel(slider, desc, 1.0f);
    desc->m_maxFriction = 0.0f;
    return 1;
}

}  // namespace

TEST_P(JointMotion, CallbacksDriveAMotorAndHoldAStop) {
    DynBody* wheel = MakeMovingBox(world, 2, 2, 0.2f, 0, 0, 0);
    const float zero[3] = {0, 0, 0}, pinZ[3] = {0, 0, 1};
    DynJoint* hinge = DynConstraintCreateHinge(world, zero, pinZ, wheel, nullptr);
    DynHingeSetUserCallback(hinge, HingeMotor);

    DynBody* block = MakeMovingBox(world, 1, 1, 1, 10, 0, 0);
    const float pivot[3] = {10, 0, 0}, pinX[3] = {1, 0, 0}, push[3] = {2, 0, 0};
    DynJoint* slider = DynConstraintCreateSlider(world, pivot, pinX, block, nullptr);
    DynSliderSetUserCallback(slider, SlideStop);
    DynBodySetVelocity(block, push);
    float furthest = 0.0f;
    for (int i = 0; i < 300; i++) {
        DynUpdate(world, kStep);
        furthest = std::max(furthest, Ph(block)->m_matrix.m_posit.x - 10.0f);
    }
    EXPECT_NEAR(DynHingeGetJointOmega(hinge), 3.0f, 0.05f);
    EXPECT_GT(furthest, 0.99f);
    EXPECT_LT(furthest, 1.05f);
    EXPECT_NEAR(Ph(block)->m_matrix.m_posit.x, 11.0f, 0.02f);
}

TEST_P(JointMotion, UpVectorTurnsABodyUprightAndLeavesItsSpin) {
    // Equal inertia about every axis: the rows' torques, all horizontal,
    // leave the spin about the vertical as it was.
    DynBody* top = MakeMovingBox(world, 1, 1, 1, 0, 0, 0);
    DynBodySetForceAndTorqueCallback(top, nullptr);
    const float up[3] = {0, 1, 0};
    DynConstraintCreateUpVector(world, up, top);
    // Tipped by 30 degrees after the joint took its axis, and spinning about
    // the vertical.
    TurnBodyAbout(top, phVector(0, 0, 1, 0), 30 * kDegree, phVector(0, 0, 0, 1));
    const float spin[3] = {0, 2, 0};
    DynBodySetOmega(top, spin);
    for (int i = 0; i < 300; i++) DynUpdate(world, kStep);
    EXPECT_GT(Ph(top)->m_matrix.m_up.y, std::cos(1 * kDegree));
    float omega[3];
    DynBodyGetOmega(top, omega);
    EXPECT_NEAR(omega[1], 2.0f, 0.1f);
}

INSTANTIATE_TEST_SUITE_P(SolverForms, JointMotion, ::testing::Values(0, 1));
