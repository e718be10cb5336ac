// phBody: the engine's rigid body. A plain record taken from the world's
// body pool (and built on the stack as a temporary by queries): pose,
// velocities, the force and torque of the running step, mass properties
// with their inverses, the box the broad phase files it by, the at-rest
// thresholds, the caller's callbacks and the flag byte.
#ifndef PH_WORLD_BODY_H
#define PH_WORLD_BODY_H

#include "Dyn.h"
#include "contacts/phMeshAxisMemory.h"
#include "core/phList.h"
#include "core/phMatrix.h"
#include "core/phTree.h"
#include "core/phVector.h"

class phBody;
class phCollision;
class phWorld;
class phLink;
class phBroadPhaseCell;

// One entry of a broad-phase cell's sorted list: the body and its key (the
// minimum of the body's box on that list's axis).
struct phSortArrayEntry {
    phBody* m_body;
    float m_key;
};

typedef phTree<phBody*, void*> phBodyTree;
// The active set is keyed by body id (creation order), so that the step
// walks its islands in an order the scene fixes, whatever the addresses
// the bodies were given.
typedef phTree<phBody*, int> phActiveBodyTree;
typedef phList<phSortArrayEntry> phSortList;
typedef phList<phBody*> phBodyList;

class phBody {
public:
    // Flag bits (m_flags).
    enum : unsigned char {
        kActive = 1,           // awake; the activation callback was last told 1
        kAutoFreeze = 2,       // may leave the active set when at rest
        kAtRest = 4,           // passed the at-rest test (or static)
        kKeepMomentum = 8,     // a mass change keeps the angular momentum
        kJointCollision = 16,  // joined bodies collide unless a joint switches it off
        kContinuous = 32,      // continuous collision: the box is widened by the motion
        kFrictionLimit = 64,   // held at its friction limit on the static world in this step
        kRefileDeferred = 128  // the broad phase re-files the body after its pair pass
    };
    // A new body's flags: active, auto-freeze, at rest, joint collision.
    static constexpr unsigned char kNewBodyFlags = 0x17;

    // The rotation is the identity; the world sets everything else.
    phBody() { m_rotation = phQuaternion(0.0f, 0.0f, 0.0f, 1.0f); }
    ~phBody() {}

    // Static (inverse mass 0) when the collision is a polygon soup or the
    // mass is 1e15 or more; otherwise the mass and inertias with their
    // reciprocals (the angular momentum kept under flag bit 3). The reported
    // mass follows.
    void SetMassMatrix(float mass, float Ixx, float Iyy, float Izz);
    // The (Ixx, Iyy, Izz, mass) reported to the caller: a polygon soup
    // reports 2e15, and anything at or above 1e15 reports 1e15 throughout.
    void SetApparentMass(const phVector& mass);
    // Pose, rotation quaternion, global centre of mass, collision matrix and
    // box, broad-phase cell.
    void SetMatrix(const phMatrix& matrix);
    void SetCollision(phCollision* collision);
    void UpdateCollisionMatrix(float timestep);
    // One step of semi-implicit integration of m_accel (force) and m_alpha
    // (torque); they are left holding the accelerations.
    void IntegrateMotion(float timestep);
    // The angular part of IntegrateMotion for a body that makes its own
    // gyroscopic turn (m_freeTurn).
    void IntegrateKeepingMomentum(float timestep);
    // Keeps the step's force and torque, integrates, calls the transform
    // callback and refreshes the collision matrix and box.
    void UpdateMotion(float timestep);
    // The velocities one step ahead under the current force and torque; the
    // body is not changed.
    void PredictVelocity(float timestep, phVector& veloc, phVector& omega) const;
    // Moves the centre of mass by `move` and turns the body about it by the
    // world-space rotation vector `turn`; the velocities stay as they are.
    void Displace(const phVector& move, const phVector& turn);
    // The world-space inverse inertia (position row: the body's position).
    phMatrix CalcInvInertiaMatrix() const;
    // Gives the point the exact velocity change.
    void AddImpulse(const phVector& deltaVeloc, const phVector& point);
    void AddBuoyancyForce(float fluidDensity, float fluidLinearViscosity, float fluidAngularViscosity,
                          const phVector& gravity, DynGetBuoyancyPlane planeCallback, void* context);
    // Casts p0-p1 (world space) against the body's collision: a hit nearer
    // than maxT and within the segment calls the filter and returns what it
    // returns; otherwise maxT.
    float RayCast(const phVector& p0, const phVector& p1, DynWorldRayFilterCallback filter,
                  DynWorldRayPrefilterCallback preFilter, void* userData, float maxT) const;

