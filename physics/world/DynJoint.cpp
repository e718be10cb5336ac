// The interface's joint functions: the creators of the built-in joints and
// of the user joint, what every joint answers, the per-kind callbacks,
// read-outs and stop accelerations, and the rows a user joint's callback
// adds, the ragdolls and the vehicles with their tires.
#include "joints/phBallConstraint.h"
#include "joints/phCorkscrewConstraint.h"
#include "joints/phHingeConstraint.h"
#include "joints/phRagdoll.h"
#include "joints/phSlidingConstraint.h"
#include "joints/phUniversalConstraint.h"
#include "joints/phUpVectorConstraint.h"
#include "joints/phUserConstraint.h"
#include "joints/phVehicleConstraint.h"
#include "world/DynWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Used as the fallback of the vector read-outs, so the caller's three floats hold zeros instead of
// stale data when the handle is of another kind.
void Zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }
// Writes three floats and drops w, so the caller's array needs room for no more than three.
void Copy3(float* out, const phVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
// Joint input that is not a finite number would spread NaN through the
// joint's island (and out of the broad phase): such input is refused.
bool Finite3(const float* v) { return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
// The order matters for null: Finite3(v) already fails on it, and the short circuit keeps v + 3
// from being formed. The six floats are what DynUserJointAddGeneralRow takes for each body.
bool Finite6(const float* v) { return Finite3(v) && Finite3(v + 3); }
// Relies on the matrix rows lying one after another in memory, so 16 floats can be copied from the
// first element on.
void CopyIdentity(float* matrix) { std::memcpy(matrix, &phGetIdentityMatrix()[0][0], 16 * sizeof(float)); }

// Turns any joint class into the opaque handle. A null joint stays null through both casts, so a
// creator can pass its result straight in.
template <class T>
DynJoint* Handle(T* joint) {
    // The static_cast to phConstraint comes first because reinterpret_cast adjusts no address: the
    // handle has to hold the base pointer whatever T is, since phDynJoint and As treat every
    // handle as a phConstraint.
    return reinterpret_cast<DynJoint*>(static_cast<phConstraint*>(joint));
}

// Lets an absent parent pass through as null, so the creators can hand on both bodies without a
// test of their own.
phBody* Body(const DynBody* body) { return body ? phDynBody(body) : nullptr; }

// The joint behind a handle when it is of kind T; a handle of another kind
// (or none) gives null, and the accessor then does nothing.
template <class T>
T* As(const DynJoint* handle) {
    // The handle is const but the joint that comes back is not, which is how setters taking a
    // const DynJoint can still change the joint.
    phConstraint* joint = handle ? phDynJoint(handle) : nullptr;
    // The id is compared before the downcast because static_cast checks nothing at run time. The
    // match is exact: a handle to a class derived from T with an id of its own gives null.
    return joint && joint->m_typeId == T::kTypeId ? static_cast<T*>(joint) : nullptr;
}

// The interface's user joint: each step its BuildJacobianRows hands the
// solver's row block to the caller's callback, which adds rows through the
// DynUserJoint functions below. Rows beyond the joint's maximum (never more
// than the row block holds) are not added.
class DynUserJoint : public phUserConstraint {
public:
    // kUserKind is what the constructor passes to the base as this joint's kind. Joints of up to
    // kInlineRows rows keep their forces inside the object and need no allocation.
    enum { kUserKind = 1, kInlineRows = 6 };
    // As<DynUserJoint> compares m_typeId with this sum, so it has to stay in step with the kind
    // given to the base constructor; otherwise every row function would ignore its handle.
    static constexpr unsigned short kTypeId = kUser + kUserKind;

    // m_rowForces starts out pointing at the object's own array, which is declared before it and
    // so is already zeroed. Only a joint with more rows than kInlineRows is moved to allocated
    // memory in the body.
    DynUserJoint(phWorld* world, phBody* child, phBody* parent, int maxRows, DynUserJointCallback callback)
        : phUserConstraint(world, child, parent, kUserKind),
          m_inlineForces{},
          m_callback(callback),
          m_rowsUsed(0),
          m_rowForces(m_inlineForces),
          m_params(nullptr),
          m_rowAngle(0.0f),
          m_rowPoint0(0.0f, 0.0f, 0.0f, 0.0f),
          m_rowPoint1(0.0f, 0.0f, 0.0f, 0.0f) {
        // Clamps the request to 0..kMaxRows, the capacity of the solver's row block: -2 becomes 0,
        // a joint that can add no rows, and a request above kMaxRows becomes kMaxRows. The clamp
        // also comes before the narrowing to unsigned short.
        int rows = std::min(std::max(maxRows, 0), static_cast<int>(phJointRowParams::kMaxRows));
        m_maxRows = static_cast<unsigned short>(rows);
        // With kInlineRows at 6, a joint of 6 rows stays inline and one of 7 allocates 7 floats.
        if (rows > kInlineRows) {
            m_rowForces = static_cast<float*>(phMalloc(sizeof(float) * static_cast<std::size_t>(rows)));
            // Memory from phMalloc is cleared here so that a force read before the solver has
            // written one gives zero, as it does with the inline array.
            std::fill(m_rowForces, m_rowForces + rows, 0.0f);
        }
    }
    ~DynUserJoint() override {
        // The address tells which storage is in use: the inline array is part of the object and
        // must not be handed to phFree.
        if (m_rowForces != m_inlineForces) phFree(m_rowForces);
    }

    // The DynUserJoint functions receive nothing but the handle, so the row block reaches them
    // through m_params, which is set just around the callback. The return value is the number of
    // rows the callback managed to add.
    int BuildJacobianRows(phJointRowParams& params) override {
        // Reset before the callback test, so a joint without a callback reports no rows and every
        // force read-out gives zero.
        m_rowsUsed = 0;
        if (!m_callback) return 0;
        m_params = &params;
        m_callback(GetHandle());
        // Closes the window: from here AddRow and LastRow return -1, and a late call cannot write
        // into a row block that belongs to the solver.
        m_params = nullptr;
        return m_rowsUsed;
    }

    // The index of a new row, or -1 outside the callback or when the joint
    // has all its rows.
    int AddRow() {
        // With a maximum of 3, the first three calls return 0, 1 and 2, and the fourth returns -1
        // and leaves the count at 3.
        if (!m_params || m_rowsUsed >= m_maxRows) return -1;
        return m_rowsUsed++;
    }
    // The index of the last added row, or -1 outside the callback or before
    // the first row.
    int LastRow() const {
        // Derived from the count, so after two added rows it is 1. The row setters work on this
        // index, which is why each must follow the row it is meant for.
        int n = m_rowsUsed - 1;
        return m_params && n >= 0 && n < m_maxRows ? n : -1;
    }

    // One slot per row; the address of a row's slot is handed over when the row is set up, and
    // DynUserJointGetRowForce reads it back.
    float m_inlineForces[kInlineRows];
    // May be null, in which case the joint adds no rows.
    DynUserJointCallback m_callback;
    // Keeps its value after the callback returns, because DynUserJointGetRowForce checks its index
    // against it between steps. It goes back to zero at the start of the next BuildJacobianRows.
    int m_rowsUsed;
    float* m_rowForces;          // the inline storage, or max rows floats of engine memory
    phJointRowParams* m_params;  // the solver's row block, during the callback only
    // Saved when a row is added so that DynUserJointSetRowSpringDamperAcceleration can use it
    // without the caller passing it again. Linear and general rows set it to zero.
    float m_rowAngle;            // the last row's angle (angular rows)
    // Angular and general rows clear both points, so nothing of an earlier linear row carries over
    // into a later row's spring.
    phVector m_rowPoint0;        // the last row's points (linear rows)
    phVector m_rowPoint1;
};

}  // namespace

// ---- creators ------------------------------------------------------------------

namespace {
// A joint needs its child, and a body joined to itself would thread its own
// link ring twice.
bool BadPair(const DynBody* child, const DynBody* parent) { return !child || child == parent; }
// A pivot or pin that is not finite makes no joint.
bool BadPoints(const float* a, const float* b = nullptr, const float* c = nullptr) {
    // The first vector is required, as Finite3 fails on null. The defaults for the other two let
    // one test serve creators that take one, two or three vectors.
    return !Finite3(a) || (b && !Finite3(b)) || (c && !Finite3(c));
}
}  // namespace

// Both refusals come before phDynVector reads the pivot and before the world is asked for a joint,
// so a refused call leaves the world unchanged. The other creators keep the same order.
DynJoint* DynConstraintCreateBall(const DynWorld* world, const float* pivotPoint, const DynBody* childBody,
                                  const DynBody* parentBody) {
    if (BadPair(childBody, parentBody) || BadPoints(pivotPoint)) return nullptr;
    return Handle(
        phWorldCreateBallConstraint(phDynWorld(world), phDynVector(pivotPoint), Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateHinge(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                   const DynBody* childBody, const DynBody* parentBody) {
    if (BadPair(childBody, parentBody) || BadPoints(pivotPoint, pinDir)) return nullptr;
    return Handle(phWorldCreateHingeConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                               Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateSlider(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                    const DynBody* childBody, const DynBody* parentBody) {
    if (BadPair(childBody, parentBody) || BadPoints(pivotPoint, pinDir)) return nullptr;
    return Handle(phWorldCreateSlidingConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                                 Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateCorkscrew(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                       const DynBody* childBody, const DynBody* parentBody) {
    if (BadPair(childBody, parentBody) || BadPoints(pivotPoint, pinDir)) return nullptr;
    return Handle(phWorldCreateCorkscrewConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                                   Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateUniversal(const DynWorld* world, const float* pivotPoint, const float* pinDir0,
                                       const float* pinDir1, const DynBody* childBody, const DynBody* parentBody) {
    // Only finiteness is tested: the length of the pins and the angle between them are not looked
    // at here.
    if (BadPair(childBody, parentBody) || BadPoints(pivotPoint, pinDir0, pinDir1)) return nullptr;
    return Handle(phWorldCreateUniversalConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir0),
                                                   phDynVector(pinDir1), Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateUpVector(const DynWorld* world, const float* pinDir, const DynBody* body) {
    // This joint has a single body and no parent, so a null test takes the place of BadPair.
    if (!body || BadPoints(pinDir)) return nullptr;
    return Handle(phWorldCreateUpVectorConstraint(phDynWorld(world), phDynVector(pinDir), Body(body)));
}
// There is no pivot or pin to check, since the geometry arrives row by row from the callback.
// maxDOF is not refused when out of range; the constructor clamps it.
DynJoint* DynConstraintCreateUserJoint(const DynWorld* world, int maxDOF, DynUserJointCallback callback,
                                       const DynBody* childBody, const DynBody* parentBody) {
    if (BadPair(childBody, parentBody)) return nullptr;
    return Handle(new DynUserJoint(phDynWorld(world), Body(childBody), Body(parentBody), maxDOF, callback));
}

// ---- every joint ---------------------------------------------------------------

void DynJointSetUserData(const DynJoint* joint, void* userData) { phDynJoint(joint)->SetUserData(userData); }
void* DynJointGetUserData(const DynJoint* joint) { return phDynJoint(joint)->GetUserData(); }
void DynJointSetDestructor(const DynJoint* joint, DynConstraintDestructor destructor) {
    phDynJoint(joint)->SetDestructorCallback(destructor);
}
void DynJointSetStiffness(const DynJoint* joint, float stiffness) {
    // Clamped, a NaN would read as the softest joint.
    if (std::isfinite(stiffness)) phDynJoint(joint)->SetStiffness(stiffness);
}
float DynJointGetStiffness(const DynJoint* joint) { return phDynJoint(joint)->GetStiffness(); }
void DynJointSetCollisionState(const DynJoint* joint, int state) {
    // Any nonzero state is stored as 1, so setting 5 reads back as 1.
    phDynJoint(joint)->m_collisionEnabled = state ? 1 : 0;
}
int DynJointGetCollisionState(const DynJoint* joint) { return phDynJoint(joint)->m_collisionEnabled; }
// A creator refuses input that is not finite by returning null, so a caller
// may hand that null back here: it destroys nothing.
void DynDestroyJoint(const DynWorld* world, const DynJoint* joint) {
    if (!joint) return;
    phDynDestroyJoint(phDynWorld(world), phDynJoint(joint));
}

// ---- ball and socket -------------------------------------------------------------

void DynBallSetUserCallback(const DynJoint* ball, DynBallCallback callback) {
    if (phBallConstraint* joint = As<phBallConstraint>(ball)) joint->SetUserCallback(callback);
}
// Both branches write the output, so the caller need not clear it. The price is that a zero result
// does not tell a joint at rest from a handle of the wrong kind.
void DynBallGetJointAngle(const DynJoint* ball, float* angle) {
    if (phBallConstraint* joint = As<phBallConstraint>(ball))
        Copy3(angle, joint->GetJointAngle());
    else
        Zero3(angle);
}
void DynBallGetJointOmega(const DynJoint* ball, float* omega) {
    if (phBallConstraint* joint = As<phBallConstraint>(ball))
        Copy3(omega, joint->GetJointOmega());
    else
        Zero3(omega);
}
void DynBallGetJointForce(const DynJoint* ball, float* force) {
    if (phBallConstraint* joint = As<phBallConstraint>(ball))
        Copy3(force, joint->GetJointForce());
    else
        Zero3(force);
}

// Builds the frame SetLimits needs from a single pin: the pin, normalized, is the front axis, and
// a cross product with a helper axis gives the side axis. All input is tested before anything is
// set, so a refused call leaves the old limits in place.
void DynBallSetConeLimits(const DynJoint* ball, const float* pin, float maxConeAngle, float maxTwistAngle) {
    phBallConstraint* joint = As<phBallConstraint>(ball);
    if (!joint || !Finite3(pin) || !std::isfinite(maxConeAngle) || !std::isfinite(maxTwistAngle)) return;
    phVector front(pin[0], pin[1], pin[2], 0.0f);
    // A pin shorter than about 0.032 (squared length under 0.001) has no usable direction. Setting
    // x to 1 makes the zero vector (1, 0, 0) and keeps the normalization below from dividing by
    // almost nothing.
    if (front.Dot(front) < 0.001f) front.x = 1.0f;
    front = front.Normalized();
    // A helper axis that is not along the pin fixes the frame's other axes.
    phVector helper(1.0f, 0.0f, 0.0f, 0.0f);
    // Crossing the pin with an axis almost parallel to it gives a vector near zero that cannot be
    // normalized. For a pin of (1, 0, 0) the helper becomes the y axis; for (0, 0, 1) the x axis
    // will do.
    if (std::fabs(front.x) > 0.999f) helper = phVector(0.0f, 1.0f, 0.0f, 0.0f);
    if (std::fabs(front.Dot(helper)) > 0.999f) helper = phVector(1.0f, 0.0f, 0.0f, 0.0f);
    phVector side = front.Cross(helper).Normalized();

    const float oneDegree = 0.0174532793f;
    // The signs are dropped, so -0.5 and 0.5 ask for the same limit, and the cone is passed on
    // below as the symmetric range -0.5 to 0.5.
    float cone = std::fabs(maxConeAngle);
    float twist = std::fabs(maxTwistAngle);
    // An angle of one degree or less turns that limit off instead of locking the joint: a cone of
    // 0.5 rad is limited, a cone of 0 swings freely. Cone and twist are decided separately.
    joint->SetConeLimitState(cone > oneDegree);
    joint->SetTwistLimitState(twist > oneDegree);
    joint->SetLimitFlag2(false);
    joint->SetLimits(front, -cone, cone, twist, side);
}

// ---- hinge ---------------------------------------------------------------------

void DynHingeSetUserCallback(const DynJoint* hinge, DynHingeCallback callback) {
    if (phHingeConstraint* joint = As<phHingeConstraint>(hinge)) joint->SetUserCallback(callback);
}
void DynHingeGetJointForce(const DynJoint* hinge, float* force) {
    if (phHingeConstraint* joint = As<phHingeConstraint>(hinge))
        Copy3(force, joint->GetJointForce());
    else
        Zero3(force);
}
float DynHingeGetJointAngle(const DynJoint* hinge) {
    phHingeConstraint* joint = As<phHingeConstraint>(hinge);
    return joint ? joint->GetJointAngle() : 0.0f;
}
float DynHingeGetJointOmega(const DynJoint* hinge) {
    phHingeConstraint* joint = As<phHingeConstraint>(hinge);
    return joint ? joint->GetJointOmega() : 0.0f;
}
// The interface takes the callback parameters before the angle and the joint takes them after it,
// so the two are swapped on the way. The other stop functions do the same.
float DynHingeCalculateStopAlpha(const DynJoint* hinge, const DynJointCallbackParam* desc, float angle) {
    phHingeConstraint* joint = As<phHingeConstraint>(hinge);
    return joint ? joint->CalculateStopAlpha(angle, desc) : 0.0f;
}

// ---- sliding -------------------------------------------------------------------

void DynSliderSetUserCallback(const DynJoint* slider, DynSliderCallback callback) {
    if (phSlidingConstraint* joint = As<phSlidingConstraint>(slider)) joint->SetUserCallback(callback);
}
void DynSliderGetJointForce(const DynJoint* slider, float* force) {
    if (phSlidingConstraint* joint = As<phSlidingConstraint>(slider))
        Copy3(force, joint->GetJointForce());
    else
        Zero3(force);
}
float DynSliderGetJointPosit(const DynJoint* slider) {
    phSlidingConstraint* joint = As<phSlidingConstraint>(slider);
    return joint ? joint->GetJointPosit() : 0.0f;
}
float DynSliderGetJointVeloc(const DynJoint* slider) {
    phSlidingConstraint* joint = As<phSlidingConstraint>(slider);
    return joint ? joint->GetJointVeloc() : 0.0f;
}
// The position is where the slider should stop; a handle of another kind yields zero acceleration.
float DynSliderCalculateStopAccel(const DynJoint* slider, const DynJointCallbackParam* desc, float position) {
    phSlidingConstraint* joint = As<phSlidingConstraint>(slider);
    return joint ? joint->CalculateStopAccel(position, desc) : 0.0f;
}

// ---- corkscrew -----------------------------------------------------------------

void DynCorkscrewSetUserCallback(const DynJoint* corkscrew, DynCorkscrewCallback callback) {
    if (phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew)) joint->SetUserCallback(callback);
}
void DynCorkscrewGetJointForce(const DynJoint* corkscrew, float* force) {
    if (phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew))
        Copy3(force, joint->GetJointForce());
    else
        Zero3(force);
}
float DynCorkscrewGetJointPosit(const DynJoint* corkscrew) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->GetJointPosit() : 0.0f;
}
float DynCorkscrewGetJointAngle(const DynJoint* corkscrew) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->GetJointAngle() : 0.0f;
}
float DynCorkscrewGetJointVeloc(const DynJoint* corkscrew) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->GetJointVeloc() : 0.0f;
}
float DynCorkscrewGetJointOmega(const DynJoint* corkscrew) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->GetJointOmega() : 0.0f;
}
// A corkscrew both slides and turns, so it has two stop functions: this one takes a position along
// the pin, the next one an angle about it.
float DynCorkscrewCalculateStopAccel(const DynJoint* corkscrew, const DynJointCallbackParam* desc, float position) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->CalculateStopAccel(position, desc) : 0.0f;
}
float DynCorkscrewCalculateStopAlpha(const DynJoint* corkscrew, const DynJointCallbackParam* desc, float angle) {
    phCorkscrewConstraint* joint = As<phCorkscrewConstraint>(corkscrew);
    return joint ? joint->CalculateStopAlpha(angle, desc) : 0.0f;
}

// ---- universal -----------------------------------------------------------------

void DynUniversalSetUserCallback(const DynJoint* universal, DynUniversalCallback callback) {
    if (phUniversalConstraint* joint = As<phUniversalConstraint>(universal)) joint->SetUserCallback(callback);
}
void DynUniversalGetJointForce(const DynJoint* universal, float* force) {
    if (phUniversalConstraint* joint = As<phUniversalConstraint>(universal))
        Copy3(force, joint->GetJointForce());
    else
        Zero3(force);
}
float DynUniversalGetJointAngle0(const DynJoint* universal) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->GetJointAngle0() : 0.0f;
}
float DynUniversalGetJointAngle1(const DynJoint* universal) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->GetJointAngle1() : 0.0f;
}
float DynUniversalGetJointOmega0(const DynJoint* universal) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->GetJointOmega0() : 0.0f;
}
float DynUniversalGetJointOmega1(const DynJoint* universal) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->GetJointOmega1() : 0.0f;
}
// The universal joint's two axes are served by separate functions, numbered 0 and 1 like the pins
// given to its creator.
float DynUniversalCalculateStopAlpha0(const DynJoint* universal, const DynJointCallbackParam* desc, float angle) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->CalculateStopAlpha0(angle, desc) : 0.0f;
}
float DynUniversalCalculateStopAlpha1(const DynJoint* universal, const DynJointCallbackParam* desc, float angle) {
    phUniversalConstraint* joint = As<phUniversalConstraint>(universal);
    return joint ? joint->CalculateStopAlpha1(angle, desc) : 0.0f;
}

