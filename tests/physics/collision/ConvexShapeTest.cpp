// The convex base and the box: signatures, skeletons, the generic support,
// ray cast, plane section and box against the box's closed forms and
// against analytic answers.
#include "collision/phCollisionBox.h"

#include "ShapeTestSupport.h"
#include "world/phBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Takes full edge lengths, while the shape answers in half sizes: NewBox(2, 4, 6) reports a box
// size of (1, 2, 3). Each caller hands the raw pointer straight to a ShapeRef, so no test releases
// it by hand.
phCollisionBox* NewBox(float dx, float dy, float dz, const phMatrix& offset = phGetIdentityMatrix()) {
    return new phCollisionBox(0, dx, dy, dz, offset);
}

// The analytic slab answer for a segment against the box [-h, h]: the entry
// parameter and the entry face's axis and side, or no hit (start inside
// included).
bool SlabHit(const phVector& h, const phVector& p0, const phVector& p1, float& t, phVector& normal) {
    // The infinities let the first axis that is not parallel set both bounds. A segment of no
    // length inside the box leaves `enter` at minus infinity, which the final test turns into no
    // hit before enterAxis = -1 can be used as an index.
    float enter = -std::numeric_limits<float>::infinity(), leave = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSide = 0.0f;
    for (int i = 0; i < 3; i++) {
        float d = p1[i] - p0[i];
        // Parallel to this pair of faces: dividing by d would be meaningless, so the start alone
        // decides. Lying exactly in a face's plane counts as a miss.
        if (d == 0.0f) {
            if (p0[i] <= -h[i] || p0[i] >= h[i]) return false;
            continue;
        }
        // With h = 0.5, p0 = 2 and p1 = 0 on an axis, d = -2, ta = 1.25 and tb = 0.75. The swap
        // makes 0.75 the entry and moves the entry face to the positive side.
        float ta = (-h[i] - p0[i]) / d, tb = (h[i] - p0[i]) / d;
        float side = -1.0f;
        if (ta > tb) {
            std::swap(ta, tb);
            side = 1.0f;
        }
        // The latest entry over the axes is where the segment has come inside all three slabs. The
        // strict comparison keeps the lower axis when two entries tie, as on an edge.
        if (ta > enter) {
            enter = ta;
            enterAxis = i;
            enterSide = side;
        }
        leave = std::min(leave, tb);
    }
    // An entry after the exit misses the box, an entry at or below 0 means the start is inside, on
    // the surface or past the box, and one above 1 lies beyond the end of the segment.
    if (!(enter <= leave) || !(enter > 0.0f) || enter > 1.0f) return false;
    t = enter;
    normal = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    normal[enterAxis] = enterSide;
    return true;
}

// The callback is passed as a plain function with no user pointer, so what it gathers has to be
// static. Faces pile up from call to call until a test clears the list.
struct Faces {
    static inline std::vector<std::vector<phVector>> faces;
    static void Collect(const DynBody*, int count, const float* v, int) {
        std::vector<phVector> face;
        // The vertices arrive packed as three floats each, so vertex i starts at v + 3 * i.
        for (int i = 0; i < count; i++) face.push_back(phVector(v + 3 * i, 1.0f));
        faces.push_back(face);
    }
};

}  // namespace

// The value is scaled by 1024, cut toward zero and reduced to its low 32 bits. So 0.0009 gives
// 0.92 and then 0 on either side of zero, and 3e9 wraps to 1098383360 rather than saturating. NaN
// and 1e30, which fit no 64-bit integer, must come out as 0.
TEST(PhCollisionBase, QuantizeTruncatesTowardZeroThroughTheLowWord) {
    struct Case {
        float x;
        int q;
    } cases[] = {{0.0009f, 0},
                 {-0.0009f, 0},
                 {1.5f, 1536},
                 {-1.5f, -1536},
                 {0.5f, 512},
                 {0.50004f, 512},
                 {3.0e9f, static_cast<int>(static_cast<unsigned>((3000000000LL * 1024) & 0xffffffff))},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {1.0e30f, 0}};
    for (const Case& c : cases) EXPECT_EQ(phCollision::Quantize(c.x), c.q) << c.x;
}

