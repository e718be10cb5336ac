// Face deletion, triangulation, quadric simplification and coplanar merging.
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

using namespace meshtest;

// ---- deletion ----------------------------------------------------------------

TEST(PolyhedraDelete, DeletingFacesOpensThemAndDropsEdgesOpenOnBothSides) {
    phPolyhedra lone;
    Build(lone, {{0, 1, 2}});
    lone.DeleteFace(lone.FindEdge(0, 1));
    EXPECT_EQ(lone.GetEdgeCount(), 0);

    Pool pool;
    FaceList tetra = Tetrahedron(pool);
    phPolyhedra mesh;
    Build(mesh, tetra);
    mesh.DeleteFace(mesh.FindEdge(0, 2));  // face 0, 2, 1
    EXPECT_EQ(mesh.GetEdgeCount(), 12);
    EXPECT_EQ(Loops(mesh, true), (std::vector<std::vector<int>>{{0, 2, 1}}));
    EXPECT_EQ(mesh.FindEdge(0, 2)->face, -1);
    EXPECT_TRUE(mesh.SanityCheck());

    // The neighbour across 0-1 next: their shared pair goes.
    mesh.DeleteFace(mesh.FindEdge(0, 1));  // face 0, 1, 3
    EXPECT_EQ(mesh.FindEdge(0, 1), nullptr);
    EXPECT_EQ(mesh.FindEdge(1, 0), nullptr);
    EXPECT_EQ(mesh.GetEdgeCount(), 10);
    EXPECT_EQ(Loops(mesh, true), (std::vector<std::vector<int>>{{0, 2, 1, 3}}));
    EXPECT_TRUE(mesh.SanityCheck());

    // Deleting an open side does nothing; so does deleting an absent edge.
    const std::vector<long long> before = Keys(mesh);
    mesh.DeleteFace(mesh.FindEdge(0, 2));
    mesh.DeleteEdge(5, 6);
    EXPECT_EQ(Keys(mesh), before);
}

TEST(PolyhedraDelete, DeleteSmallFacesUsesTheAreaTolerance) {
    struct Case {
        float area;
        bool kept;
    } cases[] = {{0.00005f, false}, {0.0002f, true}};
    for (const Case& c : cases) {
        Pool pool;
        pool.Add(0, 0, 0);
        pool.Add(1, 0, 0);
        pool.Add(0, 2 * c.area, 0);
        phPolyhedra mesh;
        Build(mesh, {{0, 1, 2}});
        mesh.DeleteSmallFaces(pool.Data(), 12, 0.0001f);
        EXPECT_EQ(mesh.GetEdgeCount(), c.kept ? 6 : 0) << c.area;
    }
}

TEST(PolyhedraDelete, RemoveDegenerateTrianglesCollapsesTheShortSideOrOpensTheTriangle) {
    // A flat grid with one vertex moved almost onto its neighbour: the
    // triangles beside the tiny side are degenerate.
    Pool pool;
    FaceList faces = FlatGrid(pool, 3);
    float* moved = pool.Data() + 3 * 5;  // vertex (1, 1)
    moved[0] = 2.0f - 1e-4f;             // next to vertex (2, 1)
    phPolyhedra mesh;
    Build(mesh, faces);
    const double area = TotalArea(mesh, pool.Data());
    phPolyhedraSummary summary(mesh);
    mesh.RemoveDegenerateTriangles(summary, pool.Data(), 12, 0.01f);
    EXPECT_TRUE(mesh.SanityCheck());
    EXPECT_LT(mesh.GetFaceCount(), 18);
    EXPECT_NEAR(TotalArea(mesh, pool.Data()), area, 1e-3);
    for (const std::vector<int>& loop : Loops(mesh)) EXPECT_GT(LoopArea(loop, pool.Data()), 0.005) << loop[0];
    phPolyhedraSummary fresh(mesh);
    EXPECT_EQ(summary.faceCount, fresh.faceCount);
    EXPECT_EQ(summary.edgeCount, fresh.edgeCount);

    // A lone sliver can lose no side: it becomes a hole.
    Pool sliver;
    sliver.Add(0, 0, 0);
    sliver.Add(1, 0, 0);
    sliver.Add(0.5f, 1e-5f, 0);
    phPolyhedra lone;
    Build(lone, {{0, 1, 2}});
    phPolyhedraSummary loneSummary(lone);
    lone.RemoveDegenerateTriangles(loneSummary, sliver.Data(), 12, 0.01f);
    EXPECT_EQ(lone.GetEdgeCount(), 0);
    EXPECT_EQ(loneSummary.edgeCount, 0);
}

