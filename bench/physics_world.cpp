// Speed of the physics world's broad phase and integration: boxes moving
// freely, one sub-step per update (the force pass with each body's
// callback, the pairs of the broad phase handed to the contact code,
// integration). Target: under 0.5 ms per sub-step for 1,000 bodies in a
// world of 100 x 100 x 100 units; the time must stay close to linear up to
// 10,000 bodies (the fitted complexity is printed after each table).
//
// In the fixed world the bodies crowd as they multiply: at 10,000 each body
// has ten times the neighbours, so its overlap tests and list moves grow
// with the count. The second series keeps the crowding of the first figure
// (the world grows with the count) and shows the cost of the walks alone.
#include "Dyn.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr float kStep = 1.0f / 60.0f;

// Half the side of the world being run (the bounce callback reads it).
float g_halfWorld = 50.0f;

// Turns a body round before the world's walls.
void Bounce(const DynBody* body) {
    float m[16], v[3];
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    bool turned = false;
    for (int k = 0; k < 3; k++) {
        if (std::fabs(m[12 + k]) > g_halfWorld - 2.0f && m[12 + k] * v[k] > 0.0f) {
            v[k] = -v[k];
            turned = true;
        }
    }
    if (turned) DynBodySetVelocity(body, v);
}

DynWorld* MakeWorld(int bodies, float halfWorld) {
    g_halfWorld = halfWorld;
    DynWorld* world = DynCreate(nullptr, nullptr);
    const float lo[3] = {-halfWorld, -halfWorld, -halfWorld}, hi[3] = {halfWorld, halfWorld, halfWorld};
    DynSetWorldSize(world, lo, hi);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> position(-halfWorld + 3.0f, halfWorld - 3.0f), size(0.5f, 1.5f),
        speed(-5.0f, 5.0f), spin(-2.0f, 2.0f);
    for (int i = 0; i < bodies; i++) {
        DynCollision* box = DynCreateBox(world, size(rng), size(rng), size(rng), nullptr);
        DynBody* body = DynCreateBody(world, box);
        DynReleaseCollision(world, box);
        DynBodySetMassMatrix(body, 1.0f, 0.2f, 0.2f, 0.2f);
        float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, position(rng), position(rng), position(rng), 1};
        DynBodySetMatrix(body, m);
        const float v[3] = {speed(rng), speed(rng), speed(rng)}, w[3] = {spin(rng), spin(rng), spin(rng)};
        DynBodySetVelocity(body, v);
        DynBodySetOmega(body, w);
        DynBodySetAutoFreeze(body, 0);
        DynBodySetForceAndTorqueCallback(body, Bounce);
    }
    // Past the first steps, which file the new bodies.
    for (int i = 0; i < 10; i++) DynUpdate(world, kStep);
    return world;
}

void RunSubSteps(benchmark::State& state, float halfWorld) {
    const int bodies = static_cast<int>(state.range(0));
    DynWorld* world = MakeWorld(bodies, halfWorld);
    for (auto _ : state) DynUpdate(world, kStep);
    state.SetComplexityN(bodies);
    // Seconds per body and sub-step.
    state.counters["per_body"] = benchmark::Counter(static_cast<double>(state.iterations()) * bodies,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DynDestroy(world);
}

void BM_WorldSubStep(benchmark::State& state) { RunSubSteps(state, 50.0f); }

void BM_WorldSubStepSameCrowding(benchmark::State& state) {
    RunSubSteps(state, 50.0f * std::cbrt(static_cast<float>(state.range(0)) / 1000.0f));
}

BENCHMARK(BM_WorldSubStep)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_WorldSubStepSameCrowding)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
