// Ragdolls: trees of bones, each bone owning one rigid body, every bone but
// the root held to its parent's body by a ball joint with cone and twist
// limits. The interface world keeps the list of its ragdolls and a queue of
// the ragdolls whose bodies moved in the last step; after each step every
// queued ragdoll hands each of its bones to the application's bone callback.
//
// The bones are reference-counted hierarchy nodes: the ragdoll holds the
// root, each parent holds its children, so releasing the root destroys the
// whole tree, each bone taking its body (and with it the body's joints).
#ifndef PH_JOINTS_RAGDOLL_H
#define PH_JOINTS_RAGDOLL_H

#include "Dyn.h"
#include "core/phBaseNode.h"
#include "core/phList.h"
#include "core/phMatrix.h"

class phBody;
class phCollision;
class phWorld;
class phBallConstraint;
struct RagdollHeader;

class RagdollBone : public phNode<RagdollBone> {
public:
    // A bone of `size` (length along x) whose body, made in the ragdoll's
    // world, carries the full mass with the moments of a box of 0.7 of it,
    // the small moments raised to a third of the largest.
    RagdollBone(RagdollHeader* ragdoll, void* userData, float mass, phCollision* collision, const phVector& size);
    // Destroys the body (and its joints), then the children it alone holds.
    ~RagdollBone() override;

    // A copy would share the body and the joint and destroy them twice:
    // bones are never cloned.
    phRef* CreateClone() const override { return nullptr; }

    // Places the bone at localMatrix in its parent's frame (the world for the
    // root) and joins it to the parent's body.
    void AttachToParent(const phMatrix& localMatrix);
    // The joint's cone and twist limits; nothing for the root.
    void SetJointLimits(const phVector& pin, float minCone, float maxCone, float maxTwist, const phVector& refDir);

    // The bone frame (origin at the joint point) from the body and back.
    phMatrix GetGlobalMatrix() const;
    void SetGlobalMatrix(const phMatrix& frame);
    // The bone frame in its parent's frame.
    phMatrix GetLocalMatrix() const;

    phBody* GetBody() const { return m_body; }
    void* GetUserData() const { return m_userData; }
    phBallConstraint* GetJoint() const { return m_joint; }
    RagdollHeader* GetRagdoll() const { return m_ragdoll; }

    // The body callbacks every bone body gets at the end of a build.
    static void ForceCallback(const DynBody* body);
    static void TransformCallback(const DynBody* body, const float* matrix);

    phVector m_offset;  // (half the length, 0, 0, 1): the body's centre in the bone frame
    phBody* m_body;
    RagdollHeader* m_ragdoll;   // null once the ragdoll is gone (a bone may outlive it in a walk)
    phBallConstraint* m_joint;  // to the parent's body; null for the root
    void* m_userData;
    phWorld* m_world;  // the body's world, for the bone's own destruction
};

struct RagdollHeader {
    explicit RagdollHeader(phWorld* world = nullptr)
        : m_world(world),
          m_root(nullptr),
          m_building(0),
          m_forceCallback(nullptr),
          m_boneCallback(nullptr),
          m_queueNode(nullptr) {}
    // Releases the tree and leaves the world's update queue.
    ~RagdollHeader();

    // Destroys any existing tree; bones may be added until EndBuild.
    void BeginBuild();
    // Hands every bone body to the ragdoll: its callbacks, its user data
    // (the bone) and freeze thresholds 16 times larger.
    void EndBuild();
    void SetForceCallback(DynApplyForceAndTorque callback);
    void SetTransformCallback(DynRagDollBoneTransform callback);
    // Null outside a build, for an unusable mass, size or shape, and for a
    // second root (the ragdoll keeps its tree).
    RagdollBone* AddBone(RagdollBone* parent, void* userData, float mass, const phMatrix& localMatrix,
                         phCollision* collision, const phVector& size);
    // The first bone in post-order whose name id is id; null without a root.
    RagdollBone* FindBone(unsigned id) const;
    // The bone callback with every bone in post-order (when both exist).
    void CallTransformCallbacks() const;

    phWorld* m_world;
    RagdollBone* m_root;
    int m_building;
    DynApplyForceAndTorque m_forceCallback;
    DynRagDollBoneTransform m_boneCallback;
    phList<RagdollHeader*>::phListNode* m_queueNode;

private:
    void ReleaseRoot();
    RagdollHeader(const RagdollHeader&) = delete;
    RagdollHeader& operator=(const RagdollHeader&) = delete;
};

// The world's ragdolls, each header held inside its list node.
class RagdollList : public phList<RagdollHeader> {
public:
    RagdollHeader* CreateRagdoll(phWorld* world);
    // A ragdoll not in the list is left alone.
    void DestroyRagdoll(RagdollHeader* ragdoll);
};

// Ragdolls queued by the step for their bone callbacks, behind one permanent
// first node.
class RagdollUpdateList : public phList<RagdollHeader*> {
public:
    RagdollUpdateList() { Append(nullptr); }
    ~RagdollUpdateList() { RemoveAll(); }
    // Adds the ragdoll once; it stays queued until Update or RemoveAll.
    void Queue(RagdollHeader* ragdoll);
    // Takes the ragdoll out of the queue (a ragdoll being destroyed).
    void Unqueue(RagdollHeader* ragdoll);
    // Unqueues every ragdoll; the permanent node stays.
    void RemoveAll();
    // Last queued first: calls each ragdoll's bone callbacks and unqueues it.
    static void Update(RagdollUpdateList& list);
};

#endif
