// The ball-and-socket joint: its pivot rows, its one-sided twist and cone
// limit rows, the limit set-up and the read-outs.
#include "joints/phBallConstraint.h"

#include "world/phBody.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// Degrees as this joint has always converted them.
constexpr float kRadiansPerDegree = 0.017453279f;
// A quarter turn as the pivot set-up writes it.
constexpr float kQuarterTurn = 1.570795f;
// How far out the limit rows act from the pivot: their position errors are
// arcs at this radius.
constexpr float kLimitArm = 16.0f;

// How long after its island last touched something a joint's swing counts
// as free again: a blow opens joints that close over several steps, and
// what leans outward meanwhile is the blow's, not the swing's.
constexpr float kQuietTime = 0.25f;

// A limit row resists the speed at which the limit is being passed a little
// more than it is.
float LimitSpeed(float speed) { return speed > 0.001f ? 1.1f * speed : speed; }

}  // namespace

phBallConstraint* phBallConstraint::Create(phWorld* world) {
    phBallConstraint* joint = phCreatePooledJoint(world->m_ballPool, kBall, 6);
    joint->m_userCallback = nullptr;
    joint->m_limitFlags = 0;
    joint->m_jointAngles = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    joint->m_limitRowsOn = false;
    joint->m_quietTime = kQuietTime;
    return joint;
}

bool phBallConstraint::SwingsFreely() const { return m_quietTime >= kQuietTime; }

void phBallConstraint::Remove(phWorld* world) { phReleasePooledJoint(this, world, world->m_ballPool); }

void phBallConstraint::SetPivot(const phVector& pivot) {
    phVector pin = pivot - m_body0->m_matrix.m_posit;
    pin.w = 0.0f;
    if (pin.Dot(pin) < 0.001f) pin = m_body0->m_matrix.m_front;
    SetPivotAndPin(pivot, pin);
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    SetLimits(m0.m_front, -kQuarterTurn, kQuarterTurn, kQuarterTurn, m0.m_right);
}

void phBallConstraint::SetLimits(const phVector& pin, float minCone, float maxCone, float maxTwist,
                                 const phVector& refDir) {
    const phMatrix& body0 = GetMatrix0();
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);

    phVector front = pin;
    front.w = 0.0f;
    // A pin without length keeps the frame's present one.
    if (!(front.Dot(front) > 1.0e-12f)) front = m0.m_front;
    phVector up = refDir.Cross(front);
    if (up.Dot(up) < 0.001f) up = PerpendicularAxis(front.Normalized()).Cross(front);

    phVector localFront = body0.UnrotateVector(front).Normalized();
    phVector localUp = body0.UnrotateVector(up).Normalized();
    phVector localRight = localFront.Cross(localUp);
    phVector localPivot = body0.UnrotateVector(m1.m_posit - body0.m_posit);
    localPivot.w = 1.0f;
    m_localMatrix0 = phMatrix(localFront, localUp, localRight, localPivot);

    m_twistLimit = std::min(std::max(maxTwist, 5.0f * kRadiansPerDegree), 90.0f * kRadiansPerDegree);
    m_coneLimit = std::min(std::max((maxCone - minCone) * 0.5f, 5.0f * kRadiansPerDegree), 175.0f * kRadiansPerDegree);
    m_coneCosine = std::cos(m_coneLimit);

    // Roll the frame about its own pin to the middle of the cone range.
    float mid = (minCone + maxCone) * 0.5f;
    float c = std::cos(mid), s = std::sin(mid);
    phMatrix roll(phVector(1.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, c, s, 0.0f), phVector(0.0f, -s, c, 0.0f),
                  phVector(0.0f, 0.0f, 0.0f, 1.0f));
    m_localMatrix0 = roll * m_localMatrix0;
    m_localMatrix1 = (m_localMatrix0 * body0) * GetMatrix1().Inverse();
}

