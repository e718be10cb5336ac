/*
 * Models a capsule lying along its local x axis, a cylindrical band between x = -L and x = L
 * closed by a sphere of radius r at each end. The constructor fixes both sizes and builds a coarse
 * 48-vertex skeleton for the base class's generic convex operations, with one edge table shared by
 * all living capsules. Support, ray cast and the section by a plane facing an end work from r and
 * L directly and do not touch that skeleton. The debug faces are a separate, finer mesh generated
 * on each call.
 */
#include "collision/phCollisionCapsule.h"

#include "collision/phAxialShape.h"
#include "collision/phCollisionSphere.h"
#include "collision/phContactPoint.h"
#include "collision/phSphereTessellation.h"
#include "world/phBody.h"

#include <algorithm>
#include <cmath>

int phCollisionCapsule::s_instanceCount = 0;
// 42 quads around the seven bands give 168 half edges and the two hexagonal ends 12 more, 180 in
// all.
phConvexSimplexEdge phCollisionCapsule::s_edges[180];

// The grid is initialised before m_radius is assigned, so it takes the absolute value of the
// argument itself; its step equals m_step below.
phCollisionCapsule::phCollisionCapsule(unsigned signature, float radius, float height, const phMatrix& offset)
    : phConvexCollision(signature, offset, kCapsule), m_grid(CalculateArcStep(std::fabs(radius))) {
    // SupportVertex depends only on the direction and on sizes set here, so SearchSupport may keep
    // its results; changing a size later would leave them stale.
    m_fixedSupport = true;
    m_radius = std::fabs(radius);
    // The height includes both caps: radius 1 and height 4 leave a half length of 1. Radius 1 and
    // height 2 would leave 0, and the floor of 0.05 keeps the two band rings from coinciding.
    m_halfLength = std::max(std::fabs(height * 0.5f) - m_radius, 0.05f);
    m_step = CalculateArcStep(m_radius);
    m_invStep = 1.0f / m_step;
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    const float L = m_halfLength, r = m_radius;
    m_corner[0] = phVector(L, r, 0.0f, 0.0f);
    m_corner[1] = phVector(-L, r, 0.0f, 0.0f);
    m_corner[2] = phVector(L, -r, 0.0f, 0.0f);
    m_corner[3] = phVector(-L, -r, 0.0f, 0.0f);
    for (int ring = 0; ring < 8; ring++) {
        // Rings 0 to 3 give i = 3, 2, 1, 0 and rings 4 to 7 give 0, 1, 2, 3, so x rises steadily
        // from -(L + 0.75r) to L + 0.75r.
        const int i = ring < 4 ? 3 - ring : ring - 4;  // quarter radii off the end of the band
        const float offsetAlong = 0.25f * static_cast<float>(i) * r;
        const float x = ring < 4 ? -(L + offsetAlong) : L + offsetAlong;
        // Keeps every ring on the end sphere: with r = 1 and i = 3, the ring lies 0.75 past the
        // band's end and has radius 0.661.
        const float rho = std::sqrt(r * r - offsetAlong * offsetAlong);
        float angle = 0.0f;
        for (int k = 0; k < 6; k++) {
            m_rings[6 * ring + k] = phVector(x, rho * std::cos(angle), rho * std::sin(angle), 1.0f);
            angle += phTwoPi / 6.0f;
        }
    }
    // The rings must be filled by now, because attaching runs the set-up that measures them. The
    // table holds only vertex indices, so it suits capsules of every size.
    AttachSharedSkeleton(m_rings, 48, s_edges, 180, s_instanceCount, [](phConvexSimplexEdge* table) {
        int sizes[44], indices[180];
        int n = 0, f = 0;
        for (int g = 0; g < 7; g++)
            for (int k : {5, 0, 1, 2, 3, 4}) {
                sizes[f++] = 4;
                // Going forward around the ring and then towards +x winds each quad
                // counter-clockwise seen from outside.
                indices[n++] = 6 * g + k;
                indices[n++] = 6 * g + (k + 1) % 6;
                indices[n++] = 6 * (g + 1) + (k + 1) % 6;
                indices[n++] = 6 * (g + 1) + k;
            }
        sizes[f++] = 6;
        // The -x end runs backwards through ring 0 so that it too faces outward; the +x end runs
        // forwards through ring 7.
        for (int k = 5; k >= 0; k--) indices[n++] = k;
        sizes[f++] = 6;
        for (int k = 0; k < 6; k++) indices[n++] = 42 + k;
        phBuildConvexEdgeTable(sizes, 44, indices, table);
    });
}