// ---- up-vector -----------------------------------------------------------------

void DynUpVectorGetPin(const DynJoint* upVector, float* pin) {
    if (phUpVectorConstraint* joint = As<phUpVectorConstraint>(upVector))
        Copy3(pin, joint->GetPinDir());
    else
        Zero3(pin);
}
void DynUpVectorSetPin(const DynJoint* upVector, const float* pin) {
    // Tested before the joint is touched, so a null or non-finite pin leaves the present pin as it
    // is.
    if (!Finite3(pin)) return;
    if (phUpVectorConstraint* joint = As<phUpVectorConstraint>(upVector)) joint->SetPinDir(phDynVector(pin));
}

// ---- user joint rows -----------------------------------------------------------

void DynUserJointAddLinearRow(const DynJoint* handle, const float* pivot0, const float* pivot1, const float* dir) {
    // A row along a direction or between points that are not finite is
    // not added.
    if (!Finite3(pivot0) || !Finite3(pivot1) || !Finite3(dir)) return;
    DynUserJoint* joint = As<DynUserJoint>(handle);
    // The row is claimed only after the input has passed, so a refused call does not use up one of
    // the joint's rows. A null joint and a full one both end up as -1.
    int n = joint ? joint->AddRow() : -1;
    if (n < 0) return;
    phVector p0 = phDynVector(pivot0), p1 = phDynVector(pivot1);
    phConstraint::phPointParam points;
    // The point parameters have to be filled before SetLinearRow, which builds the row from them.
    // They carry the joint's own stiffness term; DynUserJointSetRowStiffness can then change the
    // stiffness of this one row.
    joint->FillPointParam(points, joint->m_stiffnessTerm, p0, p1);
    // Row n writes to slot n of m_rowForces, so the index later given to DynUserJointGetRowForce
    // is the order in which the rows were added.
    joint->SetLinearRow(n, *joint->m_params, phDynVector(dir), points, &joint->m_rowForces[n]);
    // Kept for a spring-damper call on this row: a linear row is described by its two points, so
    // the angle is zero.
    joint->m_rowAngle = 0.0f;
    joint->m_rowPoint0 = p0;
    joint->m_rowPoint1 = p1;
}

