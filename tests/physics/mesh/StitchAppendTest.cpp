// Stitching open edges, appending meshes and splitting edges.
#include "MeshFixtures.h"

#include <gtest/gtest.h>

using namespace meshtest;

namespace {
// Two triangles over the same edge position (0,0)-(1,0), built with copies
// of its two vertices; the second edge's copies lie `gap` away along y.
struct SplitPair {
    Pool pool;
    phPolyhedra mesh;
    // The second triangle is wound 3-4-5, so its edge 3-4 runs from (1,-gap) to (0,-gap), against
    // edge 0-1 of the first. Two faces can share a side only when they cross it in opposite
    // directions, so this winding is what lets the pair be stitched.
    explicit SplitPair(float gap) {
        pool.Add(0, 0, 0);      // 0
        pool.Add(1, 0, 0);      // 1
        pool.Add(0.5f, 1, 0);   // 2
        pool.Add(1, -gap, 0);   // 3 (copy of 1)
        pool.Add(0, -gap, 0);   // 4 (copy of 0)
        pool.Add(0.5f, -1, 0);  // 5
        Build(mesh, {{0, 1, 2}, {3, 4, 5}});
    }
};
}  // namespace

TEST(PolyhedraStitch, TouchingTrianglesWithCopiedVerticesBecomeNeighbours) {
    SplitPair pair(0.0f);
    pair.mesh.StitchOpenEdges(pair.pool.Data(), 12, 0.001f);
    EXPECT_TRUE(pair.mesh.SanityCheck());
    // Edges are counted per direction. Apart, the triangles have 6 sides, or 12 directed edges;
    // joined, they have 5 sides, or 10.
    EXPECT_EQ(pair.mesh.GetEdgeCount(), 10);
    // Each loose triangle has its own open loop around it; the stitch must merge the two into one
    // outline.
    EXPECT_EQ(pair.mesh.GetOpenFaceCount(), 1);
    // One real pair now: the shared side, whichever copy's indices it kept.
    int shared = 0;
    for (phPolyhedra::phEdgeNode* node = pair.mesh.Minimum(); node; node = node->Next()) {
        const phEdge& e = node->GetInfo();
        // Open sides carry a negative face id, so only a side with a real face on both halves
        // counts as shared.
        if (e.face > 0 && e.twin->face > 0) {
            shared++;
            const float* a = pair.pool.At(e.vertex);
            const float* b = pair.pool.At(e.twin->vertex);
            // Vertices 2 and 5 lie at y = 1 and y = -1, so y = 0 at both ends identifies the
            // shared side without assuming which copies survived.
            EXPECT_EQ(a[1], 0.0f);
            EXPECT_EQ(b[1], 0.0f);
        }
    }
    // The walk visits both directed halves, so a single shared side is counted twice.
    EXPECT_EQ(shared, 2);
    phPolyhedraSummary summary(pair.mesh);
    // The pool still holds six positions, but the mesh may refer to only four: 2, 5 and one copy
    // of each shared end.
    EXPECT_EQ(summary.vertexCount, 4);
}

TEST(PolyhedraStitch, ToleranceDecidesAndBelow0001ActsAs0001) {
    struct Case {
        float gap;
        float tolerance;
        bool stitched;
    } cases[] = {
        {0.0005f, 0.001f, true}, {0.002f, 0.001f, false},     {0.00005f, 0.0f, true},
        {0.0002f, 0.0f, false},  {0.00005f, -0.00001f, true},
    };
    for (const Case& c : cases) {
        SplitPair pair(c.gap);
        // The last three cases bracket the smallest tolerance: with 0 passed in, a gap of 0.00005
        // closes and one of 0.0002 stays open, and a negative tolerance still closes 0.00005.
        pair.mesh.StitchOpenEdges(pair.pool.Data(), 12, c.tolerance);
        EXPECT_TRUE(pair.mesh.SanityCheck());
        EXPECT_EQ(pair.mesh.GetEdgeCount(), c.stitched ? 10 : 12) << c.gap << " " << c.tolerance;
    }
}

