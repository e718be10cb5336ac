// The narrow phase's closed forms against hand-worked tables, the general
// solver on boxes and polytopes (against a brute-force oracle over the
// Minkowski difference), time of impact and closest points.
#include "ContactTestSupport.h"
#include "collision/phCollisionBox.h"
#include "collision/phCollisionCapsule.h"
#include "collision/phCollisionConvexHull.h"
#include "collision/phCollisionSphere.h"
#include "contacts/phContactSolver.h"
#include "contacts/phNarrowPhase.h"
#include "core/phGeometry.h"
#include "physics/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct ShapeDeleter {
    void operator()(phCollision* shape) const { shape->Release(); }
};
typedef std::unique_ptr<phCollision, ShapeDeleter> Shape;

Shape Sphere(float r) { return Shape(new phCollisionSphere(1, r, phGetIdentityMatrix())); }
Shape Box(float x, float y, float z) { return Shape(new phCollisionBox(2, x, y, z, phGetIdentityMatrix())); }
Shape Octahedron(float x, float y, float z) { return Shape(new TestOctahedron(x, y, z)); }
// The hull of a random cloud in a box of the given half sizes.
Shape Hull(std::mt19937& rng, float x, float y, float z) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float points[3 * 14];
    for (int i = 0; i < 14; i++) {
        points[3 * i] = x * u(rng);
        points[3 * i + 1] = y * u(rng);
        points[3 * i + 2] = z * u(rng);
    }
    return Shape(new phCollisionConvexHull(3, 14, 12, points, phGetIdentityMatrix()));
}

int Contacts(LooseBody& a, LooseBody& b, phContactPoint* out) {
    float t = 0.0f;
    return phWorldCalculateConvexContacts(nullptr, t, a.get(), b.get(), out);
}

const phVector kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

// What the general walk over the Minkowski difference gives for two placed
// shapes, with no closed form or quick test in front of it (0 when apart).
int GeneralPathContacts(LooseBody& a, const Shape& s0, LooseBody& b, const Shape& s1, phContactPoint* out) {
    phContactSolver solver(a.get(), static_cast<phConvexCollision*>(s0.get()), b.get(),
                           static_cast<phConvexCollision*>(s1.get()));
    phContactSolver::phMinkEdge* plane;
    return solver.CalcSeparatingPlane(plane, kOrigin) == 2
               ? solver.CalculateContacts(solver.CalculateClipPlane(), 0, out, 16)
               : 0;
}

// A placement for the second shape of a pair: a random turn, its origin
// out from the first's along a random direction by up to `farthest`. The
// caller's distributions draw in this order, so that a sweep's cases
// follow from its seed as one sequence.
phMatrix PlacedAway(std::mt19937& rng, std::normal_distribution<float>& normal,
                    std::uniform_real_distribution<float>& reach, const phMatrix& first, float farthest) {
    phMatrix placed = RandomPlacement(rng, 0.0f);
    const phVector away = phVector(normal(rng), normal(rng), normal(rng), 0.0f).Normalized();
    placed.m_posit = first.m_posit + away.Scale(farthest * reach(rng));
    placed.m_posit.w = 1.0f;
    return placed;
}

void ExpectVector(const phVector& v, float x, float y, float z, float tolerance, const char* what) {
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

}  // namespace

TEST(NarrowPhase, SphereAgainstSphereByDepth) {
    Shape s0 = Sphere(0.5f), s1 = Sphere(0.5f);
    struct Case {
        const char* name;
        float gap;  // centre distance along x minus the radii's sum
        int count;
        float penetration;
    };
    const Case cases[] = {
        {"overlap below 1/256", -0.003f, 0, 0.0f},
        {"overlap below 1/128", -0.006f, 1, 0.0f},
        {"deep overlap", -0.1f, 1, 0.1f - 1.0f / 128.0f},
        {"apart", 0.2f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        LooseBody a(s0.get(), Translation(0, 0, 0)), b(s1.get(), Translation(1.0f + c.gap, 0, 0));
        phContactPoint out[16];
        ASSERT_EQ(Contacts(a, b, out), c.count) << c.name;
        if (c.count == 0) continue;
        EXPECT_NEAR(out[0].m_penetration, c.penetration, 1e-5f) << c.name;
        // From body 1 to body 0, the point in the middle of the overlap.
        ExpectVector(out[0].m_normal, -1, 0, 0, 1e-6f, c.name);
        EXPECT_NEAR(out[0].m_point.x, 0.5f + 0.5f * c.gap, 1.0f / 256.0f) << c.name;
        EXPECT_EQ(out[0].m_body0, a.get());
        EXPECT_EQ(out[0].m_collision1, s1.get());
    }
    // Centres together: straight up, a fixed small depth.
    LooseBody a(s0.get(), Translation(1, 2, 3)), b(s1.get(), Translation(1, 2, 3));
    phContactPoint out[16];
    ASSERT_EQ(Contacts(a, b, out), 1);
    ExpectVector(out[0].m_normal, 0, 1, 0, 0, "coincident");
    ExpectVector(out[0].m_point, 1, 2.5f, 3, 1e-6f, "coincident");
    EXPECT_FLOAT_EQ(out[0].m_penetration, 0.01f);
}

TEST(NarrowPhase, BoxAgainstSphereByRegionInBothOrders) {
    Shape box = Box(2, 2, 2), ball = Sphere(0.5f);
    const float k = 0.70710678f;
    struct Case {
        const char* name;
        float x, y, z;  // sphere centre in the box's frame
        int count;
        float nx, ny, nz;  // normal with the box as body 0
        float overlap;
    };
    const float edge = 0.5f - std::sqrt(0.18f);
    const float corner = 0.5f - std::sqrt(3.0f * 0.0625f);
    const Case cases[] = {
        {"face", 1.4f, 0, 0, 1, -1, 0, 0, 0.1f},
        {"face below", 0, -1.45f, 0, 1, 0, 1, 0, 0.05f},
        {"edge", 1.3f, 1.3f, 0, 1, -k, -k, 0, edge},
        {"corner", 1.25f, 1.25f, 1.25f, 1, -0.57735f, -0.57735f, -0.57735f, corner},
        {"apart", 1.6f, 0, 0, 0, 0, 0, 0, 0},
        {"edge apart", 1.4f, 1.4f, 0, 0, 0, 0, 0, 0},
        // The centre inside the box: the general solver finds the near face.
        {"inside", 0.5f, 0, 0, 1, -1, 0, 0, 1.0f},
    };
    // The box turned and moved: results come back in world space.
    phMatrix boxPlace(phQuaternion(phVector(0, 1, 0, 0), 0.6f), phVector(3, 1, -2, 1));
    for (const Case& c : cases) {
        phMatrix ballPlace = Translation(0, 0, 0);
        ballPlace.m_posit = boxPlace.TransformVector(phVector(c.x, c.y, c.z, 1.0f));
        for (int swapped = 0; swapped < 2; swapped++) {
            LooseBody b(box.get(), boxPlace), s(ball.get(), ballPlace);
            phContactPoint out[16];
            int n = swapped ? Contacts(s, b, out) : Contacts(b, s, out);
            ASSERT_EQ(n > 0, c.count > 0) << c.name << " swapped " << swapped;
            if (!n) continue;
            phVector local = boxPlace.UnrotateVector(out[0].m_normal);
            float sign = swapped ? -1.0f : 1.0f;
            ExpectVector(local, sign * c.nx, sign * c.ny, sign * c.nz, 2e-3f, c.name);
            EXPECT_NEAR(out[0].m_penetration, c.overlap - 1.0f / 128.0f, 2e-3f) << c.name;
            EXPECT_EQ(out[0].m_body0, swapped ? s.get() : b.get());
        }
    }
}

TEST(NarrowPhase, BoxesFaceToFaceGiveFourSpacedPoints) {
    Shape floor = Box(4, 1, 4), crate = Box(1, 1, 1);
    for (float overlap : {0.005f, 0.02f, 0.1f}) {
        // The crate turned about the vertical, resting with `overlap`.
        phMatrix place(phQuaternion(phVector(0, 1, 0, 0), 0.3f), phVector(0.4f, 1.0f - overlap, -0.2f, 1));
        LooseBody a(crate.get(), place), b(floor.get(), Translation(0, 0, 0));
        phContactPoint out[16];
        int n = Contacts(a, b, out);
        ASSERT_GE(n, 3) << overlap;
        ASSERT_LE(n, 4) << overlap;
        for (int i = 0; i < n; i++) {
            ExpectVector(out[i].m_normal, 0, 1, 0, 1e-3f, "face normal");
            EXPECT_NEAR(out[i].m_penetration, std::max(0.0f, overlap - 1.0f / 128.0f), 1e-3f);
            // In the middle of the overlap, inside the crate's footprint.
            EXPECT_NEAR(out[i].m_point.y, 0.5f - 0.5f * overlap, 2e-3f);
            phVector local = place.UntransformVector(out[i].m_point);
            EXPECT_LE(std::fabs(local.x), 0.5f + 1e-3f);
            EXPECT_LE(std::fabs(local.z), 0.5f + 1e-3f);
            for (int j = 0; j < i; j++) EXPECT_GE((out[i].m_point - out[j].m_point).Length2(), 0.002f);
        }
    }
}

// Random boxes, octahedra, spheres and hulls, turned and placed at random: the
// solver must agree with the brute-force support oracle on overlap,
// penetration depth and direction, and on separation distance.
TEST(ContactSolver, AgreesWithASupportOracleOnRandomPairs) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> size(0.2f, 1.6f);
    const std::vector<phVector> dirs = SphereDirections(1500);
    int overlapping = 0, separated = 0;
    for (int trial = 0; trial < 480; trial++) {
        auto make = [&](int kind) {
            switch (kind) {
                case 0: return Box(size(rng), size(rng), size(rng));
                case 1: return Octahedron(size(rng), size(rng), size(rng));
                case 2: return Sphere(0.5f * size(rng));
                default: return Hull(rng, 0.6f * size(rng), 0.6f * size(rng), 0.6f * size(rng));
            }
        };
        const int kind0 = trial % 4, kind1 = (trial / 4) % 4;
        Shape s0 = make(kind0), s1 = make(kind1);
        LooseBody a(s0.get(), RandomPlacement(rng, 0.8f)), b(s1.get(), RandomPlacement(rng, 0.8f));
        const float depth = OracleDepth(a.get(), b.get(), dirs);
        // Exact separating axes make the oracle sharp for two polytopes; a
        // faceted sphere leaves it a pattern search.
        const bool curved = kind0 == 2 || kind1 == 2;
        const float scale = curved ? 0.01f : 0.003f;

        phContactPoint out[16];
        int n;
        {
            phContactSolver solver(a.get(), static_cast<phConvexCollision*>(s0.get()), b.get(),
                                   static_cast<phConvexCollision*>(s1.get()));
            phContactSolver::phMinkEdge* plane;
            int result = solver.CalcSeparatingPlane(plane, kOrigin);
            if (depth > 0.02f) {
                ASSERT_EQ(result, 2) << "trial " << trial << " depth " << depth;
            } else if (depth < -0.02f) {
                ASSERT_EQ(result, 1) << "trial " << trial << " depth " << depth;
            }
            n = result == 2 ? solver.CalculateContacts(solver.CalculateClipPlane(), 0, out, 16) : 0;
        }
        for (int i = 0; i < n; i++) {
            ASSERT_TRUE(std::isfinite(out[i].m_point.x + out[i].m_point.y + out[i].m_point.z));
            ASSERT_NEAR(out[i].m_normal.Length(), 1.0f, 1e-3f);
            ASSERT_GE(out[i].m_penetration, 0.0f);
        }
        if (depth > 0.02f) {
            overlapping++;
            ASSERT_GT(n, 0) << "trial " << trial;
            // The reported depth is what moving body 0 along the normal
            // takes to separate them, and no direction the oracle found
            // needs less. Between polytopes the oracle is exact, so the
            // depth must match it; on curved shapes it is a bound.
            const phVector& nrm = out[0].m_normal;
            float along = DifferenceSupport(a.get(), b.get(), phVector(-nrm.x, -nrm.y, -nrm.z, 0.0f));
            EXPECT_NEAR(out[0].m_penetration, along - 1.0f / 128.0f, 2e-3f + 0.002f * depth) << "trial " << trial;
            EXPECT_LE(along, depth + scale + 0.002f * depth) << "trial " << trial;
            if (!curved) {
                EXPECT_NEAR(along, depth, scale + 0.002f * depth) << "trial " << trial;
            }
        } else if (depth < -0.02f) {
            separated++;
            phTriplex p0, p1, normal;
            ASSERT_EQ(phWorldCalculateClosestPoints(nullptr, a.get(), b.get(), p0, p1, normal), 1) << trial;
            phVector gap = phVector(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z, 0.0f);
            // Any direction bounds the distance from below: the oracle's
            // best one, and the solver's own normal, which must prove the
            // distance it reports.
            phVector n0(normal.x, normal.y, normal.z, 0.0f);
            EXPECT_NEAR(n0.Length(), 1.0f, 1e-3f);
            EXPECT_GE(gap.Length(), -depth - 1e-4f) << "trial " << trial;
            EXPECT_NEAR(-DifferenceSupport(a.get(), b.get(), n0), gap.Length(), curved ? 5e-3f : 1e-3f)
                << "trial " << trial;
            EXPECT_GT(gap.Dot(n0), 0.0f);
        }
    }
    EXPECT_GT(overlapping, 80);
    EXPECT_GT(separated, 80);
}