void DynUserJointAddAngularRow(const DynJoint* handle, float relativeAngle, const float* dir) {
    if (!std::isfinite(relativeAngle) || !Finite3(dir)) return;
    DynUserJoint* joint = As<DynUserJoint>(handle);
    int n = joint ? joint->AddRow() : -1;
    if (n < 0) return;
    joint->SetAngularRow(n, *joint->m_params, phDynVector(dir), joint->m_stiffnessTerm, relativeAngle,
                         &joint->m_rowForces[n]);
    // The reverse of a linear row: the spring-damper call gets the angle, and both points are
    // zero.
    joint->m_rowAngle = relativeAngle;
    joint->m_rowPoint0 = joint->m_rowPoint1 = phVector(0.0f, 0.0f, 0.0f, 0.0f);
}

void DynUserJointAddGeneralRow(const DynJoint* handle, const float* jacobian0, const float* jacobian1) {
    if (!Finite6(jacobian0) || !Finite6(jacobian1)) return;
    DynUserJoint* joint = As<DynUserJoint>(handle);
    int n = joint ? joint->AddRow() : -1;
    if (n < 0) return;
    // The caller supplies the coefficients directly, six floats for each body, so neither
    // stiffness term nor points are passed.
    joint->SetGeneralRow(n, *joint->m_params, jacobian0, jacobian1, &joint->m_rowForces[n]);
    // A general row has neither angle nor points to remember; clearing them keeps a previous row's
    // values out of a spring set on this one.
    joint->m_rowAngle = 0.0f;
    joint->m_rowPoint0 = joint->m_rowPoint1 = phVector(0.0f, 0.0f, 0.0f, 0.0f);
}