phCollisionCapsule::~phCollisionCapsule() { DetachSharedSkeleton(s_instanceCount); }

unsigned phCollisionCapsule::CalculateSignature() const {
    // Signs the stored sizes, not the arguments, so radius 1 with height 1 or height 2 signs
    // alike: both have half length 0.05.
    const float sizes[2] = {m_radius, m_halfLength};
    return MakeSignature(kCapsule, sizes, 2, m_offset);
}

phVector phCollisionCapsule::SupportVertex(const phVector& dir) const {
    // The end sphere on the side the direction faces (d.x = 0 takes +x).
    phVector s = m_grid.Support(dir, m_radius);
    s.x += dir.x >= 0.0f ? m_halfLength : -m_halfLength;
    // Tests the raw component, so the direction is expected to be of unit length; w is then 0 only
    // within about 1.1 degrees of the axis.
    s.w = std::fabs(dir.x) > 0.9998f ? 0.0f : 1.0f;
    return s;
}

float phCollisionCapsule::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    const float L = m_halfLength, r = m_radius;
    const phVector d = p1 - p0;
    // Every hit goes through here, so a miss leaves the contact untouched.
    auto hit = [&](float t, phVector normal) {
        normal.w = p0.w;
        contact.m_normal = normal;
        contact.m_faceAttribute = static_cast<long long>(GetUserId());
        return t;
    };
    // The segment against the end sphere at (cx, 0, 0); `fromOutside` also
    // refuses a start inside the sphere and a sphere behind the start.
    auto endSphere = [&](float cx, bool fromOutside) {
        phVector e = p0;
        e.x -= cx;
        const float a = d.Dot(d), b = 2.0f * e.Dot(d), c = e.Dot(e) - r * r;
        if (fromOutside && !(c > 0.0f)) return kNoHit;
        const float disc = b * b - 4.0f * a * c;
        if (!(disc > 1.0e-8f)) return kNoHit;
        const float t = (-b - std::sqrt(disc)) / (2.0f * a);
        // Only a crossing within the segment is a hit.
        if (!(t >= 0.0f) || t > 1.0f) return kNoHit;
        // Measured from the sphere's centre, so normalising it gives the outward normal.
        phVector q = e + d.Scale(t);
        return hit(t, q.Normalized());
    };
    const float c = p0.y * p0.y + p0.z * p0.z - r * r;
    // The start is outside the infinite cylinder around the axis, which contains the whole
    // capsule, so the segment must enter that cylinder first. With r = 1, going from y = 3 to y =
    // -1 across the axis gives a = 16, b = -24, c = 8, disc = 64 and t = 0.5, at y = 1.
    if (c > 0.0f) {
        const float a = d.y * d.y + d.z * d.z, b = 2.0f * (p0.y * d.y + p0.z * d.z);
        const float disc = b * b - 4.0f * a * c;
        // Also turns away a segment parallel to the axis, where a is 0, before the division by a.
        if (!(disc > 1.0e-8f)) return kNoHit;
        const float t = (-b - std::sqrt(disc)) / (2.0f * a);
        if (t < 0.0f || t >= 1.0f) return kNoHit;
        const float x = p0.x + d.x * t;
        // Entering the cylinder beyond the band's end, the segment can reach the capsule only
        // through that end's sphere.
        if (x > L) return endSphere(L, false);
        if (x < -L) return endSphere(-L, false);
        return hit(t, phVector(0.0f, p0.y + d.y * t, p0.z + d.z * t, 0.0f).Normalized());
    }
    // The start is within the infinite cylinder but past an end, where only that end's sphere can
    // be met from outside.
    if (p0.x > L) return endSphere(L, true);
    if (p0.x < -L) return endSphere(-L, true);
    return kNoHit;  // the start is inside
}

