// The engine at scale beside Bullet, a widely used engine taken here only as
// a yardstick (it is linked into this benchmark and nowhere else), on equal
// work:
//
//   - The same materials in both engines, set per scene and printed with it:
//     ours through the default material pair, Bullet's through each body's
//     friction and restitution (Bullet multiplies the two bodies' values, so
//     each body gets the square root of the pair's value). Bullet has one
//     friction coefficient; ours gets it as both its static and its kinetic
//     one.
//   - The same sleeping rule. The per-step figures run with sleeping off in
//     both engines (every body is solved every step). The whole-run figures
//     run with sleeping on in both, each engine with its own delay: ours puts
//     an island to sleep on the first step it is found at rest, Bullet after
//     a body has stayed under its thresholds for 2 s.
//   - Each scene is built fresh for every repetition; within a repetition
//     the two engines run the same scene one after the other, each going
//     first every other repetition. Every figure is the median over the
//     repetitions, with the spread beside it (lowest to highest: the
//     fastest run only there); a ratio is the median of the repetitions' own
//     ratios. The phases of a run (falling 2 s, settled 5 s) come from the
//     same run, and the whole run is their sum in that run.
//
// Scenes, at 1/60 s a step:
//   - The pile that touches: 500 unit boxes in 10 x 10 columns of 5, the
//     columns 1.25 apart with a random offset of up to 0.12 and a turn of up
//     to 0.2 rad about the vertical, dropped onto a 40 x 1 x 40 floor box;
//     7 s. Neighbouring columns meet as they settle, so islands join.
//   - The exact pile: the same columns straight and 0.05 apart (one island
//     per column in both engines).
//   - The pressed pile: the columns 0.005 into each other, one island of 500
//     boxes in both engines.
//   - The resting pyramid: 15 rows (120 boxes) placed at rest, each box on
//     two below, 0.05 apart in a row: one island.
//   - The game's scene: a ball on a 20,000-triangle course built as the game
//     builds it (not optimised), 50 hull props dropped onto it, the world set
//     up as the game sets it (scalar form, solver model 1, one sub-step per
//     update).
//   - The build of that course: the tree collision fed one triangle at a
//     time and ended without optimising, against Bullet's triangle mesh and
//     its bounding-volume tree; wall and CPU time, on one thread first, then
//     on the threads the build may use.
//
// Targets, as ratios of the medians (ours over Bullet's), sleeping off: the
// pile that touches over the whole 7 s at most 1.0 in the SSE form and 1.5
// in the scalar form; the pressed pile at most 1.5 (SSE) and 3.0 (scalar);
// the resting pyramid at most 1.0; the game's scene at most 0.5 while the
// props fall and 0.3 once settled; the build on one thread at most 1.0. The
// other lines are for reference.
//
// Arguments: [repetitions [scene [ours [falling]]]], scene one of touching,
// exact, pressed, pyramid, game, game-dull (the game's scene with the dull
// materials and sleeping off alone), build; "ours" runs only this engine
// (for a profiler), "ours-sse" or "ours-scalar" only that form of the box
// scenes, "bullet" only Bullet; "falling" after it runs the falling phase
// alone. "ours-build [threads]" times only this engine's build.
#include "Dyn.h"
#include "core/phBuildThreads.h"
#include "physics/mesh/CourseSoup.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kFallingSteps = 120;
constexpr int kSettledSteps = 300;
constexpr int kAllSteps = kFallingSteps + kSettledSteps;
int g_repetitions = 7;  // a count given on the command line replaces it
bool g_fallingOnly = false;  // "falling": the settled phase is not run (for a profiler)
bool g_printState = false;   // "ours": a digest of the game scene's end state goes to stderr
constexpr int kTriangles = 20000;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// The times of one scene run: the falling phase and the settled phase, in ms.
struct Phases {
    double falling = 0.0, settled = 0.0;
    double Whole() const { return falling + settled; }
};