namespace {

// The user joint and the index of its last added row, while its callback
// runs and after it has added a row.
DynUserJoint* LastRowOf(const DynJoint* handle, int& n) {
    DynUserJoint* joint = As<DynUserJoint>(handle);
    // n is written on every path, so callers may leave it uninitialized. On failure it is -1 and
    // the returned joint is null.
    n = joint ? joint->LastRow() : -1;
    return n >= 0 ? joint : nullptr;
}

}  // namespace

// A bound that is not finite is refused; the row keeps the bound it has
// (none, unless set before), which is what an infinity on the bound's own
// side would ask for.
void DynUserJointSetRowMinimumFriction(const DynJoint* handle, float friction) {
    if (!std::isfinite(friction)) return;
    int n;
    DynUserJoint* joint = LastRowOf(handle, n);
    if (!joint) return;
    const float bound = phBilateralConstraint::kNoBound;
    phRowBound& row = joint->m_params->m_bounds[n];
    // Keeps the lower bound between -kNoBound and -0.05: -3 is stored as -3, while 0 or 2 becomes
    // -0.05. With the maximum held at 0.05 or more, the range always contains zero and has some
    // width, in whichever order the two bounds are set.
    row.m_lower = friction < -bound ? -bound : std::min(-0.05f, friction);
    row.m_normalIndex = -3;
}

