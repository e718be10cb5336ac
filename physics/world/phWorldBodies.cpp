// Bodies and joints entering and leaving the world: pooled creation with the
// world's defaults, destruction with everything attached, the link rings
// that join bodies through joints, the walks over them, the built-in joint
// creators, and the two body operations that touch the active set.
#include "collision/phCollision.h"
#include "contacts/phJoinedBodies.h"
#include "contacts/phWorldCollision.h"
#include "core/phScratch.h"
#include "world/phWorld.h"

#include <cstring>

namespace {

// Puts the body into the active set, telling its activation callback 1 when
// its active bit was clear.
void Activate(phWorld* world, phBody* body) {
    bool existed;
    body->m_activeNode = world->m_activeBodies.Insert(body, body->m_bodyId, existed);
    // The bit can already be set while the body is out of the set: the at-rest pass keeps just an
    // awake island's root there and takes the other auto-freeze bodies out with kActive still on.
    // Such a body re-enters without a second callback.
    if (body->m_activationCallback && !(body->m_flags & phBody::kActive))
        body->m_activationCallback(body->GetHandle(), 1);
    body->m_flags |= phBody::kActive;
}

// A body with zero inverse mass is marked at rest. For others the mark is cleared, so the next
// at-rest pass over their island integrates them and judges rest afresh.
void SetAtRestFromMass(phBody* body) {
    if (body->m_invMass.w == 0.0f)
        body->m_flags |= phBody::kAtRest;
    else
        body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
}

}  // namespace

// The new body starts out in the body tree, the active set and the broad phase, and
// phWorldDestroyBody has to undo all three. The caller still has to give it a mass and a place.
phBody* phWorldCreateBody(phWorld* world, phCollision* collision) {
    phBody* body = world->m_bodyPool.GetElement();
    // Pool elements are reused, so the old contents are wiped. Fields not assigned below rely on
    // this, among them m_firstLink and the callbacks, which must start out null.
    std::memset(static_cast<void*>(body), 0, sizeof(phBody));
    world->m_bodyCount++;
    // Destruction lowers m_bodyCount but leaves this counter alone, so ids follow creation order.
    // The active set is keyed by id, and the dynamics step visits bodies in that order.
    world->m_lastBodyId++;
    bool existed;
    world->m_bodyTree.Insert(body, body, existed);
    body->m_world = world;
    body->m_flags = phBody::kNewBodyFlags;
    body->m_bodyId = world->m_lastBodyId;
    body->m_reserved = 0;
    body->m_activeNode = world->m_activeBodies.Insert(body, body->m_bodyId, existed);
    body->m_sleepSpeed = world->m_defaultSleepSpeed;
    body->m_sleepOmega = world->m_defaultSleepOmega;
    body->m_sleepSpeedLow = world->m_defaultSleepSpeedLow;
    body->m_sleepOmegaLow = world->m_defaultSleepOmegaLow;
    body->m_linearDamping = 0.00209f;
    body->m_angularDamping = phVector(0.00209f, 0.00209f, 0.00209f, 0.0f);
    body->m_localCentreOfMass = phVector(0.0f, 0.0f, 0.0f, 1.0f);
    // This reference belongs to the body and is given up through phWorldReleaseCollision when the
    // body is destroyed.
    collision->AddRef();
    body->m_collision = collision;
    body->m_materialGroupID = world->m_defaultGroupId;
    // Infinite mass until the caller gives one.
    body->SetMassMatrix(2.0e15f, 1.0e15f, 1.0e15f, 1.0e15f);
    world->m_broadPhase.BroadPhaseAddBody(body);
    body->SetMatrix(phGetIdentityMatrix());
    // Assigned after SetMatrix so that it ends up false whatever that call leaves in it.
    body->m_placedFromKnown = false;
    return body;
}

