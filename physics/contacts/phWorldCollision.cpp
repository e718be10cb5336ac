/*
 * Builds collision shapes for a world, shares equal ones through a cache keyed by signature, and
 * answers closest-point and contact queries on bare shapes. The primitive, hull and null creators
 * compute a signature and go through phWorldCreateSharedCollision, while modifiers, compounds and
 * polygonal soups are built anew on each call. Creation and release share m_collisionCache and one
 * counting rule: a cached shape has one reference of the cache's plus one for each holder. A query
 * puts both shapes on a TemporaryBody, picks the compound, convex or mesh routine by shape type,
 * and copies the results into the caller's flat float arrays.
 */
#include "contacts/phWorldCollision.h"

#include "collision/phCollisionBox.h"
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionChamferCylinder.h"
#include "collision/phCollisionCone.h"
#include "collision/phCollisionConvexHull.h"
#include "collision/phCollisionConvexModifier.h"
#include "collision/phCollisionCylinder.h"
#include "collision/phCollisionNull.h"
#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phCollisionSphere.h"
#include "collision/phCompoundCollision.h"
#include "contacts/phContactReduction.h"
#include "contacts/phNarrowPhase.h"
#include "contacts/phWorldContactPair.h"
#include "world/phWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// ---- the factory ---------------------------------------------------------------------------

phCollision* phWorldFindCachedCollision(phWorld* world, unsigned signature) {
    phTree<phCollision*, unsigned>::phTreeNode* node = world->m_collisionCache.Find(signature);
    if (!node) return nullptr;
    phCollision* shape = node->GetInfo();
    // The reference is added before the shape is handed out, so a caller who releases it gives
    // back only its own and the cache's stays intact.
    shape->AddRef();
    return shape;
}

// Takes over the one reference the maker left on the shape and makes it the cache's. The AddRef is
// the caller's, so a shape built on a miss leaves here with a count of 2, the count
// phWorldReleaseCollision looks for.
phCollision* phWorldAddCachedCollision(phWorld* world, unsigned signature, phCollision* shape) {
    bool existed;
    world->m_collisionCache.Insert(shape, signature, existed);
    shape->AddRef();
    return shape;
}

// The signs are dropped before both the key and the constructor, so 2, -4, 6 and 2, 4, 6 ask for
// the same box. The key is made from half sizes, here 1, 2, 3, while the constructor gets the full
// ones.
phCollision* phWorldCreateBox(phWorld* world, float x, float y, float z, const phMatrix& matrix) {
    x = std::fabs(x);
    y = std::fabs(y);
    z = std::fabs(z);
    const float sizes[3] = {x * 0.5f, y * 0.5f, z * 0.5f};
    const unsigned signature = phCollision::MakeSignature(phCollision::kBox, sizes, 3, matrix);
    return phWorldCreateSharedCollision(world, signature,
                                        [&] { return new phCollisionBox(signature, x, y, z, matrix); });
}

phCollision* phWorldCreateSphere(phWorld* world, float r, const phMatrix& matrix) {
    // Must come before the key is made, or -r and r would be filed as two different spheres.
    r = std::fabs(r);
    const unsigned signature = phCollision::MakeSignature(phCollision::kSphere, &r, 1, matrix);
    return phWorldCreateSharedCollision(world, signature, [&] { return new phCollisionSphere(signature, r, matrix); });
}

phCollision* phWorldCreateEllipse(phWorld* world, float rx, float ry, float rz, const phMatrix& matrix) {
    // The radii enter the key in axis order, so 1, 2, 3 and 2, 1, 3 are two shapes. The type code
    // is part of the key as well, which keeps three equal radii apart from a sphere of that
    // radius.
    const float sizes[3] = {std::fabs(rx), std::fabs(ry), std::fabs(rz)};
    const unsigned signature = phCollision::MakeSignature(phCollision::kEllipse, sizes, 3, matrix);
    return phWorldCreateSharedCollision(
        world, signature, [&] { return new phCollisionEllipse(signature, sizes[0], sizes[1], sizes[2], matrix); });
}

