// Whole-mesh services: copy, winding reversal, the consistency check and the
// face-group walks.
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <map>

using namespace meshtest;

TEST(PolyhedraWalk, CopyRenumbersFacesInKeyOrderAndKeepsUserDataPerCorner) {
    Pool pool;
    FaceList faces = Tetrahedron(pool);
    phPolyhedra source;
    source.BeginFace();
    for (std::size_t f = 0; f < faces.size(); f++) {
        std::uint64_t user[3];
        // Each value names its face and corner: vertex 2 of the first face gets 100 * 1 + 2 = 102,
        // so a value copied from another corner would show.
        for (int i = 0; i < 3; i++) user[i] = 100 * (f + 1) + faces[f][i];
        source.AddFace(3, faces[f].data(), user);
    }
    source.EndFace();

    phPolyhedra copy(source);
    EXPECT_TRUE(copy.SanityCheck());
    EXPECT_EQ(Keys(copy), Keys(source));
    EXPECT_EQ(copy.GetLastFaceId(), 4);
    // Face ids 1 to 4 in the key order of each face's first edge.
    int expectedId = 0;
    // Maps a source face id to the id the copy gave that face. The first half edge met of a face
    // sets the entry, and the face's other half edges must agree with it.
    std::map<int, int> idOfSourceFace;
    for (phPolyhedra::phEdgeNode* node = copy.Minimum(); node; node = node->Next()) {
        const phEdge& e = node->GetInfo();
        // Matched by end vertices, because a copy renumbers the faces but keeps the vertex
        // indices.
        const phEdge* original = source.FindEdge(e.vertex, e.twin->vertex);
        EXPECT_EQ(e.userData, original->userData);
        if (e.face > 0 && !idOfSourceFace.count(original->face)) {
            idOfSourceFace[original->face] = e.face;
            EXPECT_EQ(e.face, ++expectedId);
        }
        if (e.face > 0) {
            EXPECT_EQ(idOfSourceFace[original->face], e.face);
        }
    }
    EXPECT_EQ(expectedId, 4);
}

TEST(PolyhedraWalk, ReverseWindingTurnsFacesAndOpenLoopsAround) {
    phPolyhedra mesh;
    int v[3] = {0, 1, 2};
    std::uint64_t user[3] = {7, 8, 9};
    mesh.AddFace(3, v, user);
    mesh.EndFace();

    mesh.ReverseWinding();
    EXPECT_TRUE(mesh.SanityCheck());
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 2, 1}}));
    // The open loop runs against its face, so it turns round as well: 0, 2, 1 before the reversal
    // and 0, 1, 2 after it.
    EXPECT_EQ(Loops(mesh, true), (std::vector<std::vector<int>>{{0, 1, 2}}));
    // Each corner keeps its user value.
    EXPECT_EQ(mesh.FindEdge(0, 2)->userData, 7u);
    // The value follows the origin vertex, not the edge. 8 came in on 1 to 2, the half edge
    // leaving corner 1, and the face now leaves that corner along 1 to 0.
    EXPECT_EQ(mesh.FindEdge(1, 0)->userData, 8u);
    EXPECT_EQ(mesh.FindEdge(2, 1)->userData, 9u);

    mesh.ReverseWinding();
    EXPECT_EQ(Loops(mesh), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_EQ(mesh.FindEdge(0, 1)->userData, 7u);
    EXPECT_EQ(mesh.FindEdge(1, 2)->userData, 8u);
    EXPECT_TRUE(mesh.SanityCheck());
}

