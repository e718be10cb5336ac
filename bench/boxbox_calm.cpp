// Box pairs by their closed form against the general path, in one program:
// how the scenes end, over families of nearby variants rather than one run.
// A chaotic scene ends differently for every small change of its start, so
// one run each way says little; the distributions over the variants (median,
// 10th and 90th percentile, lowest and highest) say whether one way ends
// calmer than the other.
//
//   - wall: the scale bench's wall (20 x 10 unit boxes, 0.01 gaps, a 50 kg
//     ball), the ball at 19.5-20.5 m/s, each box moved by up to 2 mm and
//     turned by up to 0.01 rad about the vertical.
//   - heap: the bench's heap of 1000 unit boxes turned every way, the turns
//     from another seed for every variant and each box moved by up to 2 cm.
//   - rest: the bench's resting piles (touching, pressed, pyramid), each box
//     moved by up to 2 mm and turned by up to 0.005 rad.
//   - stacks: columns of 10 boxes of 0.5, 1 and 2 m placed at rest, each box
//     moved by up to 1 cm and turned by up to 0.05 rad.
//   - ragdoll: chains of 5 and 10 box bones dropped from 9 to 11 m at
//     several spots and turns, how far past their cones the joints open.
//
//   - aligned: the wall on its exact grid, only the ball's speed changing.
//
// Arguments: [scene [variants]], scene one of the above (all when none).
#include "Dyn.h"
#include "contacts/phNarrowPhase.h"
#include "joints/phBallConstraint.h"
#include "joints/phRagdoll.h"
#include "world/phBody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -9.8f * mass, 0.0f};
    DynBodySetForce(body, force);
}

// A body's matrix from a turn (unit quaternion) and a place.
void Matrix(float qx, float qy, float qz, float qw, float x, float y, float z, float m[16]) {
    m[0] = 1 - 2 * (qy * qy + qz * qz);
    m[1] = 2 * (qx * qy + qz * qw);
    m[2] = 2 * (qx * qz - qy * qw);
    m[4] = 2 * (qx * qy - qz * qw);
    m[5] = 1 - 2 * (qx * qx + qz * qz);
    m[6] = 2 * (qy * qz + qx * qw);
    m[8] = 2 * (qx * qz + qy * qw);
    m[9] = 2 * (qy * qz - qx * qw);
    m[10] = 1 - 2 * (qx * qx + qy * qy);
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = x, m[13] = y, m[14] = z, m[15] = 1.0f;
}

// The same matrix as the scale bench makes it (Bullet's rounding, through
// 2 / |q|^2), so that the heap's first variant starts as the bench's does.
void BulletMatrix(float x, float y, float z, float w, float px, float py, float pz, float m[16]) {
    const float d = x * x + y * y + z * z + w * w, s = 2.0f / d;
    const float xs = x * s, ys = y * s, zs = z * s;
    const float wx = w * xs, wy = w * ys, wz = w * zs;
    const float xx = x * xs, xy = x * ys, xz = x * zs;
    const float yy = y * ys, yz = y * zs, zz = z * zs;
    m[0] = 1.0f - (yy + zz), m[1] = xy + wz, m[2] = xz - wy;
    m[4] = xy - wz, m[5] = 1.0f - (xx + zz), m[6] = yz + wx;
    m[8] = xz + wy, m[9] = yz - wx, m[10] = 1.0f - (xx + yy);
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = px, m[13] = py, m[14] = pz, m[15] = 1.0f;
}

void Yaw(float yaw, float x, float y, float z, float m[16]) {
    Matrix(0.0f, std::sin(0.5f * yaw), 0.0f, std::cos(0.5f * yaw), x, y, z, m);
}

struct World {
    DynWorld* world;
    // The bench's dull materials on a 40 m floor, or (`plain`) the default
    // materials on a 60 m floor as the ragdoll tests have them.
    explicit World(int architecture, bool plain = false) : world(DynCreate(nullptr, nullptr)) {
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        if (!plain) {
            const int group = DynMaterialGetDefaultGroupID(world);
            DynMaterialSetDefaultFriction(world, group, group, 0.5f, 0.5f);
            DynMaterialSetDefaultElasticity(world, group, group, 0.0f);
        }
        const float lo[3] = {-100, -100, -100}, hi[3] = {100, plain ? 100.0f : 200.0f, 100};
        DynSetWorldSize(world, lo, hi);
        const float side = plain ? 60.0f : 40.0f;
        DynCollision* floor = DynCreateBox(world, side, 1.0f, side, nullptr);
        float m[16];
        Yaw(0.0f, 0.0f, -0.5f, 0.0f, m);
        DynBodySetMatrix(DynCreateBody(world, floor), m);
        DynReleaseCollision(world, floor);
    }
    ~World() { DynDestroy(world); }
    DynBody* Box(float sx, float sy, float sz, float mass, const float m[16]) {
        DynCollision* shape = DynCreateBox(world, sx, sy, sz, nullptr);
        DynBody* body = DynCreateBody(world, shape);
        DynReleaseCollision(world, shape);
        DynBodySetMassMatrix(body, mass, mass * (sy * sy + sz * sz) / 12.0f, mass * (sx * sx + sz * sz) / 12.0f,
                             mass * (sx * sx + sy * sy) / 12.0f);
        DynBodySetForceAndTorqueCallback(body, Gravity);
        DynBodySetAutoFreeze(body, 0);
        DynBodySetMatrix(body, m);
        return body;
    }
};

