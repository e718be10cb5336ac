// Joint, material and buoyancy input that is not a finite number, given
// between updates or from inside the callbacks of an update, in both solver
// forms: each call is refused (a creator returns null, a setter or a row
// is ignored), and every body ends bit for bit where it ends in an untouched
// twin world.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

enum Call {
    kNone,
    kBallNaNPivot,
    kBallInfPivot,
    kHingeInfPin,
    kSliderInfPin,
    kConeNaNAngle,
    kConeInfTwist,
    kConeNaNPin,
    kElasticityNaN,
    kSoftnessNaN,
    kFrictionNaN,
    kHingeInfBounds,      // from the hinge callback
    kHingeNaNAccel,       // from the hinge callback
    kHingeInfAccel,       // from the hinge callback
    kRowNaNDir,           // from the user joint callback
    kRowInfDir,           // from the user joint callback
    kRowNaNAccel,         // from the user joint callback
    kRowInfSpring,        // from the user joint callback
    kBuoyancyNaNGravity,  // from the force callback
    kBuoyancyInfDensity,  // from the force callback
    kCallCount
};

const char* const kNames[kCallCount] = {"none",
                                        "ball NaN pivot",
                                        "ball infinite pivot",
                                        "hinge infinite pin",
                                        "slider infinite pin",
                                        "cone NaN angle",
                                        "cone infinite twist",
                                        "cone NaN pin",
                                        "elasticity NaN",
                                        "softness NaN",
                                        "friction NaN",
                                        "hinge callback inverted infinite bounds",
                                        "hinge callback NaN acceleration",
                                        "hinge callback infinite acceleration",
                                        "user row NaN direction",
                                        "user row infinite direction",
                                        "user row NaN acceleration",
                                        "user row infinite spring",
                                        "buoyancy NaN gravity",
                                        "buoyancy infinite density"};

Call CallOf(const DynWorld* world) { return *static_cast<Call*>(DynWorldGetUserData(world)); }

int Plane(int, void*, const float*, float* plane) {
    plane[0] = 0, plane[1] = 1, plane[2] = 0, plane[3] = -0.5f;
    return 1;
}

void Weight(const DynBody* body) {
    FallUnderGravity(body);
    const Call call = CallOf(DynBodyGetWorld(body));
    const float down[3] = {0, -9.8f, 0};
    const float bad[3] = {0, kNaN, 0};
    if (call == kBuoyancyNaNGravity) DynBodyAddBuoyancyForce(body, 0.8f, 0.1f, 0.1f, bad, Plane, nullptr);
    if (call == kBuoyancyInfDensity) DynBodyAddBuoyancyForce(body, kInf, 0.1f, 0.1f, down, Plane, nullptr);
}

// The hinge drives its row only with a number it cannot use, which leaves
// the row out: the door swings freely as in the twin, where the callback
// drives nothing.
unsigned Hinge(const DynJoint* hinge, DynJointCallbackParam* desc) {
    const Call call = *static_cast<Call*>(DynJointGetUserData(hinge));
    if (call == kHingeInfBounds) {
        desc->m_minFriction = kInf;
        desc->m_maxFriction = -kInf;
    }
    if (call == kHingeNaNAccel) desc->m_accel = kNaN;
    if (call == kHingeInfAccel) desc->m_accel = kInf;
    return call == kHingeInfBounds || call == kHingeNaNAccel || call == kHingeInfAccel;
}

void UserRows(const DynJoint* joint) {
    const Call call = *static_cast<Call*>(DynJointGetUserData(joint));
    const float p0[3] = {4, 2, 0}, p1[3] = {4, 2, 0};
    const float up[3] = {0, 1, 0};
    const float nanDir[3] = {kNaN, 1, 0}, infDir[3] = {0, kInf, 0};
    if (call == kRowNaNDir) DynUserJointAddLinearRow(joint, p0, p1, nanDir);
    if (call == kRowInfDir) DynUserJointAddLinearRow(joint, p0, p1, infDir);
    DynUserJointAddLinearRow(joint, p0, p1, up);
    if (call == kRowNaNAccel) DynUserJointSetRowAcceleration(joint, kNaN);
    if (call == kRowInfSpring) DynUserJointSetRowSpringDamperAcceleration(joint, kInf, 1.0f);
}

DynBody* Bob(const DynWorld* world, float x, float y) {
    DynBody* body = MakeSphereBody(world, 0.2f, 1.0f, x, y, 0);
    DynBodySetForceAndTorqueCallback(body, Weight);
    DynBodySetAutoFreeze(body, 0);
    return body;
}

