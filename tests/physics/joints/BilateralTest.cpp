// The bilateral joint base: frames from pivot and pins, the stiffness term,
// the destroy notification and the world's joint pools.
#include "joints/phBilateralConstraint.h"

#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A mirrored frame passes the length and dot checks, so handedness is tested apart: front x up
// must point along m_right, giving a dot of 1 where a left-handed frame gives -1. The w checks
// keep front a direction (0) and the position a point (1).
void ExpectOrthonormalRightHanded(const phMatrix& m) {
    EXPECT_NEAR(m.m_front.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m.m_up.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m.m_right.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(m.m_front.Dot(m.m_up), 0.0f, 1e-5f);
    EXPECT_NEAR(m.m_front.Dot(m.m_right), 0.0f, 1e-5f);
    EXPECT_NEAR(m.m_up.Dot(m.m_right), 0.0f, 1e-5f);
    phVector right = m.m_front.Cross(m.m_up);
    EXPECT_NEAR(right.Dot(m.m_right), 1.0f, 1e-5f);
    EXPECT_EQ(m.m_front.w, 0.0f);
    EXPECT_EQ(m.m_posit.w, 1.0f);
}

// Replaces the body's whole pose, position included. Call it before creating a joint, since the
// joint's local frames are worked out from the poses the bodies have at that moment.
void Rotate(const DynBody* body, float ax, float ay, float az, float x, float y, float z) {
    phMatrix m = phEulerMatrix(ax, ay, az);
    m.m_posit = phVector(x, y, z, 1.0f);
    DynBodySetMatrix(body, &m[0][0]);
}

// The destroy callback is a plain function pointer with no context argument, so the record has to
// be static. It outlives a test, so clear it before counting.
struct Destroyed {
    static inline std::vector<const DynJoint*> joints;
    static void Record(const DynJoint* joint) { joints.push_back(joint); }
};

}  // namespace

// Runs each pin against a second body and against the world. Both bodies are turned and moved
// first, so a frame left in the wrong space would not coincide with the other one.
TEST(PhBilateralConstraint, PivotAndPinGiveCoincidingOrthonormalFrames) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* parent = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    Rotate(child, 0.3f, -0.4f, 1.2f, 1.0f, 2.0f, 3.0f);
    Rotate(parent, -1.0f, 0.2f, 0.5f, -2.0f, 0.0f, 1.0f);
    const phMatrix& childMatrix = Ph(child)->m_matrix;
    struct Case {
        phVector pin;
    } cases[] = {
        {childMatrix.m_right},  // along the body's right axis: |z| = 1 in body space
        {childMatrix.m_front},  // along the body's front axis
        {phVector(0.3f, -0.5f, 0.8f, 0.0f)},
        {phVector(0.0f, 360.0f, 0.0f, 0.0f)},  // not unit length, as the game passes pins
    };
    // Lies off both bodies' centres, so the local frames must carry an offset as well as a
    // rotation.
    const float pivot[3] = {0.5f, 1.5f, 2.0f};
    for (const Case& c : cases) {
        for (const DynBody* other : {static_cast<const DynBody*>(parent), static_cast<const DynBody*>(nullptr)}) {
            // Handed over at its original length; the joint has to normalise it.
            const float pin[3] = {c.pin.x, c.pin.y, c.pin.z};
            DynJoint* handle = DynConstraintCreateHinge(world, pivot, pin, child, other);
            auto* joint = static_cast<phBilateralConstraint*>(phDynJoint(handle));
            ExpectOrthonormalRightHanded(joint->m_localMatrix0);
            ExpectOrthonormalRightHanded(joint->m_localMatrix1);
            phMatrix m0, m1;
            // No update has run since creation, so the two global frames must still coincide and
            // the angles between them be zero.
            phVector angles = joint->CalculateGlobalMatrixAndAngle(m0, m1);
            // m_front is unit length, so the expected direction must be too: the raw 360 pin would
            // give a dot of 360.
            phVector dir = c.pin.Normalized();
            EXPECT_NEAR(m0.m_front.Dot(dir), 1.0f, 1e-5f);
            for (int row = 0; row < 4; row++)
                for (int k = 0; k < 3; k++) EXPECT_NEAR(m0[row][k], m1[row][k], 1e-4f);
            EXPECT_NEAR(m0.m_posit.x, pivot[0], 1e-5f);
            EXPECT_NEAR(m0.m_posit.y, pivot[1], 1e-5f);
            EXPECT_NEAR(m0.m_posit.z, pivot[2], 1e-5f);
            for (int k = 0; k < 3; k++) EXPECT_NEAR(angles[k], 0.0f, 1e-3f);
            if (!other) {
                // Without a body 1 frame 1 is the global frame itself.
                for (int row = 0; row < 4; row++)
                    for (int k = 0; k < 4; k++) EXPECT_NEAR(joint->m_localMatrix1[row][k], m0[row][k], 1e-5f);
            }
            DynDestroyJoint(world, handle);
        }
    }
}

// A zero pin has no direction, and two parallel pins have no cross product to build the third axis
// from. Either must still yield a full frame, not NaNs.
TEST(PhBilateralConstraint, DegeneratePinsStillGiveAFrame) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    const float pivot[3] = {0, 0, 0};
    const float zero[3] = {0, 0, 0};
    auto* hinge =
        static_cast<phBilateralConstraint*>(phDynJoint(DynConstraintCreateHinge(world, pivot, zero, child, nullptr)));
    ExpectOrthonormalRightHanded(hinge->m_localMatrix0);
    const float pin0[3] = {0, 2, 0}, pin1[3] = {0, -5, 0};
    auto* universal = static_cast<phBilateralConstraint*>(
        phDynJoint(DynConstraintCreateUniversal(world, pivot, pin0, pin1, child, nullptr)));
    ExpectOrthonormalRightHanded(universal->m_localMatrix0);
    // The first pin still decides the front axis: (0, 2, 0) becomes (0, 1, 0).
    EXPECT_NEAR(universal->m_localMatrix0.m_front.y, 1.0f, 1e-6f);
}

