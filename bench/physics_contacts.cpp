// Speed of contact generation: the pair driver on 1,000 box-on-box pairs
// and 1,000 ball-on-box pairs per pass. Resting pairs keep last step's
// points (the narrow phase is skipped); fresh pairs sink in a little deeper
// than a resting contact keeps, so each pass runs the narrow phase again:
// the general solver for boxes, the closed form for balls. Targets: under
// 1 microsecond per cached pair, under 5 for a fresh general-solver pair.
// Two more figures: balls on a course of triangles, and whole game updates
// over the same 2,000 resting pairs.
#include "BenchReport.h"
#include "Dyn.h"
#include "contacts/phWorldContactPair.h"
#include "physics/contacts/CourseFixture.h"
#include "world/DynWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kPairs = 1000;

struct Pair {
    DynBody* base;
    DynBody* top;
};

DynBody* Body(const DynWorld* world, DynCollision* shape, float mass, float x, float y, float z) {
    DynBody* body = DynCreateBody(world, shape);
    if (mass > 0.0f) DynBodySetMassMatrix(body, mass, mass, mass, mass);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    DynBodySetMatrix(body, m);
    return body;
}

// kPairs bases in a grid, each with a box (or a ball) on it sunk in by
// `overlap`.
std::vector<Pair> MakePairs(DynWorld* world, bool balls, float overlap) {
    const float lo[3] = {-200, -10, -200}, hi[3] = {200, 10, 200};
    DynSetWorldSize(world, lo, hi);
    DynCollision* base = DynCreateBox(world, 2, 1, 2, nullptr);
    DynCollision* top =
        balls ? DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr) : DynCreateBox(world, 1, 1, 1, nullptr);
    std::vector<Pair> pairs;
    for (int i = 0; i < kPairs; i++) {
        const float x = 4.0f * static_cast<float>(i % 32) - 64.0f, z = 4.0f * static_cast<float>(i / 32) - 64.0f;
        pairs.push_back(Pair{Body(world, base, 0.0f, x, 0.0f, z), Body(world, top, 1.0f, x + 0.1f, 1.0f - overlap, z)});
    }
    DynReleaseCollision(world, base);
    DynReleaseCollision(world, top);
    return pairs;
}

void SetResting(const std::vector<Pair>& pairs, bool resting) {
    for (const Pair& p : pairs) {
        phBody* body = phDynBody(p.top);
        body->m_flags = static_cast<unsigned char>(resting ? (body->m_flags | phBody::kAtRest)
                                                           : (body->m_flags & ~phBody::kAtRest));
    }
}

// Every pair must have been answered by a contact with points.
void CheckEveryPairTouches(benchmark::State& state, DynWorld* world) {
    int touching = 0;
    for (phList<phContact*>::phListNode* node = world->m_activeContacts.GetFirst(); node; node = node->GetNext())
        if (node->GetInfo()->m_rowCount > 0) touching++;
    if (touching != kPairs) state.SkipWithError("a pair made no contact");
}

void RunPairs(benchmark::State& state, bool balls, bool resting) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    // Resting pairs sit within a resting contact's depth; fresh ones deeper.
    const std::vector<Pair> pairs = MakePairs(world, balls, resting ? 0.0085f : 0.02f);
    world->m_timeStep = 1.0f / 180.0f;
    for (const Pair& p : pairs) phWorldContactPair(world, phDynBody(p.base), phDynBody(p.top));
    SetResting(pairs, resting);
    for (auto _ : state) {
        world->m_stepMark += 2;
        for (const Pair& p : pairs) phWorldContactPair(world, phDynBody(p.base), phDynBody(p.top));
    }
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CheckEveryPairTouches(state, world);
    DynDestroy(world);
}

