// What joints report to the game: their coordinates, the rates at which
// those change, the stop accelerations that reach a coordinate within one
// step, and their forces. Also joints placed from zero-length or parallel
// pins, which must never write a number that is not finite.
#include "joints/phBallConstraint.h"
#include "joints/phCorkscrewConstraint.h"
#include "joints/phHingeConstraint.h"
#include "joints/phSlidingConstraint.h"
#include "joints/phUniversalConstraint.h"

#include "physics/joints/JointTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const phVector kPivot(1, 2, 3, 1);
// The pivot again as plain floats, because the creators take arrays while TurnBodyAbout takes a
// phVector.
const float kPivotArgs[3] = {1, 2, 3};
// The pins have lengths 2 and 3 but the expected axes are unit vectors, so a length that leaked
// into a rate or a coordinate would show.
const float kPinZ[3] = {0, 0, 2}, kPinY[3] = {0, 3, 0};

// Moves body 0 through one step at its velocity plus the change a driven
// row of Jacobian direction axis (angular or linear, body 0's part) asks
// for with acceleration accel.
void StepBody0(const DynBody* body, const phVector& axis, bool angular, float speed, float dt) {
    // Here speed * dt is an angle in radians. Turning about the centre of mass leaves that centre
    // in place, as a free spin does.
    if (angular)
        TurnBodyAbout(body, axis, speed * dt, Ph(body)->m_globalCentreOfMass);
    else {
        phMatrix m = Ph(body)->m_matrix;
        // The axis has w = 0, so the position keeps its w of 1.
        m.m_posit += axis.Scale(speed * dt);
        DynBodySetMatrix(body, &m[0][0]);
    }
}

}  // namespace