phCollision* phWorldCreateNull(phWorld* world) {
    // The null shape has no sizes and no matrix, so its type id serves directly as the key and one
    // instance answers every request while it stays cached.
    const unsigned signature = phCollisionNull::kTypeId;
    return phWorldCreateSharedCollision(world, signature, [&] { return new phCollisionNull(signature); });
}

namespace {

// The key of the shapes made from a radius and a height: r and half the
// height.
unsigned RadiusHeightSignature(unsigned char type, float r, float h, const phMatrix& matrix) {
    // Cone, capsule, cylinder and chamfer cylinder can have equal sizes, so only the type code in
    // the signature tells them apart. For r = 1 and h = 4 the sizes hashed are 1 and 2.
    const float sizes[2] = {r, 0.5f * h};
    return phCollision::MakeSignature(type, sizes, 2, matrix);
}

}  // namespace

phCollision* phWorldCreateCone(phWorld* world, float r, float h, const phMatrix& matrix) {
    const unsigned signature = RadiusHeightSignature(phCollision::kCone, r, h, matrix);
    return phWorldCreateSharedCollision(world, signature, [&] { return new phCollisionCone(signature, r, h, matrix); });
}

phCollision* phWorldCreateCapsule(phWorld* world, float r, float h, const phMatrix& matrix) {
    const unsigned signature = RadiusHeightSignature(phCollision::kCapsule, r, h, matrix);
    return phWorldCreateSharedCollision(world, signature,
                                        [&] { return new phCollisionCapsule(signature, r, h, matrix); });
}

phCollision* phWorldCreateCylinder(phWorld* world, float r, float h, const phMatrix& matrix) {
    const unsigned signature = RadiusHeightSignature(phCollision::kCylinder, r, h, matrix);
    return phWorldCreateSharedCollision(world, signature,
                                        [&] { return new phCollisionCylinder(signature, r, h, matrix); });
}

phCollision* phWorldCreateChamferCylinder(phWorld* world, float r, float h, const phMatrix& matrix) {
    const unsigned signature = RadiusHeightSignature(phCollision::kChamferCylinder, r, h, matrix);
    return phWorldCreateSharedCollision(world, signature,
                                        [&] { return new phCollisionChamferCylinder(signature, r, h, matrix); });
}

// A count below 1, null points or a stride too small for three floats all become n = 0, so nothing
// is read from the points here. The key depends on the order of the points: the same cloud listed
// differently gets its own hull.
phCollision* phWorldCreateConvexHull(phWorld* world, int count, const float* points, int strideInBytes,
                                     const phMatrix& matrix) {
    // The key: the type, every point quantised in order, the matrix.
    const int n = count > 0 && points && strideInBytes >= 12 ? count : 0;
    // One word for the type, three for each point and sixteen for the matrix. With 8 points that
    // makes 41 words: the type at 0, coordinates at 1 to 24, the matrix at 25 to 40.
    std::vector<unsigned> words(3 * static_cast<std::size_t>(n) + 17, 0u);
    words[0] = phCollision::kConvexHull;
    // The stride counted in floats, since points is indexed as a float array: 16 bytes step 4
    // floats and skip the fourth.
    const int stride = strideInBytes / 4;
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++)
            words[1 + 3 * static_cast<std::size_t>(i) + k] =
                static_cast<unsigned>(phCollision::Quantize(points[static_cast<std::ptrdiff_t>(i) * stride + k]));
    // The matrix goes in as raw bits, not quantised, so here even a tiny difference in it changes
    // the key.
    std::memcpy(&words[1 + 3 * static_cast<std::size_t>(n)], &matrix[0][0], 16 * sizeof(float));
    const unsigned signature = phCollision::MakeCRC(words.data(), static_cast<int>(words.size() * sizeof(unsigned)));
    // The constructor gets the caller's own points; the quantised ones serve only for the key.
    return phWorldCreateSharedCollision(
        world, signature, [&] { return new phCollisionConvexHull(signature, n, strideInBytes, points, matrix); });
}

