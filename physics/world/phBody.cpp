#include "world/phBody.h"

#include "collision/phCollision.h"
#include "collision/phCompoundCollision.h"
#include "collision/phContactPoint.h"
#include "contacts/phWorldCollision.h"
#include "world/phWorld.h"

#include <cmath>

namespace {

// A body whose collision is a static polygon mesh never moves.
constexpr unsigned kPolygonalSoupTypeId = phTypeId("phCollisionPolygonalSoup");
constexpr float kStaticMass = 1.0e15f;
// The engine's degree, and the largest turn of one step (45 degrees).
constexpr float kDegree = 0.0174532793f;
constexpr float kMaxTurn = 45.0f * kDegree;
// Below this spin the orientation is left as it is.
constexpr float kMinSpin = 0.0125f * kDegree;

bool IsPolygonSoup(const phCollision* collision) { return collision && collision->IsType(kPolygonalSoupTypeId); }

// Body-axis components of a world vector through the rows of m, and back.
phVector ToBody(const phMatrix& m, const phVector& v) { return m.UnrotateVector(v); }
phVector ToWorld(const phMatrix& m, const phVector& v) { return m.RotateVector(v); }

// World inverse inertia times a world vector.
phVector ApplyInvInertia(const phMatrix& m, const phVector& invMass, const phVector& v) {
    phVector local = ToBody(m, v);
    return ToWorld(m, phVector(local.x * invMass.x, local.y * invMass.y, local.z * invMass.z, 0.0f));
}

// Cuts a spin that turns more than 45 degrees in one step by factors of 0.8.
// A spin that is not finite has no meaningful direction and stops.
void CapTurn(phVector& omega, float timestep) {
    float limit = kMaxTurn * kMaxTurn;
    if (!std::isfinite(omega.x) || !std::isfinite(omega.y) || !std::isfinite(omega.z)) {
        omega = phVector(0.0f, 0.0f, 0.0f, omega.w);
        return;
    }
    while (omega.Dot(omega) * timestep * timestep > limit) omega = omega.Scale(0.8f);
}

// The face of the box ahead of the motion moves by the part of the motion
// beyond `share` of the box's size on that axis.
void WidenAlongMotion(phVector& lo, phVector& hi, const phVector& motion, float share) {
    for (int i = 0; i < 3; i++) {
        float h = share * (hi[i] - lo[i]);
        if (std::fabs(motion[i]) > h) {
            if (motion[i] > 0.0f)
                hi[i] += motion[i] - h;
            else
                lo[i] += motion[i] + h;
        }
    }
}

// The rows of the rotation of q (as phMatrix(q) lays them out) in double,
// q taken to unit length first: exactly orthogonal, unlike the float rows,
// whose small stretch took into body axes and back with the next step's
// rows lifted a free spin's energy by a per cent in five minutes.
struct RotationRows {
    double r[3][3];
    explicit RotationRows(const phQuaternion& q) {
        const double n = 1.0 / (static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                                static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w);
        const double x = q.x, y = q.y, z = q.z, w = q.w;
        r[0][0] = 1.0 - 2.0 * n * (y * y + z * z);
        r[0][1] = 2.0 * n * (x * y + w * z);
        r[0][2] = 2.0 * n * (x * z - w * y);
        r[1][0] = 2.0 * n * (x * y - w * z);
        r[1][1] = 1.0 - 2.0 * n * (x * x + z * z);
        r[1][2] = 2.0 * n * (y * z + w * x);
        r[2][0] = 2.0 * n * (x * z + w * y);
        r[2][1] = 2.0 * n * (y * z - w * x);
        r[2][2] = 1.0 - 2.0 * n * (x * x + y * y);
    }
    void ToBody(const phVector& v, double out[3]) const {
        for (int i = 0; i < 3; i++) out[i] = r[i][0] * v.x + r[i][1] * v.y + r[i][2] * v.z;
    }
    phVector ToWorld(const double v[3]) const {
        double o[3];
        for (int j = 0; j < 3; j++) o[j] = v[0] * r[0][j] + v[1] * r[1][j] + v[2] * r[2][j];
        return phVector(static_cast<float>(o[0]), static_cast<float>(o[1]), static_cast<float>(o[2]), 0.0f);
    }
};

}  // namespace

