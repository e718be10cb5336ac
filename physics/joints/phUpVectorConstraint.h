// phUpVectorConstraint: keeps one axis of a body pointing along a fixed
// direction (to keep a body upright) while its position and its spin about
// that axis stay free. Two angular rows; made on one body, so the pin is a
// global direction.
#ifndef PH_JOINTS_UP_VECTOR_CONSTRAINT_H
#define PH_JOINTS_UP_VECTOR_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phUpVectorConstraint : public phBilateralConstraint {
public:
    static constexpr unsigned short kTypeId = kUpVector;

    // From the world's up-vector pool: a fresh joint of stiffness 0.995 and
    // two rows at most.
    static phUpVectorConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // The world's walks do not join bodies through it.
    int IsBilateral() const override { return 0; }
    // Two angular rows: one turning the body's axis back onto the pin, one
    // holding the spin about the axis across them.
    int BuildJacobianRows(phJointRowParams& params) override;

    // The body's axis that now points along the pin is the one kept along
    // it from here on.
    void SetPinDir(const phVector& pin);
    // The pin (frame 1's front: a global direction without a body 1).
    phVector GetPinDir() const { return m_localMatrix1.m_front; }

    unsigned m_reserved;
};

#endif
