// The physics engine's flat interface: the only way the game reaches the
// engine. Every function takes the world or the object handle first, clamps
// out-of-range numbers instead of refusing them and reports no failure; a
// number that is not finite (NaN or infinite), handed in or written by a
// callback, is refused where it enters and changes nothing.
//
// Handles are the addresses of the engine's own objects: a DynWorld points at
// the interface world, a DynBody at a phBody, a DynCollision at a phCollision,
// a DynJoint at a phConstraint. Callers never look inside them.
//
// Matrices are 16 floats in rows (front, up, right, then the position in
// elements 12, 13 and 14 with 1 in element 15); points are row vectors.
// Vectors passed as 3 floats are widened with w = 1 inside the engine.
// User data words are pointer-sized: the game stores addresses in them.
#ifndef ZIBRO_PHYSICS_DYN_H
#define ZIBRO_PHYSICS_DYN_H

#include <cstddef>

// ---- handles ---------------------------------------------------------------
struct DynWorld;
struct DynBody;
struct DynCollision;
struct DynJoint;
struct DynMaterial;  // a material pair, or inside a process callback the current point's entry
struct DynContact;   // a contact joint
struct DynRagDoll;
struct DynRagDollBone;

// Integer material group id; 0 is the default group. A material pair is
// keyed by the smaller id plus the larger id shifted left by 16.
typedef int DynMaterialGroupID;

// The record handed to a joint's user callback, one per degree of freedom
// that the callback may drive. The callback may change the first three.
struct DynJointCallbackParam {
    float m_accel;        // desired acceleration, 0 on entry
    float m_minFriction;  // lower force bound, -1e15 on entry
    float m_maxFriction;  // upper force bound, +1e15 on entry
    float m_timestep;     // the row block's time step
};

// Collide and ray requests handed to the callbacks of a user mesh collision.
// Their layout belongs to the engine's polygon-soup contact code.
struct DynUserMeshCollideDesc;
struct DynUserMeshRayHitDesc;

// ---- callback types --------------------------------------------------------
typedef void* (*DynAllocMemory)(int sizeInBytes);
typedef void (*DynFreeMemory)(void* ptr, int sizeInBytes);

typedef void (*DynSerialize)(void* serializeHandle, const void* buffer, size_t size);
typedef void (*DynDeserialize)(void* serializeHandle, void* buffer, size_t size);

typedef void (*DynBodyIterator)(const DynBody* body);
typedef void (*DynBodyLeaveWorld)(const DynBody* body);
typedef void (*DynApplyForceAndTorque)(const DynBody* body);
typedef void (*DynSetTransform)(const DynBody* body, const float* matrix);
typedef void (*DynBodyActivationState)(const DynBody* body, unsigned state);
typedef void (*DynBodyDestructor)(const DynBody* body);
// (body, vertex count, packed 3-float vertices, face id: 0)
typedef void (*DynCollisionIterator)(const DynBody* body, int vertexCount, const float* faceArray, int faceId);
// Writes a world-space plane (a, b, c, d), submerged side negative, and
// returns nonzero; 0 keeps the default plane.
typedef int (*DynGetBuoyancyPlane)(int collisionID, void* context, const float* globalSpaceMatrix,
                                   float* globalSpacePlane);

// World ray casts: the pre-filter may skip a shape (0 skips); the filter gets
// every nearer hit and returns the new upper bound of the hit parameter.
typedef unsigned (*DynWorldRayPrefilterCallback)(const DynBody* body, const DynCollision* collision, void* userData);
typedef float (*DynWorldRayFilterCallback)(const DynBody* body, const float* hitNormal, int collisionID, void* userData,
                                           float intersectParam);

// Material pair callbacks: begin returns 0 to skip the pair for this step,
// process returns 0 to drop the contact point, the child filter returns 0 to
// skip a pair of compound children.
typedef int (*DynContactBegin)(const DynMaterial* material, const DynBody* body0, const DynBody* body1);
typedef int (*DynContactProcess)(const DynMaterial* material, const DynContact* contact);
typedef void (*DynContactEnd)(const DynMaterial* material);
typedef int (*DynCompoundChildFilter)(const DynMaterial* material, const DynBody* body0, const DynBody* body1);