void phBody::SetMassMatrix(float mass, float Ixx, float Iyy, float Izz) {
    if (IsPolygonSoup(m_collision) || mass >= kStaticMass) {
        m_flags |= kAtRest;
        m_mass = phVector(kStaticMass, kStaticMass, kStaticMass, kStaticMass);
        m_invMass = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    } else {
        m_flags &= static_cast<unsigned char>(~kAtRest);
        phVector spin = ToBody(m_matrix, m_omega);
        phVector momentum(m_mass.x * spin.x, m_mass.y * spin.y, m_mass.z * spin.z, 0.0f);
        m_mass = phVector(Ixx, Iyy, Izz, mass);
        m_invMass = phVector(1.0f / Ixx, 1.0f / Iyy, 1.0f / Izz, 1.0f / mass);
        if (m_flags & kKeepMomentum) {
            m_omega = ToWorld(m_matrix, phVector(momentum.x / Ixx, momentum.y / Iyy, momentum.z / Izz, 0.0f));
            m_omega.w = 1.0f;
        }
    }
    SetApparentMass(m_mass);
}

void phBody::SetApparentMass(const phVector& mass) {
    m_apparentMass = mass;
    if (IsPolygonSoup(m_collision)) m_apparentMass.w = 2.0e15f;
    if (m_apparentMass.w >= kStaticMass) m_apparentMass = phVector(kStaticMass, kStaticMass, kStaticMass, kStaticMass);
}

void phBody::SetMatrix(const phMatrix& matrix) {
    if (m_world) {
        if (m_placedMark < m_world->m_stepMark - 1) {
            m_placedFrom = m_matrix;
            m_placedFromKnown = true;
        }
        m_placedMark = m_world->m_stepMark;
    }
    m_matrix = matrix;
    m_rotation = phQuaternion(m_matrix);
    m_globalCentreOfMass = m_matrix.TransformVector(m_localCentreOfMass);
    UpdateCollisionMatrix(m_world ? m_world->m_timeStep : 0.0f);
}

void phBody::SetCollision(phCollision* collision) {
    collision->AddRef();
    phWorldReleaseCollision(m_world, m_collision);
    m_collision = collision;
    if (IsPolygonSoup(collision)) SetMassMatrix(m_mass.w, m_mass.x, m_mass.y, m_mass.z);
    SetMatrix(m_matrix);
}

void phBody::UpdateCollisionMatrix(float timestep) {
    m_collisionWorldMatrix = m_collision->HasOffset() ? m_collision->GetOffsetMatrix() * m_matrix : m_matrix;
    m_collision->CalcAABB(m_collisionWorldMatrix, m_minAABB, m_maxAABB);
    if (m_flags & kContinuous) {
        // The box reaches over the motion predicted for the step: the face
        // ahead moves by the part of the motion beyond 30 % of the box.
        phVector d = m_veloc.Scale(timestep) + m_accel.Scale(timestep * timestep * m_invMass.w);
        WidenAlongMotion(m_minAABB, m_maxAABB, d, 0.3f);
        // A compound's children each reach over the motion too (their boxes
        // were just cached by the box query).
        if (m_collision->GetTypeCode() == phCollision::kCompound) {
            phCompoundCollision* compound = static_cast<phCompoundCollision*>(m_collision);
            for (int c = 0; c < compound->GetCount(); c++) {
                phVector* box = compound->GetChildBox(c);
                WidenAlongMotion(box[0], box[1], d, 0.45f);
            }
        }
    }
    if (m_broadPhaseCell) m_world->m_broadPhase.BroadPhaseUpdateBody(this);
}

