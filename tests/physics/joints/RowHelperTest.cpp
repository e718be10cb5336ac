// The constraint row helpers against hand-computed Jacobians and
// accelerations, and the bilateral joint's frames, stiffness and pools.
#include "joints/phBilateralConstraint.h"
#include "world/phBody.h"
#include "world/phWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A joint that only exposes the helpers.
class RowJoint : public phConstraint {
public:
    // The overrides are inert and only make the class instantiable; the tests call the row helpers
    // directly and never build rows through this joint.
    void SetDestructorCallback(phConstraintDestructorCallback) override {}
    void Remove(phWorld*) override {}
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

// Zeroes the whole object first, so any field not assigned below reads as 0. The centre of mass is
// given on its own and is not derived from the matrix, which stays identity, so lever arms depend
// on com alone.
phBody MakeBody(const phVector& com, const phVector& veloc, const phVector& omega) {
    phBody body;
    std::memset(static_cast<void*>(&body), 0, sizeof(body));
    body.m_matrix = phGetIdentityMatrix();
    body.m_globalCentreOfMass = com;
    body.m_veloc = veloc;
    body.m_omega = omega;
    return body;
}

// Row blocks start full of NaN so that unwritten parts show.
void Poison(phJointRowParams& params, float dt) {
    // All-ones bytes make each float a NaN, so a row part that a helper forgets to write fails the
    // comparisons instead of passing as a lucky 0. The two timestep fields must be set after this
    // fill.
    std::memset(static_cast<void*>(&params), 0xff, sizeof(params));
    params.m_timestep = dt;
    // A step of 0 gets an inverse of 0 instead of a division by zero.
    params.m_invTimestep = dt > 0.0f ? 1.0f / dt : 0.0f;
}

// The w component is compared exactly, whatever the tolerance, so a helper that lets a stray w
// through fails here.
void ExpectVector(const phVector& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_EQ(v.w, 0.0f);
}

// Expected acceleration of a spring of 1500 and a damper of 100 integrated implicitly over dt. For
// error 0.5, speed -1.5 and dt 0.01 the numerator is 750 - 150 - 22.5 = 577.5 and the denominator
// 1 + 1 + 0.15 = 2.15, giving about 268.6.
float Implicit(float error, float speed, float dt) {
    return (1500.0f * error + 100.0f * speed + 1500.0f * dt * speed) / (1.0f + 100.0f * dt + 1500.0f * dt * dt);
}

}  // namespace

TEST(PhConstraintRows, LinearRowBetweenTwoBodies) {
    phBody b0 = MakeBody(phVector(1, 0, 0, 1), phVector(0, 1, 0, 1), phVector(0, 0, 2, 1));
    phBody b1 = MakeBody(phVector(0, 2, 0, 1), phVector(1, 0, 0, 1), phVector(1, 0, 0, 1));
    RowJoint joint;
    joint.m_body0 = &b0;
    joint.m_body1 = &b1;
    phConstraint::phPointParam pp;
    joint.FillPointParam(pp, 1.4f, phVector(1, 1, 0, 1), phVector(1, 1.5f, 0.5f, 1));
    // Arms from the centres of mass; point velocities v + w x r.
    ExpectVector(pp.m_r0, 0, 1, 0);
    // The arm is the point minus its own body's centre of mass: (1, 1.5, 0.5) - (0, 2, 0).
    ExpectVector(pp.m_r1, 1, -0.5f, 0.5f);
    ExpectVector(pp.m_veloc0, -2, 1, 0);         // (0,1,0) + (0,0,2) x (0,1,0)
    ExpectVector(pp.m_veloc1, 1, -0.5f, -0.5f);  // (1,0,0) + (1,0,0) x (1,-0.5,0.5)
    // With w x r = (-2, 0, 0), crossing w = (0, 0, 2) with it again gives (0, -4, 0), which points
    // back at the centre.
    ExpectVector(pp.m_centripetal0, 0, -4, 0);   // w x (w x r)
    ExpectVector(pp.m_centripetal1, 0, 0.5f, -0.5f);

    struct Case {
        float dt;
    } cases[] = {{1.0f / 60.0f}, {0.0f}, {0.001f}};
    const phVector dir(0, 1, 0, 0);
    for (const Case& c : cases) {
        phJointRowParams params;
        // Poisoned afresh for each step length, so values left by the previous case cannot satisfy
        // the checks.
        Poison(params, c.dt);
        float force = 0.0f;
        joint.SetLinearRow(3, params, dir, pp, &force);
        const phJacobian& row = params.m_jacobian[3];
        ExpectVector(row.m_body0.m_linear, 0, 1, 0);
        ExpectVector(row.m_body0.m_angular, 0, 0, 0);  // r0 x dir = (0,1,0) x (0,1,0)
        ExpectVector(row.m_body1.m_linear, 0, -1, 0);
        // Body 1 gets the opposite direction, and r1 x (-dir) equals dir x r1: (0, 1, 0) x (1,
        // -0.5, 0.5) = (0.5, 0, -1).
        ExpectVector(row.m_body1.m_angular, 0.5f, 0, -1);  // dir x r1
        float error = 0.5f;                                // (p1 - p0) . dir
        float speed = -1.5f;                               // (veloc1 - veloc0) . dir
        EXPECT_NEAR(params.m_accel[3], Implicit(error, speed, c.dt), 1e-3f) << c.dt;
        EXPECT_EQ(params.m_stiffness[3], 1.4f);
        // The row keeps the caller's address itself, so that a force written through the bounds
        // reaches the caller's variable.
        EXPECT_EQ(params.m_bounds[3].m_force, &force);
    }
    // A step of 0 reduces to 1500 e + 100 v.
    phJointRowParams params;
    Poison(params, 0.0f);
    joint.SetLinearRow(0, params, dir, pp, nullptr);
    // The expected 750 - 150 = 600 is written out instead of calling Implicit, which checks the
    // limit independently of that helper.
    EXPECT_NEAR(params.m_accel[0], 1500.0f * 0.5f + 100.0f * -1.5f, 1e-3f);
}

