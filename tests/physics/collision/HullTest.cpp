// The convex hull builder: the cube, welding, the empty hull, the scale
// frames, and random clouds checked for containment, Euler's formula,
// outward faces and volume.
#include "collision/phCollisionConvexHull.h"

#include "ShapeTestSupport.h"
#include "world/phBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

namespace {

phCollisionConvexHull* NewHull(const std::vector<float>& points, const phMatrix& offset = phGetIdentityMatrix()) {
    return new phCollisionConvexHull(0, static_cast<int>(points.size() / 3), 12, points.data(), offset);
}

std::vector<float> CubeCorners(float h) {
    std::vector<float> p;
    for (int i = 0; i < 8; i++) p.insert(p.end(), {(i & 1) ? -h : h, (i & 2) ? -h : h, (i & 4) ? -h : h});
    return p;
}

// The hull's triangles (outward) as vertex triples.
std::vector<std::vector<phVector>> Triangles(const phCollisionConvexHull& hull) {
    std::vector<std::vector<phVector>> out;
    for (int f = 0; f < hull.GetFaceCount(); f++) {
        const phConvexSimplexEdge* e = hull.GetFace(f);
        out.push_back({hull.GetVertices()[e->m_prev->m_vertex], hull.GetVertices()[e->m_vertex],
                       hull.GetVertices()[e->m_next->m_vertex]});
    }
    return out;
}

// Every point lies behind every face (within `tolerance`), faces point away
// from the hull's centre, the half edges close and V - E/2 + F = 2.
void ExpectValidHull(const phCollisionConvexHull& hull, const std::vector<float>& points, float tolerance) {
    ASSERT_GT(hull.GetVertexCount(), 3);
    const phConvexSimplexEdge* edges = hull.GetEdges();
    for (int i = 0; i < hull.GetEdgeCount(); i++) {
        ASSERT_EQ(edges[i].m_twin->m_twin, &edges[i]);
        ASSERT_EQ(edges[i].m_next->m_prev, &edges[i]);
        ASSERT_EQ(edges[i].m_next->m_next->m_next, &edges[i]);  // triangles
        ASSERT_EQ(edges[i].m_twin->m_vertex, edges[i].m_next->m_vertex);
    }
    EXPECT_EQ(hull.GetVertexCount() - hull.GetEdgeCount() / 2 + hull.GetFaceCount(), 2);
    EXPECT_EQ(hull.GetFaceCount() * 3, hull.GetEdgeCount());
    phVector centre(0, 0, 0, 0);
    for (int i = 0; i < hull.GetVertexCount(); i++) centre += hull.GetVertices()[i];
    centre = centre.Scale(1.0f / static_cast<float>(hull.GetVertexCount()));
    for (const auto& t : Triangles(hull)) {
        phVector n = (t[1] - t[0]).Cross(t[2] - t[0]);
        ASSERT_GT(n.Length(), 0.0f);
        n = n.Normalized();
        EXPECT_GT(n.Dot(t[0] - centre), 0.0f) << "a face points inward";
        for (std::size_t i = 0; i < points.size(); i += 3) {
            phVector p(&points[i], 1.0f);
            EXPECT_LE(n.Dot(p - t[0]), tolerance) << "a point lies outside a face";
        }
    }
    EXPECT_GT(hull.GetVolume(), 0.0f);
}

}  // namespace