// Taken explicitly, as -h w0 x (I w0), the gyroscopic term fed a tilted
// spin energy every step (a box spun at 3 rad/s at 60 updates a second
// gained tens of times its spin's energy in two minutes). The backward step
// (w for m) is bounded too but drains the tumble: a spin of 5 rad/s about a
// tilted axis lost half its energy and turned its momentum by a fifth in
// 10 s at 60 updates a second. At the midpoint both the energy
// (m . I (w - s) = 0) and the momentum's length (I m . I (w - s) = 0) are
// kept, and the tumble of the middle axis with them. Worked in double so
// that the step's small change is not lost to rounding at high spin.
void phBody::GyroscopicStep(const double start[3], const phVector& inertia, double timestep, double spin[3],
                            double mid[3]) {
    // Newton steps on I (w - s) + h m x (I m) = 0, m = (w + s) / 2, with the
    // Jacobian I + h/2 (skew(m) I - skew(I m)), skew(a) b = a x b, until
    // the change falls to the doubles' rounding.
    const double h = timestep;
    const double I[3] = {inertia.x, inertia.y, inertia.z};
    const double* s = start;
    double w[3] = {s[0], s[1], s[2]};
    const double size = std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]);
    for (int newton = 0; newton < 8; newton++) {
        const double m[3] = {0.5 * (w[0] + s[0]), 0.5 * (w[1] + s[1]), 0.5 * (w[2] + s[2])};
        const double Im[3] = {I[0] * m[0], I[1] * m[1], I[2] * m[2]};
        const double f[3] = {I[0] * (w[0] - s[0]) + h * (m[1] * Im[2] - m[2] * Im[1]),
                             I[1] * (w[1] - s[1]) + h * (m[2] * Im[0] - m[0] * Im[2]),
                             I[2] * (w[2] - s[2]) + h * (m[0] * Im[1] - m[1] * Im[0])};
        const double k = 0.5 * h;
        const double J[3][3] = {{I[0], k * (-m[2] * I[1] + Im[2]), k * (m[1] * I[2] - Im[1])},
                                {k * (m[2] * I[0] - Im[2]), I[1], k * (-m[0] * I[2] + Im[0])},
                                {k * (-m[1] * I[0] + Im[1]), k * (m[0] * I[1] - Im[0]), I[2]}};
        const double c00 = J[1][1] * J[2][2] - J[1][2] * J[2][1];
        const double c01 = J[1][2] * J[2][0] - J[1][0] * J[2][2];
        const double c02 = J[1][0] * J[2][1] - J[1][1] * J[2][0];
        const double det = J[0][0] * c00 + J[0][1] * c01 + J[0][2] * c02;
        if (!(std::fabs(det) > 1.0e-30) || !std::isfinite(det)) break;
        // w -= J^-1 f, by the adjugate.
        const double inv = 1.0 / det;
        const double d[3] = {(c00 * f[0] + (J[0][2] * J[2][1] - J[0][1] * J[2][2]) * f[1] +
                              (J[0][1] * J[1][2] - J[0][2] * J[1][1]) * f[2]) *
                                 inv,
                             (c01 * f[0] + (J[0][0] * J[2][2] - J[0][2] * J[2][0]) * f[1] +
                              (J[0][2] * J[1][0] - J[0][0] * J[1][2]) * f[2]) *
                                 inv,
                             (c02 * f[0] + (J[0][1] * J[2][0] - J[0][0] * J[2][1]) * f[1] +
                              (J[0][0] * J[1][1] - J[0][1] * J[1][0]) * f[2]) *
                                 inv};
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2])) break;
        for (int i = 0; i < 3; i++) w[i] -= d[i];
        if (std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]) <= 1.0e-14 * size) break;
    }
    for (int i = 0; i < 3; i++) mid[i] = 0.5 * (w[i] + s[i]);
    // The step's equation is I w = C I s, C the Cayley rotation
    // (1 + A)^-1 (1 - A), A = skew(h m / 2): the end momentum is the start's
    // turned back by the body's own turn, 2 atan(h |m| / 2) about m. Taken
    // through C, rather than from the last Newton step, it keeps its length
    // exactly whatever the solve left over, and so the momentum in world
    // axes when the body turns by the same rotation.
    const double a[3] = {0.5 * h * mid[0], 0.5 * h * mid[1], 0.5 * h * mid[2]};
    const double L[3] = {I[0] * s[0], I[1] * s[1], I[2] * s[2]};
    const double aL[3] = {a[1] * L[2] - a[2] * L[1], a[2] * L[0] - a[0] * L[2], a[0] * L[1] - a[1] * L[0]};
    const double aaL[3] = {a[1] * aL[2] - a[2] * aL[1], a[2] * aL[0] - a[0] * aL[2], a[0] * aL[1] - a[1] * aL[0]};
    const double g = 2.0 / (1.0 + a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    for (int i = 0; i < 3; i++) spin[i] = (L[i] + g * (aaL[i] - aL[i])) / I[i];
    // What the solve leaves over may not lift the energy above the start.
    const double before = I[0] * s[0] * s[0] + I[1] * s[1] * s[1] + I[2] * s[2] * s[2];
    const double after = I[0] * spin[0] * spin[0] + I[1] * spin[1] * spin[1] + I[2] * spin[2] * spin[2];
    if (after > before && after > 0.0) {
        const double scale = std::sqrt(before / after);
        for (int i = 0; i < 3; i++) spin[i] *= scale;
    }
}

