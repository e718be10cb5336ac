// Segment queries over any polygon soup, built on the soup's own walk of the
// faces a segment may cross: whether the segment crosses any face, and the
// parameter of the nearest face it crosses.
#ifndef PH_MESH_POLYGON_SOUP_RAY_HIT_H
#define PH_MESH_POLYGON_SOUP_RAY_HIT_H

#include "core/phPolygonSoupDatabase.h"
#include "core/phVector.h"

// The context handed to the face callbacks of one query.
struct phPolygonaSoupRayHitStruct {
    phPolygonaSoupRayHitStruct(const phVector& start, const phVector& end)
        : p0(start), p1(end), normal(0.0f, 1.0f, 0.0f, 1.0f), t(1.1f) {}

    // Stops the walk at the first face crossed nearer than t.
    static phIntersectStatus RayTest(void* context, const float* vertices, int strideInBytes, const int* indices,
                                     int indexCount);
    // Keeps the nearest face crossed (parameter and normal) and goes on.
    static phIntersectStatus RayHit(void* context, const float* vertices, int strideInBytes, const int* indices,
                                    int indexCount);

    phVector p0;      // start of the segment (parameter 0)
    phVector p1;      // end of the segment (parameter 1)
    phVector normal;  // normal of the nearest face crossed so far
    float t;          // its parameter; 1.1 while nothing was crossed
};

// True when the segment p0-p1 crosses a face of the soup (front faces).
bool RayTestAnyFace(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1);
// The parameter of the nearest crossing, 1.1 when there is none.
float RayCastNearest(const phPolygonSoupDatabase& soup, const phVector& p0, const phVector& p1);

#endif