// The narrow phase skips the general solver for shapes whose boxes stand
// apart, and for capsules whose segments do: its answer must stay the
// solver's own, contact for contact, on pairs from deep in each other to
// just apart, turned every way, with hulls whose box is off their origin
// and capsules placed by an offset. (Balls have closed forms with every
// shape, and two boxes have one; their own sweeps below hold them to the
// solver. Capsules with boxes and capsules have closed forms too: they are
// switched off here, as the walk still takes those pairs where the closed
// forms find no point.)
TEST(NarrowPhase, QuickSeparationTestsLeaveTheSolversAnswer) {
    struct WalkOnly {
        bool saved = g_phCapsuleClosedForm;
        WalkOnly() { g_phCapsuleClosedForm = false; }
        ~WalkOnly() { g_phCapsuleClosedForm = saved; }
    } walkOnly;
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> size(0.2f, 1.2f), reach(0.0f, 1.0f);
    const phMatrix offset(phQuaternion(0.1f, -0.2f, 0.3f, 0.9f).Normalized(), phVector(0.1f, 0.0f, -0.2f, 1.0f));
    std::normal_distribution<float> normal(0.0f, 1.0f);
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 1600; trial++) {
        auto make = [&](int kind) {
            switch (kind) {
                case 0: return Box(size(rng), size(rng), size(rng));
                case 1: return Sphere(0.5f * size(rng));
                case 2:
                    return Shape(new phCollisionCapsule(4, 0.4f * size(rng), 2.0f * size(rng),
                                                        trial % 3 ? phGetIdentityMatrix() : offset));
                default: {
                    // Off-centre clouds: the box's origin is not the shape's.
                    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
                    float points[3 * 12];
                    const float shift = 0.3f * u(rng);
                    for (int i = 0; i < 12; i++)
                        for (int k = 0; k < 3; k++) points[3 * i + k] = 0.6f * size(rng) * u(rng) + shift;
                    return Shape(new phCollisionConvexHull(3, 12, 12, points, phGetIdentityMatrix()));
                }
            }
        };
        const int kind0 = trial % 4, kind1 = (trial / 4) % 4;
        // A ball has closed forms with a ball, a box, a capsule and a hull
        // (the last two have their own sweep below).
        if (kind0 == 1 || kind1 == 1) continue;
        // Two boxes: their separating axes stand for the walk.
        if (kind0 == 0 && kind1 == 0) continue;
        Shape s0 = make(kind0), s1 = make(kind1);
        const phMatrix p0 = RandomPlacement(rng, 0.5f);
        const phMatrix p1 = PlacedAway(rng, normal, reach, p0, 2.4f);
        LooseBody a(s0.get(), p0), b(s1.get(), p1);

        phContactPoint want[16], got[16];
        const int n = GeneralPathContacts(a, s0, b, s1, want);
        ASSERT_EQ(Contacts(a, b, got), n) << "trial " << trial;
        // A capsule on a box's face has its points moved onto the plane
        // through its axis after the solver.
        const bool moved = (kind0 == 2 && kind1 == 0) || (kind0 == 0 && kind1 == 2);
        for (int i = 0; i < n; i++) {
            if (!moved) {
                ASSERT_EQ(std::memcmp(&got[i].m_point, &want[i].m_point, sizeof(phVector)), 0) << "trial " << trial;
            }
            ASSERT_EQ(std::memcmp(&got[i].m_normal, &want[i].m_normal, sizeof(phVector)), 0) << "trial " << trial;
            ASSERT_EQ(got[i].m_penetration, want[i].m_penetration) << "trial " << trial;
        }
        (n > 0 ? touching : apart)++;
    }
    EXPECT_GT(touching, 200);
    EXPECT_GT(apart, 200);
}