// The order matters: the destructor callback runs first, while the body still has its joints and
// collision, and the pool gets the body back last, once the active set and body tree no longer
// point to it.
void phWorldDestroyBody(phWorld* world, phBody* body) {
    if (body->m_destructorCallback) body->m_destructorCallback(body->GetHandle());
    world->m_broadPhase.BroadPhaseRemoveBody(body);
    world->m_bodyCount--;
    // Destroying the joints wakes the bodies at their other ends; the dying
    // body itself is not woken on its way out.
    body->m_flags &= static_cast<unsigned char>(~phBody::kAutoFreeze);
    while (body->m_firstLink) phWorldDestroyJoint(world, body->m_firstLink->m_joint);
    phWorldReleaseCollision(world, body->m_collision);
    body->m_collision = nullptr;
    if (body->m_activeNode) {
        if (body->m_activationCallback && (body->m_flags & phBody::kActive))
            body->m_activationCallback(body->GetHandle(), 0);
        world->m_activeBodies.Remove(body->m_activeNode);
        body->m_activeNode = nullptr;
    }
    // The body tree is keyed by the body's address, so the entry has to go before the pool can
    // hand the same address out again.
    if (phBodyTree::phTreeNode* node = world->m_bodyTree.Find(body)) world->m_bodyTree.Remove(node);
    world->m_bodyPool.Release(body);
}

// The root is fetched anew each round because destroying a body removes its node and reshapes the
// tree.
void phWorldDestroyAllBodies(phWorld* world) {
    while (phBodyTree::phTreeNode* root = world->m_bodyTree.GetRoot()) phWorldDestroyBody(world, root->GetInfo());
}

// Joins two bodies, or body0 to the world when body1 is null; body0 must not be null. Each joint
// owns two twin links, one per body, and a body's ring is walked by link->m_twin->m_next.
// Attaching clears the rest marks but, unlike phWorldDestroyJoint, puts no sleeping body into the
// active set.
phConstraint* phWorldAttachJoint(phWorld* world, phConstraint* joint, phBody* body0, phBody* body1) {
    phLink* a = world->m_linkPool.GetElement();
    phLink* b = world->m_linkPool.GetElement();
    // Pointing at each other, the twins already form two closed rings of one: from a, the twin is
    // b and b->m_next is a again.
    a->m_twin = a->m_next = a->m_prev = b;
    b->m_twin = b->m_next = b->m_prev = a;
    joint->m_stepStamp = 0;
    joint->m_link = a;
    joint->m_body0 = body0;
    joint->m_body1 = body1;
    a->m_body = body0;
    b->m_body = body1;
    a->m_joint = b->m_joint = joint;

    SetAtRestFromMass(body0);
    if (phLink* head = body0->m_firstLink) {
        // head->m_prev is not the last link itself but its twin, whose m_next closes the ring.
        // With one link h and twin t, t->m_next becomes a and b->m_next becomes h, so the walk
        // runs h, a, h and the new link comes last.
        phLink* tail = head->m_prev;
        tail->m_next = a;
        a->m_prev = tail;
        head->m_prev = b;
        b->m_next = head;
    } else {
        body0->m_firstLink = a;
    }
    if (body1) {
        SetAtRestFromMass(body1);
        if (phLink* head = body1->m_firstLink) {
            phLink* tail = head->m_prev;
            tail->m_next = b;
            b->m_prev = tail;
            head->m_prev = a;
            a->m_next = head;
        } else {
            body1->m_firstLink = b;
        }
    }
    world->m_jointCount++;
    // Contacts count only in m_jointCount. The generation changes just when a lasting joint is
    // attached or destroyed, not as contacts come and go.
    if (joint->m_typeId != phConstraint::kContact) {
        world->m_nonContactJointCount++;
        world->m_jointGeneration++;
    }
    return joint;
}

