// Speed of the vehicle: ten four-tire cars driving on a course, one world
// update of 1/60 s each iteration (three vehicle sub-steps, each with the
// tire contacts collected and every vehicle's own force solve). Target:
// under 1 ms per update.
#include "BenchReport.h"
#include "Dyn.h"
#include "physics/vehicle/VehicleFixture.h"
#include "world/DynWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace vehicle_fixture;

constexpr int kCars = 10;
constexpr double kTargetUs = 1000.0;

void VehicleUpdate(benchmark::State& state) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const float lo[3] = {-500, -20, -500}, hi[3] = {500, 50, 500};
    DynSetWorldSize(world, lo, hi);
    MakeFloor(world, 900.0f);
    CurrentDrive() = Drive();
    Car cars[kCars];
    for (int i = 0; i < kCars; i++) cars[i] = MakeCar(world, 0.0f, 0.7f, 4.0f * static_cast<float>(i) - 20.0f);
    // Settled on their tires, then driving gently in circles.
    for (int i = 0; i < 60; i++) DynUpdate(world, 1.0f / 60.0f);
    CurrentDrive().torque = 5.0f;
    CurrentDrive().steer = 0.1f;
    for (auto _ : state) DynUpdate(world, 1.0f / 60.0f);
    float speed = 0.0f;
    for (const Car& car : cars) speed += phDynBody(car.chassis)->m_veloc.Length() / kCars;
    state.counters["mean_speed"] = speed;
    DynDestroy(world);
}

}  // namespace

// About fifty seconds of driving at most: the cars stay on the course.
BENCHMARK(VehicleUpdate)->Unit(benchmark::kMicrosecond)->Iterations(3000);

int main(int argc, char** argv) {
    FigureReporter reporter;
    if (!RunBenchmarks(argc, argv, reporter) || reporter.failed) return 1;
    auto it = reporter.figures.find("VehicleUpdate/iterations:3000");
    if (it == reporter.figures.end()) return 0;  // filtered out
    const double us = it->second.realUs;
    const bool ok = us < kTargetUs;
    std::printf("\n%d vehicles of four tires on a course, one update of 1/60 s:\n", kCars);
    std::printf("  %.1f us per update (target under %.0f us) %s; CPU %.1f us; mean speed %.2f m/s\n", us, kTargetUs,
                ok ? "ok" : "MISSED", it->second.cpuUs, it->second.counters["mean_speed"]);
    return ok ? 0 : 1;
}
