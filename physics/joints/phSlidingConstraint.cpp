// The sliding joint: five rows keep the two pin lines on each other and
// stop the turn; a sixth drives the slide when the user callback asks.
#include "joints/phSlidingConstraint.h"

#include "world/phWorld.h"

namespace {

// Distance from the pivot to the second points of the rows. A tilt shows there as a gap 16 times
// the angle: 0.01 radians opens about 0.16.
constexpr float kPinArm = 16.0f;

}  // namespace

phSlidingConstraint* phSlidingConstraint::Create(phWorld* world) {
    phSlidingConstraint* joint = phCreatePooledJoint(world->m_slidingPool, kSliding, 6);
    joint->m_posit = 0.0f;
    joint->m_userCallback = nullptr;
    return joint;
}

void phSlidingConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_slidingPool); }

int phSlidingConstraint::BuildJacobianRows(phJointRowParams& params) {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    const float k = m_stiffnessTerm;

    // p1 replaces body 1's own pivot in the point pairs below, so that the distance already slid
    // does not count as an error. m_posit is brought up to date here, before the callback may ask
    // for a stop.
    phVector p1 = FacingPoint(m0, m1, m_posit);
    phPointParam pivot, front, up;
    FillPointParam(pivot, k, m0.m_posit, p1);
    FillPointParam(front, k, m0.m_posit + m0.m_front.Scale(kPinArm), p1 + m1.m_front.Scale(kPinArm));
    FillPointParam(up, k, m0.m_posit + m0.m_up.Scale(kPinArm), p1 + m1.m_up.Scale(kPinArm));
    // No row among the first five acts along m_front, which leaves the slide free. Rows 0 and 1
    // hold the pivot on the pin; rows 2 and 3 repeat their directions at the far point and so stop
    // the tilt.
    SetLinearRow(0, params, m0.m_up, pivot, &m_rowForce[0]);
    SetLinearRow(1, params, m0.m_right, pivot, &m_rowForce[1]);
    SetLinearRow(2, params, m0.m_up, front, &m_rowForce[2]);
    SetLinearRow(3, params, m0.m_right, front, &m_rowForce[3]);
    // Stops the roll about the pin.
    SetLinearRow(4, params, m0.m_right, up, &m_rowForce[4]);
    if (!m_userCallback) return 5;

    phJointCallbackParam desc;
    ResetCallbackParam(desc, params);
    // A zero result or an unusable record leaves the slide undriven for this pass.
    if (!m_userCallback(GetHandle(), &desc) || !CallbackRowUsable(desc)) return 5;
    DriveLinearRow(5, params, m0.m_front, pivot, desc);
    return 6;
}

phVector phSlidingConstraint::GetJointForce() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    // Rows sharing a direction add up: 30 in row 0 and -10 in row 2 give 20 along m_up. The force
    // of a driven slide is not included.
    phVector force =
        m0.m_up.Scale(m_rowForce[0] + m_rowForce[2]) + m0.m_right.Scale(m_rowForce[1] + m_rowForce[3] + m_rowForce[4]);
    force.w = 0.0f;
    return force;
}

float phSlidingConstraint::GetJointVeloc() const { return SlideAlongPin(); }

float phSlidingConstraint::CalculateStopAccel(float position, const phJointCallbackParam* desc) const {
    // Combines the slide found by the last row pass with the present rate.
    return StopAcceleration(position, m_posit, GetJointVeloc(), 1.0f, desc);
}
