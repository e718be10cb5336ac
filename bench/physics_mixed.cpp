// A tumbling pile of round and flat shapes beside Bullet (a yardstick linked
// into the benchmarks only): 100 balls, 100 capsules and 100 convex hulls on
// a lattice 1.8 apart, each turned every way, dropped onto a 40 x 1 x 40
// floor box, 7 s at 1/60 s a step. Unlike the box piles this scene's time
// goes to the contacts between curved shapes and hulls (the general convex
// solver and the shapes' support mappings), not to the solver.
//
// Equal work as in bench/physics_scale.cpp: friction 0.5 and no bounce in
// both engines (Bullet gets the square root of each value a body), sleeping
// off in both, the same masses and inertias, the engines taking turns and
// each going first every other repetition. Every figure is the median over
// the repetitions with its spread; a ratio is the median of the
// repetitions' own ratios. Wall time and the thread's CPU time are printed
// side by side. Target: the whole run's CPU time at most 2.0 of Bullet's.
//
// Arguments: [repetitions [ours|bullet [falling]]]; "ours" runs only this
// engine (for a profiler) and prints a digest of every body's end matrix, bit
// for bit, so that a change of speed can be seen to leave the simulation as
// it was; "falling" stops after the first 2 s.
#include "Dyn.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kFallingSteps = 120;
constexpr int kSettledSteps = 300;
constexpr float kFriction = 0.5f;
constexpr float kSphereRadius = 0.5f;
constexpr float kCapsuleRadius = 0.3f, kCapsuleLength = 1.4f;  // the whole length, ends included
constexpr int kHullPoints = 24;
bool g_fallingOnly = false;

double Now(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Wall and thread CPU time of the two phases of one run, in ms.
struct Times {
    double wall[2] = {0.0, 0.0}, cpu[2] = {0.0, 0.0};
};

template <class StepFn>
Times Run(StepFn step) {
    Times t;
    const int steps[2] = {kFallingSteps, g_fallingOnly ? 0 : kSettledSteps};
    for (int phase = 0; phase < 2; phase++) {
        const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < steps[phase]; i++) step();
        t.wall[phase] = Now(CLOCK_MONOTONIC) - w0;
        t.cpu[phase] = Now(CLOCK_THREAD_CPUTIME_ID) - c0;
    }
    return t;
}

// ---- the scene, described once for both engines --------------------------------------

enum Kind { kBall, kCapsule, kHull };

struct Piece {
    Kind kind;
    float x, y, z;
    float angles[3];  // Euler angles, radians
    int hull;         // which cloud, for hulls
};

struct Scene {
    std::vector<Piece> pieces;
    std::vector<std::vector<float>> clouds;  // 10 clouds shared by the hulls
};

// 10 x 10 columns of 3, 1.8 apart, the kinds taking turns; a fixed random
// sequence turns every piece and picks its hull.
Scene MakeScene() {
    Scene scene;
    std::mt19937 rng(55);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int c = 0; c < 10; c++) {
        std::vector<float> cloud;
        for (int k = 0; k < kHullPoints; k++) {
            cloud.push_back(0.5f * unit(rng));
            cloud.push_back(0.4f * unit(rng));
            cloud.push_back(0.5f * unit(rng));
        }
        scene.clouds.push_back(cloud);
    }
    int n = 0;
    for (int level = 0; level < 3; level++)
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 10; j++, n++) {
                Piece p;
                p.kind = static_cast<Kind>(n % 3);
                p.x = 1.8f * (static_cast<float>(i) - 4.5f);
                p.y = 1.0f + 1.8f * static_cast<float>(level);
                p.z = 1.8f * (static_cast<float>(j) - 4.5f);
                for (float& a : p.angles) a = 3.14159f * unit(rng);
                p.hull = static_cast<int>(rng() % 10);
                scene.pieces.push_back(p);
            }
    return scene;
}

// Mass 1 for every piece; the inertias of a solid ball, of a capsule taken
// as its cylinder and two half balls, and of a hull taken as the box of its
// cloud's spread (the same values in both engines).
void Inertia(Kind kind, float* i) {
    if (kind == kBall) {
        i[0] = i[1] = i[2] = 0.4f * kSphereRadius * kSphereRadius;
    } else if (kind == kCapsule) {
        const float r = kCapsuleRadius, l = kCapsuleLength;
        i[0] = 0.5f * r * r;
        i[1] = i[2] = (3.0f * r * r + l * l) / 12.0f;
    } else {
        i[0] = (0.8f * 0.8f + 1.0f) / 12.0f;
        i[1] = (1.0f + 1.0f) / 12.0f;
        i[2] = (1.0f + 0.8f * 0.8f) / 12.0f;
    }
}

