// The hinge joint: five rows hold the pin, a sixth drives the turn when the
// user callback asks for it.
#include "joints/phHingeConstraint.h"

#include "core/phDouble3.h"
#include "world/phBody.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// The second pair of points of the pin rows lies this far along the pin.
constexpr float kPinArm = 16.0f;

// How long after its island last touched something the joint's swing
// counts as free again (as for the ball joint: a blow opens the joint over
// several steps, and what it stops meanwhile is the blow's).
constexpr float kQuietTime = 0.25f;

// A gap (metres) or a tilt of the pins (radians) under this is closed.
constexpr float kClosed = 1.0e-5f;

// The five pin rows as the projection sees them: row i moves body k's
// point by linear[k][i] and turns it by angular[k][i]; the rows' value is
// the sum over both bodies of linear . velocity + angular . omega.
struct PinRows {
    phBody* body[2];
    double invMass[2];
    double invInertia[2][3][3];
    double linear[2][5][3];
    double angular[2][5][3];
    double K[5][5];  // J M^-1 J'
};

using phDouble3::Cross;
using phDouble3::Dot3;
using phDouble3::Mul3;
using phDouble3::ToDouble;

// Fills the rows for frames m0 and m1; false when neither body can move.
bool BuildPinRows(phBody* body0, phBody* body1, const phMatrix& m0, const phMatrix& m1, PinRows& rows) {
    phBody* bodies[2] = {body0, body1};
    const phVector pivots[2] = {m0.m_posit, m1.m_posit};
    double dirs[3][3];
    ToDouble(m0.m_front, dirs[0]);
    ToDouble(m0.m_up, dirs[1]);
    ToDouble(m0.m_right, dirs[2]);
    bool any = false;
    for (int k = 0; k < 2; k++) {
        phBody* body = bodies[k];
        const double sense = k == 0 ? 1.0 : -1.0;
        rows.body[k] = body && !body->IsStatic() ? body : nullptr;
        rows.invMass[k] = 0.0;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) rows.invInertia[k][r][c] = 0.0;
        double arm[3] = {0.0, 0.0, 0.0};
        if (rows.body[k]) {
            any = true;
            rows.invMass[k] = body->m_invMass.w;
            const phMatrix inertia = body->CalcInvInertiaMatrix();
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) rows.invInertia[k][r][c] = inertia[r][c];
            ToDouble(pivots[k] - body->m_globalCentreOfMass, arm);
        }
        // Three rows hold the pivot's point, two the pin's direction
        // (about frame 0's up and right).
        for (int i = 0; i < 3; i++) {
            double turn[3];
            Cross(arm, dirs[i], turn);
            for (int c = 0; c < 3; c++) {
                rows.linear[k][i][c] = sense * dirs[i][c];
                rows.angular[k][i][c] = sense * turn[c];
            }
        }
        for (int i = 3; i < 5; i++)
            for (int c = 0; c < 3; c++) {
                rows.linear[k][i][c] = 0.0;
                rows.angular[k][i][c] = sense * dirs[i - 2][c];
            }
    }
    if (!any) return false;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            double sum = 0.0;
            for (int k = 0; k < 2; k++) {
                double it[3];
                Mul3(rows.invInertia[k], rows.angular[k][j], it);
                sum += rows.invMass[k] * Dot3(rows.linear[k][i], rows.linear[k][j]) + Dot3(rows.angular[k][i], it);
            }
            rows.K[i][j] = sum;
        }
    return true;
}

// Solves K x = b by Gaussian elimination with partial pivoting; false when
// K is singular or the answer is not finite.
bool Solve5(const double K[5][5], const double b[5], double x[5]) {
    double a[5][6];
    for (int i = 0; i < 5; i++) {
        for (int j = 0; j < 5; j++) a[i][j] = K[i][j];
        a[i][5] = b[i];
    }
    for (int c = 0; c < 5; c++) {
        int best = c;
        for (int r = c + 1; r < 5; r++)
            if (std::fabs(a[r][c]) > std::fabs(a[best][c])) best = r;
        if (!(std::fabs(a[best][c]) > 1.0e-12)) return false;
        for (int j = 0; j < 6; j++) std::swap(a[c][j], a[best][j]);
        for (int r = 0; r < 5; r++) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int j = c; j < 6; j++) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 5; i++) {
        x[i] = a[i][5] / a[i][i];
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

// Body k's share of the row impulses (or moves) lambda: its linear and
// angular change.
void Share(const PinRows& rows, int k, const double lambda[5], phVector& linear, phVector& angular) {
    double l[3] = {0.0, 0.0, 0.0}, a[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 5; i++)
        for (int c = 0; c < 3; c++) {
            l[c] += lambda[i] * rows.linear[k][i][c];
            a[c] += lambda[i] * rows.angular[k][i][c];
        }
    double turn[3];
    Mul3(rows.invInertia[k], a, turn);
    const double m = rows.invMass[k];
    linear = phVector(static_cast<float>(m * l[0]), static_cast<float>(m * l[1]), static_cast<float>(m * l[2]), 0.0f);
    angular = phVector(static_cast<float>(turn[0]), static_cast<float>(turn[1]), static_cast<float>(turn[2]), 0.0f);
}

}  // namespace