void phWorldDestroyJoint(phWorld* world, phConstraint* joint) {
    world->m_jointCount--;
    if (joint->m_typeId != phConstraint::kContact) {
        world->m_nonContactJointCount--;
        world->m_jointGeneration++;
    }
    phBody* bodies[2] = {joint->m_body0, joint->m_body1};
    for (phBody* body : bodies) {
        if (!body) continue;
        SetAtRestFromMass(body);
        // Bodies without kAutoFreeze are not woken here; phWorldDestroyBody clears that flag on
        // the dying body to make use of this.
        if ((body->m_flags & phBody::kAutoFreeze) && !body->m_activeNode) Activate(world, body);
    }
    phLink* a = joint->m_link;
    phLink* b = a->m_twin;
    // The heads move on while the links are still joined, since the successor is read from them. A
    // successor equal to the link itself means a ring of one, and the body is left with no links.
    for (phBody* body : bodies) {
        if (!body) continue;
        if (body->m_firstLink == a)
            body->m_firstLink = a->m_twin->m_next == a ? nullptr : a->m_twin->m_next;
        else if (body->m_firstLink == b)
            body->m_firstLink = a->m_next == b ? nullptr : a->m_next;
    }
    a->m_joint = b->m_joint = nullptr;
    // Closes both rings over the gap. With links a1, a2, a3 on body0 and a2 leaving, the twin of
    // a1 gets a3 as its m_next and a3 gets that twin as its m_prev. In a ring of one the writes
    // land on the leaving pair itself.
    a->m_next->m_prev = b->m_prev;
    a->m_prev->m_next = b->m_next;
    b->m_next->m_prev = a->m_prev;
    b->m_prev->m_next = a->m_next;
    world->m_linkPool.Release(a);
    world->m_linkPool.Release(b);
    joint->m_link = nullptr;
    joint->Remove(world);
}

// Returns the half on body0's ring whose twin belongs to body1. A null body stands for the world,
// so (null, B) is searched as (B, null) and finds a joint holding B to the world.
phLink* phWorldFindLink(phWorld*, phBody* body0, phBody* body1) {
    if (!body0) {
        if (!body1) return nullptr;
        body0 = body1;
        body1 = nullptr;
    }
    phLink* first = body0->m_firstLink;
    if (!first) return nullptr;
    phLink* link = first;
    do {
        if (link->m_twin->m_body == body1) return link;
        link = link->m_twin->m_next;
    } while (link != first);
    return nullptr;
}

// Continues a search begun by phWorldFindLink and ends on coming back to the body's first link. If
// links 2 and 3 of three lead to the wanted body, passing 2 returns 3, and passing 3 returns null.
phLink* phWorldFindNextLink(phWorld*, phLink* half, phBody* body) {
    phLink* first = half->m_body ? half->m_body->m_firstLink : nullptr;
    for (phLink* link = half->m_twin->m_next; link != first && link != half; link = link->m_twin->m_next)
        if (link->m_twin->m_body == body) return link;
    return nullptr;
}

phConstraint* phWorldGetLinkJoint(const phLink* half) { return half->m_joint; }

int phWorldGetConnectedBodies(phWorld*, phBody* body, phBody** out, int capacity) {
    return phWalkJoinedBodies(body, out, capacity, [](const phBody*) { return true; });
}