TEST(PhConstraintRows, OneBodyRowsWriteZerosForBodyOne) {
    phBody b0 = MakeBody(phVector(0, 0, 0, 1), phVector(0, 0, 0, 1), phVector(0, 0, 0, 1));
    RowJoint joint;
    joint.m_body0 = &b0;
    joint.m_body1 = nullptr;
    phConstraint::phPointParam pp;
    // The point block is poisoned too: zeros for the absent body must be written by FillPointParam
    // and cannot be left over from the stack.
    std::memset(static_cast<void*>(&pp), 0xff, sizeof(pp));
    // The second point is a fixed world point.
    joint.FillPointParam(pp, 1.0f, phVector(0, 0, 1, 1), phVector(0, 0, 3, 1));
    ExpectVector(pp.m_r1, 0, 0, 0);
    ExpectVector(pp.m_veloc1, 0, 0, 0);
    ExpectVector(pp.m_centripetal1, 0, 0, 0);

    phJointRowParams params;
    Poison(params, 0.01f);
    const phVector dir(0, 0, 1, 0);
    joint.SetLinearRow(0, params, dir, pp, nullptr);
    joint.SetAngularRow(1, params, phVector(1, 0, 0, 0), 2.0f, 0.25f, nullptr);
    joint.SetLinearRowJacobian(2, params, dir, pp);
    for (int n = 0; n < 3; n++) {
        // A tolerance of 0 demands exact zeros, so no part of the poison or of a computed value
        // may remain in the missing body's half.
        ExpectVector(params.m_jacobian[n].m_body1.m_linear, 0, 0, 0, 0.0f);
        ExpectVector(params.m_jacobian[n].m_body1.m_angular, 0, 0, 0, 0.0f);
    }
    // The gap along z is 3 - 1 = 2 and the body is at rest, so only the spring acts: 3000 / 2.15,
    // about 1395.3.
    EXPECT_NEAR(params.m_accel[0], Implicit(2.0f, 0.0f, 0.01f), 1e-3f);
    // The Jacobian-only row leaves the rest of its row alone.
    EXPECT_TRUE(std::isnan(params.m_accel[2]));
    // Still NaN means never written: a caller of SetLinearRowJacobian has to fill in the
    // acceleration and stiffness itself.
    EXPECT_TRUE(std::isnan(params.m_stiffness[2]));
}

TEST(PhConstraintRows, AngularRowAndItsRelativeSpin) {
    phBody b0 = MakeBody(phVector(0, 0, 0, 1), phVector(0, 0, 0, 1), phVector(0.5f, 1, 0, 1));
    phBody b1 = MakeBody(phVector(0, 0, 0, 1), phVector(0, 0, 0, 1), phVector(2, 0, 0, 1));
    RowJoint joint;
    joint.m_body0 = &b0;
    joint.m_body1 = &b1;
    phJointRowParams params;
    Poison(params, 1.0f / 60.0f);
    // Left uninitialised because only its address is compared.
    float force;
    joint.SetAngularRow(5, params, phVector(1, 0, 0, 0), 3.0f, 0.1f, &force);
    const phJacobian& row = params.m_jacobian[5];
    ExpectVector(row.m_body0.m_linear, 0, 0, 0);
    ExpectVector(row.m_body0.m_angular, 1, 0, 0);
    ExpectVector(row.m_body1.m_linear, 0, 0, 0);
    ExpectVector(row.m_body1.m_angular, -1, 0, 0);
    // The relative spin is body 1 minus body 0 along the axis, 2 - 0.5 = 1.5; the y spin of body 0
    // is across the axis and drops out. The result is 337.5 / 3.0833, about 109.5.
    EXPECT_NEAR(params.m_accel[5], Implicit(0.1f, 1.5f, 1.0f / 60.0f), 1e-3f);
    EXPECT_EQ(params.m_stiffness[5], 3.0f);
    EXPECT_EQ(params.m_bounds[5].m_force, &force);
}

