// The engine at scale beside Bullet, a widely used engine taken here only as
// a yardstick (it is linked into this benchmark and nowhere else). Both
// engines step the same scenes at 1/60 s; each repetition runs a fresh scene
// in each engine, the engines take turns, and every figure is the fastest of
// the repetitions.
//
//   - A pile: 500 unit boxes in 10 x 10 columns of 5 dropped onto a floor
//     box. The first 2 s (falling and landing) and the next 5 s (settled),
//     in the vector (SSE) solver form and in the scalar form the game runs.
//     Targets: the whole 7 s at most 1.0 x Bullet's time in the vector form
//     and 2.0 x in the scalar form; the falling phase at most 1.5 x.
//     Columns that just touch may each stand alone (an island per column);
//     for reference the same pile with its columns pressed 0.005 into each
//     other, which makes one island of all 500 boxes (vector form).
//   - The game's scene: a ball on a 20,000-triangle course built as the game
//     builds it (not optimised), 50 hull props dropped onto it, the world set
//     up as the game sets it (scalar form, solver model 1, one sub-step per
//     update). Targets: the first 2 s at most 0.7 x Bullet's time; the next
//     5 s at most 0.3 x.
//   - The build of that course: the tree collision fed one triangle at a
//     time and ended without optimising, against Bullet's triangle mesh and
//     its bounding-volume tree. Target at most 1.0 x. The build spreads
//     its independent parts over up to four threads; for reference the same
//     build on two threads and on one.
#include "Dyn.h"
#include "core/phBuildThreads.h"
#include "physics/mesh/CourseSoup.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kFallingSteps = 120;
constexpr int kSettledSteps = 300;
int g_repetitions = 7;  // a count given on the command line replaces it
constexpr int kTriangles = 20000;

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The times of one scene run: the falling phase and the settled phase, in ms.
struct Phases {
    double falling = 1e30, settled = 1e30;
    double Whole() const { return falling + settled; }
    void KeepFastest(const Phases& run) {
        falling = std::min(falling, run.falling);
        settled = std::min(settled, run.settled);
    }
};

template <class StepFn> Phases RunPhases(StepFn step) {
    Phases phases;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kFallingSteps; i++) step();
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kSettledSteps; i++) step();
    Clock::time_point t2 = Clock::now();
    phases.falling = Ms(t1 - t0);
    phases.settled = Ms(t2 - t1);
    return phases;
}

// ---- the scenes, described once for both engines --------------------------------------

struct BoxPlacement {
    float x, y, z, yaw;
};

// 10 x 10 columns of 5 unit boxes on a grid of `spacing` units (1: the
// neighbouring columns just touch), each box a little above the one below.
std::vector<BoxPlacement> PileLayout(float spacing = 1.0f) {
    std::vector<BoxPlacement> boxes;
    for (int i = 0; i < 10; i++)
        for (int j = 0; j < 10; j++)
            for (int level = 0; level < 5; level++)
                boxes.push_back({spacing * (static_cast<float>(i) - 4.5f), 0.55f + 1.05f * static_cast<float>(level),
                                 spacing * (static_cast<float>(j) - 4.5f), 0.0f});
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

DynCollision* BuildCourse(DynWorld* world, const coursesoup::Course& course) {
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (const coursesoup::Triangle& t : course.Triangles()) DynTreeCollisionAddFace(tree, 3, t.p, 12, t.attribute);
    DynTreeCollisionEndBuild(tree, 0);  // as the game ends its course
    return tree;
}

Phases OursPile(int architecture, const std::vector<BoxPlacement>& layout) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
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
        Place(body, b.x, b.y, b.z, b.yaw);
    }
    DynReleaseCollision(world, shape);
    const Phases phases = RunPhases([&] { DynUpdate(world, kStep); });
    DynDestroy(world);
    return phases;
}