void DynUserJointSetRowMaximumFriction(const DynJoint* handle, float friction) {
    if (!std::isfinite(friction)) return;
    int n;
    DynUserJoint* joint = LastRowOf(handle, n);
    if (!joint) return;
    const float bound = phBilateralConstraint::kNoBound;
    phRowBound& row = joint->m_params->m_bounds[n];
    // The mirror of the minimum: 10 is stored as 10, 0 or -4 becomes 0.05, and anything above
    // kNoBound is cut to it.
    row.m_upper = friction < 0.05f ? 0.05f : std::min(bound, friction);
    row.m_normalIndex = -3;
}

void DynUserJointSetRowAcceleration(const DynJoint* handle, float acceleration) {
    if (!std::isfinite(acceleration)) return;
    int n;
    // Replaces the row's acceleration and does not add to it, so between this and the
    // spring-damper function the later call decides.
    if (DynUserJoint* joint = LastRowOf(handle, n)) joint->m_params->m_accel[n] = acceleration;
}

void DynUserJointSetRowSpringDamperAcceleration(const DynJoint* handle, float springK, float springD) {
    if (!std::isfinite(springK) || !std::isfinite(springD)) return;
    int n;
    DynUserJoint* joint = LastRowOf(handle, n);
    if (!joint) return;
    // Uses the angle or points saved when the row was added, which is why this has to be called
    // before another row is added.
    const float accel = joint->CalculateSpringDamperAcceleration(
        n, *joint->m_params, joint->m_rowAngle, joint->m_rowPoint0, joint->m_rowPoint1, springK, springD);
    // Finite constants can still overflow in the calculation, so the result is tested too; if it
    // fails, the row keeps the acceleration it had.
    if (std::isfinite(accel)) joint->m_params->m_accel[n] = accel;
}