TEST(PhConstraintRows, AFastSpinAddsNoCentripetalTerm) {
    // The spin is large on purpose: with a step of 0 nothing damps the result, so a centripetal
    // term leaking into the row would show as an error of a million.
    phBody b0 = MakeBody(phVector(0, 0, 0, 1), phVector(0, 0, 0, 1), phVector(0, 0, 1000, 1));
    RowJoint joint;
    joint.m_body0 = &b0;
    joint.m_body1 = nullptr;
    phConstraint::phPointParam pp;
    joint.FillPointParam(pp, 1.0f, phVector(1, 0, 0, 1), phVector(1, 0, 0, 1));
    phJointRowParams params;
    Poison(params, 0.0f);
    joint.SetLinearRow(0, params, phVector(1, 0, 0, 0), pp, nullptr);
    // w x (w x r) = -1e6 along x stays out of the row; the point sits on its
    // target and moves across the row (v = w x r is along y).
    EXPECT_EQ(params.m_accel[0], 0.0f);
}

TEST(PhConstraintRows, GeneralRowAndSpringDamper) {
    phBody b0 = MakeBody(phVector(0, 0, 0, 1), phVector(1, 2, 3, 1), phVector(0.5f, 0, 0, 1));
    phBody b1 = MakeBody(phVector(0, 0, 0, 1), phVector(0, 1, 0, 1), phVector(0, 0, 1, 1));
    RowJoint joint;
    joint.m_body0 = &b0;
    joint.m_body1 = &b1;
    phJointRowParams params;
    Poison(params, 0.02f);
    // Each array holds the linear part in its first three floats and the angular part in the last
    // three.
    const float jac0[6] = {0, 1, 0, 1, 0, 0};
    const float jac1[6] = {0, -1, 0, 0, 0, -1};
    float force;
    joint.SetGeneralRow(2, params, jac0, jac1, &force);
    ExpectVector(params.m_jacobian[2].m_body0.m_linear, 0, 1, 0, 0.0f);
    ExpectVector(params.m_jacobian[2].m_body0.m_angular, 1, 0, 0, 0.0f);
    ExpectVector(params.m_jacobian[2].m_body1.m_linear, 0, -1, 0, 0.0f);
    ExpectVector(params.m_jacobian[2].m_body1.m_angular, 0, 0, -1, 0.0f);
    // A general row carries no error correction of its own; the acceleration stays 0 until
    // something else sets it.
    EXPECT_EQ(params.m_accel[2], 0.0f);
    EXPECT_EQ(params.m_stiffness[2], 1.0f);
    EXPECT_EQ(params.m_bounds[2].m_force, &force);

    // J V = v0.y + w0.x - v1.y - w1.z = 2 + 0.5 - 1 - 1 = 0.5; s = -0.5.
    float ks = 40.0f, kd = 3.0f, dt = 0.02f;
    // The relative speed comes from the Jacobian stored in row 2, so the row must be filled before
    // this call. Here the result is (90 - 1.5 - 0.4) / 1.076, about 81.9.
    float accel =
        joint.CalculateSpringDamperAcceleration(2, params, 0.25f, phVector(0, 1, 0, 1), phVector(0, 3, 0, 1), ks, kd);
    float error = 2.0f + 0.25f, s = -0.5f;
    EXPECT_NEAR(accel, (error * ks + kd * s + ks * dt * s) / (1.0f + kd * dt + ks * dt * dt), 1e-4f);
    // Without a body 1 its terms drop out: s = -(2 + 0.5).
    joint.m_body1 = nullptr;
    // Row 2 still holds body 1's Jacobian from before; the null body alone must keep it out of the
    // sum. The result falls to 80.5 / 1.076, about 74.8.
    accel =
        joint.CalculateSpringDamperAcceleration(2, params, 0.25f, phVector(0, 1, 0, 1), phVector(0, 3, 0, 1), ks, kd);
    s = -2.5f;
    EXPECT_NEAR(accel, (error * ks + kd * s + ks * dt * s) / (1.0f + kd * dt + ks * dt * dt), 1e-4f);
}
