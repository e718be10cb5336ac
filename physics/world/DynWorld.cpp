// The interface's world functions: creation and destruction, the memory
// hooks, solver choices, the world box, queries, freezing, and the update
// with its clamp, its sub-steps and the deferred destruction.
#include "world/DynWorld.h"

#include "core/phMemory.h"

#include <cmath>
#include <new>

namespace {

const float kMaxStep = 1.0f / 60.0f;  // 0.0166666675

void ResetWorldBox(DynWorld* world) {
    world->m_broadPhase.BroadPhaseSetWorldSize(phVector(-100.0f, -100.0f, -100.0f, 1.0f),
                                               phVector(100.0f, 100.0f, 100.0f, 1.0f));
}

// The first real entry of a deferred tree (past its placeholder).
template <class T>
typename phTree<T, void*>::phTreeNode* FirstQueued(phTree<T, void*>& tree) {
    typename phTree<T, void*>::phTreeNode* node = tree.Minimum();
    if (node && node->GetKey() == nullptr) node = node->Next();
    return node;
}

template <class T>
void Forget(phTree<T, void*>& tree, T object) {
    if (typename phTree<T, void*>::phTreeNode* node = tree.Find(object)) tree.Remove(node);
}

template <class T>
void ForgetAll(phTree<T, void*>& tree) {
    while (typename phTree<T, void*>::phTreeNode* node = FirstQueued(tree)) tree.Remove(node);
}

void DestroyAllBodiesNow(DynWorld* world) {
    ForgetAll(world->m_deferredJoints);
    ForgetAll(world->m_deferredBodies);
    ResetWorldBox(world);
    world->m_ragdollUpdateList.RemoveAll();
    world->m_ragdollList.RemoveAll();
    while (phBodyTree::phTreeNode* root = world->m_bodyTree.GetRoot()) phWorldDestroyBody(world, root->GetInfo());
}

// Joints first, then bodies (which take their remaining joints along). Each
// destruction may run callbacks that destroy more, so the trees are read
// again from the start every time.
void DrainDeferred(DynWorld* world) {
    while (phTree<phConstraint*, void*>::phTreeNode* node = FirstQueued(world->m_deferredJoints)) {
        phConstraint* joint = node->GetInfo();
        world->m_deferredJoints.Remove(node);
        phWorldDestroyJoint(world, joint);
    }
    while (phBodyTree::phTreeNode* node = FirstQueued(world->m_deferredBodies)) {
        phBody* body = node->GetInfo();
        world->m_deferredBodies.Remove(node);
        phDynDestroyBody(world, body);
    }
    if (world->m_destroyAllDeferred) {
        world->m_destroyAllDeferred = 0;
        ResetWorldBox(world);
        world->m_ragdollUpdateList.RemoveAll();
        world->m_ragdollList.RemoveAll();
    }
}

}  // namespace

DynWorld::~DynWorld() {
    m_ragdollUpdateList.RemoveAll();
    m_ragdollList.RemoveAll();
}

DynWorld::DynWorld() : m_maxTimeStep(kMaxStep), m_inUpdate(0), m_destroyAllDeferred(0) {
    bool existed;
    m_deferredBodies.Insert(nullptr, nullptr, existed);
    m_deferredJoints.Insert(nullptr, nullptr, existed);
}

// While a sub-step runs the object only joins its deferred tree (once,
// whatever the number of requests).
template <class T>
bool Deferred(DynWorld* world, phTree<T, void*>& tree, T object) {
    if (!world->m_inUpdate) return false;
    bool existed;
    tree.Insert(object, object, existed);
    return true;
}

void phDynDestroyBody(DynWorld* world, phBody* body) {
    if (Deferred(world, world->m_deferredBodies, body)) return;
    // Anything queued that goes with the body is forgotten first.
    Forget(world->m_deferredBodies, body);
    if (phLink* first = body->m_firstLink) {
        phLink* link = first;
        do {
            Forget(world->m_deferredJoints, link->m_joint);
            link = link->m_twin->m_next;
        } while (link != first);
    }
    phWorldDestroyBody(world, body);
}

void phDynDestroyJoint(DynWorld* world, phConstraint* joint) {
    if (Deferred(world, world->m_deferredJoints, joint)) return;
    Forget(world->m_deferredJoints, joint);
    phWorldDestroyJoint(world, joint);
}

DynWorld* DynCreate(DynAllocMemory mallocHook, DynFreeMemory freeHook) {
    if (mallocHook && freeHook)
        phSetMemoryAllocators(mallocHook, freeHook);
    else
        phSetMemoryAllocators(nullptr, nullptr);
    void* memory = DynAlloc(static_cast<int>(sizeof(DynWorld)));
    DynWorld* world;
    try {
        world = new (memory) DynWorld();
    } catch (...) {
        DynFree(memory, static_cast<int>(sizeof(DynWorld)));
        throw;
    }
    ResetWorldBox(world);
    return world;
}

void DynDestroy(const DynWorld* handle) {
    if (!handle) return;
    DynWorld* world = phDynWorld(handle);
    world->~DynWorld();
    DynFree(world, static_cast<int>(sizeof(DynWorld)));
}

void DynDestroyAllBodies(const DynWorld* handle) {
    DynWorld* world = phDynWorld(handle);
    if (world->m_inUpdate) {
        // Like single destruction: every body goes when the sub-step ends.
        for (phBodyTree::phTreeNode* node = world->m_bodyTree.Minimum(); node; node = node->Next()) {
            bool existed;
            world->m_deferredBodies.Insert(node->GetInfo(), node->GetInfo(), existed);
        }
        world->m_destroyAllDeferred = 1;
        return;
    }
    DestroyAllBodiesNow(world);
}