bool phBallConstraint::ConeReachedWithinStep(const phMatrix& m0, const phMatrix& m1, float timestep) const {
    if (!(timestep > 0.0f)) return false;
    phVector side = m0.m_front.Cross(m1.m_front);
    side.w = 0.0f;
    const float sine = std::sqrt(side.Dot(side));
    if (sine < 1.0e-6f) return false;
    // The pins turn apart at (omega1 - omega0) . (front0 x front1) / sin.
    phVector omega = (m_body1 ? m_body1->m_omega : phVector(0.0f, 0.0f, 0.0f, 0.0f)) - m_body0->m_omega;
    omega.w = 0.0f;
    const float rate = omega.Dot(side) / sine;
    const float angle = std::acos(std::min(std::max(m0.m_front.Dot(m1.m_front), -1.0f), 1.0f));
    return angle + rate * timestep > m_coneLimit;
}

int phBallConstraint::BuildJacobianRows(phJointRowParams& params) {
    if (m_userCallback) m_userCallback(GetHandle());

    phMatrix m0, m1;
    phVector angles = CalculateGlobalMatrixAndAngle(m0, m1);
    m_jointAngles = phVector(-angles.x, -angles.y, -angles.z, angles.w);

    const float k = m_stiffnessTerm;
    phPointParam pivot;
    FillPointParam(pivot, k, m0.m_posit, m1.m_posit);
    SetLinearRow(0, params, m0.m_front, pivot, &m_rowForce[0]);
    SetLinearRow(1, params, m0.m_up, pivot, &m_rowForce[1]);
    SetLinearRow(2, params, m0.m_right, pivot, &m_rowForce[2]);
    int n = 3;

    if (m_limitFlags & kTwistLimit) {
        const float twist = angles.x;
        float excess = 0.0f;
        phVector dir;
        if (twist > m_twistLimit) {
            excess = twist - m_twistLimit;
            dir = m0.m_right;
        } else if (twist < -m_twistLimit) {
            excess = -m_twistLimit - twist;
            dir = -m0.m_right;
            dir.w = 0.0f;
        }
        if (excess > 0.0f) {
            phVector q = m0.m_posit + m0.m_up.Scale(kLimitArm);
            phPointParam arm;
            FillPointParam(arm, k, q, q);
            SetLinearRow(n, params, dir, arm, &m_rowForce[n]);
            float speed = LimitSpeed((arm.m_veloc1 - arm.m_veloc0).Dot(dir));
            params.m_bounds[n].m_lower = 0.0f;
            params.m_bounds[n].m_normalIndex = -2;
            params.m_accel[n] = (speed + kLimitArm * excess) * params.m_invTimestep;
            n++;
        }
    }

    if (m_limitFlags & kConeLimit) {
        const float cosine = m0.m_front.Dot(m1.m_front);
        if (m_coneCosine > cosine || ConeReachedWithinStep(m0, m1, params.m_timestep)) {
            phVector q = m0.m_posit + m0.m_front.Scale(kLimitArm);
            phPointParam arm;
            FillPointParam(arm, k, q, q);
            // The axis the pins turn apart about; the small term keeps it
            // finite when they point the same or opposite ways.
            phVector side = m0.m_front.Cross(m1.m_front);
            side = side.Scale(1.0f / std::sqrt(side.Dot(side) + 1.0e-8f));
            SetLinearRow(n, params, side, arm, &m_rowForce[n]);
            phVector back = side.Cross(m0.m_front);
            float speed = LimitSpeed((arm.m_veloc1 - arm.m_veloc0).Dot(back));
            float angle = std::acos(std::max(cosine, -0.9999f));
            SetLinearRow(n + 1, params, back, arm, &m_rowForce[n + 1]);
            params.m_bounds[n + 1].m_lower = 0.0f;
            params.m_bounds[n + 1].m_normalIndex = -2;
            // Short of the cone the row lets the pin turn on only as far as
            // the cone within this step.
            const float excess = angle - m_coneLimit;
            params.m_accel[n + 1] =
                (speed + kLimitArm * excess * (excess < 0.0f ? params.m_invTimestep : 1.0f)) * params.m_invTimestep;
            n += 2;
        }
    }
    if (m_limitFlags == 0 && SwingsFreely()) {
        // A pivot row gives by a share of its diagonal. Through a light
        // ball turned on a long arm (1 kg, inertia 0.01, 1 m) the diagonal
        // is a hundred times the pivots' own linear mobility, and under a
        // heavy ball's sideways load the row gave way by about g dt a step,
        // which the ball tree closed and stopped again every step: a ring
        // of 1, 100 and 1 kg swung 10 degrees rose to 1.5 times its energy
        // in 5 minutes. While the island swings freely and the joint has
        // no limits, a pivot row gives only by the share of the linear
        // mobility. (Struck, held or limited, the rows keep their give:
        // stiffer in the air, a ragdoll's bones passed their cones on
        // landing by 6 degrees where they keep within 5.5.)
        const phBody* bodies[2] = {m_body0, m_body1};
        const phVector arms[2] = {pivot.m_r0, pivot.m_r1};
        const phVector dirs[3] = {m0.m_front, m0.m_up, m0.m_right};
        float linear = 0.0f;
        phMatrix inertia[2];
        for (int k = 0; k < 2; k++) {
            const phBody* body = bodies[k];
            if (!body || body->IsStatic()) continue;
            linear += body->m_invMass.w;
            inertia[k] = body->CalcInvInertiaMatrix();
        }
        for (int r = 0; r < 3 && linear > 0.0f; r++) {
            float d = linear;
            for (int k = 0; k < 2; k++) {
                const phBody* body = bodies[k];
                if (!body || body->IsStatic()) continue;
                phVector t = arms[k].Cross(dirs[r]);
                t.w = 0.0f;
                phVector it = inertia[k].RotateVector(t);
                it.w = 0.0f;
                d += t.Dot(it);
            }
            if (d > linear && std::isfinite(d)) params.m_stiffness[r] *= linear / d;
        }
    }
    m_limitRowsOn = n > 3;
    m_quietTime = std::min(m_quietTime + params.m_timestep, kQuietTime);
    return n;
}

