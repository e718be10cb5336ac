// The interface's body functions: creation and destruction, and the reading
// and writing of a body's state, each number clamped as the interface
// promises. A state given with a number that is not finite (NaN or
// infinite) is refused whole: the body keeps what it had, since one such
// number would spread through every step after it.
#include "collision/phCollision.h"
#include "world/DynWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const float kStaticMassHandedOn = 1.5e15f;
const float kMinThreshold = 0.0100000007f;

void Copy3(float* out, const phVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Damping as stored: 0.02 times the caller's value in [0, 1]; above 1 the
// most, 0.02.
float StoredDamping(float value) {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 0.02f;
    return 0.02f * value;
}

bool Finite(const float* v, int count) {
    for (int i = 0; i < count; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void SetFlag(phBody* body, unsigned char bit, bool on) {
    if (on)
        body->m_flags |= bit;
    else
        body->m_flags &= static_cast<unsigned char>(~bit);
}

// A set velocity or spin carries the account of what a held Coriolis
// body's gyroscopic torque may give back (see phBody::HoldGyroscopicWork)
// on in its place. Ended at every set that changed the motion, it took the
// torque's work out on every step that gained under a caller that damps
// the spin lightly each frame, and a top spun at 30 rad/s fell within two
// minutes where it stays up without the account. Energy a set adds moves
// the start up with it, as the applied forces' work does: it is no debt to
// be paid back. Energy a set takes is recorded as lost, as the contact's
// losses are, and the torque may give it back. A body set moving from rest
// starts a new account: what it lost coming to rest is not for its torque
// to give back.
void SetMotion(phBody* body, const phVector& veloc, const phVector& omega) {
    const phVector& v = body->m_veloc;
    const phVector& w = body->m_omega;
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f && w.x == 0.0f && w.y == 0.0f && w.z == 0.0f) {
        body->m_gyroCredit = 0.0f;
    } else {
        const double loss =
            body->SpinEnergy(w) + body->MoveEnergy(v) - body->SpinEnergy(omega) - body->MoveEnergy(veloc);
        if (loss > 0.0 && std::isfinite(loss)) body->m_gyroCredit += static_cast<float>(loss);
    }
    body->m_veloc = veloc;
    body->m_omega = omega;
    body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
}

}  // namespace

DynBody* DynCreateBody(const DynWorld* world, const DynCollision* collision) {
    return reinterpret_cast<DynBody*>(phWorldCreateBody(phDynWorld(world), phDynCollision(collision)));
}

void DynDestroyBody(const DynWorld* world, const DynBody* body) {
    phDynDestroyBody(phDynWorld(world), phDynBody(body));
}

void DynBodySetUserData(const DynBody* body, void* userData) { phDynBody(body)->m_userData = userData; }
void* DynBodyGetUserData(const DynBody* body) { return phDynBody(body)->m_userData; }
DynWorld* DynBodyGetWorld(const DynBody* body) { return static_cast<DynWorld*>(phDynBody(body)->m_world); }

void DynBodySetForceAndTorqueCallback(const DynBody* body, DynApplyForceAndTorque callback) {
    phDynBody(body)->m_forceAndTorqueCallback = callback;
}
DynApplyForceAndTorque DynBodyGetForceAndTorqueCallback(const DynBody* body) {
    return phDynBody(body)->m_forceAndTorqueCallback;
}
void DynBodySetTransformCallback(const DynBody* body, DynSetTransform callback) {
    phDynBody(body)->m_transformCallback = callback;
}
void DynBodySetAutoactiveCallback(const DynBody* body, DynBodyActivationState callback) {
    phBody* b = phDynBody(body);
    b->m_activationCallback = callback;
    if (callback) callback(body, b->m_flags & phBody::kActive);
}
void DynBodySetDestructorCallback(const DynBody* body, DynBodyDestructor callback) {
    phDynBody(body)->m_destructorCallback = callback;
}

void DynBodySetMaterialGroupID(const DynBody* body, DynMaterialGroupID id) { phDynBody(body)->m_materialGroupID = id; }
DynMaterialGroupID DynBodyGetMaterialGroupID(const DynBody* body) { return phDynBody(body)->m_materialGroupID; }

void DynBodySetAutoFreeze(const DynBody* body, int state) { SetFlag(phDynBody(body), phBody::kAutoFreeze, state != 0); }
int DynBodyGetAutoFreeze(const DynBody* body) { return (phDynBody(body)->m_flags & phBody::kAutoFreeze) ? 1 : 0; }
int DynBodyGetSleepingState(const DynBody* body) { return (phDynBody(body)->m_flags & phBody::kActive) ? 1 : 0; }

void DynBodySetFreezeThreshold(const DynBody* body, float speed, float spin, int) {
    if (!std::isfinite(speed) || !std::isfinite(spin)) return;
    phBody* b = phDynBody(body);
    b->m_sleepSpeed = std::max(speed, kMinThreshold);
    b->m_sleepOmega = std::max(spin, kMinThreshold);
    b->m_sleepSpeedLow = std::max(b->m_sleepSpeed * 0.1f, kMinThreshold);
    b->m_sleepOmegaLow = std::max(b->m_sleepOmega * 0.1f, kMinThreshold);
}
void DynBodyGetFreezeThreshold(const DynBody* body, float* speed, float* spin) {
    *speed = phDynBody(body)->m_sleepSpeedLow * 10.0f;
    *spin = phDynBody(body)->m_sleepOmegaLow * 10.0f;
}

void DynBodySetContinuousCollisionMode(const DynBody* body, unsigned state) {
    SetFlag(phDynBody(body), phBody::kContinuous, state != 0);
}
int DynBodyGetContinuousCollisionMode(const DynBody* body) {
    return (phDynBody(body)->m_flags & phBody::kContinuous) ? 1 : 0;
}
void DynBodySetJointRecursiveCollision(const DynBody* body, unsigned state) {
    SetFlag(phDynBody(body), phBody::kJointCollision, state != 0);
}
int DynBodyGetJointRecursiveCollision(const DynBody* body) {
    return (phDynBody(body)->m_flags & phBody::kJointCollision) ? 1 : 0;
}
void DynBodyCoriolisForcesMode(const DynBody* body, int mode) {
    SetFlag(phDynBody(body), phBody::kKeepMomentum, mode != 0);
}

void DynBodySetMatrix(const DynBody* body, const float* m) {
    if (!Finite(m, 16)) return;
    phBody* b = phDynBody(body);
    phVector front(m[0], m[1], m[2], 0.0f);
    phVector up(m[4], m[5], m[6], 0.0f);
    // A front or an up that fixes no frame keeps the body's own axes.
    float front2 = front.Dot(front);
    if (!(front2 > 1.0e-12f))
        front = b->m_matrix.m_front;
    else
        front = front.Scale(1.0f / std::sqrt(front2));
    phVector right = front.Cross(up);
    float right2 = right.Dot(right);
    if (!(right2 > 1.0e-12f)) {
        right = front.Cross(b->m_matrix.m_up);
        if (!(right.Dot(right) > 1.0e-12f)) right = front.Cross(b->m_matrix.m_front);
        if (!(right.Dot(right) > 1.0e-12f))
            right = front.Cross(std::fabs(front.x) < 0.57735f ? phVector(1.0f, 0.0f, 0.0f, 0.0f)
                                                              : phVector(0.0f, 1.0f, 0.0f, 0.0f));
        right2 = right.Dot(right);
    }
    right = right.Scale(1.0f / std::sqrt(right2));
    up = right.Cross(front);
    front.w = up.w = right.w = 0.0f;
    b->SetMatrix(phMatrix(front, up, right, phVector(m[12], m[13], m[14], 1.0f)));
}

void DynBodySetMatrixRecursive(const DynBody* body, const float* matrix) {
    if (!Finite(matrix, 16)) return;
    phBody* b = phDynBody(body);
    phWorldSetMatrixOfJoinedGroup(b->m_world, b, phMatrix(matrix));
}

void DynBodyGetMatrix(const DynBody* body, float* matrix) {
    std::memcpy(matrix, &phDynBody(body)->m_matrix[0][0], 16 * sizeof(float));
}

void DynBodySetMassMatrix(const DynBody* body, float mass, float Ixx, float Iyy, float Izz) {
    const float given[4] = {mass, Ixx, Iyy, Izz};
    if (!Finite(given, 4)) return;
    phBody* b = phDynBody(body);
    float m = std::fabs(mass);
    float handedOn = m < 0.001f ? kStaticMassHandedOn : m;
    auto clampInertia = [m](float inertia) { return std::min(std::max(std::fabs(inertia), 0.01f * m), 100.0f * m); };
    b->SetMassMatrix(handedOn, clampInertia(Ixx), clampInertia(Iyy), clampInertia(Izz));
    // What the caller gave is what the caller reads back.
    b->SetApparentMass(phVector(std::fabs(Ixx), std::fabs(Iyy), std::fabs(Izz), handedOn));
}

void DynBodyGetMassMatrix(const DynBody* body, float* mass, float* Ixx, float* Iyy, float* Izz) {
    const phVector& reported = phDynBody(body)->m_apparentMass;
    if (reported.w > 5.0e14f) {
        *mass = *Ixx = *Iyy = *Izz = 0.0f;
        return;
    }
    *mass = reported.w;
    *Ixx = reported.x;
    *Iyy = reported.y;
    *Izz = reported.z;
}

void DynBodyGetInvMass(const DynBody* body, float* invMass, float* invIxx, float* invIyy, float* invIzz) {
    const phVector& reported = phDynBody(body)->m_apparentMass;
    *invMass = 1.0f / (reported.w + 1.0e-8f);
    *invIxx = 1.0f / (reported.x + 1.0e-8f);
    *invIyy = 1.0f / (reported.y + 1.0e-8f);
    *invIzz = 1.0f / (reported.z + 1.0e-8f);
}

void DynBodySetCentreOfMass(const DynBody* body, const float* com) {
    if (!Finite(com, 3)) return;
    phBody* b = phDynBody(body);
    b->m_localCentreOfMass = phDynVector(com);
    b->m_globalCentreOfMass = b->m_matrix.TransformVector(b->m_localCentreOfMass);
}
void DynBodyGetCentreOfMass(const DynBody* body, float* com) { Copy3(com, phDynBody(body)->m_localCentreOfMass); }

void DynBodySetVelocity(const DynBody* body, const float* velocity) {
    if (!Finite(velocity, 3)) return;
    phBody* b = phDynBody(body);
    SetMotion(b, phDynVector(velocity), b->m_omega);
}
void DynBodyGetVelocity(const DynBody* body, float* velocity) { Copy3(velocity, phDynBody(body)->m_veloc); }
void DynBodySetOmega(const DynBody* body, const float* omega) {
    if (!Finite(omega, 3)) return;
    phBody* b = phDynBody(body);
    SetMotion(b, b->m_veloc, phDynVector(omega));
}
void DynBodyGetOmega(const DynBody* body, float* omega) { Copy3(omega, phDynBody(body)->m_omega); }

void DynBodySetForce(const DynBody* body, const float* force) {
    if (Finite(force, 3)) phDynBody(body)->m_accel = phDynVector(force);
}
void DynBodyAddForce(const DynBody* body, const float* force) {
    if (!Finite(force, 3)) return;
    phVector& accel = phDynBody(body)->m_accel;
    accel.x += force[0];
    accel.y += force[1];
    accel.z += force[2];
}
void DynBodyGetForce(const DynBody* body, float* force) { Copy3(force, phDynBody(body)->m_netForce); }
void DynBodySetTorque(const DynBody* body, const float* torque) {
    if (Finite(torque, 3)) phDynBody(body)->m_alpha = phDynVector(torque);
}
void DynBodyAddTorque(const DynBody* body, const float* torque) {
    if (!Finite(torque, 3)) return;
    phVector& alpha = phDynBody(body)->m_alpha;
    alpha.x += torque[0];
    alpha.y += torque[1];
    alpha.z += torque[2];
}
void DynBodyGetTorque(const DynBody* body, float* torque) { Copy3(torque, phDynBody(body)->m_netTorque); }

void DynBodySetLinearDamping(const DynBody* body, float linearDamp) {
    if (!Finite(&linearDamp, 1)) return;
    phDynBody(body)->m_linearDamping = StoredDamping(linearDamp);
}
float DynBodyGetLinearDamping(const DynBody* body) { return phDynBody(body)->m_linearDamping / 0.02f; }
void DynBodySetAngularDamping(const DynBody* body, const float* angularDamp) {
    if (!Finite(angularDamp, 3)) return;
    phVector& damping = phDynBody(body)->m_angularDamping;
    for (int i = 0; i < 3; i++) damping[i] = StoredDamping(angularDamp[i]);
}
void DynBodyGetAngularDamping(const DynBody* body, float* angularDamp) {
    const phVector& damping = phDynBody(body)->m_angularDamping;
    for (int i = 0; i < 3; i++) angularDamp[i] = damping[i] / 0.02f;
}

void DynAddBodyImpulse(const DynBody* body, const float* pointDeltaVeloc, const float* pointPosit) {
    if (!Finite(pointDeltaVeloc, 3) || !Finite(pointPosit, 3)) return;
    phBody* b = phDynBody(body);
    phWorldAddBodyImpulse(b->m_world, b, phDynVector(pointDeltaVeloc), phDynVector(pointPosit));
}

void DynBodyAddBuoyancyForce(const DynBody* body, float fluidDensity, float fluidLinearViscosity,
                             float fluidAngularViscosity, const float* gravityVector, DynGetBuoyancyPlane buoyancyPlane,
                             void* context) {
    // Non-finite fluid or gravity would turn the body and its island to NaN.
    if (!Finite(gravityVector, 3) || !std::isfinite(fluidDensity) || !std::isfinite(fluidLinearViscosity) ||
        !std::isfinite(fluidAngularViscosity))
        return;
    phDynBody(body)->AddBuoyancyForce(fluidDensity, fluidLinearViscosity, fluidAngularViscosity,
                                      phDynVector(gravityVector), buoyancyPlane, context);
}

void DynBodyGetAABB(const DynBody* body, float* p0, float* p1) {
    Copy3(p0, phDynBody(body)->m_minAABB);
    Copy3(p1, phDynBody(body)->m_maxAABB);
}

void DynBodyForEachPolygonDo(const DynBody* body, DynCollisionIterator callback) {
    const phBody* b = phDynBody(body);
    b->m_collision->DebugCollision(*b, callback);
}

DynCollision* DynBodyGetCollision(const DynBody* body) { return phCollisionHandle(phDynBody(body)->m_collision); }
void DynBodySetCollision(const DynBody* body, const DynCollision* collision) {
    phDynBody(body)->SetCollision(phDynCollision(collision));
}
