// Helpers for the joint tests: row blocks as the solver presets them, bodies
// turned about a point, and checks of written rows against the Jacobians of
// a linear row through a pair of points or an angular row about an axis.
#ifndef TESTS_PHYSICS_JOINTS_JOINT_TEST_SUPPORT_H
#define TESTS_PHYSICS_JOINTS_JOINT_TEST_SUPPORT_H

#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// The block as the solver hands it over: open bounds, index -1 and no force
// pointer for the joint's rows; every other byte NaN, so that rows written
// past the joint's own show.
inline void PresetRows(phJointRowParams& params, const DynWorld* world, float dt, int rows) {
    std::memset(static_cast<void*>(&params), 0xff, sizeof(params));
    params.m_world = phDynWorld(world);
    params.m_timestep = dt;
    params.m_invTimestep = 1.0f / dt;
    for (int i = 0; i < rows; i++) params.m_bounds[i] = {-1.0e15f, 1.0e15f, -1, nullptr};
}

inline int BuildRows(const DynJoint* joint, phJointRowParams& params, const DynWorld* world, float dt = 0.01f) {
    PresetRows(params, world, dt, phDynJoint(joint)->m_maxRows);
    return phDynJoint(joint)->BuildJacobianRows(params);
}

// A rotation by angle about the unit axis (right-handed), as a row matrix.
inline phMatrix Turn(const phVector& axis, float angle) {
    phVector k = axis.Normalized();
    k.w = 0.0f;
    float c = std::cos(angle), s = std::sin(angle);
    phVector rows[3];
    for (int i = 0; i < 3; i++) {
        phVector e(i == 0, i == 1, i == 2, 0.0f);
        rows[i] = e.Scale(c) + k.Cross(e).Scale(s) + k.Scale(k.Dot(e) * (1.0f - c));
        rows[i].w = 0.0f;
    }
    return phMatrix(rows[0], rows[1], rows[2], phVector(0.0f, 0.0f, 0.0f, 1.0f));
}

// Turns the body (now at its present matrix) by angle about the axis
// through the point.
inline void TurnBodyAbout(const DynBody* body, const phVector& axis, float angle, const phVector& point) {
    phMatrix m = Ph(body)->m_matrix;
    phMatrix turn = Turn(axis, angle);
    // Row vectors: a direction d turns to d * turn.
    phMatrix turned = m * turn;
    phVector from = m.m_posit - point;
    phVector to = turn.RotateVector(from);
    turned.m_posit = phVector(point.x + to.x, point.y + to.y, point.z + to.z, 1.0f);
    DynBodySetMatrix(body, &turned[0][0]);
}

inline void ExpectNear3(const phVector& v, const phVector& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, expected.x, tolerance);
    EXPECT_NEAR(v.y, expected.y, tolerance);
    EXPECT_NEAR(v.z, expected.z, tolerance);
}

// Row n is a linear row along dir through p0 on body 0 and p1 on body 1.
inline void ExpectLinearRow(const phJointRowParams& params, int n, const phVector& dir, const phVector& p0,
                            const phVector& p1, const DynBody* body0, const DynBody* body1) {
    SCOPED_TRACE(testing::Message() << "linear row " << n);
    const phJacobian& row = params.m_jacobian[n];
    phVector d(dir.x, dir.y, dir.z, 0.0f);
    ExpectNear3(row.m_body0.m_linear, d);
    ExpectNear3(row.m_body0.m_angular, (p0 - Ph(body0)->m_globalCentreOfMass).Cross(d));
    if (body1) {
        ExpectNear3(row.m_body1.m_linear, d.Scale(-1.0f));
        ExpectNear3(row.m_body1.m_angular, d.Cross(p1 - Ph(body1)->m_globalCentreOfMass));
    } else {
        ExpectNear3(row.m_body1.m_linear, phVector(0, 0, 0, 0), 0.0f);
        ExpectNear3(row.m_body1.m_angular, phVector(0, 0, 0, 0), 0.0f);
    }
    EXPECT_EQ(row.m_body0.m_linear.w, 0.0f);
    EXPECT_EQ(row.m_body0.m_angular.w, 0.0f);
}

// Row n is an angular row about dir.
inline void ExpectAngularRow(const phJointRowParams& params, int n, const phVector& dir, bool twoBodies) {
    SCOPED_TRACE(testing::Message() << "angular row " << n);
    const phJacobian& row = params.m_jacobian[n];
    phVector d(dir.x, dir.y, dir.z, 0.0f);
    ExpectNear3(row.m_body0.m_linear, phVector(0, 0, 0, 0), 0.0f);
    ExpectNear3(row.m_body0.m_angular, d);
    ExpectNear3(row.m_body1.m_linear, phVector(0, 0, 0, 0), 0.0f);
    ExpectNear3(row.m_body1.m_angular, twoBodies ? d.Scale(-1.0f) : phVector(0, 0, 0, 0));
}

// Every number of rows 0 .. n-1 is finite.
inline bool RowsFinite(const phJointRowParams& params, int n) {
    for (int i = 0; i < n; i++) {
        const phJacobian& row = params.m_jacobian[i];
        const phVector* parts[4] = {&row.m_body0.m_linear, &row.m_body0.m_angular, &row.m_body1.m_linear,
                                    &row.m_body1.m_angular};
        for (const phVector* v : parts)
            for (int k = 0; k < 4; k++)
                if (!std::isfinite((*v)[k])) return false;
        if (!std::isfinite(params.m_accel[i]) || !std::isfinite(params.m_stiffness[i])) return false;
    }
    return true;
}

#endif
