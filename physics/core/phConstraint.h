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

#include <cstddef>

class phBody;
class phLink;
class phWorld;
class phConstraint;
struct phJointRowParams;

// Run when the world destroys a joint that has one.
typedef void (*phConstraintDestructorCallback)(phConstraint* joint);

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

    void* GetUserData() const { return m_userData; }
    void SetUserData(void* userData) { m_userData = userData; }

    // Joints live in the world's pools or, made by the user, in engine
    // memory.
    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void operator delete(void* ptr) { phFree(ptr); }
    static void* operator new(std::size_t, void* where) { return where; }
    static void operator delete(void*, void*) {}

    // ---- row helpers ----------------------------------------------------
    // The row block (phJointRowParams), the point-pair record phPointParam
    // and the helpers that write one row each (FillPointParam,
    // SetGeneralRow, SetLinearRow, SetAngularRow,
    // CalculateSpringDamperAcceleration, SetLinearRowJacobian) are members
    // of this class and are added here together with the world's solver.
    // ---------------------------------------------------------------------

    phBody* m_body0;       // never null for a working joint
    phBody* m_body1;       // null: the static world
    void* m_userData;
    phLink* m_link;        // the joint's half link on body 0's side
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