// Called for every face of a tree collision collected for a collision test.
typedef void (*DynTreeCollisionCallback)(const DynBody* bodyWithTreeCollision, const DynBody* body,
                                         const float* vertices, int vertexStrideInBytes, int indexCount,
                                         const int* indexArray);

typedef void (*DynUserMeshCollisionCollideCallback)(DynUserMeshCollideDesc* collideDesc);
typedef float (*DynUserMeshCollisionRayHitCallback)(DynUserMeshRayHitDesc* rayDesc);
typedef void (*DynUserMeshCollisionDestroyCallback)(void* userData);

typedef void (*DynConstraintDestructor)(const DynJoint* joint);
typedef void (*DynUserJointCallback)(const DynJoint* userJoint);
typedef void (*DynBallCallback)(const DynJoint* ball);
typedef unsigned (*DynHingeCallback)(const DynJoint* hinge, DynJointCallbackParam* desc);
typedef unsigned (*DynSliderCallback)(const DynJoint* slider, DynJointCallbackParam* desc);
// desc[0] the slide, desc[1] the rotation
typedef unsigned (*DynCorkscrewCallback)(const DynJoint* corkscrew, DynJointCallbackParam* desc);
// desc[0] pin 0, desc[1] pin 1
typedef unsigned (*DynUniversalCallback)(const DynJoint* universal, DynJointCallbackParam* desc);
typedef void (*DynVehicleTireUpdate)(const DynJoint* vehicle);
typedef void (*DynRagDollBoneTransform)(const DynRagDollBone* bone);

// ---- world and update ------------------------------------------------------
DynWorld* DynCreate(DynAllocMemory mallocHook, DynFreeMemory freeHook);
void DynDestroy(const DynWorld* world);
void DynDestroyAllBodies(const DynWorld* world);
void* DynAlloc(int sizeInBytes);
void DynFree(void* ptr, int sizeInBytes);
void DynSetPlatformArchitecture(const DynWorld* world, int mode);
void DynSetSolverModel(const DynWorld* world, int model);
void DynSetFrictionModel(const DynWorld* world, int model);
float DynGetTimeStep(const DynWorld* world);
void DynSetMinimumFrameRate(const DynWorld* world, float frameRate);
void DynSetWorldSize(const DynWorld* world, const float* minPoint, const float* maxPoint);
void DynUpdate(const DynWorld* world, float timestep);
void DynWorldForEachBodyDo(const DynWorld* world, DynBodyIterator callback);
void DynWorldForEachBodyInAABBDo(const DynWorld* world, const float* p0, const float* p1, DynBodyIterator callback);
void DynWorldRayCast(const DynWorld* world, const float* p0, const float* p1, DynWorldRayFilterCallback filter,
                     void* userData, DynWorldRayPrefilterCallback prefilter);
void DynWorldFreezeBody(const DynWorld* world, const DynBody* body);
void DynWorldUnfreezeBody(const DynWorld* world, const DynBody* body);
void DynSetBodyLeaveWorldEvent(const DynWorld* world, DynBodyLeaveWorld callback);
void DynWorldSetUserData(const DynWorld* world, void* userData);
void* DynWorldGetUserData(const DynWorld* world);
int DynWorldGetVersion(const DynWorld* world);

// ---- materials and contact callbacks ----------------------------------------
DynMaterialGroupID DynMaterialGetDefaultGroupID(const DynWorld* world);
DynMaterialGroupID DynMaterialCreateGroupID(const DynWorld* world);
void DynMaterialDestroyAllGroupID(const DynWorld* world);
void DynMaterialSetDefaultCollidable(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1, int state);
void DynMaterialSetContinuousCollisionMode(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                           int state);
void DynMaterialSetCollisionCallback(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                     void* userData, DynContactBegin begin, DynContactProcess process,
                                     DynContactEnd end);