// ---- this engine ----------------------------------------------------------------------

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

Times Ours(const Scene& scene, bool printDigest) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, 1);
    DynSetSolverModel(world, 1);
    const int group = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultFriction(world, group, group, kFriction, kFriction);
    DynMaterialSetDefaultElasticity(world, group, group, 0.0f);
    const float lo[3] = {-100, -10, -100}, hi[3] = {100, 200, 100};
    DynSetWorldSize(world, lo, hi);
    DynCollision* floor = DynCreateBox(world, 40.0f, 1.0f, 40.0f, nullptr);
    DynBody* floorBody = DynCreateBody(world, floor);
    float m[16];
    const float level[3] = {0.0f, 0.0f, 0.0f};
    DynSetEulerAngle(level, m);
    m[13] = -0.5f;
    DynBodySetMatrix(floorBody, m);
    DynReleaseCollision(world, floor);
    DynCollision* ball = DynCreateSphere(world, kSphereRadius, kSphereRadius, kSphereRadius, nullptr);
    DynCollision* capsule = DynCreateCapsule(world, kCapsuleRadius, kCapsuleLength, nullptr);
    std::vector<DynCollision*> hulls;
    for (const std::vector<float>& cloud : scene.clouds)
        hulls.push_back(DynCreateConvexHull(world, kHullPoints, cloud.data(), 12, nullptr));
    std::vector<DynBody*> bodies;
    for (const Piece& p : scene.pieces) {
        DynCollision* shape = p.kind == kBall ? ball : p.kind == kCapsule ? capsule : hulls[p.hull];
        DynBody* body = DynCreateBody(world, shape);
        float inertia[3];
        Inertia(p.kind, inertia);
        DynBodySetMassMatrix(body, 1.0f, inertia[0], inertia[1], inertia[2]);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        DynBodySetAutoFreeze(body, 0);
        DynSetEulerAngle(p.angles, m);
        m[12] = p.x;
        m[13] = p.y;
        m[14] = p.z;
        DynBodySetMatrix(body, m);
        bodies.push_back(body);
    }
    DynReleaseCollision(world, ball);
    DynReleaseCollision(world, capsule);
    for (DynCollision* hull : hulls) DynReleaseCollision(world, hull);
    const Times times = Run([&] { DynUpdate(world, kStep); });
    if (printDigest) {
        unsigned long long digest = 1469598103934665603ull;
        float low = 1e30f, high = -1e30f;
        for (const DynBody* body : bodies) {
            DynBodyGetMatrix(body, m);
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(m);
            for (std::size_t i = 0; i < sizeof m; i++) digest = (digest ^ bytes[i]) * 1099511628211ull;
            low = std::min(low, m[13]);
            high = std::max(high, m[13]);
        }
        std::fprintf(stderr, "mixed pile end state %016llx, pieces from y %.3f to %.3f\n", digest, low, high);
    }
    DynDestroy(world);
    return times;
}

// ---- Bullet ---------------------------------------------------------------------------

Times Bullet(const Scene& scene) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& inertia, const btTransform& t) {
        states.emplace_back(new btDefaultMotionState(t));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        info.m_friction = std::sqrt(kFriction);
        info.m_restitution = 0.0f;
        bodies.emplace_back(new btRigidBody(info));
        if (mass > 0.0f) bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(bodies.back().get());
    };
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
    shapes.emplace_back(new btBoxShape(btVector3(20.0f, 0.5f, 20.0f)));
    add(shapes.back().get(), 0.0f, btVector3(0, 0, 0), t);
    shapes.emplace_back(new btSphereShape(kSphereRadius));
    btCollisionShape* ball = shapes.back().get();
    // Bullet's capsule length is that of its cylinder alone.
    shapes.emplace_back(new btCapsuleShapeX(kCapsuleRadius, kCapsuleLength - 2.0f * kCapsuleRadius));
    btCollisionShape* capsule = shapes.back().get();
    std::vector<btCollisionShape*> hulls;
    for (const std::vector<float>& cloud : scene.clouds) {
        shapes.emplace_back(new btConvexHullShape(cloud.data(), kHullPoints, 12));
        hulls.push_back(shapes.back().get());
    }
    for (const Piece& p : scene.pieces) {
        float inertia[3];
        Inertia(p.kind, inertia);
        // Ours turns by the Euler angles about x, then y, then z.
        btMatrix3x3 turn;
        turn.setEulerZYX(p.angles[0], p.angles[1], p.angles[2]);
        t.setBasis(turn);
        t.setOrigin(btVector3(p.x, p.y, p.z));
        add(p.kind == kBall      ? ball
            : p.kind == kCapsule ? capsule
                                 : hulls[p.hull],
            1.0f, btVector3(inertia[0], inertia[1], inertia[2]), t);
    }
    const Times times = Run([&] { world.stepSimulation(kStep, 0); });
    for (auto& body : bodies) world.removeRigidBody(body.get());
    return times;
}