namespace {

// Moves one body of a joined group: its callbacks stay silent, it joins the
// active set and comes to a stop.
void MoveGroupBody(phWorld* world, phBody* body, const phMatrix& matrix) {
    const unsigned char kept = body->m_flags & (phBody::kActive | phBody::kAutoFreeze);
    DynBodyActivationState callback = body->m_activationCallback;
    body->m_activationCallback = nullptr;
    body->SetMatrix(matrix);
    body->m_activationCallback = callback;
    // SetMatrix can change these two bits, for instance when the body leaves the world, so their
    // earlier values are put back. A sleeping body thus enters the set with kActive clear, and the
    // at-rest pass later sets it and reports the waking.
    body->m_flags = static_cast<unsigned char>((body->m_flags & ~(phBody::kActive | phBody::kAutoFreeze)) | kept);
    if (!body->m_activeNode) {
        bool existed;
        body->m_activeNode = world->m_activeBodies.Insert(body, body->m_bodyId, existed);
    }
    body->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
    body->m_veloc = phVector(0.0f, 0.0f, 0.0f, 1.0f);
    body->m_omega = phVector(0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

// Moves the body to the matrix and carries its joined bodies along rigidly, so the joints between
// them stay closed. The world's leave callback is muted meanwhile and restored at the end.
void phWorldSetMatrixOfJoinedGroup(phWorld* world, phBody* body, const phMatrix& matrix) {
    DynBodyLeaveWorld leaveWorld = world->m_leaveWorldCallback;
    world->m_leaveWorldCallback = nullptr;
    phScratchArray<phBody*, 512> joined(512);
    int count = phWorldGetConnectedBodies(world, body, joined.Get(), 512);
    // Must be taken before the body moves, as it needs the old matrix. Unrotated, a body going
    // from x = 2 to x = 5 gives a shift of 3, and a joined body at x = 3 lands at 6.
    phMatrix delta = body->m_matrix.Inverse() * matrix;
    MoveGroupBody(world, body, matrix);
    for (int i = 0; i < count; i++) MoveGroupBody(world, joined[i], joined[i]->m_matrix * delta);
    world->m_leaveWorldCallback = leaveWorld;
}

void phWorldAddBodyImpulse(phWorld* world, phBody* body, const phVector& deltaVeloc, const phVector& point) {
    // Written as a negation so that a NaN inverse mass is turned away along with zero.
    if (!(body->m_invMass.w > 0.0f)) return;
    if (!body->m_activeNode) Activate(world, body);
    body->AddImpulse(deltaVeloc, point);
}

// ---- built-in joints ---------------------------------------------------------------

phBallConstraint* phWorldCreateBallConstraint(phWorld* world, const phVector& pivot, phBody* child, phBody* parent) {
    phBallConstraint* joint = phBallConstraint::Create(world);
    phWorldAttachJoint(world, joint, child, parent);
    joint->SetPivot(pivot);
    return joint;
}

namespace {

// The joints whose frames come from a pivot and one pin.
template <class T>
T* CreatePinnedJoint(phWorld* world, const phVector& pivot, const phVector& pin, phBody* child, phBody* parent) {
    // T must offer Create and SetPivotAndPin. The joint is attached first so that it already has
    // its bodies when its frames are set.
    T* joint = T::Create(world);
    phWorldAttachJoint(world, joint, child, parent);
    joint->SetPivotAndPin(pivot, pin);
    return joint;
}

}  // namespace

phHingeConstraint* phWorldCreateHingeConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                phBody* child, phBody* parent) {
    return CreatePinnedJoint<phHingeConstraint>(world, pivot, pin, child, parent);
}

phSlidingConstraint* phWorldCreateSlidingConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                    phBody* child, phBody* parent) {
    return CreatePinnedJoint<phSlidingConstraint>(world, pivot, pin, child, parent);
}

phUpVectorConstraint* phWorldCreateUpVectorConstraint(phWorld* world, const phVector& pin, phBody* body) {
    phUpVectorConstraint* joint = phUpVectorConstraint::Create(world);
    // With no second body the joint holds the body to the world, and its twin link stays out of
    // any body's ring.
    phWorldAttachJoint(world, joint, body, nullptr);
    joint->SetPinDir(pin);
    return joint;
}

phUniversalConstraint* phWorldCreateUniversalConstraint(phWorld* world, const phVector& pivot, const phVector& pin0,
                                                        const phVector& pin1, phBody* child, phBody* parent) {
    phUniversalConstraint* joint = phUniversalConstraint::Create(world);
    phWorldAttachJoint(world, joint, child, parent);
    joint->SetPivotAndPins(pivot, pin0, pin1);
    return joint;
}

phCorkscrewConstraint* phWorldCreateCorkscrewConstraint(phWorld* world, const phVector& pivot, const phVector& pin,
                                                        phBody* child, phBody* parent) {
    return CreatePinnedJoint<phCorkscrewConstraint>(world, pivot, pin, child, parent);
}

phVehicleConstraint* phWorldCreateVehicleConstraint(phWorld* world, const phVector& upDir, phBody* chassis) {
    phVehicleConstraint* joint = phVehicleConstraint::Create(world);
    phWorldAttachJoint(world, joint, chassis, nullptr);
    joint->InitChassis(upDir);
    bool existed;
    // Being in this tree makes the dynamics step advance the vehicle's island in sub-steps: a step
    // of 0.02 at a rate of 120 gives 2.4, rounded up to 3.
    world->m_vehicles.Insert(joint, joint, existed);
    return joint;
}