void DynMaterialSetCompoundCollisionCallback(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                             DynCompoundChildFilter filter);
void* DynMaterialGetUserData(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1);
void DynMaterialSetDefaultSoftness(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1, float value);
void DynMaterialSetDefaultElasticity(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                     float elasticCoef);
void DynMaterialSetDefaultFriction(const DynWorld* world, DynMaterialGroupID id0, DynMaterialGroupID id1,
                                   float staticFriction, float kineticFriction);

// Only valid inside the contact callbacks of a material pair.
void DynMaterialDisableContact(const DynMaterial* material);
void* DynMaterialGetMaterialPairUserData(const DynMaterial* material);
int DynMaterialGetContactFaceAttribute(const DynMaterial* material);
int DynMaterialGetBodyCollisionID(const DynMaterial* material, const DynBody* body);
float DynMaterialGetContactNormalSpeed(const DynMaterial* material, const DynContact* contact);
float DynMaterialGetContactTangentSpeed(const DynMaterial* material, const DynContact* contact, int index);
void DynMaterialGetContactPositionAndNormal(const DynMaterial* material, float* position, float* normal);
void DynMaterialGetContactTangentDirections(const DynMaterial* material, float* dir0, float* dir1);
// A point whose two friction directions grip alike (both on, the same
// coefficients, no tangent acceleration) once the callback returns takes
// back the directions it had: turning them alone changes nothing.
void DynMaterialContactRotateTangentDirections(const DynMaterial* material, const float* direction);
void DynMaterialGetContactForce(const DynMaterial* material, float* force);
void DynMaterialSetContactSoftness(const DynMaterial* material, float softness);
void DynMaterialSetContactElasticity(const DynMaterial* material, float restitution);
void DynMaterialSetContactFrictionState(const DynMaterial* material, int state, int index);
// Static friction never drops below the kinetic on the same direction:
// static is raised to the kinetic when set below it, kinetic is capped at
// the static. To lower both, set the kinetic first.
void DynMaterialSetContactStaticFrictionCoef(const DynMaterial* material, float coef, int index);
void DynMaterialSetContactKineticFrictionCoef(const DynMaterial* material, float coef, int index);
void DynMaterialSetContactNormalAcceleration(const DynMaterial* material, float accel);
void DynMaterialSetContactTangentAcceleration(const DynMaterial* material, float accel, int index);

// ---- collisions ------------------------------------------------------------
// Every creator that takes an offset matrix uses the identity for null; each
// returns the caller's reference, dropped with DynReleaseCollision. A size or
// offset entry that is not finite gives the null shape, which touches nothing.
DynCollision* DynCreateNull(const DynWorld* world);
DynCollision* DynCreateBox(const DynWorld* world, float dx, float dy, float dz, const float* offsetMatrix);
DynCollision* DynCreateSphere(const DynWorld* world, float radiusX, float radiusY, float radiusZ,
                              const float* offsetMatrix);
DynCollision* DynCreateCone(const DynWorld* world, float radius, float height, const float* offsetMatrix);
DynCollision* DynCreateCapsule(const DynWorld* world, float radius, float height, const float* offsetMatrix);
DynCollision* DynCreateCylinder(const DynWorld* world, float radius, float height, const float* offsetMatrix);
DynCollision* DynCreateChamferCylinder(const DynWorld* world, float radius, float height, const float* offsetMatrix);
DynCollision* DynCreateConvexHull(const DynWorld* world, int count, const float* vertexCloud, int strideInBytes,
                                  const float* offsetMatrix);
DynCollision* DynCreateConvexHullModifier(const DynWorld* world, const DynCollision* convexHullCollision);
DynCollision* DynCreateCompoundCollision(const DynWorld* world, int count,
                                         const DynCollision* const collisionPrimitiveArray[]);
DynCollision* DynCreateUserMeshCollision(const DynWorld* world, const float* minBox, const float* maxBox,
                                         void* userData, DynUserMeshCollisionCollideCallback collideCallback,
                                         DynUserMeshCollisionRayHitCallback rayHitCallback,
                                         DynUserMeshCollisionDestroyCallback destroyCallback);
