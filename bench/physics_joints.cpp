// Speed of the joints: a chain of 100 boxes on ball-and-socket joints
// hanging from the world and 100 plates hinged to the world, swinging under
// gravity. Two figures per joint:
//   - its row block: the solver's preset of the joint's rows and the joint's
//     BuildJacobianRows, as the solver runs them once per step (target under
//     2 microseconds per joint);
//   - one whole update of 1/60 s divided by the joints (rows, solver and
//     integration of the bodies; for reference, no target of its own).
#include "Dyn.h"
#include "world/DynWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kChainLinks = 100;
constexpr int kPlates = 100;
constexpr int kJoints = kChainLinks + kPlates;
constexpr double kTargetUs = 2.0;

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

DynBody* MakeBox(DynWorld* world, float sx, float sy, float sz, float x, float y, float z) {
    DynCollision* box = DynCreateBox(world, sx, sy, sz, nullptr);
    DynBody* body = DynCreateBody(world, box);
    DynReleaseCollision(world, box);
    DynBodySetMassMatrix(body, 1.0f, 0.1f, 0.1f, 0.1f);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    DynBodySetMatrix(body, m);
    DynBodySetForceAndTorqueCallback(body, Gravity);
    DynBodySetAutoFreeze(body, 0);
    return body;
}

struct Scene {
    Scene() : world(DynCreate(nullptr, nullptr)) {
        const float lo[3] = {-500, -500, -500}, hi[3] = {500, 500, 500};
        DynSetWorldSize(world, lo, hi);
        // The chain runs out sideways from its anchor, so it swings down.
        DynBody* previous = nullptr;
        for (int i = 0; i < kChainLinks; i++) {
            DynBody* link = MakeBox(world, 0.5f, 0.5f, 0.5f, 1.0f + i, 200.0f, 0.0f);
            const float pivot[3] = {0.5f + i, 200.0f, 0.0f};
            joints.push_back(DynConstraintCreateBall(world, pivot, link, previous));
            previous = link;
        }
        // Plates hinged along one edge, tilted out so they swing.
        for (int i = 0; i < kPlates; i++) {
            const float x = -300.0f + 6.0f * i;
            DynBody* plate = MakeBox(world, 4.0f, 0.2f, 4.0f, x + 2.0f, 0.0f, 100.0f);
            const float pivot[3] = {x, 0.0f, 100.0f}, pin[3] = {0.0f, 0.0f, 1.0f};
            joints.push_back(DynConstraintCreateHinge(world, pivot, pin, plate, nullptr));
        }
        // Past the first steps, which file the new bodies.
        for (int i = 0; i < 10; i++) DynUpdate(world, 1.0f / 60.0f);
    }
    ~Scene() { DynDestroy(world); }
    DynWorld* world;
    std::vector<DynJoint*> joints;
};

void JointRowBlocks(benchmark::State& state) {
    Scene scene;
    phJointRowParams params;
    params.m_world = scene.world;
    params.m_timestep = 1.0f / 60.0f;
    params.m_invTimestep = 60.0f;
    int rows = 0;
    for (auto _ : state) {
        for (DynJoint* handle : scene.joints) {
            phConstraint* joint = phDynJoint(handle);
            for (int i = 0; i < joint->m_maxRows; i++) params.m_bounds[i] = {-1.0e15f, 1.0e15f, -1, nullptr};
            rows += joint->BuildJacobianRows(params);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(rows);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kJoints);
}

void JointUpdate(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) DynUpdate(scene.world, 1.0f / 60.0f);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kJoints);
}

// Keeps microseconds per joint of each benchmark for the summary.
class JointReporter : public benchmark::ConsoleReporter {
public:
    double rowBlockUs = -1, updateUs = -1;
    bool failed = false;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) failed = true;
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            double us = run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit) / kJoints;
            if (run.benchmark_name().find("JointRowBlocks") != std::string::npos)
                rowBlockUs = us;
            else
                updateUs = us;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(JointRowBlocks)->Unit(benchmark::kMicrosecond);
// Five seconds of swinging: the scene keeps its shape over the run.
BENCHMARK(JointUpdate)->Unit(benchmark::kMicrosecond)->Iterations(300);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    JointReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed || reporter.rowBlockUs < 0) return 1;
    const bool ok = reporter.rowBlockUs < kTargetUs;
    std::printf("\n%d ball-and-socket joints in a chain and %d hinged plates:\n", kChainLinks, kPlates);
    std::printf("  row block per joint: %.3f us (target under %.0f us) %s\n", reporter.rowBlockUs, kTargetUs,
                ok ? "ok" : "MISSED");
    if (reporter.updateUs >= 0)
        std::printf("  whole update of 1/60 s per joint: %.3f us (rows, solver and integration; for reference)\n",
                    reporter.updateUs);
    return ok ? 0 : 1;
}
