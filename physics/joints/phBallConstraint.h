// phBallConstraint: keeps a point of one body at a point of another (or of
// the world) and lets the bodies turn freely about it, optionally within a
// cone around a pin and a twist range about that pin. The ragdoll joins its
// bones with it; the interface switches the limits on and reads its angles,
// spin and force.
#ifndef PH_JOINTS_BALL_CONSTRAINT_H
#define PH_JOINTS_BALL_CONSTRAINT_H

#include "joints/phBilateralConstraint.h"

class phBallConstraint : public phBilateralConstraint {
public:
    enum : unsigned {
        kConeLimit = 1,   // the cone limit rows are on
        kTwistLimit = 2,  // the twist limit row is on
        kLimitFlag2 = 4   // kept for the interface; no row reads it
    };
    static constexpr unsigned short kTypeId = kBall;

    // From the world's ball pool: a fresh joint without limits, callback or
    // stored angles.
    static phBallConstraint* Create(phWorld* world);
    void Remove(phWorld* world) override;
    // The three pivot rows, then the twist row and the two cone rows when
    // their limits are on and passed: 3 to 6 rows.
    int BuildJacobianRows(phJointRowParams& params) override;
    // Closes the gap at the pivot; each body takes a share by its inverse
    // mass and inertia. The swing's velocity is turned to the new place, its
    // energy kept while the island swings freely (has touched nothing for a
    // moment).
    bool ProjectPositions(bool islandTouches, float& giveBack) override;

    // Places the joint at the pivot, its pin from body 0's position towards
    // the pivot (body 0's front axis when the pivot is at its position),
    // with both limits at 90 degrees and off.
    void SetPivot(const phVector& pivot);
    // Turns the frames about a new global pin, rolled about it to the middle
    // of the cone range, and sets the limits: twist kept within 5 to 90
    // degrees, the cone's half angle within 5 to 175 degrees.
    void SetLimits(const phVector& pin, float minCone, float maxCone, float maxTwist, const phVector& refDir);
    void SetConeLimitState(bool on) { SetFlag(kConeLimit, on); }
    void SetTwistLimitState(bool on) { SetFlag(kTwistLimit, on); }
    void SetLimitFlag2(bool on) { SetFlag(kLimitFlag2, on); }
    // Called with the joint at the start of every row pass.
    void SetUserCallback(DynBallCallback callback) { m_userCallback = callback; }

    // Minus the Euler angles of frame 1 seen from frame 0, as the last row
    // pass found them.
    phVector GetJointAngle() const { return m_jointAngles; }
    // Body 0's spin relative to body 1 on frame 0's axes (front, up, right).
    phVector GetJointOmega() const;
    // The force of the three pivot rows along frame 0's axes.
    phVector GetJointForce() const;

    phVector m_jointAngles;
    unsigned m_limitFlags;
    float m_coneLimit;   // radians, half angle of the cone about the pin
    float m_twistLimit;  // radians, either way about the pin
    float m_coneCosine;
    DynBallCallback m_userCallback;
    // The last row pass added limit rows (a limit was reached).
    bool m_limitRowsOn;
    // Seconds since the joint's island last touched anything, up to the
    // time after which its swing counts as free.
    float m_quietTime;
    // The pivot as each body carries it, in global space (body 1's the
    // global one without a body 1).
    void GetPivots(phVector& pivot0, phVector& pivot1) const {
        pivot0 = GetMatrix0().TransformVector(m_localMatrix0.m_posit);
        pivot1 = GetMatrix1().TransformVector(m_localMatrix1.m_posit);
    }
    // The island has touched nothing for long enough that the joint's swing
    // counts as free.
    bool SwingsFreely() const;

private:
    // Whether the pins, turning apart as they do now, reach the cone within
    // a step of the given length.
    bool ConeReachedWithinStep(const phMatrix& m0, const phMatrix& m1, float timestep) const;
    void SetFlag(unsigned flag, bool on) { m_limitFlags = on ? (m_limitFlags | flag) : (m_limitFlags & ~flag); }
};

#endif
