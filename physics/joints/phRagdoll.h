// Placeholder: the ragdoll records as far as the interface world's lists
// need them; the ragdoll task replaces them with bones, limits and the
// per-bone pass.
#ifndef PH_JOINTS_RAGDOLL_H
#define PH_JOINTS_RAGDOLL_H

#include "core/phList.h"

struct RagdollHeader {
    void* m_userData = nullptr;
};

// The world's ragdolls.
class RagdollList : public phList<RagdollHeader> {
public:
    RagdollHeader* CreateRagdoll();
    void DestroyRagdoll(RagdollHeader* ragdoll);
};

// Ragdolls queued by the step for their per-bone callbacks.
class RagdollUpdateList : public phList<RagdollHeader*> {
public:
    // Calls each queued ragdoll's bone callbacks and unqueues it.
    static void Update(RagdollUpdateList& list);
};

#endif