Phases OursGame(const coursesoup::Course& course, const std::vector<Prop>& props, float side) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, 0);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, 50.0f);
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
    DynBodySetAutoFreeze(ball, 0);
    Place(ball, 2.0f, 0.2f, 2.0f, 0.0f);
    const float roll[3] = {0.5f, 0.0f, 0.3f};
    DynBodySetVelocity(ball, roll);
    for (const Prop& p : props) {
        DynCollision* hull = DynCreateConvexHull(world, 24, p.cloud, 12, nullptr);
        DynBody* body = DynCreateBody(world, hull);
        DynReleaseCollision(world, hull);
        DynBodySetMassMatrix(body, 2.0f, 0.1f, 0.1f, 0.1f);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        Place(body, p.x, p.y, p.z, 0.0f);
    }
    const Phases phases = RunPhases([&] { DynUpdate(world, kStep); });
    DynDestroy(world);
    return phases;
}

double OursCourseBuild(const coursesoup::Course& course) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    const Clock::time_point t0 = Clock::now();
    DynCollision* tree = BuildCourse(world, course);
    const double ms = Ms(Clock::now() - t0);
    DynReleaseCollision(world, tree);
    DynDestroy(world);
    return ms;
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

    BulletWorld() { world.setGravity(btVector3(0, -9.8f, 0)); }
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
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }
    void Step() { world.stepSimulation(kStep, 0); }
};