template <class StepFn> Phases RunPhases(StepFn step) {
    Phases phases;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kFallingSteps; i++) step();
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < (g_fallingOnly ? 0 : kSettledSteps); i++) step();
    Clock::time_point t2 = Clock::now();
    phases.falling = Ms(t1 - t0);
    phases.settled = Ms(t2 - t1);
    return phases;
}

// ---- the scenes, described once for both engines --------------------------------------

// The contact materials of a scene, the same in both engines.
struct Materials {
    float friction;     // static and kinetic
    float restitution;  // the pair's coefficient
};
constexpr Materials kDull = {0.5f, 0.0f};
constexpr Materials kBouncy = {0.5f, 0.4f};

struct BoxPlacement {
    float x, y, z, yaw;
};

// 10 x 10 columns of 5 unit boxes on a grid of `spacing` units (1: the
// neighbouring columns just touch), each box a little above the one below;
// each box moved by up to `offset` in x and z and turned by up to `turn`
// about the vertical (a fixed random sequence).
std::vector<BoxPlacement> PileLayout(float spacing, float offset = 0.0f, float turn = 0.0f) {
    std::vector<BoxPlacement> boxes;
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++)
            for (int level = 0; level < 5; level++) {
                const float dx = offset * unit(rng), dz = offset * unit(rng), yaw = turn * unit(rng);
                boxes.push_back({spacing * (static_cast<float>(i) - 4.5f) + dx,
                                 0.55f + 1.05f * static_cast<float>(level),
                                 spacing * (static_cast<float>(j) - 4.5f) + dz, yaw});
            }
    return boxes;
}

// Rows of 15 down to 1 unit boxes, 0.05 apart within a row, each row
// centred on the one below and resting on it.
std::vector<BoxPlacement> PyramidLayout() {
    std::vector<BoxPlacement> boxes;
    for (int row = 0; row < 15; row++) {
        const int count = 15 - row;
        for (int k = 0; k < count; k++)
            boxes.push_back({1.05f * (static_cast<float>(k) - 0.5f * static_cast<float>(count - 1)),
                             0.5f + static_cast<float>(row), 0.0f, 0.0f});
    }
    return boxes;
}

struct Prop {
    float cloud[3 * 24];
    float x, y, z;
};

float CourseSide(const coursesoup::Course& course) {
    float side = 0.0f;
    for (const coursesoup::Triangle& t : course.Triangles())
        for (int k = 0; k < 3; k++) side = std::max(side, std::max(t.p[3 * k], t.p[3 * k + 2]));
    return side;
}

std::vector<Prop> Props(float side) {
    std::vector<Prop> props(50);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 50; i++) {
        Prop& prop = props[i];
        for (int k = 0; k < 24; k++) {
            prop.cloud[3 * k] = 0.4f * unit(rng);
            prop.cloud[3 * k + 1] = 0.3f * unit(rng);
            prop.cloud[3 * k + 2] = 0.4f * unit(rng);
        }
        prop.x = 3.0f + (side - 6.0f) * static_cast<float>(i % 7) / 6.0f;
        prop.z = 3.0f + (side - 6.0f) * static_cast<float>(i / 7) / 7.0f;
        prop.y = 6.0f + 0.1f * static_cast<float>(i % 5);
    }
    return props;
}

// ---- this engine ----------------------------------------------------------------------

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

void Place(const DynBody* body, float x, float y, float z, float yaw) {
    float m[16];
    const float angles[3] = {0.0f, yaw, 0.0f};
    DynSetEulerAngle(angles, m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    DynBodySetMatrix(body, m);
}

void SetMaterials(DynWorld* world, const Materials& materials) {
    const int group = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultFriction(world, group, group, materials.friction, materials.friction);
    DynMaterialSetDefaultElasticity(world, group, group, materials.restitution);
}

DynCollision* BuildCourse(DynWorld* world, const coursesoup::Course& course) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (const coursesoup::Triangle& t : course.Triangles()) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
    DynTreeCollisionEndBuild(tree, 0);  // as the game ends its course
    return tree;
}