DynCollision* DynCreateTreeCollision(const DynWorld* world, DynTreeCollisionCallback userCallback);
DynCollision* DynCreateTreeCollisionFromSerialization(const DynWorld* world, DynTreeCollisionCallback userCallback,
                                                      DynDeserialize deserializeFunction, void* serializeHandle);
void DynTreeCollisionBeginBuild(const DynCollision* treeCollision);
void DynTreeCollisionAddFace(const DynCollision* treeCollision, int vertexCount, const float* vertexPtr,
                             int strideInBytes, int faceAttribute);
void DynTreeCollisionEndBuild(const DynCollision* treeCollision, int optimize);
void DynTreeCollisionSerialize(const DynCollision* treeCollision, DynSerialize serializeFunction,
                               void* serializeHandle);
int DynTreeCollisionGetFaceAtribute(const DynCollision* treeCollision, const int* faceIndexArray);
void DynTreeCollisionSetFaceAtribute(const DynCollision* treeCollision, int* faceIndexArray, int attribute);

void DynReleaseCollision(const DynWorld* world, const DynCollision* collision);
void DynCollisionMakeUnique(const DynWorld* world, const DynCollision* collision);
void DynConvexCollisionSetUserID(const DynCollision* convexCollision, unsigned id);
unsigned DynConvexCollisionGetUserID(const DynCollision* convexCollision);
float DynConvexCollisionCalculateVolume(const DynCollision* convexCollision);
void DynConvexCollisionCalculateInertia(const DynCollision* convexCollision, float* inertia, float* origin);
void DynConvexHullModifierGetMatrix(const DynCollision* convexHullCollision, float* matrix);
void DynConvexHullModifierSetMatrix(const DynCollision* convexHullCollision, const float* matrix);
void DynCollisionCalculateAABB(const DynCollision* collision, const float* matrix, float* p0, float* p1);
// Returns the hit parameter t; 0..1 is a hit (normal and attribute written),
// anything else a miss. A tree collision that is missed returns exactly 2.
float DynCollisionRayCast(const DynCollision* collision, const float* p0, const float* p1, float* normal,
                          int* attribute);
int DynCollisionPointDistance(const DynWorld* world, const float* point, const DynCollision* collision,
                              const float* matrix, float* contact, float* normal);
int DynCollisionClosestPoint(const DynWorld* world, const DynCollision* collisionA, const float* matrixA,
                             const DynCollision* collisionB, const float* matrixB, float* contactA, float* contactB,
                             float* normalAB);
int DynCollisionCollide(const DynWorld* world, int maxSize, const DynCollision* collisionA, const float* matrixA,
                        const DynCollision* collisionB, const float* matrixB, float* contacts, float* normals,
                        float* penetration);
int DynCollisionCollideContinue(const DynWorld* world, int maxSize, float timestep, const DynCollision* collisionA,
                                const float* matrixA, const float* velocA, const float* omegaA,
                                const DynCollision* collisionB, const float* matrixB, const float* velocB,
                                const float* omegaB, float* timeOfImpact, float* contacts, float* normals,
                                float* penetration);
void DynGetEulerAngle(const float* matrix, float* eulersAngles);
void DynSetEulerAngle(const float* eulersAngles, float* matrix);