// Each case moves body 0 off the start, reads the coordinate and its rate, asks for the stop
// acceleration, then moves the body by hand for one step at the changed speed. No solver runs.
// From a coordinate of 0.05 the target 0.3 is 0.25 away, which takes a speed of 25 over 0.01 s.
// The speed is already 0.5, so the acceleration must be (25 - 0.5) / 0.01 = 2450.
TEST(JointReadouts, RatesFollowTheCoordinatesAndStopAccelerationsReachTheirTarget) {
    struct Case {
        const char* name;
        // A factory rather than a finished joint, since each case is built twice, in separate
        // worlds, with and without a second body.
        std::function<DynJoint*(const DynWorld*, const DynBody*, const DynBody*)> make;
        std::function<float(const DynJoint*)> coordinate, rate;
        std::function<float(const DynJoint*, const DynJointCallbackParam*, float)> stop;
        phVector axis;  // the driven row's direction in body 0
        // Chooses whether the speed goes into the angular or the linear velocity, and whether
        // StepBody0 turns or shifts the body.
        bool angular;
    } cases[] = {
        {"hinge turn",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             return DynConstraintCreateHinge(w, kPivotArgs, kPinZ, a, b);
         },
         DynHingeGetJointAngle, DynHingeGetJointOmega, DynHingeCalculateStopAlpha, phVector(0, 0, 1, 0), true},
        {"slider slide",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             return DynConstraintCreateSlider(w, kPivotArgs, kPinZ, a, b);
         },
         DynSliderGetJointPosit, DynSliderGetJointVeloc, DynSliderCalculateStopAccel, phVector(0, 0, 1, 0), false},
        {"corkscrew slide",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             return DynConstraintCreateCorkscrew(w, kPivotArgs, kPinZ, a, b);
         },
         DynCorkscrewGetJointPosit, DynCorkscrewGetJointVeloc, DynCorkscrewCalculateStopAccel, phVector(0, 0, 1, 0),
         false},
        {"corkscrew turn",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             return DynConstraintCreateCorkscrew(w, kPivotArgs, kPinZ, a, b);
         },
         DynCorkscrewGetJointAngle, DynCorkscrewGetJointOmega, DynCorkscrewCalculateStopAlpha, phVector(0, 0, 1, 0),
         true},
        {"universal pin 0",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             return DynConstraintCreateUniversal(w, kPivotArgs, kPinZ, kPinY, a, b);
         },
         DynUniversalGetJointAngle0, DynUniversalGetJointOmega0, DynUniversalCalculateStopAlpha0, phVector(0, 0, 1, 0),
         true},
        {"universal pin 1",
         [](const DynWorld* w, const DynBody* a, const DynBody* b) {
             // The same joint as in the case before, but body 0 now turns about y, the pin that
             // belongs to body 1.
             return DynConstraintCreateUniversal(w, kPivotArgs, kPinZ, kPinY, a, b);
         },
         DynUniversalGetJointAngle1, DynUniversalGetJointOmega1, DynUniversalCalculateStopAlpha1, phVector(0, 1, 0, 0),
         true},
    };
    const float dt = 0.01f;
    for (const Case& c : cases) {
        for (bool withParent : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (withParent ? " (two bodies)" : " (one body)"));
            WorldHolder world;
            // The child sits on the pivot itself, so turning it about its own centre does not pull
            // the pivot point away.
            DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 1, 2, 3);
            DynBody* parent = withParent ? MakeBoxBody(world, 1, 1, 1, 1, 3, 2, 3) : nullptr;
            DynJoint* joint = c.make(world, child, parent);
            // Away from the start by a step at speed 0.5, then a stop at 0.3.
            const float speed = 0.5f, target = 0.3f;
            // Ten steps' worth in one call: 10 * 0.5 * 0.01 = 0.05, in radians for a turn and in
            // length for a slide.
            StepBody0(child, c.axis, c.angular, 10.0f * speed, dt);
            // The axis times the speed goes into one of the two velocities and the other stays
            // zero. A slide along z gives v = (0, 0, 0.5) and w = (0, 0, 0).
            const float v[3] = {c.angular ? 0 : speed * c.axis.x, c.angular ? 0 : speed * c.axis.y,
                                c.angular ? 0 : speed * c.axis.z};
            const float w[3] = {c.angular ? speed * c.axis.x : 0, c.angular ? speed * c.axis.y : 0,
                                c.angular ? speed * c.axis.z : 0};
            DynBodySetVelocity(child, v);
            DynBodySetOmega(child, w);
            phJointRowParams params;
            // Building the rows makes the joint measure its present pose, so this has to come
            // after the move and before the coordinate is read. The rows themselves are not looked
            // at.
            BuildRows(joint, params, world, dt);
            const float start = c.coordinate(joint);
            EXPECT_NEAR(std::fabs(start), 0.05f, 1e-3f);
            EXPECT_NEAR(c.rate(joint), speed, 1e-5f);
            // The record as a user callback receives it: no acceleration, open bounds and the
            // length of the step.
            DynJointCallbackParam desc = {0.0f, -1e15f, 1e15f, dt};
            const float accel = c.stop(joint, &desc, target);
            // The acceleration acts for the whole step before the body moves, so the distance
            // covered is (speed + accel * dt) * dt.
            StepBody0(child, c.axis, c.angular, speed + accel * dt, dt);
            BuildRows(joint, params, world, dt);
            EXPECT_NEAR(c.coordinate(joint), target, 2e-3f) << "from " << start;
            // A handle of another kind reads as nothing.
            DynJoint* ball = DynConstraintCreateBall(world, kPivotArgs, child, parent);
            EXPECT_EQ(c.coordinate(ball), 0.0f);
            EXPECT_EQ(c.stop(ball, &desc, target), 0.0f);
        }
    }
}