void phBody::IntegrateMotion(float timestep) {
    const phVector veloc0 = m_veloc;
    m_accel = m_accel.Scale(m_invMass.w);
    m_veloc += m_accel.Scale(timestep);
    m_globalCentreOfMass += m_veloc.Scale(timestep);
    // A point: the velocity's own w must not pile up in it (and from it in
    // the matrix's position row, which every matrix product reads).
    m_globalCentreOfMass.w = 1.0f;

    if ((m_flags & kKeepMomentum) && m_freeTurn) {
        IntegrateKeepingMomentum(timestep);
    } else {
        const phVector omega0 = m_omega;
        m_alpha = ApplyInvInertia(m_matrix, m_invMass, m_alpha);
        m_alpha.w = 1.0f;
        m_omega += m_alpha.Scale(timestep);
        if (m_flags & kKeepMomentum) HoldGyroscopicWork(veloc0, omega0, timestep);
        CapTurn(m_omega, timestep);

        float spin2 = m_omega.Dot(m_omega);
        if (spin2 > kMinSpin * kMinSpin) {
            float spin = std::sqrt(spin2);
            phQuaternion turn(m_omega.Scale(1.0f / spin), spin * timestep);
            m_rotation = (m_rotation * turn).Normalized();
            phMatrix rows(m_rotation, m_matrix.m_posit);
            m_matrix.m_front = rows.m_front;
            m_matrix.m_up = rows.m_up;
            m_matrix.m_right = rows.m_right;
        }
    }
    phVector position = m_globalCentreOfMass - m_matrix.RotateVector(m_localCentreOfMass);
    position.w = m_globalCentreOfMass.w;
    m_matrix.m_posit = position;
}

double phBody::SpinEnergy(const phVector& omega) const {
    const phVector w = m_matrix.UnrotateVector(omega);
    return 0.5 * (static_cast<double>(m_mass.x) * w.x * w.x + static_cast<double>(m_mass.y) * w.y * w.y +
                  static_cast<double>(m_mass.z) * w.z * w.z);
}

double phBody::MoveEnergy(const phVector& veloc) const {
    return 0.5 * m_mass.w *
           (static_cast<double>(veloc.x) * veloc.x + static_cast<double>(veloc.y) * veloc.y +
            static_cast<double>(veloc.z) * veloc.z);
}

// The gyroscopic torque of a body held by contacts or joints is taken from
// its spin before the solve, and the rows then change that spin: the
// torque, square to the spin it was taken from, is not square to the spin
// the body turns with, and does work. On a spinning top whose tip slides
// it ran one way (2 J a minute on 23), more than the tip's friction took at
// some tilts: the top gained 1.3 to 1.9 % in a minute. Taken out whole,
// or whenever a step gained, it no longer made up for the friction, and
// tops on course triangles that stayed up for a minute fell. So it may
// give back what earlier steps lost but lift the body no higher than its
// start: m_gyroCredit follows how far below its start (the applied forces'
// work counted in) the body lies, and while the body is above it, the
// torque's work comes out of the spin's energy, the spin kept in direction.
void phBody::HoldGyroscopicWork(const phVector& veloc0, const phVector& omega0, float timestep) {
    const phVector torque = m_gyroTorque;
    m_gyroTorque = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    const double h = timestep;
    const double work = 0.5 * h *
                        (static_cast<double>(torque.x) * (omega0.x + m_omega.x) +
                         static_cast<double>(torque.y) * (omega0.y + m_omega.y) +
                         static_cast<double>(torque.z) * (omega0.z + m_omega.z));
    const double applied = 0.5 * h *
                           (static_cast<double>(m_appliedForce.x) * (veloc0.x + m_veloc.x) +
                            static_cast<double>(m_appliedForce.y) * (veloc0.y + m_veloc.y) +
                            static_cast<double>(m_appliedForce.z) * (veloc0.z + m_veloc.z) +
                            static_cast<double>(m_appliedTorque.x) * (omega0.x + m_omega.x) +
                            static_cast<double>(m_appliedTorque.y) * (omega0.y + m_omega.y) +
                            static_cast<double>(m_appliedTorque.z) * (omega0.z + m_omega.z));
    const double energy = SpinEnergy(m_omega);
    const double gain = energy + MoveEnergy(m_veloc) - SpinEnergy(omega0) - MoveEnergy(veloc0) - applied;
    if (!std::isfinite(gain)) return;
    // The credit follows every step's change, so that it stays what the
    // body lies below its start, whichever row or torque made the change.
    m_gyroCredit -= static_cast<float>(gain);
    if (!(work > 0.0) || !(m_gyroCredit < 0.0f)) return;
    const double excess = std::min(work, -static_cast<double>(m_gyroCredit));
    if (!(energy > excess)) return;
    const double scale = std::sqrt((energy - excess) / energy);
    if (!std::isfinite(scale)) return;
    m_gyroCredit += static_cast<float>(excess);
    const float ww = m_omega.w;
    m_omega = m_omega.Scale(static_cast<float>(scale));
    m_omega.w = ww;
}

