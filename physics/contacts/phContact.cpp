/*
 * Manages the life of contact joints and writes their solver rows. A contact comes from the
 * world's pool onto the active list, may be queued as stale, and goes back to the pool through
 * Remove. Both row builders wrap the joint row block in ParamsOut and leave the formulas to
 * phContactRows.
 */
#include "contacts/phContact.h"

#include "contacts/phContactRows.h"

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
    // -1 differs from the refresh stamp of 0, so m_surface, which is not reset here, counts as
    // invalid until a refresh writes it.
    contact->m_surfaceStamp = -1;
    contact->m_joined = 0;
    contact->m_joinedGeneration = 0;
    contact->m_heldPenetration = 0.0f;
    return contact;
}

void phContact::Remove(phWorld* world) {
    RemoveAll();
    if (m_poolNode) {
        world->m_activeContacts.Remove(m_poolNode);
        m_poolNode = nullptr;
    }
    m_rowCount = 0;
    // Released last, since the pool may hand the contact out again.
    world->m_contactPool.Release(this);
}

void phWorldQueueStaleContact(phWorld* world, phContact* contact) { world->m_staleContacts.Append(contact); }

void phWorldDestroyStaleContacts(phWorld* world) {
    while (phList<phContact*>::phListNode* node = world->m_staleContacts.GetFirst()) {
        phContact* contact = node->GetInfo();
        // The node goes before the contact is destroyed, and the loop restarts from the first
        // node, so no node is held across the destruction.
        world->m_staleContacts.Remove(node);
        // A contact queued twice, or already handed back with its bodies,
        // is no longer linked.
        if (contact->m_link) phWorldDestroyJoint(world, contact);
    }
}

namespace {

// The contact rows into the joint row block.
struct ParamsOut {
    phJointRowParams& params;
    phJacobian& Jacobian(int n) { return params.m_jacobian[n]; }
    // Does not write m_upper: the row keeps the upper bound the block already holds.
    void Normal(int n, float accel, float* force) {
        params.m_bounds[n].m_lower = 0.0f;
        params.m_bounds[n].m_normalIndex = -2;
        params.m_bounds[n].m_force = force;
        params.m_stiffness[n] = 1.0f;
        params.m_accel[n] = accel;
    }
    // k is a coefficient on the normal row's force. With kinetic friction 0.5 and slips of 3 and 4
    // along the tangents, the two rows get 0.3 and 0.4.
    void Friction(int n, int normal, float k, float accel, float* force) {
        params.m_bounds[n].m_lower = -k;
        params.m_bounds[n].m_upper = k;
        params.m_bounds[n].m_normalIndex = normal;
        params.m_bounds[n].m_force = force;
        params.m_stiffness[n] = 1.0f;
        params.m_accel[n] = accel;
    }
};

}  // namespace

// Two points with both friction rows give normal rows 0 and 1, friction rows 2 to 5, and a return
// of 6.
int phContact::BuildJacobianRows(phJointRowParams& params) {
    ParamsOut out{params};
    return phContactRows::Write(*this, out, params.m_invTimestep);
}

void phContact::BuildContactPointRows(phJointRowParams& params, phContactMaterial& entry, int normalIndex,
                                      int& frictionIndex) const {
    ParamsOut out{params};
    phContactRows::PointRows(*this, out, params.m_invTimestep, entry, normalIndex, frictionIndex);
}
