// Placeholder: the physics interface until the engine's world, bodies,
// contacts and joints land; the interface built on phWorld replaces this file.
// It keeps just enough state (a body's matrix, velocities, force, user data
// and callbacks; joint user data; shape reference counts) that the game runs
// and reads back what it wrote. Nothing moves and nothing collides: DynUpdate
// only clamps its step and runs no sub-step, and every ray misses.
#include "Dyn.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The whole state behind a shape handle. Sizes, vertices and offsets given to the creators are not
// kept, so a box and a sphere differ in nothing here.
struct PlaceholderCollision {
    // Starts at 1 for whoever created the shape, and each body using it adds one. Release deletes
    // the shape when the count reaches 0.
    int refs = 1;
    // Set by the two tree creators, and read only by DynCollisionRayCast to choose which miss
    // value to return.
    bool tree = false;
    unsigned userId = 0;
};

// Holds what the setters write for the getters to read. The fields do not act on each other: a
// velocity or force set here does not change the matrix.
struct PlaceholderBody {
    // A pointer back to the world that lists this body; the body does not own it.
    DynWorld* world = nullptr;
    // May be null. Otherwise the body holds one reference, taken in DynCreateBody or
    // DynBodySetCollision and given back when the shape is replaced or the body destroyed.
    PlaceholderCollision* collision = nullptr;
    // Starts as the identity, with the position in elements 12 to 14, where DynBodyGetAABB reads
    // it.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float veloc[3] = {0, 0, 0};
    float omega[3] = {0, 0, 0};
    float force[3] = {0, 0, 0};
    float torque[3] = {0, 0, 0};
    float com[3] = {0, 0, 0};
    // Mass first, then Ixx, Iyy and Izz. DynBodySetMassMatrix keeps all four at zero or above.
    float mass[4] = {0, 0, 0, 0};
    float linearDamping = 0;
    float angularDamping[3] = {0, 0, 0};
    // Speed first, then spin. Both start at the lowest value DynBodySetFreezeThreshold allows.
    float freeze[2] = {0.01f, 0.01f};
    void* userData = nullptr;
    // Kept only so that it can be read back; it is not called here, as no sub-step runs.
    DynApplyForceAndTorque forceCallback = nullptr;
    // Called once by DestroyBodyNow, while the body can still be read.
    DynBodyDestructor destructor = nullptr;
    DynMaterialGroupID group = 0;
    int autoFreeze = 1;
    unsigned flags = 0;
};

// One type serves every kind of joint, vehicles included. The pivots, pins and bodies passed to
// the creators are not kept, so a joint does not know what it connects.
struct PlaceholderJoint {
    void* userData = nullptr;
    DynConstraintDestructor destructor = nullptr;
    float stiffness = 0.9f;
    int collide = 0;
};

// Owns the bodies and joints in its two lists, and DynDestroy deletes what is left in them. Shapes
// are not listed, because they live by their own reference counts.
struct PlaceholderWorld {
    std::vector<PlaceholderBody*> bodies;
    std::vector<PlaceholderJoint*> joints;
    void* userData = nullptr;
    // The next id to hand out. The default group has id 0, so numbering starts at 1.
    int groups = 1;
    // The step as DynUpdate last clamped it, or 1/60 before the first update.
    float timestep = 1.0f / 60.0f;
};

