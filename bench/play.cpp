// Play of a generated hole. Loading a hole: LoadHole from the OBJ files (the
// course with its tree collision, the hull props, the ball) up to and
// including the first physics step; the budget is 100 ms. One logic step of
// play while the ball rolls (the play step of GameStep); the budget is 1 ms.
// With a display the loader also compiles the display lists and loads the
// textures as the game does; without one it runs headless.
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchReport.h"
#include "Dyn.h"
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Headless.h"  // tests/game: the loader without a display
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "program/GameStep.h"
#include "program/MainLoop.h"
#include "program/Startup.h"

namespace {

constexpr double kLoadBudgetMs = 100;
constexpr double kStepBudgetUs = 1000;

bool gDisplay = false;

void StartPlay() {
    Current_theme = 1;
    GameType = 1;
    Player_Active[1] = 1;
    GameState = kStatePlaying;
    FillParTable();
    init_Dyn_physic();
}

// A fresh shot from the tee: the ball rolls again.
void ShootFromTheTee() {
    float m[16];
    BallPlacementMatrix(m, TeePosition[0], TeePosition[1] + BallRadius, TeePosition[2]);
    DynBodySetMatrix(BallBody, m);
    PlayState = kPlayAiming;
    Pause = 0;
    strokeforce = 40;
    MouseClicked = 1;
    GameStep();
    MouseClicked = 0;
}

void LoadAHole(benchmark::State& state) {
    StartPlay();
    int hole = 0;
    for (auto _ : state) {
        hole = hole % 18 + 1;
        LoadHole(hole);
        DynUpdate(PhysicsWorld, 1.0f / 60);
    }
    destroy_Dyn_physic();
}

void PlayStepWhileRolling(benchmark::State& state) {
    StartPlay();
    LoadHole(3);
    int n = 0;
    for (auto _ : state) {
        if (n++ % 200 == 0) {
            state.PauseTiming();
            ShootFromTheTee();
            state.ResumeTiming();
        }
        GameStep();
        state.PauseTiming();
        DynUpdate(PhysicsWorld, 1.0f / 60);  // the ball moves between steps, as in a frame
        UpdateBallPosition();
        state.ResumeTiming();
    }
    destroy_Dyn_physic();
}

// For comparison: a whole frame of play without drawing (the frame's three
// physics updates and its logic steps) while the ball rolls.
void PlayFrameWhileRolling(benchmark::State& state) {
    StartPlay();
    LoadHole(3);
    double now = 0;
    ResetLogicClock(now);
    int n = 0;
    for (auto _ : state) {
        if (n++ % 200 == 0) {
            state.PauseTiming();
            ShootFromTheTee();
            state.ResumeTiming();
        }
        RunHeadlessFrame(now += 1.0 / 60, nullptr, 0);
    }
    destroy_Dyn_physic();
}

}  // namespace

BENCHMARK(LoadAHole)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PlayStepWhileRolling)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(PlayFrameWhileRolling)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
    if (chdir(ZIBRO_BUILD_DIR) != 0) return 1;  // the generated data: "./data/..."
    gDisplay = SDL_Init(SDL_INIT_VIDEO) == 0 && SDL_SetVideoMode(800, 600, 0, SDL_OPENGL) != nullptr;
    if (!gDisplay) gObjLoaderHooks = kHeadlessHooks;
    FigureReporter reporter;
    const bool ran = RunBenchmarks(argc, argv, reporter);
    if (gDisplay) SDL_Quit();
    if (!ran || reporter.failed || reporter.figures.size() != 3) return 1;
    auto realUs = [&reporter](const std::string& name) {
        for (const auto& [key, figure] : reporter.figures)
            if (key.rfind(name + "/", 0) == 0 || key == name) return figure.realUs;
        return 0.0;
    };
    const double loadMs = realUs("LoadAHole") / 1000;
    const double stepUs = realUs("PlayStepWhileRolling");
    const double frameUs = realUs("PlayFrameWhileRolling");
    std::printf("\n(%s)\n", gDisplay ? "with display lists and textures" : "headless: no display lists or textures");
    std::printf("Loading a generated hole to its first physics step: %.1f ms (target under %.0f ms) %s\n", loadMs,
                kLoadBudgetMs, loadMs < kLoadBudgetMs ? "ok" : "MISSED");
    std::printf("One logic step of play, ball rolling: %.1f us (target under %.0f us) %s\n", stepUs, kStepBudgetUs,
                stepUs < kStepBudgetUs ? "ok" : "MISSED");
    std::printf("A frame of play without drawing, ball rolling: %.1f us (for comparison; no target)\n", frameUs);
    return loadMs < kLoadBudgetMs && stepUs < kStepBudgetUs ? 0 : 1;
}