Phases BulletPile(const std::vector<BoxPlacement>& layout) {
    BulletWorld w;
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

Phases BulletGame(const coursesoup::Course& course, const std::vector<Prop>& props) {
    BulletCourse bulletCourse(course);
    BulletWorld w;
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

double BulletCourseBuild(const coursesoup::Course& course) {
    const Clock::time_point t0 = Clock::now();
    BulletCourse bulletCourse(course);
    return Ms(Clock::now() - t0);
}

// ---- the report -----------------------------------------------------------------------

bool g_allMet = true;

void Line(const char* what, double ours, double bullet, double target, bool perStep, int steps) {
    const double ratio = ours / bullet;
    const bool ok = ratio <= target;
    if (!ok) g_allMet = false;
    if (perStep)
        std::printf("  %-34s %8.3f ms/step  Bullet %8.3f  ratio %5.2f  (target at most %.1f) %s\n", what,
                    ours / steps, bullet / steps, ratio, target, ok ? "ok" : "MISSED");
    else
        std::printf("  %-34s %8.2f ms       Bullet %8.2f  ratio %5.2f  (target at most %.1f) %s\n", what, ours,
                    bullet, ratio, target, ok ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    // [repetitions [pile | game | build | ours-build [threads]]]: the second picks one
    // scene (for a profiler); ours-build times only this engine's build, on the given
    // number of threads (default: as the game builds).
    if (argc > 1) g_repetitions = std::max(1, std::atoi(argv[1]));
    const std::string only = argc > 2 ? argv[2] : "";
    const bool pile = only.empty() || only == "pile", scene = only.empty() || only == "game",
               building = only.empty() || only == "build";
    if (only == "ours-build") {
        phSetBuildThreads(argc > 3 ? std::atoi(argv[3]) : 0);
        const coursesoup::Course course(kTriangles);
        double fastest = 1e30;
        for (int rep = 0; rep < g_repetitions; rep++) fastest = std::min(fastest, OursCourseBuild(course));
        std::printf("build of %d triangles on %d threads: %.2f ms (fastest of %d)\n", kTriangles, phGetBuildThreads(),
                    fastest, g_repetitions);
        return 0;
    }
    const std::vector<BoxPlacement> layout = PileLayout();
    const std::vector<BoxPlacement> pressed = PileLayout(0.995f);
    const coursesoup::Course course(kTriangles);
    const float side = CourseSide(course);
    const std::vector<Prop> props = Props(side);

    Phases pileVector, pileScalar, pileBullet, pressedVector, pressedBullet, game, gameBullet;
    double build = 1e30, buildTwoThreads = 1e30, buildOneThread = 1e30, buildBullet = 1e30;
    for (int rep = 0; rep < g_repetitions; rep++) {
        // The engines take turns, each going first every other repetition.
        const std::function<void()> ours = [&] {
            if (pile) pileVector.KeepFastest(OursPile(1, layout));
            if (pile) pileScalar.KeepFastest(OursPile(0, layout));
            if (pile) pressedVector.KeepFastest(OursPile(1, pressed));
            if (scene) game.KeepFastest(OursGame(course, props, side));
            if (building) build = std::min(build, OursCourseBuild(course));
            if (building) {
                phSetBuildThreads(2);
                buildTwoThreads = std::min(buildTwoThreads, OursCourseBuild(course));
                phSetBuildThreads(1);
                buildOneThread = std::min(buildOneThread, OursCourseBuild(course));
                phSetBuildThreads(0);
            }
        };
        const std::function<void()> bullet = [&] {
            if (pile) pileBullet.KeepFastest(BulletPile(layout));
            if (pile) pressedBullet.KeepFastest(BulletPile(pressed));
            if (scene) gameBullet.KeepFastest(BulletGame(course, props));
            if (building) buildBullet = std::min(buildBullet, BulletCourseBuild(course));
        };
        if (rep % 2 == 0) {
            ours();
            bullet();
        } else {
            bullet();
            ours();
        }
        std::fprintf(stderr, "repetition %d of %d\n", rep + 1, g_repetitions);
    }

    std::printf("Fastest of %d repetitions, engines interleaved, steps of 1/60 s\n", g_repetitions);
    if (pile) {
        std::printf("Pile of 500 boxes in 10 x 10 columns of 5:\n");
        Line("vector form, whole 7 s", pileVector.Whole(), pileBullet.Whole(), 1.0, true, kFallingSteps + kSettledSteps);
        Line("vector form, falling 2 s", pileVector.falling, pileBullet.falling, 1.5, true, kFallingSteps);
        std::printf("  %-34s %8.3f ms/step  Bullet %8.3f  ratio %5.2f  (for reference)\n", "vector form, settled 5 s",
                    pileVector.settled / kSettledSteps, pileBullet.settled / kSettledSteps,
                    pileVector.settled / pileBullet.settled);
        Line("scalar form, whole 7 s", pileScalar.Whole(), pileBullet.Whole(), 2.0, true, kFallingSteps + kSettledSteps);
        std::printf("  %-34s %8.3f ms/step  Bullet %8.3f  ratio %5.2f  (for reference)\n", "scalar form, falling 2 s",
                    pileScalar.falling / kFallingSteps, pileBullet.falling / kFallingSteps,
                    pileScalar.falling / pileBullet.falling);
        std::printf("  %-34s %8.3f ms/step  Bullet %8.3f  ratio %5.2f  (for reference)\n", "pressed into one island, 7 s",
                    pressedVector.Whole() / (kFallingSteps + kSettledSteps),
                    pressedBullet.Whole() / (kFallingSteps + kSettledSteps), pressedVector.Whole() / pressedBullet.Whole());
    }
    if (scene) {
        std::printf("Game scene: ball, 50 hull props, %d-triangle course (not optimised), scalar form:\n", kTriangles);
        Line("falling 2 s", game.falling, gameBullet.falling, 0.7, true, kFallingSteps);
        Line("settled 5 s", game.settled, gameBullet.settled, 0.3, true, kSettledSteps);
    }
    if (building) {
        std::printf("Course of %d triangles:\n", kTriangles);
        Line("build (Bullet: mesh and its tree)", build, buildBullet, 1.0, false, 1);
        std::printf("  %-34s %8.2f ms       Bullet %8.2f  ratio %5.2f  (for reference; the line above uses %d)\n",
                    "build on two threads", buildTwoThreads, buildBullet, buildTwoThreads / buildBullet,
                    phGetBuildThreads());
        std::printf("  %-34s %8.2f ms       Bullet %8.2f  ratio %5.2f  (for reference)\n", "build on one thread",
                    buildOneThread, buildBullet, buildOneThread / buildBullet);
    }
    return g_allMet ? 0 : 1;
}
