// Speed of the physics world's broad phase and integration: boxes moving
// freely in a world of 100 x 100 x 100 units, one sub-step per update (the
// force pass with each body's callback, the pairs of the broad phase handed
// to the contact code, integration). Target: under 0.5 ms per sub-step for
// 1,000 bodies; the time per body must stay close to constant up to 10,000
// (the fitted complexity is printed after the table).
#include "Dyn.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr float kHalfWorld = 50.0f;
constexpr float kStep = 1.0f / 60.0f;

// Turns a body round before the world's walls.
void Bounce(const DynBody* body) {
    float m[16], v[3];
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    bool turned = false;
    for (int k = 0; k < 3; k++) {
        if (std::fabs(m[12 + k]) > kHalfWorld - 2.0f && m[12 + k] * v[k] > 0.0f) {
            v[k] = -v[k];
            turned = true;
        }
    }
    if (turned) DynBodySetVelocity(body, v);
}

DynWorld* MakeWorld(int bodies) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const float lo[3] = {-kHalfWorld, -kHalfWorld, -kHalfWorld}, hi[3] = {kHalfWorld, kHalfWorld, kHalfWorld};
    DynSetWorldSize(world, lo, hi);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> position(-kHalfWorld + 3.0f, kHalfWorld - 3.0f), size(0.5f, 1.5f),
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

void BM_WorldSubStep(benchmark::State& state) {
    const int bodies = static_cast<int>(state.range(0));
    DynWorld* world = MakeWorld(bodies);
    for (auto _ : state) DynUpdate(world, kStep);
    state.SetComplexityN(bodies);
    // Seconds per body and sub-step.
    state.counters["per_body"] = benchmark::Counter(static_cast<double>(state.iterations()) * bodies,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DynDestroy(world);
}
BENCHMARK(BM_WorldSubStep)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
