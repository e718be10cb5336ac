// Speed of the dynamics step and the constraint-force solver.
//
//   - The game's scene: a ball on a generated course of 20,000 triangles (a
//     tree collision) with 50 hull props dropped onto it, the world set up
//     as the game sets it (scalar solver, model 1, one sub-step per update).
//     One DynUpdate of 1/60 s: target under 3 ms while the props fall and
//     under 1 ms once they have settled.
//   - A pile of 500 boxes settling on a floor, in both solver forms: the
//     whole update for reference, and the solve of the pile's island (the
//     partition, the conjugate gradient and the forces added to the bodies)
//     on the same gathered rows. Target: the vector form at least 1.5 times
//     as fast as the scalar form. A pile of 500 balls in a walled bin is
//     measured the same way; it stands in for the boxes when they make no
//     pile.
#include "Dyn.h"
#include "physics/mesh/CourseSoup.h"
#include "world/DynWorld.h"
#include "world/phSystemMatrixParam.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr double kFallingTargetMs = 3.0;
constexpr double kSettledTargetMs = 1.0;
constexpr double kSpeedupTarget = 1.5;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

void Place(const DynBody* body, float x, float y, float z) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    DynBodySetMatrix(body, m);
}

// ---- the game's scene ---------------------------------------------------------------

struct GameScene {
    DynWorld* world;
    DynBody* ball;
    std::vector<DynBody*> props;
    float side;

    GameScene() : world(DynCreate(nullptr, nullptr)), ball(nullptr), side(0.0f) {
        DynSetPlatformArchitecture(world, 0);
        DynSetSolverModel(world, 1);
        DynSetMinimumFrameRate(world, 50.0f);
        coursesoup::Course course(20000);
        DynCollision* tree = DynCreateTreeCollision(world, nullptr);
        DynTreeCollisionBeginBuild(tree);
        for (const coursesoup::Triangle& t : course.Triangles()) {
            DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
            for (int k = 0; k < 3; k++) side = std::max(side, std::max(t.p[3 * k], t.p[3 * k + 2]));
        }
        DynTreeCollisionEndBuild(tree, 0);  // as the game ends its course
        DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
        const float lo[3] = {-10.0f, -20.0f, -10.0f}, hi[3] = {side + 10.0f, 40.0f, side + 10.0f};
        DynSetWorldSize(world, lo, hi);

        // The ball on the first green, rolling.
        DynCollision* sphere = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
        ball = DynCreateBody(world, sphere);
        DynReleaseCollision(world, sphere);
        DynBodySetMassMatrix(ball, 0.05f, 0.0002f, 0.0002f, 0.0002f);
        DynBodySetForceAndTorqueCallback(ball, Gravity);
        DynBodySetAutoFreeze(ball, 0);
        Place(ball, 2.0f, 0.2f, 2.0f);
        const float roll[3] = {0.5f, 0.0f, 0.3f};
        DynBodySetVelocity(ball, roll);

        // Fifty props, hulls of random point clouds, spread over the course.
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < 50; i++) {
            float cloud[3 * 24];
            for (int k = 0; k < 24; k++) {
                cloud[3 * k] = 0.4f * unit(rng);
                cloud[3 * k + 1] = 0.3f * unit(rng);
                cloud[3 * k + 2] = 0.4f * unit(rng);
            }
            DynCollision* hull = DynCreateConvexHull(world, 24, cloud, 12, nullptr);
            DynBody* prop = DynCreateBody(world, hull);
            DynReleaseCollision(world, hull);
            DynBodySetMassMatrix(prop, 2.0f, 0.1f, 0.1f, 0.1f);
            DynBodySetForceAndTorqueCallback(prop, Gravity);
            const float x = 3.0f + (side - 6.0f) * static_cast<float>(i % 7) / 6.0f;
            const float z = 3.0f + (side - 6.0f) * static_cast<float>(i / 7) / 7.0f;
            Place(prop, x, 6.0f + 0.1f * static_cast<float>(i % 5), z);
            props.push_back(prop);
        }
    }
    ~GameScene() { DynDestroy(world); }

    int Awake() const {
        int n = 0;
        for (DynBody* prop : props) n += DynBodyGetSleepingState(prop);
        return n;
    }
};