void phBody::IntegrateKeepingMomentum(float timestep) {
    // The step's torque is a kick in body axes first; then the body turns
    // freely by the midpoint step, its orientation about the same axis and
    // by the same angle as its momentum turns back in body axes, so that
    // the momentum stays put in world axes and the energy is kept. Turned
    // with the end spin instead, the world momentum drifted by some per
    // cent in seconds (a body of moments 1:10:100 kept 0.57 of it in five
    // minutes), and a steady torque on a spin gained energy every step.
    // Only for a body alone in its island: the kick's own gyroscopic turn
    // is not what the solver's rows saw, and a top held up by its contact
    // slid on its tip and fell.
    const phVector torque = m_alpha;
    m_alpha = ApplyInvInertia(m_matrix, m_invMass, m_alpha);
    m_alpha.w = 1.0f;
    const RotationRows before(m_rotation);
    double w0[3], t[3];
    before.ToBody(m_omega, w0);
    before.ToBody(torque, t);
    double start[3];
    for (int i = 0; i < 3; i++) start[i] = w0[i] + timestep * t[i] / m_mass[i];
    // The largest turn of a step, as CapTurn keeps it.
    const double limit = static_cast<double>(kMaxTurn) * kMaxTurn;
    const double h2 = static_cast<double>(timestep) * timestep;
    if (!std::isfinite(start[0]) || !std::isfinite(start[1]) || !std::isfinite(start[2])) {
        start[0] = start[1] = start[2] = 0.0;
    }
    while ((start[0] * start[0] + start[1] * start[1] + start[2] * start[2]) * h2 > limit) {
        for (int i = 0; i < 3; i++) start[i] *= 0.8;
    }
    double spin[3], mid[3];
    GyroscopicStep(start, m_mass, timestep, spin, mid);
    const double turn2 = mid[0] * mid[0] + mid[1] * mid[1] + mid[2] * mid[2];
    if (turn2 > static_cast<double>(kMinSpin) * kMinSpin) {
        const double rate = std::sqrt(turn2);
        const double axis[3] = {mid[0] / rate, mid[1] / rate, mid[2] / rate};
        const float angle = static_cast<float>(2.0 * std::atan(0.5 * timestep * rate));
        m_rotation = (m_rotation * phQuaternion(before.ToWorld(axis), angle)).Normalized();
        phMatrix rows(m_rotation, m_matrix.m_posit);
        m_matrix.m_front = rows.m_front;
        m_matrix.m_up = rows.m_up;
        m_matrix.m_right = rows.m_right;
    }
    m_omega = RotationRows(m_rotation).ToWorld(spin);
    m_omega.w = 1.0f;
    CapTurn(m_omega, timestep);
}

void phBody::Displace(const phVector& move, const phVector& turn) {
    m_globalCentreOfMass += phVector(move.x, move.y, move.z, 0.0f);
    m_globalCentreOfMass.w = 1.0f;
    phVector axis(turn.x, turn.y, turn.z, 0.0f);
    const float angle = std::sqrt(axis.Dot(axis));
    if (angle > 1.0e-9f) {
        m_rotation = (m_rotation * phQuaternion(axis.Scale(1.0f / angle), angle)).Normalized();
        phMatrix rows(m_rotation, m_matrix.m_posit);
        m_matrix.m_front = rows.m_front;
        m_matrix.m_up = rows.m_up;
        m_matrix.m_right = rows.m_right;
    }
    phVector position = m_globalCentreOfMass - m_matrix.RotateVector(m_localCentreOfMass);
    position.w = 1.0f;
    m_matrix.m_posit = position;
}

void phBody::UpdateMotion(float timestep) {
    m_netForce = m_accel;
    m_netTorque = m_alpha;
    IntegrateMotion(timestep);
    if (m_transformCallback) m_transformCallback(GetHandle(), &m_matrix[0][0]);
    UpdateCollisionMatrix(timestep);
}

