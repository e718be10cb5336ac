// The hinge joint: five rows hold the pin, a sixth drives the turn when the
// user callback asks for it.
#include "joints/phHingeConstraint.h"

#include "world/phWorld.h"

namespace {

// The second pair of points of the pin rows lies this far along the pin.
constexpr float kPinArm = 16.0f;

}  // namespace

phHingeConstraint* phHingeConstraint::Create(phWorld* world) {
    phHingeConstraint* joint = phCreatePooledJoint(world->m_hingePool, kHinge, 6);
    joint->m_angle = 0.0f;
    joint->m_userCallback = nullptr;
    return joint;
}

void phHingeConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_hingePool); }

int phHingeConstraint::BuildJacobianRows(phJointRowParams& params) {
    phMatrix m0, m1;
    m_angle = -CalculateGlobalMatrixAndAngle(m0, m1).x;
    const float k = m_stiffnessTerm;

    phPointParam pivot, tip;
    FillPointParam(pivot, k, m0.m_posit, m1.m_posit);
    FillPointParam(tip, k, m0.m_posit + m0.m_front.Scale(kPinArm), m1.m_posit + m1.m_front.Scale(kPinArm));
    SetLinearRow(0, params, m0.m_front, pivot, &m_rowForce[0]);
    SetLinearRow(1, params, m0.m_up, pivot, &m_rowForce[1]);
    SetLinearRow(2, params, m0.m_right, pivot, &m_rowForce[2]);
    SetLinearRow(3, params, m0.m_up, tip, &m_rowForce[3]);
    SetLinearRow(4, params, m0.m_right, tip, &m_rowForce[4]);
    if (!m_userCallback) return 5;

    phJointCallbackParam desc;
    ResetCallbackParam(desc, params);
    if (!m_userCallback(GetHandle(), &desc) || !CallbackRowUsable(desc)) return 5;
    DriveAngularRow(5, params, m0.m_front, desc);
    return 6;
}

phVector phHingeConstraint::GetJointForce() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    phVector force = m0.m_front.Scale(m_rowForce[0]) + m0.m_up.Scale(m_rowForce[1] + m_rowForce[3]) +
                     m0.m_right.Scale(m_rowForce[2] + m_rowForce[4]);
    force.w = 0.0f;
    return force;
}

float phHingeConstraint::GetJointOmega() const { return SpinAboutPin(); }

float phHingeConstraint::CalculateStopAlpha(float angle, const phJointCallbackParam* desc) const {
    return StopAcceleration(angle, m_angle, GetJointOmega(), 1.0f, desc);
}