// The row forces are written straight into the joint, so the sums can be checked without a solver
// step. For the hinge, 1 along front, 2 + 4 along up and 3 + 5 along right give (-8, 6, 1) in
// world axes.
TEST(JointReadouts, ForcesSumTheirRowsAlongTheJointFrame) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 2, 3);
    // Frame of the pinned joints here: front z, up y, right -x.
    const phVector f(0, 0, 1, 0), u(0, 1, 0, 0), r(-1, 0, 0, 0);
    struct Case {
        const char* name;
        DynJoint* joint;
        void (*get)(const DynJoint*, float*);
        // No sum here contains the 6, so whatever stands in the last entry must not reach the
        // reported force.
        phVector expected;  // for row forces 1, 2, 3, 4, 5, 6
    } cases[] = {
        {"hinge", DynConstraintCreateHinge(world, kPivotArgs, kPinZ, child, nullptr), DynHingeGetJointForce,
         f.Scale(1) + u.Scale(2 + 4) + r.Scale(3 + 5)},
        {"slider", DynConstraintCreateSlider(world, kPivotArgs, kPinZ, child, nullptr), DynSliderGetJointForce,
         u.Scale(1 + 3) + r.Scale(2 + 4 + 5)},
        {"corkscrew", DynConstraintCreateCorkscrew(world, kPivotArgs, kPinZ, child, nullptr), DynCorkscrewGetJointForce,
         u.Scale(1 + 3) + r.Scale(2 + 4)},
        {"universal", DynConstraintCreateUniversal(world, kPivotArgs, kPinZ, kPinY, child, nullptr),
         DynUniversalGetJointForce, f.Scale(1 + 4) + u.Scale(2) + r.Scale(3)},
        {"ball", DynConstraintCreateBall(world, kPivotArgs, child, nullptr), DynBallGetJointForce,
         // the ball's pin runs from the body to the pivot: x, with up y and right z
         phVector(1, 0, 0, 0).Scale(1) + u.Scale(2) + phVector(0, 0, 1, 0).Scale(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* joint = static_cast<phBilateralConstraint*>(phDynJoint(c.joint));
        // All six entries are filled even for joints with fewer rows, so a getter that adds an
        // entry it should not gives a wrong sum.
        for (int i = 0; i < 6; i++) joint->m_rowForce[i] = 1.0f + i;
        float force[3];
        c.get(c.joint, force);
        ExpectNear3(phVector(force[0], force[1], force[2], 0), c.expected, 1e-5f);
    }
}

// No rows are built and no step is run here, so both joints have to take their rates from the
// body's velocity at the time of the call.
TEST(JointReadouts, BallSpinOnItsFrameAndUniversalPinOneWithoutABody) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 2, 3);
    DynJoint* ball = DynConstraintCreateBall(world, kPivotArgs, child, nullptr);
    // Three different components, so that two swapped axes cannot pass unnoticed.
    const float w[3] = {1, 2, 3};
    DynBodySetOmega(child, w);
    float omega[3];
    DynBallGetJointOmega(ball, omega);
    // The ball's frame lies along the world axes in this placement, so the spin comes back with
    // its components unchanged.
    ExpectNear3(phVector(omega[0], omega[1], omega[2], 0), phVector(1, 2, 3, 0), 1e-5f);
    // Without a body 1, pin 1 is read straight from frame 1: y here.
    DynJoint* universal = DynConstraintCreateUniversal(world, kPivotArgs, kPinZ, kPinY, child, nullptr);
    EXPECT_NEAR(DynUniversalGetJointOmega1(universal), 2.0f, 1e-5f);
    EXPECT_NEAR(DynUniversalGetJointOmega0(universal), 3.0f, 1e-5f);
}

