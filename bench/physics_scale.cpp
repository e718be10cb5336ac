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
// Islands in motion (scene "motion", one of them by name, or first in a run
// that names no scene), sleeping off,
// ours in the SSE form against Bullet at its default 10 iterations and at
// 30, wall and thread CPU time, with each side's state at the end (mean and
// highest centre, mean speed over the last 0.5 s):
//   - heap200, heap500, heap1000: unit boxes on a lattice 1.8 apart, 10 x 10
//     a layer, turned every way, dropped on the floor box.
//   - columns200, columns1000: columns of 10 unit boxes 1.05 apart (4 x 5,
//     10 x 10 columns), each box turned up to 0.3 rad about the vertical.
//   - tall300: the same columns 30 boxes high, 2 x 5 of them.
//   - wall: 20 x 10 unit boxes, 0.01 gaps, hit by a 50 kg ball at 20 m/s.
//   - chain: 100 ball-jointed links hung from one end, swinging free.
//   - mixed: 100 spheres, 100 capsules and 100 hulls dropped in a heap.
//   - wavy: 200 unit boxes dropped on a 20,000-triangle wavy mesh.
// Targets on the thread CPU time: each at most 2.0 x Bullet at 10 iterations
// and 1.0 x Bullet at 30 (in the scalar form, X_SCALAR=1, half as much
// again: 3.0 and 1.5); the growth from 200 to 1000 boxes (heap, columns)
// at most twice Bullet's. The dropped pile with gaps ("gaps", also in
// "motion"): 10 x 10 columns of 5 unit boxes 1.25 apart every way (offsets
// up to 0.12, turns up to 0.2 rad), 7 s with each engine's own sleeping, at
// most 1.0 x Bullet in the SSE form and 1.5 x in the scalar form.
//
// Arguments: [repetitions [scene [ours [falling]]]], scene one of touching,
// exact, pressed, pyramid, game, game-dull (the game's scene with the dull
// materials and sleeping off alone), build, motion, gaps or one of the
// scenes in motion by name; "ours" runs only this engine
// (for a profiler), "ours-sse" or "ours-scalar" only that form of the box
// scenes, "bullet" only Bullet; "falling" after it runs the falling phase
// alone; "narrow" in its place builds the course on the paths of processors
// without AVX-512 (AVX2, where the processor has it), "plain" on the plain
// paths, with no vectors wider than SSE2. "ours-build [threads [narrow |
// plain]]" times only this engine's build (the paths as above).
#include "Dyn.h"
#include "core/phBuildThreads.h"
#include "core/phProcessor.h"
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
int g_repetitions = 7;       // a count given on the command line replaces it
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

