// The half-edge mesh: faces in and refused, closing, counts and census, the
// local edits, and the geometric helpers.
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

using namespace meshtest;

// Sets up one face without closing it. Entry i of the user array goes to the half edge that leaves
// corner i, so the edge 2-0, which closes the loop, carries 12.
TEST(Polyhedra, FirstTriangleGivesTheEdgeLeavingItsFirstCornerWithPerCornerUserData) {
    phPolyhedra mesh;
    int v[3] = {0, 1, 2};
    std::uint64_t user[3] = {10, 11, 12};
    mesh.BeginFace();
    phEdge* e = mesh.AddFace(3, v, user);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vertex, 0);
    EXPECT_EQ(e->next->vertex, 1);
    EXPECT_EQ(e->face, 1);
    EXPECT_EQ(e->userData, 10u);
    EXPECT_EQ(e->next->userData, 11u);
    EXPECT_EQ(e->prev->vertex, 2);  // 2 to 0
    EXPECT_EQ(e->prev->userData, 12u);
    EXPECT_EQ(phPolyhedra::GetKey(e->prev), phEdgeKey(2, 0));
    EXPECT_EQ(e->twin, nullptr);  // twins only after EndFace
    EXPECT_EQ(mesh.GetLastFaceId(), 1);
}

// A refused face must change nothing: the edge keys and the last face id are compared with the
// same starting state after every case, so a leftover from one refusal would also show in the
// cases after it.
TEST(Polyhedra, AddFaceRefusesBadFacesAndLeavesTheMeshAsItWas) {
    phPolyhedra mesh;
    mesh.BeginFace();
    // Holds the directed edges 0-1, 1-2 and 2-0. The face 1, 2, 7 clashes on 1-2 alone, while 0,
    // 2, 1 runs along 0-2, 2-1 and 1-0 and clashes with none.
    ASSERT_NE(mesh.AddFace(0, 1, 2), nullptr);
    const std::vector<long long> before = Keys(mesh);

    struct Case {
        const char* what;
        std::vector<int> face;
    } refused[] = {
        {"the same triangle again", {0, 1, 2}},
        {"a zero-length side", {5, 5, 6}},
        {"two indices", {1, 2}},
        {"an undirected edge twice", {1, 2, 1, 3}},
        {"a directed edge the mesh holds", {1, 2, 7}},
        {"one index", {4}},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(mesh.AddFace(static_cast<int>(c.face.size()), c.face.data()), nullptr) << c.what;
        EXPECT_EQ(Keys(mesh), before) << c.what;
        EXPECT_EQ(mesh.GetLastFaceId(), 1) << c.what;
    }
    // The reversed triangle uses the reverse directed edges.
    EXPECT_NE(mesh.AddFace(0, 2, 1), nullptr);
    // Refusals use up no ids, so the second accepted face gets 2 although six others were tried in
    // between.
    EXPECT_EQ(mesh.GetLastFaceId(), 2);
}