int phCollisionCapsule::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                   phVector* contacts) const {
    const phMatrix frame = phAxisFrame(normal);
    const phVector n = frame.UnrotateVector(normal);
    // For a unit normal this means within 60 degrees of the axis.
    if (std::fabs(n.x) >= 0.5f) {
        // The plane faces an end: one point on that end's sphere.
        phVector p = frame.UnrotateVector(point);
        for (float cx : {m_halfLength, -m_halfLength}) {
            const float delta = n.x * (p.x - cx) + n.y * p.y + n.z * p.z;
            if (std::fabs(delta) < m_radius) {
                // The foot of the perpendicular from the sphere's centre to the plane, which is
                // the middle of the disc cut from that sphere. With n along +x, L = 1 and p.x =
                // 1.5, delta is 0.5 and the point is x = 1.5. The +x end is tried first and wins
                // when both spheres are cut.
                phVector q(cx + n.x * delta, n.y * delta, n.z * delta, 1.0f);
                contacts[0] = frame.RotateVector(q);
                contacts[0].w = 1.0f;
                return 1;
            }
        }
        return 0;
    }
    return phSectionInAxisFrame(*this, frame, normal, point, contacts);
}

void phCollisionCapsule::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!callback) return;
    const phMatrix matrix = m_offset * body.m_matrix;
    const float L = m_halfLength, r = m_radius;
    float band[32 * 3];
    phRingPoints(matrix, -L, r, 16, band);
    phRingPoints(matrix, L, r, 16, band + 16 * 3);
    for (int k = 0; k < 16; k++) {
        // Starting from the pair 15, 0 closes the band without a repeated ring point.
        const int j = k == 0 ? 15 : k - 1;
        const int corners[4] = {j, k, k + 16, j + 16};
        float quad[12];
        for (int c = 0; c < 4; c++)
            for (int a = 0; a < 3; a++) quad[3 * c + a] = band[3 * corners[c] + a];
        callback(body.GetHandle(), 4, quad, 0);
    }
    const phVector xp(1, 0, 0, 0), xn(-1, 0, 0, 0), yp(0, 1, 0, 0), yn(0, -1, 0, 0), zp(0, 0, 1, 0), zn(0, 0, -1, 0);
    // Four octahedron faces for each end, as unit directions; the -x set is listed in mirrored
    // order so that its triangles also face outward.
    const phVector caps[2][4][3] = {{{xp, yp, zp}, {xp, zp, yn}, {xp, yn, zn}, {xp, zn, yp}},
                                    {{xn, zp, yp}, {xn, yn, zp}, {xn, zn, yn}, {xn, yp, zn}}};
    for (int cap = 0; cap < 2; cap++) {
        const float shift = cap == 0 ? L : -L;
        auto emit = [&](const phVector& a, const phVector& b, const phVector& c) {
            float face[9];
            const phVector* corners[3] = {&a, &b, &c};
            for (int i = 0; i < 3; i++) {
                phVector q = corners[i]->Scale(r);
                // Scaling and the shift along x happen in the capsule's own frame, so both must
                // come before the world matrix.
                q.x += shift;
                q.w = 1.0f;
                q = matrix.TransformVector(q);
                face[3 * i] = q.x;
                face[3 * i + 1] = q.y;
                face[3 * i + 2] = q.z;
            }
            callback(body.GetHandle(), 3, face, 0);
        };
        for (const auto& tri : caps[cap]) phSubdivideOnSphere(tri[0], tri[1], tri[2], 2, emit);
    }
}
