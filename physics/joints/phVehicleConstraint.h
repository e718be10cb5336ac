// phVehicleConstraint: a one-body joint that turns a chassis body into a
// vehicle with tires. Tires are not bodies of the world: each is a record
// inside the vehicle with its own mass, spin and suspension, and a tire
// shape that the vehicle adds to the chassis's compound collision, so that
// the ordinary pair pass finds the tires' contacts. Every step the vehicle
// takes those contacts away from the general contact solver, solves its own
// small system of chassis, tires and contact rows, and hands the general
// solver no rows at all: its whole effect reaches the world as a force and
// a torque on the chassis plus reactions on the bodies the tires touch.
#ifndef PH_JOINTS_VEHICLE_CONSTRAINT_H
#define PH_JOINTS_VEHICLE_CONSTRAINT_H

#include "Dyn.h"
#include "core/phConstraint.h"
#include "core/phList.h"
#include "core/phMatrix.h"
#include "core/phTree.h"

class phTireCollision;
class phVehicleConstraint;

// One tire (held inside its list node; the node is the tire's handle).
struct alignas(16) phTireRecord {
    phMatrix m_localMatrix;        // the tire's frame in chassis space (steering turns it)
    phMatrix m_quarterTurn;        // a quarter turn about the vehicle's up direction
    phQuaternion m_localRotation;  // the rotation of the local matrix as added
    phVector m_pin;                // the axle in tire space, unit
    phVector m_chassisReaction;    // force of the tire's attachment on the chassis, last solve
    float m_mass;
    float m_width;
    float m_radius;
    float m_suspensionShock;   // damper c
    float m_suspensionSpring;  // spring k
    float m_suspensionLength;  // kept for the caller
    void* m_userData;
    unsigned m_collisionId;
    phTireCollision* m_shape;
    phVehicleConstraint* m_vehicle;
    float m_inertia;
    float m_invMass;
    float m_invInertia;
    // Inputs, reset before each tire callback.
    float m_load;
    float m_axleTorque;
    // Outputs.
    float m_sideSpeed;
    float m_longitudinalSpeed;
    // Inputs of the friction and brake rows.
    float m_lateralSoftness;
    float m_lateralSlideSpeed;
    float m_longitudinalSoftness;
    float m_longitudinalSlideSpeed;
    float m_brakeAcceleration;
    float m_brakeLimit;
    // State carried from step to step.
    float m_suspensionPosit;
    float m_angle;
    float m_suspensionSpeed;
    float m_spin;
    int m_solverIndex;
    unsigned char m_airborne;
    unsigned char m_longitudinalSliding;
    unsigned char m_lateralSliding;
};

class phVehicleConstraint : public phConstraint {
public:
    typedef phTireRecord phTire;
    typedef phList<phTireRecord>::phListNode TireNode;
    static constexpr unsigned short kTypeId = kVehicle;
    // The solver's tables hold tire body indexes below 32 (bodies 0 and 1
    // are the world and the chassis).
    enum { kMaxTires = 30 };

    // From the world's vehicle pool: no tires, callbacks or solver words.
    static phVehicleConstraint* Create(phWorld* world);
    void SetDestructorCallback(phConstraintDestructorCallback callback) override { m_destroyCallback = callback; }
    void SetTireCallback(DynVehicleTireUpdate callback) { m_tireCallback = callback; }
    // Leaves the world's vehicle set, removes every tire, goes back to the
    // pool and unmarks the chassis.
    void Remove(phWorld* world) override;
    // The per-step update: the tire callback, the vehicle's own solve, the
    // chassis's change of motion turned into its force and torque. No rows.
    int BuildJacobianRows(phJointRowParams& params) override;
    // Stores the up direction in chassis space and makes the chassis's
    // collision a compound that carries the chassis mark.
    void InitChassis(const phVector& upDir);

    // Null when the vehicle holds its most tires, for a mass, width or
    // radius that is 0 or not finite, a pin without length or any other
    // value that is not finite. Negative values count as their sizes.
    TireNode* AddTire(const phMatrix& localMatrix, const phVector& pin, float mass, float width, float radius,
                      float suspensionShock, float suspensionSpring, float suspensionLength, void* userData,
                      unsigned collisionId);
    // A tire of another vehicle, or null, is ignored.
    void RemoveTire(TireNode* tire);
    void ResetTires();
    // The tire's frame in chassis space: spun about its pin, moved by the
    // suspension.
    phMatrix GetTireMatrix(const phTire& tire) const;
    // Turns the tire's frame about the vehicle's up direction by the angle
    // from its frame as added.
    void SetTireSteerAngle(phTire& tire, float angle);
    bool OwnsTire(const TireNode* tire) const;

    // Moves the contacts of the chassis's tires into the tire shapes.
    static void CollectTireContacts(phVehicleConstraint* vehicle);
    // Runs CollectTireContacts for each chassis the pair pass marked, and
    // empties the set.
    static void CollectAllTireContacts(phTree<phBody*, void*>& chassisBodies);

    phList<phTireRecord>& GetTires() { return m_tires; }
    const phVector& GetUpDir() const { return m_upDir; }
    phVector GetWorldUp() const;

    phVector m_upDir;  // chassis space, unit, w 1
    phList<phTireRecord> m_tires;
    phJointRowParams* m_rowParams = nullptr;
    DynVehicleTireUpdate m_tireCallback = nullptr;
    phConstraintDestructorCallback m_destroyCallback = nullptr;
    int m_solverWords[2] = {0, 0};

    ~phVehicleConstraint() override;
};

// The world's vehicle joints and the vehicle sub-step rate.
class phVehicleTree : public phTree<phVehicleConstraint*, void*> {
public:
    phVehicleTree() : m_rate(179.0f) {}
    float m_rate;
};

#endif
