// The ball-and-socket joint: its rows with the limits off, passed and both
// passed at once, the limit values and their clamps, and the pin it takes
// when the pivot sits on the body.
#include "joints/phBallConstraint.h"

#include "physics/joints/JointTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Matches the constant behind the joint's default limits: 90 * kDegree is 1.570795, the quarter
// turn checked further down.
constexpr float kDegree = 0.017453279f;
// w is 1 for this point and 0 for the direction below.
const phVector kPivot(1, 0, 0, 1);
const phVector kPinAxis(1, 0, 0, 0);

// A global, because the callback is handed nothing but the joint and has no other place to count.
int g_ballCalls = 0;
void CountCall(const DynJoint*) { g_ballCalls++; }

// A body at the origin tied to the world (null parent) through a pivot one unit along x. Each test
// case builds a new one, so turns and limits do not carry over.
struct BallFixture {
    BallFixture() {
        child = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
        const float pivot[3] = {1, 0, 0};
        handle = DynConstraintCreateBall(world, pivot, child, nullptr);
        ball = static_cast<phBallConstraint*>(phDynJoint(handle));
    }
    WorldHolder world;
    DynBody* child;
    DynJoint* handle;
    phBallConstraint* ball;
};

}  // namespace

TEST(PhBallConstraint, LimitRowsAppearOnlyWhenTheirLimitIsPassed) {
    const float dt = 0.01f;
    struct Case {
        const char* name;
        bool limits;
        // Turning by 40 degrees passes the twist limit of 20 and adds one row; 50 degrees passes
        // the cone limit of 30 and adds two. With both passed, the twist row comes first at 3 and
        // the cone rows follow at 4 and 5.
        float twist;  // body 0 turned about the pin, then
        float cone;   // about z through the pivot
        int rows;
        int twistRow, coneRow;  // -1: none
    } cases[] = {
        {"limits off, turned far", false, 60 * kDegree, 80 * kDegree, 3, -1, -1},
        {"inside both limits", true, 10 * kDegree, 20 * kDegree, 3, -1, -1},
        {"twist passed", true, 40 * kDegree, 0, 4, 3, -1},
        {"twist passed the other way", true, -40 * kDegree, 0, 4, 3, -1},
        {"cone passed", true, 0, 50 * kDegree, 5, -1, 3},
        {"both passed", true, 40 * kDegree, 50 * kDegree, 6, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallFixture f;
        // The cone limit comes first and the twist limit second, the reverse of the order in Case.
        if (c.limits) DynBallSetConeLimits(f.handle, &kPinAxis.x, 30 * kDegree, 20 * kDegree);
        // Both turns go through the pivot, so the pivot point stays in place and the three pivot
        // rows have nothing to correct. The twist has to come first, while the body's pin still
        // lies along x.
        TurnBodyAbout(f.child, kPinAxis, c.twist, kPivot);
        TurnBodyAbout(f.child, phVector(0, 0, 1, 0), c.cone, kPivot);
        phJointRowParams params;
        ASSERT_EQ(BuildRows(f.handle, params, f.world, dt), c.rows);
        ASSERT_TRUE(RowsFinite(params, c.rows));
        phMatrix m0, m1;
        phVector angles = f.ball->CalculateGlobalMatrixAndAngle(m0, m1);
        // The three pivot rows along frame 0's axes; the pivot has not moved.
        ExpectLinearRow(params, 0, m0.m_front, kPivot, kPivot, f.child, nullptr);
        ExpectLinearRow(params, 1, m0.m_up, kPivot, kPivot, f.child, nullptr);
        ExpectLinearRow(params, 2, m0.m_right, kPivot, kPivot, f.child, nullptr);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(params.m_accel[i], 0.0f, 1e-3f);
        // The joint reports its angles with the sign opposite to those calculated from the two
        // frames.
        ExpectNear3(f.ball->GetJointAngle(), angles.Scale(-1.0f), 1e-6f);
        if (c.twistRow >= 0) {
            const int n = c.twistRow;
            const float t = angles.x;
            // The direction flips with the sign of the twist, so that a force of zero or more
            // always pushes back towards the limit and one lower bound of 0 serves both ways.
            const phVector dir = t > 0 ? m0.m_right : m0.m_right.Scale(-1.0f);
            // Acting 16 units off the pin gives the row a lever arm about it, so an angle error
            // becomes a distance of 16 times the angle.
            const phVector q = m0.m_posit + m0.m_up.Scale(16.0f);
            ExpectLinearRow(params, n, dir, q, q, f.child, nullptr);
            EXPECT_EQ(params.m_bounds[n].m_lower, 0.0f);
            EXPECT_EQ(params.m_bounds[n].m_normalIndex, -2);
            // For 40 degrees the excess is 20 degrees, or 0.349 radians: 16 * 0.349 / 0.01 is
            // about 558.5.
            EXPECT_NEAR(params.m_accel[n], 16.0f * (std::fabs(t) - 20 * kDegree) / dt, 0.05f);
            // The row pushes body 0 back against the turn it was given.
            const phVector torque = (q - Ph(f.child)->m_globalCentreOfMass).Cross(dir);
            // A torque about the pin against the turn makes this product negative for either sign
            // of the twist.
            EXPECT_LT(torque.Dot(m0.m_front) * c.twist, 0.0f);
        }
        if (c.coneRow >= 0) {
            const int n = c.coneRow;
            const phVector q = m0.m_posit + m0.m_front.Scale(16.0f);
            // Perpendicular to both pins. It has a direction only while they are not parallel,
            // which a passed cone limit ensures here.
            const phVector side = m0.m_front.Cross(m1.m_front).Normalized();
            // Equals the part of the world's pin that is perpendicular to the body's pin, so it
            // lies in the plane of the two and points the way back.
            const phVector back = side.Cross(m0.m_front);
            ExpectLinearRow(params, n, side, q, q, f.child, nullptr);
            EXPECT_EQ(params.m_bounds[n].m_normalIndex, -1);
            ExpectLinearRow(params, n + 1, back, q, q, f.child, nullptr);
            // Of the two cone rows, this is the one that returns the pin, and it may only push
            // towards the limit.
            EXPECT_EQ(params.m_bounds[n + 1].m_lower, 0.0f);
            EXPECT_EQ(params.m_bounds[n + 1].m_normalIndex, -2);
            const float angle = std::acos(m0.m_front.Dot(m1.m_front));
            EXPECT_NEAR(params.m_accel[n + 1], 16.0f * (angle - 30 * kDegree) / dt, 0.05f);
            // Towards the world's pin.
            EXPECT_GT(back.Dot(m1.m_front), 0.0f);
        }
    }
}

TEST(PhBallConstraint, OppositeFramesStayFinite) {
    BallFixture f;
    DynBallSetConeLimits(f.handle, &kPinAxis.x, 30 * kDegree, 20 * kDegree);
    // After half a turn the two pins point in opposite directions and their cross product is close
    // to zero, so it no longer gives a dependable side direction.
    TurnBodyAbout(f.child, phVector(0, 0, 1, 0), 3.14159265f, kPivot);
    phJointRowParams params;
    const float dt = 0.01f;
    ASSERT_EQ(BuildRows(f.handle, params, f.world, dt), 5);
    EXPECT_TRUE(RowsFinite(params, 5));
    // The cosine is held at -0.9999, so the angle comes out as about 3.127 instead of pi, and the
    // row asks for about 4166.
    EXPECT_NEAR(params.m_accel[4], 16.0f * (std::acos(-0.9999f) - 30 * kDegree) / dt, 0.1f);
}

TEST(PhBallConstraint, LimitValuesAndTheirClamps) {
    struct Case {
        float cone, twist;
        bool coneOn, twistOn;
        float coneLimit, twistLimit;
    } cases[] = {
        {30, 20, true, true, 30, 20},
        {0.5f, 2, false, true, 5, 5},  // a cone under one degree is off; a twist of 2 degrees is held at 5
        {-45, 120, true, true, 45, 90},
        {0, 0, false, false, 5, 5},
    };
    for (const Case& c : cases) {
        BallFixture f;
        // Set beforehand so that the check below can show that setting the cone limits clears it.
        f.ball->SetLimitFlag2(true);
        DynBallSetConeLimits(f.handle, &kPinAxis.x, c.cone * kDegree, c.twist * kDegree);
        // Whether a limit is on depends on the angle asked for, not on the value stored: a cone of
        // 0.5 degrees is off and yet stored as 5. For -45 the magnitude counts, and a twist of 120
        // is held at 90.
        EXPECT_EQ((f.ball->m_limitFlags & phBallConstraint::kConeLimit) != 0, c.coneOn) << c.cone;
        EXPECT_EQ((f.ball->m_limitFlags & phBallConstraint::kTwistLimit) != 0, c.twistOn) << c.twist;
        EXPECT_EQ(f.ball->m_limitFlags & phBallConstraint::kLimitFlag2, 0u);
        EXPECT_NEAR(f.ball->m_coneLimit, c.coneLimit * kDegree, 1e-5f);
        EXPECT_NEAR(f.ball->m_twistLimit, c.twistLimit * kDegree, 1e-5f);
        // The cosine has to be that of the stored, clamped limit, not of the angle passed in.
        EXPECT_NEAR(f.ball->m_coneCosine, std::cos(c.coneLimit * kDegree), 1e-5f);
    }
    BallFixture f;
    // After placing: both limits a quarter turn and off.
    EXPECT_EQ(f.ball->m_limitFlags, 0u);
    EXPECT_FLOAT_EQ(f.ball->m_coneLimit, 1.570795f);
    EXPECT_FLOAT_EQ(f.ball->m_twistLimit, 1.570795f);
    // The range from -200 to 200 degrees has a half width of 200, which is held at 175.
    f.ball->SetLimits(kPinAxis, -200 * kDegree, 200 * kDegree, 10 * kDegree, phVector(0, 0, 1, 0));
    EXPECT_NEAR(f.ball->m_coneLimit, 175 * kDegree, 1e-5f);
    // An off-centre cone range rolls the frame about the pin to its middle
    // and leaves the pivot where it was.
    f.ball->SetLimits(kPinAxis, 0, 60 * kDegree, 10 * kDegree, phVector(0, 0, 1, 0));
    phMatrix m0, m1;
    f.ball->CalculateGlobalMatrixAndAngle(m0, m1);
    // The range from 0 to 60 has its middle at 30 degrees, so the up axis has turned by 30 from y
    // and the dot product is about 0.866.
    EXPECT_NEAR(m0.m_up.Dot(phVector(0, 1, 0, 0)), std::cos(30 * kDegree), 1e-5f);
    ExpectNear3(m0.m_posit, kPivot, 1e-5f);
    ExpectNear3(m1.m_posit, kPivot, 1e-5f);
}

TEST(PhBallConstraint, PivotOnTheBodyTakesItsFrontAxisAndTheCallbackRunsEachPass) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 2, 3, 4);
    // Turned by 0.7 radians so that the body's front axis differs from the world's x axis and the
    // check below can tell them apart. The turn goes through the body's own position, which
    // therefore stays on the pivot.
    TurnBodyAbout(child, phVector(0, 1, 0, 0), 0.7f, phVector(2, 3, 4, 1));
    const float pivot[3] = {2, 3, 4};
    DynJoint* handle = DynConstraintCreateBall(world, pivot, child, nullptr);
    auto* ball = static_cast<phBallConstraint*>(phDynJoint(handle));
    phMatrix m0, m1;
    ball->CalculateGlobalMatrixAndAngle(m0, m1);
    ExpectNear3(m0.m_front, Ph(child)->m_matrix.m_front, 1e-5f);

    // The counter outlives a test, so it is cleared before the two passes that should bring it to
    // 2.
    g_ballCalls = 0;
    DynBallSetUserCallback(handle, CountCall);
    phJointRowParams params;
    EXPECT_EQ(BuildRows(handle, params, world), 3);
    EXPECT_EQ(BuildRows(handle, params, world), 3);
    EXPECT_EQ(g_ballCalls, 2);
}