double MeanSpeed(const std::vector<DynBody*>& bodies) {
    double speed = 0.0;
    for (const DynBody* body : bodies) {
        float v[3];
        DynBodyGetVelocity(body, v);
        speed += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    return speed / static_cast<double>(bodies.size());
}

// The figures of one run; which ones a scene fills is its own.
using Figures = std::vector<double>;

struct Table {
    std::vector<std::string> names;
    std::vector<Figures> closed, general;  // per variant
};

double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1.0 - f) + v[i + 1] * f : v[i];
}

void Summary(const char* title, const Table& t) {
    std::printf("%s (%zu variants): median [p10 .. p90] (lowest .. highest)\n", title, t.closed.size());
    for (std::size_t k = 0; k < t.names.size(); k++) {
        for (int side = 0; side < 2; side++) {
            const std::vector<Figures>& runs = side ? t.general : t.closed;
            std::vector<double> v;
            for (const Figures& f : runs) v.push_back(f[k]);
            std::printf("  %-28s %-8s %9.4f [%9.4f .. %9.4f] (%9.4f .. %9.4f)\n", t.names[k].c_str(),
                        side ? "general" : "closed", Quantile(v, 0.5), Quantile(v, 0.1), Quantile(v, 0.9),
                        Quantile(v, 0.0), Quantile(v, 1.0));
        }
        // How often the closed form ends higher on this figure, variant
        // for variant (the same start both ways).
        // A difference within a hundredth of the pair's size is a tie.
        int above = 0, below = 0;
        std::vector<double> difference;
        for (std::size_t i = 0; i < t.closed.size(); i++) {
            const double c = t.closed[i][k], g = t.general[i][k];
            const double tie = 0.01 * std::max(std::fabs(c), std::fabs(g));
            above += c > g + tie;
            below += c < g - tie;
            difference.push_back(c - g);
        }
        std::printf("  %-28s closed above general in %d, below in %d of %zu; closed - general %.4f [%.4f .. %.4f]\n",
                    "", above, below, t.closed.size(), Quantile(difference, 0.5), Quantile(difference, 0.1),
                    Quantile(difference, 0.9));
    }
    std::fflush(stdout);
}

// Runs one variant both ways, the closed form first on even variants.
void BothWays(Table& t, int variant, const std::function<Figures()>& run) {
    Figures f[2];
    for (int k = 0; k < 2; k++) {
        const bool closed = (variant + k) % 2 == 0;
        g_phBoxBoxClosedForm = closed;
        f[closed ? 0 : 1] = run();
    }
    g_phBoxBoxClosedForm = true;
    t.closed.push_back(f[0]);
    t.general.push_back(f[1]);
}

// Mean centre height and highest at the end, the mean speed over the last
// 0.5 s and over the last 2 s, for runs of `steps` and of 2 x `steps`.
Figures Motion(World& w, const std::vector<DynBody*>& bodies, int steps) {
    Figures f;
    double last05 = 0.0, last2 = 0.0;
    for (int i = 0; i < 2 * steps; i++) {
        DynUpdate(w.world, kStep);
        const int left = (i % steps == steps - 1) ? 0 : steps - 1 - i % steps;
        if (left < 30) last05 += MeanSpeed(bodies) / 30.0;
        if (left < 120) last2 += MeanSpeed(bodies) / 120.0;
        if (left == 0) {
            double height = 0.0, top = -1e30;
            for (const DynBody* body : bodies) {
                float m[16];
                DynBodyGetMatrix(body, m);
                height += m[13];
                top = std::max(top, static_cast<double>(m[13]));
            }
            f.insert(f.end(), {height / static_cast<double>(bodies.size()), top, last05, last2});
            last05 = last2 = 0.0;
        }
    }
    return f;
}

