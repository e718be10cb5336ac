// phSlidingConstraint: two bodies (or a body and the world) slide along one
// common axis, the pin, without turning. The slide is free unless the user
// callback drives it: a motor, friction or a stop is an acceleration with
// force bounds in the callback's record.
#ifndef PH_JOINTS_SLIDING_CONSTRAINT_H
#define PH_JOINTS_SLIDING_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phSlidingConstraint : public phBilateralConstraint {
public:
    static constexpr unsigned short kTypeId = kSliding;

    // From the world's sliding pool: a fresh joint without callback or
    // position.
    static phSlidingConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // Five rows keep the pin lines on each other and stop any turn; a sixth,
    // along the pin, when the callback drives the slide.
    int BuildJacobianRows(phJointRowParams& params) override;

    void SetUserCallback(phJointDriveCallback callback) { m_userCallback = callback; }
    // The force of the five rows in global space.
    phVector GetJointForce() const;
    // Body 0's slide along the pin relative to body 1, as the last row pass
    // found it, and its present rate.
    float GetJointPosit() const { return m_posit; }
    float GetJointVeloc() const;
    // The acceleration that stops the slide at the position within the
    // record's step.
    float CalculateStopAccel(float position, const phJointCallbackParam* desc) const;

    float m_posit;
    phJointDriveCallback m_userCallback;
};

#endif
