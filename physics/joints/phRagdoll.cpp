// Ragdoll bones, their build and the per-step hand-over of bone frames.
#include "joints/phRagdoll.h"

#include "joints/phBallConstraint.h"
#include "world/DynWorld.h"
#include "world/phBody.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// Just under pi/2 (1.5707963).
constexpr float kHalfPi = 1.570795f;
constexpr float kBoneDamping = 0.003f;

// False for NaN and for both infinities.
bool Finite(float x) { return std::isfinite(x); }

// The frame moved by `offset` expressed on the frame's own axes.
phMatrix Shifted(const phMatrix& frame, const phVector& offset, float sign) {
    // Only the position changes, so a shift with sign 1 followed by one with sign -1 gives the
    // frame back, up to rounding.
    phMatrix m = frame;
    const phVector d = frame.m_front.Scale(offset.x) + frame.m_up.Scale(offset.y) + frame.m_right.Scale(offset.z);
    m.m_posit.x += sign * d.x;
    m.m_posit.y += sign * d.y;
    m.m_posit.z += sign * d.z;
    return m;
}

}  // namespace

// ---- bones ----------------------------------------------------------------------------------

RagdollBone::RagdollBone(RagdollHeader* ragdoll, void* userData, float mass, phCollision* collision,
                         const phVector& size)
    : m_offset(0.5f * size.x, 0.0f, 0.0f, 1.0f),
      m_body(nullptr),
      m_ragdoll(ragdoll),
      m_joint(nullptr),
      m_userData(userData),
      m_world(ragdoll->m_world) {
    const float m = 0.7f * mass;
    float inertia[3] = {m * (size.y * size.y + size.z * size.z) / 12.0f,
                        m * (size.z * size.z + size.x * size.x) / 12.0f,
                        m * (size.x * size.x + size.y * size.y) / 12.0f};
    // The largest moment, ties to the earlier axis; the others are raised
    // to a third of it so that a thin bone does not spin wildly.
    int largest = 0;
    if (inertia[1] > inertia[largest]) largest = 1;
    if (inertia[2] > inertia[largest]) largest = 2;
    // For mass 10 and size (1, 0.1, 0.1), m is 7 and the moments are 0.0117, 0.589 and 0.589. The
    // tie leaves axis 1 as the largest, and the first moment is raised to 0.33 * 0.589 = 0.194.
    for (int i = 0; i < 3; i++)
        if (i != largest) inertia[i] = std::max(inertia[i], 0.33f * inertia[largest]);

    m_body = phWorldCreateBody(ragdoll->m_world, collision);
    m_body->SetMassMatrix(mass, inertia[0], inertia[1], inertia[2]);
    // During the build the body calls the application's force callback directly and carries the
    // application's user data; EndBuild puts the bone's own callback and the bone itself in their
    // place.
    m_body->m_forceAndTorqueCallback = ragdoll->m_forceCallback;
    m_body->m_angularDamping.x = kBoneDamping;
    m_body->m_angularDamping.y = kBoneDamping;
    m_body->m_angularDamping.z = kBoneDamping;
    m_body->m_userData = userData;
}

RagdollBone::~RagdollBone() {
    if (m_body) {
        // The body may outlive the bone for the rest of a running update
        // (destruction is deferred then): nothing of it may lead back here.
        m_body->m_forceAndTorqueCallback = nullptr;
        m_body->m_transformCallback = nullptr;
        m_body->m_userData = nullptr;
        // The bone's own world pointer is needed here, because ~RagdollHeader sets m_ragdoll to
        // null in the bones before it releases the tree.
        phDynDestroyBody(static_cast<DynWorld*>(m_world), m_body);
        m_body = nullptr;
        m_joint = nullptr;
    }
}

void RagdollBone::AttachToParent(const phMatrix& localMatrix) {
    RagdollBone* parent = GetParent();
    const phMatrix parentFrame = parent ? parent->GetGlobalMatrix() : phGetIdentityMatrix();
    // The local matrix stands on the left, so it is applied first and the parent's frame second.
    // The parent frame is the bone frame at its joint point, not the matrix of the parent's body.
    const phMatrix frame = localMatrix * parentFrame;
    // The body sits half a length along the bone's x axis: with size.x = 0.4 its origin lies 0.2
    // in front of the joint point. It is placed before the joint is made, since pivot and limit
    // axes are given in world space.
    m_body->SetMatrix(Shifted(frame, m_offset, 1.0f));
    if (!parent) return;
    m_joint = phWorldCreateBallConstraint(m_ragdoll->m_world, frame.m_posit, parent->m_body, m_body);
    m_joint->SetConeLimitState(true);
    m_joint->SetTwistLimitState(true);
    m_joint->SetLimitFlag2(false);
    // Wide starting limits around the pose at the time of attachment; SetJointLimits replaces
    // them.
    m_joint->SetLimits(frame.m_front, -kHalfPi, kHalfPi, kHalfPi, frame.m_right);
}

