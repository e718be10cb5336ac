// Placeholder: the hinge and corkscrew joints as far as the world's pools
// and creators need them; the joint task replaces them with their rows,
// callbacks and accessors.
#ifndef PH_JOINTS_HINGE_CONSTRAINT_H
#define PH_JOINTS_HINGE_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phHingeConstraint : public phBilateralConstraint {
public:
    static phHingeConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

class phCorkscrewConstraint : public phBilateralConstraint {
public:
    static phCorkscrewConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

#endif
