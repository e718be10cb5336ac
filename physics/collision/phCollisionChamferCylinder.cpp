/*
 * Builds and queries a wheel-shaped solid: a flat-ended core cylinder of radius R and half width
 * r, with a rounding of radius r around its rim. The constructor derives r and R and lays five
 * eight-point rings over an edge table that is filled together with s_directions. Support queries
 * sample the smooth surface through RoundedPoint, rays try the two flat faces before the skeleton,
 * and plane sections trace eight rays across the core or fall back to a single rim contact.
 */
#include "collision/phCollisionChamferCylinder.h"

#include "collision/phAxialShape.h"
#include "collision/phContactPoint.h"
#include "world/phBody.h"

#include <algorithm>
#include <cmath>

int phCollisionChamferCylinder::s_instanceCount = 0;
phConvexSimplexEdge phCollisionChamferCylinder::s_edges[144];
phVector phCollisionChamferCylinder::s_directions[8];

namespace {

constexpr float kRingStep = 0.7853975f;     // an eighth of the engine's 2 pi
constexpr float kProfileStep = 0.2617992f;  // the face enumeration's profile step

// Ring points about x: (x, rho sin t, rho cos t) for t = k 2 pi / count,
// each from the previous by a turn.
void Ring(float x, float rho, int count, phVector* out) {
    const float step = phTwoPi / static_cast<float>(count);
    const float c = std::cos(step), s = std::sin(step);
    phVector p(x, 0.0f, rho, 1.0f);
    for (int k = 0; k < count; k++) {
        out[k] = p;
        p = phVector(x, p.y * c + p.z * s, p.z * c - p.y * s, 1.0f);
    }
}

}  // namespace

phCollisionChamferCylinder::phCollisionChamferCylinder(unsigned signature, float radius, float height,
                                                       const phMatrix& offset)
    : phConvexCollision(signature, offset, kChamferCylinder) {
    // The rounding takes r off the given radius: radius 0.5 with height 0.2 gives r = 0.1 and R =
    // 0.4. The floor wins for thick shapes: radius 0.3 with height 0.6 gives R = 0.1 and an outer
    // radius of 0.4.
    m_tubeRadius = std::fabs(height * 0.5f);
    m_discRadius = std::max(std::fabs(radius) - m_tubeRadius, 0.1f);
    m_step = CalculateArcStep(m_discRadius);
    m_invStep = 1.0f / m_step;
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    float phi = 0.0f;
    // phi runs from 0 to pi, so the rings go from the flat face at x = -r over the widest one, of
    // radius R + r at x = 0, to the face at x = +r.
    for (int j = 0; j < 5; j++) {
        Ring(-m_tubeRadius * std::cos(phi), m_discRadius + m_tubeRadius * std::sin(phi), 8, m_rings + 8 * j);
        phi += kRingStep;
    }
    AttachSharedSkeleton(m_rings, 40, s_edges, 144, s_instanceCount, [](phConvexSimplexEdge* table) {
        for (int k = 0; k < 8; k++) {
            float a = static_cast<float>(k) * phTwoPi * 0.125f;
            s_directions[k] = phVector(0.0f, std::cos(a), std::sin(a), 1.0f);
        }
        int sizes[34], indices[144];
        int n = 0, f = 0;
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 8; k++) {
                // Stepping back to k - 1 before moving to the next ring makes the quads wind
                // counterclockwise seen from outside. The 32 quads and two octagons use 32 * 4 + 2
                // * 8 = 144 indices, one per half edge.
                const int km = (k + 7) % 8;
                sizes[f++] = 4;
                indices[n++] = 8 * j + k;
                indices[n++] = 8 * j + km;
                indices[n++] = 8 * (j + 1) + km;
                indices[n++] = 8 * (j + 1) + k;
            }
        sizes[f++] = 8;
        for (int k = 0; k < 8; k++) indices[n++] = k;
        sizes[f++] = 8;
        for (int k = 39; k >= 32; k--) indices[n++] = k;
        phBuildConvexEdgeTable(sizes, 34, indices, table);
    });
}

phCollisionChamferCylinder::~phCollisionChamferCylinder() { DetachSharedSkeleton(s_instanceCount); }

unsigned phCollisionChamferCylinder::CalculateSignature() const {
    const float sizes[2] = {m_discRadius, m_tubeRadius};
    return MakeSignature(kChamferCylinder, sizes, 2, m_offset);
}