template <class StepFn>
Phases RunPhases(StepFn step) {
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
// neighbouring columns just touch), each box `pitch` above the one below;
// each box moved by up to `offset` in x and z and turned by up to `turn`
// about the vertical (a fixed random sequence).
std::vector<BoxPlacement> PileLayout(float spacing, float offset = 0.0f, float turn = 0.0f, float pitch = 1.05f) {
    std::vector<BoxPlacement> boxes;
    std::mt19937 rng(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++)
            for (int level = 0; level < 5; level++) {
                const float dx = offset * unit(rng), dz = offset * unit(rng), yaw = turn * unit(rng);
                boxes.push_back({spacing * (static_cast<float>(i) - 4.5f) + dx,
                                 0.55f + pitch * static_cast<float>(level),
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

// The course build's vector path (core/phProcessor.h).
const char* BuildPathName() {
    const int bytes = phBuildVectorBytes();
    return bytes >= 64 ? "AVX-512" : bytes >= 32 ? "AVX2" : "plain";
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
    std::printf("  %-30s ours %8.3f [%.3f-%.3f] %s  Bullet %8.3f [%.3f-%.3f]  ratio %5.2f [%.2f-%.2f]", what,
                pair.ours.Median() * scale, pair.ours.Min() * scale, pair.ours.Max() * scale, unit,
                pair.bullet.Median() * scale, pair.bullet.Min() * scale, pair.bullet.Max() * scale, r, pair.ratio.Min(),
                pair.ratio.Max());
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
    std::printf(
        "  materials in both engines: friction %.2f (ours static and kinetic; Bullet %.3f a body), "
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

// ---- islands in motion ----------------------------------------------------------------
//
// Scenes whose islands keep changing their contacts, each described once and
// built in both engines from that description: the same shapes, masses,
// inertias, poses, velocities, joints and materials. The bodies' poses are
// given as quaternions; both engines get the same rotation matrix.

enum ShapeKind { kBox, kSphere, kCapsule, kHull };

struct MotionShape {
    ShapeKind kind;
    float a, b, c;  // box: sides; sphere: radius; capsule: radius, total length along x
    float mass, ixx, iyy, izz;
    std::vector<float> cloud;  // hull: points, 3 floats each
};

struct MotionBody {
    int shape;
    float x, y, z;
    float qx, qy, qz, qw;
    float vx, vy, vz;
};

// A ball joint between body `child` and body `parent` (-1: the world) at a
// point.
struct MotionJoint {
    int child, parent;
    float x, y, z;
};

struct MotionScene {
    const char* name;
    const char* description;
    std::vector<MotionShape> shapes;
    std::vector<MotionBody> bodies;
    std::vector<MotionJoint> joints;
    bool floorBox = true;     // a 40 x 1 x 40 box under y = 0
    std::vector<float> mesh;  // else, when not empty: a static mesh, 9 floats a triangle
    Materials materials = kDull;
    int steps = 240;
    double target = 2.0;  // ours over Bullet at its default iterations
};

// Added to the seeds of the tumbling heaps and the interlocked columns from
// the environment's X_SEED (0 without it): one layout moves how calm the
// columns end by a third either way, so a change to the solver is judged
// over several.
int LayoutSeed() {
    const char* seed = std::getenv("X_SEED");
    return seed ? std::atoi(seed) : 0;
}

// A rotation drawn evenly over every direction (a fixed random sequence).
void RandomTurn(std::mt19937& rng, MotionBody& body) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float u1 = unit(rng), u2 = 6.2831853f * unit(rng), u3 = 6.2831853f * unit(rng);
    const float s1 = std::sqrt(1.0f - u1), s2 = std::sqrt(u1);
    body.qx = s1 * std::sin(u2);
    body.qy = s1 * std::cos(u2);
    body.qz = s2 * std::sin(u3);
    body.qw = s2 * std::cos(u3);
}

void YawTurn(MotionBody& body, float yaw) {
    body.qx = body.qz = 0.0f;
    body.qy = std::sin(0.5f * yaw);
    body.qw = std::cos(0.5f * yaw);
}

MotionShape UnitBox() { return {kBox, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f, {}}; }

MotionBody At(int shape, float x, float y, float z) { return {shape, x, y, z, 0, 0, 0, 1, 0, 0, 0}; }

// `count` unit boxes on a lattice 1.8 apart, 10 x 10 a layer, each turned
// every way, the lowest layer 1.5 above the floor.
MotionScene TumblingHeap(int count) {
    MotionScene s;
    s.name = count == 200 ? "heap200" : count == 500 ? "heap500" : "heap1000";
    s.description = "tumbling heap: unit boxes on a lattice 1.8 apart, 10 x 10 a layer, turned every way";
    s.shapes.push_back(UnitBox());
    std::mt19937 rng(11 + LayoutSeed());
    for (int i = 0; i < count; i++) {
        const int layer = i / 100, k = i % 100;
        MotionBody b = At(0, 1.8f * (static_cast<float>(k % 10) - 4.5f), 1.5f + 1.8f * static_cast<float>(layer),
                          1.8f * (static_cast<float>(k / 10) - 4.5f));
        RandomTurn(rng, b);
        s.bodies.push_back(b);
    }
    s.steps = 180 + 12 * (count / 100);  // the top layer lands, and the heap has a second to settle
    return s;
}

// Columns of `levels` unit boxes 1.05 apart on a square grid, each box
// turned by up to 0.3 rad about the vertical: turned boxes reach into the
// next column. The taller the columns, the more ill-conditioned the island's
// rows (the weight of a box reaches the floor through every box below it),
// so the solver's passes do not grow with the island alone.
MotionScene InterlockedColumns(int columnsX, int columnsZ, int levels = 10) {
    MotionScene s;
    const int count = columnsX * columnsZ * levels;
    s.name = levels == 30 ? "tall300" : count == 200 ? "columns200" : "columns1000";
    s.description = levels == 30 ? "interlocked columns of 30 unit boxes, 1.05 apart, each turned up to 0.3 rad"
                                 : "interlocked columns of 10 unit boxes, 1.05 apart, each turned up to 0.3 rad";
    s.shapes.push_back(UnitBox());
    std::mt19937 rng(23 + LayoutSeed());
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < columnsX; i++)
        for (int j = 0; j < columnsZ; j++)
            for (int level = 0; level < levels; level++) {
                MotionBody b = At(0, 1.05f * (static_cast<float>(i) - 0.5f * static_cast<float>(columnsX - 1)),
                                  0.5f + 1.01f * static_cast<float>(level),
                                  1.05f * (static_cast<float>(j) - 0.5f * static_cast<float>(columnsZ - 1)));
                YawTurn(b, 0.3f * unit(rng));
                s.bodies.push_back(b);
            }
    s.steps = 180;
    return s;
}

// A wall of 20 x 10 unit boxes with 0.01 gaps, hit square at the height of
// its middle by a 50 kg ball of radius 0.5 at 20 m/s.
MotionScene WallAndBall() {
    MotionScene s;
    s.name = "wall";
    s.description = "wall of 20 x 10 unit boxes, 0.01 gaps, hit by a 50 kg ball (radius 0.5) at 20 m/s";
    s.shapes.push_back(UnitBox());
    s.shapes.push_back({kSphere, 0.5f, 0.5f, 0.5f, 50.0f, 5.0f, 5.0f, 5.0f, {}});
    for (int level = 0; level < 10; level++)
        for (int i = 0; i < 20; i++)
            s.bodies.push_back(
                At(0, 1.01f * (static_cast<float>(i) - 9.5f), 0.5f + 1.01f * static_cast<float>(level), 0.0f));
    MotionBody ball = At(1, 0.0f, 2.5f, -4.0f);
    ball.vz = 20.0f;
    s.bodies.push_back(ball);
    s.steps = 180;
    return s;
}

// 100 links (0.5 x 0.1 x 0.1, 1 kg) in a level line, each joined to the
// next at their shared end by a ball joint, the first to the world: the
// chain swings down from where it hangs, with no floor. Not equal quality:
// at 10 iterations Bullet's joints come up to 2 m apart by the end (the
// chain's mean height shows it), where ours hangs at its length.
MotionScene Chain() {
    MotionScene s;
    s.name = "chain";
    s.description = "chain of 100 ball-jointed links 0.5 long, hung from one end, swinging free";
    s.floorBox = false;
    s.shapes.push_back({kBox, 0.5f, 0.1f, 0.1f, 1.0f, 0.02f / 12.0f, 0.26f / 12.0f, 0.26f / 12.0f, {}});
    const float top = 60.0f;
    for (int i = 0; i < 100; i++) {
        s.bodies.push_back(At(0, 0.25f + 0.5f * static_cast<float>(i), top, 0.0f));
        s.joints.push_back({i, i - 1, 0.5f * static_cast<float>(i), top, 0.0f});
    }
    s.steps = 240;
    return s;
}

std::vector<float> HullCloud(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> cloud(3 * 24);
    for (int k = 0; k < 24; k++) {
        cloud[3 * k] = 0.4f * unit(rng);
        cloud[3 * k + 1] = 0.3f * unit(rng);
        cloud[3 * k + 2] = 0.4f * unit(rng);
    }
    return cloud;
}

// 100 spheres (radius 0.4), 100 capsules (radius 0.3, 1.2 long) and 100
// hulls (24 random points in 0.8 x 0.6 x 0.8) on a lattice 1.5 apart, 10 x
// 10 a layer, turned every way, dropped on the floor.
MotionScene MixedPile() {
    MotionScene s;
    s.name = "mixed";
    s.description = "mixed pile: 100 spheres, 100 capsules, 100 hulls on a lattice 1.5 apart, turned every way";
    s.shapes.push_back({kSphere, 0.4f, 0.4f, 0.4f, 1.0f, 0.064f, 0.064f, 0.064f, {}});
    s.shapes.push_back({kCapsule, 0.3f, 1.2f, 0.0f, 1.0f, 0.036f, 0.12f, 0.12f, {}});
    std::mt19937 rng(31);
    for (int h = 0; h < 4; h++) {
        MotionShape hull{kHull, 0, 0, 0, 1.0f, 0.05f, 0.05f, 0.05f, HullCloud(rng)};
        s.shapes.push_back(hull);
    }
    for (int i = 0; i < 300; i++) {
        const int layer = i / 100, k = i % 100;
        const int kind = (k + layer) % 3;
        MotionBody b = At(kind < 2 ? kind : 2 + (i % 4), 1.5f * (static_cast<float>(k % 10) - 4.5f),
                          1.0f + 1.5f * static_cast<float>(layer), 1.5f * (static_cast<float>(k / 10) - 4.5f));
        RandomTurn(rng, b);
        s.bodies.push_back(b);
    }
    s.steps = 240;
    return s;
}

// 200 unit boxes, 10 x 20 on a grid 2.0 apart, turned every way, dropped
// from 2 to 3 m onto a wavy mesh of 100 x 100 cells of 0.5 (20,000
// triangles).
MotionScene WavyMesh() {
    MotionScene s;
    s.name = "wavy";
    s.description = "200 unit boxes dropped on a 20,000-triangle wavy mesh";
    s.floorBox = false;
    auto height = [](float x, float z) { return 0.5f * std::sin(0.5f * x) * std::cos(0.4f * z); };
    const int cells = 100;
    const float cell = 0.5f, origin = -25.0f;
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            const float x0 = origin + cell * static_cast<float>(i), x1 = x0 + cell;
            const float z0 = origin + cell * static_cast<float>(j), z1 = z0 + cell;
            const float p[4][3] = {
                {x0, height(x0, z0), z0}, {x1, height(x1, z0), z0}, {x1, height(x1, z1), z1}, {x0, height(x0, z1), z1}};
            // Wound so that the faces look up.
            const int tri[2][3] = {{0, 2, 1}, {0, 3, 2}};
            for (const auto& t : tri)
                for (int k = 0; k < 3; k++) s.mesh.insert(s.mesh.end(), p[t[k]], p[t[k]] + 3);
        }
    s.shapes.push_back(UnitBox());
    std::mt19937 rng(41);
    for (int i = 0; i < 200; i++) {
        MotionBody b = At(0, 2.0f * (static_cast<float>(i % 10) - 4.5f), 2.0f + 0.1f * static_cast<float>(i % 7),
                          2.0f * (static_cast<float>(i / 10) - 9.5f));
        RandomTurn(rng, b);
        s.bodies.push_back(b);
    }
    s.steps = 240;
    return s;
}

// 500 unit boxes in 10 x 10 columns of 5, the columns 1.25 apart with
// offsets of up to 0.12 and turns of up to 0.2 rad, the boxes of a column
// 1.25 apart (0.25 gaps): they land on one another.
MotionScene DroppedPile() {
    MotionScene s;
    s.name = "gaps";
    s.description = "dropped pile with gaps: 10 x 10 columns of 5 unit boxes, 1.25 apart every way";
    s.shapes.push_back(UnitBox());
    for (const BoxPlacement& p : PileLayout(1.25f, 0.12f, 0.2f, 1.25f)) {
        MotionBody b = At(0, p.x, p.y, p.z);
        YawTurn(b, p.yaw);
        s.bodies.push_back(b);
    }
    s.steps = kAllSteps;
    return s;
}

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// One run of a scene: wall and thread CPU time of the steps (the falling
// 2 s apart too), and the bodies at the end: their mean and highest centre
// and their mean speed over the last half second (the jitter, once at rest).
struct MotionRun {
    double wall = 0.0, cpu = 0.0, fallingWall = 0.0, fallingCpu = 0.0;
    double height = 0.0, top = 0.0, jitter = 0.0;
};

constexpr int kJitterSteps = 30;

template <class StepFn, class StateFn>
MotionRun RunMotion(int steps, StepFn step, StateFn state) {
    MotionRun run;
    const double c0 = ThreadCpuMs();
    const Clock::time_point t0 = Clock::now();
    double speedSum = 0.0;
    for (int i = 0; i < steps; i++) {
        step();
        if (i + 1 == kFallingSteps) {
            run.fallingWall = Ms(Clock::now() - t0);
            run.fallingCpu = ThreadCpuMs() - c0;
        }
        if (i >= steps - kJitterSteps) {
            // Outside the timed work: taken from the times below.
            const double s0 = ThreadCpuMs();
            const Clock::time_point w0 = Clock::now();
            double height, top, speed;
            state(height, top, speed);
            speedSum += speed;
            if (i + 1 == steps) {
                run.height = height;
                run.top = top;
            }
            run.cpu -= ThreadCpuMs() - s0;
            run.wall -= Ms(Clock::now() - w0);
        }
    }
    run.wall += Ms(Clock::now() - t0);
    run.cpu += ThreadCpuMs() - c0;
    run.jitter = speedSum / kJitterSteps;
    return run;
}

void Rotation(const MotionBody& b, float m[16]) {
    const btMatrix3x3 basis(btQuaternion(b.qx, b.qy, b.qz, b.qw));
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) m[4 * c + r] = static_cast<float>(basis[r][c]);
        m[4 * c + 3] = 0.0f;
    }
    m[12] = b.x;
    m[13] = b.y;
    m[14] = b.z;
    m[15] = 1.0f;
}

MotionRun OursMotion(const MotionScene& s, int architecture, bool sleeping) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    SetMaterials(world, s.materials);
    const float lo[3] = {-100, -100, -100}, hi[3] = {100, 200, 100};
    DynSetWorldSize(world, lo, hi);
    if (s.floorBox) {
        DynCollision* floor = DynCreateBox(world, 40.0f, 1.0f, 40.0f, nullptr);
        Place(DynCreateBody(world, floor), 0.0f, -0.5f, 0.0f, 0.0f);
        DynReleaseCollision(world, floor);
    }
    if (!s.mesh.empty()) {
        DynCollision* tree = DynCreateTreeCollision(world, nullptr);
        DynTreeCollisionBeginBuild(tree);
        for (std::size_t t = 0; t + 9 <= s.mesh.size(); t += 9) DynTreeCollisionAddFace(tree, 3, &s.mesh[t], 12, 0);
        DynTreeCollisionEndBuild(tree, 0);
        DynCreateBody(world, tree);
        DynReleaseCollision(world, tree);
    }
    std::vector<DynCollision*> shapes;
    for (const MotionShape& shape : s.shapes) {
        switch (shape.kind) {
            case kBox: shapes.push_back(DynCreateBox(world, shape.a, shape.b, shape.c, nullptr)); break;
            case kSphere: shapes.push_back(DynCreateSphere(world, shape.a, shape.a, shape.a, nullptr)); break;
            case kCapsule: shapes.push_back(DynCreateCapsule(world, shape.a, shape.b, nullptr)); break;
            case kHull:
                shapes.push_back(DynCreateConvexHull(world, static_cast<int>(shape.cloud.size() / 3),
                                                     shape.cloud.data(), 12, nullptr));
                break;
        }
    }
    std::vector<DynBody*> bodies;
    for (const MotionBody& b : s.bodies) {
        const MotionShape& shape = s.shapes[b.shape];
        DynBody* body = DynCreateBody(world, shapes[b.shape]);
        DynBodySetMassMatrix(body, shape.mass, shape.ixx, shape.iyy, shape.izz);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        DynBodySetAutoFreeze(body, sleeping ? 1 : 0);
        float m[16];
        Rotation(b, m);
        DynBodySetMatrix(body, m);
        const float v[3] = {b.vx, b.vy, b.vz};
        DynBodySetVelocity(body, v);
        bodies.push_back(body);
    }
    for (DynCollision* shape : shapes) DynReleaseCollision(world, shape);
    for (const MotionJoint& j : s.joints) {
        const float pivot[3] = {j.x, j.y, j.z};
        DynJoint* joint =
            DynConstraintCreateBall(world, pivot, bodies[j.child], j.parent >= 0 ? bodies[j.parent] : nullptr);
        DynJointSetCollisionState(joint, 0);
    }
    const MotionRun run = RunMotion(
        s.steps, [&] { DynUpdate(world, kStep); },
        [&](double& height, double& top, double& speed) {
            height = speed = 0.0;
            top = -1e30;
            for (const DynBody* body : bodies) {
                float m[16], v[3];
                DynBodyGetMatrix(body, m);
                DynBodyGetVelocity(body, v);
                height += m[13];
                top = std::max(top, static_cast<double>(m[13]));
                speed += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            }
            height /= static_cast<double>(bodies.size());
            speed /= static_cast<double>(bodies.size());
        });
    if (g_printState) {
        // Every body's matrix, bit for bit, to see runs repeat themselves.
        unsigned long long digest = 1469598103934665603ull;
        for (const DynBody* body : bodies) {
            float m[16];
            DynBodyGetMatrix(body, m);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m);
            for (std::size_t i = 0; i < sizeof m; i++) digest = (digest ^ bytes[i]) * 1099511628211ull;
        }
        std::fprintf(stderr,
                     "%s, %s form: end state %016llx, %.2f ms/step (thread CPU), height %.3f, top %.3f, "
                     "mean speed %.4f\n",
                     s.name, architecture ? "SSE" : "scalar", digest, run.cpu / s.steps, run.height, run.top,
                     run.jitter);
    }
    DynDestroy(world);
    return run;
}

