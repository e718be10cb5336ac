// CPU cost of an idle main-loop frame: held keys, the event queue, the logic
// clock with its steps, and the buffer swap of an 800x600 GL window, with
// nothing to draw. The 14 ms pacing, not the loop, should set the frame rate:
// the frame must stay well under 1 ms of CPU time (all threads counted).
#include <benchmark/benchmark.h>

#include <SDL/SDL.h>
#include <chrono>
#include <cstdio>

#include "BenchReport.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "program/MainLoop.h"

namespace {

// A state with no meaning: the logic step does only its common work.
constexpr int kIdleState = 4242;

void IdleFrame(benchmark::State& state) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(800, 600, 0, SDL_OPENGL)) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    GameState = kIdleState;
    const auto start = std::chrono::steady_clock::now();
    auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    ResetLogicClock(now());
    for (auto _ : state) {
        ApplyHeldKeys(SDL_GetKeyState(nullptr), SDL_GetModState());
        if (MouseButtonDown == 1) MouseButtonDown = -1;
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleEvent(event);
        benchmark::DoNotOptimize(AdvanceLogic(now()));
        SDL_GL_SwapBuffers();
    }
    SDL_Quit();
}

// Well under the 14 ms frame: a frame of more than 1 ms of CPU time misses.
constexpr double kTargetUs = 1000.0;

}  // namespace

BENCHMARK(IdleFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv) {
    FigureReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter)) return 1;
    auto it = reporter.figures.begin();
    if (reporter.failed || it == reporter.figures.end()) return 1;
    const double cpuUs = it->second.cpuUs;
    std::printf("\nIdle main-loop frame: %.1f us of CPU time (target under %.0f us) %s\n", cpuUs, kTargetUs,
                cpuUs < kTargetUs ? "ok" : "MISSED");
    return cpuUs < kTargetUs ? 0 : 1;
}