// Checks both sides of the limit with distinct indices, so that only the number of sides can cause
// the refusal.
TEST(Polyhedra, AddFaceTakesAtMost1024Sides) {
    std::vector<int> v(1025);
    std::iota(v.begin(), v.end(), 0);
    phPolyhedra mesh;
    EXPECT_EQ(mesh.AddFace(1025, v.data()), nullptr);
    EXPECT_EQ(mesh.GetEdgeCount(), 0);
    ASSERT_NE(mesh.AddFace(1024, v.data()), nullptr);
    mesh.EndFace();
    // 1024 sides of the face plus the 1024 open half edges that EndFace adds opposite them.
    EXPECT_EQ(mesh.GetEdgeCount(), 2048);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(Polyhedra, EndFaceClosesATriangleWithAnOppositeOpenLoop) {
    phPolyhedra paired;
    paired.AddFace(0, 1, 2);
    // Pairing alone cannot finish a lone triangle, because none of its sides has a reverse edge in
    // the mesh; EndFace has to create those.
    EXPECT_FALSE(paired.PairTwins());

    phPolyhedra mesh;
    phEdge* e = mesh.AddFace(0, 1, 2);
    mesh.EndFace();
    EXPECT_EQ(mesh.GetEdgeCount(), 6);
    ASSERT_NE(e->twin, nullptr);
    const phEdge* open = e->twin;
    EXPECT_EQ(open->face, -1);
    // The twin of 0-1 leaves vertex 1. The open loop runs against the face, so it goes 1-0, 0-2,
    // 2-1 and visits 1, 0, 2.
    EXPECT_EQ(Loop(open), (std::vector<int>{1, 0, 2}));
    for (const phEdge* x = open; x->next != open; x = x->next) EXPECT_EQ(x->face, -1);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(Polyhedra, CountsAndCensusOfTwoTrianglesSharingAnEdge) {
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}, {1, 0, 3}});
    EXPECT_EQ(mesh.GetFaceCount(), 2);
    EXPECT_EQ(mesh.GetOpenFaceCount(), 1);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_TRUE(mesh.SanityCheck());

    phPolyhedraSummary summary(mesh);
    // The census counts the open loop as a face, 2 + 1 = 3, whereas GetFaceCount above gives 2.
    EXPECT_EQ(summary.faceCount, 3);
    // Half edges, not sides: four outline sides and the shared one make five, each stored in both
    // directions.
    EXPECT_EQ(summary.edgeCount, 10);
    EXPECT_EQ(summary.vertexCount, 4);
    // One more than the highest index in use, here 3 + 1. It equals the vertex count only because
    // the indices have no gaps.
    EXPECT_EQ(summary.vertexIndexLimit, 4);
    ASSERT_EQ(summary.openLoops.GetCount(), 1);
    EXPECT_LT(summary.openLoops.GetFirst()->GetInfo()->face, 0);
    EXPECT_GE(mesh.GetTraversalMark(), 8);
    EXPECT_TRUE(mesh.SanityCheck());  // the census's marks stay below the traversal mark

    phPolyhedra empty;
    EXPECT_EQ(empty.GetVertexCount(), 0);
}

// The diagonal 0-1 is replaced by the one joining the two far corners, 2 and 3. Flipping that one
// joins 0 and 1 again, so two flips restore the original faces.
TEST(Polyhedra, FlipTurnsTheSharedDiagonalAndBack) {
    Pool pool;
    FaceList quad = {{0, 1, 2}, {1, 0, 3}};
    phPolyhedra mesh;
    Build(mesh, quad);
    ASSERT_EQ(mesh.FlipEdge(mesh.FindEdge(0, 1)), 1);
    EXPECT_EQ(mesh.FindEdge(0, 1), nullptr);
    ASSERT_NE(mesh.FindEdge(2, 3), nullptr);
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 3, 2}, {1, 2, 3}}));
    EXPECT_TRUE(mesh.SanityCheck());

    ASSERT_EQ(mesh.FlipEdge(mesh.FindEdge(2, 3)), 1);
    ASSERT_NE(mesh.FindEdge(0, 1), nullptr);
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 3, 1}}));
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(Polyhedra, FlipRefusesAnEdgeBesideANonTriangle) {
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 2}, {1, 0, 3, 4}});
    const std::vector<long long> before = Keys(mesh);
    EXPECT_EQ(mesh.FlipEdge(mesh.FindEdge(0, 1)), 0);
    EXPECT_EQ(Keys(mesh), before);
    // Two triangles over the same three vertices would get an edge from a
    // vertex to itself.
    phPolyhedra pillow;
    // Both faces have 2 as the corner opposite 0-1, so the flipped edge would run from 2 to 2.
    Build(pillow, {{0, 1, 2}, {1, 0, 2}});
    EXPECT_EQ(pillow.FlipEdge(pillow.FindEdge(0, 1)), 0);
    EXPECT_TRUE(pillow.SanityCheck());
}