MotionRun BulletMotion(const MotionScene& s, int iterations, bool sleeping) {
    BulletWorld w(s.materials, sleeping);
    w.world.getSolverInfo().m_numIterations = iterations;
    if (s.floorBox) {
        w.shapes.emplace_back(new btBoxShape(btVector3(20.0f, 0.5f, 20.0f)));
        w.Add(w.shapes.back().get(), 0.0f, btVector3(0, 0, 0), 0.0f, -0.5f, 0.0f, 0.0f);
    }
    btTriangleMesh mesh;
    std::unique_ptr<btBvhTriangleMeshShape> meshShape;
    if (!s.mesh.empty()) {
        for (std::size_t t = 0; t + 9 <= s.mesh.size(); t += 9)
            mesh.addTriangle(btVector3(s.mesh[t], s.mesh[t + 1], s.mesh[t + 2]),
                             btVector3(s.mesh[t + 3], s.mesh[t + 4], s.mesh[t + 5]),
                             btVector3(s.mesh[t + 6], s.mesh[t + 7], s.mesh[t + 8]));
        meshShape.reset(new btBvhTriangleMeshShape(&mesh, true, true));
        w.Add(meshShape.get(), 0.0f, btVector3(0, 0, 0), 0, 0, 0, 0);
    }
    std::vector<btCollisionShape*> shapes;
    for (const MotionShape& shape : s.shapes) {
        switch (shape.kind) {
            case kBox:
                w.shapes.emplace_back(new btBoxShape(btVector3(0.5f * shape.a, 0.5f * shape.b, 0.5f * shape.c)));
                break;
            case kSphere: w.shapes.emplace_back(new btSphereShape(shape.a)); break;
            case kCapsule: w.shapes.emplace_back(new btCapsuleShapeX(shape.a, shape.b - 2.0f * shape.a)); break;
            case kHull:
                w.shapes.emplace_back(
                    new btConvexHullShape(shape.cloud.data(), static_cast<int>(shape.cloud.size() / 3), 12));
                break;
        }
        shapes.push_back(w.shapes.back().get());
    }
    std::vector<btRigidBody*> bodies;
    for (const MotionBody& b : s.bodies) {
        const MotionShape& shape = s.shapes[b.shape];
        btRigidBody* body =
            w.Add(shapes[b.shape], shape.mass, btVector3(shape.ixx, shape.iyy, shape.izz), b.x, b.y, b.z, 0.0f);
        btTransform t = body->getWorldTransform();
        t.setRotation(btQuaternion(b.qx, b.qy, b.qz, b.qw));
        body->setWorldTransform(t);
        body->getMotionState()->setWorldTransform(t);
        body->setLinearVelocity(btVector3(b.vx, b.vy, b.vz));
        bodies.push_back(body);
    }
    std::vector<std::unique_ptr<btPoint2PointConstraint>> joints;
    for (const MotionJoint& j : s.joints) {
        btRigidBody* child = bodies[j.child];
        const btVector3 pivot(j.x, j.y, j.z);
        const btVector3 inChild = child->getWorldTransform().inverse() * pivot;
        if (j.parent >= 0) {
            btRigidBody* parent = bodies[j.parent];
            joints.emplace_back(
                new btPoint2PointConstraint(*child, *parent, inChild, parent->getWorldTransform().inverse() * pivot));
        } else {
            joints.emplace_back(new btPoint2PointConstraint(*child, inChild));
        }
        w.world.addConstraint(joints.back().get(), true);
    }
    const MotionRun run = RunMotion(
        s.steps, [&] { w.Step(); },
        [&](double& height, double& top, double& speed) {
            height = speed = 0.0;
            top = -1e30;
            for (const btRigidBody* body : bodies) {
                const double y = body->getWorldTransform().getOrigin().y();
                height += y;
                top = std::max(top, y);
                speed += body->getLinearVelocity().length();
            }
            height /= static_cast<double>(bodies.size());
            speed /= static_cast<double>(bodies.size());
        });
    for (auto& joint : joints) w.world.removeConstraint(joint.get());
    return run;
}