TEST(PolyhedraStitch, ClosedMeshIsLeftAsItIs) {
    Pool pool;
    phPolyhedra mesh;
    Build(mesh, Tetrahedron(pool));
    // Both snapshots are needed: the keys show a change in the set of edges, the loops a change in
    // how faces run through them.
    const std::vector<long long> before = Keys(mesh);
    const std::vector<std::vector<int>> faces = Loops(mesh);
    mesh.StitchOpenEdges(pool.Data(), 12, 0.01f);
    EXPECT_EQ(Keys(mesh), before);
    EXPECT_EQ(Loops(mesh), faces);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(PolyhedraStitch, StripCutIntoPiecesIsZippedBackWhole) {
    // A 6 x 2 grid whose three column pairs were built with their own copies
    // of the seam vertices.
    Pool pool;
    FaceList faces;
    for (int piece = 0; piece < 3; piece++) {
        // Taken before the piece adds its nine vertices, so no index is shared between pieces.
        // Piece 0 covers x = 0 to 2 and piece 1 covers x = 2 to 4, which puts two copies of each
        // vertex on the seam at x = 2.
        int base = pool.Count();
        for (int j = 0; j <= 2; j++)
            for (int i = 0; i <= 2; i++) pool.Add(static_cast<float>(2 * piece + i), static_cast<float>(j), 0);
        for (int j = 0; j < 2; j++)
            for (int i = 0; i < 2; i++) {
                // Corners of one cell, three vertices to a row. In piece 1, base is 9, so its
                // first cell is a = 9, b = 10, c = 12, d = 13, cut along the diagonal 9-13.
                int a = base + j * 3 + i, b = a + 1, c = a + 3, d = c + 1;
                faces.push_back({a, b, d});
                faces.push_back({a, d, c});
            }
    }
    phPolyhedra mesh;
    Build(mesh, faces);
    mesh.StitchOpenEdges(pool.Data(), 12, 0.001f);
    EXPECT_TRUE(mesh.SanityCheck());
    EXPECT_EQ(mesh.GetOpenFaceCount(), 1);
    phPolyhedraSummary summary(mesh);
    // The pool has 27 vertices, 6 of them second copies on the two seams. Each seam is two edges
    // long, so its middle vertex must end up with one index for both edges or the count exceeds
    // 21.
    EXPECT_EQ(summary.vertexCount, 7 * 3);
    EXPECT_EQ(summary.edgeCount, 2 * (18 + 14 + 12));  // rows, columns, diagonals
}

// ---- appending ------------------------------------------------------------------

TEST(PolyhedraAppend, OpenTriangleIntoAnEmptyMesh) {
    Pool source;
    source.Add(5, 0, 0);
    source.Add(6, 0, 0);
    source.Add(5, 1, 0);
    phPolyhedra triangle;
    Build(triangle, {{0, 1, 2}});

    phPolyhedra mesh;
    phPolyhedraSummary summary(mesh);
    std::vector<float> pool(3 * 8, 0.0f);
    mesh.AppendMesh(summary, pool.data(), 12, triangle, source.Data(), 12);
    EXPECT_TRUE(mesh.SanityCheck());
    // The summary's face count includes the open loop around the triangle as well as the triangle
    // itself.
    EXPECT_EQ(summary.faceCount, 2);
    EXPECT_EQ(summary.edgeCount, 6);
    EXPECT_EQ(summary.vertexCount, 3);
    EXPECT_EQ(summary.vertexIndexLimit, 3);
    ASSERT_EQ(summary.openLoops.GetCount(), 1);
    EXPECT_LT(summary.openLoops.GetFirst()->GetInfo()->face, 0);
    std::vector<std::vector<int>> faces = Loops(mesh);
    ASSERT_EQ(faces.size(), 1u);
    // The area is measured in the destination pool, so it also proves that the positions were
    // copied; legs of length 1 give exactly 0.5.
    EXPECT_EQ(LoopArea(faces[0], pool.data()), 0.5);
}

TEST(PolyhedraAppend, AppendingTwiceGivesTwoDisjointCopiesAndAnUpToDateCensus) {
    Pool source;
    phPolyhedra tetra;
    Build(tetra, Tetrahedron(source));
    phPolyhedra openSource;
    Build(openSource, {{0, 1, 2}, {1, 0, 3}});

    phPolyhedra mesh;
    // Taken while the mesh is empty and then passed through all three appends, so it has to be
    // kept current by each of them.
    phPolyhedraSummary summary(mesh);
    std::vector<float> pool(3 * 32, 0.0f);
    mesh.AppendMesh(summary, pool.data(), 12, tetra, source.Data(), 12);
    mesh.AppendMesh(summary, pool.data(), 12, tetra, source.Data(), 12);
    mesh.AppendMesh(summary, pool.data(), 12, openSource, source.Data(), 12);
    EXPECT_TRUE(mesh.SanityCheck());

    std::vector<std::vector<int>> faces = Loops(mesh);
    std::set<int> first, second;
    for (const std::vector<int>& f : faces)
        for (int v : f) (v < 4 ? first : second).insert(v);
    EXPECT_EQ(first, (std::set<int>{0, 1, 2, 3}));
    // Four faces from each tetrahedron and two from the open pair.
    EXPECT_EQ(faces.size(), 10u);
    EXPECT_EQ(mesh.GetOpenFaceCount(), 1);
    // Same positions under the new indices.
    for (int v = 0; v < 4; v++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(pool[3 * (v + 4) + k], pool[3 * v + k]);

    // A recount from the finished mesh, against which the running summary is checked.
    phPolyhedraSummary fresh(mesh);
    EXPECT_EQ(summary.faceCount, fresh.faceCount);
    EXPECT_EQ(summary.edgeCount, fresh.edgeCount);
    EXPECT_EQ(summary.vertexCount, fresh.vertexCount);
    EXPECT_EQ(summary.vertexIndexLimit, fresh.vertexIndexLimit);
    EXPECT_EQ(summary.openLoops.GetCount(), 1);
}

TEST(PolyhedraAppend, SourceFaceTheMeshRefusesLeavesAConsistentMesh) {
    // A fan of three triangles around vertex 3, two of its spokes deleted:
    // one loop runs 3-0-1-2-0-3, using the spoke 3-0 both ways, which a
    // face may not.
    Pool source;
    source.Add(1, 0, 0);
    source.Add(0, 1, 0);
    source.Add(-1, -1, 0);
    source.Add(0, 0, 0);
    phPolyhedra fan;
    Build(fan, {{3, 0, 1}, {3, 1, 2}, {3, 2, 0}});
    fan.DeleteEdge(3, 1);
    fan.DeleteEdge(3, 2);
    UnifyLoopIds(fan);

    phPolyhedra mesh;
    phPolyhedra lone;
    Build(lone, {{0, 1, 2}});
    phPolyhedraSummary summary(mesh);
    std::vector<float> pool(3 * 16, 0.0f);
    // A good triangle goes in first, so the refused face meets a mesh with contents that must
    // survive.
    mesh.AppendMesh(summary, pool.data(), 12, lone, source.Data(), 12);
    mesh.AppendMesh(summary, pool.data(), 12, fan, source.Data(), 12);
    EXPECT_TRUE(mesh.SanityCheck());
    phPolyhedraSummary fresh(mesh);
    EXPECT_EQ(summary.faceCount, fresh.faceCount);
    EXPECT_EQ(summary.edgeCount, fresh.edgeCount);
    // Only the lone triangle remains; this count leaves out open loops, unlike the summary's.
    EXPECT_EQ(mesh.GetFaceCount(), 1);
}

// ---- splitting ------------------------------------------------------------------

TEST(PolyhedraSplit, SplitAndTriangulateGivesFourTrianglesAroundTheNewVertex) {
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}, {1, 0, 3}});
    const int lastId = mesh.GetLastFaceId();
    mesh.SplitEdgeAndTriangulate(4, mesh.FindEdge(0, 1));
    EXPECT_TRUE(mesh.SanityCheck());
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 3, 4}, {0, 4, 2}, {1, 2, 4}, {1, 4, 3}}));
    std::set<int> ids;
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next())
        if (node->GetInfo().face > 0) ids.insert(node->GetInfo().face);
    EXPECT_EQ(ids.size(), 4u);
    // The two original faces keep their ids and the two extra triangles get new ones, above the
    // last id in use before the split.
    EXPECT_TRUE(ids.count(1) && ids.count(2));
    EXPECT_GT(*ids.rbegin(), lastId);
    EXPECT_EQ(mesh.GetOpenFaceCount(), 1);
}

