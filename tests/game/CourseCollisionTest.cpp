// Every generated hole's course faces, read by the OBJ loader, built into a
// real tree collision: a ray straight down from above the tee meets the
// fairway with its face attribute, and a fan of rays agrees with a
// brute-force cast against the triangles the loader handed over.
#include "core/phGeometry.h"
#include "core/phVector.h"
#include "game/ObjRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <vector>

using namespace objtest;

namespace {

struct Triangle {
    float p[9];
    int attribute;
};
std::vector<Triangle> gTriangles;

// The real tree collision, with every face also kept for the brute force.
void AddAndKeepFace(const DynCollision* tree, int count, const float* v, int stride, int attribute) {
    DynTreeCollisionAddFace(tree, count, v, stride, attribute);
    if (count != 3) return;
    Triangle t;
    const int s = stride / static_cast<int>(sizeof(float));
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) t.p[3 * i + k] = v[s * i + k];
    t.attribute = attribute;
    gTriangles.push_back(t);
}

// The nearest front-face crossing among the kept triangles: t (above 1 for
// none) and the attributes of every triangle crossed within `slack` of it.
float BruteForce(const phVector& p0, const phVector& p1, float slack, std::vector<int>& attributes) {
    float best = 2.0f;
    std::vector<std::pair<float, int>> hits;
    const int idx[3] = {0, 1, 2};
    for (const Triangle& tri : gTriangles) {
        float t;
        phVector n;
        if (phRayPolygonIntersect(p0, p1, tri.p, 12, idx, 3, t, n) && t <= 1.0f) {
            hits.emplace_back(t, tri.attribute);
            best = std::min(best, t);
        }
    }
    attributes.clear();
    for (const auto& h : hits)
        if (h.first <= best + slack) attributes.push_back(h.second);
    return best;
}

}  // namespace

TEST(CourseCollision, EveryGeneratedHoleAnswersRaysLikeItsTriangles) {
    const std::vector<std::filesystem::path> holes = GeneratedHoles();
    if (holes.empty()) GTEST_SKIP() << "no generated holes";
    DynWorld* world = DynCreate(nullptr, nullptr);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const auto& hole : holes) {
        ResetLoader();
        gTriangles.clear();
        gObjLoaderHooks.beginBuild = DynTreeCollisionBeginBuild;
        gObjLoaderHooks.addFace = AddAndKeepFace;
        gObjLoaderHooks.endBuild = DynTreeCollisionEndBuild;
        HoleCollision = DynCreateTreeCollision(world, nullptr);
        testing::internal::CaptureStdout();
        LoadObj(1, hole.c_str(), "", 0.25f, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(gTriangles.empty()) << hole;

        const PlacedItem* tee = nullptr;
        for (const PlacedItem& item : Rec().items)
            if (item.kind == 1000) tee = &item;
        ASSERT_NE(tee, nullptr) << hole;
        // Straight down onto the tee.
        const float above[3] = {tee->x, tee->y + 2.0f, tee->z}, below[3] = {tee->x, tee->y - 2.0f, tee->z};
        float normal[3] = {0, 0, 0};
        int attribute = -1;
        float t = DynCollisionRayCast(HoleCollision, above, below, normal, &attribute);
        std::vector<int> expected;
        float brute = BruteForce(phVector(above, 1), phVector(below, 1), 1e-4f, expected);
        ASSERT_LE(brute, 1.0f) << hole << ": the tee is over no course face";
        EXPECT_NEAR(t, brute, 1e-3f) << hole;
        EXPECT_NE(std::find(expected.begin(), expected.end(), attribute), expected.end()) << hole;
        EXPECT_GT(normal[1], 0.5f) << hole;

        // A fan of rays from above the tee, down and across the course.
        int hits = 0;
        for (int r = 0; r < 150; r++) {
            phVector p0(tee->x + u(rng), tee->y + 3.0f + u(rng), tee->z + u(rng), 1);
            phVector p1(p0.x + 40.0f * u(rng), p0.y - 20.0f - 10.0f * u(rng), p0.z + 40.0f * u(rng), 1);
            float t0 = DynCollisionRayCast(HoleCollision, &p0.x, &p1.x, normal, &attribute);
            float b = BruteForce(p0, p1, 1e-3f, expected);
            // Vertices are welded within 0.001 in the tree: allow that much
            // along a segment of about 50.
            const float slack = 0.002f / (p1 - p0).Length();
            if (b > 1.0f) {
                EXPECT_GT(t0, 1.0f - slack) << hole << " ray " << r;
                continue;
            }
            hits++;
            EXPECT_NEAR(t0, b, slack) << hole << " ray " << r;
            if (std::fabs(t0 - b) < slack) {
                EXPECT_NE(std::find(expected.begin(), expected.end(), attribute), expected.end())
                    << hole << " ray " << r;
            }
        }
        EXPECT_GT(hits, 20) << hole;
        DynReleaseCollision(world, HoleCollision);
    }
    RestoreLoader();
    DynDestroy(world);
}
