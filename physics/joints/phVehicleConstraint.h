// Placeholder: the vehicle joint and the world's vehicle set as far as the
// world's pool, creator and step need them; the vehicle task replaces them
// with the chassis, its tires and their contacts.
#ifndef PH_JOINTS_VEHICLE_CONSTRAINT_H
#define PH_JOINTS_VEHICLE_CONSTRAINT_H

#include "core/phConstraint.h"
#include "core/phMatrix.h"
#include "core/phTree.h"

class phVehicleConstraint : public phConstraint {
public:
    static phVehicleConstraint* Create(phWorld* world);
    void SetDestructorCallback(phConstraintDestructorCallback callback) override { m_destroyCallback = callback; }
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
    void InitChassis(const phVector& upDir);

    // Placeholder: gathers the chassis contacts that touch the vehicle's
    // tires (vehicle task); the vehicle sub-steps call it after each
    // contact refresh.
    static void CollectTireContacts(phVehicleConstraint*) {}
    // Runs each chassis's tire-contact collection and empties the tree.
    static void CollectAllTireContacts(phTree<phBody*, void*>& chassisBodies);

    phConstraintDestructorCallback m_destroyCallback = nullptr;
    phVector m_upDir;
};

// The world's vehicle joints and the vehicle sub-step rate.
class phVehicleTree : public phTree<phVehicleConstraint*, void*> {
public:
    phVehicleTree() : m_rate(179.0f) {}
    float m_rate;
};

#endif
