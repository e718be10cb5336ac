// The interface's material functions: material groups, the properties and
// callbacks of a material pair, and the functions a contact callback calls
// on the point it is handed (inside a process callback the material handle
// is the point's own entry, in a begin or end callback the pair itself).
//
// A pair that does not exist (a group id never created) is left alone by
// every setter and reads as empty, rather than being written through a
// null record.
#include "collision/phCollision.h"
#include "contacts/phContact.h"
#include "contacts/phContactMaterial.h"
#include "world/DynWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

phContactMaterial* Entry(const DynMaterial* material) {
    return reinterpret_cast<phContactMaterial*>(const_cast<DynMaterial*>(material));
}
const phContact* Contact(const DynContact* contact) { return reinterpret_cast<const phContact*>(contact); }

phContactMaterial* Pair(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1) {
    return phWorldGetMaterialPair(phDynWorld(world), id0, id1);
}

// a for anything below a, else at most b.
float Clamp(float value, float a, float b) { return value < a ? a : std::min(b, value); }

// Every number a setter here is handed is checked before it is used: one
// that is not finite is refused and the setting stays as it was (clamped,
// a NaN or an infinity would read as one end of the range, and an
// acceleration or a direction would carry it into the bodies).
bool Finite(float v) { return std::isfinite(v); }

void SetFlag(unsigned char& flags, unsigned char bit, bool on) {
    flags = static_cast<unsigned char>(on ? (flags | bit) : (flags & ~bit));
}

void Copy3(float* out, const phVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The velocity of the material point at p moving with the body. The body's
// velocity is that of its centre of mass, so the arm starts there.
phVector PointVelocity(const phBody* body, const phVector& p) {
    if (!body) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    phVector arm = p - body->m_globalCentreOfMass;
    phVector omega(body->m_omega.x, body->m_omega.y, body->m_omega.z, 0.0f);
    phVector v = phVector(body->m_veloc.x, body->m_veloc.y, body->m_veloc.z, 0.0f) + omega.Cross(arm);
    v.w = 0.0f;
    return v;
}

}  // namespace

// ---- groups and pairs -------------------------------------------------------------

DynMaterialGroupID DynMaterialGetDefaultGroupID(const DynWorld* world) {
    return phWorldGetDefaultMaterialGroupID(phDynWorld(world));
}
DynMaterialGroupID DynMaterialCreateGroupID(const DynWorld* world) {
    return phWorldCreateMaterialGroupID(phDynWorld(world));
}
void DynMaterialDestroyAllGroupID(const DynWorld* world) { phWorldDestroyAllMaterialGroups(phDynWorld(world)); }

void DynMaterialSetDefaultCollidable(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1, int state) {
    if (phContactMaterial* pair = Pair(world, id0, id1))
        SetFlag(pair->m_flags, phContactMaterial::kCollidable, state != 0);
}

void DynMaterialSetContinuousCollisionMode(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                           int state) {
    if (phContactMaterial* pair = Pair(world, id0, id1))
        SetFlag(pair->m_flags, phContactMaterial::kContinuous, state != 0);
}

void DynMaterialSetCollisionCallback(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                     void* userData, DynContactBegin begin, DynContactProcess process,
                                     DynContactEnd end) {
    phContactMaterial* pair = Pair(world, id0, id1);
    if (!pair) return;
    pair->m_userData = userData;
    pair->m_beginCallback = begin;
    pair->m_processCallback = process;
    pair->m_endCallback = end;
}

void DynMaterialSetCompoundCollisionCallback(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                             DynCompoundChildFilter filter) {
    if (phContactMaterial* pair = Pair(world, id0, id1)) pair->m_childFilter = filter;
}

void* DynMaterialGetUserData(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1) {
    phContactMaterial* pair = Pair(world, id0, id1);
    return pair ? pair->m_userData : nullptr;
}

void DynMaterialSetDefaultSoftness(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1, float value) {
    if (!Finite(value)) return;
    if (phContactMaterial* pair = Pair(world, id0, id1)) pair->m_softness = Clamp(value, 0.01f, 1.0f);
}

void DynMaterialSetDefaultElasticity(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                     float elasticCoef) {
    if (!Finite(elasticCoef)) return;
    if (phContactMaterial* pair = Pair(world, id0, id1)) pair->m_elasticity = Clamp(elasticCoef, 0.01f, 2.0f);
}

// A static coefficient below 0.01 switches friction off and keeps the stored
// coefficients; otherwise both tangents get the coefficients and the
// friction switches stay as they are.
void DynMaterialSetDefaultFriction(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                   float staticFriction, float kineticFriction) {
    phContactMaterial* pair = Pair(world, id0, id1);
    if (!pair || !Finite(staticFriction) || !Finite(kineticFriction)) return;
    const float s = std::fabs(staticFriction), k = std::fabs(kineticFriction);
    if (s < 0.01f) {
        pair->m_flags &= static_cast<unsigned char>(~(phContactMaterial::kFriction0 | phContactMaterial::kFriction1));
        return;
    }
    const float staticCoef = std::min(2.0f, s);
    const float kineticCoef = k < 0.01f ? 0.01f : std::min(2.0f, k);
    pair->m_staticFriction0 = pair->m_staticFriction1 = std::max(kineticCoef, staticCoef);
    pair->m_kineticFriction0 = pair->m_kineticFriction1 = kineticCoef;
}

// ---- inside contact callbacks -------------------------------------------------------

void DynMaterialDisableContact(const DynMaterial* material) {
    Entry(material)->m_flags &= static_cast<unsigned char>(~phContactMaterial::kCollidable);
}