std::vector<std::string> MotionNames(int steps) {
    std::vector<std::string> names;
    for (int k = 1; k <= 2; k++) {
        const std::string at = " at " + std::to_string(k * steps / 60) + " s";
        names.insert(names.end(), {"mean height" + at, "highest" + at, "speed last 0.5 s" + at, "speed last 2 s" + at});
    }
    return names;
}

// `aligned`: the boxes stay on the bench's exact grid, only the ball's
// speed changes.
void Wall(int variants, bool aligned) {
    Table t;
    t.names = MotionNames(180);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int v = 0; v < variants; v++) {
        // The first variant is the bench's own wall.
        const float speed = v ? 20.0f + 0.5f * unit(rng) : 20.0f;
        std::vector<float> jiggle(600);
        for (float& j : jiggle) j = v && !aligned ? unit(rng) : 0.0f;
        BothWays(t, v, [&] {
            World w(1);
            std::vector<DynBody*> bodies;
            int n = 0;
            for (int level = 0; level < 10; level++)
                for (int i = 0; i < 20; i++, n++) {
                    float m[16];
                    Yaw(0.01f * jiggle[3 * n + 2], 1.01f * (static_cast<float>(i) - 9.5f) + 0.002f * jiggle[3 * n],
                        0.5f + 1.01f * static_cast<float>(level), 0.002f * jiggle[3 * n + 1], m);
                    bodies.push_back(w.Box(1, 1, 1, 1, m));
                }
            DynCollision* sphere = DynCreateSphere(w.world, 0.5f, 0.5f, 0.5f, nullptr);
            DynBody* ball = DynCreateBody(w.world, sphere);
            DynReleaseCollision(w.world, sphere);
            DynBodySetMassMatrix(ball, 50.0f, 5.0f, 5.0f, 5.0f);
            DynBodySetForceAndTorqueCallback(ball, Gravity);
            DynBodySetAutoFreeze(ball, 0);
            float m[16];
            Yaw(0.0f, 0.0f, 2.5f, -4.0f, m);
            DynBodySetMatrix(ball, m);
            const float velocity[3] = {0.0f, 0.0f, speed};
            DynBodySetVelocity(ball, velocity);
            bodies.push_back(ball);
            return Motion(w, bodies, 180);
        });
        std::printf("%s %2d: ball %.3f m/s, speed last 0.5 s at 3 s closed %.3f general %.3f\n",
                    aligned ? "aligned wall" : "wall", v, speed, t.closed.back()[2], t.general.back()[2]);
        std::fflush(stdout);
    }
    Summary(aligned ? "wall on its exact grid, the ball 19.5-20.5 m/s" : "wall", t);
}

void Heap(int variants) {
    Table t;
    const int steps = 300;
    t.names = MotionNames(steps);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int v = 0; v < variants; v++) {
        std::mt19937 rng(11 + 1000 * v);
        // Three draws a box for its turn, then three for its move: the
        // first variant draws no moves and is the bench's own heap.
        std::vector<float> draws(6000, 0.5f);
        for (int i = 0; i < 1000; i++)
            for (int k = 0; k < (v ? 6 : 3); k++) draws[6 * i + k] = unit(rng);
        BothWays(t, v, [&] {
            World w(1);
            std::vector<DynBody*> bodies;
            for (int i = 0; i < 1000; i++) {
                const float* r = &draws[6 * i];
                const float s1 = std::sqrt(1.0f - r[0]), s2 = std::sqrt(r[0]);
                const float u2 = 6.2831853f * r[1], u3 = 6.2831853f * r[2];
                const int layer = i / 100, k = i % 100;
                float m[16];
                BulletMatrix(s1 * std::sin(u2), s1 * std::cos(u2), s2 * std::sin(u3), s2 * std::cos(u3),
                             1.8f * (static_cast<float>(k % 10) - 4.5f) + 0.04f * (r[3] - 0.5f),
                             1.5f + 1.8f * static_cast<float>(layer) + 0.04f * (r[4] - 0.5f),
                             1.8f * (static_cast<float>(k / 10) - 4.5f) + 0.04f * (r[5] - 0.5f), m);
                bodies.push_back(w.Box(1, 1, 1, 1, m));
            }
            return Motion(w, bodies, steps);
        });
        std::printf("heap %2d: speed last 0.5 s at 5 s closed %.3f general %.3f\n", v, t.closed.back()[2],
                    t.general.back()[2]);
        std::fflush(stdout);
    }
    Summary("heap1000", t);
}

