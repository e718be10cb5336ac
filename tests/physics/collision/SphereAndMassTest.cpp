// Spheres, ellipsoids and the point shape, and the mass properties of all
// convex shapes, against closed forms.
#include "collision/phCollisionBox.h"
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionSphere.h"

#include "ShapeTestSupport.h"
#include "world/phBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

const float kPi = 3.14159265f;

phMatrix Offset(float x, float y, float z) { return RigidMatrix(0.0f, 0.0f, 0.0f, x, y, z); }

// A plane for the volume-below-a-plane query, handed back by the callback.
struct Plane {
    static inline float plane[4];
    static inline int calls = 0;
    static inline int lastUserId = -1;
    static int Give(int userId, void*, const float*, float* out) {
        calls++;
        lastUserId = userId;
        for (int i = 0; i < 4; i++) out[i] = plane[i];
        return 1;
    }
    static int Refuse(int, void*, const float*, float*) { return 0; }
};

}  // namespace

TEST(PhConvexMass, BoxVolumeInertiaAndCentre) {
    struct Case {
        phMatrix offset;
        phVector inertia;  // per unit mass about the centre, on the body's axes
        phVector centre;
    } cases[] = {
        {phGetIdentityMatrix(), phVector(13.0f / 12, 10.0f / 12, 5.0f / 12, 0), phVector(0, 0, 0, 0)},
        {Offset(1.0f, 0.0f, 0.0f), phVector(13.0f / 12, 10.0f / 12, 5.0f / 12, 0), phVector(1, 0, 0, 0)},
        // A quarter turn about z swaps the box's x and y extents.
        {RigidMatrix(0.0f, 0.0f, kPi / 2, 0.0f, 2.0f, -1.0f), phVector(10.0f / 12, 13.0f / 12, 5.0f / 12, 0),
         phVector(0, 2, -1, 0)},
    };
    for (const Case& c : cases) {
        ShapeRef<phCollisionBox> box(new phCollisionBox(0, 1.0f, 2.0f, 3.0f, c.offset));
        EXPECT_NEAR(box->GetVolume(), 6.0f, 1e-4f);
        phVector inertia(0, 0, 0, 0), origin(0, 0, 0, 0);
        box->CalculateInertia(inertia, origin);
        ExpectNear3(inertia, c.inertia, 1e-4f);
        ExpectNear3(origin, c.centre, 1e-4f);
    }
}

TEST(PhConvexMass, VolumeBelowAPlane) {
    ShapeRef<phCollisionBox> cube(new phCollisionBox(0, 2.0f, 2.0f, 2.0f, phGetIdentityMatrix()));
    cube->SetUserId(42);
    const phMatrix identity = phGetIdentityMatrix();
    struct Case {
        float plane[4];
        float volume;
        phVector centre;
    } cases[] = {
        {{0, 1, 0, 0}, 4.0f, phVector(0, -0.5f, 0, 0)},       // cut through the middle
        {{0, 1, 0, -5}, 8.0f, phVector(0, 0, 0, 0)},          // plane above: all of it
        {{0, 1, 0, 5}, 0.0f, phVector(0, 0, 0, 0)},           // plane below: nothing, centre at the position
        {{1, 0, 0, -0.5f}, 6.0f, phVector(-0.25f, 0, 0, 0)},  // x < 0.5
        {{0, 0.6f, 0.8f, 0}, 4.0f, phVector(0, 0, 0, 0)},     // oblique through the centre: half (centre not checked)
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; i++) Plane::plane[i] = c.plane[i];
        phVector below = cube->CalculateVolumeBelowPlane(identity, Plane::Give, nullptr);
        EXPECT_NEAR(below.w, c.volume, 1e-4f) << c.plane[0] << " " << c.plane[1] << " " << c.plane[3];
        if (c.plane[2] == 0.0f) ExpectNear3(below, c.centre, 1e-4f);
        // The part below lies on the plane's negative side.
        if (below.w > 0.0f) {
            EXPECT_LT(below.x * c.plane[0] + below.y * c.plane[1] + below.z * c.plane[2] + c.plane[3], 0.0f);
        }
    }
    EXPECT_EQ(Plane::lastUserId, 42);
    // No callback, or one that writes no plane: the whole shape.
    EXPECT_NEAR(cube->CalculateVolumeBelowPlane(identity, nullptr, nullptr).w, 8.0f, 1e-4f);
    EXPECT_NEAR(cube->CalculateVolumeBelowPlane(identity, Plane::Refuse, nullptr).w, 8.0f, 1e-4f);
    // The plane is in world space; the result comes back there too.
    phMatrix placed = RigidMatrix(0.0f, 0.0f, kPi / 2, 10.0f, 3.0f, 0.0f);
    Plane::plane[0] = 0;
    Plane::plane[1] = 1;
    Plane::plane[2] = 0;
    Plane::plane[3] = -3;  // y = 3, through the placed cube's centre
    phVector below = cube->CalculateVolumeBelowPlane(placed, Plane::Give, nullptr);
    EXPECT_NEAR(below.w, 4.0f, 1e-4f);
    ExpectNear3(below, phVector(10.0f, 2.5f, 0.0f, 0.0f), 1e-4f);
    Plane::plane[3] = -100;
    ExpectNear3(cube->CalculateVolumeBelowPlane(placed, Plane::Give, nullptr), phVector(10.0f, 3.0f, 0.0f, 0.0f),
                1e-4f);
    Plane::plane[3] = 100;
    below = cube->CalculateVolumeBelowPlane(placed, Plane::Give, nullptr);
    EXPECT_EQ(below.w, 0.0f);
    ExpectNear3(below, phVector(10.0f, 3.0f, 0.0f, 0.0f), 0.0f);
}

