#include "mesh/phPolygonSoupRayHit.h"

#include "core/phGeometry.h"

phIntersectStatus phPolygonaSoupRayHitStruct::RayTest(void* context, const float* vertices, int strideInBytes,
                                                      const int* indices, int indexCount) {
    phPolygonaSoupRayHitStruct& ray = *static_cast<phPolygonaSoupRayHitStruct*>(context);
    float t;
    phVector normal;
    if (phRayPolygonIntersect(ray.p0, ray.p1, vertices, strideInBytes, indices, indexCount, t, normal) &&
        t < ray.t) {
        ray.t = t;
        return phStopSearch;
    }
    return phContinueSearch;
}

phIntersectStatus phPolygonaSoupRayHitStruct::RayHit(void* context, const float* vertices, int strideInBytes,
                                                     const int* indices, int indexCount) {
    phPolygonaSoupRayHitStruct& ray = *static_cast<phPolygonaSoupRayHitStruct*>(context);
    float t;
    phVector normal;
    if (phRayPolygonIntersect(ray.p0, ray.p1, vertices, strideInBytes, indices, indexCount, t, normal) &&
        t < ray.t) {
        ray.t = t;
        ray.normal = normal;
    }
    return phContinueSearch;
}

bool RayTestAnyFace(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1) {
    phPolygonaSoupRayHitStruct ray(p0, p1);
    soup.ForAllSectorsRayHit(p0, p1, phPolygonaSoupRayHitStruct::RayTest, &ray);
    return ray.t < 1.1f;
}

float RayCastNearest(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1) {
    phPolygonaSoupRayHitStruct ray(p0, p1);
    soup.ForAllSectorsRayHit(p0, p1, phPolygonaSoupRayHitStruct::RayHit, &ray);
    return ray.t;
}