phVector phCollisionChamferCylinder::RoundedPoint(const phVector& u) const {
    // k carries the radial part of u out to the disc's edge and r * u adds the rounding: R = 0.4,
    // r = 0.1 and u = (0.6, 0.8, 0) give k = 0.5 and the point (0.06, 0.48, 0). The tiny term
    // keeps the root above zero for u along x.
    const float k = m_discRadius / std::sqrt(u.y * u.y + u.z * u.z + 1.0e-14f);
    return phVector(m_tubeRadius * u.x, k * u.y + m_tubeRadius * u.y, k * u.z + m_tubeRadius * u.z, u.w);
}

phVector phCollisionChamferCylinder::SupportVertex(const phVector& dir) const {
    if (dir.x > 0.9998f) return phVector(m_tubeRadius, 0.0f, m_discRadius, 0.0f);
    if (dir.x < -0.9998f) return phVector(-m_tubeRadius, 0.0f, m_discRadius, 0.0f);
    // Both angles are rounded down to a multiple of m_step; the sines and cosines one step further
    // come from the addition formulas.
    const float phi = m_step * std::floor(std::asin(std::max(-1.0f, std::min(1.0f, dir.x))) * m_invStep);
    const float lambda = m_step * std::floor(std::atan2(dir.y, dir.z) * m_invStep);
    const float sp = std::sin(phi), cp = std::cos(phi), sl = std::sin(lambda), cl = std::cos(lambda);
    const float sp1 = sp * m_cosStep + cp * m_sinStep, cp1 = cp * m_cosStep - sp * m_sinStep;
    const float sl1 = sl * m_cosStep + cl * m_sinStep, cl1 = cl * m_cosStep - sl * m_sinStep;
    // The lower grid corner and its neighbours one step on in phi and in lambda compete; a tie
    // keeps the earlier one.
    const phVector candidates[3] = {phVector(sp, cp * sl, cp * cl, 1.0f), phVector(sp1, cp1 * sl, cp1 * cl, 1.0f),
                                    phVector(sp, cp * sl1, cp * cl1, 1.0f)};
    phVector best = RoundedPoint(candidates[0]);
    float bestDot = best.Dot(dir);
    for (int i = 1; i < 3; i++) {
        phVector q = RoundedPoint(candidates[i]);
        float d = q.Dot(dir);
        if (d > bestDot) {
            best = q;
            bestDot = d;
        }
    }
    return best;
}

float phCollisionChamferCylinder::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                          DynWorldRayPrefilterCallback prefilter, const phBody* body,
                                          void* userData) const {
    // 1.2 is past the segment's end at 1, so a refusal reads as no hit.
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return 1.2f;
    const float r = m_tubeRadius, R2 = m_discRadius * m_discRadius;
    for (float side : {1.0f, -1.0f}) {
        const float plane = side * r;
        // Only a crossing from outside inwards counts, which also keeps the divisor below from
        // being zero. With r = 0.1, p0.x = 1 and p1.x = -1, t is (0.1 - 1) / -2 = 0.45.
        const bool crosses = side > 0.0f ? (p0.x > plane && p1.x < plane) : (p0.x < plane && p1.x > plane);
        if (!crosses) continue;
        const float t = (plane - p0.x) / (p1.x - p0.x);
        const float y = p0.y + (p1.y - p0.y) * t, z = p0.z + (p1.z - p0.z) * t;
        if (y * y + z * z < R2) {
            contact.m_normal = phVector(side, 0.0f, 0.0f, 1.0f);
            contact.m_faceAttribute = static_cast<long long>(GetUserId());
            return t;
        }
    }
    return phConvexCollision::RayCast(p0, p1, contact, nullptr, nullptr, nullptr);
}

bool phCollisionChamferCylinder::ProjectInsideCore(phVector& point, const phVector& normal, float d) const {
    // The normal must have unit length for this to land on the plane. The caller's point is moved
    // even when the answer is false.
    point = point - normal.Scale(normal.Dot(point) + d);
    return std::fabs(point.x) < m_tubeRadius && point.y * point.y + point.z * point.z < m_discRadius * m_discRadius;
}