void RagdollBone::SetJointLimits(const phVector& pin, float minCone, float maxCone, float maxTwist,
                                 const phVector& refDir) {
    if (m_joint) m_joint->SetLimits(pin, minCone, maxCone, maxTwist, refDir);
}

phMatrix RagdollBone::GetGlobalMatrix() const { return Shifted(m_body->m_matrix, m_offset, -1.0f); }

// Moves this bone's body alone; the frames of child bones are not carried along.
void RagdollBone::SetGlobalMatrix(const phMatrix& frame) { m_body->SetMatrix(Shifted(frame, m_offset, 1.0f)); }

phMatrix RagdollBone::GetLocalMatrix() const {
    const RagdollBone* parent = GetParent();
    const phMatrix parentFrame = parent ? parent->GetGlobalMatrix() : phGetIdentityMatrix();
    // Undoes the product in AttachToParent: local * parent * inverse(parent) leaves local.
    return GetGlobalMatrix() * parentFrame.Inverse();
}

void RagdollBone::ForceCallback(const DynBody* handle) {
    // The user data is the bone only after EndBuild, which is also what installs this callback. It
    // is null once the bone is destroyed, and the bone's m_ragdoll is null once the header is
    // gone, so both are tested.
    const RagdollBone* bone = static_cast<const RagdollBone*>(phBody::FromHandle(handle)->m_userData);
    if (bone && bone->m_ragdoll && bone->m_ragdoll->m_forceCallback) bone->m_ragdoll->m_forceCallback(handle);
}

void RagdollBone::TransformCallback(const DynBody* handle, const float*) {
    const RagdollBone* bone = static_cast<const RagdollBone*>(phBody::FromHandle(handle)->m_userData);
    if (!bone || !bone->m_ragdoll) return;
    RagdollHeader* ragdoll = bone->m_ragdoll;
    // The application is not called from here, only later from RagdollUpdateList::Update. Each
    // moved bone comes through this line, but Queue keeps one entry per ragdoll, so ten moved
    // bones still give one round of bone callbacks.
    static_cast<DynWorld*>(ragdoll->m_world)->m_ragdollUpdateList.Queue(ragdoll);
}

// ---- the ragdoll ----------------------------------------------------------------------------

RagdollHeader::~RagdollHeader() {
    if (m_queueNode) static_cast<DynWorld*>(m_world)->m_ragdollUpdateList.Unqueue(this);
    // A walk of the bone callbacks may still hold the tree: its bones must
    // not lead back to this header.
    if (m_root)
        for (RagdollBone* bone = m_root->GetFirst(); bone; bone = bone->GetNext()) bone->m_ragdoll = nullptr;
    ReleaseRoot();
}

void RagdollHeader::ReleaseRoot() {
    RagdollBone* root = m_root;
    // Cleared before the release, so that nothing run by the destruction of the bones can reach
    // the dying tree through the header. If CallTransformCallbacks holds its own reference, the
    // tree lives on until that walk ends.
    m_root = nullptr;
    if (root) root->Release();
}

void RagdollHeader::BeginBuild() {
    m_building = 1;
    ReleaseRoot();
}

void RagdollHeader::SetForceCallback(DynApplyForceAndTorque callback) {
    // Outside a build the call is silently ignored. Within one it may come before or after
    // AddBone, since ForceCallback reads the header's pointer at each call.
    if (m_building) m_forceCallback = callback;
}

void RagdollHeader::SetTransformCallback(DynRagDollBoneTransform callback) {
    if (m_building) m_boneCallback = callback;
}

RagdollBone* RagdollHeader::AddBone(RagdollBone* parent, void* userData, float mass, const phMatrix& localMatrix,
                                    phCollision* collision, const phVector& size) {
    if (!m_building || !collision) return nullptr;
    // A body needs a positive, finite mass and a real size.
    if (!(mass > 0.0f) || !Finite(mass) || !Finite(size.x) || !Finite(size.y) || !Finite(size.z)) return nullptr;
    // One bad element would spread through the matrix products into the body's frame and on to
    // every bone attached below it.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!Finite(localMatrix[i][j])) return nullptr;
    // A second root would orphan the tree the ragdoll holds.
    if (!parent && m_root) return nullptr;
    // A parent from another ragdoll would put the bone into that tree while its m_ragdoll pointed
    // here.
    if (parent && parent->m_ragdoll != this) return nullptr;

    RagdollBone* bone = new RagdollBone(this, userData, mass, collision, size);
    if (parent) {
        bone->Attach(parent);
        bone->Release();  // the parent's reference keeps it
    } else {
        // The root keeps the reference it was created with; ReleaseRoot gives it up.
        m_root = bone;
    }
    // Has to follow Attach, because it finds the parent through GetParent and would otherwise
    // place the bone as a root, without a joint.
    bone->AttachToParent(localMatrix);
    return bone;
}