// The quick proofs that two shapes are apart: Overlap stops the walk as
// soon as one support plane leaves the origin outside the difference by the
// margin, and a ball or capsule is apart from a hull beyond one of its face
// planes. Their answers must be the full walk's on either side of the
// touching distance, where a wrong sign or a margin taken on the wrong side
// would show: each pair is slid along a random direction to where the full
// walk turns from overlap to apart (found by bisection), then set a little
// either side of it.
TEST(ContactSolver, QuickApartProofsAgreeWithTheFullWalkAroundTouching) {
    std::mt19937 rng(2055);
    std::uniform_real_distribution<float> size(0.2f, 1.2f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto make = [&](int kind) {
        switch (kind) {
            case 0: return Box(size(rng), size(rng), size(rng));
            case 1: return Sphere(0.5f * size(rng));
            case 2: return Shape(new phCollisionCapsule(4, 0.4f * size(rng), 2.0f * size(rng), phGetIdentityMatrix()));
            default: return Hull(rng, 0.6f * size(rng), 0.6f * size(rng), 0.6f * size(rng));
        }
    };
    auto walk = [](LooseBody& a, LooseBody& b, float margin) {
        phContactSolver solver(a.get(), static_cast<const phConvexCollision*>(a.get()->m_collision), b.get(),
                               static_cast<const phConvexCollision*>(b.get()->m_collision));
        if (margin > 0.0f) return solver.Overlap(kOrigin, margin) ? 2 : 0;
        phContactSolver::phMinkEdge* plane;
        return solver.CalcSeparatingPlane(plane, kOrigin);
    };
    // A ball's or capsule's segment and radius in the hull's space, and
    // whether the hull's planes hold it off.
    auto offFaces = [](LooseBody& round, LooseBody& hull) {
        const phCollision* shape = round.get()->m_collision;
        const phMatrix& m = round.get()->m_collisionWorldMatrix;
        float half = 0.0f, radius;
        if (shape->GetTypeCode() == phCollision::kSphere) {
            radius = static_cast<const phCollisionSphere*>(shape)->GetRadius();
        } else {
            half = static_cast<const phCollisionCapsule*>(shape)->GetHalfLength();
            radius = static_cast<const phCollisionCapsule*>(shape)->GetRadius();
        }
        const phMatrix& h = hull.get()->m_collisionWorldMatrix;
        const phVector p = h.UntransformVector(m.TransformVector(phVector(half, 0.0f, 0.0f, 1.0f)));
        const phVector q = h.UntransformVector(m.TransformVector(phVector(-half, 0.0f, 0.0f, 1.0f)));
        return static_cast<const phConvexCollision*>(hull.get()->m_collision)->SegmentApart(p, q, radius + 1.0e-3f);
    };
    const float offsets[] = {-1.0e-2f, -1.0e-3f, -1.0e-4f, 1.0e-4f, 1.0e-3f, 2.0e-3f, 1.0e-2f, 0.1f};
    int overlapping = 0, apart = 0, offFaceTried = 0, offFaceProven = 0;
    for (int trial = 0; trial < 160; trial++) {
        Shape s0 = make(trial % 4), s1 = make((trial / 4) % 4);
        const phMatrix p0 = RandomPlacement(rng, 0.5f);
        phMatrix p1 = RandomPlacement(rng, 0.0f);
        const phVector away = phVector(normal(rng), normal(rng), normal(rng), 0.0f).Normalized();
        auto at = [&](float distance) {
            phMatrix m = p1;
            m.m_posit = p0.m_posit + away.Scale(distance);
            m.m_posit.w = 1.0f;
            return m;
        };
        // Overlapping at 0, apart at 6 (every shape here is under 3 across).
        float in = 0.0f, out = 6.0f;
        for (int k = 0; k < 24; k++) {
            const float mid = 0.5f * (in + out);
            LooseBody a(s0.get(), p0), b(s1.get(), at(mid));
            (walk(a, b, 0.0f) == 2 ? in : out) = mid;
        }
        for (float offset : offsets) {
            LooseBody a(s0.get(), p0), b(s1.get(), at(out + offset));
            const bool full = walk(a, b, 0.0f) == 2;
            ASSERT_EQ(walk(a, b, 1.0e-3f) == 2, full) << "trial " << trial << " offset " << offset;
            (full ? overlapping : apart)++;
            const int kind0 = trial % 4, kind1 = (trial / 4) % 4;
            const bool round0 = kind0 == 1 || kind0 == 2, round1 = kind1 == 1 || kind1 == 2;
            if ((round0 && kind1 == 3) || (round1 && kind0 == 3)) {
                const bool proven = round0 ? offFaces(a, b) : offFaces(b, a);
                ASSERT_FALSE(proven && full) << "trial " << trial << " offset " << offset;
                if (offset >= 1.0e-2f) {
                    offFaceTried++;
                    if (proven) offFaceProven++;
                }
            }
        }
    }
    EXPECT_GT(overlapping, 300);
    EXPECT_GT(apart, 600);
    // A ball or capsule just off a hull's edge or corner is outside no
    // face's plane by its radius; most are by 0.1 past touching.
    EXPECT_GT(offFaceTried, 20);
    EXPECT_GT(offFaceProven, offFaceTried / 4);
}

// Large curved shapes deep in each other: the expansion runs out of room
// before it converges and must stand on the deepest face it found.
TEST(ContactSolver, AnExpansionOutOfRoomKeepsTheDeepestFace) {
    std::mt19937 rng(7);
    const std::vector<phVector> dirs = SphereDirections(1500);
    Shape s0(new phCollisionEllipse(3, 4.0f, 3.0f, 2.5f, phGetIdentityMatrix()));
    Shape s1(new phCollisionEllipse(3, 3.5f, 3.5f, 2.0f, phGetIdentityMatrix()));
    int outOfRoom = 0;
    for (int trial = 0; trial < 40; trial++) {
        LooseBody a(s0.get(), RandomPlacement(rng, 1.0f)), b(s1.get(), RandomPlacement(rng, 1.0f));
        phContactSolver solver(a.get(), static_cast<phConvexCollision*>(s0.get()), b.get(),
                               static_cast<phConvexCollision*>(s1.get()));
        phContactSolver::phMinkEdge* plane;
        ASSERT_EQ(solver.CalcSeparatingPlane(plane, kOrigin), 2);
        phContactPoint out[16];
        const int n = solver.CalculateContacts(solver.CalculateClipPlane(), 0, out, 16);
        if (solver.GetVertexCount() >= 55) outOfRoom++;
        ASSERT_GE(n, 1) << trial;
        const float depth = OracleDepth(a.get(), b.get(), dirs);
        EXPECT_NEAR(out[0].m_penetration, depth - 1.0f / 128.0f, 0.01f * depth) << trial;
        EXPECT_NEAR(out[0].m_normal.Length(), 1.0f, 1e-3f);
    }
    EXPECT_GT(outOfRoom, 0);
}

TEST(ContactSolver, TimeOfImpactAlongTheMotion) {
    Shape s0 = Box(1, 1, 1), s1 = Octahedron(0.5f, 0.5f, 0.5f);
    struct Case {
        const char* name;
        float vx;
        int hits;
        float time;
    };
    // Body 1 starts 3 apart in x; faces meet after a gap of 2.
    const Case cases[] = {
        {"approaching", -10.0f, 1, 0.2f},
        {"too slow for the step", -1.0f, 0, 1.0f},
        {"leaving", 10.0f, 0, 1.0f},
    };
    for (const Case& c : cases) {
        LooseBody a(s0.get(), Translation(0, 0, 0)), b(s1.get(), Translation(3, 0.1f, 0));
        b->m_veloc = phVector(c.vx, 0, 0, 0);
        b->m_flags |= phBody::kContinuous;
        float t = 1.0f;
        phContactPoint out[16];
        int n = phWorldCalculateConvexContacts(nullptr, t, a.get(), b.get(), out);
        EXPECT_EQ(n > 0, c.hits > 0) << c.name;
        EXPECT_NEAR(t, c.time, 2e-3f) << c.name;
        if (n > 0) {
            ExpectVector(out[0].m_normal, -1, 0, 0, 1e-3f, c.name);
            // Reported where the shapes stand now, halfway along the shift.
            EXPECT_NEAR(out[0].m_point.x, 0.5f + 0.5f * (3.0f - 1.0f), 0.05f) << c.name;
        }
    }
    // Already overlapping: contacts now, time 0.
    LooseBody a(s0.get(), Translation(0, 0, 0)), b(s1.get(), Translation(0.9f, 0, 0));
    b->m_flags |= phBody::kContinuous;
    float t = 1.0f;
    phContactPoint out[16];
    EXPECT_GT(phWorldCalculateConvexContacts(nullptr, t, a.get(), b.get(), out), 0);
    EXPECT_EQ(t, 0.0f);
}

TEST(ContactSolver, ClosestPointsOfSeparatedShapes) {
    Shape s0 = Box(2, 2, 2), s1 = Sphere(0.5f);
    LooseBody a(s0.get(), Translation(0, 0, 0)), b(s1.get(), Translation(3, 0.5f, 0));
    phTriplex p0, p1, n;
    ASSERT_EQ(phWorldCalculateClosestPoints(nullptr, a.get(), b.get(), p0, p1, n), 1);
    EXPECT_NEAR(p0.x, 1.0f, 1e-3f);
    EXPECT_NEAR(p0.y, 0.5f, 1e-3f);
    EXPECT_NEAR(p1.x, 2.5f, 2e-3f);
    EXPECT_NEAR(n.x, 1.0f, 1e-3f);
    // Overlapping shapes have no closest points.
    b.Place(Translation(1.2f, 0, 0));
    EXPECT_EQ(phWorldCalculateClosestPoints(nullptr, a.get(), b.get(), p0, p1, n), 0);
}

TEST(NarrowPhase, EdgeContactsNearAFaceContactArePruned) {
    phContactPoint points[5];
    unsigned char flags[5] = {1, 0, 1, 1, 0};
    const float xs[5] = {0.1f, 0.0f, 0.35f, 5.0f, 3.0f};
    for (int i = 0; i < 5; i++) {
        points[i].m_point = phVector(xs[i], 0, 0, 1);
        points[i].m_penetration = static_cast<float>(i);
    }
    int n = phWorldPruneEdgeContacts(nullptr, 5, points, flags);
    // The edge contact 0.1 from a face contact goes; the ones 0.35 and 2
    // away stay.
    ASSERT_EQ(n, 4);
    int edges = 0;
    for (int i = 0; i < n; i++) {
        EXPECT_NE(points[i].m_point.x, 0.1f);
        edges += flags[i];
    }
    EXPECT_EQ(edges, 2);
    // All edges or all faces: nothing changes.
    unsigned char all[2] = {1, 1};
    EXPECT_EQ(phWorldPruneEdgeContacts(nullptr, 2, points, all), 2);
}

// Shapes with no thickness, far from the origin or shrunk to a point: the
// solver answers with finite points and unit normals or with nothing, and
// never hangs.
TEST(ContactSolver, DegenerateShapesGiveFiniteAnswers) {
    const float flat[] = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1, 0, 0, 0};
    const float line[] = {-1, 0, 0, 1, 0, 0, 0.5f, 0, 0};
    const float same[] = {0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    struct Case {
        const char* name;
        Shape shape;
        float x, y, z;
    };
    Case cases[] = {
        {"flat box", Box(2, 0, 2), 0.1f, 0.4f, 0},
        {"needle box", Box(0, 3, 0), 0.2f, 0.1f, 0.1f},
        {"point box", Box(0, 0, 0), 0.1f, 0.2f, 0},
        {"flat hull", Shape(new phCollisionConvexHull(3, 5, 12, flat, phGetIdentityMatrix())), 0, 0.45f, 0},
        {"line hull", Shape(new phCollisionConvexHull(3, 3, 12, line, phGetIdentityMatrix())), 0, 0.45f, 0.1f},
        {"one-point hull", Shape(new phCollisionConvexHull(3, 4, 12, same, phGetIdentityMatrix())), 0, 0, 0},
        {"far away", Box(1, 1, 1), 1.0e4f + 0.9f, 1.0e4f, 1.0e4f},
    };
    Shape other = Box(1, 1, 1);
    for (Case& c : cases) {
        for (int swapped = 0; swapped < 2; swapped++) {
            const bool far = c.x > 1000.0f;
            LooseBody a(other.get(), Translation(far ? 1.0e4f : 0.0f, far ? 1.0e4f : 0.0f, far ? 1.0e4f : 0.0f));
            LooseBody b(c.shape.get(), Translation(c.x, c.y, c.z));
            phContactPoint out[16];
            int n = swapped ? Contacts(b, a, out) : Contacts(a, b, out);
            ASSERT_GE(n, 0) << c.name;
            ASSERT_LE(n, 16) << c.name;
            for (int i = 0; i < n; i++) {
                EXPECT_TRUE(std::isfinite(out[i].m_point.x + out[i].m_point.y + out[i].m_point.z)) << c.name;
                EXPECT_NEAR(out[i].m_normal.Length(), 1.0f, 1e-3f) << c.name;
                EXPECT_GE(out[i].m_penetration, 0.0f) << c.name;
            }
            if (far) {
                ASSERT_GE(n, 1) << c.name;  // two unit boxes 0.9 apart still touch out there
                EXPECT_NEAR(std::fabs(out[0].m_normal.x), 1.0f, 1e-2f);
            }
            phTriplex p0, p1, normal;
            const int found = swapped ? phWorldCalculateClosestPoints(nullptr, b.get(), a.get(), p0, p1, normal)
                                      : phWorldCalculateClosestPoints(nullptr, a.get(), b.get(), p0, p1, normal);
            if (found) {
                EXPECT_TRUE(std::isfinite(p0.x + p1.y + normal.z)) << c.name;
            }
        }
    }
}

// A ball against a capsule has a closed form on their round cores, and a
// ball against a hull one on the hull's nearest point to the centre; the
// general path walks their faceted supports, which lie within a
// ten-thousandth of a radius of the round surface. Swept over sizes, turns,
// offsets and spots from a fixed seed, in both orders: the two must agree
// on whether the shapes touch and, for overlaps of the depths a step
// leaves, on the deepest overlap, its direction and where the contact lies.
TEST(NarrowPhase, BallPairsAgreeWithTheGeneralPath) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> size(0.2f, 1.2f), reach(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const phMatrix offset(phQuaternion(0.1f, -0.2f, 0.3f, 0.9f).Normalized(), phVector(0.1f, 0.0f, -0.2f, 1.0f));
    int touching = 0, shallow = 0, hulls = 0;
    for (int trial = 0; trial < 3000; trial++) {
        // 0: ball and capsule, 1: capsule and ball, 2: ball and hull, 3: hull
        // and ball.
        const int form = trial % 4;
        auto capsule = [&]() {
            return Shape(new phCollisionCapsule(4, 0.4f * size(rng), 2.0f * size(rng),
                                                trial % 5 == 0 ? offset : phGetIdentityMatrix()));
        };
        auto hull = [&]() { return Hull(rng, 0.5f * size(rng), 0.5f * size(rng), 0.5f * size(rng)); };
        const bool ball0 = form == 0 || form == 2;
        Shape s0 = ball0 ? Sphere(0.5f * size(rng)) : form == 1 ? capsule() : hull();
        Shape s1 = !ball0 ? Sphere(0.5f * size(rng)) : form == 0 ? capsule() : hull();
        const phMatrix p0 = RandomPlacement(rng, 0.5f);
        const phMatrix p1 = PlacedAway(rng, normal, reach, p0, 1.5f);
        LooseBody a(s0.get(), p0), b(s1.get(), p1);
        phContactPoint want[16], got[16];
        const int n = GeneralPathContacts(a, s0, b, s1, want);
        const int m = Contacts(a, b, got);
        auto deepest = [](const phContactPoint* c, int count) {
            int k = 0;
            for (int i = 1; i < count; i++)
                if (c[i].m_penetration > c[k].m_penetration) k = i;
            return k;
        };
        // Within a hair of touching either may call it.
        if ((n > 0) != (m > 0)) {
            const float depth = n > 0 ? want[deepest(want, n)].m_penetration : got[deepest(got, m)].m_penetration;
            EXPECT_EQ(depth, 0.0f) << "trial " << trial << " form " << form << " n " << n << " m " << m;
            continue;
        }
        if (n == 0) continue;
        touching++;
        if (form >= 2) hulls++;
        const phContactPoint& w = want[deepest(want, n)];
        const phContactPoint& g = got[deepest(got, m)];
        auto radius = [](const phCollision* shape) {
            switch (shape->GetTypeCode()) {
                case phCollision::kSphere: return static_cast<const phCollisionSphere*>(shape)->GetRadius();
                case phCollision::kCapsule: return static_cast<const phCollisionCapsule*>(shape)->GetRadius();
                default: return 0.0f;
            }
        };
        const float radii = radius(s0.get()) + radius(s1.get());
        // Overlaps deeper than a quarter of the radii's sum (far beyond what
        // a step leaves) take the faceted shapes' walk off the round answer.
        if (g.m_penetration > 0.25f * radii) continue;
        shallow++;
        EXPECT_LT(std::fabs(w.m_penetration - g.m_penetration), 2.0e-3f) << "trial " << trial << " form " << form;
        EXPECT_GT(w.m_normal.Dot(g.m_normal), 0.99f) << "trial " << trial << " form " << form;
        // Where the contact lies: ours within the box of the general path's
        // points, grown by a quarter of the radii (its patch takes in the
        // faceted surface's flat facets, so it may spread further).
        phVector lo(1e9f, 1e9f, 1e9f, 0.0f), hi(-1e9f, -1e9f, -1e9f, 0.0f);
        for (int i = 0; i < n; i++)
            for (int k = 0; k < 3; k++) {
                lo[k] = std::min(lo[k], want[i].m_point[k]);
                hi[k] = std::max(hi[k], want[i].m_point[k]);
            }
        const float grow = 0.25f * radii;
        for (int i = 0; i < m; i++)
            for (int k = 0; k < 3; k++) {
                EXPECT_GE(got[i].m_point[k], lo[k] - grow) << "trial " << trial << " form " << form;
                EXPECT_LE(got[i].m_point[k], hi[k] + grow) << "trial " << trial << " form " << form;
            }
    }
    EXPECT_GT(shallow, 200);
    EXPECT_GT(touching, 600);
    EXPECT_GT(hulls, 300);
}

namespace {

// The least overlap of two boxes over their fifteen axes, worked out in
// world space (minus the gap when apart); `scale` receives the size of the
// numbers it took (half sizes and the centres' gap), which sets what
// rounding can reach.
float BoxSeparatingAxes(const phBody* body0, const phVector& h0, const phBody* body1, const phVector& h1,
                        float& scale) {
    const phMatrix& m0 = body0->m_collisionWorldMatrix;
    const phMatrix& m1 = body1->m_collisionWorldMatrix;
    phVector t = m1.m_posit - m0.m_posit;
    t.w = 0.0f;
    const phVector a0[3] = {m0.m_front, m0.m_up, m0.m_right}, a1[3] = {m1.m_front, m1.m_up, m1.m_right};
    std::vector<phVector> axes(a0, a0 + 3);
    axes.insert(axes.end(), a1, a1 + 3);
    for (const phVector& u : a0)
        for (const phVector& v : a1) {
            phVector c = phVector(u.x, u.y, u.z, 0.0f).Cross(phVector(v.x, v.y, v.z, 0.0f));
            if (c.Length2() > 1e-6f) axes.push_back(c.Scale(1.0f / c.Length()));
        }
    float best = 1e30f;
    for (phVector u : axes) {
        u.w = 0.0f;
        float reach = 0.0f;
        for (int k = 0; k < 3; k++)
            reach += h0[k] * std::fabs(u.Dot(phVector(a0[k].x, a0[k].y, a0[k].z, 0.0f))) +
                     h1[k] * std::fabs(u.Dot(phVector(a1[k].x, a1[k].y, a1[k].z, 0.0f)));
        best = std::min(best, reach - std::fabs(u.Dot(t)));
    }
    scale = h0.x + h0.y + h0.z + h1.x + h1.y + h1.z + t.Length();
    return best;
}

// Signed distance of a point from a box's surface (negative inside).
float BoxSurfaceDistance(const phBody* body, const phVector& half, const phVector& p) {
    const phVector local = body->m_collisionWorldMatrix.UntransformVector(p);
    float outside = 0.0f, inside = -1e30f;
    for (int k = 0; k < 3; k++) {
        const float d = std::fabs(local[k]) - half[k];
        if (d > 0.0f) outside += d * d;
        inside = std::max(inside, d);
    }
    return outside > 0.0f ? std::sqrt(outside) : inside;
}

}  // namespace

// Two boxes have a closed form on their separating axes that hands the
// plane to the general path's own sections. Swept from a fixed seed over
// boxes of 2 cm to 5 m (blocks, cubes, thin plates, long bars), turned every
// way and met along any direction, resting on a face square, turned about
// the vertical and tilted by up to 3 degrees, and standing on an edge or a
// corner, from a hair apart through touching to overlaps of a third of the
// smaller box: the two must agree on touch (beyond what rounding reaches),
// the closed form's normal must be the least overlap, its depth the
// overlap less the slack, its points on both boxes, and against the
// general path its deepest overlap within the walk's tolerance and, where
// the two normals agree, the same points.
TEST(NarrowPhase, BoxPairsAgreeWithTheGeneralPath) {
    std::mt19937 rng(56);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto logUniform = [&](float lo, float hi) { return lo * std::pow(hi / lo, unit(rng)); };
    int trials = 4000;
    if (kUnderSanitizer) trials = 800;
    int touching = 0, comparable = 0, samePoints = 0, turned = 0;
    for (int trial = 0; trial < trials; trial++) {
        auto size = [&](int kind) {
            switch (kind) {
                case 0: return phVector(logUniform(0.02f, 5.0f), logUniform(0.02f, 5.0f), logUniform(0.02f, 5.0f), 0);
                case 1: {  // a thin plate
                    const float side = logUniform(0.2f, 5.0f);
                    return phVector(side, logUniform(0.02f, 0.05f), side * (0.5f + unit(rng)), 0);
                }
                case 2: {  // a long bar
                    const float thick = logUniform(0.02f, 0.3f);
                    return phVector(logUniform(1.0f, 5.0f), thick, thick * (0.5f + unit(rng)), 0);
                }
                default: {
                    const float side = logUniform(0.02f, 5.0f);
                    return phVector(side, side, side, 0);
                }
            }
        };
        const phVector d0 = size(trial % 4), d1 = size((trial / 4) % 4);
        Shape s0 = Box(d0.x, d0.y, d0.z), s1 = Box(d1.x, d1.y, d1.z);
        const phVector h0 = d0.Scale(0.5f), h1 = d1.Scale(0.5f);
        const phMatrix p0 = RandomPlacement(rng, 10.0f);
        // 0: any turn along any direction; 1: resting on box 0's top face,
        // turned about the vertical and tilted; 2: square on it; 3: on an
        // edge or a corner.
        const int placing = (trial / 16) % 4;
        phMatrix turn = RandomPlacement(rng, 0.0f);
        phVector away = phVector(normal(rng), normal(rng), normal(rng), 0.0f).Normalized();
        if (placing > 0) {
            const phVector up(p0.m_up.x, p0.m_up.y, p0.m_up.z, 0.0f);
            const float tilt = placing == 1 ? 0.05f * unit(rng) * unit(rng) : 0.0f;
            phQuaternion q = phQuaternion(phVector(0, 1, 0, 0), placing == 2 ? 0.0f : 6.2831853f * unit(rng));
            if (placing == 1) q = q * phQuaternion(phVector(normal(rng), 0, normal(rng), 0).Normalized(), tilt);
            if (placing == 3) {
                q = q * phQuaternion(phVector(1, 0, 0, 0), 0.7853982f);
                if (unit(rng) < 0.5f) q = q * phQuaternion(phVector(0, 0, 1, 0), 0.6154797f);
            }
            turn = phMatrix(q, phVector(0, 0, 0, 1)) * phMatrix(p0);
            turn.m_posit = phVector(0, 0, 0, 1);
            // Off the centre of the face by up to the boxes' reach across it.
            const float across0 = (2.0f * unit(rng) - 1.0f) * (h0.x + h1.x);
            const float across2 = (2.0f * unit(rng) - 1.0f) * (h0.z + h1.z);
            away = (up.Scale(h0.y + h1.y) + p0.m_front.Scale(across0) + p0.m_right.Scale(across2));
            away.w = 0.0f;
            away = away.Normalized();
        }
        const float smaller = std::min(std::min(std::min(h0.x, h0.y), h0.z), std::min(std::min(h1.x, h1.y), h1.z));
        // A hair apart or touching, shallow, or deep.
        const int depthKind = trial % 3;
        const float target = depthKind == 0   ? (2.0f * unit(rng) - 1.0f) * 2.0e-4f
                             : depthKind == 1 ? std::min(1.0f / 64.0f, 0.6f * smaller) * unit(rng)
                                              : 0.66f * smaller * unit(rng);
        // Out along `away` until the overlap falls to the target.
        phMatrix p1 = turn;
        float lo = 0.0f, hi = 2.0f * (h0.Length() + h1.Length());
        LooseBody a(s0.get(), p0), b(s1.get(), p1);
        float scale = 0.0f;
        for (int step = 0; step < 48; step++) {
            const float mid = 0.5f * (lo + hi);
            p1.m_posit = p0.m_posit + away.Scale(mid);
            p1.m_posit.w = 1.0f;
            b.Place(p1);
            (BoxSeparatingAxes(a.get(), h0, b.get(), h1, scale) > target ? lo : hi) = mid;
        }
        p1.m_posit = p0.m_posit + away.Scale(hi);
        p1.m_posit.w = 1.0f;
        b.Place(p1);
        const float sat = BoxSeparatingAxes(a.get(), h0, b.get(), h1, scale);
        const float rounding = 4.0e-6f * scale;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", placing " << placing << ", overlap " << sat);

        phContactPoint want[16], got[16];
        const int n = GeneralPathContacts(a, s0, b, s1, want);
        const int m = Contacts(a, b, got);
        if (std::fabs(sat) > rounding) {
            ASSERT_EQ(m > 0, sat > 0.0f);
            ASSERT_EQ(n > 0, sat > 0.0f);
        }
        if (m == 0 || n == 0) continue;
        touching++;
        // Ours: the least overlap, less the slack, and its direction.
        const phVector& nm = got[0].m_normal;
        const phVector into(-nm.x, -nm.y, -nm.z, 0.0f);
        EXPECT_NEAR(DifferenceSupport(a.get(), b.get(), into), sat, rounding);
        for (int i = 0; i < m; i++) {
            EXPECT_NEAR(got[i].m_penetration, std::max(0.0f, sat - 1.0f / 128.0f), rounding);
            EXPECT_EQ(std::memcmp(&got[i].m_normal, &nm, sizeof nm), 0);
            // On both boxes: within the overlap, or the contact depth a
            // face counted flat is laid from, of either surface.
            for (const auto& [body, half] : {std::make_pair(a.get(), h0), std::make_pair(b.get(), h1)}) {
                const float d = BoxSurfaceDistance(body, half, got[i].m_point);
                EXPECT_LE(d, 1.0f / 256.0f + rounding);
                EXPECT_GE(d, -std::max(sat, 0.0f) - rounding);
            }
        }
        // Against the general path: the deepest overlap within the walk's
        // tolerance.
        float ours = 0.0f, theirs = 0.0f;
        for (int i = 0; i < m; i++) ours = std::max(ours, got[i].m_penetration);
        for (int i = 0; i < n; i++) theirs = std::max(theirs, want[i].m_penetration);
        EXPECT_LE(std::fabs(ours - theirs), 1.0f / 2048.0f + rounding);
        // Normals apart by more than a tenth of a degree are two axes within
        // the walk's tolerance of each other: both overlaps within it.
        if (got[0].m_normal.Dot(want[0].m_normal) < 0.9999985f) {
            turned++;
            const phVector& w = want[0].m_normal;
            EXPECT_LE(DifferenceSupport(a.get(), b.get(), phVector(-w.x, -w.y, -w.z, 0.0f)),
                      sat + 1.0f / 2048.0f + rounding);
            continue;
        }
        comparable++;
        // The same points, each within a millimetre of one of the others.
        bool same = m == n;
        for (int i = 0; i < m && same; i++) {
            bool found = false;
            for (int k = 0; k < n && !found; k++) found = (got[i].m_point - want[k].m_point).Length() < 1.0e-3f;
            same = found;
        }
        samePoints += same;
    }
    // A face tilted by a hair off the plane is cut where the plane crosses
    // it, and the walk's plane lies up to its tolerance off the least
    // overlap: there the crossing moves by that over the tilt.
    EXPECT_GE(samePoints, 0.97f * static_cast<float>(comparable));
    // Near ties between axes are a few in a hundred.
    EXPECT_LE(turned, touching / 20);
    EXPECT_GT(touching, trials / 2);
}

