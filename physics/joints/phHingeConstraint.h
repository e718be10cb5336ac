// phHingeConstraint: two bodies (or a body and the world) turn about one
// common axis, the pin, and nothing else. The turn about the pin is free
// unless the user callback drives it: a motor, a brake or a limit is an
// acceleration with force bounds in the callback's record.
#ifndef PH_JOINTS_HINGE_CONSTRAINT_H
#define PH_JOINTS_HINGE_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phHingeConstraint : public phBilateralConstraint {
public:
    static constexpr unsigned short kTypeId = kHinge;

    // From the world's hinge pool: a fresh joint without callback or angle.
    static phHingeConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // Five rows hold the pin; a sixth, about the pin, when the callback
    // drives the turn.
    int BuildJacobianRows(phJointRowParams& params) override;

    void SetUserCallback(phJointDriveCallback callback) { m_userCallback = callback; }
    // The force of the pin rows in global space.
    phVector GetJointForce() const;
    // The turn of body 0 about the pin relative to body 1, as the last row
    // pass found it, and its present rate.
    float GetJointAngle() const { return m_angle; }
    float GetJointOmega() const;
    // The acceleration about the pin that stops the turn at the angle
    // within the record's step (for a limit in the callback).
    float CalculateStopAlpha(float angle, const phJointCallbackParam* desc) const;
    // Closes the pivot's gap and turns the pins back into line, each body
    // taking a share by its inverse mass and inertia, then stops the motion
    // the five pin rows forbid; what that stop took is handed back to the
    // island while it swings freely and the callback drives no row.
    bool ProjectPositions(bool islandTouches, float& giveBack) override;

    float m_angle;
    phJointDriveCallback m_userCallback;
    // The last row pass added the callback's row (a motor, brake or limit).
    bool m_driven;
    // Seconds since the joint's island last touched anything, up to the
    // time after which its swing counts as free.
    float m_quietTime;
};

#endif
