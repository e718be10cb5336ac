// Speed of the polygon-soup builder on a generated course of 20,000
// triangles (duplicated vertices, needles, slivers, coplanar neighbours), as
// the tree collision drives it: a new builder, Begin, one AddMesh per
// triangle with its own vertices, End. Targets: End(0) under 100 ms, End(1)
// (halving, welding and merging coplanar faces) under 1 s. Each pipeline
// runs several times; the best and the median are printed with the verdict.
#include "physics/mesh/CourseSoup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTriangles = 20000;
constexpr int kRuns = 7;

struct Result {
    double bestMs;
    double medianMs;
    int faces;
};

Result Run(const coursesoup::Course& course, bool optimize) {
    std::vector<double> times;
    int faces = 0;
    for (int run = 0; run < kRuns; run++) {
        auto start = std::chrono::steady_clock::now();
        phPolygonSoupDatabaseBuilder builder;
        coursesoup::AddCourse(builder, course);
        builder.End(optimize);
        builder.DuplicateSingleFace();
        auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        faces = builder.faceCount;
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], faces};
}

}  // namespace

int main() {
    coursesoup::Course course(kTriangles);
    Result plain = Run(course, false);
    Result optimized = Run(course, true);
    std::printf("Polygon-soup builder on a course of %d triangles (best / median of %d runs)\n", kTriangles, kRuns);
    std::printf("  End(0): %.1f ms / %.1f ms, %d faces (target under 100 ms) %s\n", plain.bestMs, plain.medianMs,
                plain.faces, plain.medianMs < 100.0 ? "ok" : "MISSED");
    std::printf("  End(1): %.1f ms / %.1f ms, %d faces (target under 1 s) %s\n", optimized.bestMs, optimized.medianMs,
                optimized.faces, optimized.medianMs < 1000.0 ? "ok" : "MISSED");
    return 0;
}
