// Placeholder: the shape factory as far as the world and the interface's
// first shapes need it (construction and release by reference count); the
// contacts task replaces it with the signature cache and the collide
// queries.
#ifndef PH_CONTACTS_WORLD_COLLISION_H
#define PH_CONTACTS_WORLD_COLLISION_H

#include "Dyn.h"
#include "core/phMatrix.h"

class phWorld;
class phCollision;
class phCollisionPolygonalSoup;

// Each returns the shape with one reference for the caller.
phCollision* phWorldCreateBox(phWorld* world, float x, float y, float z, const phMatrix& matrix);
phCollision* phWorldCreateSphere(phWorld* world, float r, const phMatrix& matrix);
phCollision* phWorldCreateEllipse(phWorld* world, float rx, float ry, float rz, const phMatrix& matrix);
phCollision* phWorldCreateNull(phWorld* world);
// A new polygonal soup over the caller's mesh callbacks (not shared).
phCollisionPolygonalSoup* phWorldCreatePolygonalSoup(phWorld* world, void* userData,
                                                     DynUserMeshCollisionCollideCallback collideCallback,
                                                     DynUserMeshCollisionRayHitCallback rayHitCallback,
                                                     DynUserMeshCollisionDestroyCallback destroyCallback);
// Drops one reference.
void phWorldReleaseCollision(phWorld* world, phCollision* shape);

#endif