struct Placement {
    float x, y, z, yaw, sx, sy, sz;
};

// Boxes placed at rest, run for 7 s: the mean height's fall from the start
// (sink), the lowest box's deepest sink, the mean speed over the last 0.5 s
// and the highest box's wander over the last 2 s.
Figures AtRest(int architecture, const std::vector<Placement>& layout) {
    World w(architecture);
    std::vector<DynBody*> bodies;
    for (const Placement& p : layout) {
        float m[16];
        Yaw(p.yaw, p.x, p.y, p.z, m);
        bodies.push_back(w.Box(p.sx, p.sy, p.sz, p.sx * p.sy * p.sz, m));
    }
    double last05 = 0.0, wander = 0.0;
    std::vector<float> held(bodies.size());
    for (int i = 0; i < 420; i++) {
        DynUpdate(w.world, kStep);
        if (i >= 390) last05 += MeanSpeed(bodies) / 30.0;
        for (std::size_t b = 0; b < bodies.size(); b++) {
            float m[16];
            DynBodyGetMatrix(bodies[b], m);
            if (i == 299) held[b] = m[13];
            if (i >= 300) wander = std::max(wander, static_cast<double>(std::fabs(m[13] - held[b])));
        }
    }
    double sink = 0.0, deepest = 0.0;
    for (std::size_t b = 0; b < bodies.size(); b++) {
        float m[16];
        DynBodyGetMatrix(bodies[b], m);
        const double fall = layout[b].y - m[13];
        sink += fall / static_cast<double>(bodies.size());
        deepest = std::max(deepest, fall);
    }
    return {1000.0 * sink, 1000.0 * deepest, last05, 1000.0 * wander};
}

const std::vector<std::string> kRestNames = {"mean sink mm", "deepest sink mm", "speed last 0.5 s",
                                             "height wander last 2 s mm"};

void Rest(int variants) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto pile = [&](std::mt19937& rng, float spacing, float offset, float turn) {
        std::vector<Placement> boxes;
        for (int i = 0; i < 10; i++)
            for (int j = 0; j < 10; j++)
                for (int level = 0; level < 5; level++) {
                    const float dx = offset * unit(rng), dz = offset * unit(rng), yaw = turn * unit(rng);
                    boxes.push_back({spacing * (static_cast<float>(i) - 4.5f) + dx, 0.55f + 1.05f * level,
                                     spacing * (static_cast<float>(j) - 4.5f) + dz, yaw, 1, 1, 1});
                }
        return boxes;
    };
    auto pyramid = [&](std::mt19937& rng) {
        std::vector<Placement> boxes;
        for (int row = 0; row < 15; row++) {
            const int count = 15 - row;
            for (int k = 0; k < count; k++)
                boxes.push_back(
                    {1.05f * (static_cast<float>(k) - 0.5f * static_cast<float>(count - 1)) + 0.002f * unit(rng),
                     0.5f + static_cast<float>(row), 0.002f * unit(rng), 0.005f * unit(rng), 1, 1, 1});
        }
        return boxes;
    };
    for (const char* name : {"touching", "pressed", "pyramid"}) {
        for (int architecture : {1, 0}) {
            Table t;
            t.names = kRestNames;
            for (int v = 0; v < variants; v++) {
                std::mt19937 rng(47 + 1000 * v);
                std::vector<Placement> layout = std::string(name) == "touching"  ? pile(rng, 1.25f, 0.12f, 0.2f)
                                                : std::string(name) == "pressed" ? pile(rng, 0.995f, 0.002f, 0.005f)
                                                                                 : pyramid(rng);
                BothWays(t, v, [&] { return AtRest(architecture, layout); });
            }
            const std::string title = std::string(name) + (architecture ? ", SSE" : ", scalar");
            Summary(title.c_str(), t);
        }
    }
}

void Stacks(int variants) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float size : {0.5f, 1.0f, 2.0f}) {
        for (int architecture : {1, 0}) {
            Table t;
            t.names = kRestNames;
            for (int v = 0; v < variants; v++) {
                std::mt19937 rng(7 + 1000 * v);
                std::vector<Placement> layout;
                for (int level = 0; level < 10; level++)
                    layout.push_back({0.01f * unit(rng), size * (0.5f + level), 0.01f * unit(rng), 0.05f * unit(rng),
                                      size, size, size});
                BothWays(t, v, [&] { return AtRest(architecture, layout); });
            }
            char title[64];
            std::snprintf(title, sizeof title, "stack of 10 boxes of %.1f m, %s", size,
                          architecture ? "SSE" : "scalar");
            Summary(title, t);
        }
    }
}

