// One frame of a generated hole at 800x600 under the X server the program
// runs on (Xvfb with Mesa's software renderer in CI): the ground shadow, the
// off-screen pass of the frame, the main scene and the overlay, finished on
// the GPU (glFinish). Two frames are measured at the default detail: the
// still view over the tee with no HUD and no blur veil (every detail level,
// with programs and without), and the frame a player sees while aiming: the
// same view with the blurred scene veiled over it and the HUD on top. Both
// must draw in under 10 ms, well within the main loop's frame period of
// 14 ms, in the fastest of five runs; the program fails when one does not.
// The parts of a default frame are timed apart as well. On a shared machine,
// LP_NUM_THREADS=0 makes llvmpipe draw on the calling thread: the CPU column
// is then the frame's whole work, a figure the neighbours disturb much less
// than the time.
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
#include "frontend/PlayFrame.h"
#include "frontend/Text.h"
#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/CommonObjects.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/Startup.h"
#include "render/GeneratedHole.h"  // tests/render
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/PlayView.h"
#include "render/Shaders.h"
#include "render/ViewCamera.h"

namespace {

constexpr double kTargetMs = 10.0;
constexpr int kDefaultDetail = 4;
bool gReady = false;
int gProbedShaders = 0;

bool LoadScene() {
    if (!OpenBenchWindow()) return false;
    SetGlDefaults();
    InitGraphics();
    gProbedShaders = ShadersSupported;
    // With the HUD's pictures and words, for the aiming frame.
    LoadGeneratedHoleView(1, 3);
    // The view over the ball at the tee, with no HUD (the end of a turn).
    PlayState = kPlayEndOfTurn;
    return SortedGroupCount > 0;
}

// Sets the frame's state (programs, detail, play state and blur veil) and
// draws a first frame, which builds the display lists' caches; false, the
// run skipped, without a scene or without the programs asked for.
bool PrepareFrame(benchmark::State& state, bool programs, int detail, int playState, float blurAlpha) {
    if (!gReady) {
        state.SkipWithError("no window or no generated hole (run the data target under an X server)");
        return false;
    }
    if (programs && !gProbedShaders) {
        state.SkipWithError("the driver has no GLSL programs");
        return false;
    }
    ShadersSupported = programs ? gProbedShaders : 0;
    gamedetails = detail;
    PlayState = playState;
    BlurAlpha = blurAlpha;
    RenderFrame();
    glFinish();
    return true;
}

void BM_Frame(benchmark::State& state) {
    if (!PrepareFrame(state, state.range(0) != 0, static_cast<int>(state.range(1)), kPlayEndOfTurn, 0)) return;
    long triangles = 0;
    for (auto _ : state) {
        RenderFrame();
        glFinish();
        triangles = TrianglesDrawn;
    }
    SDL_GL_SwapBuffers();
    state.counters["triangles"] = static_cast<double>(triangles);
}
// The machine is shared: each case runs five times and the fastest run is
// the figure (the others measure the neighbours).
double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_Frame)
    ->ArgNames({"shaders", "detail"})
    ->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("fastest", Fastest)
    ->DisplayAggregatesOnly();

// The frame while aiming at the default detail: the HUD drawn and the blur
// veil at the strength it settles to while a player aims (0.4 on this
// course).
void BM_AimingFrame(benchmark::State& state) {
    if (!PrepareFrame(state, true, kDefaultDetail, kPlayAiming, 0.4f)) return;
    for (auto _ : state) {
        RenderFrame();
        glFinish();
    }
    SDL_GL_SwapBuffers();
    PlayState = kPlayEndOfTurn;
    BlurAlpha = 0;
}
BENCHMARK(BM_AimingFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("fastest", Fastest)
    ->DisplayAggregatesOnly();

// The frame's parts at the default detail, to see where its time goes: 0 the
// ground shadow, 1 the scene texture, 2 the reflection, 3 the main scene,
// 4 the overlay.
void BM_Part(benchmark::State& state) {
    if (!PrepareFrame(state, true, kDefaultDetail, kPlayEndOfTurn, 0)) return;
    for (auto _ : state) {
        switch (state.range(0)) {
            case 0: ComposePlayShadow(); break;
            case 1:
                ShadingAllowed = 1;
                RenderSceneTexture();
                break;
            case 2:
                ShadingAllowed = 0;
                RenderReflection();
                break;
            case 3:
                ShadingAllowed = 1;
                ReapplyViewCamera();
                glViewport(0, 0, SCREENwidth, SCREENheight);
                RenderScene();
                break;
            default:
                glAlphaFunc(GL_GREATER, 0.3f);
                DrawOverlay();
                break;
        }
        glFinish();
    }
}
BENCHMARK(BM_Part)
    ->ArgName("part")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("fastest", Fastest)
    ->DisplayAggregatesOnly();

// The fastest runs of the two frames checked against the target, in
// milliseconds (-1 until seen).
class FramesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) failed = true;
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "fastest") continue;
            const double ms = r.GetAdjustedRealTime() * 1000 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            const std::string name = r.benchmark_name();
            if (name.find("BM_Frame/shaders:1/detail:" + std::to_string(kDefaultDetail)) != std::string::npos)
                fastestMs[0] = ms;
            if (name.find("BM_AimingFrame") != std::string::npos) fastestMs[1] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double fastestMs[2] = {-1, -1};
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    gReady = LoadScene();
    benchmark::Initialize(&argc, argv);
    FramesReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SDL_Quit();
    if (reporter.failed || (reporter.fastestMs[0] < 0 && reporter.fastestMs[1] < 0)) return 1;
    bool ok = true;
    const char* names[2] = {"still view, no HUD", "aiming, HUD and blur veil"};
    for (int k = 0; k < 2; k++) {
        const double ms = reporter.fastestMs[k];
        if (ms < 0) continue;  // left out by a filter
        std::fprintf(stderr,
                     "hole frame (%s) at %dx%d, default detail (%d, programs on): %.2f ms per frame, fastest "
                     "of 5 runs (target under %.0f ms)\n",
                     names[k], SCREENwidth, SCREENheight, kDefaultDetail, ms, kTargetMs);
        ok = ok && ms < kTargetMs;
    }
    return ok ? 0 : 1;
}