TEST(PhCollisionSphere, SkeletonArcStepAndSignature) {
    ShapeRef<phCollisionSphere> small(new phCollisionSphere(0, 0.4f, phGetIdentityMatrix()));
    ShapeRef<phCollisionSphere> large(new phCollisionSphere(0, 4.0f, phGetIdentityMatrix()));
    EXPECT_FLOAT_EQ(small->GetArcStep(), phTwoPi / 128.0f);
    EXPECT_FLOAT_EQ(large->GetArcStep(), phTwoPi / 1024.0f);
    EXPECT_EQ(small->GetVertexCount(), 18);
    EXPECT_EQ(small->GetEdgeCount(), 96);
    ExpectClosedSkeleton(*small);
    for (int i = 0; i < 18; i++) EXPECT_NEAR(small->GetVertices()[i].Length(), 0.4f, 1e-6f);
    EXPECT_EQ(small->GetTypeCode(), phCollision::kSphere);
    float r = 0.4f;
    EXPECT_EQ(small->CalculateSignature(),
              phCollision::MakeSignature(phCollision::kSphere, &r, 1, phGetIdentityMatrix()));
    ShapeRef<phCollisionSphere> same(new phCollisionSphere(0, 0.40005f, phGetIdentityMatrix()));
    EXPECT_EQ(small->CalculateSignature(), same->CalculateSignature());
}

TEST(PhCollisionSphere, SupportIsAGridCornerOfTheSphere) {
    const float r = 1.5f;
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, r, phGetIdentityMatrix()));
    phVector pole = sphere->SupportVertex(phVector(1.0f, 0.0f, 0.0f, 0.0f));
    ExpectNear3(pole, phVector(r, 0.0f, 0.0f, 0.0f), 0.0f);
    ExpectNear3(sphere->SupportVertex(phVector(-1.0f, 0.0f, 0.0f, 0.0f)), phVector(-r, 0.0f, 0.0f, 0.0f), 0.0f);
    float step = sphere->GetArcStep();
    std::mt19937 rng(3);
    for (int i = 0; i < 1000; i++) {
        phVector d = RandomUnit(rng);
        phVector s = sphere->SupportVertex(d);
        EXPECT_LE(s.Length(), r * (1.0f + 1e-5f));
        // Within one grid cell of the true support.
        EXPECT_GT(s.Dot(d), r * std::cos(2.0f * step));
        if (std::fabs(d.x) < 0.9998f) {
            // A corner of the latitude-longitude grid.
            float lat = std::asin(std::max(-1.0f, std::min(1.0f, s.x / r)));
            float cells = lat / step;
            EXPECT_NEAR(cells, std::round(cells), 2e-2f) << i;
        }
    }
}