// ---- triangulation -------------------------------------------------------------

TEST(PolyhedraTriangulate, SquareIsCutAtTheCornerScoredLast) {
    Pool pool;
    pool.Add(0, 0, 0);
    pool.Add(1, 0, 0);
    pool.Add(1, 1, 0);
    pool.Add(0, 1, 0);
    phPolyhedra mesh;
    int v[4] = {0, 1, 2, 3};
    std::uint64_t user[4] = {10, 11, 12, 13};
    phEdge* start = mesh.AddFace(4, v, user);
    mesh.EndFace();
    phEarHeap heap;
    EXPECT_EQ(mesh.TriangulateFace(start, pool.Data(), 3, heap), nullptr);
    // Equal scores: the ear is the corner at the origin of start.prev (3),
    // cut along the diagonal 2-0.
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(mesh.FindEdge(0, 2)->face, 1);
    EXPECT_EQ(mesh.FindEdge(2, 0)->face, 1);
    EXPECT_EQ(mesh.FindEdge(0, 2)->userData, 10u);  // corners keep their values
    EXPECT_EQ(mesh.FindEdge(2, 0)->userData, 12u);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(PolyhedraTriangulate, ConvexQuadrilateralLosesItsSharpestCorner) {
    // A kite: the corner at 3 turns by 90 degrees (score 1), those at 0 and
    // 2 by less (0.86), the one at 1 by more (0.47). The ear at 3 gives the
    // diagonal 0-2; ears at 0 or 2 would give 1-3.
    Pool pool;
    pool.Add(0, 0, 0);
    pool.Add(4, 1, 0);
    pool.Add(0, 2, 0);
    pool.Add(-1, 1, 0);
    phPolyhedra mesh;
    int v[4] = {0, 1, 2, 3};
    phEdge* start = mesh.AddFace(4, v);
    mesh.EndFace();
    phEarHeap heap;
    EXPECT_EQ(mesh.TriangulateFace(start, pool.Data(), 3, heap), nullptr);
    EXPECT_NE(mesh.FindEdge(0, 2), nullptr);
}

TEST(PolyhedraTriangulate, LShapedFaceIsCutOnlyAtEmptyEars) {
    // An L (reflex corner at 4) and a U (two reflex corners).
    struct Case {
        const char* what;
        std::vector<std::array<float, 2>> points;
    } cases[] = {
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
        {"U", {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}},
    };
    for (const Case& c : cases) {
        Pool pool;
        std::vector<int> v;
        for (const auto& p : c.points) v.push_back(pool.Add(p[0], p[1], 0));
        phPolyhedra mesh;
        mesh.AddFace(static_cast<int>(v.size()), v.data());
        mesh.EndFace();
        const double area = TotalArea(mesh, pool.Data());
        mesh.Triangulate(pool.Data(), 12, nullptr);
        EXPECT_TRUE(mesh.SanityCheck()) << c.what;
        std::vector<std::vector<int>> triangles = Loops(mesh);
        EXPECT_EQ(triangles.size(), v.size() - 2) << c.what;
        const double up[3] = {0, 0, 1};
        for (const std::vector<int>& t : triangles) EXPECT_TRUE(IsConvex(t, pool.Data(), up)) << c.what;
        EXPECT_NEAR(TotalArea(mesh, pool.Data()), area, 1e-6) << c.what;
    }
}

TEST(PolyhedraTriangulate, FaceWithoutNormalFailsWholeAndIsSavedOrDeleted) {
    Pool pool;
    for (int i = 0; i < 4; i++) pool.Add(static_cast<float>(i), 0, 0);
    int v[4] = {0, 1, 2, 3};
    {
        phPolyhedra mesh;
        phEdge* start = mesh.AddFace(4, v);
        mesh.EndFace();
        const std::vector<long long> before = Keys(mesh);
        phEarHeap heap;
        EXPECT_EQ(mesh.TriangulateFace(start, pool.Data(), 3, heap), start);
        EXPECT_EQ(Keys(mesh), before);

        phList<phEdge*> failed;
        mesh.FindUntriangulableFaces(failed, pool.Data(), 12);
        ASSERT_EQ(failed.GetCount(), 1);
        EXPECT_GT(failed.GetFirst()->GetInfo()->face, 0);
        EXPECT_EQ(Keys(mesh), before);
    }
    {
        phPolyhedra mesh, saved;
        mesh.AddFace(4, v);
        mesh.EndFace();
        mesh.Triangulate(pool.Data(), 12, &saved);
        saved.EndFace();
        EXPECT_EQ(mesh.GetEdgeCount(), 0);
        EXPECT_EQ(Loops(saved), (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
    }
    {
        phPolyhedra mesh;
        mesh.AddFace(4, v);
        mesh.EndFace();
        mesh.Triangulate(pool.Data(), 12, nullptr);
        EXPECT_EQ(mesh.GetEdgeCount(), 0);
    }
}

// ---- simplification ------------------------------------------------------------

TEST(PolyhedraSimplify, FlatGridLosesInnerVerticesButKeepsItsOutline) {
    const int edgeNodes = EdgeNodesInUse();
    const int handleNodes = HandleNodesInUse();
    {
        Pool pool;
        phPolyhedra mesh;
        Build(mesh, FlatGrid(pool, 6));
        const double area = TotalArea(mesh, pool.Data());
        mesh.SimplifyByQuadricError(pool.Data(), 12, 0.001f);
        EXPECT_TRUE(mesh.SanityCheck());
        std::set<int> used;
        for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
            used.insert(node->GetInfo().vertex);
            EXPECT_EQ(node->GetInfo().userData, 0u);
        }
        EXPECT_LT(used.size(), 49u);
        // The corners stay; every vertex on the open boundary was there.
        for (int corner : {0, 6, 42, 48}) EXPECT_TRUE(used.count(corner)) << corner;
        for (const std::vector<int>& loop : Loops(mesh, true))
            for (int v : loop) {
                const float* p = pool.At(v);
                EXPECT_TRUE(p[0] == 0 || p[0] == 6 || p[1] == 0 || p[1] == 6) << v;
            }
        EXPECT_NEAR(TotalArea(mesh, pool.Data()), area, 1e-4);
        EXPECT_EQ(HandleNodesInUse(), handleNodes);
    }
    EXPECT_EQ(EdgeNodesInUse(), edgeNodes);
}

TEST(PolyhedraSimplify, CreaseAndSurfaceShapeAreKept) {
    // A grid folded at a right angle along y = 3: the two planes keep their
    // areas whatever collapses.
    Pool pool;
    FaceList faces = FlatGrid(pool, 6);
    for (int v = 0; v < pool.Count(); v++) {
        float* p = pool.Data() + 3 * v;
        if (p[1] > 3) {
            p[2] = p[1] - 3;
            p[1] = 3;
        }
    }
    phPolyhedra mesh;
    Build(mesh, faces);
    mesh.SimplifyByQuadricError(pool.Data(), 12, 0.001f);
    EXPECT_TRUE(mesh.SanityCheck());
    double flat = 0, wall = 0;
    for (const std::vector<int>& loop : Loops(mesh)) {
        double n[3];
        LoopNormal(loop, pool.Data(), n);
        (std::fabs(n[2]) > 0.99 ? flat : wall) += LoopArea(loop, pool.Data());
        EXPECT_TRUE(std::fabs(n[2]) > 0.99 || std::fabs(n[1]) > 0.99) << "a face across the crease";
    }
    EXPECT_NEAR(flat, 18.0, 1e-4);
    EXPECT_NEAR(wall, 18.0, 1e-4);
}

TEST(PolyhedraSimplify, CollapseRefusals) {
    Pool pool;
    pool.Add(0, 0, 0);
    pool.Add(1, 0, 0);
    pool.Add(0.5f, 1, 0);
    pool.Add(0.5f, -1, 0);
    pool.Add(1.0005f, 0, 0);
    phPolyhedra quad;
    Build(quad, {{0, 1, 2}, {1, 0, 3}});
    // Both faces around vertex 0 vanish with the edge 0-1: nothing tested.
    EXPECT_EQ(quad.IsCollapseRefused(quad.FindEdge(0, 1), pool.Data()), 1);

    // An edge shorter than 0.001 never collapses.
    phPolyhedra strip;
    Build(strip, {{0, 1, 2}, {1, 4, 2}, {1, 0, 3}, {4, 1, 3}});
    EXPECT_EQ(strip.IsCollapseRefused(strip.FindEdge(1, 4), pool.Data()), 1);

    // Around vertex 0: a quadrilateral 0-1-2-3 cut into two triangles that
    // share its face id, and three triangles. Moving 0 onto 1 folds the
    // triangle 0-2-3, the sibling of a triangle that vanishes with the edge.
    Pool fan;
    fan.Add(0, 0, 0);
    fan.Add(2, 0, 0);
    fan.Add(0.3f, 0.3f, 0);
    fan.Add(-1, 1, 0);
    fan.Add(-1, -1, 0);
    fan.Add(1, -1, 0);
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}});
    mesh.Triangulate(fan.Data(), 12, nullptr);
    ASSERT_NE(mesh.FindEdge(0, 2), nullptr);
    EXPECT_EQ(mesh.FindEdge(0, 2)->face, mesh.FindEdge(0, 1)->face);
    EXPECT_EQ(mesh.IsCollapseRefused(mesh.FindEdge(0, 1), fan.Data()), 1);
    EXPECT_EQ(mesh.IsCollapseRefused(mesh.FindEdge(0, 4), fan.Data()), 0);
}

