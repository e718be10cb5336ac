// The up-vector joint: two angular rows that turn a body's axis back onto a
// fixed direction.
#include "joints/phUpVectorConstraint.h"

#include "world/phBody.h"
#include "world/phWorld.h"

#include <cmath>

phUpVectorConstraint* phUpVectorConstraint::Create(phWorld* world) {
    phUpVectorConstraint* joint = phCreatePooledJoint(world->m_upVectorPool, kUpVector, 2);
    joint->m_reserved = 0;
    joint->SetStiffness(0.995f);
    return joint;
}

void phUpVectorConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_upVectorPool); }

void phUpVectorConstraint::SetPinDir(const phVector& pin) { SetPivotAndPin(m_body0->m_matrix.m_posit, pin); }

int phUpVectorConstraint::BuildJacobianRows(phJointRowParams& params) {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    const float k = m_stiffnessTerm;
    phVector across = m0.m_front.Cross(m1.m_front);
    float sine2 = across.Dot(across);
    if (sine2 > 1.0e-6f) {
        float sine = std::sqrt(sine2);
        across = across.Scale(1.0f / sine);
        // Past a quarter turn the sine falls again, and with it the angle
        // the row turns the axis back by.
        SetAngularRow(0, params, across, k, std::asin(sine > 1.0f ? 1.0f : sine), &m_rowForce[0]);
        SetAngularRow(1, params, across.Cross(m1.m_front), k, 0.0f, &m_rowForce[1]);
    } else {
        SetAngularRow(0, params, m0.m_up, k, 0.0f, &m_rowForce[0]);
        SetAngularRow(1, params, m0.m_right, k, 0.0f, &m_rowForce[1]);
    }
    return 2;
}
