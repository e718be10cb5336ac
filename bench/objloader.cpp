// Loading a course of 20,000 triangles: reading and parsing the file,
// filling the object, group and face tables, the draw order, and every
// collidable triangle handed to a recording tree-collision sink. Display
// lists are left out (no display needed). The budget is 100 ms per hole; the
// program fails when a run is slower.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"

namespace {

constexpr double kBudgetMs = 100;
// The grid has 98 x 100 = 9800 cells, fewer than the 10,000 quads asked for, so MakeCourse has to
// reuse some.
constexpr int kColumns = 99, kRows = 101;  // 9999 positions
constexpr int kQuadsPerGroup = 2500;
constexpr int kGroups = 4;  // 4 x 2500 quads = 20,000 triangles

struct SinkFace {
    float vertices[12];
    int attribute;
};
std::vector<SinkFace> gSink;

// Stands in for the collision tree builder. It reads twelve floats from v whatever the ignored int
// arguments say, and keeps a copy, so gSink holds one entry per call.
void RecordFace(const DynCollision*, int, const float* v, int, int attribute) {
    SinkFace f;
    std::copy(v, v + 12, f.vertices);
    f.attribute = attribute;
    gSink.push_back(f);
}
void NoTexture(TextureRecord* record, const char*, int) { record->id = 3; }
void NoItem(int, float, float, float, float) {}
void NoBuild(const DynCollision*) {}
void NoEnd(const DynCollision*, int) {}

// A rolling course laid out as a grid, with its tee and cup markers.
std::string MakeCourse() {
    std::string text = "# a generated course of 20000 triangles\n";
    char line[128];
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kColumns; c++) {
            // x runs from -392 to 392 and z from -400 to 400; the modulo keeps the height between
            // 0 and 2.5.
            std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", c * 8.0 - 392, ((r * 7 + c * 3) % 11) * 0.25,
                          r * 8.0 - 400);
            text += line;
        }
    text += "vt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\n";
    static const char* const kNames[kGroups] = {"coli_green_fairway", "border_side", "sand_trap", "coli_shaded"};
    int quad = 0;
    for (int g = 0; g < kGroups; g++) {
        text += std::string("g ") + kNames[g] + "\nusemtl grass\n";
        for (int q = 0; q < kQuadsPerGroup; q++, quad++) {
            // quad counts on across the groups, so quads 9800 to 9999 wrap round and repeat cells
            // 0 to 199.
            const int cell = quad % ((kRows - 1) * (kColumns - 1));
            const int r = cell / (kColumns - 1), c = cell % (kColumns - 1);
            // OBJ indices start at 1. Cell 100 is r = 1, c = 2, so a = 102 and the face is 102,
            // 103, 202, 201; the last cell reaches position 9999, the last one written.
            const int a = r * kColumns + c + 1;
            std::snprintf(line, sizeof line, "f %d/1 %d/2 %d/3 %d/4\n", a, a + 1, a + kColumns + 1, a + kColumns);
            text += line;
        }
        text += "\n";
    }
    // Position 5000 is row 50, column 49, which puts a corner of the hole marker at x = 0, z = 0;
    // the start marker sits in the grid's first cell.
    text += "g start\nf 1/1 2/1 100/1\n\ng hole\nf 5000/1 5001/1 5100/1\n\n";
    return text;
}

std::string gCoursePath;

void BM_LoadCourse(benchmark::State& state) {
    gObjLoaderHooks = {NoTexture, nullptr, NoItem, NoBuild, RecordFace, NoEnd};
    static int tree;
    // Only an address is needed here: none of the hooks set above dereferences the collision
    // pointer.
    HoleCollision = reinterpret_cast<DynCollision*>(&tree);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);  // the loader's trace line
    (void)quiet;
    // Reserved up front, and clear() keeps the capacity, so the sink does not reallocate within
    // the timed loads.
    gSink.reserve(kGroups * kQuadsPerGroup * 2);
    for (auto _ : state) {
        DisplayListCount = 0;
        gSink.clear();
        LoadObj(1, gCoursePath.c_str(), "", 0.25f, 0);
        benchmark::DoNotOptimize(gSink.data());
    }
    // The sink is cleared before each load, so this checks the last one: exactly 20,000 triangles,
    // with none from the two marker groups.
    if (gSink.size() != static_cast<size_t>(kGroups * kQuadsPerGroup * 2))
        state.SkipWithError("the course did not load whole");
    state.counters["triangles"] = static_cast<double>(gSink.size());
}
BENCHMARK(BM_LoadCourse)->Unit(benchmark::kMillisecond);

class BudgetReporter : public benchmark::ConsoleReporter {
public:
    double slowestMs = 0;
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) failed = true;
            // Aggregate rows such as a mean are passed over. The multiplier is units per second,
            // so 42 ms gives 42 * 1000 / 1000 = 42.
            if (r.run_type == Run::RT_Iteration)
                slowestMs =
                    std::max(slowestMs, r.GetAdjustedRealTime() * 1000 / benchmark::GetTimeUnitMultiplier(r.time_unit));
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/zibro-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    gCoursePath = std::string(folder) + "/hole1.obj";
    std::FILE* f = std::fopen(gCoursePath.c_str(), "w");
    if (!f) return 1;
    const std::string course = MakeCourse();
    std::fwrite(course.data(), 1, course.size(), f);
    std::fclose(f);

    benchmark::Initialize(&argc, argv);
    BudgetReporter reporter;
    reporter.SetOutputStream(&std::cerr);  // standard output takes the loader's trace lines
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(gCoursePath.c_str());
    rmdir(folder);
    if (reporter.failed) return 1;
    std::fprintf(stderr, "slowest load: %.2f ms (budget %.0f ms)\n", reporter.slowestMs, kBudgetMs);
    return reporter.slowestMs <= kBudgetMs ? 0 : 1;
}