// ---- coplanar merging ------------------------------------------------------------

namespace {
// Two triangles over 0-1 with a given third vertex on each side; returns the
// merged loops.
std::vector<std::vector<int>> MergeTwo(const float (&c)[3], const float (&d)[3]) {
    Pool pool;
    pool.Add(0, 0, 0);
    pool.Add(10, 0, 0);
    pool.Add(c[0], c[1], c[2]);
    pool.Add(d[0], d[1], d[2]);
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}, {1, 0, 3}});
    mesh.MergeCoplanarFaces(pool.Data(), 12, nullptr);
    UnifyLoopIds(mesh);
    EXPECT_TRUE(mesh.SanityCheck());
    return Loops(mesh);
}
}  // namespace

TEST(PolyhedraMerge, TwoTrianglesMergeOnlyWhenCoplanarAndConvex) {
    typedef std::vector<std::vector<int>> Faces;
    const Faces merged = {{0, 3, 1, 2}};
    const Faces apart = {{0, 1, 2}, {0, 3, 1}};
    struct Case {
        const char* what;
        float c[3];
        float d[3];
        Faces expected;
    } cases[] = {
        {"convex quadrilateral", {5, 5, 0}, {5, -5, 0}, merged},
        {"dart (concave)", {5, 5, 0}, {12, -1, 0}, apart},
        // tan(0.7 deg) * 5 = 0.061; tan(0.9 deg) * 5 = 0.079
        {"tilted 0.7 degrees", {5, 5, 0}, {5, -5, 0.061f}, merged},
        {"tilted 0.9 degrees", {5, 5, 0}, {5, -5, 0.079f}, apart},
        // Normals within 0.57 degrees, but each triangle has its far vertex
        // 0.1 off the other's plane (either can seed a group).
        {"vertex 0.1 off the plane", {5, 10, 0.1f}, {5, -10, 0}, apart},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeTwo(c.c, c.d), c.expected) << c.what;
}