void phBody::PredictVelocity(float timestep, phVector& veloc, phVector& omega) const {
    veloc = m_veloc + m_accel.Scale(timestep * m_invMass.w);
    omega = m_omega + ApplyInvInertia(m_matrix, m_invMass, m_alpha).Scale(timestep);
    CapTurn(omega, timestep);
}

phMatrix phBody::CalcInvInertiaMatrix() const {
    phMatrix w;
    const float inv[3] = {m_invMass.x, m_invMass.y, m_invMass.z};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 3; k++) sum += m_matrix[k][i] * inv[k] * m_matrix[k][j];
            w[i][j] = sum;
        }
        w[i][3] = 0.0f;
    }
    w.m_posit = m_matrix.m_posit;
    return w;
}

void phBody::AddImpulse(const phVector& deltaVeloc, const phVector& point) {
    phVector r = point - m_globalCentreOfMass;
    phMatrix W = CalcInvInertiaMatrix();
    // K = (1/m) I + [r]^T W [r], with [r] x = r x x: the velocity change at
    // the point per unit impulse.
    const float R[3][3] = {{0.0f, -r.z, r.y}, {r.z, 0.0f, -r.x}, {-r.y, r.x, 0.0f}};
    float WR[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) WR[i][j] = W[i][0] * R[0][j] + W[i][1] * R[1][j] + W[i][2] * R[2][j];
    phMatrix K(phGetIdentityMatrix());
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            K[i][j] = (i == j ? m_invMass.w : 0.0f) + R[0][i] * WR[0][j] + R[1][i] * WR[1][j] + R[2][i] * WR[2][j];
    phVector impulse = K.SymmetricInverse3x3().RotateVector(deltaVeloc);
    m_veloc += impulse.Scale(m_invMass.w);
    m_veloc.w = 1.0f;
    m_omega += W.RotateVector(r.Cross(impulse));
    m_omega.w = 1.0f;
    m_flags &= static_cast<unsigned char>(~kAtRest);
}

void phBody::AddBuoyancyForce(float fluidDensity, float fluidLinearViscosity, float fluidAngularViscosity,
                              const phVector& gravity, DynGetBuoyancyPlane planeCallback, void* context) {
    if (m_mass.w <= 0.01f) return;
    phVector below = m_collision->CalculateVolumeBelowPlane(m_collisionWorldMatrix, planeCallback, context);
    float volume = below.w;
    if (volume <= 0.0001f) return;
    phVector force = gravity.Scale(-fluidDensity * volume);
    force.w = 0.0f;
    phVector arm = phVector(below.x, below.y, below.z, 0.0f) - m_globalCentreOfMass;
    phVector torque = arm.Cross(force);
    // The fluid's drag against the motion: 10 times the linear viscosity
    // along the velocity, 2 times the angular viscosity along the spin.
    force -= phVector(m_veloc.x, m_veloc.y, m_veloc.z, 0.0f).Scale(10.0f * fluidLinearViscosity);
    torque -= phVector(m_omega.x, m_omega.y, m_omega.z, 0.0f).Scale(2.0f * fluidAngularViscosity);
    m_accel += force;
    m_alpha += torque;
}

float phBody::RayCast(const phVector& p0, const phVector& p1, DynWorldRayFilterCallback filter,
                      DynWorldRayPrefilterCallback preFilter, void* userData, float maxT) const {
    phVector local0 = m_collisionWorldMatrix.UntransformVector(p0);
    phVector local1 = m_collisionWorldMatrix.UntransformVector(p1);
    phContactPoint contact;
    contact.m_normal = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    contact.m_faceAttribute = 0;
    float t = m_collision->RayCast(local0, local1, contact, preFilter, this, userData);
    // Only a hit within the segment counts: shapes may answer a parameter
    // past its end when the segment stops short of them.
    if (!(t < maxT) || !(t >= 0.0f && t <= 1.0f)) return maxT;
    phVector normal = m_collisionWorldMatrix.RotateVector(contact.m_normal);
    const float hitNormal[3] = {normal.x, normal.y, normal.z};
    // A filter answer that is not finite is refused: the cast goes on with
    // the limit it had.
    const float limit =
        filter(GetHandle(), hitNormal, static_cast<int>(contact.m_faceAttribute & 0xffffffff), userData, t);
    return std::isfinite(limit) ? limit : maxT;
}
