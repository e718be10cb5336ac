// Placeholder: creation and pooled release of the joint kinds whose rows
// are not built yet; the joint, vehicle and ragdoll tasks replace this file.
#include "joints/phBallConstraint.h"
#include "joints/phHingeConstraint.h"
#include "joints/phRagdoll.h"
#include "joints/phSlidingConstraint.h"
#include "joints/phUpVectorConstraint.h"
#include "joints/phVehicleConstraint.h"
#include "world/phBody.h"
#include "world/phWorld.h"

namespace {

// A pooled joint tells its destroy callback, then waits on its pool's free
// list.
template <class T> void RemovePooled(T* joint, phWorld* world, phPoolContainer<T>& pool) {
    joint->phBilateralConstraint::Remove(world);
    pool.Release(joint);
}

}  // namespace

phBallConstraint* phBallConstraint::Create(phWorld* world) {
    return phCreatePooledJoint(world->m_ballPool, kBall, 6);
}
void phBallConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_ballPool); }
void phBallConstraint::SetPivot(const phVector& pivot) { SetPivotAndPin(pivot, m_body0->m_matrix.m_front); }

phHingeConstraint* phHingeConstraint::Create(phWorld* world) {
    return phCreatePooledJoint(world->m_hingePool, kHinge, 6);
}
void phHingeConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_hingePool); }

phCorkscrewConstraint* phCorkscrewConstraint::Create(phWorld* world) {
    return phCreatePooledJoint(world->m_corkscrewPool, kCorkscrew, 6);
}
void phCorkscrewConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_corkscrewPool); }

phSlidingConstraint* phSlidingConstraint::Create(phWorld* world) {
    return phCreatePooledJoint(world->m_slidingPool, kSliding, 6);
}
void phSlidingConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_slidingPool); }

phUniversalConstraint* phUniversalConstraint::Create(phWorld* world) {
    return phCreatePooledJoint(world->m_universalPool, kUniversal, 6);
}
void phUniversalConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_universalPool); }

phUpVectorConstraint* phUpVectorConstraint::Create(phWorld* world) {
    phUpVectorConstraint* joint = phCreatePooledJoint(world->m_upVectorPool, kUpVector, 2);
    joint->SetStiffness(0.995f);
    return joint;
}
void phUpVectorConstraint::Remove(phWorld* world) { RemovePooled(this, world, world->m_upVectorPool); }
void phUpVectorConstraint::SetPinDir(const phVector& pin) { SetPivotAndPin(m_body0->m_matrix.m_posit, pin); }

phVehicleConstraint* phVehicleConstraint::Create(phWorld* world) {
    phVehicleConstraint* joint = world->m_vehiclePool.GetElement();
    joint->Init();
    joint->m_destroyCallback = nullptr;
    joint->m_maxRows = 6;
    joint->m_typeId = kVehicle;
    return joint;
}
void phVehicleConstraint::Remove(phWorld* world) {
    if (m_destroyCallback) m_destroyCallback(reinterpret_cast<const DynJoint*>(static_cast<phConstraint*>(this)));
    if (phVehicleTree::phTreeNode* node = world->m_vehicles.Find(this)) world->m_vehicles.Remove(node);
    world->m_vehiclePool.Release(this);
}
void phVehicleConstraint::InitChassis(const phVector& upDir) { m_upDir = upDir; }
void phVehicleConstraint::CollectAllTireContacts(phTree<phBody*, void*>& chassisBodies) { chassisBodies.RemoveAll(); }

RagdollHeader* RagdollList::CreateRagdoll() { return &Append()->GetInfo(); }
void RagdollList::DestroyRagdoll(RagdollHeader* ragdoll) {
    for (phListNode* node = GetFirst(); node; node = node->GetNext())
        if (&node->GetInfo() == ragdoll) {
            Remove(node);
            return;
        }
}
void RagdollUpdateList::Update(RagdollUpdateList& list) { list.RemoveAll(); }
