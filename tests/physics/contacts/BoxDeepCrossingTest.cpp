// Boxes set deep into each other across their edges: a plate passed
// through a box or another plate, deeper than the thinner one is thick.
// The point a pair of boxes reports must lie on both, to within the depth
// it reports: a point made where the mid-plane sections no longer meet
// landed up to a metre outside both boxes.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// A rotation drawn evenly over every direction, with a position.
void RandomMatrix(std::mt19937& rng, float spread, float m[16]) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float u1 = unit(rng), u2 = 6.2831853f * unit(rng), u3 = 6.2831853f * unit(rng);
    const float s1 = std::sqrt(1.0f - u1), s2 = std::sqrt(u1);
    const float x = s1 * std::sin(u2), y = s1 * std::cos(u2), z = s2 * std::sin(u3), w = s2 * std::cos(u3);
    const float rows[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z),     2 * (x * z - w * y),
                           2 * (x * y - w * z),     1 - 2 * (x * x + z * z), 2 * (y * z + w * x),
                           2 * (x * z + w * y),     2 * (y * z - w * x),     1 - 2 * (x * x + y * y)};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m[4 * r + c] = rows[3 * r + c];
        m[4 * r + 3] = 0.0f;
    }
    for (int c = 0; c < 3; c++) m[12 + c] = spread * (2.0f * unit(rng) - 1.0f);
    m[15] = 1.0f;
}

// How far a point lies outside a box of the given sizes at the matrix.
float Outside(const float* p, const float* m, const float* size) {
    float out = 0.0f;
    for (int r = 0; r < 3; r++) {
        float local = 0.0f;
        for (int c = 0; c < 3; c++) local += (p[c] - m[12 + c]) * m[4 * r + c];
        out = std::max(out, std::fabs(local) - 0.5f * size[r]);
    }
    return out;
}

}  // namespace

TEST(BoxDeepCrossing, PointsLieOnBothBoxesWithinTheDepth) {
    WorldHolder world;
    std::mt19937 rng(5701);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto logUniform = [&](float lo, float hi) { return lo * std::pow(hi / lo, unit(rng)); };
    int deep = 0;
    for (int trial = 0; trial < 6000; trial++) {
        // A plate of 0.5 to 5 cm against a box (even trials) or a plate.
        float a[3] = {logUniform(0.2f, 3.0f), logUniform(0.005f, 0.05f), logUniform(0.2f, 3.0f)};
        float b[3];
        if (trial % 2 == 0) {
            for (float& side : b) side = logUniform(0.1f, 6.0f);
        } else {
            b[0] = logUniform(0.2f, 3.0f), b[1] = logUniform(0.005f, 0.05f), b[2] = logUniform(0.2f, 3.0f);
        }
        float ma[16], mb[16];
        RandomMatrix(rng, 0.0f, ma);
        RandomMatrix(rng, 0.5f * std::max({b[0], b[1], b[2]}), mb);
        DynCollision* ca = DynCreateBox(world, a[0], a[1], a[2], nullptr);
        DynCollision* cb = DynCreateBox(world, b[0], b[1], b[2], nullptr);
        float points[16 * 3], normals[16 * 3], depths[16];
        const int n = DynCollisionCollide(world, 16, ca, ma, cb, mb, points, normals, depths);
        const float thinnest = std::min({a[0], a[1], a[2], b[0], b[1], b[2]});
        for (int i = 0; i < n; i++) {
            if (depths[i] > thinnest) deep++;
            SCOPED_TRACE(::testing::Message() << "trial " << trial << ", point " << i << ", depth " << depths[i]);
            // A millimetre more for the contact slack and rounding.
            const float reach = std::max(depths[i], 0.0f) + 0.001f;
            EXPECT_LE(Outside(points + 3 * i, ma, a), reach);
            EXPECT_LE(Outside(points + 3 * i, mb, b), reach);
        }
        DynReleaseCollision(world, ca);
        DynReleaseCollision(world, cb);
    }
    // The sweep must reach the pairs it is for.
    EXPECT_GT(deep, 500);
}
