// Cone, capsule, cylinder and chamfer cylinder, each against its exact solid
// (a signed distance): support, ray cast, box, volume, inertia and centre of
// mass against dense sampling, plus the skeleton numbers and the closed-form
// cases of each shape.
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionChamferCylinder.h"
#include "collision/phCollisionCone.h"
#include "collision/phCollisionCylinder.h"

#include "ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Signed distance of the exact solids (negative inside).
float CylinderDistance(const phVector& p, float r, float L) {
    float dr = std::sqrt(p.y * p.y + p.z * p.z) - r, dx = std::fabs(p.x) - L;
    // Past both the side and an end, the nearest point is on the rim, hence the root of both
    // squares. Inside, both positive parts are zero and the next line takes the nearer wall: the
    // centre with r = 0.8, L = 0.6 gives -0.6.
    float outside = std::sqrt(std::max(dr, 0.0f) * std::max(dr, 0.0f) + std::max(dx, 0.0f) * std::max(dx, 0.0f));
    return outside + std::min(std::max(dr, dx), 0.0f);
}
float CapsuleDistance(const phVector& p, float r, float L) {
    // Clamping x finds the nearest point of the axis segment from -L to L; the capsule is what
    // lies within r of that segment.
    float x = std::max(-L, std::min(L, p.x));
    return std::sqrt((p.x - x) * (p.x - x) + p.y * p.y + p.z * p.z) - r;
}
float ChamferDistance(const phVector& p, float r, float R) {
    float rho = std::sqrt(p.y * p.y + p.z * p.z);
    // Here the core is a flat disc of radius R at x = 0. Over the disc dr is 0 and only |x|
    // counts, which makes the flat faces at x = -r and x = r.
    float dr = std::max(rho - R, 0.0f);
    return std::sqrt(dr * dr + p.x * p.x) - r;
}
// The cone: inside test only (apex at +h, base at -h).
bool InsideCone(const phVector& p, float r, float h) {
    if (p.x < -h || p.x > h) return false;
    // The radius falls linearly from r at the base, x = -h, to 0 at the apex. Since h is half the
    // height, the length to divide by is 2h.
    float radius = r * (h - p.x) / (2.0f * h);
    return p.y * p.y + p.z * p.z <= radius * radius;
}

// One shape paired with the independent answer it is tested against. The inside test must accept
// the origin, because the checks shrink points towards it. The facet value serves both as a
// fraction for that shrinking and, times the solid's size, as a distance.
struct RoundCase {
    std::string name;
    std::function<phConvexCollision*()> make;
    std::function<bool(const phVector&)> inside;  // the exact solid
    phVector half;                                // half size of the solid's box
    float volume;                                 // exact volume
    float facet;                                  // how far the faceted shapes may stray from the solid
};

// The lambdas capture the sizes by value because the locals are gone by the time they run. Each
// call of make creates a new shape, which the caller has to release.
std::vector<RoundCase> Cases() {
    const float pi = 3.14159265f;
    std::vector<RoundCase> cases;
    {
        const float r = 0.7f, h = 2.4f;
        cases.push_back({"cone", [=] { return new phCollisionCone(0, r, h, phGetIdentityMatrix()); },
                         [=](const phVector& p) { return InsideCone(p, r, h / 2); }, phVector(h / 2, r, r, 0),
                         pi * r * r * h / 3.0f, 0.03f});
    }
    {
        const float r = 0.5f, L = 1.0f;
        // The constructor takes the whole length with both caps, 2 * (1 + 0.5) = 3, while the
        // solid is described by the half length L of its straight part.
        cases.push_back({"capsule", [=] { return new phCollisionCapsule(0, r, 2 * (L + r), phGetIdentityMatrix()); },
                         [=](const phVector& p) { return CapsuleDistance(p, r, L) <= 0.0f; }, phVector(L + r, r, r, 0),
                         pi * r * r * 2 * L + 4.0f / 3.0f * pi * r * r * r, 0.02f});
    }
    {
        const float r = 0.8f, L = 0.6f;
        cases.push_back({"cylinder", [=] { return new phCollisionCylinder(0, r, 2 * L, phGetIdentityMatrix()); },
                         [=](const phVector& p) { return CylinderDistance(p, r, L) <= 0.0f; }, phVector(L, r, r, 0),
                         pi * r * r * 2 * L, 0.02f});
    }
    {
        // The volume is a flat disc plus the rounded rim. The rim is a half circle of area pi * r
        // * r / 2 whose centroid lies 4r / (3 pi) beyond R, swept once around the axis: about
        // 0.884 + 0.528 = 1.412.
        const float r = 0.25f, R = 0.75f;
        cases.push_back(
            {"chamfer cylinder", [=] { return new phCollisionChamferCylinder(0, R + r, 2 * r, phGetIdentityMatrix()); },
             [=](const phVector& p) { return ChamferDistance(p, r, R) <= 0.0f; }, phVector(r, R + r, R + r, 0),
             pi * R * R * 2 * r + 2 * pi * (R + 4 * r / (3 * pi)) * pi * r * r / 2, 0.02f});
    }
    return cases;
}

