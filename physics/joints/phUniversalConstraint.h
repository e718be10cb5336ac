// phUniversalConstraint: two bodies held at a common pivot that turn about
// two axes only, pin 0 fixed in body 0 (frame 0's front) and pin 1 fixed in
// body 1 (frame 1's up). Both turns are free unless the user callback drives
// them: record 0 pin 0, record 1 pin 1; bits 0 and 1 of its result say
// which.
#ifndef PH_JOINTS_UNIVERSAL_CONSTRAINT_H
#define PH_JOINTS_UNIVERSAL_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phUniversalConstraint : public phBilateralConstraint {
public:
    static constexpr unsigned short kTypeId = kUniversal;
    enum : unsigned { kDrivePin0 = 1, kDrivePin1 = 2 };

    // From the world's universal pool: a fresh joint without callback or
    // angles.
    static phUniversalConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // Three rows hold the pivot and one stops the turn about the axis across
    // both pins; one more for each pin the callback drives.
    int BuildJacobianRows(phJointRowParams& params) override;

    void SetUserCallback(phJointDriveCallback callback) { m_userCallback = callback; }
    // The force of the four holding rows in global space.
    phVector GetJointForce() const;
    // The turns about pin 0 and pin 1 as the last row pass found them.
    // Angle 0 grows as body 0 turns about pin 0 relative to body 1; angle 1
    // grows as body 1 turns about pin 1 relative to body 0.
    float GetJointAngle0() const { return m_angle0; }
    float GetJointAngle1() const { return m_angle1; }
    // Body 0's spin relative to body 1 about pin 0 and about pin 1.
    float GetJointOmega0() const;
    float GetJointOmega1() const;
    // The accelerations about each pin that stop its angle at the value
    // within the record's step.
    float CalculateStopAlpha0(float angle, const phJointCallbackParam* desc) const;
    float CalculateStopAlpha1(float angle, const phJointCallbackParam* desc) const;

    float m_angle0;
    float m_angle1;
    phJointDriveCallback m_userCallback;
};

#endif
