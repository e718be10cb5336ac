/*
 * Builds and reads the pair of joint frames that the jointed constraints share, and turns a
 * callback's record into a solver row. The setters turn one global frame into a local frame per
 * body, so the two coincide at that moment; the later global frames, angles, spin and slide
 * measure how far the bodies have moved from there. Body 0 must be attached before the setters or
 * the readers run, while a missing body 1 stands for the fixed world.
 */
#include "joints/phBilateralConstraint.h"

#include "world/phBody.h"

#include <cmath>

// The factor 1.4 is 5 - 4 * 0.9, the same stiffness of 0.9 that Init sets.
phBilateralConstraint::phBilateralConstraint()
    : m_localMatrix0(phGetIdentityMatrix()),
      m_localMatrix1(phGetIdentityMatrix()),
      m_stiffnessTerm(1.4f),
      m_rowForce{},
      m_destroyCallback(nullptr) {}

void phBilateralConstraint::SetStiffness(float stiffness) {
    // Written as a negated test so that a stiffness that is not a number also becomes 0, the
    // softest.
    if (!(stiffness >= 0.0f)) stiffness = 0.0f;
    if (stiffness > 1.0f) stiffness = 1.0f;
    m_stiffnessTerm = 5.0f - 4.0f * stiffness;
}

void phBilateralConstraint::Init() {
    phConstraint::Init();
    m_destroyCallback = nullptr;
    m_localMatrix0 = phGetIdentityMatrix();
    m_localMatrix1 = phGetIdentityMatrix();
    SetStiffness(0.9f);
    for (float& force : m_rowForce) force = 0.0f;
}

void phBilateralConstraint::Remove(phWorld*) {
    if (m_destroyCallback) m_destroyCallback(reinterpret_cast<const DynJoint*>(static_cast<phConstraint*>(this)));
}

phVector phBilateralConstraint::PerpendicularAxis(const phVector& dir) {
    float x = dir.x, y = dir.y, z = dir.z;
    // Both forms are at right angles to dir, but the second shrinks to zero as dir nears the z
    // axis. For (0, 0, 1) the first gives (-1, 0, 0). The switch at 0.577 keeps z * z above 0.33
    // in the first form and x * x + y * y above 0.66 in the second, so a unit dir leaves
    // Normalized a usable length.
    phVector axis = std::fabs(z) > 0.577f ? phVector(-z * z, -z * y, z * x + y * y, 0.0f)
                                          : phVector(-z * x, -z * y, x * x + y * y, 0.0f);
    axis = axis.Normalized();
    axis.w = 0.0f;
    return axis;
}

const phMatrix& phBilateralConstraint::GetMatrix0() const { return m_body0->m_matrix; }

const phMatrix& phBilateralConstraint::GetMatrix1() const {
    return m_body1 ? m_body1->m_matrix : phGetIdentityMatrix();
}

phVector phBilateralConstraint::CalculateGlobalMatrixAndAngle(phMatrix& matrix0, phMatrix& matrix1) const {
    matrix0 = m_localMatrix0 * GetMatrix0();
    matrix1 = m_localMatrix1 * GetMatrix1();
    // With row vectors, frame 1 times the inverse of frame 0 expresses frame 1 on frame 0's axes;
    // the angles are zero while the frames coincide.
    return (matrix1 * matrix0.Inverse()).GetEulerAngles();
}

void phBilateralConstraint::SetPivotAndPin(const phVector& pivot, const phVector& pin) {
    const phMatrix& m0 = GetMatrix0();
    // A zero pin has no direction: the joint takes body 0's front axis.
    float len2 = pin.Dot(pin);
    phVector dir = len2 > 1.0e-12f ? pin.Scale(1.0f / std::sqrt(len2)) : m0.m_front;
    phVector front = m0.UnrotateVector(dir);
    phVector right = PerpendicularAxis(front);
    phVector up = right.Cross(front);
    phVector position = m0.UnrotateVector(pivot - m0.m_posit);
    position.w = 1.0f;
    m_localMatrix0 = phMatrix(front, up, right, position);
    phMatrix global = m_localMatrix0 * m0;
    // Body 1's frame is derived from the finished global frame, so the joint starts with no error
    // whatever the bodies' poses.
    m_localMatrix1 = global * GetMatrix1().Inverse();
}

void phBilateralConstraint::SetPivotAndPins(const phVector& pivot, const phVector& pin0, const phVector& pin1) {
    float len2 = pin0.Dot(pin0);
    phVector front = len2 > 1.0e-12f ? pin0.Scale(1.0f / std::sqrt(len2)) : GetMatrix0().m_front;
    front.w = 0.0f;
    phVector right = front.Cross(pin1);
    // Parallel pins fix no second axis: any right angle to the front.
    if (!(right.Dot(right) > 1.0e-12f)) right = PerpendicularAxis(front);
    right = right.Normalized();
    right.w = 0.0f;
    // Up is the part of pin1 at right angles to the front. Front (1, 0, 0) with pin1 (1, 2, 0)
    // gives right (0, 0, 1) and up (0, 1, 0).
    phVector up = right.Cross(front);
    phMatrix global(front, up, right, phVector(pivot.x, pivot.y, pivot.z, 1.0f));
    m_localMatrix1 = global * GetMatrix1().Inverse();
    m_localMatrix0 = global * GetMatrix0().Inverse();
}