TEST(ConvexHull, TheCubeAndItsDuplicates) {
    for (bool twice : {false, true}) {
        std::vector<float> points = CubeCorners(1.0f);
        if (twice) {
            std::vector<float> again = points;
            points.insert(points.end(), again.rbegin(), again.rend());  // reversed triples still weld
        }
        ShapeRef<phCollisionConvexHull> hull(NewHull(points));
        EXPECT_EQ(hull->GetVertexCount(), 8);
        EXPECT_EQ(hull->GetFaceCount(), 12);
        EXPECT_EQ(hull->GetEdgeCount(), 36);
        ExpectNear3(hull->GetBoxSize(), phVector(1, 1, 1, 0), 0.0f);
        // The corners come back exactly.
        for (int i = 0; i < 8; i++) {
            const phVector& v = hull->GetVertices()[i];
            EXPECT_EQ(std::fabs(v.x), 1.0f);
            EXPECT_EQ(std::fabs(v.y), 1.0f);
            EXPECT_EQ(std::fabs(v.z), 1.0f);
            EXPECT_EQ(v.w, 0.0f);
        }
        EXPECT_NEAR(hull->GetVolume(), 8.0f, 1e-4f);
        phVector inertia, origin;
        hull->CalculateInertia(inertia, origin);
        ExpectNear3(inertia, phVector(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f, 0), 1e-4f);
        ExpectValidHull(*hull, points, 1e-5f);
    }
}

TEST(ConvexHull, DegenerateCloudsGiveTheEmptyHullThatTouchesNothing) {
    std::vector<std::vector<float>> clouds = {
        {},
        {1, 2, 3},
        {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0},                  // a line
        {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0.5f, 0, 0.25f},  // flat
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},                  // one point four times
        {0, 0, 0, NAN, 1, 0, 1, 0, INFINITY},                  // not finite
    };
    for (const auto& cloud : clouds) {
        ShapeRef<phCollisionConvexHull> hull(NewHull(cloud, RigidMatrix(0, 0, 0, 1, 2, 3)));
        EXPECT_TRUE(hull->IsEmpty());
        EXPECT_EQ(hull->GetFaceCount(), 0);
        EXPECT_EQ(hull->GetVolume(), 0.0f);
        ExpectNear3(hull->SupportVertex(phVector(1, 0, 0, 0)), phVector(0, 0, 0, 0), 0.0f);
        phContactPoint contact;
        EXPECT_FLOAT_EQ(hull->RayCast(phVector(-5, 0, 0, 1), phVector(5, 0, 0, 1), contact, nullptr, nullptr, nullptr),
                        1.2f);
        phVector out[12];
        EXPECT_EQ(hull->CalculatePlaneIntersection(phVector(0, 1, 0, 0), phVector(0, 0, 0, 1), out), 0);
        phVector lo, hi;
        hull->CalcAABB(RigidMatrix(0, 0, 0, 4, 5, 6), lo, hi);
        ExpectNear3(lo, phVector(4, 5, 6, 0), 0.0f);
        ExpectNear3(hi, phVector(4, 5, 6, 0), 0.0f);
    }
    // A stride too small for a point reads nothing.
    const float points[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    ShapeRef<phCollisionConvexHull> hull(new phCollisionConvexHull(0, 4, 8, points, phGetIdentityMatrix()));
    EXPECT_TRUE(hull->IsEmpty());
}

TEST(ConvexHull, ATetrahedronWithAPointOnAFace) {
    // General position: no face is perpendicular to a search direction.
    std::vector<float> points = {0.1f, 0.2f, 0.05f, 2.3f, 0.4f, 0.2f, 0.7f, 2.1f, 0.3f, 0.9f, 0.6f, 1.9f};
    const phVector a(&points[0], 0), b(&points[3], 0), c(&points[6], 0);
    const phVector inside = (a + b + c).Scale(1.0f / 3.0f);
    points.insert(points.end(), {inside.x, inside.y, inside.z});
    ShapeRef<phCollisionConvexHull> hull(NewHull(points));
    EXPECT_EQ(hull->GetVertexCount(), 4);
    EXPECT_EQ(hull->GetEdgeCount(), 12);
    EXPECT_EQ(hull->GetFaceCount(), 4);
    ExpectValidHull(*hull, points, 1e-3f);
}

