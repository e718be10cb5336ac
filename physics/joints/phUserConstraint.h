// phUserConstraint: the base of joints whose rows application code writes.
// It lives in engine memory rather than a pool, attaches itself to its
// bodies when made, carries its user kind in its type id (9 + kind), keeps
// its two bodies from colliding, and deletes itself when the world removes
// it. The derived class writes the rows.
#ifndef PH_JOINTS_USER_CONSTRAINT_H
#define PH_JOINTS_USER_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phUserConstraint : public phBilateralConstraint {
public:
    // Made on body 0 and body 1 (null: the world) and attached to them in
    // the world; six rows at most until the derived class says otherwise.
    phUserConstraint(phWorld* world, phBody* body0, phBody* body1, int userKind);
    ~phUserConstraint() override {}

    // The destroy callback, then the joint frees itself.
    void Remove(phWorld* world) override;

    static void* operator new(std::size_t size) { return phMalloc(size); }
    static void operator delete(void* ptr) { phFree(ptr); }
};

#endif
