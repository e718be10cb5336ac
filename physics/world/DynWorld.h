// The interface world: the engine world followed by what the interface
// itself keeps: the ragdolls, the bodies and joints whose destruction was
// asked while an update ran, the longest sub-step and the in-update flag.
#ifndef PH_WORLD_DYN_WORLD_H
#define PH_WORLD_DYN_WORLD_H

#include "Dyn.h"
#include "joints/phRagdoll.h"
#include "world/phWorld.h"

struct DynWorld : public phWorld {
    // Each deferred tree holds one placeholder entry (null key and value)
    // that draining skips.
    DynWorld();
    // The ragdolls go first, while everything their bones touch is intact.
    ~DynWorld();

    RagdollList m_ragdollList;
    phBodyTree m_deferredBodies;
    phTree<phConstraint*, void*> m_deferredJoints;
    RagdollUpdateList m_ragdollUpdateList;
    float m_maxTimeStep;       // the longest sub-step, seconds
    unsigned char m_inUpdate;  // 1 while a sub-step or a world ray cast runs
    // DynDestroyAllBodies was asked during a sub-step: the world box and the
    // ragdolls are reset when the sub-step ends.
    unsigned char m_destroyAllDeferred;
};

// Handles to engine objects and back.
inline DynWorld* phDynWorld(const DynWorld* world) { return const_cast<DynWorld*>(world); }
inline phBody* phDynBody(const DynBody* body) { return phBody::FromHandle(body); }
inline phConstraint* phDynJoint(const DynJoint* joint) {
    return reinterpret_cast<phConstraint*>(const_cast<DynJoint*>(joint));
}
inline const DynJoint* phJointHandle(const phConstraint* joint) { return reinterpret_cast<const DynJoint*>(joint); }
inline phCollision* phDynCollision(const DynCollision* collision) {
    return reinterpret_cast<phCollision*>(const_cast<DynCollision*>(collision));
}
inline DynCollision* phCollisionHandle(const phCollision* collision) {
    return reinterpret_cast<DynCollision*>(const_cast<phCollision*>(collision));
}
// Three floats widened to a vector with w = 1.
inline phVector phDynVector(const float* v) { return phVector(v[0], v[1], v[2], 1.0f); }

// Destruction that follows the interface's deferral rule: at once between
// updates, at the end of the running sub-step inside one.
void phDynDestroyBody(DynWorld* world, phBody* body);
void phDynDestroyJoint(DynWorld* world, phConstraint* joint);

#endif