void DynUserJointSetRowStiffness(const DynJoint* handle, float stiffness) {
    if (!std::isfinite(stiffness)) return;
    int n;
    DynUserJoint* joint = LastRowOf(handle, n);
    if (!joint) return;
    // Clamps to 0..1; a negative value counts as 0 and anything above 1 as 1.
    float s = stiffness > 0.0f ? std::min(stiffness, 1.0f) : 0.0f;
    // Maps the stiffness onto a scale that runs the other way: 0 gives 100, 0.5 gives 50.5 and 1
    // gives 1, so the stored term never reaches zero.
    joint->m_params->m_stiffness[n] = 100.0f - 99.0f * s;
}

float DynUserJointGetRowForce(const DynJoint* handle, int row) {
    DynUserJoint* joint = As<DynUserJoint>(handle);
    // Works outside the callback too, unlike the row setters. Only rows added in the latest
    // BuildJacobianRows can be read: after a step that added two rows, index 2 gives zero even if
    // an earlier step had three.
    if (!joint || row < 0 || row >= joint->m_rowsUsed) return 0.0f;
    return joint->m_rowForces[row];
}

// ---- ragdolls: thin wrappers over the world's ragdoll list ----

namespace {
// The handle is the header's own address, so the casts only change the type, and they drop const
// because the interface passes handles as const even to functions that change the ragdoll.
RagdollHeader* Ragdoll(const DynRagDoll* handle) {
    return reinterpret_cast<RagdollHeader*>(const_cast<DynRagDoll*>(handle));
}
RagdollBone* Bone(const DynRagDollBone* handle) {
    return reinterpret_cast<RagdollBone*>(const_cast<DynRagDollBone*>(handle));
}
void CopyMatrix(float* out, const phMatrix& m) { std::memcpy(out, &m[0][0], 16 * sizeof(float)); }
}  // namespace