Phases OursBoxes(int architecture, const std::vector<BoxPlacement>& layout, bool sleeping) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    SetMaterials(world, kDull);
    const float lo[3] = {-100, -10, -100}, hi[3] = {100, 200, 100};
    DynSetWorldSize(world, lo, hi);
    DynCollision* floor = DynCreateBox(world, 40.0f, 1.0f, 40.0f, nullptr);
    Place(DynCreateBody(world, floor), 0.0f, -0.5f, 0.0f, 0.0f);
    DynReleaseCollision(world, floor);
    DynCollision* shape = DynCreateBox(world, 1.0f, 1.0f, 1.0f, nullptr);
    for (const BoxPlacement& b : layout) {
        DynBody* body = DynCreateBody(world, shape);
        DynBodySetMassMatrix(body, 1.0f, 1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        DynBodySetAutoFreeze(body, sleeping ? 1 : 0);
        Place(body, b.x, b.y, b.z, b.yaw);
    }
    DynReleaseCollision(world, shape);
    const Phases phases = RunPhases([&] { DynUpdate(world, kStep); });
    DynDestroy(world);
    return phases;
}

Phases OursGame(const coursesoup::Course& course, const std::vector<Prop>& props, float side,
                const Materials& materials, bool sleeping) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, 0);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, 50.0f);
    SetMaterials(world, materials);
    DynCollision* tree = BuildCourse(world, course);
    DynCreateBody(world, tree);
    DynReleaseCollision(world, tree);
    const float lo[3] = {-10.0f, -20.0f, -10.0f}, hi[3] = {side + 10.0f, 40.0f, side + 10.0f};
    DynSetWorldSize(world, lo, hi);
    DynCollision* sphere = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
    DynBody* ball = DynCreateBody(world, sphere);
    DynReleaseCollision(world, sphere);
    DynBodySetMassMatrix(ball, 0.05f, 0.0002f, 0.0002f, 0.0002f);
    DynBodySetForceAndTorqueCallback(ball, Gravity);
    DynBodySetAutoFreeze(ball, 0);  // the game keeps its ball awake
    Place(ball, 2.0f, 0.2f, 2.0f, 0.0f);
    const float roll[3] = {0.5f, 0.0f, 0.3f};
    DynBodySetVelocity(ball, roll);
    std::vector<DynBody*> bodies;
    for (const Prop& p : props) {
        DynCollision* hull = DynCreateConvexHull(world, 24, p.cloud, 12, nullptr);
        DynBody* body = DynCreateBody(world, hull);
        bodies.push_back(body);
        DynReleaseCollision(world, hull);
        DynBodySetMassMatrix(body, 2.0f, 0.1f, 0.1f, 0.1f);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        DynBodySetAutoFreeze(body, sleeping ? 1 : 0);
        Place(body, p.x, p.y, p.z, 0.0f);
    }
    const Phases phases = RunPhases([&] { DynUpdate(world, kStep); });
    if (g_printState) {
        // Every body's matrix, bit for bit: a change of speed that leaves
        // this digest alone left the simulation as it was.
        unsigned long long digest = 1469598103934665603ull;
        auto mix = [&](const DynBody* body) {
            float m[16];
            DynBodyGetMatrix(body, m);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m);
            for (std::size_t i = 0; i < sizeof m; i++) digest = (digest ^ bytes[i]) * 1099511628211ull;
        };
        mix(ball);
        // And how high the props ended, to see that they still lie on the
        // course (one, dropped at x 45, z 21, meets nothing and falls out).
        float low = 1e30f, high = -1e30f;
        for (const DynBody* body : bodies) {
            mix(body);
            float m[16];
            DynBodyGetMatrix(body, m);
            low = std::min(low, m[13]);
            high = std::max(high, m[13]);
        }
        std::fprintf(stderr, "game scene end state %016llx, falling %.2f ms, props from y %.2f to %.2f\n", digest,
                     phases.falling, low, high);
    }
    DynDestroy(world);
    return phases;
}

// Wall and CPU time of one build, in ms.
struct BuildTime {
    double wall, cpu;
};