// Volume, centre and inertia per unit mass of the solid by sampling a grid.
void Sample(const RoundCase& c, float& volume, phVector& centre, phVector& inertia) {
    const int n = 72;
    // Doubles, because up to 72 * 72 * 72 = 373248 small terms are added up and a float sum would
    // lose digits.
    double sum = 0, sx = 0, sy = 0, sz = 0, xx = 0, yy = 0, zz = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) {
                // Samples sit at the cells' centres, so they are symmetric about the origin and
                // none falls on the box's boundary.
                phVector p((2.0f * (i + 0.5f) / n - 1.0f) * c.half.x, (2.0f * (j + 0.5f) / n - 1.0f) * c.half.y,
                           (2.0f * (k + 0.5f) / n - 1.0f) * c.half.z, 1.0f);
                // At least one sample must pass, as the sums are divided by their count below.
                if (!c.inside(p)) continue;
                sum++;
                sx += p.x;
                sy += p.y;
                sz += p.z;
                xx += p.x * p.x;
                yy += p.y * p.y;
                zz += p.z * p.z;
            }
    const double cell = 8.0 * c.half.x * c.half.y * c.half.z / (static_cast<double>(n) * n * n);
    volume = static_cast<float>(sum * cell);
    centre = phVector(static_cast<float>(sx / sum), static_cast<float>(sy / sum), static_cast<float>(sz / sum), 0);
    // Mean square minus squared mean moves the second moments to the centre of mass. Inertia about
    // an axis is then the sum of the other two spreads, which matters for the cone, whose centre
    // is off the origin.
    const double mx = xx / sum - centre.x * centre.x, my = yy / sum - centre.y * centre.y,
                 mz = zz / sum - centre.z * centre.z;
    inertia = phVector(static_cast<float>(my + mz), static_cast<float>(mx + mz), static_cast<float>(mx + my), 0);
}

// Where the segment first enters the solid, by marching and bisection;
// above 1 when it does not.
float MarchedHit(const RoundCase& c, const phVector& p0, const phVector& p1) {
    const int steps = 4000;
    // A start inside counts as a miss, the same convention the shapes' ray casts follow.
    if (c.inside(p0)) return 2.0f;
    float prev = 0.0f;
    for (int i = 1; i <= steps; i++) {
        float t = static_cast<float>(i) / steps;
        if (c.inside(p0 + (p1 - p0).Scale(t))) {
            // Bisection keeps lo outside and hi inside the solid. The entry is bracketed to 1/4000
            // of the segment first, so a chord shorter than one step can slip through as a miss.
            float lo = prev, hi = t;
            for (int k = 0; k < 30; k++) {
                float mid = 0.5f * (lo + hi);
                (c.inside(p0 + (p1 - p0).Scale(mid)) ? hi : lo) = mid;
            }
            return hi;
        }
        prev = t;
    }
    return 2.0f;
}

}  // namespace

