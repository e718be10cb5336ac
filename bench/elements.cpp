// The hole elements: one logic step of play on a hole with every element
// kind and 50 loose props, while the ball rolls through; the budget is 1 ms.
// For comparison, the element step alone (UpdateProps).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchReport.h"
#include "game/Ball.h"
#include "game/ElementHole.h"  // tests/game: the hole with every kind
#include "game/Elements.h"
#include "game/Headless.h"
#include "game/HoleLoading.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/GameStep.h"
#include "program/Startup.h"

namespace {

constexpr double kStepBudgetUs = 1000;

void StartHole() {
    Current_theme = 1;
    GameType = 1;
    gamedetails = 3;
    Player_Active[1] = 1;
    GameState = kStatePlaying;
    FillParTable();
    init_Dyn_physic();
    LoadHole(1);
}

// The ball sent across the course again, rolling.
void Roll(int n) {
    float m[16];
    BallPlacementMatrix(m, -60 + static_cast<float>(n % 7) * 10, BallRadius + 0.1f, static_cast<float>(n % 5) * 8 - 20);
    DynBodySetMatrix(BallBody, m);
    const float v[3] = {25, 0, 6};
    DynBodySetVelocity(BallBody, v);
    DynWorldUnfreezeBody(PhysicsWorld, BallBody);
    PlayState = kPlayRolling;
    Pause = 0;
    ResetBallMotion();
}

template <class Step>
void Run(benchmark::State& state, Step step) {
    ElementHole hole(50);
    if (!hole.ok()) {
        state.SkipWithError("no fixture folder");
        return;
    }
    StartHole();
    int n = 0;
    for (auto _ : state) {
        if (n++ % 200 == 0 || PlayState != kPlayRolling) {
            state.PauseTiming();
            Roll(n);
            state.ResumeTiming();
        }
        step();
        state.PauseTiming();
        DynUpdate(PhysicsWorld, 1.0f / 60);  // the world moves between steps, as in a frame
        UpdateBallPosition();
        state.ResumeTiming();
    }
    destroy_Dyn_physic();
}

void PlayStepWithEveryElement(benchmark::State& state) {
    Run(state, [] { GameStep(); });
}

void ElementStepAlone(benchmark::State& state) {
    Run(state, [] {
        Wind[0] = Wind[1] = Wind[2] = 0;
        UpdateProps();
    });
}

}  // namespace

BENCHMARK(PlayStepWithEveryElement)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(ElementStepAlone)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
    gObjLoaderHooks = kHeadlessHooks;
    FigureReporter reporter;
    const bool ran = RunBenchmarks(argc, argv, reporter);
    if (!ran || reporter.failed || reporter.figures.size() != 2) return 1;
    auto realUs = [&reporter](const std::string& name) {
        for (const auto& [key, figure] : reporter.figures)
            if (key.rfind(name + "/", 0) == 0 || key == name) return figure.realUs;
        return 0.0;
    };
    const double stepUs = realUs("PlayStepWithEveryElement");
    const double elementsUs = realUs("ElementStepAlone");
    std::printf(
        "\nOne logic step of play on a hole with every element kind and 50 props: %.1f us (target under %.0f us) %s\n",
        stepUs, kStepBudgetUs, stepUs < kStepBudgetUs ? "ok" : "MISSED");
    std::printf("The element step alone: %.1f us (for comparison; no target)\n", elementsUs);
    return stepUs < kStepBudgetUs ? 0 : 1;
}
