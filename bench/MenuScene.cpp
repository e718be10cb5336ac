// One frame of the main menu at 800x600 under the X server the program runs
// on (Xvfb with Mesa's software renderer in CI): the page's reflection pass,
// the sky and strips, the rolling world with the scooter, the reflection
// under it and the buttons, finished on the GPU (glFinish). The main page at
// the default detail with programs must draw in under 10 ms, well within the
// main loop's frame period of 14 ms, in the fastest of five runs; the
// program fails when it does not. The other pages with a 3D scene are timed
// beside it.
#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "BenchWindow.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/Hud.h"
#include "frontend/Menu.h"
#include "frontend/MenuAssets.h"  // tests/frontend
#include "frontend/MenuLogic.h"
#include "frontend/MenuScene.h"
#include "frontend/Text.h"
#include "game/Hole.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/Startup.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/Shaders.h"

namespace {

constexpr double kTargetMs = 10.0;
bool gReady = false;
int gProbedShaders = 0;
int gDefaultDetail = 0;

bool LoadMenu() {
    if (!OpenBenchWindow()) return false;
    // The default detail level is the one a fresh preference file holds.
    ReadPrefsFile();
    gDefaultDetail = gamedetails;
    SetGlDefaults();
    InitGraphics();
    gProbedShaders = ShadersSupported;
    LoadMenuForDrawing();
    // The page as it settles after its set-up step.
    for (int k = 0; k < 2000; k++) UpdateMenu();
    return ObjectTable[3].LastGroup >= ObjectTable[3].FirstGroup;
}

void BM_MenuPage(benchmark::State& state) {
    if (!gReady) {
        state.SkipWithError("no window or no generated data (run the data target under an X server)");
        return;
    }
    ShadersSupported = state.range(0) ? gProbedShaders : 0;
    if (state.range(0) && !gProbedShaders) {
        state.SkipWithError("the driver has no GLSL programs");
        return;
    }
    gamedetails = static_cast<int>(state.range(1)) < 0 ? gDefaultDetail : static_cast<int>(state.range(1));
    MenuPage = static_cast<int>(state.range(2));
    MenuSubMode = 0;
    DrawMenuPage();
    glFinish();
    for (auto _ : state) {
        DrawMenuPage();
        glFinish();
    }
    SDL_GL_SwapBuffers();
}

double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Detail -1 is the default level; pages 1 (main), 2 (game types), 4 (courses).
BENCHMARK(BM_MenuPage)
    ->ArgNames({"shaders", "detail", "page"})
    ->ArgsProduct({{1}, {-1, 0, 2, 4}, {1}})
    ->Args({1, -1, 2})
    ->Args({1, -1, 4})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("fastest", Fastest)
    ->DisplayAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    gReady = LoadMenu();
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter("shaders:1/detail:-1/page:1");
    reporter.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SDL_Quit();
    if (reporter.failed || reporter.fastestMs < 0) return 1;
    std::fprintf(stderr,
                 "main menu page at %dx%d, default detail (%d, programs on): %.2f ms per frame, fastest of 5 "
                 "runs (target under %.0f ms)\n",
                 SCREENwidth, SCREENheight, gDefaultDetail, reporter.fastestMs, kTargetMs);
    return reporter.fastestMs < kTargetMs ? 0 : 1;
}