// A floor, a pendulum on a ball joint with a cone, a door on a hinge, a
// block on a slider, a body held by a user joint's row and a ball floating
// in a pool, all moving; then the call given between updates or, for the
// callbacks' cases, from inside them.
void RunScene(int architecture, Call call, Call* slot, float out[][32], int& bodies) {
    WorldHolder world;
    *slot = call;
    DynWorldSetUserData(world, slot);
    DynSetPlatformArchitecture(world, architecture);
    MakeBoxBody(world, 40, 1, 40, 0.0f, 0, -0.5f, 0);
    DynBody* pendulum = Bob(world, 1.0f, 3.0f);
    const float pivot[3] = {0, 3, 0};
    DynJoint* ball = DynConstraintCreateBall(world, pivot, pendulum, nullptr);
    const float pinX[3] = {1, 0, 0};
    DynBallSetConeLimits(ball, pinX, 0.8f, 0.5f);
    DynBody* door = Bob(world, -2.0f, 2.0f);
    const float hingePivot[3] = {-2, 3, 0}, pinZ[3] = {0, 0, 1};
    DynJoint* hinge = DynConstraintCreateHinge(world, hingePivot, pinZ, door, nullptr);
    DynJointSetUserData(hinge, slot);
    DynHingeSetUserCallback(hinge, Hinge);
    DynBody* block = Bob(world, 2.0f, 4.0f);
    const float sliderPivot[3] = {2, 4, 0}, pinY[3] = {0.6f, 0.8f, 0};
    DynConstraintCreateSlider(world, sliderPivot, pinY, block, nullptr);
    DynBody* held = Bob(world, 4.0f, 2.0f);
    DynJoint* user = DynConstraintCreateUserJoint(world, 2, UserRows, held, nullptr);
    DynJointSetUserData(user, slot);
    DynBody* floating = Bob(world, -4.0f, 0.6f);
    const float push[3] = {0, 0, 1.5f};
    DynBodySetVelocity(pendulum, push);

    const DynMaterialGroupID id = DynMaterialGetDefaultGroupID(world);
    for (int step = 0; step < 90; step++) {
        if (step == 30) {
            const float nanPoint[3] = {kNaN, 0, 0}, infPoint[3] = {0, kInf, 0};
            switch (call) {
                case kBallNaNPivot: {
                    const DynJoint* refused = DynConstraintCreateBall(world, nanPoint, held, nullptr);
                    EXPECT_EQ(refused, nullptr);
                    // What a refusal hands back may be handed back in turn.
                    DynDestroyJoint(world, refused);
                    break;
                }
                case kBallInfPivot: EXPECT_EQ(DynConstraintCreateBall(world, infPoint, held, nullptr), nullptr); break;
                case kHingeInfPin:
                    EXPECT_EQ(DynConstraintCreateHinge(world, pivot, infPoint, held, nullptr), nullptr);
                    break;
                case kSliderInfPin:
                    EXPECT_EQ(DynConstraintCreateSlider(world, pivot, infPoint, held, nullptr), nullptr);
                    break;
                case kConeNaNAngle: DynBallSetConeLimits(ball, pinX, kNaN, 0.5f); break;
                case kConeInfTwist: DynBallSetConeLimits(ball, pinX, 0.8f, kInf); break;
                case kConeNaNPin: DynBallSetConeLimits(ball, nanPoint, 0.8f, 0.5f); break;
                case kElasticityNaN: DynMaterialSetDefaultElasticity(world, id, id, kNaN); break;
                case kSoftnessNaN: DynMaterialSetDefaultSoftness(world, id, id, kNaN); break;
                case kFrictionNaN: DynMaterialSetDefaultFriction(world, id, id, kNaN, kNaN); break;
                default: break;
            }
        }
        DynUpdate(world, 1.0f / 60.0f);
    }
    // Every moving body's matrix and velocities, in creation order.
    const DynBody* moving[] = {pendulum, door, block, held, floating};
    bodies = 0;
    for (const DynBody* body : moving) {
        float* row = out[bodies++];
        DynBodyGetMatrix(body, row);
        DynBodyGetVelocity(body, row + 16);
        DynBodyGetOmega(body, row + 19);
    }
}

}  // namespace

TEST(JointInput, NonFiniteInputIsRefusedAndLeavesEveryBodyAsInAnUntouchedTwin) {
    for (int architecture : {0, 1}) {
        Call twinSlot = kNone, slot = kNone;
        float twin[16][32] = {}, bodies[16][32] = {};
        int twinCount = 0, count = 0;
        RunScene(architecture, kNone, &twinSlot, twin, twinCount);
        for (int c = 1; c < kCallCount; c++) {
            SCOPED_TRACE(std::string(architecture ? "SSE, " : "scalar, ") + kNames[c]);
            std::memset(bodies, 0, sizeof bodies);
            RunScene(architecture, static_cast<Call>(c), &slot, bodies, count);
            ASSERT_EQ(count, twinCount);
            for (int b = 0; b < count; b++) {
                for (int k = 0; k < 22; k++) ASSERT_TRUE(std::isfinite(bodies[b][k])) << "body " << b;
                EXPECT_EQ(std::memcmp(bodies[b], twin[b], 22 * sizeof(float)), 0) << "body " << b;
            }
        }
    }
}
