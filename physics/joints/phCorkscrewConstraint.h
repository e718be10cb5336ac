// phCorkscrewConstraint: two bodies (or a body and the world) turn about and
// slide along one common axis, the pin. Both freedoms are free unless the
// user callback drives them: record 0 the slide, record 1 the turn; bit 0
// and bit 1 of its result say which it drives.
#ifndef PH_JOINTS_CORKSCREW_CONSTRAINT_H
#define PH_JOINTS_CORKSCREW_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phCorkscrewConstraint : public phBilateralConstraint {
public:
    static constexpr unsigned short kTypeId = kCorkscrew;
    enum : unsigned { kDriveSlide = 1, kDriveTurn = 2 };

    // From the world's corkscrew pool: a fresh joint without callback, angle
    // or position.
    static phCorkscrewConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // Four rows keep the two pin lines on each other; one more for each
    // freedom the callback drives.
    int BuildJacobianRows(phJointRowParams& params) override;

    void SetUserCallback(phJointDriveCallback callback) { m_userCallback = callback; }
    // The force of the four pin rows in global space.
    phVector GetJointForce() const;
    // Body 0's slide along the pin and turn about it relative to body 1, as
    // the last row pass found them, and their present rates.
    float GetJointPosit() const { return m_posit; }
    float GetJointAngle() const { return m_angle; }
    float GetJointVeloc() const;
    float GetJointOmega() const;
    // The accelerations that stop the slide at the position, or the turn at
    // the angle, within the record's step.
    float CalculateStopAccel(float position, const phJointCallbackParam* desc) const;
    float CalculateStopAlpha(float angle, const phJointCallbackParam* desc) const;

    float m_angle;
    float m_posit;
    phJointDriveCallback m_userCallback;
};

#endif