phCollision* phWorldCreateConvexModifier(phWorld* world, phCollision* convexShape) {
    // The type test must pass before the static_cast below is valid. The null shape is refused by
    // its type code, apart from the convex test.
    if (!convexShape || !convexShape->IsType(phConvexCollision::kTypeId) ||
        convexShape->GetTypeCode() == phCollision::kNull)
        return nullptr;
    return new phCollisionConvexModifier(static_cast<phConvexCollision*>(convexShape), world);
}

phCollision* phWorldCreateCompound(phWorld* world, int count, phCollision* const shapes[]) {
    // With no shapes array the count is forced to 0, so the constructor is never told to expect
    // children behind a null pointer.
    return new phCompoundCollision(count > 0 && shapes ? count : 0, shapes, world);
}

phCollisionPolygonalSoup* phWorldCreatePolygonalSoup(phWorld*, void* userData,
                                                     DynUserMeshCollisionCollideCallback collideCallback,
                                                     DynUserMeshCollisionRayHitCallback rayHitCallback,
                                                     DynUserMeshCollisionDestroyCallback destroyCallback) {
    return new phCollisionPolygonalSoup(userData, collideCallback, rayHitCallback, destroyCallback);
}

// ---- release and the cache ----------------------------------------------------------------

namespace {

// Finds the cache node that holds this very shape. A match on the signature is not enough: after
// phWorldRemoveCollisionFromCache a newer shape can sit under the same signature, and comparing
// pointers keeps the old one from evicting it.
phTree<phCollision*, unsigned>::phTreeNode* CacheNode(phWorld* world, const phCollision* shape) {
    if (!world) return nullptr;
    phTree<phCollision*, unsigned>::phTreeNode* node = world->m_collisionCache.Find(shape->GetSignature());
    return node && node->GetInfo() == shape ? node : nullptr;
}

}  // namespace

void phWorldReleaseCollision(phWorld* world, phCollision* shape) {
    if (!shape) return;
    // The caller's reference and the cache's are the last two: both go.
    if (shape->GetRefCount() == 2) {
        // A count of 2 may also mean two outside holders of an uncached shape. Then no node is
        // found and just one reference goes, leaving 1. For a cached shape the count runs 2, 1, 0;
        // at 3 it drops to 2 and the entry stays.
        if (phTree<phCollision*, unsigned>::phTreeNode* node = CacheNode(world, shape)) {
            // The entry leaves the tree while the shape still has references, so the cache never
            // points at a destroyed shape.
            world->m_collisionCache.Remove(node);
            shape->Release();
        }
    }
    shape->Release();
}

// Holders keep their references and the shape lives on outside the cache, but a caller with none
// of its own must not use the shape afterwards, as this may drop the last one. A shape that is not
// cached is left unchanged.
void phWorldRemoveCollisionFromCache(phWorld* world, phCollision* shape) {
    if (!shape) return;
    phTree<phCollision*, unsigned>::phTreeNode* node = CacheNode(world, shape);
    if (!node) return;
    world->m_collisionCache.Remove(node);
    shape->Release();
}

void phWorldDestroyCollisionCache(phWorld* world) {
    // Removal changes the tree, so the loop takes the root afresh each time instead of walking
    // with an iterator. The shape is read from the node before the node is removed.
    while (phTree<phCollision*, unsigned>::phTreeNode* node = world->m_collisionCache.GetRoot()) {
        phCollision* shape = node->GetInfo();
        world->m_collisionCache.Remove(node);
        shape->Release();
    }
}

// ---- queries ---------------------------------------------------------------------------------