// All cases draw from one seeded generator in turn, so adding a case or changing a loop count
// alters the random input of everything after it.
TEST(RoundShapes, AgreeWithTheirExactSolids) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const RoundCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        ShapeRef<phConvexCollision> shape(c.make());
        ExpectClosedSkeleton(*shape);
        // Largest half extent; it turns the relative tolerances below into distances.
        const float size = std::max(c.half.x, std::max(c.half.y, c.half.z));

        // Support: on the solid's surface (within the facets) and as far
        // along the direction as the solid reaches.
        for (int i = 0; i < 300; i++) {
            phVector d = RandomUnit(rng);
            phVector s = shape->SupportVertex(d);
            phVector inward = s.Scale(1.0f - c.facet);  // towards the origin, inside every solid
            inward.w = 1.0f;
            EXPECT_TRUE(c.inside(inward)) << i;
            float reach = -1e9f;
            // Random samples can only underestimate how far the solid reaches, so this bounds the
            // support from below. The inward check above covers the other side, a support point
            // too far out.
            for (int k = 0; k < 2000; k++) {
                phVector q(u(rng) * c.half.x, u(rng) * c.half.y, u(rng) * c.half.z, 1.0f);
                if (c.inside(q)) reach = std::max(reach, q.Dot(d));
            }
            EXPECT_GE(s.Dot(d), reach - c.facet * size) << i;
        }

        // Box under a turn and a move holds every support point; under a
        // move alone it is tight.
        for (const phMatrix& m : {RigidMatrix(0.3f, -0.7f, 1.1f, 4.0f, -2.0f, 1.0f), RigidMatrix(0, 0, 0, 4, -2, 1)}) {
            // Only the unturned matrix has exactly 1 here, and only for it is the box's width
            // compared with the exact extent.
            const bool turned = m.m_front.x != 1.0f;
            phVector lo, hi;
            shape->CalcAABB(m, lo, hi);
            for (int axis = 0; axis < 3; axis++) {
                phVector world(0, 0, 0, 0);
                world[axis] = 1.0f;
                // The world axis is turned into the shape's frame, the support taken there and the
                // point brought back, which gives the shape's true extreme along that axis.
                float most = m.TransformVector(shape->SupportVertex(m.UnrotateVector(world)))[axis];
                world[axis] = -1.0f;
                float least = m.TransformVector(shape->SupportVertex(m.UnrotateVector(world)))[axis];
                EXPECT_GE(hi[axis], most - 1e-4f);
                EXPECT_LE(lo[axis], least + 1e-4f);
                if (!turned) {
                    EXPECT_NEAR(hi[axis] - lo[axis], most - least, 1e-4f);
                }
            }
        }

        // Mass properties of the face enumeration against the solid.
        float volume;
        phVector centre, inertia;
        Sample(c, volume, centre, inertia);
        // Checks the sampling itself against the closed form, before its centre and inertia serve
        // as reference.
        EXPECT_NEAR(volume, c.volume, 0.02f * c.volume);
        // The face enumerations are coarse (the capsule's band has 16 sides).
        EXPECT_NEAR(shape->GetVolume(), c.volume, 0.05f * c.volume);
        phVector shapeInertia, shapeOrigin;
        shape->CalculateInertia(shapeInertia, shapeOrigin);
        // For the cone this centre is not the origin: it lies a quarter of the height above the
        // base, at -1.2 + 0.6 = -0.6.
        ExpectNear3(shapeOrigin, centre, 0.02f * size);
        const float largest = std::max(inertia.x, std::max(inertia.y, inertia.z));
        // The tolerance follows the largest component, so a small moment about one axis isn't held
        // to a tighter absolute error than the others.
        ExpectNear3(shapeInertia, inertia, 0.05f * largest);

        // Rays from outside towards points near the solid.
        int hits = 0;
        for (int i = 0; i < 200; i++) {
            // Three sizes out is beyond even the corners of the solid's box, which are at most
            // sqrt(3) sizes from the origin, so the ray starts outside.
            phVector p0 = RandomUnit(rng).Scale(3.0f * size);
            p0.w = 1.0f;
            phVector target(u(rng) * c.half.x, u(rng) * c.half.y, u(rng) * c.half.z, 1.0f);
            // The target lies at t = 2/3 and the segment runs on past it. Targets fill the box,
            // not just the solid, so some rays miss.
            phVector p1 = p0 + (target - p0).Scale(1.5f);
            p1.w = 1.0f;
            phContactPoint contact;
            // Zeroed so that a hit which leaves the normal unwritten fails the length check.
            contact.m_normal = phVector(0, 0, 0, 0);
            float t = shape->RayCast(p0, p1, contact, nullptr, nullptr, nullptr);
            float exact = MarchedHit(c, p0, p1);
            // Converts the facet distance to a share of the segment and doubles it for slanting
            // hits. For the cone with a segment of length 5.4: 0.03 * 1.2 / 5.4 * 2, about 0.013.
            const float slack = c.facet * size / (p1 - p0).Length() * 2.0f;
            if (exact > 1.0f) {
                // A faceted shape may graze where the solid is missed.
                continue;
            }
            hits++;
            ASSERT_LE(t, 1.0f) << i;
            EXPECT_NEAR(t, exact, slack) << i;
            // The normal faces the segment.
            EXPECT_LT(contact.m_normal.Dot(p1 - p0), 0.0f) << i;
            EXPECT_NEAR(contact.m_normal.Length(), 1.0f, 1e-3f) << i;
        }
        // Rays that miss are skipped above, so without this floor the loop could pass having
        // checked nothing.
        EXPECT_GT(hits, 40);
        // From inside: no hit.
        phContactPoint contact;
        // The value for a miss is 1.2, above 1 although this segment does cross the surface on its
        // way out.
        EXPECT_FLOAT_EQ(shape->RayCast(phVector(0, 0, 0, 1), phVector(5, 5, 5, 1), contact, nullptr, nullptr, nullptr),
                        1.2f);

        // Plane sections: points on the plane, within the solid.
        for (int i = 0; i < 50; i++) {
            phVector n = RandomUnit(rng);
            // The plane passes within 0.3 sizes of the origin. It can still miss a thin shape such
            // as the chamfer cylinder; a count of 0 is accepted.
            phVector p = n.Scale(0.3f * u(rng) * size);
            p.w = 1.0f;
            phVector out[16];
            int count = shape->CalculatePlaneIntersection(n, p, out);
            ASSERT_LE(count, 12);
            for (int k = 0; k < count; k++) {
                EXPECT_NEAR(n.Dot(out[k] - p), 0.0f, 1e-3f * size) << i;
                phVector in = out[k].Scale(1.0f - c.facet);
                in.w = 1.0f;
                EXPECT_TRUE(c.inside(in)) << i << " " << k;
            }
        }
    }
}

