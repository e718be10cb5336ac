// Randomized edit soaks: every mesh operation, in random order on random
// edges, must leave a mesh that passes SanityCheck, and every half edge and
// candidate handle must go back to its pool (ASan watches the memory).
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

using namespace meshtest;

namespace {

class Soak {
public:
    explicit Soak(unsigned seed) : m_rng(seed) {
        // A bumpy 8 x 6 height field built as two halves that carry their
        // own copies of the seam vertices (stitching joins them).
        FaceList faces;
        for (int half = 0; half < 2; half++) {
            int base = m_pool.Count();
            for (int j = 0; j <= 6; j++)
                for (int i = 0; i <= 4; i++) {
                    float x = static_cast<float>(4 * half + i);
                    m_pool.Add(x, static_cast<float>(j), Height(x, static_cast<float>(j)));
                }
            for (int j = 0; j < 6; j++)
                for (int i = 0; i < 4; i++) {
                    int a = base + j * 5 + i, b = a + 1, c = a + 5, d = c + 1;
                    faces.push_back({a, b, d});
                    faces.push_back({a, d, c});
                }
        }
        Build(m_mesh, faces);
    }

    phPolyhedra& Mesh() { return m_mesh; }

    // Runs one random operation; returns its name.
    std::string Step() {
        switch (Pick(15)) {
            case 0:
                if (phEdge* e = RandomEdge(true)) m_mesh.FlipEdge(e);
                return "flip";
            case 1:
            case 2:
                if (phEdge* e = RandomEdge(false)) m_mesh.CollapseEdge(e);
                return "collapse";
            case 3:
                if (phEdge* e = RandomEdge(true)) m_mesh.DeleteFace(e);
                return "delete face";
            case 4:
                if (phEdge* e = RandomEdge(false)) {
                    const float* a = m_pool.At(e->vertex);
                    const float* b = m_pool.At(e->twin->vertex);
                    int v = m_pool.Add((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
                    if (Pick(2))
                        m_mesh.SplitEdgeAndTriangulate(v, e);
                    else
                        m_mesh.SplitEdge(v, e);
                }
                return "split";
            case 5: m_mesh.Triangulate(m_pool.Data(), 12, nullptr); return "triangulate";
            case 6: m_mesh.SimplifyByQuadricError(m_pool.Data(), 12, 0.001f + 0.05f * Uniform()); return "simplify";
            case 7: m_mesh.ReverseWinding(); return "reverse";
            case 8: {
                phPolyhedraSummary summary(m_mesh);
                m_mesh.RemoveDegenerateTriangles(summary, m_pool.Data(), 12, 0.3f * Uniform());
                return "remove degenerate triangles";
            }
            case 9: {
                // A new convex face somewhere else, then the mesh is closed again.
                int n = 3 + Pick(3);
                std::vector<int> v;
                float cx = 20 + 10 * Uniform(), cy = 10 * Uniform();
                for (int i = 0; i < n; i++) {
                    float angle = 6.2831853f * i / n;
                    v.push_back(m_pool.Add(cx + std::cos(angle), cy + std::sin(angle), 0));
                }
                m_mesh.AddFace(n, v.data());
                m_mesh.EndFace();
                return "add face";
            }
            case 10: m_mesh.StitchOpenEdges(m_pool.Data(), 12, 0.001f); return "stitch";
            case 11: {
                Pool source;
                phPolyhedra tetra;
                Build(tetra, Tetrahedron(source));
                if (Pick(2)) tetra.DeleteFace(tetra.FindEdge(0, 1));
                phPolyhedraSummary summary(m_mesh);
                m_pool.xyz.resize(3 * static_cast<std::size_t>(std::max(m_pool.Count(), summary.vertexIndexLimit + 4)));
                m_mesh.AppendMesh(summary, m_pool.Data(), 12, tetra, source.Data(), 12);
                return "append";
            }
            case 12: {
                phPolyhedra copy(m_mesh);
                EXPECT_TRUE(copy.SanityCheck());
                // The copy holds every face that AddFace takes: all but loops
                // that use an edge twice (stitching coincident copies of a
                // surface can make those).
                std::vector<std::vector<int>> expected;
                for (const std::vector<int>& loop : Loops(m_mesh)) {
                    phPolyhedra probe;
                    if (probe.AddFace(static_cast<int>(loop.size()), loop.data())) expected.push_back(loop);
                }
                EXPECT_EQ(Loops(copy), expected);
                return "copy";
            }
            case 13: m_mesh.DeleteSmallFaces(m_pool.Data(), 12, 0.5f * Uniform()); return "delete small faces";
            default:
                m_mesh.MergeCoplanarFaces(m_pool.Data(), 12, nullptr);
                UnifyLoopIds(m_mesh);  // merged faces keep their parts' ids
                return "merge";
        }
    }

private:
    static float Height(float x, float y) { return 0.3f * std::sin(x * 1.3f) * std::cos(y * 0.7f); }
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    float Uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(m_rng); }

    // A random half edge (of a real face when asked), or null.
    phEdge* RandomEdge(bool real) {
        int count = m_mesh.GetEdgeCount();
        if (!count) return nullptr;
        phPolyhedra::phEdgeNode* node = m_mesh.Minimum();
        for (int i = Pick(count); i > 0; i--) node = node->Next();
        phEdge* e = &node->GetInfo();
        if (real && e->face < 0) e = e->twin;
        return e;
    }

    std::mt19937 m_rng;
    Pool m_pool;
    phPolyhedra m_mesh;
};

}  // namespace

TEST(PolyhedraSoak, RandomEditsKeepEveryMeshConsistent) {
    const int edgeNodes = EdgeNodesInUse();
    const int handleNodes = HandleNodesInUse();
    for (unsigned seed = 1; seed <= 32; seed++) {
        Soak soak(seed);
        ASSERT_TRUE(soak.Mesh().SanityCheck());
        for (int step = 0; step < 250; step++) {
            std::string op = soak.Step();
            ASSERT_TRUE(soak.Mesh().SanityCheck()) << "seed " << seed << " step " << step << ": " << op;
            ASSERT_EQ(EdgeNodesInUse(), edgeNodes + soak.Mesh().GetEdgeCount()) << "seed " << seed << ": " << op;
            ASSERT_EQ(HandleNodesInUse(), handleNodes) << "seed " << seed << ": " << op;
            for (phPolyhedra::phEdgeNode* node = soak.Mesh().Minimum(); node && op == "simplify"; node = node->Next())
                ASSERT_EQ(node->GetInfo().userData, 0u);
        }
    }
    EXPECT_EQ(EdgeNodesInUse(), edgeNodes);
}