namespace {

// A body that lives for one query: a shape placed by a matrix, moving with
// the given velocities, touching nothing in the world.
class TemporaryBody {
public:
    // Stores the shape without adding a reference, so the caller must keep it alive for the whole
    // query.
    TemporaryBody(phWorld* world, phCollision* shape, const phMatrix& matrix) {
        // Whatever is not set below stays zero, including the velocities, the flags and the body's
        // AABB. For that reason phWorldCompoundCollide computes its boxes itself and does not read
        // them from the body.
        std::memset(static_cast<void*>(&m_body), 0, sizeof(m_body));
        m_body.m_world = world;
        m_body.m_collision = shape;
        m_body.m_matrix = matrix;
        m_body.m_rotation = phQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        // The shape's own offset is applied first, then the placement. The narrow phase works from
        // this combined matrix, and LentShape swaps it for compound children.
        m_body.m_collisionWorldMatrix = shape->HasOffset() ? shape->GetOffsetMatrix() * matrix : matrix;
        m_body.m_globalCentreOfMass = matrix.m_posit;
        m_body.m_mass = phVector(1.0f, 1.0f, 1.0f, 1.0f);
        m_body.m_invMass = phVector(1.0f, 1.0f, 1.0f, 1.0f);
        m_body.m_materialGroupID = -1;
    }
    // A null velocity or omega means no motion of that kind. Only phWorldCollideContinue calls
    // this; for the other queries the body stays at rest without the continuous flag.
    void SetMotion(const float* velocity, const float* omega) {
        m_body.m_veloc = velocity ? phVector(velocity[0], velocity[1], velocity[2], 0.0f) : phVector(0, 0, 0, 0);
        m_body.m_omega = omega ? phVector(omega[0], omega[1], omega[2], 0.0f) : phVector(0, 0, 0, 0);
        m_body.m_flags |= phBody::kContinuous;
    }
    phBody* Get() { return &m_body; }

private:
    phBody m_body;
};

bool IsCompound(const phWorld* world, const phCollision* shape) { return shape->IsType(world->m_typeIdCompound); }
bool IsConvex(const phWorld* world, const phCollision* shape) { return shape->IsType(world->m_typeIdConvex); }

void Write3(float* out, const phTriplex& p) {
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

// The narrow phase on two bodies, a convex one first where there is one.
int DispatchContacts(phWorld* world, float& t, phBody* a, phBody* b, phContactPoint* buffer, int pruneTo) {
    const phCollision* shapeA = a->m_collision;
    const phCollision* shapeB = b->m_collision;
    // Compounds are tested first because their routine breaks them into children. It thins its own
    // points and ignores pruneTo, so the count returned here can exceed what the caller asked for
    // and must be checked again.
    if (IsCompound(world, shapeA)) return phWorldCompoundCollide(world, t, a, b, buffer, kMaxRawContacts);
    if (IsCompound(world, shapeB)) return phWorldCompoundCollide(world, t, b, a, buffer, kMaxRawContacts);
    // Stays 0 when neither shape is convex or compound, so two meshes give no contacts.
    int n = 0;
    if (IsConvex(world, shapeA) && IsConvex(world, shapeB))
        n = phWorldCalculateConvexContacts(world, t, a, b, buffer);
    else if (IsConvex(world, shapeA))
        n = phWorldCalculateMeshContacts(world, t, a, b, buffer, kMaxRawContacts);
    else if (IsConvex(world, shapeB))
        n = phWorldCalculateMeshContacts(world, t, b, a, buffer, kMaxRawContacts);
    if (n > 0) n = phWorldPruneContacts(world, n, buffer, pruneTo);
    return n;
}

int WritePoints(int n, const phContactPoint* buffer, float* contacts, float* normals, float* penetrations) {
    for (int i = 0; i < n; i++) {
        const phContactPoint& p = buffer[i];
        contacts[3 * i + 0] = p.m_point.x;
        contacts[3 * i + 1] = p.m_point.y;
        contacts[3 * i + 2] = p.m_point.z;
        normals[3 * i + 0] = p.m_normal.x;
        normals[3 * i + 1] = p.m_normal.y;
        normals[3 * i + 2] = p.m_normal.z;
        penetrations[i] = p.m_penetration;
    }
    return n;
}

}  // namespace

// Returns 1 with all three outputs written, or 0 with none of them touched. A pair with a mesh in
// it gives 0.
int phWorldClosestPoints(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, phCollision* shapeB,
                         const phMatrix& matrixB, float* contactAOut, float* contactBOut, float* normalOut) {
    TemporaryBody a(world, shapeA, matrixA), b(world, shapeB, matrixB);
    phTriplex pa, pb, n;
    int found = 0;
    if (IsCompound(world, shapeA)) {
        found = phWorldCompoundClosestPoints(world, a.Get(), b.Get(), pa, pb, n);
    } else if (IsCompound(world, shapeB)) {
        // The compound has to be body 0, so the bodies are swapped. Passing pb and pa swapped too
        // puts each point back on its own shape; only the normal needs turning round.
        found = phWorldCompoundClosestPoints(world, b.Get(), a.Get(), pb, pa, n);
        n = {-n.x, -n.y, -n.z};
    } else if (IsConvex(world, shapeA) && IsConvex(world, shapeB)) {
        found = phWorldCalculateClosestPoints(world, a.Get(), b.Get(), pa, pb, n);
    }
    if (!found) return 0;
    Write3(contactAOut, pa);
    Write3(contactBOut, pb);
    Write3(normalOut, n);
    return 1;
}

int phWorldClosestPoint(phWorld* world, const float* point, phCollision* shape, const phMatrix& matrix,
                        float* contactOut, float* normalOut) {
    phMatrix at = phGetIdentityMatrix();
    // The point becomes the world's point shape, moved there by a pure translation.
    at.m_posit = phVector(point[0], point[1], point[2], 1.0f);
    // Receives the closest point on the point shape's side, which phWorldClosestPoints writes on
    // success and this caller does not need.
    float scratch[3];
    return phWorldClosestPoints(world, shape, matrix, world->m_pointCollision, at, contactOut, scratch, normalOut);
}

int phWorldCollide(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, phCollision* shapeB,
                   const phMatrix& matrixB, float* contacts, float* normals, float* penetrations, int maxSize) {
    // Bounds both the fixed buffer and what is written out: contacts and normals need room for 3 *
    // max floats, penetrations for max.
    const int max = std::min(maxSize, kMaxRawContacts);
    if (max < 1) return 0;
    TemporaryBody a(world, shapeA, matrixA), b(world, shapeB, matrixB);
    float t = 0.0f;
    phContactPoint buffer[kMaxRawContacts];
    int n = DispatchContacts(world, t, a.Get(), b.Get(), buffer, kMaxRawContacts);
    // Needed when the caller has less room than was found: with maxSize 4 and 10 points,
    // WritePoints would run past the arrays.
    if (n > max) n = phWorldReduceContacts(world, n, buffer, max, 0.01f);
    return WritePoints(n, buffer, contacts, normals, penetrations);
}

int phWorldCollideContinue(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, const float* velocityA,
                           const float* omegaA, phCollision* shapeB, const phMatrix& matrixB, const float* velocityB,
                           const float* omegaB, float* timeOfImpactOut, float* contacts, float* normals,
                           float* penetrations, int maxSize) {
    *timeOfImpactOut = 1.0e10f;
    const int max = std::min(maxSize, kMaxRawContacts);
    if (max < 1) return 0;
    TemporaryBody a(world, shapeA, matrixA), b(world, shapeB, matrixB);
    a.SetMotion(velocityA, omegaA);
    b.SetMotion(velocityB, omegaB);
    // Goes in as the length of the motion, one time unit, and is passed by reference so the narrow
    // phase can bring back the time of impact.
    float t = 1.0f;
    phContactPoint buffer[kMaxRawContacts];
    int n = DispatchContacts(world, t, a.Get(), b.Get(), buffer, max);
    // Copied only when there are points; otherwise the caller keeps the 1e10 set at the top.
    if (n > 0) *timeOfImpactOut = t;
    // Pruning leaves up to 8 points whatever the room; the caller's arrays
    // hold max.
    if (n > max) n = phWorldReduceContacts(world, n, buffer, max, 0.01f);
    return WritePoints(n, buffer, contacts, normals, penetrations);
}
