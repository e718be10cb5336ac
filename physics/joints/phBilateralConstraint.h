// phBilateralConstraint: the base of the jointed two-body constraints. It
// keeps one joint frame in each body (front: the pin, position: the pivot),
// sets both from a global pivot and pin directions, reports the two frames
// in global space with their relative Euler angles, and carries the joint's
// stiffness, the forces of its rows and its destroy notification. Also how
// the world's joint pools hand out and take back the pooled joint kinds.
#ifndef PH_JOINTS_BILATERAL_CONSTRAINT_H
#define PH_JOINTS_BILATERAL_CONSTRAINT_H

#include "Dyn.h"
#include "core/phConstraint.h"
#include "core/phMatrix.h"
#include "core/phPoolContainer.h"

// What a joint's user callback receives for each degree of freedom it may
// drive: an acceleration (0 on entry) and force bounds (+-1e15 on entry) it
// may change, and the step. The interface hands the same record to the game.
typedef DynJointCallbackParam phJointCallbackParam;
// The callback of the hinge, sliding, corkscrew and universal joints: it
// returns 0 to drive nothing (the two-freedom joints: one bit per record).
typedef unsigned (*phJointDriveCallback)(const DynJoint* joint, phJointCallbackParam* desc);

class phBilateralConstraint : public phConstraint {
public:
    phBilateralConstraint();

    void SetDestructorCallback(phConstraintDestructorCallback callback) override { m_destroyCallback = callback; }
    // The stiffness s in [0, 1] behind the row factor k = 5 - 4 s (1 rigid,
    // 5 the softest).
    float GetStiffness() const override { return (5.0f - m_stiffnessTerm) * 0.25f; }
    void SetStiffness(float stiffness) override;
    // A fresh joint: no bodies, no user data, no link, 6 rows, kind 9, no
    // destroy callback, both frames the identity, stiffness 0.9, row forces
    // 0.
    void Init() override;
    // Tells the destroy callback; each pooled kind then puts the joint on
    // its pool's free list.
    void Remove(phWorld* world) override;
    int IsBilateral() const override { return 1; }

    // The joint frames in global space (frame 1 is the local one itself
    // without a body 1) and the Euler angles of frame 1 seen from frame 0.
    phVector CalculateGlobalMatrixAndAngle(phMatrix& matrix0, phMatrix& matrix1) const;
    // Both frames from a global pivot and one global pin direction.
    void SetPivotAndPin(const phVector& pivot, const phVector& pin);
    // Both frames from a global pivot, the pin and a second direction that
    // fixes the frame's up and right.
    void SetPivotAndPins(const phVector& pivot, const phVector& pin0, const phVector& pin1);

    phMatrix m_localMatrix0;  // the joint frame in body 0's space
    phMatrix m_localMatrix1;  // in body 1's space, or global without a body 1
    float m_stiffnessTerm;    // k = 5 - 4 s
    float m_rowForce[6];      // the solver writes row i's force into element i
    phConstraintDestructorCallback m_destroyCallback;

    // The joint's interface handle (its own address).
    const DynJoint* GetHandle() const {
        return reinterpret_cast<const DynJoint*>(static_cast<const phConstraint*>(this));
    }

    // The unbounded force limit of a row, as the solver presets it.
    static constexpr float kNoBound = 1.0e15f;

    // A callback record as the callback first sees it.
    static void ResetCallbackParam(phJointCallbackParam& desc, const phJointRowParams& params);
    // Row n takes the callback's force bounds (normal-row index -3) only
    // when the callback narrowed them; otherwise the solver's presets stay.
    static void ApplyCallbackBounds(int n, phJointRowParams& params, const phJointCallbackParam& desc);
    // Whether the callback's record can drive a row at all: an acceleration
    // that is not finite, a bound that is not a number, or bounds that leave
    // nothing between them (an infinite lower or a minus infinite upper one
    // among them) drive nothing, and the row is left out as if the callback
    // had not asked for it.
    static bool CallbackRowUsable(const phJointCallbackParam& desc);
    // Row n drives a freedom as the callback's record asks, about the axis
    // or along the direction through the points: the record's bounds (by
    // the rule above) and its acceleration.
    void DriveAngularRow(int n, phJointRowParams& params, const phVector& axis, const phJointCallbackParam& desc);
    void DriveLinearRow(int n, phJointRowParams& params, const phVector& dir, const phPointParam& points,
                        const phJointCallbackParam& desc);
    // The acceleration along a driven freedom that brings its coordinate
    // from current to target within the record's step. The coordinate grows
    // at sense times the freedom's speed (+1 or -1).
    static float StopAcceleration(float target, float current, float speed, float sense,
                                  const phJointCallbackParam* desc);

protected:
    // Body 0's matrix, and body 1's or the identity.
    const phMatrix& GetMatrix0() const;
    const phMatrix& GetMatrix1() const;
    // A unit axis at right angles to the unit direction, chosen so that it
    // stays well defined whichever way the direction points.
    static phVector PerpendicularAxis(const phVector& dir);
    // Body 0's angular velocity minus body 1's (0 without a body 1).
    phVector RelativeOmega() const;
    // The speed along dir of body 0's material point at p0 relative to body
    // 1's at p1 (a fixed point without a body 1).
    float RelativeSpeed(const phVector& p0, const phVector& p1, const phVector& dir) const;
    // Body 0's spin about the pin (frame 0's front) relative to body 1.
    float SpinAboutPin() const;
    // The speed at which the pivot slides along the pin relative to the
    // facing point of frame 1's pin line.
    float SlideAlongPin() const;
    // The point of frame 1's pin line (through m1's position along m1's
    // front) facing frame 0's pivot, with the slide d = (m0.position -
    // m1.position) . m0.front.
    static phVector FacingPoint(const phMatrix& m0, const phMatrix& m1, float& slide);
};

// A pooled joint of one kind: taken from the kind's pool, set back to a
// fresh joint, then given its kind and row limit.
template <class T>
T* phCreatePooledJoint(phPoolContainer<T>& pool, unsigned short typeId, unsigned short maxRows) {
    T* joint = pool.GetElement();
    joint->Init();
    joint->m_maxRows = maxRows;
    joint->m_typeId = typeId;
    return joint;
}

// Tells the destroy callback, then the joint waits on its kind's free list.
template <class T>
void phReleasePooledJoint(T* joint, phWorld* world, phPoolContainer<T>& pool) {
    joint->phBilateralConstraint::Remove(world);
    pool.Release(joint);
}

#endif