TEST(Polyhedra, CollapseMovesAVertexOntoItsNeighbour) {
    Pool pool;
    phPolyhedra mesh;
    Build(mesh, Octahedron(pool));
    phEdge* kept = mesh.CollapseEdge(mesh.FindEdge(0, 2));
    ASSERT_NE(kept, nullptr);
    // The edge's origin, 0, is the vertex that disappears; the returned edge starts at the
    // surviving vertex 2.
    EXPECT_EQ(kept->vertex, 2);
    // The octahedron has 12 edges, 24 half edges. The collapse removes the edge itself and merges
    // two pairs of sides, one for each vanishing triangle, so 3 edges go and 24 - 6 = 18 remain.
    EXPECT_EQ(mesh.GetEdgeCount(), 18);
    EXPECT_EQ(mesh.GetFaceCount(), 6);
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next())
        EXPECT_NE(node->GetInfo().vertex, 0);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(Polyhedra, CollapseThatWouldDoubleAnEdgeIsRefused) {
    // A bipyramid over the triangle 0, 1, 2: 0 and 1 share the neighbour 2
    // besides the two far vertices 3 and 4.
    phPolyhedra mesh;
    Build(mesh, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {1, 0, 4}, {2, 1, 4}, {0, 2, 4}});
    const std::vector<long long> before = Keys(mesh);
    // The doubled sides towards 3 and 4 would vanish with the triangles beside 0-1. Vertex 2 is in
    // neither triangle, so 0-2 and 1-2 would become two edges between the same vertices.
    EXPECT_EQ(mesh.CollapseEdge(mesh.FindEdge(0, 1)), nullptr);
    EXPECT_EQ(Keys(mesh), before);
    EXPECT_TRUE(mesh.SanityCheck());
    // A lone triangle cannot lose a side either.
    phPolyhedra lone;
    Build(lone, {{0, 1, 2}});
    EXPECT_EQ(lone.CollapseEdge(lone.FindEdge(0, 1)), nullptr);
    EXPECT_EQ(lone.GetEdgeCount(), 6);
}

TEST(Polyhedra, PlanesOfNearlyAndExactlyCollinearPoints) {
    float line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    // Collinear points have a zero cross product, which has no direction to normalise. The result
    // is exactly zero in all four components, so the checks use no tolerance.
    phVector4d flat = phPolyhedra::TrianglePlane(0, 1, 2, line);
    EXPECT_EQ(flat.x, 0.0);
    EXPECT_EQ(flat.y, 0.0);
    EXPECT_EQ(flat.z, 0.0);
    EXPECT_EQ(flat.w, 0.0);

    // |n| = 1e-13: scaled by 1e12 instead of normalised.
    float thin[] = {0, 0, 0, 1, 0, 0, 0, 1e-13f, 0};
    phVector4d p = phPolyhedra::TrianglePlane(0, 1, 2, thin);
    // About 0.1, so a plane from such a thin triangle does not have a unit normal. The cast starts
    // from the same rounded float that the input holds.
    EXPECT_NEAR(p.z, static_cast<double>(1e-13f) * 1e12, 1e-6);

    float tri[] = {0, 0, 5, 2, 0, 5, 0, 3, 5};
    phVector4d plane = phPolyhedra::TrianglePlane(0, 1, 2, tri);
    EXPECT_NEAR(plane.z, 1.0, 1e-12);
    // The plane satisfies n.p + w = 0, so for z = 5 with a normal along +z, w is -5.
    EXPECT_NEAR(plane.w, -5.0, 1e-12);
    // The edge plane through the side 0-1, normal of length 10 facing 2.
    phVector4d edge = phPolyhedra::EdgeConstraintPlane(0, 1, 2, tri);
    EXPECT_NEAR(std::sqrt(edge.Length2()), 10.0, 1e-9);
    // With a normal of length 10 the plane's value is ten times the distance: 10 * 3 = 30.
    EXPECT_NEAR(edge.y * 3.0 + edge.w, 30.0, 1e-9);  // vertex 2 lies 3 along it
    EXPECT_NEAR(edge.w, 0.0, 1e-9);
}