// The grid's table finds the same corner as the arc functions, bit for
// bit, whatever the step and the direction: random ones, ones on a cell's
// edge and a float either side of it, the poles' cut-off, the seam where
// the longitude turns from pi to -pi, signed zeros, directions that are not
// unit long and ones that are not numbers. Spheres and capsules answer
// through it.
TEST(PhCollisionSphere, GridSupportIsTheFacetedSupportBitForBit) {
    auto same = [](const phVector& a, const phVector& b) {
        return std::memcmp(&a.x, &b.x, sizeof(float)) == 0 && std::memcmp(&a.y, &b.y, sizeof(float)) == 0 &&
               std::memcmp(&a.z, &b.z, sizeof(float)) == 0;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int steps : {128, 129, 200, 256, 511, 777, 1000, 1024}) {
        const float radius = static_cast<float>(steps) / 256.0f;
        const float step = phConvexCollision::CalculateArcStep(radius);
        const phArcGrid grid(step);
        std::vector<phVector> dirs;
        for (int i = 0; i < 3000; i++) dirs.push_back(RandomUnit(rng));
        // On grid angles, and a float either side of each.
        for (int i = 0; i < 600; i++) {
            const int lat = static_cast<int>(unit(rng) * static_cast<float>(steps / 4));
            const int lon = static_cast<int>(unit(rng) * static_cast<float>(steps / 2 + 1));
            for (int across = 0; across < 2; across++)
                for (float nudge : {-1.0f, 0.0f, 1.0f}) {
                    float a = step * static_cast<float>(lat), b = step * static_cast<float>(lon);
                    float& moved = across ? b : a;
                    if (nudge != 0.0f) moved = std::nextafter(moved, nudge * 10.0f);
                    dirs.push_back(phVector(std::sin(a), std::cos(a) * std::sin(b), std::cos(a) * std::cos(b), 0.0f));
                }
        }
        const float pole = 0.9998f, tiny = 1e-30f;
        for (const phVector& d :
             {phVector(pole, 0.02f, 0.0f, 0.0f),   phVector(std::nextafter(pole, 0.0f), 0.02f, 0.0f, 0.0f),
              phVector(-pole, 0.0f, 0.02f, 0.0f),  phVector(0.0f, 0.0f, -1.0f, 0.0f),
              phVector(0.0f, -0.0f, -1.0f, 0.0f),  phVector(0.3f, tiny, -0.9f, 0.0f),
              phVector(0.3f, -tiny, -0.9f, 0.0f),  phVector(0.3f, 1e-3f, -0.9f, 0.0f),
              phVector(-0.0f, 0.0f, 1.0f, 0.0f),   phVector(0.0f, -0.0f, 1.0f, 0.0f),
              phVector(-0.0f, -1.0f, -0.0f, 0.0f), phVector(0.0f, 0.0f, 0.0f, 0.0f),
              phVector(0.2f, 0.0f, 0.0f, 0.0f),    phVector(0.5f, 1.5f, -2.5f, 0.0f),
              phVector(0.1f, 0.02f, 0.01f, 0.0f),  phVector(0.1f, inf, 1.0f, 0.0f),
              phVector(0.1f, inf, inf, 0.0f),      phVector(nan, 0.5f, 0.5f, 0.0f),
              phVector(0.5f, nan, 0.5f, 0.0f),     phVector(0.5f, 0.5f, -nan, 0.0f)})
            dirs.push_back(d);
        for (const phVector& d : dirs) {
            const phVector want =
                phCollisionSphere::FacetedSupport(d, radius, step, 1.0f / step, std::cos(step), std::sin(step));
            const phVector got = grid.Support(d, radius);
            ASSERT_TRUE(same(got, want)) << steps << " steps, direction " << d.x << " " << d.y << " " << d.z;
        }
    }
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, 2.5f, phGetIdentityMatrix()));
    ShapeRef<phCollisionCapsule> capsule(new phCollisionCapsule(0, 0.3f, 1.4f, phGetIdentityMatrix()));
    for (int i = 0; i < 500; i++) {
        const phVector d = RandomUnit(rng);
        const float step = sphere->GetArcStep();
        ASSERT_TRUE(same(sphere->SupportVertex(d), phCollisionSphere::FacetedSupport(d, 2.5f, step, 1.0f / step,
                                                                                     std::cos(step), std::sin(step))));
        const float capsuleStep = phConvexCollision::CalculateArcStep(0.3f);
        phVector end = phCollisionSphere::FacetedSupport(d, 0.3f, capsuleStep, 1.0f / capsuleStep,
                                                         std::cos(capsuleStep), std::sin(capsuleStep));
        end.x += d.x >= 0.0f ? capsule->GetHalfLength() : -capsule->GetHalfLength();
        ASSERT_TRUE(same(capsule->SupportVertex(d), end));
    }
}