void* DynAlloc(int sizeInBytes) { return sizeInBytes > 0 ? phMalloc(static_cast<std::size_t>(sizeInBytes)) : nullptr; }
void DynFree(void* ptr, int) { phFree(ptr); }

void DynSetPlatformArchitecture(const DynWorld* world, int mode) {
    phWorldSetSolverArchitecture(phDynWorld(world), mode);
}
void DynSetSolverModel(const DynWorld* world, int model) { phWorldSetSolverModel(phDynWorld(world), model); }
void DynSetFrictionModel(const DynWorld* world, int model) { phWorldSetFrictionModel(phDynWorld(world), model); }
float DynGetTimeStep(const DynWorld* world) { return phWorldGetTimeStep(world); }

void DynSetMinimumFrameRate(const DynWorld* handle, float frameRate) {
    DynWorld* world = phDynWorld(handle);
    // A rate that is not finite is refused: the sub-step stays as it was
    // and later updates keep running.
    if (!std::isfinite(frameRate)) return;
    if (!(frameRate >= 59.9999962f))
        world->m_maxTimeStep = kMaxStep;
    else if (frameRate > 999.999939f)
        world->m_maxTimeStep = 0.001f;
    else
        world->m_maxTimeStep = 1.0f / frameRate;
}

void DynSetWorldSize(const DynWorld* world, const float* minPoint, const float* maxPoint) {
    // A box with a corner that is not finite is refused: the world keeps its box.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(minPoint[i]) || !std::isfinite(maxPoint[i])) return;
    phDynWorld(world)->m_broadPhase.BroadPhaseSetWorldSize(phDynVector(minPoint), phDynVector(maxPoint));
}

void DynUpdate(const DynWorld* handle, float timestep) {
    DynWorld* world = phDynWorld(handle);
    // An update asked from inside a callback of the running one would step
    // the world under its own feet: it does nothing.
    if (world->m_inUpdate) return;
    // A step that is not finite is refused: the world stays where it is.
    if (!std::isfinite(timestep)) return;
    float step = timestep;
    if (!(step >= 0.001f))
        step = 0.001f;
    else if (step > kMaxStep)
        step = kMaxStep;
    float count = std::ceil(step / (1.0e-10f + world->m_maxTimeStep));
    int n = static_cast<int>(count);
    if (n < 1) return;
    float subStep = step / static_cast<float>(n);
    for (int i = 0; i < n; i++) {
        world->m_inUpdate = 1;
        phWorldUpdate(world, subStep);
        RagdollUpdateList::Update(world->m_ragdollUpdateList);
        world->m_inUpdate = 0;
        DrainDeferred(world);
    }
}

void DynWorldForEachBodyDo(const DynWorld* world, DynBodyIterator callback) {
    if (!callback) return;
    phBodyTree::phTreeNode* node = phDynWorld(world)->m_bodyTree.Minimum();
    while (node) {
        // The next one first: the callback may destroy this body.
        phBodyTree::phTreeNode* next = node->Next();
        callback(node->GetInfo()->GetHandle());
        node = next;
    }
}

void DynWorldForEachBodyInAABBDo(const DynWorld* world, const float* p0, const float* p1, DynBodyIterator callback) {
    // A box with a corner that is not finite visits nothing, as a box of
    // NaN never did.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p0[i]) || !std::isfinite(p1[i])) return;
    phDynWorld(world)->m_broadPhase.BroadPhaseForEachBodyInAABB(phVector(p0[0], p0[1], p0[2], 0.0f),
                                                                phVector(p1[0], p1[1], p1[2], 0.0f), callback);
}

void DynWorldRayCast(const DynWorld* world, const float* p0, const float* p1, DynWorldRayFilterCallback filter,
                     void* userData, DynWorldRayPrefilterCallback prefilter) {
    if (!filter) return;
    // A segment with an end that is not finite hits nothing.
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p0[i]) || !std::isfinite(p1[i])) return;
    // A filter that destroys bodies (the one it hears of, or all) must not
    // pull them from under the walk: destruction waits for the end of the
    // cast, as it waits for the end of a sub-step.
    DynWorld* w = phDynWorld(world);
    const unsigned char outer = w->m_inUpdate;
    w->m_inUpdate = 1;
    w->m_broadPhase.BroadPhaseRayCast(phDynVector(p0), phDynVector(p1), filter, prefilter, userData);
    w->m_inUpdate = outer;
    if (!outer) DrainDeferred(w);
}

void DynWorldFreezeBody(const DynWorld* world, const DynBody* body) {
    phWorldFreezeBody(phDynWorld(world), phDynBody(body));
}
void DynWorldUnfreezeBody(const DynWorld* world, const DynBody* body) {
    phWorldUnfreezeBody(phDynWorld(world), phDynBody(body));
}
void DynSetBodyLeaveWorldEvent(const DynWorld* world, DynBodyLeaveWorld callback) {
    phWorldSetLeaveWorldCallback(phDynWorld(world), callback);
}
void DynWorldSetUserData(const DynWorld* world, void* userData) { phWorldSetUserData(phDynWorld(world), userData); }
void* DynWorldGetUserData(const DynWorld* world) { return phWorldGetUserData(world); }
int DynWorldGetVersion(const DynWorld*) { return 153; }