    // The body-axis torque-free step of Euler's equations at the step's
    // midpoint from the spin `start`: `spin` is the spin at the end, `mid`
    // the mean of the two, the axis (body axes) the body turns about, by
    // 2 atan(h |mid| / 2). The momentum's length is kept exactly and its
    // energy to the solve's accuracy, never above the start.
    static void GyroscopicStep(const double start[3], const phVector& inertia, double timestep, double spin[3],
                               double mid[3]);
    // Takes the work of m_gyroTorque over the step (from veloc0 and omega0
    // to m_veloc and m_omega) out of the spin while the body lies above its
    // start by m_gyroCredit.
    void HoldGyroscopicWork(const phVector& veloc0, const phVector& omega0, float timestep);
    // The energy of a spin (world axes) and of a centre's velocity, in
    // double, with the body's present moments, axes and mass.
    double SpinEnergy(const phVector& omega) const;
    double MoveEnergy(const phVector& veloc) const;

    bool IsStatic() const { return m_invMass.w == 0.0f; }
    const DynBody* GetHandle() const { return reinterpret_cast<const DynBody*>(this); }
    static phBody* FromHandle(const DynBody* body) { return reinterpret_cast<phBody*>(const_cast<DynBody*>(body)); }

    phMatrix m_matrix;
    phMatrix m_collisionWorldMatrix;
    phQuaternion m_rotation;
    phVector m_veloc;
    phVector m_omega;
    phVector m_accel;
    phVector m_alpha;
    phVector m_mass;     // (Ixx, Iyy, Izz, mass)
    phVector m_invMass;  // reciprocals; all 0 for a static body
    phVector m_localCentreOfMass;
    phVector m_globalCentreOfMass;
    phVector m_minAABB;
    phVector m_maxAABB;
    phVector m_angularDamping;
    phVector m_apparentMass;
    phVector m_netForce;
    phVector m_netTorque;
    // The force and torque the force callback gave the body for this step,
    // before any joint or contact adds its own: what the joints' give-back
    // of a swing's energy is measured against.
    phVector m_appliedForce;
    phVector m_appliedTorque;
    float m_sleepSpeed;
    float m_sleepOmega;
    float m_sleepSpeedLow;
    float m_sleepOmegaLow;
    float m_linearDamping;
    // Energy the joints of the body's island may still give back to its
    // swing: what earlier steps' energy checks held back (kept on the
    // island's first body).
    float m_swingCredit;
    long long m_stepStamp;
    long long m_pairStamp;
    // The world's step mark when the body was last placed (SetMatrix): a
    // contact it kept while asleep holds only if neither body was placed
    // since the contact was refreshed.
    long long m_placedMark = -1;
    // Where the first placement since the world's last step found the body
    // (m_placedFromKnown false for a body created since: it was nowhere).
    // Bodies moved together keep the overlap they were in: the placement
    // did not build it.
    phMatrix m_placedFrom;
    bool m_placedFromKnown = false;
    int m_bodyId;
    int m_reserved;
    int m_islandSlot;
    int m_materialGroupID;
    phWorld* m_world;
    void* m_userData;
    phActiveBodyTree::phTreeNode* m_activeNode;
    phCollision* m_collision;
    phLink* m_firstLink;
    phBroadPhaseCell* m_broadPhaseCell;
    phSortList::phListNode* m_sortNode[3];
    phBodyList::phListNode* m_movedNode;
    DynBodyActivationState m_activationCallback;
    DynBodyDestructor m_destructorCallback;
    DynSetTransform m_transformCallback;
    DynApplyForceAndTorque m_forceAndTorqueCallback;
    unsigned char m_flags;
    // With the Coriolis option: the body is alone in its island this step
    // and the integration makes its gyroscopic turn (set by the solver's
    // body preparation).
    bool m_freeTurn;
    // With the Coriolis option on a body held by joints or contacts: the
    // gyroscopic torque the body preparation added to m_alpha this step,
    // whose work the integration takes back out (zero otherwise).
    phVector m_gyroTorque;
    // How far a held Coriolis body lies below its energy at the start of
    // its account (the applied forces' work counted in): what its
    // gyroscopic torque may still lift it by. Below zero, the torque's work
    // is taken back out.
    float m_gyroCredit;
    // The narrow phase's directions against the last mesh the body met.
    phMeshAxisMemory m_meshAxes;
};

#endif