void Still(const DynRagDollBone*) {}
void Fall(const DynBody* body) { Gravity(body); }

// The test's long chain (bones of 1 x 0.2 x 0.2, 2 kg, each turned 0.3 rad
// about z from its parent, 30-degree cones) dropped from `height` at (x, z),
// turned by `yaw` about the vertical: how far past its cone any joint went
// over six seconds, in degrees.
double ChainDrop(int architecture, float rate, int count, float height, float x, float z, float yaw) {
    World w(architecture, true);
    DynSetMinimumFrameRate(w.world, rate);
    DynRagDoll* ragdoll = DynCreateRagDoll(w.world);
    DynRagDollBegin(ragdoll);
    DynRagDollSetForceAndTorqueCallback(ragdoll, Fall);
    DynRagDollSetTransformCallback(ragdoll, Still);
    const float size[3] = {1.0f, 0.2f, 0.2f};
    std::vector<DynRagDollBone*> bones;
    for (int i = 0; i < count; i++) {
        float m[16];
        if (i == 0) {
            const float back = -0.5f * static_cast<float>(count);
            Yaw(yaw, x + back * std::cos(yaw), height, z - back * std::sin(yaw), m);
        } else {
            // Built as the test builds it, to the last bit.
            const float c = std::cos(0.3f), s = std::sin(0.3f);
            Yaw(0.0f, 1.0f, 0.0f, 0.0f, m);
            m[0] = c, m[1] = s, m[4] = -s, m[5] = c;
        }
        DynCollision* box = DynCreateBox(w.world, 1.0f, 0.2f, 0.2f, nullptr);
        bones.push_back(DynRagDollAddBone(ragdoll, i ? bones.back() : nullptr, nullptr, 2.0f, m, box, size));
        DynReleaseCollision(w.world, box);
    }
    DynRagDollEnd(ragdoll);
    const float cone = 30.0f * 3.14159265f / 180.0f;
    for (int i = 1; i < count; i++) {
        float g[16];
        DynRagDollBoneGetGlobalMatrix(bones[i], g);
        const float pin[3] = {g[0], g[1], g[2]}, ref[3] = {g[8], g[9], g[10]};
        DynRagDollBoneSetLimits(bones[i], pin, -cone, cone, cone, ref);
    }
    double past = 0.0;
    for (int step = 0; step < 360; step++) {
        DynUpdate(w.world, 1.0f / 60.0f);
        for (int i = 1; i < count; i++) {
            const phBallConstraint* joint = reinterpret_cast<RagdollBone*>(bones[i])->GetJoint();
            const phMatrix m0 = joint->m_localMatrix0 * joint->m_body0->m_matrix;
            const phMatrix m1 = joint->m_localMatrix1 * joint->m_body1->m_matrix;
            const float angle = std::acos(std::min(1.0f, m0.m_front.Dot(m1.m_front)));
            past = std::max(past, static_cast<double>((angle - cone) * 180.0f / 3.14159265f));
        }
    }
    return past;
}

void Ragdoll(int variants) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int count : {5, 10})
        for (float rate : {60.0f, 150.0f})
            for (int architecture : {0, 1}) {
                Table t;
                t.names = {"furthest past cone, degrees"};
                std::mt19937 rng(3);
                for (int v = 0; v < variants; v++) {
                    // Heights evenly over 9-11 m, the first variant the
                    // test's own drop from 10 m at the origin.
                    const float height = v ? 9.0f + 2.0f * static_cast<float>(v % 9) / 8.0f : 10.0f;
                    const float x = v ? 5.0f * unit(rng) : 0.0f, z = v ? 5.0f * unit(rng) : 0.0f;
                    const float yaw = v ? 3.14159265f * unit(rng) : 0.0f;
                    BothWays(t, v, [&] { return Figures{ChainDrop(architecture, rate, count, height, x, z, yaw)}; });
                }
                char title[96];
                std::snprintf(title, sizeof title, "chain of %d dropped from 9-11 m, %.0f Hz, %s", count, rate,
                              architecture ? "SSE" : "scalar");
                Summary(title, t);
            }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const int variants = argc > 2 ? std::max(2, std::atoi(argv[2])) : 12;
    auto wanted = [&](const char* name) { return only.empty() || only == name; };
    if (wanted("wall")) Wall(variants, false);
    if (wanted("aligned")) Wall(variants, true);
    if (wanted("heap")) Heap(variants);
    if (wanted("rest")) Rest(variants);
    if (wanted("stacks")) Stacks(variants);
    if (wanted("ragdoll")) Ragdoll(variants);
    return 0;
}
