/*
 * Each query puts a context on the stack, passes it with a callback to the soup's walk, and reads
 * the answer from it afterwards. Both callbacks share one nearness test, which lowers the
 * context's t, so a context serves a single query.
 */
#include "mesh/phPolygonSoupRayHit.h"

#include "core/phGeometry.h"

namespace {

// The face's crossing when it is nearer than the context's; the context then
// holds its parameter.
bool NearerCrossing(phPolygonaSoupRayHitStruct& ray, const float* vertices, int strideInBytes, const int* indices,
                    int indexCount, phVector& normal) {
    float t;
    // The negated comparison also rejects a NaN t. With ray.t at 0.6, a crossing at 0.4 is taken;
    // another at 0.4 is not, so the first of equals stays.
    if (!phRayPolygonIntersect(ray.p0, ray.p1, vertices, strideInBytes, indices, indexCount, t, normal) || !(t < ray.t))
        return false;
    ray.t = t;
    return true;
}

}  // namespace

phIntersectStatus phPolygonaSoupRayHitStruct::RayTest(void* context, const float* vertices, int strideInBytes,
                                                      const int* indices, int indexCount) {
    phVector normal;
    return NearerCrossing(*static_cast<phPolygonaSoupRayHitStruct*>(context), vertices, strideInBytes, indices,
                          indexCount, normal)
               ? phStopSearch
               : phContinueSearch;
}

phIntersectStatus phPolygonaSoupRayHitStruct::RayHit(void* context, const float* vertices, int strideInBytes,
                                                     const int* indices, int indexCount) {
    phPolygonaSoupRayHitStruct& ray = *static_cast<phPolygonaSoupRayHitStruct*>(context);
    phVector normal;
    // The normal is copied only on success, keeping it paired with t.
    if (NearerCrossing(ray, vertices, strideInBytes, indices, indexCount, normal)) ray.normal = normal;
    return phContinueSearch;
}

bool RayTestAnyFace(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1) {
    phPolygonaSoupRayHitStruct ray(p0, p1);
    soup.ForAllSectorsRayHit(p0, p1, phPolygonaSoupRayHitStruct::RayTest, &ray);
    // An untouched t equals 1.1f exactly, so the strict comparison gives false without a crossing.
    return ray.t < 1.1f;
}

float RayCastNearest(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1) {
    phPolygonaSoupRayHitStruct ray(p0, p1);
    soup.ForAllSectorsRayHit(p0, p1, phPolygonaSoupRayHitStruct::RayHit, &ray);
    return ray.t;
}
