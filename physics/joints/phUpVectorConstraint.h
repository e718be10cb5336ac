// Placeholder: the up-vector joint as far as the world's pool and creator
// need it; the joint task replaces it with its rows and pin accessors.
#ifndef PH_JOINTS_UP_VECTOR_CONSTRAINT_H
#define PH_JOINTS_UP_VECTOR_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phUpVectorConstraint : public phBilateralConstraint {
public:
    static phUpVectorConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int IsBilateral() const override { return 0; }
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
    void SetPinDir(const phVector& pin);
};

#endif