// The cell's four corners are weighed in order (latitude first, then
// longitude) and a later one wins only when strictly further: the first of
// equals, and a corner that is not a number neither wins nor is passed. The
// reference weighs them one at a time; the directions take in corners
// level with each other (halfway across a cell in longitude or in
// latitude, exactly), random ones, and ones that are not numbers.
TEST(PhCollisionSphere, FacetedSupportWeighsTheCornersInOrder) {
    int levels = 0;  // directions with a later corner level with the best
    auto reference = [&levels](const phVector& d, float radius, float step) {
        const float lon0 = step * std::floor(std::atan2(d.y, d.z) * (1.0f / step));
        const float lat0 = step * std::floor(std::asin(std::max(-1.0f, std::min(1.0f, d.x))) * (1.0f / step));
        const float cs = std::cos(step), ss = std::sin(step);
        const float sinLat[2] = {std::sin(lat0), std::sin(lat0) * cs + std::cos(lat0) * ss};
        const float cosLat[2] = {std::cos(lat0), std::cos(lat0) * cs - std::sin(lat0) * ss};
        const float sinLon[2] = {std::sin(lon0), std::sin(lon0) * cs + std::cos(lon0) * ss};
        const float cosLon[2] = {std::cos(lon0), std::cos(lon0) * cs - std::sin(lon0) * ss};
        phVector best;
        float bestDot = 0.0f;
        for (int k = 0; k < 4; k++) {
            const int i = k & 1, j = k >> 1;
            const phVector p(radius * sinLat[i], radius * cosLat[i] * sinLon[j], radius * cosLat[i] * cosLon[j], 0.0f);
            const float dot = p.Dot(d);
            if (k > 0 && dot == bestDot) levels++;
            if (k == 0 || dot > bestDot) {
                best = p;
                bestDot = dot;
            }
        }
        return best;
    };
    const float radius = 1.0f, step = phConvexCollision::CalculateArcStep(radius);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(31);
    std::vector<phVector> dirs;
    for (int i = 0; i < 2000; i++) dirs.push_back(RandomUnit(rng));
    for (int lat = -60; lat <= 60; lat += 7)
        for (int lon = -120; lon <= 120; lon += 11) {
            // Halfway across the cell in one angle, on a grid angle in the
            // other: two corners level, or nearly so.
            const float a = step * static_cast<float>(lat), b = step * static_cast<float>(lon);
            for (const phVector& angles : {phVector(a + 0.5f * step, b, 0, 0), phVector(a, b + 0.5f * step, 0, 0)})
                dirs.push_back(phVector(std::sin(angles.x), std::cos(angles.x) * std::sin(angles.y),
                                        std::cos(angles.x) * std::cos(angles.y), 0.0f));
        }
    // Directions level with two corners exactly: the bisector of the
    // cell's two longitude edges at the equator.
    dirs.push_back(phVector(0.0f, std::sin(0.5f * step), std::cos(0.5f * step), 0.0f));
    dirs.push_back(phVector(0.5f, 0.0f, nan, 0.0f));
    for (const phVector& d : dirs) {
        if (std::fabs(d.x) > 0.9998f) continue;
        const phVector want = reference(d, radius, step);
        const phVector got =
            phCollisionSphere::FacetedSupport(d, radius, step, 1.0f / step, std::cos(step), std::sin(step));
        ASSERT_TRUE(std::memcmp(&got.x, &want.x, 3 * sizeof(float)) == 0)
            << "direction " << d.x << " " << d.y << " " << d.z;
    }
    EXPECT_GT(levels, 0);
}

