/*
 * Models a round cylinder along x in two ways: a coarse eight-sided prism attached as the convex
 * skeleton, and formulas on the true radius and half height. The constructor fixes the sizes, the
 * angle step with its sine and cosine, and the prism corners, which the support mapping and other
 * queries then read. Ray casts solve the round side and flat ends directly, and debug drawing uses
 * its own 24-point rings. The edge table and instance count are static and shared by the
 * cylinders, so construction and destruction must stay paired.
 */
#include "collision/phCollisionCylinder.h"

#include "collision/phAxialShape.h"
#include "collision/phContactPoint.h"
#include "world/phBody.h"

#include <cmath>

int phCollisionCylinder::s_instanceCount = 0;
// One entry per half edge: eight sides of 4 and two ends of 8 make 48.
phConvexSimplexEdge phCollisionCylinder::s_edges[48];

phCollisionCylinder::phCollisionCylinder(unsigned signature, float radius, float height, const phMatrix& offset)
    : phConvexCollision(signature, offset, kCylinder) {
    m_radius = std::fabs(radius);
    m_halfHeight = std::fabs(height * 0.5f);
    m_step = CalculateArcStep(m_radius);
    m_invStep = 1.0f / m_step;
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    float angle = 0.0f;
    for (int k = 0; k < 8; k++) {
        // Corners 0 to 7 lie on the -x end and 8 to 15 on the +x end, 45 degrees apart, with
        // corner 8 + k straight across from k. The face lists below rely on this numbering.
        m_prism[k] = phVector(-m_halfHeight, m_radius * std::cos(angle), m_radius * std::sin(angle), 1.0f);
        m_prism[8 + k] = phVector(m_halfHeight, m_prism[k].y, m_prism[k].z, 1.0f);
        angle += phTwoPi * 0.125f;
    }
    // The table is built from corner numbers alone, with no radius or height, so it fits a
    // cylinder of whatever size.
    AttachSharedSkeleton(m_prism, 16, s_edges, 48, s_instanceCount, [](phConvexSimplexEdge* table) {
        int sizes[10], indices[48];
        int n = 0, f = 0;
        for (int k : {7, 0, 1, 2, 3, 4, 5, 6}) {
            sizes[f++] = 4;
            indices[n++] = k;
            indices[n++] = (k + 1) % 8;
            indices[n++] = 8 + (k + 1) % 8;
            indices[n++] = 8 + k;
        }
        sizes[f++] = 8;
        // The -x end runs backwards and the +x end forwards, so that both wind outward like the
        // sides.
        for (int k = 7; k >= 0; k--) indices[n++] = k;
        sizes[f++] = 8;
        for (int k = 0; k < 8; k++) indices[n++] = 8 + k;
        phBuildConvexEdgeTable(sizes, 10, indices, table);
    });
}

phCollisionCylinder::~phCollisionCylinder() { DetachSharedSkeleton(s_instanceCount); }

unsigned phCollisionCylinder::CalculateSignature() const {
    // The stored absolute sizes are used, so heights 2 and -2 give the same signature inputs.
    const float sizes[2] = {m_radius, m_halfHeight};
    return MakeSignature(kCylinder, sizes, 2, m_offset);
}

phVector phCollisionCylinder::SupportVertex(const phVector& dir) const {
    const float side = dir.x > 0.0f ? m_halfHeight : -m_halfHeight;
    // The angle here runs from z towards y, unlike the prism's, which starts at y. It is rounded
    // down to a whole step, and the rim points at that step and the next are compared. With a step
    // of 0.1, an angle of 0.27 compares 0.2 and 0.3 and picks 0.3.
    const float lambda = m_step * std::floor(std::atan2(dir.y, dir.z) * m_invStep);
    const float y1 = m_radius * std::sin(lambda), z1 = m_radius * std::cos(lambda);
    // The next rim point comes from the angle-sum formulas with the stored sine and cosine, saving
    // two trigonometric calls.
    const float y2 = y1 * m_cosStep + z1 * m_sinStep, z2 = z1 * m_cosStep - y1 * m_sinStep;
    // Ties keep the first point, which also settles a direction along x, where both products are
    // zero.
    if (dir.y * y2 + dir.z * z2 > dir.y * y1 + dir.z * z1) return phVector(side, y2, z2, 1.0f);
    return phVector(side, y1, z1, 1.0f);
}

