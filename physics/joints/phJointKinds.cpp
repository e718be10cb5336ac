// Placeholder: creation and release of the vehicle joint; the vehicle task
// replaces this file.
#include "joints/phVehicleConstraint.h"
#include "world/phBody.h"
#include "world/phWorld.h"

phVehicleConstraint* phVehicleConstraint::Create(phWorld* world) {
    phVehicleConstraint* joint = world->m_vehiclePool.GetElement();
    joint->Init();
    joint->m_destroyCallback = nullptr;
    joint->m_maxRows = 6;
    joint->m_typeId = kVehicle;
    return joint;
}
void phVehicleConstraint::Remove(phWorld* world) {
    // The destroy callback runs first, while the joint still stands in the world's tree and has
    // not gone back to the pool.
    if (m_destroyCallback) m_destroyCallback(reinterpret_cast<const DynJoint*>(static_cast<phConstraint*>(this)));
    // A joint missing from the tree is passed over; a found entry must go before the release, or
    // the tree would keep a pointer to a pooled joint.
    if (phVehicleTree::phTreeNode* node = world->m_vehicles.Find(this)) world->m_vehicles.Remove(node);
    world->m_vehiclePool.Release(this);
}
void phVehicleConstraint::InitChassis(const phVector& upDir) { m_upDir = upDir; }
void phVehicleConstraint::CollectAllTireContacts(phTree<phBody*, void*>& chassisBodies) { chassisBodies.RemoveAll(); }
