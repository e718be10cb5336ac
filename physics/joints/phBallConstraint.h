// Placeholder: the ball-and-socket joint as far as the world's pool and
// creator need it (its kind, row limit, pivot frames and pooled release);
// the joint task replaces it with the joint's rows, limits and accessors.
#ifndef PH_JOINTS_BALL_CONSTRAINT_H
#define PH_JOINTS_BALL_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phBallConstraint : public phBilateralConstraint {
public:
    static phBallConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
    void SetPivot(const phVector& pivot);
};

#endif