namespace {

// A body the projection may move, with its inverse mass and world-space
// inverse inertia (all zero for the world or a static body).
struct Movable {
    phBody* body;
    float invMass;
    phMatrix invInertia;
};

Movable MovableOf(phBody* body) {
    if (!body || body->IsStatic()) return {nullptr, 0.0f, phGetZeroMatrix()};
    return {body, body->m_invMass.w, body->CalcInvInertiaMatrix()};
}

inline phVector Dir(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }

// How far a unit push along n at arm r moves the body's point.
float PushShare(const Movable& m, const phVector& r, const phVector& n) {
    phVector rn = r.Cross(n);
    return m.invMass + rn.Dot(Dir(m.invInertia.RotateVector(rn)));
}

void Push(const Movable& m, const phVector& r, const phVector& impulse) {
    if (m.body) m.body->Displace(impulse.Scale(m.invMass), Dir(m.invInertia.RotateVector(r.Cross(impulse))));
}

// The velocity of the body's point at arm r.
phVector PointVelocity(const Movable& m, const phVector& r) {
    if (!m.body) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    return Dir(m.body->m_veloc) + Dir(m.body->m_omega).Cross(r);
}

// A velocity impulse at arm r.
void Kick(const Movable& m, const phVector& r, const phVector& impulse) {
    if (!m.body) return;
    const float vw = m.body->m_veloc.w, ww = m.body->m_omega.w;
    m.body->m_veloc += impulse.Scale(m.invMass);
    m.body->m_veloc.w = vw;
    m.body->m_omega += Dir(m.invInertia.RotateVector(r.Cross(impulse)));
    m.body->m_omega.w = ww;
}

// The velocity change at the body's point at arm r per unit impulse p.
phVector PointResponse(const Movable& m, const phVector& r, const phVector& p) {
    if (!m.body) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    return p.Scale(m.invMass) + Dir(m.invInertia.RotateVector(r.Cross(p))).Cross(r);
}

// A swinging body's pivot drifts outward over a step (it moves along the
// tangent of its circle) and the projection takes it back, but its velocity
// still points along the old tangent: seen from the new place it leans
// outward by the angle swung in the step. The pivot rows stopped that lean
// as an inelastic blow, taking the square of the swing angle out of the
// swing every step (a ball-joint pendulum lost three quarters of its energy
// in a minute), and their damper took out what one joint's turn handed on
// to its neighbours in a chain. So the pivot's whole relative velocity is
// stopped here, and the energy that took is returned: the island gives it
// back to its motion as a whole once all its joints are done (see
// phWorldIslands.cpp). r0 and r1 are the pivot's arms.
float StopPivot(const Movable& b0, const Movable& b1, const phVector& r0, const phVector& r1) {
    const phVector relative = PointVelocity(b0, r0) - PointVelocity(b1, r1);
    // K: the relative velocity change at the pivot per unit impulse.
    phMatrix K(phGetIdentityMatrix());
    const phVector axes[3] = {phVector(1.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, 1.0f, 0.0f, 0.0f),
                              phVector(0.0f, 0.0f, 1.0f, 0.0f)};
    for (int i = 0; i < 3; i++) {
        const phVector col = PointResponse(b0, r0, axes[i]) + PointResponse(b1, r1, axes[i]);
        K[i][0] = col.x;
        K[i][1] = col.y;
        K[i][2] = col.z;
    }
    // The impulse that stops the pivot, and the energy it takes.
    phVector p = K.SymmetricInverse3x3().RotateVector(relative);
    p = phVector(-p.x, -p.y, -p.z, 0.0f);
    const float lost = -0.5f * p.Dot(relative);
    if (!std::isfinite(lost) || !(lost > 0.0f)) return 0.0f;
    Kick(b0, r0, p);
    Kick(b1, r1, phVector(-p.x, -p.y, -p.z, 0.0f));
    return lost;
}

}  // namespace