BuildTime OursCourseBuild(const coursesoup::Course& course) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const double c0 = CpuMs();
    const Clock::time_point t0 = Clock::now();
    DynCollision* tree = BuildCourse(world, course);
    const BuildTime time = {Ms(Clock::now() - t0), CpuMs() - c0};
    DynReleaseCollision(world, tree);
    DynDestroy(world);
    return time;
}

// ---- Bullet ---------------------------------------------------------------------------

struct BulletWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    Materials materials;
    bool sleeping;

    BulletWorld(const Materials& m, bool sleep) : materials(m), sleeping(sleep) {
        world.setGravity(btVector3(0, -9.8f, 0));
    }
    ~BulletWorld() {
        for (auto& body : bodies) world.removeRigidBody(body.get());
    }

    btRigidBody* Add(btCollisionShape* shape, float mass, const btVector3& inertia, float x, float y, float z,
                     float yaw) {
        btTransform t;
        t.setIdentity();
        t.setRotation(btQuaternion(btVector3(0, 1, 0), yaw));
        t.setOrigin(btVector3(x, y, z));
        states.emplace_back(new btDefaultMotionState(t));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        // Bullet combines two bodies' values by multiplying them.
        info.m_friction = std::sqrt(materials.friction);
        info.m_restitution = std::sqrt(materials.restitution);
        bodies.emplace_back(new btRigidBody(info));
        if (!sleeping && mass > 0.0f) bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    void Step() { world.stepSimulation(kStep, 0); }
};

