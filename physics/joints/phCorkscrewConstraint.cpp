// The corkscrew joint: four rows keep the two pin lines on each other; the
// user callback may drive the slide along the pin and the turn about it.
#include "joints/phCorkscrewConstraint.h"

#include "world/phWorld.h"

namespace {

constexpr float kPinArm = 16.0f;

}  // namespace

phCorkscrewConstraint* phCorkscrewConstraint::Create(phWorld* world) {
    phCorkscrewConstraint* joint = phCreatePooledJoint(world->m_corkscrewPool, kCorkscrew, 6);
    joint->m_angle = 0.0f;
    joint->m_posit = 0.0f;
    joint->m_userCallback = nullptr;
    return joint;
}

void phCorkscrewConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_corkscrewPool); }

int phCorkscrewConstraint::BuildJacobianRows(phJointRowParams& params) {
    phMatrix m0, m1;
    m_angle = -CalculateGlobalMatrixAndAngle(m0, m1).x;
    const float k = m_stiffnessTerm;

    // Body 1's pin line is met where it faces the pivot, so the slide itself
    // leaves no error along the pin.
    phVector p1 = FacingPoint(m0, m1, m_posit);
    phPointParam pivot, tip;
    FillPointParam(pivot, k, m0.m_posit, p1);
    FillPointParam(tip, k, m0.m_posit + m0.m_front.Scale(kPinArm), p1 + m1.m_front.Scale(kPinArm));
    SetLinearRow(0, params, m0.m_up, pivot, &m_rowForce[0]);
    SetLinearRow(1, params, m0.m_right, pivot, &m_rowForce[1]);
    SetLinearRow(2, params, m0.m_up, tip, &m_rowForce[2]);
    SetLinearRow(3, params, m0.m_right, tip, &m_rowForce[3]);
    int n = 4;
    if (!m_userCallback) return n;

    phJointCallbackParam desc[2];
    ResetCallbackParam(desc[0], params);
    ResetCallbackParam(desc[1], params);
    unsigned drive = m_userCallback(GetHandle(), desc);
    if ((drive & kDriveSlide) && CallbackRowUsable(desc[0])) DriveLinearRow(n++, params, m0.m_front, pivot, desc[0]);
    if ((drive & kDriveTurn) && CallbackRowUsable(desc[1])) DriveAngularRow(n++, params, m0.m_front, desc[1]);
    return n;
}

phVector phCorkscrewConstraint::GetJointForce() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    phVector force = m0.m_up.Scale(m_rowForce[0] + m_rowForce[2]) + m0.m_right.Scale(m_rowForce[1] + m_rowForce[3]);
    force.w = 0.0f;
    return force;
}

float phCorkscrewConstraint::GetJointVeloc() const { return SlideAlongPin(); }

float phCorkscrewConstraint::GetJointOmega() const { return SpinAboutPin(); }

float phCorkscrewConstraint::CalculateStopAccel(float position, const phJointCallbackParam* desc) const {
    return StopAcceleration(position, m_posit, GetJointVeloc(), 1.0f, desc);
}

float phCorkscrewConstraint::CalculateStopAlpha(float angle, const phJointCallbackParam* desc) const {
    return StopAcceleration(angle, m_angle, GetJointOmega(), 1.0f, desc);
}
