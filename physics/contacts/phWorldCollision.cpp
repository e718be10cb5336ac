// Placeholder: see phWorldCollision.h. Shapes are built anew on every
// request; nothing is shared yet.
#include "contacts/phWorldCollision.h"

#include "collision/phCollisionBox.h"
#include "collision/phCollisionNull.h"
#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phCollisionSphere.h"

#include <cmath>

phCollision* phWorldCreateBox(phWorld*, float x, float y, float z, const phMatrix& matrix) {
    const float sizes[3] = {std::fabs(x) * 0.5f, std::fabs(y) * 0.5f, std::fabs(z) * 0.5f};
    return new phCollisionBox(phCollision::MakeSignature(phCollision::kBox, sizes, 3, matrix), x, y, z, matrix);
}

phCollision* phWorldCreateSphere(phWorld*, float r, const phMatrix& matrix) {
    r = std::fabs(r);
    return new phCollisionSphere(phCollision::MakeSignature(phCollision::kSphere, &r, 1, matrix), r, matrix);
}

phCollision* phWorldCreateEllipse(phWorld*, float rx, float ry, float rz, const phMatrix& matrix) {
    const float sizes[3] = {std::fabs(rx), std::fabs(ry), std::fabs(rz)};
    return new phCollisionEllipse(phCollision::MakeSignature(phCollision::kEllipse, sizes, 3, matrix), sizes[0],
                                  sizes[1], sizes[2], matrix);
}

phCollision* phWorldCreateNull(phWorld*) { return new phCollisionNull(phCollisionNull::kTypeId); }

phCollisionPolygonalSoup* phWorldCreatePolygonalSoup(phWorld*, void* userData,
                                                     DynUserMeshCollisionCollideCallback collideCallback,
                                                     DynUserMeshCollisionRayHitCallback rayHitCallback,
                                                     DynUserMeshCollisionDestroyCallback destroyCallback) {
    return new phCollisionPolygonalSoup(userData, collideCallback, rayHitCallback, destroyCallback);
}

void phWorldReleaseCollision(phWorld*, phCollision* shape) {
    if (shape) shape->Release();
}