TEST(PolyhedraSplit, SplitAloneGivesTwoLoopsThroughTheNewVertex) {
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}, {1, 0, 3}});
    mesh.SplitEdge(4, mesh.FindEdge(0, 1));
    EXPECT_TRUE(mesh.SanityCheck());
    // Edge 0-1 becomes 0-4-1 in one loop and 1-4-0 in the other, so each triangle turns into a
    // four-cornered face.
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 3, 1, 4}, {0, 4, 1, 2}}));
}

TEST(PolyhedraSplit, OpenSidesAreSplitButNotTriangulatedAndBadSplitsAreRefused) {
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}});
    // The new index need not follow the last one used; 7 skips 3 to 6.
    mesh.SplitEdgeAndTriangulate(7, mesh.FindEdge(0, 1));
    EXPECT_TRUE(mesh.SanityCheck());
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 7, 2}, {1, 2, 7}}));
    // The outline gains vertex 7 but stays one loop of four corners, with no diagonal across the
    // open side.
    EXPECT_EQ(Loops(mesh, true), (std::vector<std::vector<int>>{{0, 2, 1, 7}}));

    // A vertex already joined to an end of the edge, or an end itself.
    const std::vector<long long> before = Keys(mesh);
    // Vertex 2 is joined to both 0 and 7, and vertex 1 to 7, so either split would need an edge
    // that already exists. The edge is looked up afresh for each call, which relies on the refusal
    // before it having left 0-7 in place.
    mesh.SplitEdge(2, mesh.FindEdge(0, 7));
    mesh.SplitEdge(0, mesh.FindEdge(0, 7));
    mesh.SplitEdgeAndTriangulate(1, mesh.FindEdge(0, 7));
    EXPECT_EQ(Keys(mesh), before);
}