DynRagDoll* DynCreateRagDoll(const DynWorld* world) {
    // The ragdoll goes into the world's own list and has to be destroyed through that same world.
    return reinterpret_cast<DynRagDoll*>(phDynWorld(world)->m_ragdollList.CreateRagdoll(phDynWorld(world)));
}
void DynDestroyRagDoll(const DynWorld* world, const DynRagDoll* ragDoll) {
    if (ragDoll) phDynWorld(world)->m_ragdollList.DestroyRagdoll(Ragdoll(ragDoll));
}
void DynRagDollBegin(const DynRagDoll* ragDoll) {
    if (ragDoll) Ragdoll(ragDoll)->BeginBuild();
}
void DynRagDollEnd(const DynRagDoll* ragDoll) {
    if (ragDoll) Ragdoll(ragDoll)->EndBuild();
}
void DynRagDollSetForceAndTorqueCallback(const DynRagDoll* ragDoll, DynApplyForceAndTorque callback) {
    if (ragDoll) Ragdoll(ragDoll)->SetForceCallback(callback);
}
void DynRagDollSetTransformCallback(const DynRagDoll* ragDoll, DynRagDollBoneTransform callback) {
    if (ragDoll) Ragdoll(ragDoll)->SetTransformCallback(callback);
}
DynRagDollBone* DynRagDollAddBone(const DynRagDoll* ragDoll, const DynRagDollBone* parent, void* userData, float mass,
                                  const float* matrix, const DynCollision* boneCollision, const float* size) {
    if (!ragDoll || !matrix || !size) return nullptr;
    // A bone without a parent or without a collision shape is passed on as null, so the
    // conversions are made only for handles that exist. The size becomes a vector with w at zero.
    RagdollBone* bone = Ragdoll(ragDoll)->AddBone(parent ? Bone(parent) : nullptr, userData, mass, phMatrix(matrix),
                                                  boneCollision ? phDynCollision(boneCollision) : nullptr,
                                                  phVector(size[0], size[1], size[2], 0.0f));
    return reinterpret_cast<DynRagDollBone*>(bone);
}
DynRagDollBone* DynRagDollFindBone(const DynRagDoll* ragDoll, int id) {
    if (!ragDoll) return nullptr;
    // The id is converted to unsigned, so a negative id turns into a very large one: -1 is looked
    // up as the highest unsigned value.
    return reinterpret_cast<DynRagDollBone*>(Ragdoll(ragDoll)->FindBone(static_cast<unsigned>(id)));
}
void DynRagDollBoneSetLimits(const DynRagDollBone* bone, const float* coneDir, float minConeAngle, float maxConeAngle,
                             float maxTwistAngle, const float* bilateralConeDir) {
    // All the input is checked before SetJointLimits, so a bone gets either the full set of limits
    // or none of them.
    if (!bone || !Finite3(coneDir) || !Finite3(bilateralConeDir) || !std::isfinite(minConeAngle) ||
        !std::isfinite(maxConeAngle) || !std::isfinite(maxTwistAngle))
        return;
    Bone(bone)->SetJointLimits(phVector(coneDir[0], coneDir[1], coneDir[2], 0.0f), minConeAngle, maxConeAngle,
                               maxTwistAngle,
                               phVector(bilateralConeDir[0], bilateralConeDir[1], bilateralConeDir[2], 0.0f));
}
void DynRagDollBoneGetLocalMatrix(const DynRagDollBone* bone, float* matrix) {
    CopyMatrix(matrix, Bone(bone)->GetLocalMatrix());
}
void DynRagDollBoneGetGlobalMatrix(const DynRagDollBone* bone, float* matrix) {
    CopyMatrix(matrix, Bone(bone)->GetGlobalMatrix());
}
DynBody* DynRagDollBoneGetBody(const DynRagDollBone* bone) {
    return const_cast<DynBody*>(Bone(bone)->GetBody()->GetHandle());
}
void* DynRagDollBoneGetUserData(const DynRagDollBone* bone) { return Bone(bone)->GetUserData(); }

// ---- vehicles: the joint, its tires and the inputs a tire callback sets ----

namespace {
phVehicleConstraint* Vehicle(const DynJoint* handle) { return As<phVehicleConstraint>(handle); }
// The tire behind a handle, when it is one of this vehicle's.
phVehicleConstraint::phTire* Tire(const DynJoint* vehicle, void* tireId) {
    phVehicleConstraint* joint = Vehicle(vehicle);
    auto* node = static_cast<phVehicleConstraint::TireNode*>(tireId);
    // Ownership is asked of the vehicle before GetInfo is called on the node, because a void
    // pointer says nothing about what it points to.
    if (!joint || !node || !joint->OwnsTire(node)) return nullptr;
    return &node->GetInfo();
}
}  // namespace