namespace {

phVector Point(const phVector& v) { return phVector(v.x, v.y, v.z, 1.0f); }

// The least of a convex function of f over [0, 1], by golden sections.
template <class F>
float LeastOnUnit(F f) {
    float lo = 0.0f, hi = 1.0f;
    const float k = 0.618034f;
    for (int i = 0; i < 60; i++) {
        const float a = hi - k * (hi - lo), b = lo + k * (hi - lo);
        (f(a) < f(b) ? hi : lo) = f(a) < f(b) ? b : a;
    }
    return std::min(f(0.5f * (lo + hi)), std::min(f(0.0f), f(1.0f)));
}

// A capsule's segment in world space.
void CapsuleSegment(const phBody* body, phVector& p, phVector& q) {
    const float half = static_cast<const phCollisionCapsule*>(body->m_collision)->GetHalfLength();
    p = body->m_collisionWorldMatrix.TransformVector(phVector(half, 0.0f, 0.0f, 1.0f));
    q = body->m_collisionWorldMatrix.TransformVector(phVector(-half, 0.0f, 0.0f, 1.0f));
}

phVector OnSegment(const phVector& p, const phVector& q, float s) { return Point(p + (q - p).Scale(s)); }

// Signed distance of a point from a capsule's surface (negative inside).
float CapsuleSurfaceDistance(const phBody* body, const phVector& point) {
    phVector p, q;
    CapsuleSegment(body, p, q);
    const phVector c = phClosestPointOnSegment(Point(point), p, q);
    return (Point(point) - c).Length() - static_cast<const phCollisionCapsule*>(body->m_collision)->GetRadius();
}

// How far a capsule reaches into the other shape (a capsule or a box):
// its radius (and the other's) less the distance of its segment from the
// other's segment or box, found by search rather than in closed form;
// negative when apart. Not meant for segments that meet.
float CapsuleOverlap(const phBody* capsule, const phBody* other, const phVector& half) {
    phVector p, q;
    CapsuleSegment(capsule, p, q);
    const float r = static_cast<const phCollisionCapsule*>(capsule->m_collision)->GetRadius();
    if (other->m_collision->GetTypeCode() == phCollision::kBox)
        return r - LeastOnUnit([&](float s) { return BoxSurfaceDistance(other, half, OnSegment(p, q, s)); });
    return r - LeastOnUnit([&](float s) { return CapsuleSurfaceDistance(other, OnSegment(p, q, s)); });
}

}  // namespace