// The game's main road: balls rolling on a course of triangles (the
// closed form face by face, the seam filter), 1,000 balls on one floor.
void BM_FreshBallOnCourse(benchmark::State& state) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const float lo[3] = {-10, -10, -10}, hi[3] = {80, 10, 80};
    DynSetWorldSize(world, lo, hi);
    DynCollision* tree = MakeCourseFloor(world, 64, true, 1, false);
    DynBody* course = DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    DynCollision* shape = DynCreateSphere(world, 0.3f, 0.3f, 0.3f, nullptr);
    std::vector<DynBody*> balls;
    for (int i = 0; i < kPairs; i++)
        balls.push_back(Body(world, shape, 1.0f, 1.0f + 2.0f * static_cast<float>(i % 32) + 0.37f, 0.28f,
                             1.0f + 2.0f * static_cast<float>(i / 32) + 0.61f));
    DynReleaseCollision(world, shape);
    world->m_timeStep = 1.0f / 180.0f;
    for (auto _ : state) {
        world->m_stepMark += 2;
        for (DynBody* ball : balls) phWorldContactPair(world, phDynBody(course), phDynBody(ball));
    }
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPairs,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    CheckEveryPairTouches(state, world);
    DynDestroy(world);
}

void BM_CachedBoxOnBox(benchmark::State& state) { RunPairs(state, false, true); }
void BM_CachedBallOnBox(benchmark::State& state) { RunPairs(state, true, true); }
void BM_FreshBoxOnBox(benchmark::State& state) { RunPairs(state, false, false); }
void BM_FreshBallOnBox(benchmark::State& state) { RunPairs(state, true, false); }

void Gravity(const DynBody* body) {
    const float force[3] = {0.0f, -25.8f, 0.0f};
    DynBodySetForce(body, force);
}

// Whole updates of the game's world over both sets of resting pairs.
void BM_UpdateRestingPairs(benchmark::State& state) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, 0);
    DynSetSolverModel(world, 1);
    std::vector<Pair> pairs = MakePairs(world, false, 0.0f);
    for (int i = 0; i < kPairs; i++) {
        const float x = 4.0f * static_cast<float>(i % 32) - 64.0f, z = 4.0f * static_cast<float>(i / 32) + 80.0f;
        DynCollision* base = DynCreateBox(world, 2, 1, 2, nullptr);
        DynCollision* ball = DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr);
        pairs.push_back(Pair{Body(world, base, 0.0f, x, 0.0f, z), Body(world, ball, 1.0f, x, 1.0f, z)});
        DynReleaseCollision(world, base);
        DynReleaseCollision(world, ball);
    }
    for (const Pair& p : pairs) {
        DynBodySetForceAndTorqueCallback(p.top, Gravity);
        DynBodySetAutoFreeze(p.top, 0);  // stays in the step, at rest
    }
    for (int i = 0; i < 120; i++) DynUpdate(world, 1.0f / 60.0f);
    for (auto _ : state) DynUpdate(world, 1.0f / 60.0f);
    state.counters["per_pair"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * kPairs,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DynDestroy(world);
}

BENCHMARK(BM_CachedBoxOnBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CachedBallOnBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshBoxOnBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshBallOnBox)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshBallOnCourse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateRestingPairs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    FigureReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;

    struct Target {
        const char* name;
        double microseconds;
    };
    const Target targets[] = {{"BM_CachedBoxOnBox", 1.0}, {"BM_CachedBallOnBox", 1.0}, {"BM_FreshBoxOnBox", 5.0}};
    bool met = true;
    std::printf("\nContact generation per pair\n");
    for (const auto& entry : reporter.figures) {
        auto it = entry.second.counters.find("per_pair");
        if (it == entry.second.counters.end()) continue;
        const double us = it->second * 1e6;
        const Target* target = nullptr;
        for (const Target& t : targets)
            if (entry.first == t.name) target = &t;
        if (target) {
            const bool ok = us < target->microseconds;
            met = met && ok;
            std::printf("  %s: %.3f us (target under %.0f us) %s\n", entry.first.c_str(), us, target->microseconds,
                        ok ? "ok" : "MISSED");
        } else {
            std::printf("  %s: %.3f us\n", entry.first.c_str(), us);
        }
    }
    return reporter.failed || !met ? 1 : 0;
}