DynJoint* DynConstraintCreateVehicle(const DynWorld* world, const float* upDir, const DynBody* body) {
    if (!body || !Finite3(upDir)) return nullptr;
    return Handle(phWorldCreateVehicleConstraint(phDynWorld(world), phDynVector(upDir), Body(body)));
}
void DynVehicleSetTireCallback(const DynJoint* vehicle, DynVehicleTireUpdate update) {
    if (phVehicleConstraint* joint = Vehicle(vehicle)) joint->SetTireCallback(update);
}
void DynVehicleReset(const DynJoint* vehicle) {
    if (phVehicleConstraint* joint = Vehicle(vehicle)) joint->ResetTires();
}
void* DynVehicleAddTire(const DynJoint* vehicle, const float* localMatrix, const float* pin, float mass, float width,
                        float radius, float suspensionShock, float suspensionSpring, float suspensionLength,
                        void* userData, int collisionID) {
    phVehicleConstraint* joint = Vehicle(vehicle);
    if (!joint || !localMatrix || !pin) return nullptr;
    // The result is the id the other tire functions take; they cast it back to a TireNode.
    return joint->AddTire(phMatrix(localMatrix), phVector(pin[0], pin[1], pin[2], 0.0f), mass, width, radius,
                          suspensionShock, suspensionSpring, suspensionLength, userData,
                          static_cast<unsigned>(collisionID));
}
void DynVehicleRemoveTire(const DynJoint* vehicle, void* tireId) {
    if (phVehicleConstraint* joint = Vehicle(vehicle))
        joint->RemoveTire(static_cast<phVehicleConstraint::TireNode*>(tireId));
}
// Starts a walk over the tires, continued with DynVehicleGetNextTireID until that returns null; a
// vehicle without tires gives null at once.
void* DynVehicleGetFirstTireID(const DynJoint* vehicle) {
    phVehicleConstraint* joint = Vehicle(vehicle);
    return joint ? joint->GetTires().GetFirst() : nullptr;
}
void* DynVehicleGetNextTireID(const DynJoint* vehicle, void* tireId) {
    // An id that does not belong to this vehicle ends the walk with null, so a loop that removes
    // tires should fetch the next id before it removes the present one.
    if (!Tire(vehicle, tireId)) return nullptr;
    return static_cast<phVehicleConstraint::TireNode*>(tireId)->GetNext();
}
void* DynVehicleGetTireUserData(const DynJoint* vehicle, void* tireId) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    return tire ? tire->m_userData : nullptr;
}
void DynVehicleGetTireMatrix(const DynJoint* vehicle, void* tireId, float* matrix) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    if (!tire) {
        // The caller's 16 floats are filled in this case too, so it never draws a tire with an
        // uninitialized matrix.
        CopyIdentity(matrix);
        return;
    }
    // The tire's frame in the world: its chassis-space frame times the
    // chassis's matrix.
    const phMatrix m = Vehicle(vehicle)->GetTireMatrix(*tire) * Vehicle(vehicle)->m_body0->m_matrix;
    std::memcpy(matrix, &m[0][0], 16 * sizeof(float));
}
void DynVehicleSetTireTorque(const DynJoint* vehicle, void* tireId, float torque) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    // Assigned, not accumulated: a second call replaces the first. A torque that is not finite
    // leaves the earlier one in force.
    if (tire && std::isfinite(torque)) tire->m_axleTorque = torque;
}
void DynVehicleSetTireSteerAngle(const DynJoint* vehicle, void* tireId, float angle) {
    if (phVehicleConstraint::phTire* tire = Tire(vehicle, tireId)) Vehicle(vehicle)->SetTireSteerAngle(*tire, angle);
}
void DynVehicleSetTireBrakeAcceleration(const DynJoint* vehicle, void* tireId, float accel, float torqueLimit) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    // Both values are tested before either is stored, so the acceleration and its limit always
    // change together.
    if (!tire || !std::isfinite(accel) || !std::isfinite(torqueLimit)) return;
    tire->m_brakeAcceleration = accel;
    // The limit is kept as a magnitude, so -200 and 200 mean the same; the acceleration above
    // keeps its sign.
    tire->m_brakeLimit = std::fabs(torqueLimit);
}
float DynVehicleGetTireOmega(const DynJoint* vehicle, void* tireId) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    return tire ? tire->m_spin : 0.0f;
}
// The force the tire's suspension carries along the vehicle's up direction.
float DynVehicleGetTireLoad(const DynJoint* vehicle, void* tireId) {
    phVehicleConstraint::phTire* tire = Tire(vehicle, tireId);
    // The dot product leaves out the sideways part of the reaction: with an up direction of (0, 1,
    // 0), a reaction of (10, 4000, 0) gives a load of 4000.
    return tire ? tire->m_chassisReaction.Dot(Vehicle(vehicle)->GetWorldUp()) : 0.0f;
}
