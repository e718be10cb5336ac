// The universal joint: three rows hold the pivot, one stops the turn about
// the axis across both pins, and the user callback may drive the turn about
// either pin.
#include "joints/phUniversalConstraint.h"

#include "world/phBody.h"
#include "world/phWorld.h"

#include <cmath>

namespace {

constexpr float kPinArm = 16.0f;

float Angle(const phVector& sine, const phVector& axis, const phVector& a, const phVector& b) {
    double y = static_cast<double>(sine.x) * axis.x + static_cast<double>(sine.y) * axis.y +
               static_cast<double>(sine.z) * axis.z;
    double x = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    return static_cast<float>(std::atan2(y, x));
}

}  // namespace

phUniversalConstraint* phUniversalConstraint::Create(phWorld* world) {
    phUniversalConstraint* joint = phCreatePooledJoint(world->m_universalPool, kUniversal, 6);
    joint->m_angle0 = 0.0f;
    joint->m_angle1 = 0.0f;
    joint->m_userCallback = nullptr;
    return joint;
}

void phUniversalConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_universalPool); }

int phUniversalConstraint::BuildJacobianRows(phJointRowParams& params) {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    const float k = m_stiffnessTerm;

    // The axis across both pins; its length is the sine of their angle.
    phVector across = m0.m_front.Cross(m1.m_up);
    // With the pins lined up (the joint's dead point) no axis is across
    // them: frame 0's right stands in, which is at right angles to both.
    if (!(across.Dot(across) > 1.0e-10f)) across = m0.m_right;
    // Pin 1 as far as it stands at right angles to pin 0.
    phVector square = across.Cross(m0.m_front).Normalized();

    phPointParam pivot, arm;
    FillPointParam(pivot, k, m0.m_posit, m1.m_posit);
    FillPointParam(arm, k, m0.m_posit + square.Scale(kPinArm), m1.m_posit + m1.m_up.Scale(kPinArm));
    SetLinearRow(0, params, m0.m_front, pivot, &m_rowForce[0]);
    SetLinearRow(1, params, m1.m_up, pivot, &m_rowForce[1]);
    SetLinearRow(2, params, across, pivot, &m_rowForce[2]);
    SetLinearRow(3, params, m0.m_front, arm, &m_rowForce[3]);
    int n = 4;

    m_angle0 = Angle(m1.m_up.Cross(m0.m_up), m0.m_front, m1.m_up, m0.m_up);
    m_angle1 = Angle(m0.m_front.Cross(m1.m_front), m1.m_up, m0.m_front, m1.m_front);
    if (!m_userCallback) return n;

    phJointCallbackParam desc[2];
    ResetCallbackParam(desc[0], params);
    ResetCallbackParam(desc[1], params);
    unsigned drive = m_userCallback(GetHandle(), desc);
    if ((drive & kDrivePin0) && CallbackRowUsable(desc[0])) DriveAngularRow(n++, params, m0.m_front, desc[0]);
    if ((drive & kDrivePin1) && CallbackRowUsable(desc[1])) DriveAngularRow(n++, params, m1.m_up, desc[1]);
    return n;
}

phVector phUniversalConstraint::GetJointForce() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    phVector across = m0.m_front.Cross(m1.m_up);
    phVector force =
        m0.m_front.Scale(m_rowForce[0] + m_rowForce[3]) + m1.m_up.Scale(m_rowForce[1]) + across.Scale(m_rowForce[2]);
    force.w = 0.0f;
    return force;
}

float phUniversalConstraint::GetJointOmega0() const { return SpinAboutPin(); }

float phUniversalConstraint::GetJointOmega1() const {
    phVector pin1 = m_body1 ? m_body1->m_matrix.RotateVector(m_localMatrix1.m_up) : m_localMatrix1.m_up;
    return RelativeOmega().Dot(pin1);
}

float phUniversalConstraint::CalculateStopAlpha0(float angle, const phJointCallbackParam* desc) const {
    return StopAcceleration(angle, m_angle0, GetJointOmega0(), 1.0f, desc);
}

float phUniversalConstraint::CalculateStopAlpha1(float angle, const phJointCallbackParam* desc) const {
    // Angle 1 turns the other way from the spin about pin 1.
    return StopAcceleration(angle, m_angle1, GetJointOmega1(), -1.0f, desc);
}