// These four helpers turn the interface's handles back into the structs behind them. They drop
// const because the interface takes const handles in its setters too. Nothing is checked, so a
// handle must be one that the matching creator returned.
PlaceholderWorld* W(const DynWorld* w) { return reinterpret_cast<PlaceholderWorld*>(const_cast<DynWorld*>(w)); }
PlaceholderBody* B(const DynBody* b) { return reinterpret_cast<PlaceholderBody*>(const_cast<DynBody*>(b)); }
PlaceholderJoint* J(const DynJoint* j) { return reinterpret_cast<PlaceholderJoint*>(const_cast<DynJoint*>(j)); }
PlaceholderCollision* C(const DynCollision* c) {
    return reinterpret_cast<PlaceholderCollision*>(const_cast<DynCollision*>(c));
}
// The new shape's single reference belongs to the caller, who gives it back with
// DynReleaseCollision.
DynCollision* NewCollision(bool tree = false) {
    auto* c = new PlaceholderCollision;
    c->tree = tree;
    return reinterpret_cast<DynCollision*>(c);
}
void Copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }
void Zero3(float* v) { v[0] = v[1] = v[2] = 0; }
// Accepts null, so a body without a shape needs no test of its own. With two references the count
// drops to 1 and the shape stays; with one it drops to 0 and the shape is deleted.
void Release(PlaceholderCollision* c) {
    if (c && --c->refs <= 0) delete c;
}
void DestroyBodyNow(PlaceholderWorld* w, PlaceholderBody* b) {
    // The pointer is only compared with the list before anything is read through it, so a body
    // that is not in this world's list is ignored.
    auto it = std::find(w->bodies.begin(), w->bodies.end(), b);
    if (it == w->bodies.end()) return;
    // The body leaves the list before its destructor callback runs. If that callback destroys the
    // same body again, the search finds nothing and returns, where otherwise the body would be
    // freed twice.
    w->bodies.erase(it);
    // The callback comes before the shape is released and the body deleted, so it can still read
    // the user data, the matrix and the shape.
    if (b->destructor) b->destructor(reinterpret_cast<DynBody*>(b));
    Release(b->collision);
    delete b;
}
// Adding the joint to the world's list is what makes the world its owner; DynDestroyJoint acts
// only on joints it finds there.
DynJoint* NewJoint(const DynWorld* world) {
    auto* j = new PlaceholderJoint;
    W(world)->joints.push_back(j);
    return reinterpret_cast<DynJoint*>(j);
}

}  // namespace

// ---- world -------------------------------------------------------------------
DynWorld* DynCreate(DynAllocMemory, DynFreeMemory) { return reinterpret_cast<DynWorld*>(new PlaceholderWorld); }
void DynDestroy(const DynWorld* world) {
    if (!world) return;
    // Bodies go first, while the world and its joints still exist, because the bodies' destructor
    // callbacks may use them.
    DynDestroyAllBodies(world);
    for (auto* j : W(world)->joints) delete j;
    delete W(world);
}
void DynDestroyAllBodies(const DynWorld* world) {
    // The loop tests the list again on each turn and holds no iterator, so a destructor callback
    // may destroy other bodies as well. A body created by such a callback is destroyed in the same
    // loop. Taking the last one means the erase has nothing to shift.
    auto* w = W(world);
    while (!w->bodies.empty()) DestroyBodyNow(w, w->bodies.back());
}
// A size below 1 is raised to 1. Without that, a negative size would turn into a huge one when
// cast to size_t, and a size of 0 could give null. The result is still null when malloc fails.
void* DynAlloc(int sizeInBytes) { return std::malloc(static_cast<size_t>(std::max(sizeInBytes, 1))); }
// Memory from DynAlloc comes from malloc, so free is its match; the size is not needed and is
// ignored.
void DynFree(void* ptr, int) { std::free(ptr); }
void DynSetPlatformArchitecture(const DynWorld*, int) {}
void DynSetSolverModel(const DynWorld*, int) {}
void DynSetFrictionModel(const DynWorld*, int) {}
float DynGetTimeStep(const DynWorld* world) { return W(world)->timestep; }
void DynSetMinimumFrameRate(const DynWorld*, float) {}
void DynSetWorldSize(const DynWorld*, const float*, const float*) {}
void DynUpdate(const DynWorld* world, float timestep) {
    // The stored step lies between 0.001 and 1/60: 0 becomes 0.001, 0.01 stays as it is, and 0.05
    // becomes 1/60. DynGetTimeStep returns this value, not the one passed in.
    W(world)->timestep = std::min(std::max(timestep, 0.001f), 1.0f / 60.0f);
}
void DynWorldForEachBodyDo(const DynWorld* world, DynBodyIterator callback) {
    // Walks a copy of the list, so the callback may create bodies or destroy the one it is given
    // without upsetting the loop. Bodies created meanwhile are not visited. The callback must not
    // destroy a body still to come, because the copy goes on holding its pointer.
    for (auto* b : std::vector<PlaceholderBody*>(W(world)->bodies)) callback(reinterpret_cast<DynBody*>(b));
}
// The callback is not called, whatever the box, even if bodies lie inside it.
void DynWorldForEachBodyInAABBDo(const DynWorld*, const float*, const float*, DynBodyIterator) {}
// Neither callback is called, so a result the caller keeps in its user data stays as it was before
// the cast. It should be set to a miss beforehand.
void DynWorldRayCast(const DynWorld*, const float*, const float*, DynWorldRayFilterCallback, void*,
                     DynWorldRayPrefilterCallback) {}