TEST(PhCollisionSphere, RayCastCases) {
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, 1.0f, phGetIdentityMatrix()));
    sphere->SetUserId(9);
    struct Case {
        phVector p0, p1;
        float t;  // expected; 1.2 no hit
        bool normalWritten;
    } cases[] = {
        {phVector(5, 0, 0, 1), phVector(-5, 0, 0, 1), 0.4f, true},
        {phVector(0, 0, 0, 1), phVector(5, 0, 0, 1), 1.2f, false},   // starts inside
        {phVector(5, 0, 0, 1), phVector(3, 0, 0, 1), 2.0f, false},   // ends short: t above 1
        {phVector(5, 3, 0, 1), phVector(-5, 3, 0, 1), 1.2f, false},  // the line misses
        {phVector(0, 4, 0, 1), phVector(0, 0.5f, 0, 1), 3.0f / 3.5f, true},
    };
    for (const Case& c : cases) {
        phContactPoint contact{};
        contact.m_normal = phVector(7, 7, 7, 7);
        float t = sphere->RayCast(c.p0, c.p1, contact, nullptr, nullptr, nullptr);
        EXPECT_NEAR(t, c.t, 1e-5f);
        if (c.normalWritten) {
            phVector hit = c.p0 + (c.p1 - c.p0).Scale(t);
            ExpectNear3(contact.m_normal, hit.Normalized(), 1e-5f);
            EXPECT_EQ(contact.m_faceAttribute, 9);
        } else {
            EXPECT_EQ(contact.m_normal.x, 7.0f);
        }
    }
}

TEST(PhCollisionSphere, BoxPlaneSectionAndMassProperties) {
    const float r = 2.0f;
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, r, Offset(1.0f, 0.0f, 0.0f)));
    phVector lo, hi;
    sphere->CalcAABB(RigidMatrix(0.4f, 0.2f, 0.1f, 3.0f, 4.0f, 5.0f), lo, hi);
    ExpectNear3(lo, phVector(1.0f, 2.0f, 3.0f, 0.0f), 0.0f);
    ExpectNear3(hi, phVector(5.0f, 6.0f, 7.0f, 0.0f), 0.0f);
    phVector point;
    EXPECT_EQ(
        sphere->CalculatePlaneIntersection(phVector(0.0f, 1.0f, 0.0f, 0.0f), phVector(3.0f, 1.5f, -2.0f, 1.0f), &point),
        1);
    ExpectNear3(point, phVector(0.0f, 1.5f, 0.0f, 0.0f), 0.0f);

    // The mass properties integrate the 512 triangles of the octahedron
    // split three times: 97.7 % of the sphere's volume, and an inertia per
    // unit mass within 2 % of the sphere's.
    float ratio = sphere->GetVolume() / (4.0f / 3.0f * kPi * r * r * r);
    EXPECT_GT(ratio, 0.975f);
    EXPECT_LT(ratio, 0.979f);
    phVector inertia(0, 0, 0, 0), origin(0, 0, 0, 0);
    sphere->CalculateInertia(inertia, origin);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(inertia[i], 0.4f * r * r, 0.02f * 0.4f * r * r);
    ExpectNear3(origin, phVector(1.0f, 0.0f, 0.0f, 0.0f), 1e-4f);
}

TEST(PhCollisionEllipse, EqualRadiiBehaveAsTheSphere) {
    ShapeRef<phCollisionSphere> sphere(new phCollisionSphere(0, 1.5f, phGetIdentityMatrix()));
    ShapeRef<phCollisionEllipse> ellipse(new phCollisionEllipse(0, 1.5f, 1.5f, 1.5f, phGetIdentityMatrix()));
    EXPECT_EQ(ellipse->GetTypeCode(), phCollision::kEllipse);
    EXPECT_TRUE(ellipse->IsType(phCollisionEllipse::kTypeId));
    EXPECT_TRUE(ellipse->IsType(phCollisionSphere::kTypeId));
    EXPECT_FALSE(sphere->IsType(phCollisionEllipse::kTypeId));
    std::mt19937 rng(21);
    for (int i = 0; i < 200; i++) {
        phVector d = RandomUnit(rng);
        // The ellipse supports with the unit sphere's (coarser) grid.
        EXPECT_NEAR(ellipse->SupportVertex(d).Dot(d), sphere->SupportVertex(d).Dot(d), 2e-3f);
        phVector a, b;
        phVector p(0.1f, 0.2f, -0.3f, 1.0f);
        ASSERT_EQ(ellipse->CalculatePlaneIntersection(d, p, &a), 1);
        ASSERT_EQ(sphere->CalculatePlaneIntersection(d, p, &b), 1);
        ExpectNear3(a, b, 1e-5f);
    }
}

