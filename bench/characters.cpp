// The characters' share of a frame: every golfer posed with UpdateCharacter
// (five instances, each with a playing cycle and the stance blend) and ten
// animals posed as their draws pose them (five parrots, five crabs), without
// drawing. The budget for the whole set is 1 ms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "BenchReport.h"
#include "game/Play.h"
#include "render/Characters.h"

namespace {

constexpr double kFrameBudgetUs = 1000;
constexpr float kFrameSeconds = 1.0f / 60;

void CharactersOfAFrame(benchmark::State& state) {
    static const int kMeshes[kGolferInstances + 1] = {0, 1, 12, 17, 16, 21};
    for (int i = 1; i <= kGolferInstances; i++) {
        SelectPlayerCharacter(i);
        SetCharacterMesh(kMeshes[i]);
        BlendCharacterCycle(i == 5 ? 35 : 15, 1, 0);
    }
    GolferStanceWeight = 0.6f;
    GolferStanceMixA = 0.3f;
    GolferStanceMixB = 0.3f;
    strokeforce = 40;
    long faces = 0;
    for (auto _ : state) {
        for (int i = 1; i <= kGolferInstances; i++) {
            SelectPlayerCharacter(i);
            if (i == 1) BlendGolferStance();
            UpdateCharacter(kFrameSeconds);
            faces += GolferFaceCount;
        }
        for (int n = 0; n < kAnimalInstances; n++) {
            PoseParrot(n, kFrameSeconds);
            PoseCrab(n, kFrameSeconds);
            faces += ParrotArrays.faceCount + CrabArrays.faceCount;
        }
    }
    benchmark::DoNotOptimize(faces);
    state.counters["faces"] = static_cast<double>(faces) / static_cast<double>(state.iterations());
}
BENCHMARK(CharactersOfAFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (chdir(ZIBRO_BUILD_DIR) != 0) return 1;  // the generated data: "./data/..."
    LoadCharacters();
    if (!GolferInstances[1] || !ParrotInstances[0] || !CrabInstances[0]) {
        std::fprintf(stderr, "the generated characters are missing: build the data target\n");
        return 1;
    }
    FigureReporter reporter;
    const bool ran = RunBenchmarks(argc, argv, reporter);
    FreeCharacters();
    if (!ran || reporter.failed || reporter.figures.empty()) return 1;
    const auto& figure = reporter.figures.begin()->second;
    const double us = figure.realUs;
    std::printf("\nFive golfers and ten animals posed for one frame: %.1f us (target under %.0f us) %s\n", us,
                kFrameBudgetUs, us < kFrameBudgetUs ? "ok" : "MISSED");
    std::printf("(%.0f triangles posed per frame)\n",
                figure.counters.count("faces") ? figure.counters.at("faces") : 0.0);
    return us < kFrameBudgetUs ? 0 : 1;
}
