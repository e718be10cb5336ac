/*
 * Clips segments to boxes, finds closest points, tests a segment against a polygon and bounds
 * point arrays, with no state kept between calls. The segment-to-segment search hands over to the
 * point-to-segment one when its line solution leaves a segment. Vertex arrays are walked by a
 * stride in bytes.
 */
#include "core/phGeometry.h"

#include <cmath>

// Cuts at one face plane after another, so later faces see the shortened segment. On 0 the ends
// may already have been moved.
int phClipSegmentToBox(phVector& p0, phVector& p1, const phVector& boxMin, const phVector& boxMax) {
    static const int kAxes[3] = {0, 2, 1};
    for (int axis : kAxes) {
        for (int face = 0; face < 2; face++) {
            bool maxFace = face == 0;
            float plane = maxFace ? boxMax[axis] : boxMin[axis];
            bool out0 = maxFace ? p0[axis] >= plane : p0[axis] <= plane;
            bool out1 = maxFace ? p1[axis] >= plane : p1[axis] <= plane;
            if (out0 && out1) return 0;
            if (out0 || out1) {
                phVector& outside = out0 ? p0 : p1;
                const phVector& inside = out0 ? p1 : p0;
                // One end is strictly inside, so the divisor is not zero. Plane 1, inside 0 and
                // outside 4 give t = 0.25.
                float t = (plane - inside[axis]) / (outside[axis] - inside[axis]);
                outside.x = inside.x + (outside.x - inside.x) * t;
                outside.y = inside.y + (outside.y - inside.y) * t;
                outside.z = inside.z + (outside.z - inside.z) * t;
                outside[axis] = plane;
            }
        }
    }
    return 1;
}

phVector phClosestPointOnSegment(const phVector& point, const phVector& a, const phVector& b) {
    phVector d = b - a;
    float dd = d.Dot(d);
    if (!(dd > 0.0f)) return a;
    float t = (point - a).Dot(d) / dd;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    phVector r = a + d.Scale(t);
    r.w = a.w;
    return r;
}

void phSegmentClosestPoints(const phVector& p0, const phVector& p1, const phVector& q0, const phVector& q1,
                            phVector& pointOnP, phVector& pointOnQ) {
    phVector d1 = p1 - p0;
    phVector d2 = q1 - q0;
    phVector r = p0 - q0;
    float a = d1.Dot(d1), b = d1.Dot(d2), c = d1.Dot(r), e = d2.Dot(d2), f = d2.Dot(r);
    float det = a * e - b * b;
    if (std::fabs(det) < 1.0e-8f) {
        pointOnP = p0 + d1.Scale(0.5f);
        pointOnQ = q0 + d2.Scale(0.5f);
    } else {
        // s and t place the closest points of the unbounded lines. For p (0,0,0)-(2,0,0) and q
        // (1,-1,1)-(1,1,1), det = 16 and both are 8/16.
        float s = (b * f - c * e) / det;
        if (s < 0.0f) {
            pointOnP = p0;
            pointOnQ = phClosestPointOnSegment(p0, q0, q1);
        } else if (s > 1.0f) {
            pointOnP = p1;
            pointOnQ = phClosestPointOnSegment(p1, q0, q1);
        } else {
            float t = (a * f - b * c) / det;
            if (t < 0.0f) {
                pointOnQ = q0;
                pointOnP = phClosestPointOnSegment(q0, p0, p1);
            } else if (t > 1.0f) {
                pointOnQ = q1;
                pointOnP = phClosestPointOnSegment(q1, p0, p1);
            } else {
                pointOnP = p0 + d1.Scale(s);
                pointOnQ = q0 + d2.Scale(t);
            }
        }
    }
    pointOnP.w = p0.w;
    pointOnQ.w = q0.w;
}

// Meets the plane of the first three corners, then tests that point against the triangle fan
// around corner 0. If those three lie on one line, N is zero and nothing hits. t and normal are
// written only on a hit.
int phRayPolygonIntersect(const phVector& p0, const phVector& p1, const float* vertices, int strideInBytes,
                          const int* indices, int indexCount, float& t, phVector& normal) {
    if (indexCount < 3) return 0;
    const char* base = reinterpret_cast<const char*>(vertices);
    auto corner = [&](int i) {
        return phVector(reinterpret_cast<const float*>(base + static_cast<std::ptrdiff_t>(indices[i]) * strideInBytes));
    };
    phVector P0 = corner(0);
    phVector e1 = corner(1) - P0;
    phVector e2 = corner(2) - P0;
    phVector N = e1.Cross(e2);
    phVector dir = p1 - p0;
    float den = N.Dot(dir);
    if (!(den < 0.0f)) return 0;  // back face, parallel (or not a number)
    float param = N.Dot(P0 - p0) / den;
    if (param < 0.0f || param > 1.0f) return 0;
    phVector q = p0 + dir.Scale(param) - P0;

    phVector previous = e1;
    for (int k = 2; k < indexCount; k++) {
        phVector u = previous;
        phVector w = corner(k) - P0;
        previous = w;
        float uu = u.Dot(u), ww = w.Dot(w), uw = u.Dot(w);
        float D = uu * ww - uw * uw;
        // With D = 0, alpha and beta are 0 for any q, so the test below would accept every point.
        // The first triangle is exempt: den < 0 already implies a non-zero N.
        if (k > 2 && D <= 0.0f) continue;
        float uq = u.Dot(q), wq = w.Dot(q);
        float alpha = ww * uq - uw * wq;
        float beta = uu * wq - uw * uq;
        // The weights of u and w are alpha / D and beta / D, compared here without dividing. For u
        // (2,0,0), w (0,2,0), q (1,0.5,0): D = 16, alpha = 8, beta = 4, a hit.
        if (alpha >= -1.0e-5f * D && beta >= -1.0e-5f * D && alpha + beta <= D) {
            t = param;
            normal = phVector(N.x, N.y, N.z, 1.0f);
            return 1;
        }
    }
    return 0;
}

void phGetMinMax(phVector& minOut, phVector& maxOut, const float* points, int count, int strideInBytes) {
    if (count < 1) {
        minOut = maxOut = phVector(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    // A not-a-number coordinate in a later point fails both comparisons and is skipped; one in
    // this first point stays.
    minOut = maxOut = phVector(points, 1.0f);
    const char* p = reinterpret_cast<const char*>(points);
    for (int i = 1; i < count; i++) {
        p += strideInBytes;
        const float* v = reinterpret_cast<const float*>(p);
        for (int a = 0; a < 3; a++) {
            if (v[a] < minOut[a]) minOut[a] = v[a];
            if (v[a] > maxOut[a]) maxOut[a] = v[a];
        }
    }
}