// Capsule pairs and a capsule with a box (either order) find the overlap's
// direction in closed form and hand it to the general path's sections.
// Swept from a fixed seed over capsules of 2 cm to a metre in radius and
// 10 cm to 8 m long (stubby to long and thin) and boxes of 5 cm to 5 m,
// turned any way and met along any direction, or lying along the box's top
// face or the other capsule (square, or turned about the vertical and
// tilted by up to 3 degrees), from a hair apart to overlaps of a whole
// radius. Against an overlap found by search the two must agree on touch;
// against the general path as the world runs it (a capsule on a box face
// centred on its axis plane either way) the depth within 2 mm and the
// normal within 3 degrees. The points stand on both round surfaces within
// the contact depth, and a capsule lying square along a face or the other
// capsule keeps at least two of them, spread along it about as far as the
// walk's.
TEST(NarrowPhase, CapsulePairsAgreeWithTheGeneralPath) {
    std::mt19937 rng(58);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    auto logUniform = [&](float lo, float hi) { return lo * std::pow(hi / lo, unit(rng)); };
    int trials = 3000;
    if (kUnderSanitizer) trials = 600;
    int touching = 0, resting = 0, single = 0, turned = 0;
    for (int trial = 0; trial < trials; trial++) {
        // 0: two capsules; 1: a capsule, then a box; 2: a box, then a capsule.
        const int form = trial % 3;
        // 0: any turn along any direction; 1: lying along, turned and
        // tilted; 2: lying along square.
        const int placing = (trial / 3) % 3;
        auto capsule = [&]() {
            const float r = logUniform(0.02f, 1.0f);
            return Shape(new phCollisionCapsule(4, r, 2.0f * r + logUniform(0.1f, 8.0f), phGetIdentityMatrix()));
        };
        Shape base =
            form == 0 ? capsule() : Box(logUniform(0.05f, 5.0f), logUniform(0.05f, 5.0f), logUniform(0.05f, 5.0f));
        Shape mover = capsule();
        const float r = static_cast<const phCollisionCapsule*>(mover.get())->GetRadius();
        const float moverHalf = static_cast<const phCollisionCapsule*>(mover.get())->GetHalfLength();
        const phVector half =
            form == 0 ? phVector(0, 0, 0, 0) : static_cast<phCollisionBox*>(base.get())->GetHalfSize();
        const float baseRadius = form == 0 ? static_cast<const phCollisionCapsule*>(base.get())->GetRadius() : 0.0f;
        const float baseHalf = form == 0 ? static_cast<const phCollisionCapsule*>(base.get())->GetHalfLength() : 0.0f;
        const phMatrix p0 = RandomPlacement(rng, 10.0f);
        phMatrix turn = RandomPlacement(rng, 0.0f);
        phVector away = phVector(normal(rng), normal(rng), normal(rng), 0.0f).Normalized();
        if (placing > 0) {
            const float tilt = placing == 1 ? 0.05f * unit(rng) * unit(rng) : 0.0f;
            const phVector tiltAxis = phVector(normal(rng), 0, normal(rng), 0).Normalized();
            if (form == 0) {
                // Along the other capsule's axis (local x), beside it.
                const float around = 6.2831853f * unit(rng);
                const phQuaternion q =
                    phQuaternion(phVector(0, 1, 0, 0), tilt) * phQuaternion(phVector(1, 0, 0, 0), around);
                turn = phMatrix(q, phVector(0, 0, 0, 1)) * p0;
                turn.m_posit = phVector(0, 0, 0, 1);
                const float along = (2.0f * unit(rng) - 1.0f) * (baseHalf + moverHalf);
                away = p0.m_up.Scale(std::cos(around) * (baseRadius + r)) +
                       p0.m_right.Scale(std::sin(around) * (baseRadius + r)) + p0.m_front.Scale(along);
            } else {
                // On the box's top face, turned about its vertical.
                const phQuaternion q =
                    phQuaternion(phVector(0, 1, 0, 0), placing == 2 ? 0.0f : 6.2831853f * unit(rng)) *
                    phQuaternion(tiltAxis, tilt);
                turn = phMatrix(q, phVector(0, 0, 0, 1)) * p0;
                turn.m_posit = phVector(0, 0, 0, 1);
                const float across0 = (2.0f * unit(rng) - 1.0f) * (half.x + moverHalf);
                const float across2 = (2.0f * unit(rng) - 1.0f) * (half.z + moverHalf);
                away = p0.m_up.Scale(half.y + r) + p0.m_front.Scale(across0) + p0.m_right.Scale(across2);
            }
            away.w = 0.0f;
            away = away.Normalized();
        }
        const float smaller = form == 0 ? std::min(r, baseRadius) : r;
        const int depthKind = (trial / 9) % 4;
        const float target = depthKind == 0   ? (2.0f * unit(rng) - 1.0f) * 2.0e-4f
                             : depthKind == 1 ? std::min(1.0f / 64.0f, 0.4f * smaller) * unit(rng)
                             : depthKind == 2 ? 0.4f * smaller * unit(rng)
                                              : smaller * unit(rng);
        LooseBody baseBody(base.get(), p0), moverBody(mover.get(), turn);
        phMatrix p1 = turn;
        float lo = 0.0f, hi = 2.0f * (half.Length() + baseRadius + baseHalf + r + moverHalf);
        for (int step = 0; step < 40; step++) {
            const float mid = 0.5f * (lo + hi);
            p1.m_posit = Point(p0.m_posit + away.Scale(mid));
            moverBody.Place(p1);
            (CapsuleOverlap(moverBody.get(), baseBody.get(), half) > target ? lo : hi) = mid;
        }
        p1.m_posit = Point(p0.m_posit + away.Scale(hi));
        moverBody.Place(p1);
        const float overlap = CapsuleOverlap(moverBody.get(), baseBody.get(), half);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", form " << form << ", placing " << placing
                                        << ", overlap " << overlap);
        const bool baseFirst = form != 1;
        LooseBody& a = baseFirst ? baseBody : moverBody;
        LooseBody& b = baseFirst ? moverBody : baseBody;
        phContactPoint want[16], got[16];
        g_phCapsuleClosedForm = false;
        const int n = Contacts(a, b, want);
        g_phCapsuleClosedForm = true;
        const int m = Contacts(a, b, got);
        // The walk sees faceted capsules, within a ten-thousandth of a
        // radius of the round ones. Its sections of a capsule's faceted
        // skeleton may miss a shallow overlap altogether: then the closed
        // form may too, and takes the walk's answer.
        const float facets = 2.0e-4f * (r + baseRadius) + 1.0e-4f;
        if (overlap < -facets) {
            EXPECT_EQ(m, 0);
        }
        if (std::fabs(overlap) > facets) {
            EXPECT_EQ(m > 0, n > 0);
        }
        if (m == 0 || n == 0) continue;
        touching++;
        const phVector& nm = got[0].m_normal;
        const phVector& nw = want[0].m_normal;
        // The worst distance of a set of points off either surface (outside
        // positive).
        auto offSurface = [&](const phContactPoint* c, int count) {
            float worst = -1e30f;
            for (int i = 0; i < count; i++)
                for (const phBody* body : {a.get(), b.get()})
                    worst = std::max(worst, body->m_collision->GetTypeCode() == phCollision::kBox
                                                ? BoxSurfaceDistance(body, half, c[i].m_point)
                                                : CapsuleSurfaceDistance(body, c[i].m_point));
            return worst;
        };
        for (int i = 0; i < m; i++) {
            EXPECT_NEAR(got[i].m_penetration, std::max(0.0f, overlap - 1.0f / 128.0f), facets + 1.0e-5f);
            EXPECT_EQ(std::memcmp(&got[i].m_normal, &nm, sizeof nm), 0);
            // Inside both shapes by no more than the overlap.
            for (const phBody* body : {a.get(), b.get()}) {
                const float d = body->m_collision->GetTypeCode() == phCollision::kBox
                                    ? BoxSurfaceDistance(body, half, got[i].m_point)
                                    : CapsuleSurfaceDistance(body, got[i].m_point);
                EXPECT_GE(d, -std::max(overlap, 0.0f) - facets);
            }
        }
        // Outside neither by more than the contact depth, or than the walk's
        // points are (an odd pose the closed form hands back to the walk).
        // A box thinner than half the overlap has the mid plane past its far
        // side: there no point can be on both, and the walk's are no better.
        const bool pierced = form != 0 && 0.5f * overlap > 2.0f * std::min(half.x, std::min(half.y, half.z));
        EXPECT_LE(offSurface(got, m), pierced ? std::max(0.5f * overlap, offSurface(want, n) + 2.0e-3f)
                                              : std::max(1.0f / 256.0f + facets, offSurface(want, n) + 1.0e-5f));
        float ours = 0.0f, theirs = 0.0f;
        for (int i = 0; i < m; i++) ours = std::max(ours, got[i].m_penetration);
        for (int i = 0; i < n; i++) theirs = std::max(theirs, want[i].m_penetration);
        EXPECT_LE(std::fabs(ours - theirs), 2.0e-3f);
        // The normal within 3 degrees of the walk's, or one the shapes
        // overlap along no more than along the walk's (the faceted walk
        // stops within its tolerance of the round answer).
        if (nm.Dot(nw) < 0.9986f) {
            turned++;
            const float alongOurs = DifferenceSupport(a.get(), b.get(), phVector(-nm.x, -nm.y, -nm.z, 0.0f));
            const float alongTheirs = DifferenceSupport(a.get(), b.get(), phVector(-nw.x, -nw.y, -nw.z, 0.0f));
            EXPECT_LE(alongOurs, alongTheirs + facets);
            // Further off only where ours is the least overlap itself: a
            // thin capsule across a box's edge may leave the faceted walk
            // some degrees off the edge's true axis.
            if (overlap > 1.0e-3f && alongOurs > overlap + facets) {
                EXPECT_GT(nm.Dot(nw), 0.99f);
            }
        }
        if (n >= 2 && placing == 2 && !pierced) {
            // Lying square: a line to rest on, as long as the walk's.
            resting++;
            const phVector axis = moverBody.get()->m_collisionWorldMatrix.m_front;
            auto spread = [&](const phContactPoint* c, int count) {
                float least = 1e30f, most = -1e30f;
                for (int i = 0; i < count; i++) {
                    least = std::min(least, axis.Dot(c[i].m_point));
                    most = std::max(most, axis.Dot(c[i].m_point));
                }
                return most - least;
            };
            // Capsules touch along the stretch where their cores lie side
            // by side, else by an end (where the walk's faceted caps may
            // give two points); points closer than about 4.5 cm are one
            // to the solver.
            float line = spread(want, n);
            if (form == 0) {
                phVector p, q, e, f;
                CapsuleSegment(baseBody.get(), p, q);
                CapsuleSegment(moverBody.get(), e, f);
                line = std::min(std::max(axis.Dot(p), axis.Dot(q)), std::max(axis.Dot(e), axis.Dot(f))) -
                       std::max(std::min(axis.Dot(p), axis.Dot(q)), std::min(axis.Dot(e), axis.Dot(f)));
            }
            if (line > 0.045f) {
                EXPECT_GE(m, 2);
                EXPECT_GE(spread(got, m), 0.75f * std::min(line, spread(want, n)) - 5.0e-3f);
            }
        }
        // Tilted, a capsule touches with the end it leans on: one point is
        // its round answer, where the walk's faceted cap may give two a few
        // centimetres apart.
        if (n >= 2 && placing == 1) single += m < 2;
    }
    EXPECT_GT(touching, trials / 2);
    EXPECT_GT(resting, trials / 20);
    EXPECT_LE(single, touching / 50);
    EXPECT_LE(turned, touching / 25);
}

