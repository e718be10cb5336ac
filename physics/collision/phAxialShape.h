// Helpers of the shapes that lie along their local x axis (cone, capsule,
// cylinder, chamfer cylinder): the turn about x that brings a plane's normal
// into the x-y plane, and the generic plane section run in that frame.
#ifndef PH_COLLISION_AXIAL_SHAPE_H
#define PH_COLLISION_AXIAL_SHAPE_H

#include "collision/phCollision.h"

// Rows front (1, 0, 0), up (0, c, s), right (0, -s, c) with (c, s) the
// normal's (y, z) made unit: in this frame the normal has no z component.
// A normal along x gives the identity.
inline phMatrix phAxisFrame(const phVector& normal) {
    phMatrix frame = phGetIdentityMatrix();
    float len2 = normal.y * normal.y + normal.z * normal.z;
    if (len2 > 1.0e-6f) {
        float k = 1.0f / std::sqrt(len2);
        frame.m_up = phVector(0.0f, normal.y * k, normal.z * k, 0.0f);
        frame.m_right = phVector(0.0f, -normal.z * k, normal.y * k, 0.0f);
    }
    return frame;
}

// The generic plane section of the shape's skeleton, computed with the plane
// turned into the frame and the points turned back.
inline int phSectionInAxisFrame(const phConvexCollision& shape, const phMatrix& frame, const phVector& normal,
                                const phVector& point, phVector* out) {
    phVector n = frame.UnrotateVector(normal);
    phVector p = frame.UnrotateVector(point);
    p.w = 1.0f;
    int count = shape.phConvexCollision::CalculatePlaneIntersection(n, p, out);
    for (int i = 0; i < count; i++) {
        float w = out[i].w;
        out[i] = frame.RotateVector(out[i]);
        out[i].w = w;
    }
    return count;
}

// Points of a circle of `count` steps about x at the given x: (x, radius
// cos a, radius sin a) for a = k 2 pi / count, carried by the matrix into
// packed floats.
inline void phRingPoints(const phMatrix& matrix, float x, float radius, int count, float* out) {
    for (int k = 0; k < count; k++) {
        float a = static_cast<float>(k) * phTwoPi / static_cast<float>(count);
        phVector p = matrix.TransformVector(phVector(x, radius * std::cos(a), radius * std::sin(a), 1.0f));
        out[3 * k] = p.x;
        out[3 * k + 1] = p.y;
        out[3 * k + 2] = p.z;
    }
}

#endif