void RagdollHeader::EndBuild() {
    m_building = 0;
    if (!m_root) return;
    for (RagdollBone* bone = m_root->GetFirst(); bone; bone = bone->GetNext()) {
        phBody* body = bone->m_body;
        body->m_userData = bone;
        body->m_transformCallback = RagdollBone::TransformCallback;
        body->m_forceAndTorqueCallback = RagdollBone::ForceCallback;
        // A threshold of 0.001 becomes 0.016, while 0.0001 gives 0.0016 and is raised to 0.01. The
        // factor works on the present values, so EndBuild must run once per build: a second call
        // would multiply by 16 again.
        body->m_sleepSpeed = std::max(body->m_sleepSpeed * 16.0f, 0.01f);
        body->m_sleepOmega = std::max(body->m_sleepOmega * 16.0f, 0.01f);
        body->m_sleepSpeedLow = std::max(body->m_sleepSpeedLow * 16.0f, 0.01f);
        body->m_sleepOmegaLow = std::max(body->m_sleepOmegaLow * 16.0f, 0.01f);
    }
}

RagdollBone* RagdollHeader::FindBone(unsigned id) const { return m_root ? m_root->Find(id) : nullptr; }

void RagdollHeader::CallTransformCallbacks() const {
    if (!m_root || !m_boneCallback) return;
    // The callback may destroy this ragdoll: the tree is held until the walk
    // ends.
    RagdollBone* root = m_root;
    // Copied because the header may be gone after any call. If the callback destroys the ragdoll
    // at the second of five bones, the other three are still reported, with a null m_ragdoll.
    DynRagDollBoneTransform callback = m_boneCallback;
    root->AddRef();
    for (RagdollBone* bone = root->GetFirst(); bone; bone = bone->GetNext())
        callback(reinterpret_cast<const DynRagDollBone*>(bone));
    // May drop the last reference and so destroy the bones and their bodies; no member is touched
    // after it.
    root->Release();
}

// ---- lists ----------------------------------------------------------------------------------

RagdollHeader* RagdollList::CreateRagdoll(phWorld* world) {
    // The header lives inside the node, so the returned pointer holds until DestroyRagdoll removes
    // that node.
    RagdollHeader& header = Append()->GetInfo();
    header.m_world = world;
    return &header;
}

void RagdollList::DestroyRagdoll(RagdollHeader* ragdoll) {
    for (phListNode* node = GetFirst(); node; node = node->GetNext())
        if (&node->GetInfo() == ragdoll) {
            // The header ends with its node, so the loop must not step on from here.
            Remove(node);
            return;
        }
}

void RagdollUpdateList::Queue(RagdollHeader* ragdoll) {
    // m_queueNode doubles as the mark that the ragdoll is queued and as the direct way to its
    // node, without a search.
    if (!ragdoll->m_queueNode) ragdoll->m_queueNode = Append(ragdoll);
}

void RagdollUpdateList::Unqueue(RagdollHeader* ragdoll) {
    if (!ragdoll->m_queueNode) return;
    phListNode* node = ragdoll->m_queueNode;
    ragdoll->m_queueNode = nullptr;
    Remove(node);
}

void RagdollUpdateList::RemoveAll() {
    while (GetCount() > 1) Unqueue(GetLast()->GetInfo());
    // The loops here and in Update take a count of 1 to mean an empty queue, so the null first
    // node must exist.
    if (GetCount() == 0) Append(nullptr);
}

void RagdollUpdateList::Update(RagdollUpdateList& list) {
    // The count is read afresh each round, so a ragdoll queued by a callback is still served in
    // this same call.
    while (list.GetCount() > 1) {
        RagdollHeader* ragdoll = list.GetLast()->GetInfo();
        // Unqueued before its callbacks, so that a callback that destroys the
        // ragdoll finds nothing of it left in the queue.
        list.Unqueue(ragdoll);
        ragdoll->CallTransformCallbacks();
    }
}