// ---- bodies ----------------------------------------------------------------
DynBody* DynCreateBody(const DynWorld* world, const DynCollision* collision);
void DynDestroyBody(const DynWorld* world, const DynBody* body);
void DynBodySetUserData(const DynBody* body, void* userData);
void* DynBodyGetUserData(const DynBody* body);
DynWorld* DynBodyGetWorld(const DynBody* body);
void DynBodySetForceAndTorqueCallback(const DynBody* body, DynApplyForceAndTorque callback);
DynApplyForceAndTorque DynBodyGetForceAndTorqueCallback(const DynBody* body);
void DynBodySetTransformCallback(const DynBody* body, DynSetTransform callback);
void DynBodySetAutoactiveCallback(const DynBody* body, DynBodyActivationState callback);
void DynBodySetDestructorCallback(const DynBody* body, DynBodyDestructor callback);
void DynBodySetMaterialGroupID(const DynBody* body, DynMaterialGroupID id);
DynMaterialGroupID DynBodyGetMaterialGroupID(const DynBody* body);
void DynBodySetAutoFreeze(const DynBody* body, int state);
int DynBodyGetAutoFreeze(const DynBody* body);
int DynBodyGetSleepingState(const DynBody* body);
void DynBodySetFreezeThreshold(const DynBody* body, float freezeSpeedMag2, float freezeOmegaMag2, int framesCount);
void DynBodyGetFreezeThreshold(const DynBody* body, float* freezeSpeedMag2, float* freezeOmegaMag2);
void DynBodySetContinuousCollisionMode(const DynBody* body, unsigned state);
int DynBodyGetContinuousCollisionMode(const DynBody* body);
void DynBodySetJointRecursiveCollision(const DynBody* body, unsigned state);
int DynBodyGetJointRecursiveCollision(const DynBody* body);
void DynBodyCoriolisForcesMode(const DynBody* body, int mode);
void DynBodySetMatrix(const DynBody* body, const float* matrix);
void DynBodySetMatrixRecursive(const DynBody* body, const float* matrix);
void DynBodyGetMatrix(const DynBody* body, float* matrix);
void DynBodySetMassMatrix(const DynBody* body, float mass, float Ixx, float Iyy, float Izz);
void DynBodyGetMassMatrix(const DynBody* body, float* mass, float* Ixx, float* Iyy, float* Izz);
void DynBodyGetInvMass(const DynBody* body, float* invMass, float* invIxx, float* invIyy, float* invIzz);
void DynBodySetCentreOfMass(const DynBody* body, const float* com);
void DynBodyGetCentreOfMass(const DynBody* body, float* com);
void DynBodySetVelocity(const DynBody* body, const float* velocity);
void DynBodyGetVelocity(const DynBody* body, float* velocity);
void DynBodySetOmega(const DynBody* body, const float* omega);
void DynBodyGetOmega(const DynBody* body, float* omega);
void DynBodySetForce(const DynBody* body, const float* force);
void DynBodyAddForce(const DynBody* body, const float* force);
void DynBodyGetForce(const DynBody* body, float* force);
void DynBodySetTorque(const DynBody* body, const float* torque);
void DynBodyAddTorque(const DynBody* body, const float* torque);
void DynBodyGetTorque(const DynBody* body, float* torque);
void DynBodySetLinearDamping(const DynBody* body, float linearDamp);
float DynBodyGetLinearDamping(const DynBody* body);
void DynBodySetAngularDamping(const DynBody* body, const float* angularDamp);
void DynBodyGetAngularDamping(const DynBody* body, float* angularDamp);
void DynAddBodyImpulse(const DynBody* body, const float* pointDeltaVeloc, const float* pointPosit);
void DynBodyAddBuoyancyForce(const DynBody* body, float fluidDensity, float fluidLinearViscosity,
                             float fluidAngularViscosity, const float* gravityVector, DynGetBuoyancyPlane buoyancyPlane,
                             void* context);
void DynBodyGetAABB(const DynBody* body, float* p0, float* p1);
void DynBodyForEachPolygonDo(const DynBody* body, DynCollisionIterator callback);
DynCollision* DynBodyGetCollision(const DynBody* body);
void DynBodySetCollision(const DynBody* body, const DynCollision* collision);

// ---- joints ------------------------------------------------------------------
// Bodies are child then parent; a null parent joins the child to the world.
DynJoint* DynConstraintCreateBall(const DynWorld* world, const float* pivotPoint, const DynBody* childBody,
                                  const DynBody* parentBody);
DynJoint* DynConstraintCreateHinge(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                   const DynBody* childBody, const DynBody* parentBody);
DynJoint* DynConstraintCreateSlider(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                    const DynBody* childBody, const DynBody* parentBody);
DynJoint* DynConstraintCreateCorkscrew(const DynWorld* world, const float* pivotPoint, const float* pinDir,
                                       const DynBody* childBody, const DynBody* parentBody);
