// The world's shape factory and its signature cache, shape release, and the
// queries the interface offers on bare shapes.
//
// Convex primitives, hulls and the null shape are shared: a shape is known
// by its signature (a CRC over its type code, quantised sizes and offset
// matrix), and a request whose signature the cache holds gets that shape
// with one more reference. A cached shape carries one reference of the
// cache's own; releasing a shape down to that last reference destroys it
// and empties its cache entry.
//
// The queries place shapes on temporary bodies and run the narrow phase on
// them: closest points, contact points, and contact points along a motion.
#ifndef PH_CONTACTS_WORLD_COLLISION_H
#define PH_CONTACTS_WORLD_COLLISION_H

#include "Dyn.h"
#include "collision/phContactPoint.h"
#include "core/phMatrix.h"

class phWorld;
class phBody;
class phCollision;
class phCollisionPolygonalSoup;

// Each returns the shape with one reference for the caller.
phCollision* phWorldCreateBox(phWorld* world, float x, float y, float z, const phMatrix& matrix);
phCollision* phWorldCreateSphere(phWorld* world, float r, const phMatrix& matrix);
phCollision* phWorldCreateEllipse(phWorld* world, float rx, float ry, float rz, const phMatrix& matrix);
phCollision* phWorldCreateNull(phWorld* world);
phCollision* phWorldCreateCone(phWorld* world, float r, float h, const phMatrix& matrix);
phCollision* phWorldCreateCapsule(phWorld* world, float r, float h, const phMatrix& matrix);
phCollision* phWorldCreateCylinder(phWorld* world, float r, float h, const phMatrix& matrix);
phCollision* phWorldCreateChamferCylinder(phWorld* world, float r, float h, const phMatrix& matrix);
phCollision* phWorldCreateConvexHull(phWorld* world, int count, const float* points, int strideInBytes,
                                     const phMatrix& matrix);
// A new modifier over a convex shape (not shared); null for a shape that is
// not convex or is the null shape.
phCollision* phWorldCreateConvexModifier(phWorld* world, phCollision* convexShape);
// A new compound (not shared) holding a reference to each child.
phCollision* phWorldCreateCompound(phWorld* world, int count, phCollision* const shapes[]);
// A new polygonal soup over the caller's mesh callbacks (not shared).
phCollisionPolygonalSoup* phWorldCreatePolygonalSoup(phWorld* world, void* userData,
                                                     DynUserMeshCollisionCollideCallback collideCallback,
                                                     DynUserMeshCollisionRayHitCallback rayHitCallback,
                                                     DynUserMeshCollisionDestroyCallback destroyCallback);

// The cache's shape for the signature with a reference added for the
// caller, or null.
phCollision* phWorldFindCachedCollision(phWorld* world, unsigned signature);
// Files a new shape (holding its maker's one reference) under the signature
// and adds the caller's reference.
phCollision* phWorldAddCachedCollision(phWorld* world, unsigned signature, phCollision* shape);
// Shared creation for any shape kind: `make` builds the shape on a miss.
template <class Make>
phCollision* phWorldCreateSharedCollision(phWorld* world, unsigned signature, Make&& make) {
    if (phCollision* shape = phWorldFindCachedCollision(world, signature)) return shape;
    return phWorldAddCachedCollision(world, signature, make());
}

// Drops one reference; a cached shape left with only the cache's goes.
void phWorldReleaseCollision(phWorld* world, phCollision* shape);
// Takes the shape out of the cache (dropping the cache's reference); later
// requests build a new one.
void phWorldRemoveCollisionFromCache(phWorld* world, phCollision* shape);
// At the world's end: every cached shape loses the cache's reference.
void phWorldDestroyCollisionCache(phWorld* world);

// ---- queries (outputs are 3 floats per point) ---------------------------------------------
int phWorldClosestPoint(phWorld* world, const float* point, phCollision* shape, const phMatrix& matrix,
                        float* contactOut, float* normalOut);
int phWorldClosestPoints(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, phCollision* shapeB,
                         const phMatrix& matrixB, float* contactAOut, float* contactBOut, float* normalOut);
// At most min(maxSize, 128) points; none for a maxSize below 1.
int phWorldCollide(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, phCollision* shapeB,
                   const phMatrix& matrixB, float* contacts, float* normals, float* penetrations, int maxSize);
// The same along the shapes' motion over unit time; the time of impact is
// 1e10 when they never touch.
int phWorldCollideContinue(phWorld* world, phCollision* shapeA, const phMatrix& matrixA, const float* velocityA,
                           const float* omegaA, phCollision* shapeB, const phMatrix& matrixB, const float* velocityB,
                           const float* omegaB, float* timeOfImpactOut, float* contacts, float* normals,
                           float* penetrations, int maxSize);

// Body 0's shape a compound: the nearest closest points over its children
// (and body 1's, when it is a compound too); the contacts of every child
// pair.
int phWorldCompoundClosestPoints(phWorld* world, phBody* body0, phBody* body1, phTriplex& point0, phTriplex& point1,
                                 phTriplex& normal);
int phWorldCompoundCollide(phWorld* world, float& timeOfImpact, phBody* body0, phBody* body1, phContactPoint* contacts,
                           int maxCount);

#endif