TEST(PolyhedraMerge, EmptyAndSingleFaceMeshesStayAsTheyAre) {
    Pool pool;
    pool.Add(0, 0, 0);
    pool.Add(1, 0, 0);
    pool.Add(0, 1, 0);
    phPolyhedra empty;
    empty.MergeCoplanarFaces(pool.Data(), 12, nullptr);
    EXPECT_EQ(empty.GetEdgeCount(), 0);

    phPolyhedra one;
    Build(one, {{0, 1, 2}});
    const std::vector<long long> before = Keys(one);
    one.MergeCoplanarFaces(pool.Data(), 12, nullptr);
    EXPECT_EQ(Keys(one), before);
}

TEST(PolyhedraMerge, FlatGridBecomesFewConvexFacesOfTheSameArea) {
    Pool pool;
    phPolyhedra mesh;
    Build(mesh, FlatGrid(pool, 8));
    mesh.MergeCoplanarFaces(pool.Data(), 12, nullptr);
    UnifyLoopIds(mesh);
    EXPECT_TRUE(mesh.SanityCheck());
    std::vector<std::vector<int>> faces = Loops(mesh);
    EXPECT_LT(faces.size(), 10u);
    const double up[3] = {0, 0, 1};
    double area = 0;
    for (const std::vector<int>& f : faces) {
        EXPECT_TRUE(IsConvex(f, pool.Data(), up, 0.09));
        area += LoopArea(f, pool.Data());
    }
    EXPECT_NEAR(area, 64.0, 1e-4);
}