TEST(PhCollisionEllipse, SupportBoxRayAndVolumeOfTheStretchedSphere) {
    const phVector radii(1.0f, 2.0f, 0.5f, 0.0f);
    ShapeRef<phCollisionEllipse> ellipse(new phCollisionEllipse(0, radii.x, radii.y, radii.z, phGetIdentityMatrix()));
    std::mt19937 rng(8);
    for (int i = 0; i < 300; i++) {
        phVector s = ellipse->SupportVertex(RandomUnit(rng));
        float level =
            (s.x / radii.x) * (s.x / radii.x) + (s.y / radii.y) * (s.y / radii.y) + (s.z / radii.z) * (s.z / radii.z);
        EXPECT_NEAR(level, 1.0f, 1e-4f);
    }
    phVector lo, hi;
    ellipse->CalcAABB(RigidMatrix(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f), lo, hi);
    ExpectNear3(lo, phVector(0.0f, -1.0f, 0.5f, 0.0f), 1e-3f);
    ExpectNear3(hi, phVector(2.0f, 3.0f, 1.5f, 0.0f), 1e-3f);

    // The hit normal is the ellipsoid's surface normal.
    phContactPoint contact{};
    phVector p0(3.0f, 0.8f, 0.1f, 1.0f), p1(-3.0f, 0.8f, 0.1f, 1.0f);
    float t = ellipse->RayCast(p0, p1, contact, nullptr, nullptr, nullptr);
    ASSERT_LT(t, 1.0f);
    phVector hit = p0 + (p1 - p0).Scale(t);
    float level = (hit.x / radii.x) * (hit.x / radii.x) + (hit.y / radii.y) * (hit.y / radii.y) +
                  (hit.z / radii.z) * (hit.z / radii.z);
    EXPECT_NEAR(level, 1.0f, 1e-4f);
    phVector gradient =
        phVector(hit.x / (radii.x * radii.x), hit.y / (radii.y * radii.y), hit.z / (radii.z * radii.z), 0.0f)
            .Normalized();
    ExpectNear3(contact.m_normal, gradient, 1e-4f);

    float volume = 4.0f / 3.0f * kPi * radii.x * radii.y * radii.z;
    EXPECT_NEAR(ellipse->GetVolume(), 0.977f * volume, 0.002f * volume);
    phVector inertia(0, 0, 0, 0), origin(0, 0, 0, 0);
    ellipse->CalculateInertia(inertia, origin);
    const float closed[3] = {0.2f * (radii.y * radii.y + radii.z * radii.z),
                             0.2f * (radii.x * radii.x + radii.z * radii.z),
                             0.2f * (radii.x * radii.x + radii.y * radii.y)};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(inertia[i], closed[i], 0.02f * closed[i]);
}

TEST(PhCollisionPoint, HasNoVolumeNoInertiaAndSupportsAtItsOrigin) {
    ShapeRef<phCollisionPoint> point(new phCollisionPoint(0x12344321u));
    EXPECT_EQ(point->GetSignature(), 0x12344321u);
    EXPECT_EQ(point->GetTypeId(), phCollisionSphere::kTypeId);
    EXPECT_EQ(point->GetVolume(), 0.0f);
    phVector inertia(1, 1, 1, 0), origin(1, 1, 1, 0);
    point->CalculateInertia(inertia, origin);
    ExpectNear3(inertia, phVector(0, 0, 0, 0), 0.0f);
    ExpectNear3(origin, phVector(0, 0, 0, 0), 0.0f);
    std::mt19937 rng(1);
    for (int i = 0; i < 20; i++) {
        phVector s = point->SupportVertex(RandomUnit(rng));
        EXPECT_EQ(s.x, 0.0f);
        EXPECT_EQ(s.y, 0.0f);
        EXPECT_EQ(s.z, 0.0f);
        EXPECT_EQ(s.w, 0.0f);
    }
}