// A scene's figures over the repetitions: ours against Bullet at its
// default 10 iterations and at 30, in wall and in thread CPU time, and each
// side's end state.
struct MotionFigures {
    Pair wall10, wall30, cpu10, cpu30, fallingWall, fallingCpu;
    Samples height[3], top[3], jitter[3];
    void State(int side, const MotionRun& run) {
        height[side].Add(run.height);
        top[side].Add(run.top);
        jitter[side].Add(run.jitter);
    }
};

// The form ours runs the table scenes in: SSE, or the scalar form with
// X_SCALAR=1 in the environment (to see that both forms end alike).
int MotionArchitecture() {
    const char* scalar = std::getenv("X_SCALAR");
    return scalar && std::atoi(scalar) != 0 ? 0 : 1;
}

// One repetition of a table scene: ours (SSE), Bullet at 10 and at 30
// iterations, the order turning round every repetition.
void MotionRepetition(const MotionScene& s, MotionFigures& f, int rep, bool oursOnly, bool bulletOnly) {
    MotionRun runs[3];
    for (int k = 0; k < 3; k++) {
        const int side = (k + rep) % 3;
        if (side == 0 && !bulletOnly) runs[0] = OursMotion(s, MotionArchitecture(), false);
        if (side == 1 && !oursOnly) runs[1] = BulletMotion(s, 10, false);
        if (side == 2 && !oursOnly) runs[2] = BulletMotion(s, 30, false);
    }
    f.wall10.Add(runs[0].wall, runs[1].wall);
    f.wall30.Add(runs[0].wall, runs[2].wall);
    f.cpu10.Add(runs[0].cpu, runs[1].cpu);
    f.cpu30.Add(runs[0].cpu, runs[2].cpu);
    for (int side = 0; side < 3; side++) f.State(side, runs[side]);
}

