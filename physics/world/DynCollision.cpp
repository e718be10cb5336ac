// The interface's collision functions: every shape's creator, the tree
// collision's build, stream and face attributes, the queries every shape
// answers (user id, volume, inertia, box, ray cast, Euler angles) and the
// collide and closest-point queries.
#include "collision/phCollision.h"
#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phContactPoint.h"
#include "contacts/phWorldCollision.h"
#include "core/phScratch.h"
#include "world/DynCollisionTree.h"
#include "world/DynWorld.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// A null pointer stands for no offset and becomes the identity. Otherwise 16 floats are read from
// it; the sized creators have Refused check those same 16 before they come here.
phMatrix OffsetOrIdentity(const float* offsetMatrix) {
    return offsetMatrix ? phMatrix(offsetMatrix) : phGetIdentityMatrix();
}

// Reads count floats from v without a null test, so a caller that accepts a null pointer has to
// test it first, as Refused and motionFinite do. The first NaN or infinity ends the loop.
bool Finite(const float* v, int count) {
    for (int i = 0; i < count; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// A shape's sizes and offset matrix: a size or matrix entry that is not a
// finite number is refused, and the shape made is the null shape (a handle
// like any other, released the same way, that touches nothing) rather than
// one whose box, volume and inertia are not numbers.
bool Refused(std::initializer_list<float> sizes, const float* offsetMatrix) {
    // Only finiteness is tested, so zero and negative sizes pass. For the sizes 1 and NaN the loop
    // answers true at the second one and the matrix is not looked at.
    for (float size : sizes)
        if (!std::isfinite(size)) return true;
    // With no offset matrix the && stops before Finite reads the pointer, and the answer is false:
    // an absent offset is no reason to refuse.
    return offsetMatrix && !Finite(offsetMatrix, 16);
}

// Goes through the same world function as DynCreateNull, so a creator's caller needs no error path
// of its own for bad numbers.
DynCollision* RefusedShape(const DynWorld* world) { return phCollisionHandle(phWorldCreateNull(phDynWorld(world))); }

}  // namespace

DynCollision* DynCreateNull(const DynWorld* world) { return phCollisionHandle(phWorldCreateNull(phDynWorld(world))); }

DynCollision* DynCreateBox(const DynWorld* world, float dx, float dy, float dz, const float* offsetMatrix) {
    // The test has to come before the world call, so that a NaN or infinity does not reach the
    // shape's creator. The other creators that take sizes keep this order.
    if (Refused({dx, dy, dz}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(phWorldCreateBox(phDynWorld(world), dx, dy, dz, OffsetOrIdentity(offsetMatrix)));
}

DynCollision* DynCreateSphere(const DynWorld* world, float radiusX, float radiusY, float radiusZ,
                              const float* offsetMatrix) {
    if (Refused({radiusX, radiusY, radiusZ}, offsetMatrix)) return RefusedShape(world);
    // Signs are dropped, so a radius of -2 gives the same shape as 2.
    float rx = std::fabs(radiusX), ry = std::fabs(radiusY), rz = std::fabs(radiusZ);
    phMatrix offset = OffsetOrIdentity(offsetMatrix);
    // The radii count as equal when ry and rz each lie within 1e-5 of rx: (1, 1, 1) makes a
    // sphere, (1, 1, 1.5) an ellipse. The tolerance is absolute and does not grow with the radius.
    // In the sphere case rx alone is used.
    if (std::fabs(rx - ry) < 1.0e-5f && std::fabs(rx - rz) < 1.0e-5f)
        return phCollisionHandle(phWorldCreateSphere(phDynWorld(world), rx, offset));
    return phCollisionHandle(phWorldCreateEllipse(phDynWorld(world), rx, ry, rz, offset));
}

DynCollision* DynCreateCone(const DynWorld* world, float radius, float height, const float* offsetMatrix) {
    if (Refused({radius, height}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(phWorldCreateCone(phDynWorld(world), radius, height, OffsetOrIdentity(offsetMatrix)));
}

DynCollision* DynCreateCapsule(const DynWorld* world, float radius, float height, const float* offsetMatrix) {
    if (Refused({radius, height}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(phWorldCreateCapsule(phDynWorld(world), radius, height, OffsetOrIdentity(offsetMatrix)));
}

DynCollision* DynCreateCylinder(const DynWorld* world, float radius, float height, const float* offsetMatrix) {
    if (Refused({radius, height}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(phWorldCreateCylinder(phDynWorld(world), radius, height, OffsetOrIdentity(offsetMatrix)));
}

DynCollision* DynCreateChamferCylinder(const DynWorld* world, float radius, float height, const float* offsetMatrix) {
    if (Refused({radius, height}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(
        phWorldCreateChamferCylinder(phDynWorld(world), radius, height, OffsetOrIdentity(offsetMatrix)));
}

DynCollision* DynCreateConvexHull(const DynWorld* world, int count, const float* vertexCloud, int strideInBytes,
                                  const float* offsetMatrix) {
    // A hull has no sizes, so the empty list leaves just the offset matrix to test. The vertex
    // cloud, its count and its stride go to the world as they were given.
    if (Refused({}, offsetMatrix)) return RefusedShape(world);
    return phCollisionHandle(
        phWorldCreateConvexHull(phDynWorld(world), count, vertexCloud, strideInBytes, OffsetOrIdentity(offsetMatrix)));
}

// Null for a null shape, a compound or a polygon mesh.
DynCollision* DynCreateConvexHullModifier(const DynWorld* world, const DynCollision* convexHullCollision) {
    return phCollisionHandle(phWorldCreateConvexModifier(phDynWorld(world), phDynCollision(convexHullCollision)));
}

DynCollision* DynCreateCompoundCollision(const DynWorld* world, int count,
                                         const DynCollision* const collisionPrimitiveArray[]) {
    // A missing array makes a compound of no children whatever count says, so the loop below does
    // not read through the null pointer.
    if (!collisionPrimitiveArray) count = 0;
    // At least one element is asked for, so a count of 0 or less does not ask for an empty or
    // negative array. The count itself, not this size, is what the world is told.
    phScratchArray<phCollision*, 16> children(count > 0 ? count : 1);
    for (int i = 0; i < count; i++) children[i] = phDynCollision(collisionPrimitiveArray[i]);
    return phCollisionHandle(phWorldCreateCompound(phDynWorld(world), count, children.Get()));
}

DynCollision* DynCreateUserMeshCollision(const DynWorld* world, const float* minBox, const float* maxBox,
                                         void* userData, DynUserMeshCollisionCollideCallback collideCallback,
                                         DynUserMeshCollisionRayHitCallback rayHitCallback,
                                         DynUserMeshCollisionDestroyCallback destroyCallback) {
    // A box that is not finite is refused as a size is; the mesh is never
    // made, so its data is handed back to its destroy callback at once.
    if (!minBox || !maxBox || !Finite(minBox, 3) || !Finite(maxBox, 3)) {
        // This runs before the create call returns, so the caller must be ready to lose userData
        // while still inside it. The null shape returned afterwards has no link to that data.
        if (destroyCallback) destroyCallback(userData);
        return RefusedShape(world);
    }
    phCollisionPolygonalSoup* soup =
        phWorldCreatePolygonalSoup(phDynWorld(world), userData, collideCallback, rayHitCallback, destroyCallback);
    // The creator above takes no box, so the box has to be set before the handle is given out.
    soup->SetBoundingBox(phDynVector(minBox), phDynVector(maxBox));
    return phCollisionHandle(soup);
}

DynCollision* DynCreateTreeCollision(const DynWorld* world, DynTreeCollisionCallback userCallback) {
    // The tree starts with no faces and no builder; they come later through the begin, add and end
    // calls. The shape below therefore gets the box of a tree still without faces, which is why
    // DynTreeCollisionEndBuild sets the box again.
    DynCollisionTree* tree = new DynCollisionTree(phDynWorld(world), userCallback);
    return phCollisionHandle(DynCollisionTree::CreateCollision(phDynWorld(world), tree));
}

DynCollision* DynCreateTreeCollisionFromSerialization(const DynWorld* world, DynTreeCollisionCallback userCallback,
                                                      DynDeserialize deserializeFunction, void* serializeHandle) {
    DynCollisionTree* tree = new DynCollisionTree(phDynWorld(world), userCallback);
    // The faces must be read in before CreateCollision, because that copies the tree's box into
    // the shape and no end of a build follows here to correct it.
    tree->Deserialize(deserializeFunction, serializeHandle);
    return phCollisionHandle(DynCollisionTree::CreateCollision(phDynWorld(world), tree));
}

void DynTreeCollisionBeginBuild(const DynCollision* treeCollision) {
    // FromCollision gives null for a shape that is not a tree collision, and the call then does
    // nothing. The other tree functions rely on the same test.
    if (DynCollisionTree* tree = DynCollisionTree::FromCollision(phDynCollision(treeCollision))) tree->BeginBuild();
}

void DynTreeCollisionAddFace(const DynCollision* treeCollision, int vertexCount, const float* vertexPtr,
                             int strideInBytes, int faceAttribute) {
    // No test for an open build is needed here: AddFace itself drops a face when there is no
    // builder.
    if (DynCollisionTree* tree = DynCollisionTree::FromCollision(phDynCollision(treeCollision)))
        tree->AddFace(vertexCount, vertexPtr, strideInBytes, faceAttribute);
}

void DynTreeCollisionEndBuild(const DynCollision* treeCollision, int optimize) {
    phCollision* collision = phDynCollision(treeCollision);
    DynCollisionTree* tree = DynCollisionTree::FromCollision(collision);
    // Without an open build there is nothing to end, and the shape keeps its box. The builder has
    // to be looked at before EndBuild, which deletes it and sets the pointer to null.
    if (!tree || !tree->m_builder) return;
    tree->EndBuild(optimize != 0);
    phVector boxMin, boxMax;
    // The box is asked for only after EndBuild, which is what puts the new faces into the tree.
    // Without this step the shape would keep the box it was made with, and that one knows nothing
    // of these faces.
    tree->GetAABB(boxMin, boxMax);
    boxMin.w = boxMax.w = 1.0f;
    collision->SetBoundingBox(boxMin, boxMax);
}

void DynTreeCollisionSerialize(const DynCollision* treeCollision, DynSerialize serializeFunction,
                               void* serializeHandle) {
    // Faces added since the build began sit in the builder, not in the tree, so a build must be
    // ended before its faces can be part of what is written.
    if (const DynCollisionTree* tree = DynCollisionTree::FromCollision(phDynCollision(treeCollision)))
        tree->Serialize(serializeFunction, serializeHandle);
}

// The attribute is the word just before a face's first index; a pointer that
// is not into the tree's own faces is ignored.
int DynTreeCollisionGetFaceAtribute(const DynCollision* treeCollision, const int* faceIndexArray) {
    const DynCollisionTree* tree = DynCollisionTree::FromCollision(phDynCollision(treeCollision));
    // For a face whose first index is element 4 of the tree's array, element 3 is read. Ownership
    // is tested first, so the word before a foreign pointer is not touched. The 0 given for a
    // refused pointer looks the same as a stored attribute of 0.
    return tree && tree->OwnsFace(faceIndexArray) ? faceIndexArray[-1] : 0;
}

void DynTreeCollisionSetFaceAtribute(const DynCollision* treeCollision, int* faceIndexArray, int attribute) {
    const DynCollisionTree* tree = DynCollisionTree::FromCollision(phDynCollision(treeCollision));
    // The write goes straight into the tree's index array, the same word that collide requests and
    // ray hits read, so they see the new attribute from then on without a rebuild.
    if (tree && tree->OwnsFace(faceIndexArray)) faceIndexArray[-1] = attribute;
}

void DynReleaseCollision(const DynWorld* world, const DynCollision* collision) {
    phWorldReleaseCollision(phDynWorld(world), phDynCollision(collision));
}
// Later requests with the same signature build a new shape.
void DynCollisionMakeUnique(const DynWorld* world, const DynCollision* collision) {
    phWorldRemoveCollisionFromCache(phDynWorld(world), phDynCollision(collision));
}

void DynConvexCollisionSetUserID(const DynCollision* collision, unsigned id) {
    phCollision* shape = phDynCollision(collision);
    // On a shape that is not convex the id is dropped without a message. The getter below makes no
    // such test and asks whatever shape it is given.
    if (shape->IsType(phConvexCollision::kTypeId)) shape->SetUserId(id);
}
unsigned DynConvexCollisionGetUserID(const DynCollision* collision) { return phDynCollision(collision)->GetUserId(); }
float DynConvexCollisionCalculateVolume(const DynCollision* collision) {
    return phDynCollision(collision)->GetVolume();
}
void DynConvexCollisionCalculateInertia(const DynCollision* collision, float* inertia, float* origin) {
    // Locals are needed because CalculateInertia fills whole vectors, while the caller's arrays
    // need hold only three floats each; w is left behind.
    phVector i(0.0f, 0.0f, 0.0f, 0.0f), o(0.0f, 0.0f, 0.0f, 0.0f);
    phDynCollision(collision)->CalculateInertia(i, o);
    // Copying three floats from the address of x relies on x, y and z lying next to each other in
    // phVector, in that order.
    std::memcpy(inertia, &i.x, 3 * sizeof(float));
    std::memcpy(origin, &o.x, 3 * sizeof(float));
}
void DynConvexHullModifierGetMatrix(const DynCollision* collision, float* matrix) {
    phMatrix m = phDynCollision(collision)->ModifierGetMatrix();
    // Copies 16 floats in one run from the first element, so the matrix must be stored without
    // gaps and the caller's array must have room for all 16.
    std::memcpy(matrix, &m[0][0], 16 * sizeof(float));
}
void DynConvexHullModifierSetMatrix(const DynCollision* collision, const float* matrix) {
    // One entry that is not finite drops the whole matrix, and the modifier keeps the one it had.
    if (!Finite(matrix, 16)) return;
    phDynCollision(collision)->ModifierSetMatrix(phMatrix(matrix));
}
// The queries below refuse a matrix, point, speed or step that is not finite:
// nothing is computed, the outputs are left as they were, and the answer is
// the one for no contact or no hit.
void DynCollisionCalculateAABB(const DynCollision* collision, const float* matrix, float* p0, float* p1) {
    if (!Finite(matrix, 16)) return;
    phVector lo, hi;
    phDynCollision(collision)->CalcAABB(phMatrix(matrix), lo, hi);
    std::memcpy(p0, &lo.x, 3 * sizeof(float));
    std::memcpy(p1, &hi.x, 3 * sizeof(float));
}

float DynCollisionRayCast(const DynCollision* handle, const float* p0, const float* p1, float* normal, int* attribute) {
    // A tree's miss: past the segment's end.
    if (!Finite(p0, 3) || !Finite(p1, 3)) return 2.0f;
    const phCollision* collision = phDynCollision(handle);
    // The shape's ray cast is done in the space inside its offset matrix, so both ends of the
    // segment are taken there first. The result t is a share of the way from p0 to p1 and needs no
    // change on the way back; only the normal does.
    const phMatrix& offset = collision->GetOffsetMatrix();
    phVector q0 = offset.UntransformVector(phDynVector(p0));
    phVector q1 = offset.UntransformVector(phDynVector(p1));
    phContactPoint contact;
    // Cleared before the cast, so that a hit which leaves the normal or the attribute unfilled
    // gives zeros instead of leftover values.
    contact.m_normal = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    contact.m_faceAttribute = 0;
    float t = collision->RayCast(q0, q1, contact, nullptr, nullptr, nullptr);
    // The outputs are written only for a hit within the segment: t = 0.25 is a hit a quarter of
    // the way along, while 1.2 or 2 leaves normal and attribute as the caller had them. A caller
    // must therefore look at the returned t before reading either.
    if (t >= 0.0f && t <= 1.0f) {
        // A normal is a direction, so it is only rotated; adding the offset's translation would
        // bend it.
        phVector n = offset.RotateVector(contact.m_normal);
        normal[0] = n.x;
        normal[1] = n.y;
        normal[2] = n.z;
        *attribute = static_cast<int>(contact.m_faceAttribute & 0xffffffff);
    }
    return t;
}

int DynCollisionPointDistance(const DynWorld* world, const float* point, const DynCollision* collision,
                              const float* matrix, float* contact, float* normal) {
    if (!Finite(point, 3) || !Finite(matrix, 16)) return 0;
    return phWorldClosestPoint(phDynWorld(world), point, phDynCollision(collision), phMatrix(matrix), contact, normal);
}

int DynCollisionClosestPoint(const DynWorld* world, const DynCollision* collisionA, const float* matrixA,
                             const DynCollision* collisionB, const float* matrixB, float* contactA, float* contactB,
                             float* normalAB) {
    if (!Finite(matrixA, 16) || !Finite(matrixB, 16)) return 0;
    return phWorldClosestPoints(phDynWorld(world), phDynCollision(collisionA), phMatrix(matrixA),
                                phDynCollision(collisionB), phMatrix(matrixB), contactA, contactB, normalAB);
}

int DynCollisionCollide(const DynWorld* world, int maxSize, const DynCollision* collisionA, const float* matrixA,
                        const DynCollision* collisionB, const float* matrixB, float* contacts, float* normals,
                        float* penetration) {
    if (!Finite(matrixA, 16) || !Finite(matrixB, 16)) return 0;
    // The order of arguments changes here: maxSize comes early in the interface but last in the
    // world's call, and the matrices turn from float pointers into phMatrix values.
    return phWorldCollide(phDynWorld(world), phDynCollision(collisionA), phMatrix(matrixA), phDynCollision(collisionB),
                          phMatrix(matrixB), contacts, normals, penetration, maxSize);
}

int DynCollisionCollideContinue(const DynWorld* world, int maxSize, float timestep, const DynCollision* collisionA,
                                const float* matrixA, const float* velocA, const float* omegaA,
                                const DynCollision* collisionB, const float* matrixB, const float* velocB,
                                const float* omegaB, float* timeOfImpact, float* contacts, float* normals,
                                float* penetration) {
    // A missing speed is no motion.
    auto motionFinite = [](const float* v) { return !v || Finite(v, 3); };
    // A null speed passes this test and goes on to the world as null. When any value fails, the
    // return comes before timeOfImpact is written.
    if (!std::isfinite(timestep) || !Finite(matrixA, 16) || !Finite(matrixB, 16) || !motionFinite(velocA) ||
        !motionFinite(omegaA) || !motionFinite(velocB) || !motionFinite(omegaB))
        return 0;
    *timeOfImpact = timestep;
    // The step is not an argument of its own in this call: it arrives only through timeOfImpact,
    // so the assignment above must come first.
    return phWorldCollideContinue(phDynWorld(world), phDynCollision(collisionA), phMatrix(matrixA), velocA, omegaA,
                                  phDynCollision(collisionB), phMatrix(matrixB), velocB, omegaB, timeOfImpact, contacts,
                                  normals, penetration, maxSize);
}

void DynGetEulerAngle(const float* matrix, float* eulersAngles) {
    // All 16 entries are tested, so a NaN in the position part also leaves the angles as they
    // were, although angles describe rotation alone.
    if (!Finite(matrix, 16)) return;
    phVector angles = phMatrix(matrix).GetEulerAngles();
    eulersAngles[0] = angles.x;
    eulersAngles[1] = angles.y;
    eulersAngles[2] = angles.z;
}

void DynSetEulerAngle(const float* eulersAngles, float* matrix) {
    if (!Finite(eulersAngles, 3)) return;
    // The result replaces all 16 floats of the caller's matrix, so a position kept there has to be
    // saved before the call and put back after it.
    phMatrix m = phEulerMatrix(eulersAngles[0], eulersAngles[1], eulersAngles[2]);
    std::memcpy(matrix, &m[0][0], 16 * sizeof(float));
}