TEST(PhBilateralConstraint, PivotAndTwoPins) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* parent = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    Rotate(child, 0.7f, 0.1f, -0.3f, 4.0f, 0.0f, 0.0f);
    // The pins are 45 degrees apart, so pin1 only fixes the plane: up comes out as right x front =
    // (0, 1, 0), not as pin1 normalised.
    const float pivot[3] = {1, 2, 3}, pin0[3] = {3, 0, 0}, pin1[3] = {1, 1, 0};
    auto* joint = static_cast<phBilateralConstraint*>(
        phDynJoint(DynConstraintCreateUniversal(world, pivot, pin0, pin1, child, parent)));
    phMatrix m0, m1;
    joint->CalculateGlobalMatrixAndAngle(m0, m1);
    ExpectOrthonormalRightHanded(m0);
    EXPECT_NEAR(m0.m_front.x, 1.0f, 1e-5f);
    EXPECT_NEAR(m0.m_right.z, 1.0f, 1e-5f);  // front x pin1 = (0, 0, 1)
    EXPECT_NEAR(m0.m_up.y, 1.0f, 1e-5f);
    for (int row = 0; row < 4; row++)
        for (int k = 0; k < 3; k++) EXPECT_NEAR(m0[row][k], m1[row][k], 1e-4f);
}

// The stored term runs against the public stiffness s, clamped to 0..1: term = 5 - 4s. The default
// 0.9 gives 5 - 3.6 = 1.4, and reading back inverts it.
TEST(PhBilateralConstraint, StiffnessTermAndItsClamp) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    DynJoint* joint = DynConstraintCreateHinge(world, pivot, pin, body, nullptr);
    auto* bilateral = static_cast<phBilateralConstraint*>(phDynJoint(joint));
    EXPECT_FLOAT_EQ(bilateral->m_stiffnessTerm, 1.4f);
    EXPECT_FLOAT_EQ(DynJointGetStiffness(joint), 0.9f);
    struct Case {
        // Setting 2 is clamped to 1 and stores 1; setting -1 is clamped to 0 and stores 5.
        float set, term, get;
    } cases[] = {{2.0f, 1.0f, 1.0f}, {-1.0f, 5.0f, 0.0f}, {0.5f, 3.0f, 0.5f}};
    for (const Case& c : cases) {
        DynJointSetStiffness(joint, c.set);
        EXPECT_FLOAT_EQ(bilateral->m_stiffnessTerm, c.term);
        EXPECT_FLOAT_EQ(DynJointGetStiffness(joint), c.get);
    }
    // This joint is not bilateral, so it is read through the base type and must not be cast to
    // phBilateralConstraint.
    DynJoint* up = DynConstraintCreateUpVector(world, pin, body);
    EXPECT_FLOAT_EQ(DynJointGetStiffness(up), 0.995f);
    EXPECT_EQ(phDynJoint(up)->m_maxRows, 2);
    EXPECT_EQ(phDynJoint(up)->m_typeId, phConstraint::kUpVector);
    EXPECT_EQ(phDynJoint(up)->IsBilateral(), 0);
    EXPECT_EQ(phDynJoint(joint)->IsBilateral(), 1);
}

TEST(PhBilateralConstraint, PoolsOpenBlocksOf64AndReuseReleasedJointsFirstInFirstOut) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    const float pivot[3] = {0, 0, 0}, pin[3] = {1, 0, 0};
    std::vector<DynJoint*> joints;
    for (int i = 0; i < 64; i++) joints.push_back(DynConstraintCreateHinge(world, pivot, pin, body, nullptr));
    EXPECT_EQ(world->m_hingePool.GetBlockCount(), 1);
    // The 65th live hinge no longer fits the first block of 64.
    joints.push_back(DynConstraintCreateHinge(world, pivot, pin, body, nullptr));
    EXPECT_EQ(world->m_hingePool.GetBlockCount(), 2);

    Destroyed::joints.clear();
    DynJointSetDestructor(joints[3], Destroyed::Record);
    DynJointSetDestructor(joints[10], Destroyed::Record);
    // Released in the opposite order to creation, so that reuse by release order can be told from
    // reuse by position.
    DynDestroyJoint(world, joints[10]);
    DynDestroyJoint(world, joints[3]);
    ASSERT_EQ(Destroyed::joints.size(), 2u);
    EXPECT_EQ(Destroyed::joints[0], joints[10]);
    // The joint released first comes back first, as a fresh joint.
    DynJoint* again = DynConstraintCreateHinge(world, pivot, pin, body, nullptr);
    // Released joints are taken before the second block's 63 unused places. Only addresses are
    // compared here.
    EXPECT_EQ(again, joints[10]);
    EXPECT_EQ(DynJointGetUserData(again), nullptr);
    EXPECT_EQ(DynConstraintCreateHinge(world, pivot, pin, body, nullptr), joints[3]);
    EXPECT_EQ(world->m_hingePool.GetBlockCount(), 2);
    // A fresh joint has no destroy callback left over.
    DynDestroyJoint(world, again);
    // This joint's storage had Record set before its first release; a callback left behind would
    // make the count 3.
    EXPECT_EQ(Destroyed::joints.size(), 2u);
    // 65 created, 2 destroyed, 2 created again and 1 destroyed leaves 64.
    EXPECT_EQ(world->m_jointCount, 64);
}