DynJoint* DynConstraintCreateUniversal(const DynWorld* world, const float* pivotPoint, const float* pinDir0,
                                       const float* pinDir1, const DynBody* childBody, const DynBody* parentBody);
DynJoint* DynConstraintCreateUpVector(const DynWorld* world, const float* pinDir, const DynBody* body);
DynJoint* DynConstraintCreateUserJoint(const DynWorld* world, int maxDOF, DynUserJointCallback callback,
                                       const DynBody* childBody, const DynBody* parentBody);

void DynJointSetUserData(const DynJoint* joint, void* userData);
void* DynJointGetUserData(const DynJoint* joint);
void DynJointSetDestructor(const DynJoint* joint, DynConstraintDestructor destructor);
void DynJointSetStiffness(const DynJoint* joint, float stiffness);
float DynJointGetStiffness(const DynJoint* joint);
void DynJointSetCollisionState(const DynJoint* joint, int state);
int DynJointGetCollisionState(const DynJoint* joint);
void DynDestroyJoint(const DynWorld* world, const DynJoint* joint);

void DynBallSetUserCallback(const DynJoint* ball, DynBallCallback callback);
void DynBallGetJointAngle(const DynJoint* ball, float* angle);
void DynBallGetJointOmega(const DynJoint* ball, float* omega);
void DynBallGetJointForce(const DynJoint* ball, float* force);
void DynBallSetConeLimits(const DynJoint* ball, const float* pin, float maxConeAngle, float maxTwistAngle);

void DynHingeSetUserCallback(const DynJoint* hinge, DynHingeCallback callback);
void DynHingeGetJointForce(const DynJoint* hinge, float* force);
float DynHingeGetJointAngle(const DynJoint* hinge);
float DynHingeGetJointOmega(const DynJoint* hinge);
float DynHingeCalculateStopAlpha(const DynJoint* hinge, const DynJointCallbackParam* desc, float angle);

void DynSliderSetUserCallback(const DynJoint* slider, DynSliderCallback callback);
void DynSliderGetJointForce(const DynJoint* slider, float* force);
float DynSliderGetJointPosit(const DynJoint* slider);
float DynSliderGetJointVeloc(const DynJoint* slider);
float DynSliderCalculateStopAccel(const DynJoint* slider, const DynJointCallbackParam* desc, float position);

void DynCorkscrewSetUserCallback(const DynJoint* corkscrew, DynCorkscrewCallback callback);
void DynCorkscrewGetJointForce(const DynJoint* corkscrew, float* force);
float DynCorkscrewGetJointPosit(const DynJoint* corkscrew);
float DynCorkscrewGetJointAngle(const DynJoint* corkscrew);
float DynCorkscrewGetJointVeloc(const DynJoint* corkscrew);
float DynCorkscrewGetJointOmega(const DynJoint* corkscrew);
float DynCorkscrewCalculateStopAccel(const DynJoint* corkscrew, const DynJointCallbackParam* desc, float position);
float DynCorkscrewCalculateStopAlpha(const DynJoint* corkscrew, const DynJointCallbackParam* desc, float angle);

void DynUniversalSetUserCallback(const DynJoint* universal, DynUniversalCallback callback);
void DynUniversalGetJointForce(const DynJoint* universal, float* force);
float DynUniversalGetJointAngle0(const DynJoint* universal);
float DynUniversalGetJointAngle1(const DynJoint* universal);
float DynUniversalGetJointOmega0(const DynJoint* universal);
float DynUniversalGetJointOmega1(const DynJoint* universal);
float DynUniversalCalculateStopAlpha0(const DynJoint* universal, const DynJointCallbackParam* desc, float angle);
float DynUniversalCalculateStopAlpha1(const DynJoint* universal, const DynJointCallbackParam* desc, float angle);