TEST(RoundShapes, SkeletonsAndClosedFormCases) {
    // Capsule: its rings and the shortest cylindrical part.
    ShapeRef<phCollisionCapsule> capsule(new phCollisionCapsule(0, 0.5f, 3.0f, phGetIdentityMatrix()));
    // Half the whole length less the cap: 3 / 2 - 0.5 = 1.
    EXPECT_FLOAT_EQ(capsule->GetHalfLength(), 1.0f);
    EXPECT_EQ(capsule->GetVertexCount(), 48);
    EXPECT_EQ(capsule->GetEdgeCount(), 180);
    // A ring on the cap, 0.375 beyond the straight part's end at -1; its radius is sqrt(0.25 -
    // 0.140625) = 0.3307.
    ExpectNear3(capsule->GetVertices()[0], phVector(-1.375f, 0.3307f, 0, 0), 1e-4f);
    ExpectNear3(capsule->GetVertices()[24], phVector(1, 0.5f, 0, 0), 1e-6f);
    ExpectNear3(capsule->SupportVertex(phVector(1, 0, 0, 0)), phVector(1.5f, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(capsule->SupportVertex(phVector(0, 1, 0, 0)).x, 1.0f);  // d.x = 0 takes the +x end
    ShapeRef<phCollisionCapsule> stubby(new phCollisionCapsule(0, 1.0f, 1.0f, phGetIdentityMatrix()));
    // Length 1 with radius 1 would give 0.5 - 1 = -0.5, which is raised to 0.05.
    EXPECT_FLOAT_EQ(stubby->GetHalfLength(), 0.05f);

    // Cylinder: prism, rim support, both ray cases.
    ShapeRef<phCollisionCylinder> cylinder(new phCollisionCylinder(0, 1.0f, 2.0f, phGetIdentityMatrix()));
    // An eight-sided prism has 8 + 8 + 8 edges, stored as two half edges apiece.
    EXPECT_EQ(cylinder->GetEdgeCount(), 48);
    ExpectNear3(cylinder->GetVertices()[0], phVector(-1, 1, 0, 0), 1e-6f);
    // The ring at -x holds indices 0 to 7, so 10 is the third vertex of the +x ring, a quarter
    // turn from +y to +z.
    ExpectNear3(cylinder->GetVertices()[10], phVector(1, 0, 1, 0), 1e-5f);
    // With d.x = 0 both ends tie and the cylinder takes the -x one, the opposite of the capsule's
    // choice.
    ExpectNear3(cylinder->SupportVertex(phVector(0, 0, 1, 0)), phVector(-1, 0, 1, 0), 1e-6f);
    // Cone: the apex exactly when d.x passes the half angle's sine.
    ShapeRef<phCollisionCone> cone(new phCollisionCone(0, -1.0f, -2.0f, phGetIdentityMatrix()));
    // For radius 1 and height 2, signs dropped, apex and rim tie when dx = -dx + sqrt(1 - dx *
    // dx), that is at dx = 1 / sqrt(5). The loop steps just to either side of it.
    const float edge = 1.0f / std::sqrt(5.0f);
    for (float dx : {edge - 1e-3f, edge + 1e-3f}) {
        phVector d(dx, std::sqrt(1 - dx * dx), 0, 0);
        EXPECT_EQ(cone->SupportVertex(d).x == 1.0f, dx > edge) << dx;
    }
    EXPECT_FLOAT_EQ(cone->SupportVertex(phVector(-1, 0, 0, 0)).x, -1.0f);
    phVector section[16];
    EXPECT_EQ(cone->CalculatePlaneIntersection(phVector(1, 0, 0, 0), phVector(0, 0, 0, 1), section), 8);
    // Chamfer cylinder: the rings, the clamp, the flat faces, the section.
    ShapeRef<phCollisionChamferCylinder> wheel(new phCollisionChamferCylinder(0, 1.0f, 0.5f, phGetIdentityMatrix()));
    // The tube radius is half the width, 0.5 / 2, and the disc gets the rest of the outer radius,
    // 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(wheel->GetTubeRadius(), 0.25f);
    EXPECT_FLOAT_EQ(wheel->GetDiscRadius(), 0.75f);
    EXPECT_EQ(wheel->GetEdgeCount(), 144);
    ExpectNear3(wheel->GetVertices()[0], phVector(-0.25f, 0, 0.75f, 0), 1e-6f);
    ExpectNear3(wheel->GetVertices()[16], phVector(0, 0, 1, 0), 1e-5f);
    // The whole flat face ties in this direction; the answer is pinned exactly to one point on its
    // edge.
    ExpectNear3(wheel->SupportVertex(phVector(1, 0, 0, 0)), phVector(0.25f, 0, 0.75f, 0), 0.0f);
    ShapeRef<phCollisionChamferCylinder> thin(new phCollisionChamferCylinder(0, 0.3f, 0.5f, phGetIdentityMatrix()));
    // 0.3 - 0.25 leaves 0.05, which is raised to 0.1.
    EXPECT_FLOAT_EQ(thin->GetDiscRadius(), 0.1f);
    int n = wheel->CalculatePlaneIntersection(phVector(1, 0, 0, 0), phVector(0, 0, 0, 1), section);
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
    for (int i = 0; i < n; i++) {
        // This section lies on the disc's edge at 0.75, not on the outer radius of 1.
        EXPECT_NEAR(std::sqrt(section[i].y * section[i].y + section[i].z * section[i].z), 0.75f, 1e-4f);
        if (i) {
            // Neighbouring points are more than 1/16 apart (0.0625 squared); the last and the
            // first are not compared.
            EXPECT_GT((section[i] - section[i - 1]).Length2(), 0.00390625f);
        }
    }

    // Expected t is the distance to the surface over the segment's length: 2 / 6 for the
    // cylinder's side, 0.5 / 2 for the capsule's end at x = 1.5, 0.75 / 2 for the chamfer's face
    // at x = 0.25. A t above 1 marks a miss, whose normal is not compared.
    struct RayCase {
        const char* name;
        const phConvexCollision* shape;
        phVector p0, p1;
        float t;
        phVector normal;
    } rays[] = {
        {"cylinder side", cylinder.get(), phVector(0, 3, 0, 1), phVector(0, -3, 0, 1), 1.0f / 3.0f,
         phVector(0, 1, 0, 0)},
        {"cylinder end", cylinder.get(), phVector(3, 0, 0, 1), phVector(-3, 0, 0, 1), 1.0f / 3.0f,
         phVector(1, 0, 0, 0)},
        {"cylinder moving away", cylinder.get(), phVector(0, 3, 0, 1), phVector(0, 6, 0, 1), 1.2f, phVector()},
        {"capsule side", capsule.get(), phVector(0, 1, 0, 1), phVector(0, 0, 0, 1), 0.5f, phVector(0, 1, 0, 0)},
        {"capsule end", capsule.get(), phVector(2, 0, 0, 1), phVector(0, 0, 0, 1), 0.25f, phVector(1, 0, 0, 0)},
        {"capsule moving away", capsule.get(), phVector(2, 0, 0, 1), phVector(2.5f, 0, 0, 1), 1.2f, phVector()},
        {"capsule ending short", capsule.get(), phVector(0, 3, 0.2f, 1), phVector(0, 2, 0.2f, 1), 1.2f, phVector()},
        {"chamfer face", wheel.get(), phVector(1, 0, 0, 1), phVector(-1, 0, 0, 1), 0.375f, phVector(1, 0, 0, 0)},
    };
    for (const RayCase& c : rays) {
        phContactPoint contact;
        contact.m_normal = phVector(0, 0, 0, 0);
        float t = c.shape->RayCast(c.p0, c.p1, contact, nullptr, nullptr, nullptr);
        EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
        if (c.t <= 1.0f) ExpectNear3(contact.m_normal, c.normal, 1e-5f);
    }
    // A rim-only ray goes through the generic cast on the skeleton.
    phContactPoint contact;
    // The exact rim is at y = 1, so t = 4 / 5; the tolerance is wider because the skeleton's
    // facets are hit, not the round surface.
    float t = wheel->RayCast(phVector(0, 5, 0, 1), phVector(0, 0, 0, 1), contact, nullptr, nullptr, nullptr);
    EXPECT_NEAR(t, 0.8f, 0.01f);
}

TEST(RoundShapes, SharedTablesAreRebuiltTheSameAndSignaturesFollowTheSizes) {
    // The first of a kind builds the shared table; later ones reuse it.
    std::vector<phConvexSimplexEdge> first;
    {
        ShapeRef<phCollisionCylinder> a(new phCollisionCylinder(0, 1, 1, phGetIdentityMatrix()));
        // The entries are copied, since the cylinder they are read from is gone at the end of this
        // block.
        for (int i = 0; i < a->GetEdgeCount(); i++) first.push_back(a->GetEdges()[i]);
    }
    // With no cylinder left, the next one is again the first of its kind.
    EXPECT_EQ(phCollisionCylinder::GetInstanceCount(), 0);
    ShapeRef<phCollisionCylinder> b(new phCollisionCylinder(0, 2, 3, phGetIdentityMatrix()));
    for (int i = 0; i < b->GetEdgeCount(); i++) {
        EXPECT_EQ(b->GetEdges()[i].m_vertex, first[static_cast<std::size_t>(i)].m_vertex);
        // These are pointers, so equality means the table lies at the same address as before, and
        // that it doesn't depend on the sizes.
        EXPECT_EQ(b->GetEdges()[i].m_next, first[static_cast<std::size_t>(i)].m_next);
    }
    // Negative sizes make the same shape.
    ShapeRef<phCollisionCylinder> c(new phCollisionCylinder(0, -2, -3, phGetIdentityMatrix()));
    EXPECT_EQ(b->CalculateSignature(), c->CalculateSignature());
    ShapeRef<phCollisionCone> d(new phCollisionCone(0, 1, 2, phGetIdentityMatrix()));
    ShapeRef<phCollisionCone> e(new phCollisionCone(0, 1, 2.01f, phGetIdentityMatrix()));
    // A height differing by 0.01 must already change the signature.
    EXPECT_NE(d->CalculateSignature(), e->CalculateSignature());
}