TEST(Polyhedra, FaceNormalIsTwiceTheAreaVector) {
    float square[] = {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 2, 0};
    phPolyhedra mesh;
    int v[4] = {0, 1, 2, 3};
    phEdge* e = mesh.AddFace(4, v);
    mesh.EndFace();
    phVector n = mesh.FaceNormal(e, square, 12);
    // The square has sides of 2 and so an area of 4; the normal is left at twice that, 8, and is
    // not normalised.
    EXPECT_FLOAT_EQ(n.z, 8.0f);
    EXPECT_FLOAT_EQ(n.w, 0.0f);
}

TEST(Polyhedra, PackVertexArrayRenumbersInOrderOfFirstUse) {
    Pool source;
    // Point i lies at (i, 2i, 0.5), so a packed position still tells which source vertex it came
    // from, whatever its new index.
    for (int i = 0; i < 40; i++) source.Add(static_cast<float>(i), static_cast<float>(2 * i), 0.5f);
    phPolyhedra mesh;
    Build(mesh, {{10, 20, 30}, {20, 10, 35}});
    // Room for exactly four points of three floats, one for each distinct index in the two faces.
    std::vector<float> packed(12, -1.0f);
    ASSERT_EQ(mesh.PackVertexArray(packed.data(), source.Data(), 12), 4);
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    EXPECT_TRUE(mesh.SanityCheck());
    // Every edge's origin kept its position.
    EXPECT_EQ(Loops(mesh).size(), 2u);
    std::set<float> xs;
    for (int i = 0; i < 4; i++) {
        xs.insert(packed[3 * i]);
        EXPECT_FLOAT_EQ(packed[3 * i + 1], 2 * packed[3 * i]);
    }
    EXPECT_EQ(xs, (std::set<float>{10, 20, 30, 35}));
    // The loops now hold the new indices. Looking them up in the packed array must give the
    // corners of the original triangles, which shows that indices and positions were renumbered
    // together.
    for (const std::vector<int>& loop : Loops(mesh)) {
        std::set<float> at;
        for (int v : loop) at.insert(packed[3 * v]);
        EXPECT_TRUE(at == (std::set<float>{10, 20, 30}) || at == (std::set<float>{10, 20, 35}));
    }
}

TEST(Polyhedra, CacheOrderedIndexListWritesEveryFaceOnce) {
    Pool pool;
    // Yields 6 * 6 * 2 = 72 triangles over the vertices 0 to 48, so the indices from 100 up used
    // below cannot touch the grid.
    FaceList faces = FlatGrid(pool, 6);
    // A quadrilateral and a separate triangle besides the grid's triangles.
    faces.push_back({100, 101, 102, 103});
    faces.push_back({200, 201, 202});
    phPolyhedra mesh;
    Build(mesh, faces);
    // Taken from the faces only; the open loops are left out, as they are not expected in the
    // index list.
    std::vector<std::vector<int>> expected = Loops(mesh);
    std::vector<int> out(3 * 72 + 4 + 3 + 1, -1);
    ASSERT_EQ(mesh.BuildCacheOrderedIndexList(out.data()), 3 * 72 + 4 + 3);

    // Cut the output back into faces by matching each run against the loops.
    std::vector<std::vector<int>> written;
    std::size_t i = 0;
    while (i < out.size() - 1) {
        // The list has no separators between faces. Only the quadrilateral uses indices from 100
        // to 199, so the first index of a run gives its length whichever corner it starts at.
        std::size_t size = out[i] >= 100 && out[i] < 200 ? 4 : 3;
        written.push_back(Canonical(std::vector<int>(out.begin() + i, out.begin() + i + size)));
        i += size;
    }
    // The order of the faces in the output is left free. Sorting both sides still exposes a face
    // that is missing or written twice.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
}

TEST(Polyhedra, DefaultBoxIsTheIdentityWithZeroSize) {
    phOrientedBox box = phPolyhedra::DefaultBox();
    EXPECT_EQ(box.m_frame.m_front.x, 1.0f);
    EXPECT_EQ(box.m_frame.m_up.y, 1.0f);
    EXPECT_EQ(box.m_size.x, 0.0f);
    EXPECT_EQ(box.m_size.w, 0.0f);
}