struct GameFigures {
    double fallingMs = 0.0, fallingWorstMs = 0.0, settledMs = 0.0;
    int awakeAfter = 0, triangles = 20000;
    float ballSpeed = 0.0f;
};

GameFigures RunGameScene() {
    GameFigures figures;
    // The first three seconds, while the props fall, land and settle, in
    // three fresh scenes: each update's best time (the machine is shared;
    // the best of three leaves out other work), the worst of those and their
    // mean.
    constexpr int kFalling = 180;
    std::vector<double> falling(kFalling, 1e9);
    for (int run = 0; run < 3; run++) {
        GameScene scene;
        for (int i = 0; i < kFalling; i++) {
            const Clock::time_point t0 = Clock::now();
            DynUpdate(scene.world, kStep);
            falling[i] = std::min(falling[i], Ms(Clock::now() - t0));
        }
        if (run < 2) continue;
        // Ten more seconds to settle, then the settled updates (the ball
        // keeps rolling): their median.
        for (int i = 0; i < 600; i++) DynUpdate(scene.world, kStep);
        figures.awakeAfter = scene.Awake();
        // The player's next shot: the ball rolls across the green.
        const float shot[3] = {1.5f, 0.0f, 0.9f};
        DynBodySetVelocity(scene.ball, shot);
        DynWorldUnfreezeBody(scene.world, scene.ball);
        std::vector<double> settled;
        for (int i = 0; i < 300; i++) {
            const Clock::time_point t0 = Clock::now();
            DynUpdate(scene.world, kStep);
            settled.push_back(Ms(Clock::now() - t0));
        }
        std::sort(settled.begin(), settled.end());
        figures.settledMs = settled[settled.size() / 2];
        float v[3];
        DynBodyGetVelocity(scene.ball, v);
        figures.ballSpeed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    double sum = 0.0;
    for (double ms : falling) sum += ms;
    figures.fallingMs = sum / kFalling;
    figures.fallingWorstMs = *std::max_element(falling.begin(), falling.end());
    return figures;
}

// ---- the pile -------------------------------------------------------------------------

// 500 unit boxes (or balls of unit diameter in a walled bin) dropped in a
// loose heap of ten layers over a 7 x 7 base, a little apart and turned, so
// that they fall into a pile on a static floor.
struct Pile {
    DynWorld* world;
    std::vector<DynBody*> bodies;

    Pile(int architecture, bool balls) : world(DynCreate(nullptr, nullptr)) {
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        const float lo[3] = {-100, -10, -100}, hi[3] = {100, 200, 100};
        DynSetWorldSize(world, lo, hi);
        StaticBox(40.0f, 1.0f, 40.0f, 0.0f, -0.5f, 0.0f);
        if (balls) {
            for (int side = -1; side <= 1; side += 2) {
                StaticBox(1.0f, 30.0f, 10.0f, 4.5f * static_cast<float>(side), 15.0f, 0.0f);
                StaticBox(10.0f, 30.0f, 1.0f, 0.0f, 15.0f, 4.5f * static_cast<float>(side));
            }
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
        DynCollision* shape =
            balls ? DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr) : DynCreateBox(world, 1.0f, 1.0f, 1.0f, nullptr);
        const float inertia = balls ? 0.1f : 1.0f / 6.0f;
        for (int i = 0; i < 500; i++) {
            const int layer = i / 50, k = i % 50;
            DynBody* body = DynCreateBody(world, shape);
            DynBodySetMassMatrix(body, 1.0f, inertia, inertia, inertia);
            DynBodySetForceAndTorqueCallback(body, Gravity);
            float m[16];
            const float angles[3] = {jitter(rng), 4.0f * jitter(rng), jitter(rng)};
            DynSetEulerAngle(angles, m);
            m[12] = -3.3f + 1.1f * static_cast<float>(k % 7) + jitter(rng);
            m[13] = 0.6f + 1.15f * static_cast<float>(layer) + 0.02f * static_cast<float>(k / 7);
            m[14] = -3.3f + 1.1f * static_cast<float>(k / 7) + jitter(rng);
            DynBodySetMatrix(body, m);
            bodies.push_back(body);
        }
        DynReleaseCollision(world, shape);
    }
    ~Pile() { DynDestroy(world); }

    void StaticBox(float sx, float sy, float sz, float x, float y, float z) {
        DynCollision* box = DynCreateBox(world, sx, sy, sz, nullptr);
        DynBody* body = DynCreateBody(world, box);
        DynReleaseCollision(world, box);
        Place(body, x, y, z);
    }
};

struct PileFigures {
    double updateMs[2] = {0.0, 0.0};
    double solveMs[2] = {0.0, 0.0};
    int rows = 0, bodies = 0, passes[2] = {0, 0};
    float height = 0.0f;  // the top of the pile
};

// The solve of the pile's island, in the given form, on rows gathered from
// one state of the pile: before each solve the bodies, the contacts' stamps
// and the force records are put back and the island gathered again
// (untimed), so that every solve starts from the same warm start.
template <class Block>
double SolveMs(Pile& pile, int& rows, int& bodies, int& passes) {
    phWorld* world = phDynWorld(pile.world);
    void* memory = phMalloc(static_cast<std::size_t>(Block::GetSize()));
    Block* block = new (memory) Block();
    // The whole pile awake with its contacts solved once, then the state
    // after a force pass and the pair pass of one more step.
    for (DynBody* box : pile.bodies) DynWorldUnfreezeBody(pile.world, box);
    DynUpdate(pile.world, kStep);
    for (DynBody* box : pile.bodies) DynWorldUnfreezeBody(pile.world, box);
    world->m_timeStep = kStep;
    world->m_invTimeStep = 1.0f / kStep;
    world->m_broadPhase.BroadPhaseUpdate();
    std::vector<phBody> saved;
    for (DynBody* box : pile.bodies) saved.push_back(*phDynBody(box));
    std::vector<std::pair<phConstraint*, long long>> stamps;
    for (auto* node = world->m_activeContacts.GetFirst(); node; node = node->GetNext())
        stamps.emplace_back(node->GetInfo(), node->GetInfo()->m_stepStamp);
    auto restore = [&]() {
        for (std::size_t i = 0; i < pile.bodies.size(); i++) *phDynBody(pile.bodies[i]) = saved[i];
        for (auto& s : stamps) s.first->m_stepStamp = s.second;
    };
    block->Begin(world);
    // The largest island of the pile.
    phBody* root = phDynBody(pile.bodies[0]);
    rows = -1;
    for (std::size_t k = 0; k < pile.bodies.size(); k += 25) {
        restore();
        const int n = block->GatherIsland(phDynBody(pile.bodies[k]), world->m_stepMark);
        if (n > rows) {
            rows = n;
            root = phDynBody(pile.bodies[k]);
        }
    }
    restore();
    rows = block->GatherIsland(root, world->m_stepMark);
    bodies = block->m_bodyCount;
    std::vector<float*> records(block->m_forceRecord, block->m_forceRecord + rows);
    std::vector<float> starts;
    for (float* r : records) starts.push_back(r ? *r : 0.0f);

    std::vector<double> times;
    for (int run = 0; run < 30; run++) {
        restore();
        for (std::size_t i = 0; i < records.size(); i++)
            if (records[i]) *records[i] = starts[i];
        block->GatherIsland(root, world->m_stepMark);
        const Clock::time_point t0 = Clock::now();
        block->CalculateReactionsForces();
        times.push_back(Ms(Clock::now() - t0));
        passes = block->m_iterations;
    }
    restore();
    block->End();
    phFree(memory);
    // The stale contacts the walks queued go with the next update.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

PileFigures RunPile(bool balls) {
    PileFigures figures;
    for (int architecture : {0, 1}) {
        Pile pile(architecture, balls);
        for (int i = 0; i < 240; i++) DynUpdate(pile.world, kStep);  // four seconds to settle
        std::vector<double> updates;
        for (int i = 0; i < 60; i++) {
            const Clock::time_point t0 = Clock::now();
            DynUpdate(pile.world, kStep);
            updates.push_back(Ms(Clock::now() - t0));
        }
        std::sort(updates.begin(), updates.end());
        figures.updateMs[architecture] = updates[updates.size() / 2];
    }
    // Both forms solve the same rows: one pile, gathered by each block.
    Pile pile(0, balls);
    for (int i = 0; i < 240; i++) DynUpdate(pile.world, kStep);
    for (DynBody* body : pile.bodies) {
        float m[16];
        DynBodyGetMatrix(body, m);
        figures.height = std::max(figures.height, m[13]);
    }
    figures.solveMs[0] = SolveMs<phSystemMatrixParam>(pile, figures.rows, figures.bodies, figures.passes[0]);
    figures.solveMs[1] = SolveMs<phSystemMatrixParamSSE>(pile, figures.rows, figures.bodies, figures.passes[1]);
    return figures;
}

// The library's own table: one whole update of each scene, for reference.
void BM_GameSceneSettledUpdate(benchmark::State& state) {
    GameScene scene;
    for (int i = 0; i < 660; i++) DynUpdate(scene.world, kStep);
    for (auto _ : state) DynUpdate(scene.world, kStep);
}
BENCHMARK(BM_GameSceneSettledUpdate)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const GameFigures game = RunGameScene();
    const bool fallingOk = game.fallingWorstMs < kFallingTargetMs;
    const bool settledOk = game.settledMs < kSettledTargetMs;
    std::printf("\nGame scene: a ball on a %d-triangle course with 50 hull props, one update of 1/60 s:\n",
                game.triangles);
    std::printf(
        "  the first 3 s, while the props fall and land: %.3f ms mean, %.3f ms worst (target under %.0f ms) %s\n",
        game.fallingMs, game.fallingWorstMs, kFallingTargetMs, fallingOk ? "ok" : "MISSED");
    std::printf(
        "  settled (%d props still awake, the ball still rolling at %.2f m/s after them): %.3f ms (target under %.0f "
        "ms) %s\n",
        game.awakeAfter, game.ballSpeed, game.settledMs, kSettledTargetMs, settledOk ? "ok" : "MISSED");

    // The target holds for the pile of boxes; when the boxes make no pile
    // (an island of few rows) the balls' pile, of the same count, stands in.
    bool speedupOk = false, judged = false;
    for (bool balls : {false, true}) {
        const PileFigures pile = RunPile(balls);
        const double speedup = pile.solveMs[0] / pile.solveMs[1];
        const bool formed = pile.rows >= 1000;
        std::printf("\nPile of 500 %s settling (top at %.1f; the island gathered: %d body slots, %d rows):\n",
                    balls ? "balls in a bin" : "boxes", pile.height, pile.bodies, pile.rows);
        std::printf("  whole update: scalar %.3f ms, vector %.3f ms (for reference)\n", pile.updateMs[0],
                    pile.updateMs[1]);
        if (!formed) {
            std::printf("  no pile formed: the bodies did not come to rest on each other\n");
            continue;
        }
        std::printf("  solve (%d and %d conjugate-gradient passes): scalar %.3f ms, vector %.3f ms: %.2fx",
                    pile.passes[0], pile.passes[1], pile.solveMs[0], pile.solveMs[1], speedup);
        if (judged) {
            std::printf(" (for reference)\n");
            continue;
        }
        judged = true;
        speedupOk = speedup >= kSpeedupTarget;
        std::printf(" (target at least %.1fx) %s\n", kSpeedupTarget, speedupOk ? "ok" : "MISSED");
    }
    return fallingOk && settledOk && speedupOk ? 0 : 1;
}