Phases BulletBoxes(const std::vector<BoxPlacement>& layout, bool sleeping) {
    BulletWorld w(kDull, sleeping);
    w.shapes.emplace_back(new btBoxShape(btVector3(20.0f, 0.5f, 20.0f)));
    w.Add(w.shapes.back().get(), 0.0f, btVector3(0, 0, 0), 0.0f, -0.5f, 0.0f, 0.0f);
    w.shapes.emplace_back(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
    btCollisionShape* box = w.shapes.back().get();
    for (const BoxPlacement& b : layout)
        w.Add(box, 1.0f, btVector3(1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f), b.x, b.y, b.z, b.yaw);
    return RunPhases([&] { w.Step(); });
}

struct BulletCourse {
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    explicit BulletCourse(const coursesoup::Course& course) {
        for (const coursesoup::Triangle& t : course.Triangles())
            mesh.addTriangle(btVector3(t.p[0], t.p[1], t.p[2]), btVector3(t.p[3], t.p[4], t.p[5]),
                             btVector3(t.p[6], t.p[7], t.p[8]));
        shape.reset(new btBvhTriangleMeshShape(&mesh, true, true));
    }
};

Phases BulletGame(const coursesoup::Course& course, const std::vector<Prop>& props, const Materials& materials,
                  bool sleeping) {
    BulletCourse bulletCourse(course);
    BulletWorld w(materials, sleeping);
    w.Add(bulletCourse.shape.get(), 0.0f, btVector3(0, 0, 0), 0, 0, 0, 0);
    w.shapes.emplace_back(new btSphereShape(0.1f));
    btRigidBody* ball = w.Add(w.shapes.back().get(), 0.05f, btVector3(0.0002f, 0.0002f, 0.0002f), 2.0f, 0.2f, 2.0f, 0);
    ball->setActivationState(DISABLE_DEACTIVATION);
    ball->setLinearVelocity(btVector3(0.5f, 0.0f, 0.3f));
    for (const Prop& p : props) {
        w.shapes.emplace_back(new btConvexHullShape(p.cloud, 24, 12));
        w.Add(w.shapes.back().get(), 2.0f, btVector3(0.1f, 0.1f, 0.1f), p.x, p.y, p.z, 0);
    }
    return RunPhases([&] { w.Step(); });
}

BuildTime BulletCourseBuild(const coursesoup::Course& course) {
    const double c0 = CpuMs();
    const Clock::time_point t0 = Clock::now();
    BulletCourse bulletCourse(course);
    return {Ms(Clock::now() - t0), CpuMs() - c0};
}

// ---- the figures ----------------------------------------------------------------------

struct Samples {
    std::vector<double> values;
    void Add(double v) { values.push_back(v); }
    double Median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    double Min() const { return *std::min_element(values.begin(), values.end()); }
    double Max() const { return *std::max_element(values.begin(), values.end()); }
};

// One compared figure: our times, Bullet's times and their ratio, one of
// each per repetition.
struct Pair {
    Samples ours, bullet, ratio;
    void Add(double o, double b) {
        ours.Add(o);
        bullet.Add(b);
        ratio.Add(o / b);
    }
};

bool g_allMet = true;

// `scale` turns a run's ms into the unit printed (per step: 1 / steps).
void Line(const char* what, const Pair& pair, double scale, const char* unit, double target) {
    const double r = pair.ratio.Median();
    std::printf("  %-30s ours %8.3f [%.3f-%.3f] %s  Bullet %8.3f [%.3f-%.3f]  ratio %5.2f [%.2f-%.2f]",
                what, pair.ours.Median() * scale, pair.ours.Min() * scale, pair.ours.Max() * scale, unit, pair.bullet.Median() * scale, pair.bullet.Min() * scale,
                pair.bullet.Max() * scale, r, pair.ratio.Min(), pair.ratio.Max());
    if (target > 0.0) {
        const bool ok = r <= target;
        if (!ok) g_allMet = false;
        std::printf("  (target at most %.1f) %s\n", target, ok ? "ok" : "MISSED");
    } else {
        std::printf("  (for reference)\n");
    }
}

// The three figures of a run of phases: per step over the falling 2 s, the
// settled 5 s and the whole 7 s.
struct PhasePairs {
    Pair falling, settled, whole;
    void Add(const Phases& ours, const Phases& bullet) {
        falling.Add(ours.falling, bullet.falling);
        settled.Add(ours.settled, bullet.settled);
        whole.Add(ours.Whole(), bullet.Whole());
    }
};

void PhaseLines(const char* form, const PhasePairs& p, double fallingTarget, double settledTarget, double wholeTarget) {
    char what[96];
    std::snprintf(what, sizeof what, "%sfalling 2 s", form);
    Line(what, p.falling, 1.0 / kFallingSteps, "ms/step", fallingTarget);
    std::snprintf(what, sizeof what, "%ssettled 5 s", form);
    Line(what, p.settled, 1.0 / kSettledSteps, "ms/step", settledTarget);
    std::snprintf(what, sizeof what, "%swhole 7 s", form);
    Line(what, p.whole, 1.0 / kAllSteps, "ms/step", wholeTarget);
}

void PrintMaterials(const Materials& m) {
    std::printf("  materials in both engines: friction %.2f (ours static and kinetic; Bullet %.3f a body), "
                "restitution %.2f (Bullet %.3f a body)\n",
                m.friction, std::sqrt(m.friction), m.restitution, std::sqrt(m.restitution));
}

// Runs ours and Bullet's side of one comparison, each first every other
// repetition.
void Interleave(int rep, const std::function<void()>& ours, const std::function<void()>& bullet) {
    if (rep % 2 == 0) {
        ours();
        bullet();
    } else {
        bullet();
        ours();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_repetitions = std::max(1, std::atoi(argv[1]));
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string side3 = argc > 3 ? argv[3] : "";
    const bool oursOnly = side3.compare(0, 4, "ours") == 0;
    // "ours-sse" or "ours-scalar": only that form of the box scenes.
    const bool skipSse = side3 == "ours-scalar", skipScalar = side3 == "ours-sse";
    // "bullet": only Bullet (beside a profiler's run of ours).
    const bool bulletOnly = side3 == "bullet";
    g_printState = oursOnly;
    g_fallingOnly = (oursOnly || bulletOnly) && argc > 4 && std::string(argv[4]) == "falling";
    auto wanted = [&](const char* scene) { return only.empty() || only == scene; };
    if (only == "ours-build") {
        phSetBuildThreads(argc > 3 ? std::atoi(argv[3]) : 0);
        const coursesoup::Course course(kTriangles);
        Samples wall;
        for (int rep = 0; rep < g_repetitions; rep++) wall.Add(OursCourseBuild(course).wall);
        std::printf("build of %d triangles on %d threads: median %.2f ms [%.2f-%.2f] over %d\n", kTriangles,
                    phGetBuildThreads(), wall.Median(), wall.Min(), wall.Max(), g_repetitions);
        return 0;
    }
    const std::vector<BoxPlacement> touching = PileLayout(1.25f, 0.12f, 0.2f);
    const std::vector<BoxPlacement> exact = PileLayout(1.05f);
    const std::vector<BoxPlacement> pressed = PileLayout(0.995f);
    const std::vector<BoxPlacement> pyramid = PyramidLayout();
    const coursesoup::Course course(kTriangles);
    const float side = CourseSide(course);
    const std::vector<Prop> props = Props(side);

    PhasePairs touchingSse, touchingScalar, touchingAsleep, exactSse, exactScalar, pressedSse, pressedScalar,
        pyramidSse, pyramidScalar, gameDull, gameBouncy, gameAsleep;
    Pair buildOne, buildOneCpu, buildTwo, buildTwoCpu, buildAll, buildAllCpu;
    auto boxes = [&](PhasePairs& pairs, int architecture, const std::vector<BoxPlacement>& layout, bool sleeping,
                     int rep) {
        if ((architecture == 1 && skipSse) || (architecture == 0 && skipScalar)) return;
        Phases ours, bullet;
        Interleave(
            rep,
            [&] {
                if (!bulletOnly) ours = OursBoxes(architecture, layout, sleeping);
            },
            [&] {
                if (!oursOnly) bullet = BulletBoxes(layout, sleeping);
            });
        pairs.Add(ours, bullet);
    };
    auto game = [&](PhasePairs& pairs, const Materials& materials, bool sleeping, int rep) {
        Phases ours, bullet;
        Interleave(
            rep,
            [&] {
                if (!bulletOnly) ours = OursGame(course, props, side, materials, sleeping);
            },
            [&] {
                if (!oursOnly) bullet = BulletGame(course, props, materials, sleeping);
            });
        pairs.Add(ours, bullet);
    };
    auto build = [&](Pair& wall, Pair& cpu, int threads, int rep) {
        BuildTime ours{}, bullet{1, 1};
        phSetBuildThreads(threads);
        Interleave(
            rep,
            [&] {
                if (!bulletOnly) ours = OursCourseBuild(course);
            },
            [&] {
                if (!oursOnly) bullet = BulletCourseBuild(course);
            });
        phSetBuildThreads(0);
        wall.Add(ours.wall, bullet.wall);
        cpu.Add(ours.cpu, bullet.cpu);
    };
    for (int rep = 0; rep < g_repetitions; rep++) {
        if (wanted("touching")) {
            boxes(touchingSse, 1, touching, false, rep);
            boxes(touchingScalar, 0, touching, false, rep);
            boxes(touchingAsleep, 1, touching, true, rep);
        }
        if (wanted("exact")) {
            boxes(exactSse, 1, exact, false, rep);
            boxes(exactScalar, 0, exact, false, rep);
        }
        if (wanted("pressed")) {
            boxes(pressedSse, 1, pressed, false, rep);
            boxes(pressedScalar, 0, pressed, false, rep);
        }
        if (wanted("pyramid")) {
            boxes(pyramidSse, 1, pyramid, false, rep);
            boxes(pyramidScalar, 0, pyramid, false, rep);
        }
        if (only == "game-dull") game(gameDull, kDull, false, rep);
        if (wanted("game")) {
            game(gameDull, kDull, false, rep);
            game(gameBouncy, kBouncy, false, rep);
            game(gameAsleep, kDull, true, rep);
        }
        if (wanted("build")) {
            build(buildOne, buildOneCpu, 1, rep);
            build(buildTwo, buildTwoCpu, 2, rep);
            build(buildAll, buildAllCpu, 0, rep);
        }
        std::fprintf(stderr, "repetition %d of %d\n", rep + 1, g_repetitions);
    }
    if (oursOnly || bulletOnly) return 0;

    std::printf("Median of %d repetitions [lowest-highest], engines interleaved, steps of 1/60 s; "
                "ratio = ours / Bullet\n",
                g_repetitions);
    std::printf("Sleeping: off in both for the per-step figures; where on, ours sleeps an island on its first step "
                "at rest, Bullet a body after 2 s under its thresholds\n");
    if (wanted("touching")) {
        std::printf("Pile that touches: 500 boxes, 10 x 10 columns of 5, 1.25 apart, offset up to 0.12, turn up to "
                    "0.2 rad:\n");
        PrintMaterials(kDull);
        PhaseLines("SSE, ", touchingSse, 0.0, 0.0, 1.0);
        PhaseLines("scalar, ", touchingScalar, 0.0, 0.0, 1.5);
        Line("SSE, sleeping on, whole 7 s", touchingAsleep.whole, 1.0, "ms    ", 0.0);
    }
    if (wanted("exact")) {
        std::printf("Exact pile: 10 x 10 straight columns of 5, 0.05 apart (an island per column):\n");
        PrintMaterials(kDull);
        Line("SSE, whole 7 s", exactSse.whole, 1.0 / kAllSteps, "ms/step", 0.0);
        Line("scalar, whole 7 s", exactScalar.whole, 1.0 / kAllSteps, "ms/step", 0.0);
    }
    if (wanted("pressed")) {
        std::printf("Pressed pile: the columns 0.005 into each other, one island of 500 boxes:\n");
        PrintMaterials(kDull);
        Line("SSE, whole 7 s", pressedSse.whole, 1.0 / kAllSteps, "ms/step", 1.5);
        Line("scalar, whole 7 s", pressedScalar.whole, 1.0 / kAllSteps, "ms/step", 3.0);
        Line("SSE, settled 5 s", pressedSse.settled, 1.0 / kSettledSteps, "ms/step", 0.0);
    }
    if (wanted("pyramid")) {
        std::printf("Resting pyramid: 15 rows, 120 boxes, one island:\n");
        PrintMaterials(kDull);
        Line("SSE, whole 7 s", pyramidSse.whole, 1.0 / kAllSteps, "ms/step", 1.0);
        Line("scalar, whole 7 s", pyramidScalar.whole, 1.0 / kAllSteps, "ms/step", 0.0);
    }
    if (wanted("game") || only == "game-dull") {
        std::printf("Game scene: ball, 50 hull props, %d-triangle course (not optimised), scalar form:\n", kTriangles);
        PrintMaterials(kDull);
        PhaseLines("", gameDull, 0.5, 0.3, 0.0);
    }
    if (wanted("game")) {
        Line("sleeping on, whole 7 s", gameAsleep.whole, 1.0, "ms    ", 0.0);
        std::printf("  with bouncing props:\n");
        PrintMaterials(kBouncy);
        PhaseLines("bouncing, ", gameBouncy, 0.0, 0.0, 0.0);
    }
    if (wanted("build")) {
        std::printf("Course of %d triangles (Bullet: its mesh and tree, one thread):\n", kTriangles);
        Line("build, one thread", buildOne, 1.0, "ms    ", 1.0);
        Line("  CPU time", buildOneCpu, 1.0, "ms    ", 0.0);
        Line("build, two threads", buildTwo, 1.0, "ms    ", 0.0);
        Line("  CPU time", buildTwoCpu, 1.0, "ms    ", 0.0);
        char what[64];
        std::snprintf(what, sizeof what, "build, %d threads", phGetBuildThreads());
        Line(what, buildAll, 1.0, "ms    ", 0.0);
        Line("  CPU time", buildAllCpu, 1.0, "ms    ", 0.0);
    }
    return g_allMet ? 0 : 1;
}
