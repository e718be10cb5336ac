// phConstraint: the base of every joint and of the contact joint. It names
// the two bodies (body 1 null: the static world), carries the user's data,
// the joint's row limit and kind, and the words and flags that the world and
// the solver read. Derived classes supply the rows.
//
// This is the one constraint class of the engine: the row block type and the
// row helpers that joints and contacts write their rows with belong to this
// class too, and go in the section marked below.
#ifndef PH_CORE_CONSTRAINT_H
#define PH_CORE_CONSTRAINT_H

#include "core/phMemory.h"
#include "core/phVector.h"

#include <cstddef>

class phBody;
class phLink;
class phWorld;
class phConstraint;
struct DynJoint;

// Run when the world destroys a joint that has one. It receives the joint's
// interface handle (the joint's own address).
typedef void (*phConstraintDestructorCallback)(const DynJoint* joint);

// The Jacobian of one row: a linear and an angular part for each body. Every
// row helper writes 0 into the w component of each vector it writes (the
// vector solver sums all four lanes).
struct phJacobianPair {
    phVector m_linear;
    phVector m_angular;
};
struct phJacobian {
    phJacobianPair m_body0;
    phJacobianPair m_body1;
};

// The force bounds of one row, the row whose force scales them (-1 plain,
// -2 contact normal, -3 bounded by the user, 0 or more a friction row scaled
// by that row of the same joint) and where the solver writes the row's force
// (it also reads it back as next step's starting force).
struct phRowBound {
    float m_lower;
    float m_upper;
    int m_normalIndex;
    float* m_force;
};

// The row block the solver hands to a joint's BuildJacobianRows: the world,
// the step and its inverse, and room for 48 rows.
struct phJointRowParams {
    enum { kMaxRows = 48 };

    phWorld* m_world;
    float m_timestep;
    float m_invTimestep;
    phJacobian m_jacobian[kMaxRows];
    phRowBound m_bounds[kMaxRows];
    float m_accel[kMaxRows];
    float m_stiffness[kMaxRows];
};

class phConstraint {
public:
    // The kind of a joint (m_typeId). User joints take kUser + their own kind.
    enum : unsigned short {
        kBall = 0,
        kHinge = 1,
        kSliding = 2,
        kContact = 3,
        kUpVector = 4,
        kUniversal = 5,
        kCorkscrew = 6,
        kVehicle = 8,
        kUser = 9
    };

    phConstraint() : m_stepStamp(0) { Clear(); }

    virtual void SetDestructorCallback(phConstraintDestructorCallback callback) = 0;
    virtual float GetStiffness() const { return 1.0f; }
    virtual void SetStiffness(float) {}
    // Back to a fresh joint: no bodies, no user data, no link; 6 rows at
    // most, kind 9 (user), the two bodies do not collide, no solver mark.
    // Derived joints call it when they take the joint from a pool, then set
    // their own kind and row limit.
    virtual void Init() { Clear(); }
    virtual ~phConstraint() {}
    // Hands the joint back to the world (its pool) after it is unlinked.
    virtual void Remove(phWorld* world) = 0;
    // 1 for the two-body jointed constraints; the world walks bodies joined
    // through them.
    virtual int IsBilateral() const { return 0; }
    // A float query that every constraint of this engine answers with 0.
    virtual float GetQueryValue() const { return 0.0f; }
    // Fills the joint's rows of the solver's row block and returns how many
    // it wrote.
    virtual int BuildJacobianRows(phJointRowParams& params) = 0;
    // Moves the joint's bodies back to where the joint holds them (and may
    // turn their velocities to match); true when it moved them. The world
    // calls it after an island's bodies are integrated, a few sweeps over the
    // island's joints, and says whether anything of the island touches
    // something (a contact has points). A joint that stops motion its
    // bodies' drift left across it adds the energy that took to giveBack,
    // which the island hands back to its motion as a whole once every sweep
    // is done.
    virtual bool ProjectPositions(bool /*islandTouches*/, float& /*giveBack*/) { return false; }

    void* GetUserData() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

    // Joints live in the world's pools or, made by the user, in engine
    // memory.
    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void operator delete(void* ptr) { phFree(ptr); }
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

    // ---- row helpers ----------------------------------------------------
    // Every joint writes its rows through these; each fills row n of the
    // block. Without a body 1 the body-1 halves of a row are written as
    // zeros, so a one-body row never carries stale numbers into the solver.

    // A pair of points, one moving with each body, through which linear rows
    // act: the arms from each body's centre of mass, the positions, the
    // velocities of the two material points and their centripetal
    // accelerations (the body-1 fields are zero without a body 1).
    struct phPointParam {
        phVector m_r0;
        phVector m_r1;
        phVector m_posit0;
        phVector m_posit1;
        phVector m_veloc0;
        phVector m_veloc1;
        phVector m_centripetal0;
        phVector m_centripetal1;
        float m_stiffness;
    };

    // The fixed spring and damper that joint rows are solved with,
    // implicitly over the step.
    static constexpr float kRowSpring = 1500.0f;
    static constexpr float kRowDamper = 100.0f;

    void FillPointParam(phPointParam& param, float stiffness, const phVector& p0, const phVector& p1) const;
    // Raw Jacobians: jac0 and jac1 are (linear x, y, z, angular x, y, z) of
    // body 0 and body 1 (both written whether there is a body 1 or not);
    // acceleration 0, stiffness 1.
    void SetGeneralRow(int n, phJointRowParams& params, const float* jac0, const float* jac1, float* force) const;
    // A linear row along the unit direction through the point pair, driven
    // by the spring and damper towards closing the points' gap along dir.
    void SetLinearRow(int n, phJointRowParams& params, const phVector& dir, const phPointParam& param,
                      float* force) const;
    // An angular row about the unit direction, driven towards relAngle.
    void SetAngularRow(int n, phJointRowParams& params, const phVector& dir, float stiffness, float relAngle,
                       float* force) const;
    // The acceleration that makes the written row n a spring ks with damper
    // kd over the distance (p1 - p0) . dir + relPosit.
    float CalculateSpringDamperAcceleration(int n, const phJointRowParams& params, float relPosit, const phVector& p0,
                                            const phVector& p1, float ks, float kd) const;
    // Only the Jacobians of a linear row (the contact joint sets the rest).
    void SetLinearRowJacobian(int n, phJointRowParams& params, const phVector& dir, const phPointParam& param) const;
    // ---------------------------------------------------------------------

    phBody* m_body0;  // never null for a working joint
    phBody* m_body1;  // null: the static world
    void* m_userData;
    phLink* m_link;  // the joint's half link on body 0's side
    // The world's step stamp (set when it walks islands and refreshes
    // contacts; bit 60 marks visits of its graph walks); cleared when the
    // joint is attached.
    long long m_stepStamp;
    unsigned short m_maxRows;
    unsigned short m_typeId;
    // 0: the two bodies do not collide with each other (the pair is
    // skipped); contacts set 1.
    unsigned char m_collisionEnabled;
    // Set by the solver while it builds its spanning tree.
    unsigned char m_solverMark;

private:
    void Clear() {
        m_body0 = nullptr;
        m_body1 = nullptr;
        m_userData = nullptr;
        m_link = nullptr;
        m_maxRows = 6;
        m_typeId = kUser;
        m_collisionEnabled = 0;
        m_solverMark = 0;
    }

    phConstraint(const phConstraint&) = delete;
    phConstraint& operator=(const phConstraint&) = delete;
};

#endif
