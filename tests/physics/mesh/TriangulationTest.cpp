// Ear clipping on random star-shaped faces of every size: the triangles
// cover the face exactly, each turning the face's way, and no two overlap.
#include "MeshFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace meshtest;

namespace {

double Cross2(const float* o, const float* a, const float* b) {
    return (static_cast<double>(a[0]) - o[0]) * (static_cast<double>(b[1]) - o[1]) -
           (static_cast<double>(a[1]) - o[1]) * (static_cast<double>(b[0]) - o[0]);
}

// Whether two counter-clockwise triangles in the xy plane share interior:
// no edge of either separates them (beyond a sliver of `tolerance` area).
bool Overlap(const float* const t[3], const float* const u[3], double tolerance) {
    for (int pass = 0; pass < 2; pass++) {
        const float* const* a = pass ? u : t;
        const float* const* b = pass ? t : u;
        for (int e = 0; e < 3; e++) {
            const float* p = a[e];
            const float* q = a[(e + 1) % 3];
            bool separates = true;
            for (int k = 0; k < 3 && separates; k++) separates = Cross2(p, q, b[k]) <= tolerance;
            if (separates) return false;
        }
    }
    return true;
}

}  // namespace

TEST(PolyhedraTriangulate, StarShapedFacesAreCutIntoTrianglesThatNeitherFoldNorOverlap) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> corners(5, 24);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float scales[] = {0.05f, 1.0f, 40.0f};
    int faces = 0;
    for (int trial = 0; trial < 600; trial++) {
        const float scale = scales[trial % 3];
        const int n = corners(rng);
        // Sorted angles and radii around the origin: a simple face, every
        // point of it seen from the centre.
        std::vector<float> angles(static_cast<std::size_t>(n));
        for (float& a : angles) a = unit(rng) * 6.2831853f;
        std::sort(angles.begin(), angles.end());
        // Corners apart, and no gap of half a turn: the centre lies inside
        // and the face turns counter-clockwise about z.
        if (std::adjacent_find(angles.begin(), angles.end(),
                               [](float a, float b) { return b - a < 1e-3f || b - a > 3.0f; }) != angles.end() ||
            angles.front() + 6.2831853f - angles.back() > 3.0f)
            continue;
        Pool pool;
        std::vector<int> v;
        for (float a : angles) {
            const float r = scale * (0.2f + 0.8f * unit(rng));
            v.push_back(pool.Add(r * std::cos(a), r * std::sin(a), 0));
        }
        phPolyhedra mesh;
        ASSERT_NE(mesh.AddFace(n, v.data()), nullptr);
        mesh.EndFace();
        const double area = TotalArea(mesh, pool.Data());
        mesh.Triangulate(pool.Data(), 12, nullptr);
        faces++;
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", " << n << " corners, scale " << scale);
        ASSERT_TRUE(mesh.SanityCheck());
        const std::vector<std::vector<int>> triangles = Loops(mesh);
        ASSERT_EQ(triangles.size(), static_cast<std::size_t>(n - 2));
        double sum = 0;
        const double sliver = 1e-7 * scale * scale;
        for (const std::vector<int>& t : triangles) {
            ASSERT_EQ(t.size(), 3u);
            const double twice = Cross2(pool.At(t[0]), pool.At(t[1]), pool.At(t[2]));
            ASSERT_GT(twice, -sliver) << "a folded triangle";
            sum += 0.5 * twice;
        }
        EXPECT_NEAR(sum, area, 1e-5 * area);
        for (std::size_t i = 0; i < triangles.size(); i++)
            for (std::size_t j = i + 1; j < triangles.size(); j++) {
                const float* a[3] = {pool.At(triangles[i][0]), pool.At(triangles[i][1]), pool.At(triangles[i][2])};
                const float* b[3] = {pool.At(triangles[j][0]), pool.At(triangles[j][1]), pool.At(triangles[j][2])};
                ASSERT_FALSE(Overlap(a, b, sliver)) << "triangles " << i << " and " << j << " overlap";
            }
    }
    EXPECT_GT(faces, 500);
}
