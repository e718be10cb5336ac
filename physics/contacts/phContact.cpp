#include "contacts/phContact.h"

#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

phContact* phWorldCreateContact(phWorld* world) {
    phContact* contact = world->m_contactPool.GetElement();
    contact->m_poolNode = world->m_activeContacts.Append(contact);
    contact->Init();
    contact->m_maxRows = 3;
    contact->m_refreshStamp = 0;
    contact->m_collisionEnabled = 1;
    contact->m_typeId = phConstraint::kContact;
    contact->m_rowCount = 0;
    return contact;
}

void phContact::Remove(phWorld* world) {
    RemoveAll();
    if (m_poolNode) {
        world->m_activeContacts.Remove(m_poolNode);
        m_poolNode = nullptr;
    }
    m_rowCount = 0;
    world->m_contactPool.Release(this);
}

void phWorldQueueStaleContact(phWorld* world, phContact* contact) { world->m_staleContacts.Append(contact); }

void phWorldDestroyStaleContacts(phWorld* world) {
    while (phList<phContact*>::phListNode* node = world->m_staleContacts.GetFirst()) {
        phContact* contact = node->GetInfo();
        world->m_staleContacts.Remove(node);
        // A contact queued twice, or already handed back with its bodies,
        // is no longer linked.
        if (contact->m_link) phWorldDestroyJoint(world, contact);
    }
}

int phContact::BuildJacobianRows(phJointRowParams& params) {
    const int n = m_rowCount;
    if (n < 1) return n;
    int frictionIndex = n;
    int i = 0;
    for (EntryNode* node = GetFirst(); node && i < n; node = node->GetNext(), i++)
        BuildContactPointRows(params, node->GetInfo(), i, frictionIndex);
    return frictionIndex;
}

void phContact::BuildContactPointRows(phJointRowParams& params, phContactMaterial& entry, int normalIndex,
                                      int& frictionIndex) const {
    phPointParam param;
    FillPointParam(param, 1.0f, entry.m_point, entry.m_point);
    SetLinearRowJacobian(normalIndex, params, entry.m_normal, param);

    const phVector e = param.m_veloc1 - param.m_veloc0;
    float s = e.Dot(entry.m_normal);
    const float correction = std::min(entry.m_penetration, kMaxCorrection) * 10.0f * entry.m_softness;
    if (s > kBounceSpeed) s *= 1.0f + entry.m_elasticity;

    float accel = (s + correction) * params.m_invTimestep;
    if (entry.m_flags & phContactMaterial::kNormalAccel) accel += entry.m_normalForce;
    params.m_bounds[normalIndex].m_lower = 0.0f;
    params.m_bounds[normalIndex].m_normalIndex = -2;
    params.m_bounds[normalIndex].m_force = &entry.m_normalForce;
    params.m_stiffness[normalIndex] = 1.0f;
    params.m_accel[normalIndex] = accel;

    struct Tangent {
        unsigned char rowFlag, accelFlag;
        const phVector* dir;
        float staticFriction, kineticFriction;
        float* force;
    };
    const Tangent tangents[2] = {
        {phContactMaterial::kFriction0, phContactMaterial::kTangent0Accel, &entry.m_tangent0,
         entry.m_staticFriction0, entry.m_kineticFriction0, &entry.m_tangentForce0},
        {phContactMaterial::kFriction1, phContactMaterial::kTangent1Accel, &entry.m_tangent1,
         entry.m_staticFriction1, entry.m_kineticFriction1, &entry.m_tangentForce1},
    };
    for (const Tangent& t : tangents) {
        if (!(entry.m_flags & t.rowFlag)) continue;
        const int row = frictionIndex++;
        SetLinearRowJacobian(row, params, *t.dir, param);
        const float vt = e.Dot(*t.dir);
        const float k = std::fabs(vt) > kSlideSpeed ? t.kineticFriction : t.staticFriction;
        params.m_bounds[row].m_lower = -k;
        params.m_bounds[row].m_upper = k;
        params.m_bounds[row].m_normalIndex = normalIndex;
        params.m_bounds[row].m_force = t.force;
        params.m_stiffness[row] = 1.0f;
        params.m_accel[row] = (entry.m_flags & t.accelFlag) ? *t.force : vt * params.m_invTimestep;
    }
}