phHingeConstraint* phHingeConstraint::Create(phWorld* world) {
    phHingeConstraint* joint = phCreatePooledJoint(world->m_hingePool, kHinge, 6);
    joint->m_angle = 0.0f;
    joint->m_userCallback = nullptr;
    joint->m_driven = false;
    joint->m_quietTime = kQuietTime;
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
    m_quietTime = std::min(m_quietTime + params.m_timestep, kQuietTime);
    m_driven = false;
    if (!m_userCallback) return 5;

    phJointCallbackParam desc;
    ResetCallbackParam(desc, params);
    if (!m_userCallback(GetHandle(), &desc) || !CallbackRowUsable(desc)) return 5;
    DriveAngularRow(5, params, m0.m_front, desc);
    m_driven = true;
    return 6;
}

// A body swinging on the hinge drifts off its circle over a step (along the
// tangent, outward) and its pin tilts with any turn it took across the pin;
// the rows then stopped that drift's lean as an inelastic blow every step,
// and a frictionless pendulum lost a third of its energy in 20 s while its
// pivot stood open by 2 cm under the rows' give. Here the bodies are moved
// back together by the smallest mass-weighted move that closes the pivot and
// lines the pins up, and the motion the rows forbid (the pivot's relative
// velocity and the turn across the pin) is stopped by one impulse over all
// five rows; the energy that stop took goes back to the island as a whole
// (see phWorldIslands.cpp), as for the ball joint.
bool phHingeConstraint::ProjectPositions(bool islandTouches, float& giveBack) {
    phMatrix m0, m1;
    CalculateGlobalMatrixAndAngle(m0, m1);
    PinRows rows;
    if (!BuildPinRows(m_body0, m_body1, m0, m1, rows)) return false;
    bool moved = false;
    const phVector gap = m1.m_posit - m0.m_posit;
    phVector tilt = m0.m_front.Cross(m1.m_front);
    tilt.w = 0.0f;
    const float gapLength = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z);
    const float sine = std::sqrt(tilt.Dot(tilt));
    if (gapLength > kClosed || sine > kClosed) {
        // The turn that brings pin 0 onto pin 1, as an angle about the
        // axis of their cross product.
        const float cosine = m0.m_front.Dot(m1.m_front);
        const float angle = std::atan2(sine, cosine);
        const phVector turn = sine > 0.0f ? tilt.Scale(angle / sine) : tilt;
        const double target[5] = {gap.Dot(m0.m_front), gap.Dot(m0.m_up), gap.Dot(m0.m_right), turn.Dot(m0.m_up),
                                  turn.Dot(m0.m_right)};
        double lambda[5];
        if (Solve5(rows.K, target, lambda)) {
            for (int k = 0; k < 2; k++) {
                if (!rows.body[k]) continue;
                phVector move, spin;
                Share(rows, k, lambda, move, spin);
                rows.body[k]->Displace(move, spin);
            }
            moved = true;
            CalculateGlobalMatrixAndAngle(m0, m1);
            if (!BuildPinRows(m_body0, m_body1, m0, m1, rows)) return moved;
        }
    }
    if (islandTouches) m_quietTime = 0.0f;
    // A driven hinge's turn is the callback's; what the stop takes from a
    // driven or struck island is not handed back.
    double speed[5];
    for (int i = 0; i < 5; i++) {
        double sum = 0.0;
        for (int k = 0; k < 2; k++) {
            if (!rows.body[k]) continue;
            double v[3], w[3];
            ToDouble(rows.body[k]->m_veloc, v);
            ToDouble(rows.body[k]->m_omega, w);
            sum += Dot3(rows.linear[k][i], v) + Dot3(rows.angular[k][i], w);
        }
        speed[i] = -sum;
    }
    double lambda[5];
    if (!Solve5(rows.K, speed, lambda)) return moved;
    double lost = 0.0;
    for (int i = 0; i < 5; i++) lost += 0.5 * lambda[i] * speed[i];
    if (!std::isfinite(lost) || !(lost > 0.0)) return moved;
    for (int k = 0; k < 2; k++) {
        phBody* body = rows.body[k];
        if (!body) continue;
        phVector dv, dw;
        Share(rows, k, lambda, dv, dw);
        const float vw = body->m_veloc.w, ww = body->m_omega.w;
        body->m_veloc += dv;
        body->m_veloc.w = vw;
        body->m_omega += dw;
        body->m_omega.w = ww;
    }
    if (m_quietTime >= kQuietTime && !m_driven) giveBack += static_cast<float>(lost);
    return moved;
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