// Small capsules (radii 5 mm to 5 cm, short ones stretched to the shape's
// least segment, and long ones) turned any way with their lowest point
// within a centimetre of a box's top face, boxes of 10 cm to 100 m, either
// order. Half stand with a segment end on the face, where rounding
// puts that end a hair outside the box while the segment still counts as
// reaching in: the least overlap over the axes is then just below zero and
// must still win over the others. Against an overlap found by search the
// two agree on touch; every point stands on both surfaces within the
// contact depth, and the depth is the overlap less the slack and, up to a
// centimetre deep, within 2 mm of the walk's.
TEST(NarrowPhase, SmallCapsulesNearABoxFaceAgreeWithTheGeneralPath) {
    std::mt19937 rng(1358);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto logUniform = [&](float lo, float hi) { return lo * std::pow(hi / lo, unit(rng)); };
    int trials = 4000;
    if (kUnderSanitizer) trials = 800;
    int touching = 0;
    for (int trial = 0; trial < trials; trial++) {
        const float r = logUniform(0.005f, 0.05f);
        const bool longOne = trial % 2 == 1;
        Shape capsule(new phCollisionCapsule(4, r, 2.0f * r + (longOne ? logUniform(0.1f, 2.0f) : 4.0f * r * unit(rng)),
                                             phGetIdentityMatrix()));
        Shape box = Box(logUniform(0.1f, 100.0f), logUniform(0.1f, 100.0f), logUniform(0.1f, 100.0f));
        const phVector half = static_cast<phCollisionBox*>(box.get())->GetHalfSize();
        const float segmentHalf = static_cast<const phCollisionCapsule*>(capsule.get())->GetHalfLength();
        const phMatrix boxPlace = RandomPlacement(rng, 10.0f);
        // The capsule in the box's frame, then in the world.
        phMatrix local = RandomPlacement(rng, 0.0f);
        const bool endOnFace = trial % 4 < 2;
        const float gap = endOnFace ? -r : 0.02f * unit(rng) - 0.01f;
        local.m_posit = phVector((2.0f * unit(rng) - 1.0f) * 0.9f * half.x,
                                 half.y + gap + r + segmentHalf * std::fabs(local.m_front.y),
                                 (2.0f * unit(rng) - 1.0f) * 0.9f * half.z, 1.0f);
        LooseBody boxBody(box.get(), boxPlace), capsuleBody(capsule.get(), local * boxPlace);
        const float overlap = CapsuleOverlap(capsuleBody.get(), boxBody.get(), half);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", radius " << r << ", segment half " << segmentHalf
                                        << ", box " << 2.0f * half.x << " x " << 2.0f * half.y << " x " << 2.0f * half.z
                                        << ", gap " << gap << ", overlap " << overlap);
        const bool boxFirst = trial % 3 == 0;
        LooseBody& a = boxFirst ? boxBody : capsuleBody;
        LooseBody& b = boxFirst ? capsuleBody : boxBody;
        phContactPoint want[16], got[16];
        g_phCapsuleClosedForm = false;
        const int n = Contacts(a, b, want);
        g_phCapsuleClosedForm = true;
        const int m = Contacts(a, b, got);
        const float facets = 2.0e-4f * r + 1.0e-4f;
        if (overlap < -facets) {
            EXPECT_EQ(m, 0);
        }
        if (std::fabs(overlap) > facets) {
            EXPECT_EQ(m > 0, n > 0);
        }
        if (m == 0 || n == 0) continue;
        touching++;
        float ours = 0.0f, theirs = 0.0f;
        for (int i = 0; i < m; i++) {
            ours = std::max(ours, got[i].m_penetration);
            EXPECT_NEAR(got[i].m_penetration, std::max(0.0f, overlap - 1.0f / 128.0f), facets + 1.0e-5f);
            EXPECT_LE(BoxSurfaceDistance(boxBody.get(), half, got[i].m_point), 1.0f / 256.0f + facets);
            EXPECT_LE(CapsuleSurfaceDistance(capsuleBody.get(), got[i].m_point), 1.0f / 256.0f + facets);
        }
        for (int i = 0; i < n; i++) theirs = std::max(theirs, want[i].m_penetration);
        // The walk stops within its tolerance of the round answer, which
        // deeper than a centimetre or so may exceed 2 mm; the depth is held
        // to the searched overlap above.
        if (overlap < 0.012f) {
            EXPECT_LE(std::fabs(ours - theirs), 2.0e-3f);
        }
    }
    EXPECT_GT(touching, trials / 2);
}

