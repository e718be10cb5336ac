// The interface's joint functions. The built-in joints are created, linked,
// given their frames, named, tuned and destroyed here for real; their rows,
// callbacks and read-outs, the user joint's rows, the ragdolls and the
// vehicle's tires are placeholders until the joint tasks land.
#include "joints/phBilateralConstraint.h"
#include "world/DynWorld.h"

#include <cstring>

namespace {

void Zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }
void CopyIdentity(float* matrix) { std::memcpy(matrix, &phGetIdentityMatrix()[0][0], 16 * sizeof(float)); }

template <class T> DynJoint* Handle(T* joint) { return reinterpret_cast<DynJoint*>(static_cast<phConstraint*>(joint)); }

phBody* Body(const DynBody* body) { return body ? phDynBody(body) : nullptr; }

// Placeholder: the user joint until the user-joint task builds its rows
// through the caller's callback. It lives in engine memory and deletes
// itself when the world lets it go.
class DynUserJoint : public phBilateralConstraint {
public:
    void Remove(phWorld* world) override {
        phBilateralConstraint::Remove(world);
        delete this;
    }
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
    DynUserJointCallback m_callback = nullptr;
};

}  // namespace

DynJoint* DynConstraintCreateBall(const DynWorld* world, const float* pivotPoint, const DynBody* childBody,
                                  const DynBody* parentBody) {
    return Handle(phWorldCreateBallConstraint(phDynWorld(world), phDynVector(pivotPoint), Body(childBody),
                                              Body(parentBody)));
}
DynJoint* DynConstraintCreateHinge(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                   const DynBody* childBody, const DynBody* parentBody) {
    return Handle(phWorldCreateHingeConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                               Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateSlider(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                    const DynBody* childBody, const DynBody* parentBody) {
    return Handle(phWorldCreateSlidingConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                                 Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateCorkscrew(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                       const DynBody* childBody, const DynBody* parentBody) {
    return Handle(phWorldCreateCorkscrewConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir),
                                                   Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateUniversal(const DynWorld* world, const float* pivotPoint, const float* pinDir0,
                                       const float* pinDir1, const DynBody* childBody, const DynBody* parentBody) {
    return Handle(phWorldCreateUniversalConstraint(phDynWorld(world), phDynVector(pivotPoint), phDynVector(pinDir0),
                                                   phDynVector(pinDir1), Body(childBody), Body(parentBody)));
}
DynJoint* DynConstraintCreateUpVector(const DynWorld* world, const float* pinDir, const DynBody* body) {
    return Handle(phWorldCreateUpVectorConstraint(phDynWorld(world), phDynVector(pinDir), Body(body)));
}
DynJoint* DynConstraintCreateUserJoint(const DynWorld* world, int maxDOF, DynUserJointCallback callback,
                                       const DynBody* childBody, const DynBody* parentBody) {
    DynUserJoint* joint = new DynUserJoint();
    joint->Init();
    joint->m_typeId = phConstraint::kUser + 1;
    joint->m_maxRows = static_cast<unsigned short>(maxDOF < 0 ? 0 : (maxDOF > 48 ? 48 : maxDOF));
    joint->m_callback = callback;
    phWorldAttachJoint(phDynWorld(world), joint, Body(childBody), Body(parentBody));
    return Handle(joint);
}

void DynJointSetUserData(const DynJoint* joint, void* userData) { phDynJoint(joint)->SetUserData(userData); }
void* DynJointGetUserData(const DynJoint* joint) { return phDynJoint(joint)->GetUserData(); }
void DynJointSetDestructor(const DynJoint* joint, DynConstraintDestructor destructor) {
    phDynJoint(joint)->SetDestructorCallback(destructor);
}
void DynJointSetStiffness(const DynJoint* joint, float stiffness) { phDynJoint(joint)->SetStiffness(stiffness); }
float DynJointGetStiffness(const DynJoint* joint) { return phDynJoint(joint)->GetStiffness(); }
void DynJointSetCollisionState(const DynJoint* joint, int state) {
    phDynJoint(joint)->m_collisionEnabled = state ? 1 : 0;
}
int DynJointGetCollisionState(const DynJoint* joint) { return phDynJoint(joint)->m_collisionEnabled; }
void DynDestroyJoint(const DynWorld* world, const DynJoint* joint) { phDynDestroyJoint(phDynWorld(world), phDynJoint(joint)); }

// Placeholder: joint callbacks and read-outs (joint tasks).
void DynBallSetUserCallback(const DynJoint*, DynBallCallback) {}
void DynBallGetJointAngle(const DynJoint*, float* angle) { Zero3(angle); }
void DynBallGetJointOmega(const DynJoint*, float* omega) { Zero3(omega); }
void DynBallGetJointForce(const DynJoint*, float* force) { Zero3(force); }
void DynBallSetConeLimits(const DynJoint*, const float*, float, float) {}
void DynHingeSetUserCallback(const DynJoint*, DynHingeCallback) {}
void DynHingeGetJointForce(const DynJoint*, float* force) { Zero3(force); }
float DynHingeGetJointAngle(const DynJoint*) { return 0.0f; }
float DynHingeGetJointOmega(const DynJoint*) { return 0.0f; }
float DynHingeCalculateStopAlpha(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
void DynSliderSetUserCallback(const DynJoint*, DynSliderCallback) {}
void DynSliderGetJointForce(const DynJoint*, float* force) { Zero3(force); }
float DynSliderGetJointPosit(const DynJoint*) { return 0.0f; }
float DynSliderGetJointVeloc(const DynJoint*) { return 0.0f; }
float DynSliderCalculateStopAccel(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
void DynCorkscrewSetUserCallback(const DynJoint*, DynCorkscrewCallback) {}
void DynCorkscrewGetJointForce(const DynJoint*, float* force) { Zero3(force); }
float DynCorkscrewGetJointPosit(const DynJoint*) { return 0.0f; }
float DynCorkscrewGetJointAngle(const DynJoint*) { return 0.0f; }
float DynCorkscrewGetJointVeloc(const DynJoint*) { return 0.0f; }
float DynCorkscrewGetJointOmega(const DynJoint*) { return 0.0f; }
float DynCorkscrewCalculateStopAccel(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
float DynCorkscrewCalculateStopAlpha(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
void DynUniversalSetUserCallback(const DynJoint*, DynUniversalCallback) {}
void DynUniversalGetJointForce(const DynJoint*, float* force) { Zero3(force); }
float DynUniversalGetJointAngle0(const DynJoint*) { return 0.0f; }
float DynUniversalGetJointAngle1(const DynJoint*) { return 0.0f; }
float DynUniversalGetJointOmega0(const DynJoint*) { return 0.0f; }
float DynUniversalGetJointOmega1(const DynJoint*) { return 0.0f; }
float DynUniversalCalculateStopAlpha0(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
float DynUniversalCalculateStopAlpha1(const DynJoint*, const DynJointCallbackParam*, float) { return 0.0f; }
void DynUpVectorGetPin(const DynJoint*, float* pin) {
    pin[0] = 0.0f;
    pin[1] = 1.0f;
    pin[2] = 0.0f;
}
void DynUpVectorSetPin(const DynJoint*, const float*) {}
void DynUserJointAddLinearRow(const DynJoint*, const float*, const float*, const float*) {}
void DynUserJointAddAngularRow(const DynJoint*, float, const float*) {}
void DynUserJointAddGeneralRow(const DynJoint*, const float*, const float*) {}
void DynUserJointSetRowMinimumFriction(const DynJoint*, float) {}
void DynUserJointSetRowMaximumFriction(const DynJoint*, float) {}
void DynUserJointSetRowAcceleration(const DynJoint*, float) {}
void DynUserJointSetRowSpringDamperAcceleration(const DynJoint*, float, float) {}
void DynUserJointSetRowStiffness(const DynJoint*, float) {}
float DynUserJointGetRowForce(const DynJoint*, int) { return 0.0f; }

// Placeholder: ragdolls (ragdoll task). None is made yet.
DynRagDoll* DynCreateRagDoll(const DynWorld*) { return nullptr; }
void DynDestroyRagDoll(const DynWorld*, const DynRagDoll*) {}
void DynRagDollBegin(const DynRagDoll*) {}
void DynRagDollEnd(const DynRagDoll*) {}
void DynRagDollSetForceAndTorqueCallback(const DynRagDoll*, DynApplyForceAndTorque) {}
void DynRagDollSetTransformCallback(const DynRagDoll*, DynRagDollBoneTransform) {}
DynRagDollBone* DynRagDollAddBone(const DynRagDoll*, const DynRagDollBone*, void*, float, const float*,
                                  const DynCollision*, const float*) {
    return nullptr;
}
DynRagDollBone* DynRagDollFindBone(const DynRagDoll*, int) { return nullptr; }
void DynRagDollBoneSetLimits(const DynRagDollBone*, const float*, float, float, float, const float*) {}
void DynRagDollBoneGetLocalMatrix(const DynRagDollBone*, float* matrix) { CopyIdentity(matrix); }
void DynRagDollBoneGetGlobalMatrix(const DynRagDollBone*, float* matrix) { CopyIdentity(matrix); }
DynBody* DynRagDollBoneGetBody(const DynRagDollBone*) { return nullptr; }
void* DynRagDollBoneGetUserData(const DynRagDollBone*) { return nullptr; }

// The vehicle joint is created and linked for real; its tires are a
// placeholder (vehicle task).
DynJoint* DynConstraintCreateVehicle(const DynWorld* world, const float* upDir, const DynBody* body) {
    return Handle(phWorldCreateVehicleConstraint(phDynWorld(world), phDynVector(upDir), Body(body)));
}
void DynVehicleSetTireCallback(const DynJoint*, DynVehicleTireUpdate) {}
void DynVehicleReset(const DynJoint*) {}
void* DynVehicleAddTire(const DynJoint*, const float*, const float*, float, float, float, float, float, float, void*,
                        int) {
    return nullptr;
}
void DynVehicleRemoveTire(const DynJoint*, void*) {}
void* DynVehicleGetFirstTireID(const DynJoint*) { return nullptr; }
void* DynVehicleGetNextTireID(const DynJoint*, void*) { return nullptr; }
void* DynVehicleGetTireUserData(const DynJoint*, void*) { return nullptr; }
void DynVehicleGetTireMatrix(const DynJoint*, void*, float* matrix) { CopyIdentity(matrix); }
void DynVehicleSetTireTorque(const DynJoint*, void*, float) {}
void DynVehicleSetTireSteerAngle(const DynJoint*, void*, float) {}
void DynVehicleSetTireBrakeAcceleration(const DynJoint*, void*, float, float) {}
float DynVehicleGetTireOmega(const DynJoint*, void*) { return 0.0f; }
float DynVehicleGetTireLoad(const DynJoint*, void*) { return 0.0f; }