float phCollisionCylinder::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                   DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    const float L = m_halfHeight, r2 = m_radius * m_radius;
    const phVector d = p1 - p0;
    auto hit = [&](float t, const phVector& normal) {
        contact.m_normal = normal;
        contact.m_faceAttribute = static_cast<long long>(GetUserId());
        return t;
    };
    // An end disc crossed at t: whether the point lies inside the rim.
    auto insideEnd = [&](float t) {
        float y = p0.y + d.y * t, z = p0.z + d.z * t;
        return y * y + z * z - r2 < 0.0f;
    };
    const float c = p0.y * p0.y + p0.z * p0.z - r2;
    // A start within the radius can enter through an end alone. With L = 1, going from x = 3 to x
    // = -1 gives t = (1 - 3) / -4 = 0.5. The early return for p1.x also keeps the divisor from
    // being zero.
    if (c <= 0.0f) {
        if (p0.x > L) {
            if (p1.x >= L) return kNoHit;
            float t = (L - p0.x) / (p1.x - p0.x);
            return insideEnd(t) ? hit(t, phVector(1.0f, 0.0f, 0.0f, 1.0f)) : kNoHit;
        }
        if (p0.x < -L) {
            if (p1.x <= -L) return kNoHit;
            float t = (-L - p0.x) / (p1.x - p0.x);
            return insideEnd(t) ? hit(t, phVector(-1.0f, 0.0f, 0.0f, 1.0f)) : kNoHit;
        }
        return kNoHit;  // the start is inside
    }
    const float a = d.y * d.y + d.z * d.z, b = 2.0f * (p0.y * d.y + p0.z * d.z);
    const float disc = b * b - 4.0f * a * c;
    // A ray parallel to x has a = b = 0 and so disc = 0, and leaves here before the division by
    // 2a.
    if (!(disc > 1.0e-8f)) return kNoHit;
    // The smaller root is where the ray enters the endless cylinder. The start is outside it, so a
    // negative root means the cylinder lies behind.
    float t = (-b - std::sqrt(disc)) / (2.0f * a);
    if (t < 0.0f || t >= 1.0f) return kNoHit;
    const float x = p0.x + d.x * t;
    // The side was met beyond the end, so the ray can still hit the disc. With radius and L of 1,
    // (3, 2, 0) to (-1, -2, 0) meets the side at t = 0.25, x = 2, then the disc at t = 0.5, y = 0.
    if (x > L) {
        if (p1.x >= L) return kNoHit;
        t = (L - p0.x) / d.x;
        return insideEnd(t) ? hit(t, phVector(1.0f, 0.0f, 0.0f, 1.0f)) : kNoHit;
    }
    if (x < -L) {
        if (p1.x <= -L) return kNoHit;
        t = (-L - p0.x) / d.x;
        return insideEnd(t) ? hit(t, phVector(-1.0f, 0.0f, 0.0f, 1.0f)) : kNoHit;
    }
    phVector n = phVector(0.0f, p0.y + d.y * t, p0.z + d.z * t, 0.0f).Normalized();
    n.w = p0.w;
    return hit(t, n);
}

int phCollisionCylinder::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                    phVector* contacts) const {
    // The frame decides which prism vertex lies on a resting contact line.
    if (std::fabs(normal.x) >= 0.999f) return phConvexCollision::CalculatePlaneIntersection(normal, point, contacts);
    return phSectionInAxisFrame(*this, phAxisFrame(normal), normal, point, contacts);
}

void phCollisionCylinder::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!callback) return;
    const phMatrix matrix = m_offset * body.m_matrix;
    float p[48 * 3];
    // Points 0 to 23 form the -x ring and 24 to 47 the +x ring, so adding 24 crosses to the other
    // end.
    phRingPoints(matrix, -m_halfHeight, m_radius, 24, p);
    phRingPoints(matrix, m_halfHeight, m_radius, 24, p + 24 * 3);
    auto corner = [&](float* out, int i) {
        out[0] = p[3 * i];
        out[1] = p[3 * i + 1];
        out[2] = p[3 * i + 2];
    };
    float quad[12];
    for (int k = -1; k < 23; k++) {
        // (P23, P0, P24, P47) first, then (Pk, Pk+1, Pk+25, Pk+24).
        int a = k < 0 ? 23 : k, b = k < 0 ? 0 : k + 1;
        corner(quad, a);
        corner(quad + 3, b);
        corner(quad + 6, b + 24);
        corner(quad + 9, a + 24);
        // The same buffer is refilled for each quadrilateral, so a callback that keeps the points
        // must copy them.
        callback(body.GetHandle(), 4, quad, 0);
    }
    float end[24 * 3];
    // The -x ring is reversed because the two ends face opposite ways; the +x ring is passed as it
    // stands.
    for (int k = 0; k < 24; k++) corner(end + 3 * k, 23 - k);
    callback(body.GetHandle(), 24, end, 0);
    callback(body.GetHandle(), 24, p + 24 * 3, 0);
}
