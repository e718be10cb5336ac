// Speed of the course collision and the hull builder.
//  - The tree collision of a generated course of 20,000 triangles built
//    through the interface (begin, one face per triangle, end) without and
//    with optimise: targets under 100 ms and under 1 s.
//  - Queries against the built tree: a short segment cast (DynCollisionRayCast,
//    as a shadow or aim ray) and the faces in a ball's box (the soup's
//    collide request, as the ball's contacts ask every sub-step): target
//    under 2 microseconds each on average.
//  - The hull of 1,000 random points: target under 2 ms.
// Each figure is the median of several runs, printed beside its target.
#include "Dyn.h"
#include "collision/phCollisionConvexHull.h"
#include "collision/phCollisionPolygonalSoup.h"
#include "world/DynWorld.h"

#include "physics/mesh/CourseSoup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kTriangles = 20000;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double TimeMs(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

DynCollision* BuildTree(const DynWorld* world, const coursesoup::Course& course, int optimize) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (const coursesoup::Triangle& t : course.Triangles()) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
    DynTreeCollisionEndBuild(tree, optimize);
    return tree;
}

const char* Verdict(double value, double target) { return value < target ? "ok" : "MISSED"; }

}  // namespace

int main() {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const coursesoup::Course course(kTriangles);

    // Builds.
    double buildMs[2];
    for (int optimize = 0; optimize < 2; optimize++) {
        std::vector<double> times;
        for (int run = 0; run < 5; run++) {
            DynCollision* tree = nullptr;
            times.push_back(TimeMs([&] { tree = BuildTree(world, course, optimize); }));
            DynReleaseCollision(world, tree);
        }
        buildMs[optimize] = Median(times);
    }
    std::printf("Tree collision of a course of %d triangles (median of 5)\n", kTriangles);
    std::printf("  build, optimise off: %.1f ms (target under 100 ms) %s\n", buildMs[0], Verdict(buildMs[0], 100.0));
    std::printf("  build, optimise on:  %.1f ms (target under 1000 ms) %s\n", buildMs[1], Verdict(buildMs[1], 1000.0));

    // Queries over the course, from random places above its lanes.
    DynCollision* tree = BuildTree(world, course, 0);
    float lo[3], hi[3];
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DynCollisionCalculateAABB(tree, identity, lo, hi);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int kQueries = 200000;
    std::vector<float> places(3 * kQueries);
    for (int i = 0; i < kQueries; i++) {
        places[3 * i] = lo[0] + u(rng) * (hi[0] - lo[0]);
        places[3 * i + 1] = lo[1] + u(rng) * (hi[1] - lo[1]);
        places[3 * i + 2] = lo[2] + u(rng) * (hi[2] - lo[2]);
    }
    std::vector<double> segmentUs, boxUs;
    int hits = 0, faces = 0;
    phCollisionPolygonalSoup* soup = static_cast<phCollisionPolygonalSoup*>(phDynCollision(tree));
    DynUserMeshCollideDesc* request = new DynUserMeshCollideDesc();
    std::memset(static_cast<void*>(request), 0, sizeof *request);
    request->m_userData = soup->GetUserData();
    for (int run = 0; run < 5; run++) {
        segmentUs.push_back(
            1000.0 * TimeMs([&] {
                for (int i = 0; i < kQueries; i++) {
                    const float* p = &places[3 * i];
                    const float p0[3] = {p[0], p[1] + 1.0f, p[2]}, p1[3] = {p[0] + 0.3f, p[1] - 1.5f, p[2]};
                    float normal[3];
                    int attribute;
                    hits += DynCollisionRayCast(tree, p0, p1, normal, &attribute) <= 1.0f;
                }
            }) /
            kQueries);
        boxUs.push_back(1000.0 * TimeMs([&] {
                            for (int i = 0; i < kQueries; i++) {
                                const float* p = &places[3 * i];
                                const float r = 0.2f;  // a ball moving up to its radius in a sub-step
                                request->m_boxP0 = phVector(p[0] - r, p[1] - r, p[2] - r, 1.0f);
                                request->m_boxP1 = phVector(p[0] + r, p[1] + r, p[2] + r, 1.0f);
                                soup->GetCollideCallback()(request);
                                faces += request->m_faceCount;
                            }
                        }) /
                        kQueries);
    }
    std::printf("  segment cast (length 2.5): %.3f us (target under 2 us) %s [%d hits]\n", Median(segmentUs),
                Verdict(Median(segmentUs), 2.0), hits);
    std::printf("  faces in a ball's box (side 0.4): %.3f us (target under 2 us) %s [%d faces]\n", Median(boxUs),
                Verdict(Median(boxUs), 2.0), faces);
    delete request;
    DynReleaseCollision(world, tree);

    // Hull of 1,000 random points in a ball.
    std::vector<float> cloud;
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < 1000; i++) cloud.insert(cloud.end(), {g(rng), g(rng), g(rng)});
    std::vector<double> hullMs;
    int vertices = 0;
    for (int run = 0; run < 21; run++) {
        hullMs.push_back(TimeMs([&] {
            phCollisionConvexHull* hull = new phCollisionConvexHull(0, 1000, 12, cloud.data(), phGetIdentityMatrix());
            vertices = hull->GetVertexCount();
            hull->Release();
        }));
    }
    std::printf("Convex hull of 1,000 random points: %.3f ms, %d vertices (target under 2 ms) %s\n", Median(hullMs),
                vertices, Verdict(Median(hullMs), 2.0));
    DynDestroy(world);
    return 0;
}