void MotionLines(const MotionScene& s, const MotionFigures& f) {
    std::printf("%s (%s), %d steps:\n", s.name, s.description, s.steps);
    const double perStep = 1.0 / s.steps;
    // The scalar form's targets are the SSE form's, half as much again.
    const double form = MotionArchitecture() == 0 ? 1.5 : 1.0;
    Line("wall, Bullet 10 iterations", f.wall10, perStep, "ms/step", 0.0);
    Line("thread CPU, Bullet 10 it.", f.cpu10, perStep, "ms/step", s.target * form);
    Line("wall, Bullet 30 iterations", f.wall30, perStep, "ms/step", 0.0);
    Line("thread CPU, Bullet 30 it.", f.cpu30, perStep, "ms/step", 1.0 * form);
    const char* names[3] = {"ours", "Bullet 10", "Bullet 30"};
    std::printf("  at the end (mean centre height, highest, mean speed over the last 0.5 s):");
    for (int side = 0; side < 3; side++)
        std::printf("  %s %.3f, %.3f, %.4f m/s", names[side], f.height[side].Median(), f.top[side].Median(),
                    f.jitter[side].Median());
    std::printf("\n");
}

// How much the time per step grows from the small to the large scene, ours
// beside Bullet's (at 10 iterations, thread CPU time).
void GrowthLine(const char* what, const MotionScene& smallScene, const MotionFigures& small,
                const MotionScene& largeScene, const MotionFigures& large) {
    // Per step: the scenes may run different step counts.
    const double steps = static_cast<double>(smallScene.steps) / largeScene.steps;
    const double ours = steps * large.cpu10.ours.Median() / small.cpu10.ours.Median();
    const double bullet = steps * large.cpu10.bullet.Median() / small.cpu10.bullet.Median();
    const bool ok = ours <= 2.0 * bullet;
    if (!ok) g_allMet = false;
    std::printf("  growth %-24s ours x%.1f, Bullet x%.1f: %.2f times Bullet's  (target at most 2.0) %s\n", what, ours,
                bullet, ours / bullet, ok ? "ok" : "MISSED");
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
    // "narrow" after a scene: the course build on its narrow paths where the
    // processor has the wide ones (as most players' processors build it).
    if (side3 == "narrow" || side3 == "plain") phLimitBuildVectorBytes(side3 == "narrow" ? 32 : 16);
    if (only == "ours-build") {
        phSetBuildThreads(argc > 3 ? std::atoi(argv[3]) : 0);
        // "narrow": the build's narrow paths where the processor has wide ones.
        const std::string path = argc > 4 ? argv[4] : "";
        if (path == "narrow" || path == "plain") phLimitBuildVectorBytes(path == "narrow" ? 32 : 16);
        const coursesoup::Course course(kTriangles);
        Samples wall;
        for (int rep = 0; rep < g_repetitions; rep++) wall.Add(OursCourseBuild(course).wall);
        std::printf("build of %d triangles on %d threads (%s paths): median %.2f ms [%.2f-%.2f] over %d\n", kTriangles,
                    phGetBuildThreads(), BuildPathName(), wall.Median(), wall.Min(), wall.Max(), g_repetitions);
        return 0;
    }
    // The scenes of islands in motion: each on its own ("heap500" ...) or
    // all of them ("motion", or no scene named: before the others); "gaps"
    // is the dropped pile with gaps.
    const bool motionAll = only.empty() || only == "motion";
    std::vector<MotionScene> motion = {TumblingHeap(200),
                                       TumblingHeap(500),
                                       TumblingHeap(1000),
                                       InterlockedColumns(4, 5),
                                       InterlockedColumns(10, 10),
                                       WallAndBall(),
                                       Chain(),
                                       MixedPile(),
                                       WavyMesh(),
                                       InterlockedColumns(2, 5, 30)};
    std::vector<MotionFigures> motionFigures(motion.size());
    const MotionScene gaps = DroppedPile();
    MotionFigures gapsSse, gapsScalar;
    const bool gapsWanted = motionAll || only == "gaps";
    bool anyMotion = gapsWanted;
    for (const MotionScene& s : motion) anyMotion = anyMotion || motionAll || only == s.name;
    if (anyMotion) {
        // Three repetitions unless a count is given: the largest scenes take
        // seconds a run.
        const int repetitions = argc > 1 ? g_repetitions : 3;
        for (int rep = 0; rep < repetitions; rep++) {
            for (std::size_t k = 0; k < motion.size(); k++)
                if (motionAll || only == motion[k].name)
                    MotionRepetition(motion[k], motionFigures[k], rep, oursOnly, bulletOnly);
            if (gapsWanted) {
                // Each engine with its own sleeping; ours in both forms.
                MotionRun sse, scalar, bullet;
                for (int k = 0; k < 3; k++) {
                    const int side = (k + rep) % 3;
                    if (side == 0 && !bulletOnly && !skipSse) sse = OursMotion(gaps, 1, true);
                    if (side == 1 && !bulletOnly && !skipScalar) scalar = OursMotion(gaps, 0, true);
                    if (side == 2 && !oursOnly) bullet = BulletMotion(gaps, 10, true);
                }
                gapsSse.wall10.Add(sse.wall, bullet.wall);
                gapsSse.cpu10.Add(sse.cpu, bullet.cpu);
                gapsSse.fallingCpu.Add(sse.fallingCpu, bullet.fallingCpu);
                gapsScalar.cpu10.Add(scalar.cpu, bullet.cpu);
                gapsSse.State(0, sse);
                gapsSse.State(1, bullet);
                gapsScalar.State(0, scalar);
            }
            std::fprintf(stderr, "islands in motion: repetition %d of %d\n", rep + 1, repetitions);
        }
        if (!oursOnly && !bulletOnly) {
            std::printf(
                "Islands in motion: median of %d repetitions [lowest-highest], steps of 1/60 s, sleeping off, "
                "ours in the %s form; ratio = ours / Bullet; targets on thread CPU time\n",
                repetitions, MotionArchitecture() ? "SSE" : "scalar");
            PrintMaterials(kDull);
            for (std::size_t k = 0; k < motion.size(); k++)
                if (motionAll || only == motion[k].name) MotionLines(motion[k], motionFigures[k]);
            if (motionAll) {
                GrowthLine("heap 200 -> 1000", motion[0], motionFigures[0], motion[2], motionFigures[2]);
                GrowthLine("columns 200 -> 1000", motion[3], motionFigures[3], motion[4], motionFigures[4]);
            }
            if (gapsWanted) {
                std::printf("%s, %d steps, each engine's own sleeping, Bullet at 10 iterations:\n", gaps.description,
                            gaps.steps);
                Line("SSE, wall, whole 7 s", gapsSse.wall10, 1.0 / gaps.steps, "ms/step", 0.0);
                Line("SSE, thread CPU, whole 7 s", gapsSse.cpu10, 1.0 / gaps.steps, "ms/step", 1.0);
                Line("SSE, thread CPU, falling 2 s", gapsSse.fallingCpu, 1.0 / kFallingSteps, "ms/step", 0.0);
                Line("scalar, thread CPU, whole 7 s", gapsScalar.cpu10, 1.0 / gaps.steps, "ms/step", 1.5);
                std::printf(
                    "  at the end (mean centre height, highest, mean speed over the last 0.5 s): SSE %.3f, "
                    "%.3f, %.4f m/s  scalar %.3f, %.3f, %.4f m/s  Bullet %.3f, %.3f, %.4f m/s\n",
                    gapsSse.height[0].Median(), gapsSse.top[0].Median(), gapsSse.jitter[0].Median(),
                    gapsScalar.height[0].Median(), gapsScalar.top[0].Median(), gapsScalar.jitter[0].Median(),
                    gapsSse.height[1].Median(), gapsSse.top[1].Median(), gapsSse.jitter[1].Median());
            }
        }
        if (!only.empty()) return oursOnly || bulletOnly ? 0 : (g_allMet ? 0 : 1);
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

    std::printf(
        "Median of %d repetitions [lowest-highest], engines interleaved, steps of 1/60 s; "
        "ratio = ours / Bullet\n",
        g_repetitions);
    std::printf(
        "Sleeping: off in both for the per-step figures; where on, ours sleeps an island on its first step "
        "at rest, Bullet a body after 2 s under its thresholds\n");
    if (wanted("touching")) {
        std::printf(
            "Pile that touches: 500 boxes, 10 x 10 columns of 5, 1.25 apart, offset up to 0.12, turn up to "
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
        std::printf("Course of %d triangles on the %s paths (Bullet: its mesh and tree, one thread):\n", kTriangles,
                    BuildPathName());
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