void DynWorldFreezeBody(const DynWorld*, const DynBody*) {}
void DynWorldUnfreezeBody(const DynWorld*, const DynBody*) {}
void DynSetBodyLeaveWorldEvent(const DynWorld*, DynBodyLeaveWorld) {}
void DynWorldSetUserData(const DynWorld* world, void* userData) { W(world)->userData = userData; }
void* DynWorldGetUserData(const DynWorld* world) { return W(world)->userData; }
int DynWorldGetVersion(const DynWorld*) { return 153; }

// ---- materials -----------------------------------------------------------------
DynMaterialGroupID DynMaterialGetDefaultGroupID(const DynWorld*) { return 0; }
// Ids are handed out as 1, 2, 3 and so on, in order of creation.
DynMaterialGroupID DynMaterialCreateGroupID(const DynWorld* world) { return W(world)->groups++; }
// Only the counter goes back, so the next group created has id 1 again. Bodies keep the ids they
// had and must be given new ones by the caller.
void DynMaterialDestroyAllGroupID(const DynWorld* world) { W(world)->groups = 1; }
void DynMaterialSetDefaultCollidable(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, int) {}
void DynMaterialSetContinuousCollisionMode(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, int) {}
// The callbacks and the user data are not kept. That is why DynMaterialGetUserData answers null
// for any pair of groups.
void DynMaterialSetCollisionCallback(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, void*,
                                     DynContactBegin, DynContactProcess, DynContactEnd) {}
void DynMaterialSetCompoundCollisionCallback(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID,
                                             DynCompoundChildFilter) {}
void* DynMaterialGetUserData(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID) { return nullptr; }
void DynMaterialSetDefaultSoftness(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float) {}
void DynMaterialSetDefaultElasticity(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float) {}
void DynMaterialSetDefaultFriction(const DynWorld*, DynMaterialGroupID, DynMaterialGroupID, float, float) {}
void DynMaterialDisableContact(const DynMaterial*) {}
void* DynMaterialGetMaterialPairUserData(const DynMaterial*) { return nullptr; }
int DynMaterialGetContactFaceAttribute(const DynMaterial*) { return 0; }
int DynMaterialGetBodyCollisionID(const DynMaterial*, const DynBody*) { return 0; }
float DynMaterialGetContactNormalSpeed(const DynMaterial*, const DynContact*) { return 0; }
float DynMaterialGetContactTangentSpeed(const DynMaterial*, const DynContact*, int) { return 0; }
// Both outputs are written although there is no contact, so a caller reads zeros and not whatever
// its arrays held.
void DynMaterialGetContactPositionAndNormal(const DynMaterial*, float* position, float* normal) {
    Zero3(position);
    Zero3(normal);
}
void DynMaterialGetContactTangentDirections(const DynMaterial*, float* dir0, float* dir1) {
    Zero3(dir0);
    Zero3(dir1);
}
void DynMaterialContactRotateTangentDirections(const DynMaterial*, const float*) {}
void DynMaterialGetContactForce(const DynMaterial*, float* force) { Zero3(force); }
void DynMaterialSetContactSoftness(const DynMaterial*, float) {}
void DynMaterialSetContactElasticity(const DynMaterial*, float) {}
void DynMaterialSetContactFrictionState(const DynMaterial*, int, int) {}
void DynMaterialSetContactStaticFrictionCoef(const DynMaterial*, float, int) {}
void DynMaterialSetContactKineticFrictionCoef(const DynMaterial*, float, int) {}
void DynMaterialSetContactNormalAcceleration(const DynMaterial*, float) {}
void DynMaterialSetContactTangentAcceleration(const DynMaterial*, float, int) {}