phVector phBilateralConstraint::RelativeOmega() const {
    phVector omega = m_body0->m_omega;
    if (m_body1) omega -= m_body1->m_omega;
    omega.w = 0.0f;
    return omega;
}

void phBilateralConstraint::ResetCallbackParam(phJointCallbackParam& desc, const phJointRowParams& params) {
    desc.m_accel = 0.0f;
    desc.m_minFriction = -kNoBound;
    desc.m_maxFriction = kNoBound;
    desc.m_timestep = params.m_timestep;
}

// A callback's bound beyond the largest force is no bound (an infinite one
// among them), and one that is not a number is ignored, as is an
// acceleration that is not finite: either would spread through the island.
void phBilateralConstraint::ApplyCallbackBounds(int n, phJointRowParams& params, const phJointCallbackParam& desc) {
    const float lower = desc.m_minFriction > -kNoBound ? desc.m_minFriction : -kNoBound;
    const float upper = desc.m_maxFriction < kNoBound ? desc.m_maxFriction : kNoBound;
    // One narrowed side is enough to write both: an upper bound of 500 alone gives -1e15 to 500.
    if (lower > -kNoBound || upper < kNoBound) {
        params.m_bounds[n].m_lower = lower;
        params.m_bounds[n].m_upper = upper;
        params.m_bounds[n].m_normalIndex = -3;
    }
}

bool phBilateralConstraint::CallbackRowUsable(const phJointCallbackParam& desc) {
    const float lower = desc.m_minFriction, upper = desc.m_maxFriction;
    // Comparisons with a value that is not a number are false, so such a bound fails here. Equal
    // bounds pass.
    return std::isfinite(desc.m_accel) && lower <= upper && lower < kNoBound && upper > -kNoBound;
}

namespace {
float CallbackAccel(const phJointCallbackParam& desc) { return std::isfinite(desc.m_accel) ? desc.m_accel : 0.0f; }
}  // namespace

void phBilateralConstraint::DriveAngularRow(int n, phJointRowParams& params, const phVector& axis,
                                            const phJointCallbackParam& desc) {
    ApplyCallbackBounds(n, params, desc);
    // The force lands in the element of the row number, not of the freedom: a corkscrew turn uses
    // element 5 after a driven slide, but 4 without one. So n must stay below 6.
    SetAngularRow(n, params, axis, m_stiffnessTerm, 0.0f, &m_rowForce[n]);
    params.m_accel[n] = CallbackAccel(desc);
}

void phBilateralConstraint::DriveLinearRow(int n, phJointRowParams& params, const phVector& dir,
                                           const phPointParam& points, const phJointCallbackParam& desc) {
    ApplyCallbackBounds(n, params, desc);
    SetLinearRow(n, params, dir, points, &m_rowForce[n]);
    params.m_accel[n] = CallbackAccel(desc);
}

float phBilateralConstraint::StopAcceleration(float target, float current, float speed, float sense,
                                              const phJointCallbackParam* desc) {
    float dt = desc ? desc->m_timestep : 0.0f;
    // Without a step there is nothing to reach within it; a target that is
    // not finite is refused the same way, as no stop asked.
    if (!(dt > 0.0f) || !std::isfinite(dt) || !std::isfinite(target)) return 0.0f;
    float invDt = 1.0f / dt;
    // The speed that covers the gap in one step. From 0.3 to 0.5 in 0.1 s with sense 1 it is 2; at
    // a present speed of 1 the acceleration is (2 - 1) / 0.1 = 10.
    float wanted = sense * (target - current) * invDt;
    // A step so short (a caller's own record) that the answer overflows
    // asks for no stop either.
    const float accel = (wanted - speed) * invDt;
    return std::isfinite(accel) ? accel : 0.0f;
}

float phBilateralConstraint::RelativeSpeed(const phVector& p0, const phVector& p1, const phVector& dir) const {
    phPointParam points;
    FillPointParam(points, 1.0f, p0, p1);
    return (points.m_veloc0 - points.m_veloc1).Dot(dir);
}

phVector phBilateralConstraint::FacingPoint(const phMatrix& m0, const phMatrix& m1, float& slide) {
    slide = (m0.m_posit - m1.m_posit).Dot(m0.m_front);
    phVector p1 = m1.m_posit + m1.m_front.Scale(slide);
    // The slide was measured along frame 0's pin, so with tilted pins the first point is off. This
    // step moves it to the foot of the perpendicular from the pivot, but leaves slide as measured.
    // It relies on m1's front being a unit vector.
    p1 = p1 + m1.m_front.Scale((m0.m_posit - p1).Dot(m1.m_front));
    return p1;
}

float phBilateralConstraint::SpinAboutPin() const {
    return RelativeOmega().Dot(GetMatrix0().RotateVector(m_localMatrix0.m_front));
}

float phBilateralConstraint::SlideAlongPin() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    float slide;
    // The slide found here is dropped; only the facing point matters for the speed, taken from the
    // bodies' present poses and not from the last row pass.
    return RelativeSpeed(m0.m_posit, FacingPoint(m0, m1, slide), m0.m_front);
}