// ---- the figures ----------------------------------------------------------------------

struct Samples {
    std::vector<double> values;
    double Median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    double Min() const { return *std::min_element(values.begin(), values.end()); }
    double Max() const { return *std::max_element(values.begin(), values.end()); }
};

// Prints one figure; false when it misses a target given (0: none).
bool Line(const char* what, const Samples& ours, const Samples& bullet, const Samples& ratio, double scale,
          double target) {
    std::printf("  %-22s ours %7.3f [%.3f-%.3f] ms/step  Bullet %7.3f [%.3f-%.3f]  ratio %5.2f [%.2f-%.2f]", what,
                ours.Median() * scale, ours.Min() * scale, ours.Max() * scale, bullet.Median() * scale,
                bullet.Min() * scale, bullet.Max() * scale, ratio.Median(), ratio.Min(), ratio.Max());
    if (target <= 0.0) {
        std::printf("\n");
        return true;
    }
    const bool met = ratio.Median() <= target;
    std::printf("  (target at most %.1f) %s\n", target, met ? "ok" : "MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string side = argc > 2 ? argv[2] : "";
    g_fallingOnly = argc > 3 && std::string(argv[3]) == "falling";
    const Scene scene = MakeScene();
    // [phase 0, 1, whole][wall, cpu]
    Samples ours[3][2], bullet[3][2], ratio[3][2];
    for (int rep = 0; rep < repetitions; rep++) {
        Times o, b;
        if (side != "bullet" && rep % 2 == 0) o = Ours(scene, side == "ours");
        if (side != "ours") b = Bullet(scene);
        if (side != "bullet" && rep % 2 == 1) o = Ours(scene, side == "ours");
        for (int k = 0; k < 2; k++) {
            const double ow[3] = {o.wall[0], o.wall[1], o.wall[0] + o.wall[1]};
            const double oc[3] = {o.cpu[0], o.cpu[1], o.cpu[0] + o.cpu[1]};
            const double bw[3] = {b.wall[0], b.wall[1], b.wall[0] + b.wall[1]};
            const double bc[3] = {b.cpu[0], b.cpu[1], b.cpu[0] + b.cpu[1]};
            for (int phase = 0; phase < 3; phase++) {
                const double ov = k == 0 ? ow[phase] : oc[phase], bv = k == 0 ? bw[phase] : bc[phase];
                ours[phase][k].values.push_back(ov);
                bullet[phase][k].values.push_back(bv);
                ratio[phase][k].values.push_back(bv > 0.0 ? ov / bv : 0.0);
            }
        }
    }
    if (side == "ours") {
        const double scale = 1.0 / (kFallingSteps + kSettledSteps);
        std::printf("ours alone, whole 7 s: CPU %.3f [%.3f-%.3f] ms/step, wall %.3f [%.3f-%.3f] over %d\n",
                    ours[2][1].Median() * scale, ours[2][1].Min() * scale, ours[2][1].Max() * scale,
                    ours[2][0].Median() * scale, ours[2][0].Min() * scale, ours[2][0].Max() * scale, repetitions);
    }
    if (!side.empty()) return 0;
    std::printf(
        "Mixed pile: 100 balls, 100 capsules, 100 hulls tumbling onto a floor box, SSE form, sleeping off; "
        "median of %d [lowest-highest], ratio = ours / Bullet\n",
        repetitions);
    const char* names[3] = {"falling 2 s", "settled 5 s", "whole 7 s"};
    const double scale[3] = {1.0 / kFallingSteps, 1.0 / kSettledSteps, 1.0 / (kFallingSteps + kSettledSteps)};
    bool met = true;
    for (int phase = 0; phase < 3; phase++)
        for (int k = 0; k < 2; k++) {
            char what[48];
            std::snprintf(what, sizeof what, "%s, %s", names[phase], k == 0 ? "wall" : "CPU");
            // The whole run's CPU time: at most twice Bullet's at its
            // default iterations.
            met &= Line(what, ours[phase][k], bullet[phase][k], ratio[phase][k], scale[phase],
                        phase == 2 && k == 1 ? 2.0 : 0.0);
        }
    return met ? 0 : 1;
}