TEST(ConvexHull, RandomCloudsInEveryScaleFrame) {
    std::mt19937 rng(9);
    struct Case {
        phVector half;  // the cloud's half size per axis
        int count;
        bool sphere;
    } cases[] = {{phVector(0.5f, 0.5f, 0.5f, 0), 300, true}, {phVector(10, 10, 10, 0), 400, true},
                 {phVector(256, 256, 256, 0), 300, true},    {phVector(0.05f, 3.0f, 300.0f, 0), 300, false},
                 {phVector(1, 1, 1, 0), 1000, false},        {phVector(40, 0.2f, 40, 0), 200, true}};
    for (const Case& c : cases) {
        std::vector<float> points;
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < c.count; i++) {
            phVector d =
                c.sphere ? RandomUnit(rng).Scale(std::cbrt(0.5f + 0.5f * u(rng))) : phVector(u(rng), u(rng), u(rng), 0);
            points.insert(points.end(), {d.x * c.half.x, d.y * c.half.y, d.z * c.half.z});
        }
        ShapeRef<phCollisionConvexHull> hull(NewHull(points));
        SCOPED_TRACE(testing::Message() << c.half.x << " " << c.half.y << " " << c.half.z);
        // The builder's tolerances (0.01 to weld, 0.001 above a face) hold in
        // its working frame: in the cloud's frame they grow by 1 / scale.
        float tolerance = 0.0f;
        for (int a = 0; a < 3; a++) {
            const float h = c.half[a];
            const float scale = h < 1.0f ? 1.0f / (h + 1e-6f) : (h > 128.0f ? 128.0f / h : h);
            tolerance = std::max(tolerance, 0.02f / scale);
        }
        ExpectValidHull(*hull, points, tolerance);
        // Every hull vertex is one of the points, to within the quantum.
        for (int i = 0; i < hull->GetVertexCount(); i++) {
            const phVector& v = hull->GetVertices()[i];
            float best = 1e30f;
            for (std::size_t k = 0; k < points.size(); k += 3)
                best = std::min(best, (v - phVector(&points[k], 0)).Length());
            EXPECT_LT(best, tolerance) << i;
        }
        // The volume lies between the sphere's (or box's) inner part and the whole.
        const float box = 8.0f * c.half.x * c.half.y * c.half.z;
        EXPECT_LT(hull->GetVolume(), box * (c.sphere ? 0.53f : 1.0f));
        EXPECT_GT(hull->GetVolume(), box * (c.sphere ? 0.3f : 0.8f));
    }
}

TEST(ConvexHull, ScaleFramesGiveThePointsBackWithinTheQuantum) {
    // Corners of boxes with half sizes 0.5, 10 and 256, off centre.
    for (float h : {0.5f, 10.0f, 256.0f}) {
        std::vector<float> points = CubeCorners(h);
        for (std::size_t i = 0; i < points.size(); i += 3) {
            points[i] += 3.0f;
            points[i + 1] -= 1.0f;
        }
        ShapeRef<phCollisionConvexHull> hull(NewHull(points));
        ASSERT_EQ(hull->GetVertexCount(), 8) << h;
        const float scale = h < 1.0f ? 1.0f / (h + 1e-6f) : (h > 128.0f ? 128.0f / h : h);
        const float quantum = 1.0f / (2048.0f * scale);
        for (int i = 0; i < 8; i++) {
            const phVector& v = hull->GetVertices()[i];
            float best = 1e30f;
            for (std::size_t k = 0; k < points.size(); k += 3)
                best = std::min(best, std::max(std::fabs(v.x - points[k]), std::max(std::fabs(v.y - points[k + 1]),
                                                                                    std::fabs(v.z - points[k + 2]))));
            EXPECT_LE(best, quantum * 1.01f + 1e-6f * h) << h;
        }
    }
}

namespace {
std::vector<std::vector<float>> gFaces;
void KeepFace(const DynBody*, int count, const float* v, int) { gFaces.emplace_back(v, v + 3 * count); }
}  // namespace