// Plates and rods as thin as a tenth of the capsule's radius to twice it,
// turned any way, either order, with a segment end on a face, an edge or a
// corner (exactly, a hair either side, or up to a radius in), or the
// segment run through the box at any slant. Where the segment reaches the
// box the overlap along the axis found may span the whole box, and the
// segment's end that lies furthest along it may stand metres away: every
// point must still lie on both shapes within the contact depth, or, where
// the box is thinner than half the depth and the mid plane runs past its
// far side, no further off than that plane.
TEST(NarrowPhase, CapsulesReachingIntoThinBoxesTouchOnThem) {
    std::mt19937 rng(4058);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto logUniform = [&](float lo, float hi) { return lo * std::pow(hi / lo, unit(rng)); };
    int trials = 20000;
    if (kUnderSanitizer) trials = 3000;
    int reaching = 0;
    for (int trial = 0; trial < trials; trial++) {
        const float r = logUniform(0.01f, 0.3f);
        const float thin = r * logUniform(0.1f, 2.0f);
        const bool rod = trial % 2 == 1;
        // The thin side (or sides) along any of the box's axes.
        float size[3];
        const int thinAxis = (trial / 2) % 3;
        for (int k = 0; k < 3; k++) {
            const bool isThin = k == thinAxis || (rod && k == (thinAxis + 1) % 3);
            size[k] = isThin ? thin : logUniform(0.2f, 3.0f);
        }
        Shape box = Box(size[0], size[1], size[2]);
        Shape capsule(new phCollisionCapsule(4, r, 2.0f * r + logUniform(0.05f, 3.0f), phGetIdentityMatrix()));
        const phVector half = static_cast<phCollisionBox*>(box.get())->GetHalfSize();
        const float segmentHalf = static_cast<const phCollisionCapsule*>(capsule.get())->GetHalfLength();
        // 0: end on a face, 1: on an edge, 2: on a corner, 3: through.
        const int kind = (trial / 6) % 4;
        phMatrix local = RandomPlacement(rng, 0.0f);
        const phVector axis = local.m_front;
        phVector spot(0.0f, 0.0f, 0.0f, 1.0f), outward(0.0f, 0.0f, 0.0f, 0.0f);
        const int first = rng() % 3;
        for (int k = 0; k < 3; k++) spot[k] = (2.0f * unit(rng) - 1.0f) * half[k];
        for (int i = 0; i < kind && i < 3; i++) {
            const int k = (first + i) % 3;
            const float side = unit(rng) < 0.5f ? -1.0f : 1.0f;
            spot[k] = side * half[k];
            outward[k] = side;
        }
        float gap = 0.0f;
        if (kind == 3) {
            local.m_posit = Point(spot + axis.Scale((2.0f * unit(rng) - 1.0f) * segmentHalf));
        } else {
            outward = outward.Normalized();
            const int gapKind = trial % 5;
            gap = gapKind == 0 ? 0.0f : gapKind == 1 ? (2.0f * unit(rng) - 1.0f) * 1.0e-4f : -r * unit(rng);
            // The end at the spot, the rest of the segment anywhere on
            // the outer side of it.
            const float towards = axis.Dot(outward) > 0.0f ? -1.0f : 1.0f;
            local.m_posit = Point(spot + outward.Scale(gap) + axis.Scale(towards * segmentHalf));
        }
        const phMatrix boxPlace = RandomPlacement(rng, 10.0f);
        LooseBody boxBody(box.get(), boxPlace), capsuleBody(capsule.get(), local * boxPlace);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", radius " << r << ", segment half " << segmentHalf
                                        << ", box " << size[0] << " x " << size[1] << " x " << size[2] << ", kind "
                                        << kind << ", gap " << gap);
        const bool boxFirst = trial % 3 == 0;
        LooseBody& a = boxFirst ? boxBody : capsuleBody;
        LooseBody& b = boxFirst ? capsuleBody : boxBody;
        phContactPoint got[16];
        const int m = Contacts(a, b, got);
        // Ends on the box or in it, and segments through it, reach it.
        // Boxes a few millimetres thin are missed by the sections and the
        // walk alike: the touch is held from 5 mm up.
        if ((kind == 3 || gap <= -1.0e-3f * r) && thin >= 5.0e-3f) {
            reaching++;
            EXPECT_GT(m, 0);
        }
        const float facets = 2.0e-4f * r + 1.0e-4f;
        for (int i = 0; i < m; i++) {
            const float depth = got[i].m_penetration + 1.0f / 128.0f;
            const float past = std::max(0.0f, 0.5f * depth - thin);
            EXPECT_LE(BoxSurfaceDistance(boxBody.get(), half, got[i].m_point), 1.0f / 256.0f + facets + past);
            EXPECT_LE(CapsuleSurfaceDistance(capsuleBody.get(), got[i].m_point), 1.0f / 256.0f + facets + past);
        }
    }
    EXPECT_GT(reaching, trials / 2);
}