// The pivot rows hold the joint softly, so a sudden blow (a bone that hits
// the floor while the rest of the body still falls) opened the pivot by
// centimetres for a few steps. Stiffer rows pump energy into a swinging
// body; moving the bodies back together without touching their velocities
// does not, and closes the pivot within the step.
bool phBallConstraint::ProjectPositions(bool islandTouches, float& giveBack) {
    const Movable b0 = MovableOf(m_body0);
    const Movable b1 = MovableOf(m_body1);
    if (!b0.body && !b1.body) return false;
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    const phVector zero(0.0f, 0.0f, 0.0f, 0.0f);
    phVector gap = Dir(m1.m_posit - m0.m_posit);
    const float length = std::sqrt(gap.Dot(gap));
    bool moved = false;
    if (length > 1.0e-5f) {
        const phVector n = gap.Scale(1.0f / length);
        const phVector r0 = b0.body ? Dir(m0.m_posit - b0.body->m_globalCentreOfMass) : zero;
        const phVector r1 = b1.body ? Dir(m1.m_posit - b1.body->m_globalCentreOfMass) : zero;
        const float k = PushShare(b0, r0, n) + PushShare(b1, r1, n);
        if (k > 0.0f) {
            const phVector impulse = n.Scale(length / k);
            Push(b0, r0, impulse);
            Push(b1, r1, phVector(-impulse.x, -impulse.y, -impulse.z, 0.0f));
            CalculateGlobalMatrixAndAngle(m0, m1);
            moved = true;
        }
    }
    // A joint at its limits is being stopped, not swinging freely: its
    // velocity is the limit rows' to settle. An island that touched
    // something within the last quarter second is being struck or held
    // rather than swinging, and gets no energy back (given back to chains of
    // bones that landed, it let them pass their cones by 6.8 degrees where
    // they otherwise reach 5.0). The velocity is turned in every sweep, the
    // last one (which finds every gap closed) too, so that a turn a
    // neighbour handed on is taken up.
    if (islandTouches) m_quietTime = 0.0f;
    if (!m_limitRowsOn) {
        const phVector r0 = b0.body ? Dir(m0.m_posit - b0.body->m_globalCentreOfMass) : zero;
        const phVector r1 = b1.body ? Dir(m1.m_posit - b1.body->m_globalCentreOfMass) : zero;
        const float lost = StopPivot(b0, b1, r0, r1);
        if (m_quietTime >= kQuietTime) giveBack += lost;
    }
    return moved;
}

phVector phBallConstraint::GetJointOmega() const {
    phMatrix frame = m_localMatrix0 * GetMatrix0();
    phVector omega = RelativeOmega();
    return phVector(omega.Dot(frame.m_front), omega.Dot(frame.m_up), omega.Dot(frame.m_right), 1.0f);
}

phVector phBallConstraint::GetJointForce() const {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    phVector force = m0.m_front.Scale(m_rowForce[0]) + m0.m_up.Scale(m_rowForce[1]) + m0.m_right.Scale(m_rowForce[2]);
    force.w = 0.0f;
    return force;
}