TEST(PhCollisionBase, SignaturesShareEqualQuantisedBoxesOnly) {
    ShapeRef<phCollisionBox> a(NewBox(1.0f, 2.0f, 3.0f));
    ShapeRef<phCollisionBox> b(NewBox(1.0001f, 2.0f, 3.0f));  // half sizes quantise to 512 both
    ShapeRef<phCollisionBox> negative(NewBox(-1.0f, -2.0f, 3.0f));
    // Half of 1.01 quantises to 517 (0.505 * 1024 = 517.12), far enough from 512 to change the
    // signature.
    ShapeRef<phCollisionBox> other(NewBox(1.01f, 2.0f, 3.0f));
    EXPECT_EQ(a->CalculateSignature(), b->CalculateSignature());
    // The signs of the sizes must be lost before the record is built, or mirrored sizes would not
    // share a signature.
    EXPECT_EQ(a->CalculateSignature(), negative->CalculateSignature());
    EXPECT_NE(a->CalculateSignature(), other->CalculateSignature());
    // The record: type code, the three quantised half sizes, the matrix.
    unsigned words[32] = {0, 512, 1024, 1536};
    // The matrix fills words 4 to 19. Words 20 to 31 stay zero but still enter the checksum over
    // all 128 bytes, so the signature depends on the unused tail being cleared.
    std::memcpy(&words[4], &phGetIdentityMatrix()[0][0], 64);
    EXPECT_EQ(a->CalculateSignature(), phCollision::MakeCRC(words, 128));
}