// ---- collisions ----------------------------------------------------------------
DynCollision* DynCreateNull(const DynWorld*) { return NewCollision(); }
DynCollision* DynCreateBox(const DynWorld*, float, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateSphere(const DynWorld*, float, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateCone(const DynWorld*, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateCapsule(const DynWorld*, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateCylinder(const DynWorld*, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateChamferCylinder(const DynWorld*, float, float, const float*) { return NewCollision(); }
DynCollision* DynCreateConvexHull(const DynWorld*, int, const float*, int, const float*) { return NewCollision(); }
// Makes a new shape with its own count and takes no reference on the one passed in, which may be
// released without regard to this one.
DynCollision* DynCreateConvexHullModifier(const DynWorld*, const DynCollision*) { return NewCollision(); }
// The children are neither stored nor counted, so each stays the caller's to release.
DynCollision* DynCreateCompoundCollision(const DynWorld*, int, const DynCollision* const[]) { return NewCollision(); }
DynCollision* DynCreateUserMeshCollision(const DynWorld*, const float*, const float*, void*,
                                         DynUserMeshCollisionCollideCallback, DynUserMeshCollisionRayHitCallback,
                                         DynUserMeshCollisionDestroyCallback) {
    // The user data and the callbacks are not kept, so none of them is called later, the destroy
    // callback included.
    return NewCollision();
}
DynCollision* DynCreateTreeCollision(const DynWorld*, DynTreeCollisionCallback) { return NewCollision(true); }
DynCollision* DynCreateTreeCollisionFromSerialization(const DynWorld*, DynTreeCollisionCallback, DynDeserialize,
                                                      void*) {
    // The deserialize function is not called, so the caller's stream stays where it was and no
    // faces are read.
    return NewCollision(true);
}
void DynTreeCollisionBeginBuild(const DynCollision*) {}
void DynTreeCollisionAddFace(const DynCollision*, int, const float*, int, int) {}
void DynTreeCollisionEndBuild(const DynCollision*, int) {}
void DynTreeCollisionSerialize(const DynCollision*, DynSerialize, void*) {}
int DynTreeCollisionGetFaceAtribute(const DynCollision*, const int*) { return 0; }
void DynTreeCollisionSetFaceAtribute(const DynCollision*, int*, int) {}
// Gives back the caller's own reference only. Create, attach to a body, release and destroy the
// body take the count through 1, 2, 1 and 0, so the shape lives as long as the body needs it.
void DynReleaseCollision(const DynWorld*, const DynCollision* collision) { Release(C(collision)); }
void DynCollisionMakeUnique(const DynWorld*, const DynCollision*) {}
// Stores the id for any shape, since nothing here tells a convex one from the rest.
void DynConvexCollisionSetUserID(const DynCollision* collision, unsigned id) { C(collision)->userId = id; }
unsigned DynConvexCollisionGetUserID(const DynCollision* collision) { return C(collision)->userId; }
float DynConvexCollisionCalculateVolume(const DynCollision*) { return 0; }
void DynConvexCollisionCalculateInertia(const DynCollision*, float* inertia, float* origin) {
    Zero3(inertia);
    Zero3(origin);
}
// Writes the identity and does not look at the collision. DynSetEulerAngle and the bone and tire
// matrix getters call this with a null collision to get an identity, so the parameter has to stay
// unused.
void DynConvexHullModifierGetMatrix(const DynCollision*, float* matrix) {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(matrix, identity, sizeof identity);
}
void DynConvexHullModifierSetMatrix(const DynCollision*, const float*) {}
void DynCollisionCalculateAABB(const DynCollision*, const float*, float* p0, float* p1) {
    Zero3(p0);
    Zero3(p1);
}
float DynCollisionRayCast(const DynCollision* collision, const float*, const float*, float*, int*) {
    // Both values lie past the segment's end at 1, so each is a miss. The normal and the attribute
    // are not written.
    return C(collision)->tree ? 2.0f : 1.2f;
}
int DynCollisionPointDistance(const DynWorld*, const float*, const DynCollision*, const float*, float*, float*) {
    return 0;
}
int DynCollisionClosestPoint(const DynWorld*, const DynCollision*, const float*, const DynCollision*, const float*,
                             float*, float*, float*) {
    return 0;
}
int DynCollisionCollide(const DynWorld*, int, const DynCollision*, const float*, const DynCollision*, const float*,
                        float*, float*, float*) {
    return 0;
}
int DynCollisionCollideContinue(const DynWorld*, int, float timestep, const DynCollision*, const float*, const float*,
                                const float*, const DynCollision*, const float*, const float*, const float*,
                                float* timeOfImpact, float*, float*, float*) {
    *timeOfImpact = timestep;
    // No contacts, with the time of impact set above to the full step. The contact, normal and
    // penetration arrays are left as they were.
    return 0;
}
void DynGetEulerAngle(const float*, float* angles) { Zero3(angles); }
// The angles are dropped and the identity written, which agrees with DynGetEulerAngle answering
// zeros for any matrix. Angles set and then read back therefore come out as zero.
void DynSetEulerAngle(const float*, float* matrix) { DynConvexHullModifierGetMatrix(nullptr, matrix); }

// ---- bodies --------------------------------------------------------------------
DynBody* DynCreateBody(const DynWorld* world, const DynCollision* collision) {
    auto* b = new PlaceholderBody;
    b->world = const_cast<DynWorld*>(world);
    b->collision = C(collision);
    // The body takes its own reference, so the caller may release the shape right after this call.
    if (b->collision) b->collision->refs++;
    // The world's list is what DynDestroyBody searches, so a body left out of it could not be
    // destroyed.
    W(world)->bodies.push_back(b);
    return reinterpret_cast<DynBody*>(b);
}
void DynDestroyBody(const DynWorld* world, const DynBody* body) { DestroyBodyNow(W(world), B(body)); }
void DynBodySetUserData(const DynBody* body, void* userData) { B(body)->userData = userData; }
void* DynBodyGetUserData(const DynBody* body) { return B(body)->userData; }
DynWorld* DynBodyGetWorld(const DynBody* body) { return B(body)->world; }
void DynBodySetForceAndTorqueCallback(const DynBody* body, DynApplyForceAndTorque cb) { B(body)->forceCallback = cb; }
DynApplyForceAndTorque DynBodyGetForceAndTorqueCallback(const DynBody* body) { return B(body)->forceCallback; }
void DynBodySetTransformCallback(const DynBody*, DynSetTransform) {}
void DynBodySetAutoactiveCallback(const DynBody*, DynBodyActivationState) {}
void DynBodySetDestructorCallback(const DynBody* body, DynBodyDestructor cb) { B(body)->destructor = cb; }
void DynBodySetMaterialGroupID(const DynBody* body, DynMaterialGroupID id) { B(body)->group = id; }
DynMaterialGroupID DynBodyGetMaterialGroupID(const DynBody* body) { return B(body)->group; }
// Any nonzero state is stored as 1, so the getter returns 0 or 1 and not the number passed in.
void DynBodySetAutoFreeze(const DynBody* body, int state) { B(body)->autoFreeze = state != 0; }
int DynBodyGetAutoFreeze(const DynBody* body) { return B(body)->autoFreeze; }
int DynBodyGetSleepingState(const DynBody*) { return 0; }
void DynBodySetFreezeThreshold(const DynBody* body, float speed, float spin, int) {
    // Each threshold is raised to at least 0.01: a speed of 0.005 is stored as 0.01, and 0.5
    // stays. The last argument is ignored.
    B(body)->freeze[0] = std::max(speed, 0.01f);
    B(body)->freeze[1] = std::max(spin, 0.01f);
}
void DynBodyGetFreezeThreshold(const DynBody* body, float* speed, float* spin) {
    *speed = B(body)->freeze[0];
    *spin = B(body)->freeze[1];
}
void DynBodySetContinuousCollisionMode(const DynBody*, unsigned) {}
int DynBodyGetContinuousCollisionMode(const DynBody*) { return 0; }
void DynBodySetJointRecursiveCollision(const DynBody*, unsigned) {}
int DynBodyGetJointRecursiveCollision(const DynBody*) { return 0; }
void DynBodyCoriolisForcesMode(const DynBody*, int) {}
void DynBodySetMatrix(const DynBody* body, const float* matrix) {
    // Copies all 16 floats as they are, so the source must hold that many. The matrix is not
    // checked or made orthogonal.
    std::memcpy(B(body)->matrix, matrix, sizeof B(body)->matrix);
}
// Joints do not record their bodies, so there are no connected bodies to move along and only this
// one is set.
void DynBodySetMatrixRecursive(const DynBody* body, const float* matrix) { DynBodySetMatrix(body, matrix); }
void DynBodyGetMatrix(const DynBody* body, float* matrix) {
    std::memcpy(matrix, B(body)->matrix, sizeof B(body)->matrix);
}
void DynBodySetMassMatrix(const DynBody* body, float mass, float Ixx, float Iyy, float Izz) {
    float* m = B(body)->mass;
    // The sign is dropped first, so -5 is stored as 5. A mass below 0.001 in size clears the
    // inertia too, whatever was passed for it, so that a body without mass does not keep a
    // leftover inertia.
    if (std::abs(mass) < 0.001f) {
        m[0] = m[1] = m[2] = m[3] = 0;
        return;
    }
    m[0] = std::abs(mass);
    m[1] = std::abs(Ixx);
    m[2] = std::abs(Iyy);
    m[3] = std::abs(Izz);
}
void DynBodyGetMassMatrix(const DynBody* body, float* mass, float* Ixx, float* Iyy, float* Izz) {
    const float* m = B(body)->mass;
    *mass = m[0];
    *Ixx = m[1];
    *Iyy = m[2];
    *Izz = m[3];
}
void DynBodyGetInvMass(const DynBody* body, float* invMass, float* invIxx, float* invIyy, float* invIzz) {
    // The 1e-8 added below keeps a zero from dividing by zero. A mass of 2 gives 0.5, as the small
    // term is lost in rounding, while a body without mass reads about 1e8 for each inverse and not
    // 0.
    const float* m = B(body)->mass;
    *invMass = 1.0f / (m[0] + 1e-8f);
    *invIxx = 1.0f / (m[1] + 1e-8f);
    *invIyy = 1.0f / (m[2] + 1e-8f);
    *invIzz = 1.0f / (m[3] + 1e-8f);
}
void DynBodySetCentreOfMass(const DynBody* body, const float* com) { Copy3(B(body)->com, com); }
void DynBodyGetCentreOfMass(const DynBody* body, float* com) { Copy3(com, B(body)->com); }
void DynBodySetVelocity(const DynBody* body, const float* v) { Copy3(B(body)->veloc, v); }
void DynBodyGetVelocity(const DynBody* body, float* v) { Copy3(v, B(body)->veloc); }
void DynBodySetOmega(const DynBody* body, const float* w) { Copy3(B(body)->omega, w); }
void DynBodyGetOmega(const DynBody* body, float* w) { Copy3(w, B(body)->omega); }
void DynBodySetForce(const DynBody* body, const float* f) { Copy3(B(body)->force, f); }
void DynBodyAddForce(const DynBody* body, const float* f) {
    // Adds to what is stored, and DynUpdate does not clear it, so forces pile up over the frames
    // until DynBodySetForce overwrites them. Adding 1 and then 2 reads back as 3.
    for (int i = 0; i < 3; i++) B(body)->force[i] += f[i];
}
void DynBodyGetForce(const DynBody* body, float* f) { Copy3(f, B(body)->force); }
void DynBodySetTorque(const DynBody* body, const float* t) { Copy3(B(body)->torque, t); }
void DynBodyAddTorque(const DynBody* body, const float* t) {
    // Sums in the same way as forces do; only DynBodySetTorque starts it afresh.
    for (int i = 0; i < 3; i++) B(body)->torque[i] += t[i];
}
void DynBodyGetTorque(const DynBody* body, float* t) { Copy3(t, B(body)->torque); }
void DynBodySetLinearDamping(const DynBody* body, float d) { B(body)->linearDamping = d; }
float DynBodyGetLinearDamping(const DynBody* body) { return B(body)->linearDamping; }
void DynBodySetAngularDamping(const DynBody* body, const float* d) { Copy3(B(body)->angularDamping, d); }
void DynBodyGetAngularDamping(const DynBody* body, float* d) { Copy3(d, B(body)->angularDamping); }
// The impulse is dropped, so the stored velocity and omega stay as they were.
void DynAddBodyImpulse(const DynBody*, const float*, const float*) {}
void DynBodyAddBuoyancyForce(const DynBody*, float, float, float, const float*, DynGetBuoyancyPlane, void*) {}
void DynBodyGetAABB(const DynBody* body, float* p0, float* p1) {
    // Both corners are the position in the matrix, so the box has no size: a body at (3, 0, 5)
    // gives (3, 0, 5) twice. The shape plays no part in it.
    Copy3(p0, B(body)->matrix + 12);
    Copy3(p1, B(body)->matrix + 12);
}
void DynBodyForEachPolygonDo(const DynBody*, DynCollisionIterator) {}
// Hands out the body's own pointer without adding a reference, so the caller must not release it
// on the strength of this call. It is null for a body without a shape.
DynCollision* DynBodyGetCollision(const DynBody* body) { return reinterpret_cast<DynCollision*>(B(body)->collision); }
void DynBodySetCollision(const DynBody* body, const DynCollision* collision) {
    // The new shape gains its reference before the old one loses its own. If both are the same
    // shape with a count of 1, it goes to 2 and back to 1; the other way round it would be deleted
    // at 0 and the body left with a dead pointer.
    if (C(collision)) C(collision)->refs++;
    Release(B(body)->collision);
    B(body)->collision = C(collision);
}

// ---- joints --------------------------------------------------------------------
DynJoint* DynConstraintCreateBall(const DynWorld* w, const float*, const DynBody*, const DynBody*) { return NewJoint(w); }
DynJoint* DynConstraintCreateHinge(const DynWorld* w, const float*, const float*, const DynBody*, const DynBody*) {
    return NewJoint(w);
}
DynJoint* DynConstraintCreateSlider(const DynWorld* w, const float*, const float*, const DynBody*, const DynBody*) {
    return NewJoint(w);
}
DynJoint* DynConstraintCreateCorkscrew(const DynWorld* w, const float*, const float*, const DynBody*,
                                       const DynBody*) {
    return NewJoint(w);
}
DynJoint* DynConstraintCreateUniversal(const DynWorld* w, const float*, const float*, const float*, const DynBody*,
                                       const DynBody*) {
    return NewJoint(w);
}
DynJoint* DynConstraintCreateUpVector(const DynWorld* w, const float*, const DynBody*) { return NewJoint(w); }
// The callback and the row count are not kept, so the callback is not called and no rows are asked
// for.
DynJoint* DynConstraintCreateUserJoint(const DynWorld* w, int, DynUserJointCallback, const DynBody*, const DynBody*) {
    return NewJoint(w);
}
void DynJointSetUserData(const DynJoint* joint, void* userData) { J(joint)->userData = userData; }
void* DynJointGetUserData(const DynJoint* joint) { return J(joint)->userData; }
void DynJointSetDestructor(const DynJoint* joint, DynConstraintDestructor d) { J(joint)->destructor = d; }
void DynJointSetStiffness(const DynJoint* joint, float s) { J(joint)->stiffness = s; }
float DynJointGetStiffness(const DynJoint* joint) { return J(joint)->stiffness; }
void DynJointSetCollisionState(const DynJoint* joint, int state) { J(joint)->collide = state; }
int DynJointGetCollisionState(const DynJoint* joint) { return J(joint)->collide; }
void DynDestroyJoint(const DynWorld* world, const DynJoint* joint) {
    auto& joints = W(world)->joints;
    // Compares pointers only, so a joint that is not in this world's list is ignored before
    // anything is read through it.
    auto it = std::find(joints.begin(), joints.end(), J(joint));
    if (it == joints.end()) return;
    // As with bodies, the joint leaves the list before its destructor callback, so a callback that
    // destroys it again finds nothing. The callback can still read the joint's user data, since
    // the delete comes last.
    joints.erase(it);
    if (J(joint)->destructor) J(joint)->destructor(joint);
    delete J(joint);
}
void DynBallSetUserCallback(const DynJoint*, DynBallCallback) {}
// Writes three zeros so that the caller's array is defined; the other joint getters that fill a
// vector do the same, apart from the pin.
void DynBallGetJointAngle(const DynJoint*, float* a) { Zero3(a); }
void DynBallGetJointOmega(const DynJoint*, float* w) { Zero3(w); }
void DynBallGetJointForce(const DynJoint*, float* f) { Zero3(f); }
void DynBallSetConeLimits(const DynJoint*, const float*, float, float) {}
void DynHingeSetUserCallback(const DynJoint*, DynHingeCallback) {}
void DynHingeGetJointForce(const DynJoint*, float* f) { Zero3(f); }
float DynHingeGetJointAngle(const DynJoint*) { return 0; }
float DynHingeGetJointOmega(const DynJoint*) { return 0; }
// An answer of 0 asks for no stopping acceleration, in line with the angle and omega, which also
// read as 0.
float DynHingeCalculateStopAlpha(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
void DynSliderSetUserCallback(const DynJoint*, DynSliderCallback) {}
void DynSliderGetJointForce(const DynJoint*, float* f) { Zero3(f); }
float DynSliderGetJointPosit(const DynJoint*) { return 0; }
float DynSliderGetJointVeloc(const DynJoint*) { return 0; }
float DynSliderCalculateStopAccel(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
void DynCorkscrewSetUserCallback(const DynJoint*, DynCorkscrewCallback) {}
void DynCorkscrewGetJointForce(const DynJoint*, float* f) { Zero3(f); }
float DynCorkscrewGetJointPosit(const DynJoint*) { return 0; }
float DynCorkscrewGetJointAngle(const DynJoint*) { return 0; }
float DynCorkscrewGetJointVeloc(const DynJoint*) { return 0; }
float DynCorkscrewGetJointOmega(const DynJoint*) { return 0; }
float DynCorkscrewCalculateStopAccel(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
float DynCorkscrewCalculateStopAlpha(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
void DynUniversalSetUserCallback(const DynJoint*, DynUniversalCallback) {}
void DynUniversalGetJointForce(const DynJoint*, float* f) { Zero3(f); }
float DynUniversalGetJointAngle0(const DynJoint*) { return 0; }
float DynUniversalGetJointAngle1(const DynJoint*) { return 0; }
float DynUniversalGetJointOmega0(const DynJoint*) { return 0; }
float DynUniversalGetJointOmega1(const DynJoint*) { return 0; }
float DynUniversalCalculateStopAlpha0(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
float DynUniversalCalculateStopAlpha1(const DynJoint*, const DynJointCallbackParam*, float) { return 0; }
// The answer is the y axis for any joint. A pin given at creation or to DynUpVectorSetPin is not
// kept, so it does not come back here.
void DynUpVectorGetPin(const DynJoint*, float* pin) {
    pin[0] = 0;
    pin[1] = 1;
    pin[2] = 0;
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
// The row functions above store nothing, so there is no force to report for any row index.
float DynUserJointGetRowForce(const DynJoint*, int) { return 0; }

// ---- ragdolls and vehicles: none exist in the placeholder ---------------------
DynRagDoll* DynCreateRagDoll(const DynWorld*) { return nullptr; }
void DynDestroyRagDoll(const DynWorld*, const DynRagDoll*) {}
void DynRagDollBegin(const DynRagDoll*) {}
void DynRagDollEnd(const DynRagDoll*) {}
void DynRagDollSetForceAndTorqueCallback(const DynRagDoll*, DynApplyForceAndTorque) {}
void DynRagDollSetTransformCallback(const DynRagDoll*, DynRagDollBoneTransform) {}
DynRagDollBone* DynRagDollAddBone(const DynRagDoll*, const DynRagDollBone*, void*, float, const float*,
                                  const DynCollision*, const float*) {
    // No bone is made, and the user data passed in is not kept. Callers go on with a null bone, so
    // the bone functions must not read through their handle.
    return nullptr;
}
DynRagDollBone* DynRagDollFindBone(const DynRagDoll*, int) { return nullptr; }
void DynRagDollBoneSetLimits(const DynRagDollBone*, const float*, float, float, float, const float*) {}
// Fills in an identity even for a null bone, so a caller that uses the matrix at once has a valid
// one.
void DynRagDollBoneGetLocalMatrix(const DynRagDollBone*, float* m) { DynConvexHullModifierGetMatrix(nullptr, m); }
void DynRagDollBoneGetGlobalMatrix(const DynRagDollBone*, float* m) { DynConvexHullModifierGetMatrix(nullptr, m); }
DynBody* DynRagDollBoneGetBody(const DynRagDollBone*) { return nullptr; }
void* DynRagDollBoneGetUserData(const DynRagDollBone*) { return nullptr; }
// A vehicle is an ordinary joint here, so user data, the destructor callback and DynDestroyJoint
// work on it as on the others.
DynJoint* DynConstraintCreateVehicle(const DynWorld* w, const float*, const DynBody*) { return NewJoint(w); }
void DynVehicleSetTireCallback(const DynJoint*, DynVehicleTireUpdate) {}
void DynVehicleReset(const DynJoint*) {}
void* DynVehicleAddTire(const DynJoint*, const float*, const float*, float, float, float, float, float, float, void*,
                        int) {
    // No tire is made. The first and next tire queries answer null too, so a loop over a vehicle's
    // tires ends before its first step.
    return nullptr;
}
void DynVehicleRemoveTire(const DynJoint*, void*) {}
void* DynVehicleGetFirstTireID(const DynJoint*) { return nullptr; }
void* DynVehicleGetNextTireID(const DynJoint*, void*) { return nullptr; }
void* DynVehicleGetTireUserData(const DynJoint*, void*) { return nullptr; }
// Neither the joint nor the tire id is looked at, so a null id also gives the identity.
void DynVehicleGetTireMatrix(const DynJoint*, void*, float* m) { DynConvexHullModifierGetMatrix(nullptr, m); }
void DynVehicleSetTireTorque(const DynJoint*, void*, float) {}
void DynVehicleSetTireSteerAngle(const DynJoint*, void*, float) {}
void DynVehicleSetTireBrakeAcceleration(const DynJoint*, void*, float, float) {}
float DynVehicleGetTireOmega(const DynJoint*, void*) { return 0; }
float DynVehicleGetTireLoad(const DynJoint*, void*) { return 0; }
