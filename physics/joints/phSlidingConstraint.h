// Placeholder: the sliding and universal joints as far as the world's pools
// and creators need them; the joint task replaces them with their rows,
// callbacks and accessors.
#ifndef PH_JOINTS_SLIDING_CONSTRAINT_H
#define PH_JOINTS_SLIDING_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phSlidingConstraint : public phBilateralConstraint {
public:
    static phSlidingConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

class phUniversalConstraint : public phBilateralConstraint {
public:
    static phUniversalConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

#endif