int phCollisionChamferCylinder::CalculatePlaneIntersection(const phVector& n, const phVector& p,
                                                           phVector* contacts) const {
    const float r = m_tubeRadius, R = m_discRadius;
    const float D = -n.Dot(p);
    const float m = std::sqrt(n.y * n.y + n.z * n.z + 1.0e-12f);
    const float s = n.x > 0.0f ? 1.0f : -1.0f;
    // These are the core's points farthest along n and farthest against it, so the plane cuts the
    // core when they lie on opposite sides.
    const phVector top(s * r, R * n.y / m, R * n.z / m, 1.0f);
    const phVector bottom(-s * r, -R * n.y / m, -R * n.z / m, 1.0f);
    const float dTop = n.Dot(top) + D, dBottom = n.Dot(bottom) + D;
    if (dTop * dBottom < 0.0f) {
        // The plane cuts the core: eight rays in the plane from a point
        // inside it, each to the core's boundary.
        phVector e2 = std::fabs(n.z) <= 0.577f ? n.Cross(phVector(-n.y, n.x, 0.0f, 0.0f))
                                               : n.Cross(phVector(-n.y, n.z, 0.0f, 0.0f));
        e2 = e2.Normalized();
        const phVector e1 = e2.Cross(n);
        phVector q = top;
        // The rays must start strictly inside the core, because the root taken below is the exit
        // point only from there.
        if (!ProjectInsideCore(q, n, D)) {
            q = bottom;
            if (!ProjectInsideCore(q, n, D)) return 0;
        }
        int count = 0;
        for (int k = 0; k < 8; k++) {
            const phVector g = e1.Scale(s_directions[k].y) + e2.Scale(s_directions[k].z);
            phVector point;
            const float radial = g.y * g.y + g.z * g.z;
            if (radial > 1.0e-10f) {
                // Solves |q + t g| = R in y and z; c is negative for an inside q, so the larger
                // root is the exit. A point past a flat face is pulled back onto it: R = 0.4, r =
                // 0.1, q at the origin and g = (0.8, 0.6, 0) give t = 0.667 and x = 0.533, then t
                // = 0.125 and the point (0.1, 0.075, 0).
                const float b = q.y * g.y + q.z * g.z, c = q.y * q.y + q.z * q.z - R * R;
                const float t = (-b + std::sqrt(std::max(0.0f, b * b - radial * c))) / radial;
                point = q + g.Scale(t);
                if (point.x >= r)
                    point = q + g.Scale((r - q.x) / g.x);
                else if (point.x <= -r)
                    point = q + g.Scale((-r - q.x) / g.x);
            } else {
                const float x = g.x > 0.0f ? r : -r;
                point = q + g.Scale((x - q.x) / g.x);
            }
            point.w = 1.0f;
            // A point within 1/16 of the last one stored is dropped; 0.00390625 is that distance
            // squared.
            if (count == 0 || (point - contacts[count - 1]).Length2() > 0.00390625f) contacts[count++] = point;
        }
        return count;
    }
    // Only the rounded rim can touch: the caller's point when it lies on it.
    const float radial2 = p.y * p.y + p.z * p.z;
    if (radial2 < R * R) return 0;
    const float k = R / std::sqrt(radial2);
    const phVector centre(0.0f, p.y * k, p.z * k, 0.0f);
    if ((p - centre).Length2() < r * r) {
        contacts[0] = p;
        return 1;
    }
    return 0;
}

void phCollisionChamferCylinder::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!callback) return;
    const phMatrix matrix = m_offset * body.m_matrix;
    phVector grid[13 * 24];
    float phi = 0.0f;
    for (int j = 0; j < 13; j++) {
        Ring(-m_tubeRadius * std::cos(phi), m_discRadius + m_tubeRadius * std::sin(phi), 24, grid + 24 * j);
        phi += kProfileStep;
    }
    float p[13 * 24 * 3];
    for (int i = 0; i < 13 * 24; i++) {
        phVector q = matrix.TransformVector(grid[i]);
        p[3 * i] = q.x;
        p[3 * i + 1] = q.y;
        p[3 * i + 2] = q.z;
    }
    auto copy = [&](float* out, int i) {
        out[0] = p[3 * i];
        out[1] = p[3 * i + 1];
        out[2] = p[3 * i + 2];
    };
    for (int j = 0; j < 12; j++)
        for (int k = 0; k < 24; k++) {
            const int km = k == 0 ? 23 : k - 1;
            float quad[12];
            copy(quad, 24 * j + k);
            copy(quad + 3, 24 * j + km);
            copy(quad + 6, 24 * (j + 1) + km);
            copy(quad + 9, 24 * (j + 1) + k);
            callback(body.GetHandle(), 4, quad, 0);
        }
    float face[24 * 3];
    for (int k = 0; k < 24; k++) copy(face + 3 * k, k);
    callback(body.GetHandle(), 24, face, 0);
    // 311 is the last point of the last ring, 13 * 24 - 1; counting down from it turns this face
    // outward.
    for (int k = 0; k < 24; k++) copy(face + 3 * k, 311 - k);
    callback(body.GetHandle(), 24, face, 0);
}
