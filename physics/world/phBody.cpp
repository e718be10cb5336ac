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

void phBody::IntegrateMotion(float timestep) {
    m_accel = m_accel.Scale(m_invMass.w);
    m_veloc += m_accel.Scale(timestep);
    m_globalCentreOfMass += m_veloc.Scale(timestep);
    // A point: the velocity's own w must not pile up in it (and from it in
    // the matrix's position row, which every matrix product reads).
    m_globalCentreOfMass.w = 1.0f;

    m_alpha = ApplyInvInertia(m_matrix, m_invMass, m_alpha);
    m_alpha.w = 1.0f;
    m_omega += m_alpha.Scale(timestep);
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
    phVector position = m_globalCentreOfMass - m_matrix.RotateVector(m_localCentreOfMass);
    position.w = m_globalCentreOfMass.w;
    m_matrix.m_posit = position;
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
    return filter(GetHandle(), hitNormal, static_cast<int>(contact.m_faceAttribute & 0xffffffff), userData, t);
}