TEST(ConvexHull, FacesGoThroughTheOffsetAndTheBody) {
    std::vector<float> points = CubeCorners(0.5f);
    ShapeRef<phCollisionConvexHull> hull(NewHull(points, RigidMatrix(0, 0, 0, 10, 0, 0)));
    phBody body;
    body.m_matrix = RigidMatrix(0, 0, 0, 0, 5, 0);
    gFaces.clear();
    hull->DebugCollision(body, KeepFace);
    ASSERT_EQ(gFaces.size(), 12u);
    for (const auto& f : gFaces) {
        ASSERT_EQ(f.size(), 9u);
        for (int i = 0; i < 3; i++) {
            // Within the quantum of the builder's frame (1 / 4096 here).
            EXPECT_NEAR(std::fabs(f[3 * i] - 10.0f), 0.5f, 3e-4f);
            EXPECT_NEAR(std::fabs(f[3 * i + 1] - 5.0f), 0.5f, 3e-4f);
        }
    }
    // With the offset the centre of mass follows.
    phVector inertia, origin;
    hull->CalculateInertia(inertia, origin);
    ExpectNear3(origin, phVector(10, 0, 0, 0), 3e-4f);
}

// The support of a hull is the vertex furthest along the direction: small
// skeletons scan every vertex four at a time (padded past the last), larger
// ones climb from edge to edge, and where several vertices are furthest the
// climb decides between them. Whatever the path, the answer is a vertex
// with the highest product: clouds whose hulls keep 4 to 70-odd vertices
// (either side of the scan's limit, every remainder of four), directions
// at random, along the axes (a cube's faces: four corners tie) and along
// each face's normal (three or more vertices level within a rounding), and
// ones that are not numbers, which must still name a vertex.
TEST(ConvexHull, SupportIsAFurthestVertexOnEveryPath) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<std::vector<float>> clouds{CubeCorners(0.5f)};
    for (int count : {4, 5, 6, 7, 9, 13, 24, 40, 70, 90, 120, 200}) {
        std::vector<float> points;
        for (int i = 0; i < count; i++) {
            // On a sphere: every point a vertex, up to the welds.
            const phVector d = RandomUnit(rng);
            points.insert(points.end(), {0.4f * d.x, 0.3f * d.y, 0.4f * d.z});
        }
        clouds.push_back(points);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<int> vertexCounts;
    for (const std::vector<float>& points : clouds) {
        ShapeRef<phCollisionConvexHull> hull(NewHull(points));
        const int n = hull->GetVertexCount();
        vertexCounts.push_back(n);
        const phVector* v = hull->GetVertices();
        std::vector<phVector> dirs;
        for (int i = 0; i < 200; i++) dirs.push_back(RandomUnit(rng));
        for (int a = 0; a < 3; a++)
            for (float s : {-1.0f, 1.0f}) {
                phVector d(0.0f, 0.0f, 0.0f, 0.0f);
                d[a] = s;
                dirs.push_back(d);
            }
        for (const std::vector<phVector>& t : Triangles(*hull)) dirs.push_back((t[1] - t[0]).Cross(t[2] - t[0]));
        for (const phVector& d : dirs) {
            const phVector s = hull->SupportVertex(d);
            float most = v[0].Dot(d);
            for (int i = 1; i < n; i++) most = std::max(most, v[i].Dot(d));
            bool isVertex = false;
            for (int i = 0; i < n; i++) isVertex = isVertex || (v[i].x == s.x && v[i].y == s.y && v[i].z == s.z);
            ASSERT_TRUE(isVertex) << n << " vertices, direction " << d.x << " " << d.y << " " << d.z;
            ASSERT_EQ(s.Dot(d), most) << n << " vertices, direction " << d.x << " " << d.y << " " << d.z;
        }
        for (const phVector& d : {phVector(nan, 0.0f, 0.0f, 0.0f), phVector(0.2f, nan, 1.0f, 0.0f)}) {
            const phVector s = hull->SupportVertex(d);
            bool isVertex = false;
            for (int i = 0; i < n; i++) isVertex = isVertex || (v[i].x == s.x && v[i].y == s.y && v[i].z == s.z);
            EXPECT_TRUE(isVertex) << n << " vertices";
        }
    }
    // The sweep spans both paths and every remainder of four on the scan's.
    std::set<int> remainders;
    for (int n : vertexCounts)
        if (n <= 64) remainders.insert(n % 4);
    EXPECT_EQ(remainders.size(), 4u);
    EXPECT_GT(*std::max_element(vertexCounts.begin(), vertexCounts.end()), 64);
}