TEST(JointReadouts, ZeroAndParallelPinsNeverGiveNumbersThatAreNotFinite) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 2, 3);
    DynBody* parent = MakeBoxBody(world, 1, 1, 1, 1, 2, 2, 3);
    // onBody is the child's own position. The ball's pin runs from the body to the pivot, so this
    // pivot gives it no length.
    const float zero[3] = {0, 0, 0}, onBody[3] = {0, 2, 3};
    DynJoint* joints[] = {
        DynConstraintCreateHinge(world, kPivotArgs, zero, child, parent),
        DynConstraintCreateSlider(world, kPivotArgs, zero, child, parent),
        DynConstraintCreateCorkscrew(world, kPivotArgs, zero, child, parent),
        DynConstraintCreateUniversal(world, kPivotArgs, zero, kPinY, child, parent),
        DynConstraintCreateUniversal(world, kPivotArgs, kPinZ, kPinZ, child, parent),
        DynConstraintCreateUniversal(world, kPivotArgs, kPinZ, zero, child, parent),
        DynConstraintCreateUpVector(world, zero, child),
        DynConstraintCreateBall(world, onBody, child, parent),
    };
    // Index 7 is the ball, the last joint in the list. Its cone gets a zero axis on top of its
    // zero-length pin.
    DynBallSetConeLimits(joints[7], zero, 0.5f, 0.5f);
    // Run once for the joints as made and once after the parent has turned, because a frame that
    // is finite at the start can still lead to a division by zero in a later pose.
    auto check = [&](const char* when) {
        for (DynJoint* joint : joints) {
            SCOPED_TRACE(testing::Message() << when << ", joint kind " << phDynJoint(joint)->m_typeId);
            auto* bilateral = static_cast<phBilateralConstraint*>(phDynJoint(joint));
            for (int row = 0; row < 4; row++)
                for (int k = 0; k < 4; k++) {
                    // A failed ASSERT leaves just this lambda, so the rest of the test still runs.
                    ASSERT_TRUE(std::isfinite(bilateral->m_localMatrix0[row][k]));
                    ASSERT_TRUE(std::isfinite(bilateral->m_localMatrix1[row][k]));
                }
            phJointRowParams params;
            // PresetRows fills the block with NaN first, so a number the joint forgot to write
            // fails the check below as surely as a bad division.
            const int rows = BuildRows(joint, params, world);
            EXPECT_TRUE(RowsFinite(params, rows));
        }
    };
    check("as made");
    // The universal joints at their dead point: pin 1 turned onto pin 0.
    TurnBodyAbout(parent, phVector(1, 0, 0, 0), 1.5707964f, kPivot);
    // The quarter turn about x carries a y direction fixed in the parent onto z. The parent lies
    // on that axis, at (2, 2, 3), so it turns without moving.
    check("pins lined up");
    // Joint 4 was given the same pin twice. Its angles are read in the turned pose, after check
    // has built its rows there.
    EXPECT_TRUE(std::isfinite(DynUniversalGetJointAngle0(joints[4])));
    EXPECT_TRUE(std::isfinite(DynUniversalGetJointAngle1(joints[4])));
}

// A body joined to itself used to thread its link ring twice and crash when
// the world went; every creator now refuses it, and the body stays usable.
TEST(JointCreators, ABodyJoinedToItselfIsRefused) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 2, 3);
    // One entry for each creator that takes two bodies. The up-vector joint takes a single body,
    // so it has no place here.
    const std::function<DynJoint*(const DynWorld*, const DynBody*)> makers[] = {
        [](const DynWorld* w, const DynBody* b) { return DynConstraintCreateBall(w, kPivotArgs, b, b); },
        [](const DynWorld* w, const DynBody* b) { return DynConstraintCreateHinge(w, kPivotArgs, kPinZ, b, b); },
        [](const DynWorld* w, const DynBody* b) { return DynConstraintCreateSlider(w, kPivotArgs, kPinZ, b, b); },
        [](const DynWorld* w, const DynBody* b) { return DynConstraintCreateCorkscrew(w, kPivotArgs, kPinZ, b, b); },
        [](const DynWorld* w, const DynBody* b) {
            return DynConstraintCreateUniversal(w, kPivotArgs, kPinZ, kPinY, b, b);
        },
        [](const DynWorld* w, const DynBody* b) { return DynConstraintCreateUserJoint(w, 6, nullptr, b, b); },
    };
    for (const auto& make : makers) EXPECT_EQ(make(world, body), nullptr);
    DynJoint* fine = DynConstraintCreateBall(world, kPivotArgs, body, nullptr);
    EXPECT_NE(fine, nullptr) << "the body can still be jointed to the world";
    // The steps run with the one accepted joint, on a body that has been through six refusals.
    for (int i = 0; i < 10; i++) DynUpdate(world, 0.01f);
}
