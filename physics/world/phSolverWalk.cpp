// The island walk: from one body along its links, the island's body slots
// (slot 0 the static placeholder) and its joint list, vehicle joints first;
// contacts the pair pass no longer refreshed are queued to go at the end of
// the step.
#include "world/phSystemMatrixParam.h"

#include "contacts/phContact.h"
#include "core/phGeometry.h"
#include "core/phScratch.h"
#include "joints/phLink.h"
#include "world/phSolverInternal.h"
#include "world/phWorld.h"

using namespace phSolverDetail;

namespace {

// A contact whose moving bodies all slept through the step's pair pass was
// not refreshed because nothing was tested for them, not because they
// parted: they have not moved since it was last refreshed, so its points
// still hold. Dropped, a sleeping stack woken by a body landing on it had
// no contacts for that step and was pressed into itself and the floor. A
// body placed by hand since the refresh (a sleeping one, or a static one
// such as a platform moved from under a sleeping box) may have parted: its
// contact goes, or the box stayed in the air on a ghost of it.
bool AsleepSinceRefresh(const phContact* contact) {
    const phBody* bodies[2] = {contact->m_body0, contact->m_body1};
    bool moving = false;
    for (const phBody* body : bodies) {
        if (!body) continue;
        if (body->m_placedMark >= contact->m_refreshStamp) return false;
        if (body->IsStatic()) continue;
        if (body->m_flags & phBody::kActive) return false;
        moving = true;
    }
    return moving && contact->m_body1 &&
           phOverlapTest(contact->m_body0->m_minAABB, contact->m_body0->m_maxAABB, contact->m_body1->m_minAABB,
                         contact->m_body1->m_maxAABB);
}

}  // namespace

int phSolverBlock::WalkIsland(phBody* root, long long stamp) {
    const long long mark = stamp + 1;
    m_bodies[0] = &m_staticBody;
    m_bodyCount = 1;
    m_jointCount = 0;
    m_contactsOnly = true;
    int vehicles = 0;

    auto takeSlot = [&](phBody* body) {
        body->m_stepStamp = mark;
        ReserveBodies(m_bodyCount + 1);
        body->m_islandSlot = m_bodyCount;
        m_bodies[m_bodyCount++] = body;
    };
    auto listJoint = [&](phConstraint* joint) {
        if (m_jointCount == m_jointCapacity) {
            int capacity = m_jointCapacity * 2;
            auto* fresh =
                static_cast<phConstraint**>(phMalloc(sizeof(phConstraint*) * static_cast<std::size_t>(capacity)));
            CopyPrefix(fresh, m_joints, m_jointCount);
            phFree(m_jointOverflow);
            m_jointOverflow = fresh;
            m_joints = fresh;
            m_jointCapacity = capacity;
        }
        if (!InPlace(joint)) m_contactsOnly = false;
        if (joint->m_typeId == phConstraint::kVehicle) {
            // Vehicle joints lead the list.
            m_joints[m_jointCount++] = m_joints[vehicles];
            m_joints[vehicles++] = joint;
        } else {
            m_joints[m_jointCount++] = joint;
        }
    };

    if (!root->m_firstLink) {
        takeSlot(root);
        return m_bodyCount;
    }
    phGrowableStack<phLink*> stack(m_ownWalkStack, kMaxWalkEntries);
    phGrowableStack<phLink*> ring(m_ownRingLinks, kMaxRingLinks);
    stack.Push(root->m_firstLink);
    while (!stack.IsEmpty()) {
        phLink* entry = stack.Pop();
        ring.Clear();
        phLink* link = entry;
        do {
            ring.Push(link);
            link = link->m_twin->m_next;
        } while (link != entry);
        for (int i = 0; i < ring.GetCount(); i++) {
            link = ring[i];
            phBody* own = link->m_body;
            phBody* other = link->m_twin->m_body;
            const bool otherJoins = other && !other->IsStatic() && other->m_stepStamp < mark;
            if (otherJoins) stack.Push(link->m_twin);
            if (own->m_stepStamp < mark) takeSlot(own);
            if (otherJoins) takeSlot(other);
            phConstraint* joint = link->m_joint;
            if (joint->m_typeId == phConstraint::kContact && static_cast<phContact*>(joint)->m_refreshStamp != stamp &&
                !AsleepSinceRefresh(static_cast<phContact*>(joint))) {
                // Not refreshed by the pair pass this step: the bodies no
                // longer touch. It goes at the end of the step.
                joint->m_stepStamp = mark;
                static_cast<phContact*>(joint)->m_refreshStamp = stamp;
                phWorldQueueStaleContact(m_world, static_cast<phContact*>(joint));
            } else if (joint->m_stepStamp < mark) {
                joint->m_stepStamp = mark;
                listJoint(joint);
            }
        }
    }
    return m_bodyCount;
}