void* DynMaterialGetMaterialPairUserData(const DynMaterial* material) { return Entry(material)->m_userData; }

int DynMaterialGetContactFaceAttribute(const DynMaterial* material) {
    return static_cast<int>(static_cast<unsigned>(Entry(material)->m_faceAttribute & 0xffffffffLL));
}

int DynMaterialGetBodyCollisionID(const DynMaterial* material, const DynBody* body) {
    const phContactMaterial* entry = Entry(material);
    const phCollision* collision = phDynBody(body) == entry->m_body1 ? entry->m_collision1 : entry->m_collision0;
    if (!collision || !collision->IsType(phConvexCollision::kTypeId)) return 0;
    return static_cast<int>(collision->GetUserId());
}

void DynMaterialGetContactPositionAndNormal(const DynMaterial* material, float* position, float* normal) {
    const phContactMaterial* entry = Entry(material);
    Copy3(position, entry->m_point);
    Copy3(normal, entry->m_normal);
}

void DynMaterialGetContactTangentDirections(const DynMaterial* material, float* dir0, float* dir1) {
    const phContactMaterial* entry = Entry(material);
    Copy3(dir0, entry->m_tangent0);
    Copy3(dir1, entry->m_tangent1);
}

void DynMaterialContactRotateTangentDirections(const DynMaterial* material, const float* direction) {
    phContactMaterial* entry = Entry(material);
    if (!Finite(direction[0]) || !Finite(direction[1]) || !Finite(direction[2])) return;
    const phVector& n = entry->m_normal;
    phVector v = n.Cross(phVector(direction[0], direction[1], direction[2], 0.0f));
    float len2 = v.Dot(v);
    if (!(len2 > 1.0e-6f)) return;
    phVector t1 = v.Scale(1.0f / std::sqrt(len2));
    t1.w = n.w;
    phVector t0 = t1.Cross(n);
    t0.w = n.w;
    entry->TurnTangents(t0, t1);
}

void DynMaterialGetContactForce(const DynMaterial* material, float* force) {
    const phContactMaterial* entry = Entry(material);
    phVector f = entry->m_normal.Scale(entry->m_normalForce) + entry->m_tangent0.Scale(entry->m_tangentForce0) +
                 entry->m_tangent1.Scale(entry->m_tangentForce1);
    Copy3(force, f);
}

float DynMaterialGetContactNormalSpeed(const DynMaterial* material, const DynContact* contact) {
    const phContactMaterial* entry = Entry(material);
    const phContact* joint = Contact(contact);
    phVector v = PointVelocity(joint->m_body1, entry->m_point) - PointVelocity(joint->m_body0, entry->m_point);
    return v.Dot(entry->m_normal);
}

float DynMaterialGetContactTangentSpeed(const DynMaterial* material, const DynContact* contact, int index) {
    const phContactMaterial* entry = Entry(material);
    const phContact* joint = Contact(contact);
    phVector v = PointVelocity(joint->m_body0, entry->m_point) - PointVelocity(joint->m_body1, entry->m_point);
    return v.Dot(index == 0 ? entry->m_tangent0 : entry->m_tangent1);
}

void DynMaterialSetContactSoftness(const DynMaterial* material, float softness) {
    if (!Finite(softness)) return;
    Entry(material)->m_softness = Clamp(softness, 0.01f, 0.7f);
}

void DynMaterialSetContactElasticity(const DynMaterial* material, float restitution) {
    if (!Finite(restitution)) return;
    Entry(material)->m_elasticity = Clamp(restitution, 0.01f, 2.0f);
}

void DynMaterialSetContactFrictionState(const DynMaterial* material, int state, int index) {
    SetFlag(Entry(material)->m_flags, index == 0 ? phContactMaterial::kFriction0 : phContactMaterial::kFriction1,
            state != 0);
}

void DynMaterialSetContactStaticFrictionCoef(const DynMaterial* material, float coef, int index) {
    if (!Finite(coef)) return;
    phContactMaterial* entry = Entry(material);
    float& staticCoef = index == 0 ? entry->m_staticFriction0 : entry->m_staticFriction1;
    const float kineticCoef = index == 0 ? entry->m_kineticFriction0 : entry->m_kineticFriction1;
    staticCoef = kineticCoef > coef ? kineticCoef : std::min(2.0f, coef);
}

void DynMaterialSetContactKineticFrictionCoef(const DynMaterial* material, float coef, int index) {
    if (!Finite(coef)) return;
    phContactMaterial* entry = Entry(material);
    float& kineticCoef = index == 0 ? entry->m_kineticFriction0 : entry->m_kineticFriction1;
    const float staticCoef = index == 0 ? entry->m_staticFriction0 : entry->m_staticFriction1;
    kineticCoef = coef < 0.01f ? 0.01f : std::min(staticCoef, coef);
}

void DynMaterialSetContactNormalAcceleration(const DynMaterial* material, float accel) {
    if (!Finite(accel)) return;
    phContactMaterial* entry = Entry(material);
    entry->m_normalForce = accel;
    entry->m_flags |= phContactMaterial::kNormalAccel;
}

void DynMaterialSetContactTangentAcceleration(const DynMaterial* material, float accel, int index) {
    if (!Finite(accel)) return;
    phContactMaterial* entry = Entry(material);
    if (index == 0) {
        entry->m_tangentForce0 = accel;
        entry->m_flags |= phContactMaterial::kTangent0Accel;
    } else {
        entry->m_tangentForce1 = accel;
        entry->m_flags |= phContactMaterial::kTangent1Accel;
    }
}