void DynUpVectorGetPin(const DynJoint* upVector, float* pin);
void DynUpVectorSetPin(const DynJoint* upVector, const float* pin);

// User-joint rows: valid only inside the joint's row callback; the setters
// act on the last added row.
void DynUserJointAddLinearRow(const DynJoint* joint, const float* pivot0, const float* pivot1, const float* dir);
void DynUserJointAddAngularRow(const DynJoint* joint, float relativeAngle, const float* dir);
void DynUserJointAddGeneralRow(const DynJoint* joint, const float* jacobian0, const float* jacobian1);
void DynUserJointSetRowMinimumFriction(const DynJoint* joint, float friction);
void DynUserJointSetRowMaximumFriction(const DynJoint* joint, float friction);
void DynUserJointSetRowAcceleration(const DynJoint* joint, float acceleration);
void DynUserJointSetRowSpringDamperAcceleration(const DynJoint* joint, float springK, float springD);
void DynUserJointSetRowStiffness(const DynJoint* joint, float stiffness);
float DynUserJointGetRowForce(const DynJoint* joint, int row);

// ---- ragdolls ------------------------------------------------------------------
DynRagDoll* DynCreateRagDoll(const DynWorld* world);
void DynDestroyRagDoll(const DynWorld* world, const DynRagDoll* ragDoll);
void DynRagDollBegin(const DynRagDoll* ragDoll);
void DynRagDollEnd(const DynRagDoll* ragDoll);
void DynRagDollSetForceAndTorqueCallback(const DynRagDoll* ragDoll, DynApplyForceAndTorque callback);
void DynRagDollSetTransformCallback(const DynRagDoll* ragDoll, DynRagDollBoneTransform callback);
DynRagDollBone* DynRagDollAddBone(const DynRagDoll* ragDoll, const DynRagDollBone* parent, void* userData, float mass,
                                  const float* matrix, const DynCollision* boneCollision, const float* size);
DynRagDollBone* DynRagDollFindBone(const DynRagDoll* ragDoll, int id);
void DynRagDollBoneSetLimits(const DynRagDollBone* bone, const float* coneDir, float minConeAngle, float maxConeAngle,
                             float maxTwistAngle, const float* bilateralConeDir);
void DynRagDollBoneGetLocalMatrix(const DynRagDollBone* bone, float* matrix);
void DynRagDollBoneGetGlobalMatrix(const DynRagDollBone* bone, float* matrix);
DynBody* DynRagDollBoneGetBody(const DynRagDollBone* bone);
void* DynRagDollBoneGetUserData(const DynRagDollBone* bone);

// ---- vehicles ------------------------------------------------------------------
DynJoint* DynConstraintCreateVehicle(const DynWorld* world, const float* upDir, const DynBody* body);
void DynVehicleSetTireCallback(const DynJoint* vehicle, DynVehicleTireUpdate update);
void DynVehicleReset(const DynJoint* vehicle);
void* DynVehicleAddTire(const DynJoint* vehicle, const float* localMatrix, const float* pin, float mass, float width,
                        float radius, float suspensionShock, float suspensionSpring, float suspensionLength,
                        void* userData, int collisionID);
void DynVehicleRemoveTire(const DynJoint* vehicle, void* tireId);
void* DynVehicleGetFirstTireID(const DynJoint* vehicle);
void* DynVehicleGetNextTireID(const DynJoint* vehicle, void* tireId);
void* DynVehicleGetTireUserData(const DynJoint* vehicle, void* tireId);
void DynVehicleGetTireMatrix(const DynJoint* vehicle, void* tireId, float* matrix);
void DynVehicleSetTireTorque(const DynJoint* vehicle, void* tireId, float torque);
void DynVehicleSetTireSteerAngle(const DynJoint* vehicle, void* tireId, float angle);
void DynVehicleSetTireBrakeAcceleration(const DynJoint* vehicle, void* tireId, float accel, float torqueLimit);
float DynVehicleGetTireOmega(const DynJoint* vehicle, void* tireId);
float DynVehicleGetTireLoad(const DynJoint* vehicle, void* tireId);

#endif