TEST(PhCollisionBase, OffsetFlagMarksEveryDepartureFromTheIdentity) {
    ShapeRef<phCollisionBox> box(NewBox(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(box->HasOffset());
    unsigned identitySignature = box->CalculateSignature();

    phMatrix moved = phGetIdentityMatrix();
    moved.m_posit.x = 1.0f;
    // SetOffsetMatrix returns the flags after the change, so the flag is read from the result. The
    // signature must follow at once, with no stale value kept from the identity.
    EXPECT_TRUE(box->SetOffsetMatrix(moved) & phCollision::kFlagOffset);
    EXPECT_NE(box->CalculateSignature(), identitySignature);

    phMatrix ulp = phGetIdentityMatrix();
    // One representable step above 1: the comparison with the identity has to be exact, since a
    // tolerance would drop this offset.
    ulp.m_up.y = std::nextafter(1.0f, 2.0f);
    EXPECT_TRUE(box->SetOffsetMatrix(ulp) & phCollision::kFlagOffset);
    EXPECT_NE(box->CalculateSignature(), identitySignature);

    // Going back to the identity has to clear the flag as well as restore the first signature.
    EXPECT_FALSE(box->SetOffsetMatrix(phGetIdentityMatrix()) & phCollision::kFlagOffset);
    EXPECT_EQ(box->CalculateSignature(), identitySignature);
}

// The expected values fit 256 steps per unit of the argument, clamped at both ends: 0.4 would give
// 102 and is raised to 128, 1 gives 256, 4 gives 1024 exactly, and 10 is held at 1024.
TEST(PhCollisionBase, ArcStepCountsClampTo128And1024) {
    EXPECT_EQ(phConvexCollision::CalculateArcStep(0.4f), phConvexCollision::CalculateArcStep(0.5f));
    EXPECT_FLOAT_EQ(phConvexCollision::CalculateArcStep(0.4f), phTwoPi / 128.0f);
    EXPECT_FLOAT_EQ(phConvexCollision::CalculateArcStep(1.0f), phTwoPi / 256.0f);
    EXPECT_FLOAT_EQ(phConvexCollision::CalculateArcStep(4.0f), phTwoPi / 1024.0f);
    EXPECT_FLOAT_EQ(phConvexCollision::CalculateArcStep(10.0f), phTwoPi / 1024.0f);
}

// Each directed edge needs exactly one partner running the other way, and a result of 0 means the
// faces were refused. In the open square only 0-2 is paired; in the repeated triangle 0-1 appears
// twice in the same direction. The tetrahedron pairs all 4 * 3 = 12 half edges.
TEST(PhCollisionBase, EdgeTableRefusesOpenOrRepeatedEdges) {
    phConvexSimplexEdge edges[12];
    const int open[] = {0, 1, 2, 0, 2, 3};  // two triangles of a square: boundary edges have no twin
    const int sizes[] = {3, 3};
    EXPECT_EQ(phBuildConvexEdgeTable(sizes, 2, open, edges), 0);
    const int twice[] = {0, 1, 2, 0, 1, 2};
    EXPECT_EQ(phBuildConvexEdgeTable(sizes, 2, twice, edges), 0);
    const int tetra[] = {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3};
    const int tetraSizes[] = {3, 3, 3, 3};
    EXPECT_EQ(phBuildConvexEdgeTable(tetraSizes, 4, tetra, edges), 12);
}

TEST(PhCollisionBox, SkeletonAndSetUp) {
    ShapeRef<phCollisionBox> box(NewBox(2.0f, 4.0f, 6.0f));
    // Half edges are counted, so the box's 12 edges appear twice each.
    EXPECT_EQ(box->GetEdgeCount(), 24);
    EXPECT_EQ(box->GetVertexCount(), 8);
    ExpectClosedSkeleton(*box);
    EXPECT_EQ(box->GetTypeCode(), phCollision::kBox);
    EXPECT_TRUE(box->IsType(phCollisionBox::kTypeId));
    EXPECT_TRUE(box->IsType(phConvexCollision::kTypeId));
    EXPECT_TRUE(box->IsType(phCollision::kTypeId));
    EXPECT_TRUE(box->IsType(phRef::kTypeId));
    EXPECT_FALSE(box->IsType(phTypeId("phCollisionSphere")));
    // Volume and centre of the skeleton, the local box, the six hints.
    ExpectNear3(box->GetCentreOfMassAndVolume(), phVector(0.0f, 0.0f, 0.0f, 0.0f), 1e-6f);
    // The volume travels in w beside the centre: 2 * 4 * 6 = 48.
    EXPECT_NEAR(box->GetCentreOfMassAndVolume().w, 48.0f, 1e-4f);
    ExpectNear3(box->GetBoxSize(), phVector(1.0f, 2.0f, 3.0f, 0.0f), 0.0f);
    ExpectNear3(box->GetBoxOrigin(), phVector(0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    // Hints come in pairs per axis, positive side first: i = 3 is axis 1 on the negative side, so
    // its vertex has y = -2.
    for (int i = 0; i < 6; i++) {
        int axis = i / 2;
        float sign = (i & 1) ? -1.0f : 1.0f;
        EXPECT_EQ(box->GetVertices()[box->GetSupportHint(i)->m_vertex][axis], sign * box->GetBoxSize()[axis]) << i;
    }
}

TEST(PhCollisionBox, SharedEdgeTableIsRebuiltTheSameWhenNoBoxIsAlive) {
    std::vector<int> before;
    {
        // The inner scope matters: this box must be gone before the count is read, and the indices
        // are copied out because its edges cannot be used afterwards.
        ShapeRef<phCollisionBox> box(NewBox(1.0f, 1.0f, 1.0f));
        for (int i = 0; i < 24; i++) before.push_back(box->GetEdges()[i].m_vertex);
    }
    // This also needs every box made by earlier tests in the same process to have been released;
    // one leaked box makes it fail here.
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 0);
    // Other sizes on purpose: the vertex indices of the edges must not depend on them.
    ShapeRef<phCollisionBox> again(NewBox(3.0f, 1.0f, 2.0f));
    for (int i = 0; i < 24; i++) EXPECT_EQ(again->GetEdges()[i].m_vertex, before[static_cast<std::size_t>(i)]);
    ExpectClosedSkeleton(*again);
}

TEST(PhCollisionBox, SupportFollowsTheSignBitsAndMatchesTheHillClimb) {
    ShapeRef<phCollisionBox> box(NewBox(2.0f, 4.0f, 6.0f));
    // A component of +0 picks the positive side, so x and z go to their positive corners although
    // the direction does not favour either.
    phVector s = box->SupportVertex(phVector(0.0f, 1.0f, 0.0f, 0.0f));
    ExpectNear3(s, phVector(1.0f, 2.0f, 3.0f, 0.0f), 0.0f);
    EXPECT_EQ(s.w, 0.0f);
    // Negative zero has its sign bit set and picks the negative side, which a plain comparison
    // with 0 would not do.
    ExpectNear3(box->SupportVertex(phVector(-0.0f, 1.0f, 0.0f, 0.0f)), phVector(-1.0f, 2.0f, 3.0f, 0.0f), 0.0f);
    std::mt19937 rng(11);
    for (int i = 0; i < 500; i++) {
        phVector d = RandomUnit(rng);
        // The qualified call skips the box's override and runs the base class's own search. Zero
        // tolerance is fair, as both must name the same corner and do no arithmetic on it.
        ExpectNear3(box->phConvexCollision::SupportVertex(d), box->SupportVertex(d), 0.0f);
    }
}

TEST(PhCollisionBox, RayCastAgainstTheSlabMethod) {
    ShapeRef<phCollisionBox> unit(NewBox(1.0f, 1.0f, 1.0f));
    phContactPoint contact{};
    // From x = 2 to 0 the face at 0.5 is met after 1.5 of 2 units, which is 0.75.
    EXPECT_FLOAT_EQ(unit->RayCast(phVector(2.0f, 0.0f, 0.0f, 1.0f), phVector(0.0f, 0.0f, 0.0f, 1.0f), contact, nullptr,
                                  nullptr, nullptr),
                    0.75f);
    ExpectNear3(contact.m_normal, phVector(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    // No hit is reported as 1.2, a value past the end of the segment, so callers can test for a
    // result above 1.
    EXPECT_EQ(unit->RayCast(phVector(0.1f, 0.0f, 0.0f, 1.0f), phVector(3.0f, 0.0f, 0.0f, 1.0f), contact, nullptr,
                            nullptr, nullptr),
              1.2f);
    unit->SetUserId(77);
    unit->RayCast(phVector(0.0f, 0.0f, -3.0f, 1.0f), phVector(0.0f, 0.0f, 3.0f, 1.0f), contact, nullptr, nullptr,
                  nullptr);
    EXPECT_EQ(contact.m_faceAttribute, 77);

    ShapeRef<phCollisionBox> box(NewBox(2.0f, 1.0f, 3.0f));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    int hits = 0;
    for (int i = 0; i < 2000; i++) {
        phVector p0(coord(rng), coord(rng), coord(rng), 1.0f), p1(coord(rng), coord(rng), coord(rng), 1.0f);
        float t;
        phVector n;
        bool expected = SlabHit(box->GetHalfSize(), p0, p1, t, n);
        phContactPoint closed{}, generic{};
        float tClosed = box->RayCast(p0, p1, closed, nullptr, nullptr, nullptr);
        // Same ray through the base class's cast, to hold the generic walk and the closed form
        // against one reference.
        float tGeneric = box->phConvexCollision::RayCast(p0, p1, generic, nullptr, nullptr, nullptr);
        if (!expected) {
            EXPECT_EQ(tClosed, 1.2f) << i;
            if (tGeneric <= 1.0f) {
                // Only a graze of the surface, within the walk's tolerance.
                phVector q = p0 + (p1 - p0).Scale(tGeneric);
                float outside = 0.0f;
                // The largest distance by which the point sticks out on one axis; coordinates
                // within the box give negative terms and leave it at 0.
                for (int k = 0; k < 3; k++) outside = std::max(outside, std::fabs(q[k]) - box->GetHalfSize()[k]);
                EXPECT_LT(outside, 1e-3f) << i;
            }
            continue;
        }
        hits++;
        EXPECT_NEAR(tClosed, t, 1e-5f) << i;
        ExpectNear3(closed.m_normal, n, 0.0f);
        ASSERT_LE(tGeneric, 1.0f) << i;
        // The generic walk converges only to a tolerance, so it gets 2e-3 where the closed form
        // gets 1e-5 and an exact normal.
        EXPECT_NEAR(tGeneric, t, 2e-3f) << i;
        EXPECT_NEAR(generic.m_normal.Dot(n), 1.0f, 1e-3f) << i;
    }
    // Guards the loop itself: if nearly all segments missed, the checks on hits would pass without
    // testing much.
    EXPECT_GT(hits, 300);
}

TEST(PhCollisionBox, PrefilterAndAStartInsideGiveNoHit) {
    ShapeRef<phCollisionBox> box(NewBox(1.0f, 1.0f, 1.0f));
    phContactPoint contact{};
    // A prefilter that returns 0 vetoes the shape. The ray is one that would otherwise hit at
    // 0.75, so the miss can come only from the veto.
    auto refuse = [](const DynBody*, const DynCollision*, void*) -> unsigned { return 0; };
    EXPECT_EQ(box->RayCast(phVector(2.0f, 0.0f, 0.0f, 1.0f), phVector(0.0f, 0.0f, 0.0f, 1.0f), contact, refuse, nullptr,
                           nullptr),
              1.2f);
    EXPECT_EQ(box->phConvexCollision::RayCast(phVector(0.0f, 0.0f, 0.0f, 1.0f), phVector(3.0f, 0.2f, 0.0f, 1.0f),
                                              contact, nullptr, nullptr, nullptr),
              1.2f);
    // Beside the box: the generic cast's box test rejects it.
    EXPECT_EQ(box->phConvexCollision::RayCast(phVector(-3.0f, 2.0f, 0.0f, 1.0f), phVector(3.0f, 2.0f, 0.0f, 1.0f),
                                              contact, nullptr, nullptr, nullptr),
              1.2f);
}

TEST(PhCollisionBox, PlaneSectionsAgreeWithTheGenericWalkAndLieOnThePlane) {
    ShapeRef<phCollisionBox> cube(NewBox(2.0f, 2.0f, 2.0f));
    phVector points[12];
    ASSERT_EQ(
        cube->CalculatePlaneIntersection(phVector(0.0f, 1.0f, 0.0f, 0.0f), phVector(0.0f, 0.0f, 0.0f, 1.0f), points),
        4);
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(points[i].y, 0.0f);
        EXPECT_FLOAT_EQ(std::fabs(points[i].x), 1.0f);
        EXPECT_FLOAT_EQ(std::fabs(points[i].z), 1.0f);
    }
    // Touching a face or an edge only: nothing.
    EXPECT_EQ(
        cube->CalculatePlaneIntersection(phVector(0.0f, 1.0f, 0.0f, 0.0f), phVector(0.0f, 1.0f, 0.0f, 1.0f), points),
        0);
    EXPECT_EQ(cube->phConvexCollision::CalculatePlaneIntersection(phVector(0.0f, 1.0f, 0.0f, 0.0f),
                                                                  phVector(0.0f, 1.0f, 0.0f, 1.0f), points),
              0);
    // This plane touches the cube only along the edge x = y = 1, a section without area.
    phVector diagonal = phVector(1.0f, 1.0f, 0.0f, 0.0f).Normalized();
    EXPECT_EQ(cube->CalculatePlaneIntersection(diagonal, phVector(1.0f, 1.0f, 0.0f, 1.0f), points), 0);
    EXPECT_EQ(
        cube->CalculatePlaneIntersection(phVector(0.0f, 1.0f, 0.0f, 0.0f), phVector(0.0f, 5.0f, 0.0f, 1.0f), points),
        0);

    ShapeRef<phCollisionBox> box(NewBox(2.0f, 3.0f, 1.0f));
    std::mt19937 rng(9);
    // Offsets up to 0.4 stay within the smallest half size, 0.5, so each plane passes through the
    // inside of the box. That is why at least 3 corners can be demanded; 6 is the most, one side
    // per face.
    std::uniform_real_distribution<float> offset(-0.4f, 0.4f);
    for (int i = 0; i < 300; i++) {
        phVector n = RandomUnit(rng);
        phVector p(offset(rng), offset(rng), offset(rng), 1.0f);
        phVector closed[12], generic[12];
        int nc = box->CalculatePlaneIntersection(n, p, closed);
        int ng = box->phConvexCollision::CalculatePlaneIntersection(n, p, generic);
        ASSERT_GE(nc, 3) << i;
        ASSERT_LE(nc, 6) << i;
        ASSERT_EQ(nc, ng) << i;
        for (int k = 0; k < nc; k++) {
            // The normal has unit length, so this is the corner's distance from the plane.
            EXPECT_NEAR(n.Dot(closed[k] - p), 0.0f, 1e-5f);
            // Counter-clockwise about the normal, both of them.
            phVector turnC = (closed[(k + 1) % nc] - closed[k]).Cross(closed[(k + 2) % nc] - closed[(k + 1) % nc]);
            phVector turnG = (generic[(k + 1) % ng] - generic[k]).Cross(generic[(k + 2) % ng] - generic[(k + 1) % ng]);
            // The cross product of two successive sides points along n for a counter-clockwise
            // turn. The small negative slack allows for corners that nearly coincide, where
            // rounding decides the sign.
            EXPECT_GT(turnC.Dot(n), -1e-5f);
            EXPECT_GT(turnG.Dot(n), -1e-5f);
            // The same corners.
            float nearest = 1e9f;
            // The two walks may begin at different corners, so each corner is matched with its
            // nearest instead of by index. The limit is on a squared length: 1e-8 means 1e-4
            // apart.
            for (int j = 0; j < ng; j++) nearest = std::min(nearest, (generic[j] - closed[k]).Length2());
            EXPECT_LT(nearest, 1e-8f);
        }
    }
}

TEST(PhCollisionBox, BoxUnderARotationHoldsTheCornersExactly) {
    ShapeRef<phCollisionBox> box(NewBox(2.0f, 4.0f, 6.0f));
    phMatrix m = RigidMatrix(0.3f, -0.7f, 1.1f, 5.0f, -2.0f, 1.0f);
    phVector lo, hi, genericLo, genericHi;
    box->CalcAABB(m, lo, hi);
    box->phConvexCollision::CalcAABB(m, genericLo, genericHi);
    // The reference box starts inside out, so the first corner replaces every bound.
    phVector cornerLo(1e9f, 1e9f, 1e9f, 0.0f), cornerHi(-1e9f, -1e9f, -1e9f, 0.0f);
    for (int i = 0; i < 8; i++) {
        phVector c = m.TransformVector(box->GetVertices()[i]);
        for (int k = 0; k < 3; k++) {
            cornerLo[k] = std::min(cornerLo[k], c[k]);
            cornerHi[k] = std::max(cornerHi[k], c[k]);
        }
    }
    ExpectNear3(lo, cornerLo, 1e-5f);
    ExpectNear3(hi, cornerHi, 1e-5f);
    // The generic path gets its bounds without the box's override and must land on the same
    // corners.
    ExpectNear3(genericLo, lo, 1e-5f);
    ExpectNear3(genericHi, hi, 1e-5f);
    EXPECT_EQ(lo.w, 1.0f);
}

TEST(PhCollisionBox, FacesAreClosedOutwardAndPlacedByOffsetAndBody) {
    phMatrix offset = RigidMatrix(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    ShapeRef<phCollisionBox> box(NewBox(2.0f, 2.0f, 2.0f, offset));
    phBody body;
    // The offset moves the box by 1 in x and the body by 10 in y, so the faces must surround (1,
    // 10, 0). Leaving out either transform shifts them off that centre.
    body.m_matrix = RigidMatrix(0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f);
    Faces::faces.clear();
    box->DebugCollision(body, Faces::Collect);
    ASSERT_EQ(Faces::faces.size(), 6u);
    phVector areaSum(0.0f, 0.0f, 0.0f, 0.0f);
    for (const std::vector<phVector>& face : Faces::faces) {
        ASSERT_EQ(face.size(), 4u);
        // The normal comes from the winding alone, so a face listed in the wrong order points
        // inward and fails the check below.
        phVector normal = (face[1] - face[0]).Cross(face[2] - face[0]);
        phVector centre = (face[0] + face[1] + face[2] + face[3]).Scale(0.25f);
        // Outward: the normal points away from the box centre (1, 10, 0).
        EXPECT_GT(normal.Dot(centre - phVector(1.0f, 10.0f, 0.0f, 1.0f)), 0.0f);
        // Each cross product is as long as the face's area, 4 here. Over a closed surface these
        // vectors cancel, so a missing or repeated face leaves a remainder.
        areaSum += normal;
    }
    ExpectNear3(areaSum, phVector(0.0f, 0.0f, 0.0f, 0.0f), 1e-5f);
}