TEST(PolyhedraWalk, SanityCheckCatchesBrokenMeshes) {
    Pool pool;
    FaceList tetra = Tetrahedron(pool);
    {
        phPolyhedra mesh;
        Build(mesh, tetra);
        ASSERT_TRUE(mesh.SanityCheck());
        // An edge pair open on both halves.
        phPolyhedra open;
        Build(open, {{0, 1, 2}});
        phEdge* e = open.FindEdge(0, 1);
        // The walk ends on reaching e again and so never touches e itself, which is why e is
        // opened separately afterwards.
        for (phEdge* x = e->next; x != e; x = x->next) x->face = -1;
        e->face = -1;
        EXPECT_FALSE(open.SanityCheck());
    }
    // One way to damage a sound tetrahedron. The lambdas capture nothing, so they convert to plain
    // function pointers.
    struct Break {
        const char* what;
        void (*apply)(phPolyhedra&);
    } breaks[] = {
        {"a mark above the traversal mark", [](phPolyhedra& m) { m.FindEdge(0, 1)->mark = m.GetTraversalMark() + 1; }},
        {"a loop with two face ids", [](phPolyhedra& m) { m.FindEdge(0, 1)->face = 99; }},
        {"an edge whose origin is wrong", [](phPolyhedra& m) { m.FindEdge(0, 1)->vertex = 3; }},
        {"a twin that is not mutual", [](phPolyhedra& m) { m.FindEdge(0, 1)->twin = m.FindEdge(1, 2); }},
        {"a broken prev link", [](phPolyhedra& m) { m.FindEdge(0, 1)->prev = m.FindEdge(1, 3); }},
    };
    // Each damage gets a freshly built mesh, so a failed check can only come from that one change.
    for (const Break& b : breaks) {
        phPolyhedra mesh;
        Build(mesh, tetra);
        b.apply(mesh);
        EXPECT_FALSE(mesh.SanityCheck()) << b.what;
    }
}

TEST(PolyhedraWalk, ExtractConnectedPatchHandsOutEachConnectedGroupOnce) {
    phPolyhedra mesh;
    // Two separate pieces: a strip of two triangles and a lone triangle.
    Build(mesh, {{0, 1, 2}, {1, 3, 2}, {10, 11, 12}});
    // Set once, ahead of the loop, so that the extractions below all run against the same base.
    mesh.SetMarkBase(mesh.GetTraversalMark() + 1);

    std::vector<std::vector<std::vector<int>>> patches;
    // One try more than there are groups: the third call has to return false. A group handed out
    // again would make three patches and fail the size check.
    for (int i = 0; i < 3; i++) {
        phPolyhedra patch;
        if (!mesh.ExtractConnectedPatch(patch)) break;
        EXPECT_TRUE(patch.SanityCheck());
        patches.push_back(Loops(patch));
    }
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0], (std::vector<std::vector<int>>{{0, 1, 2}, {1, 3, 2}}));
    EXPECT_EQ(patches[1], (std::vector<std::vector<int>>{{10, 11, 12}}));
}

TEST(PolyhedraWalk, CollectFlatRegionFloodsFacesWithinTheCosine) {
    // A grid in z = 0 and, folded up along x = 2, a wall in x = 2.
    Pool pool;
    FaceList faces = FlatGrid(pool, 2);  // vertices 0..8, x from 0 to 2
    int top[3];
    for (int j = 0; j <= 2; j++) top[j] = pool.Add(2.0f, static_cast<float>(j), 1.0f);
    for (int j = 0; j < 2; j++) {
        // For j = 0 this gives a = 2 and b = 5, grid vertices on x = 2. The wall reuses them, so
        // the pieces share edges a flood can cross, and it runs from b to a, against the grid's
        // own direction.
        int a = j * 3 + 2, b = (j + 1) * 3 + 2;
        faces.push_back({b, a, top[j]});
        faces.push_back({b, top[j], top[j + 1]});
    }
    phPolyhedra mesh;
    Build(mesh, faces);
    ASSERT_EQ(mesh.GetFaceCount(), 12);
    ASSERT_TRUE(mesh.SanityCheck());
    phEdge* start = mesh.FindEdge(0, 1);

    // The wall stands at a right angle to the grid, a cosine of 0 between normals. Limits 1.0 and
    // 0.9 stop at the fold with the grid's 8 triangles, while -1 admits the wall's 4 as well.
    struct Case {
        float cosine;
        std::size_t faces;
    } cases[] = {{1.0f, 8}, {0.9f, 8}, {-1.0f, 12}};
    for (const Case& c : cases) {
        phList<phEdge*> region;
        mesh.CollectFlatRegion(region, start, pool.Data(), 12, c.cosine);
        EXPECT_EQ(static_cast<std::size_t>(region.GetCount()), c.faces) << c.cosine;
        for (auto* node = region.GetFirst(); node; node = node->GetNext())
            if (c.cosine > 0) {
                // A region holds one half edge per face, so the whole loop is walked to reach all
                // corners. A wall face would show a corner at z = 1.
                for (int v : Loop(node->GetInfo())) EXPECT_EQ(pool.At(v)[2], 0.0f);
            }
    }
    // The check also compares marks with the traversal mark, so it covers what three floods leave
    // behind on the edges.
    EXPECT_TRUE(mesh.SanityCheck());
}
