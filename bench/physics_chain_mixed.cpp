// Ball-joint chains, bridges and rings of mixed masses over long runs, the
// longer sweep behind the test suite's samples: balls of 0.1 m (inertia
// 0.01 of their mass) 1 m apart, masses 1:100 heavy last, rising or
// alternating; chains hung from the world and released straight out (also
// with 60 degree cones on every joint), bridges (an arc hung between two
// anchors) turned sideways, rings (a polygon of unit sides hung from one
// ball) tilted; 10 to 170 degrees, 5 minutes at 60 updates a second with
// one and two sub-steps and at 150. The balls pass through one another.
// Prints each case that rises above a lower 10 s mean before it by more
// than half a percent of its start's energy, or whose joints open by more
// than 2 cm, and the worst of each family. Energies count from the lowest
// the shape reaches: the start's hanging shape, or the lowest potential
// energy the run passes through where that is lower. Rings and bridges of
// mixed masses do not hang in the shape they start from (a ring folds and
// turns in its plane): measured from that shape, a ring tilted 10 degrees
// read about -5 times its start, and every joule it drifted counted a
// dozen times over. One family alone: "chain",
// "cones", "bridge" or "ring" as the first argument; a second one sets the
// seconds of each run.
#include "Dyn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kG = 9.8f;
constexpr double kPi = 3.14159265358979;

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -kG * mass, 0.0f};
    DynBodySetForce(body, force);
}

enum Shape { kChain, kBridge, kRing };
enum Layout { kHeavyLast, kRising, kAlternating };

struct Outcome {
    float rise;         // over the lowest earlier 10 s mean, share of the start
    float widestGap;    // m
    float first, last;  // the first and last 10 s means
};

Outcome Swing(Shape shape, Layout layout, int n, float degrees, float rate, float minRate, float cone, float seconds) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, minRate);
    const float lo[3] = {-1000, -1000, -1000}, hi[3] = {1000, 1000, 1000};
    DynSetWorldSize(world, lo, hi);
    const DynMaterialGroupID group = DynMaterialGetDefaultGroupID(world);
    DynMaterialSetDefaultCollidable(world, group, group, 0);
    const double a = degrees * kPi / 180.0, ca = std::cos(a), sa = std::sin(a);
    std::vector<double> place(3 * n), rest(n);
    double far[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; i++) {
        if (shape == kChain) {
            place[3 * i] = (i + 1) * sa;
            place[3 * i + 1] = -(i + 1) * ca;
            place[3 * i + 2] = 0.0;
            rest[i] = -(i + 1);
        } else if (shape == kBridge) {
            const double radius = 0.45 * (n + 1), step = 2.0 * std::asin(0.5 / radius), span = (n + 1) * step;
            far[0] = 2.0 * radius * std::sin(span / 2.0);
            const double turn = -span / 2.0 + (i + 1) * step;
            const double h = radius * (std::cos(span / 2.0) - std::cos(turn));
            place[3 * i] = far[0] / 2.0 + radius * std::sin(turn);
            place[3 * i + 1] = h * ca;
            place[3 * i + 2] = h * sa;
            rest[i] = h;
        } else {
            const double radius = 0.5 / std::sin(kPi / n), turn = 2.0 * kPi * i / n;
            const double h = radius * (std::cos(turn) - 1.0) - 1.0;
            place[3 * i] = radius * std::sin(turn);
            place[3 * i + 1] = h * ca;
            place[3 * i + 2] = h * sa;
            rest[i] = h;
        }
    }
    std::vector<DynBody*> balls;
    std::vector<float> masses(n);
    double bottom = 0.0;
    for (int i = 0; i < n; i++) {
        float mass = 1.0f;
        if (layout == kHeavyLast)
            mass = i == n - 1 ? 100.0f : 1.0f;
        else if (layout == kRising)
            mass = std::pow(100.0f, n > 1 ? static_cast<float>(i) / (n - 1) : 1.0f);
        else
            mass = i % 2 ? 100.0f : 1.0f;
        masses[i] = mass;
        DynCollision* sphere = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
        DynBody* ball = DynCreateBody(world, sphere);
        DynReleaseCollision(world, sphere);
        DynBodySetMassMatrix(ball, mass, 0.01f * mass, 0.01f * mass, 0.01f * mass);
        const float m[16] = {1,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             static_cast<float>(place[3 * i]),
                             static_cast<float>(place[3 * i + 1]),
                             static_cast<float>(place[3 * i + 2]),
                             1};
        DynBodySetMatrix(ball, m);
        DynBodySetForceAndTorqueCallback(ball, Gravity);
        DynBodySetAutoFreeze(ball, 0);
        DynBodySetLinearDamping(ball, 0.0f);
        const float none[3] = {0, 0, 0};
        DynBodySetAngularDamping(ball, none);
        bottom += mass * kG * rest[i];
        balls.push_back(ball);
    }
    struct Pin {
        int child, parent;
        double pivot[3], length;
    };
    std::vector<Pin> pins;
    auto join = [&](int child, int parent, const double* pivot) {
        const double* q = parent >= 0 ? &place[3 * parent] : pivot;
        const double* p = &place[3 * child];
        Pin pin{child, parent, {pivot[0], pivot[1], pivot[2]}, 0.0};
        pin.length =
            std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        const float at[3] = {static_cast<float>(pivot[0]), static_cast<float>(pivot[1]), static_cast<float>(pivot[2])};
        DynJoint* joint = DynConstraintCreateBall(world, at, balls[child], parent >= 0 ? balls[parent] : nullptr);
        if (cone > 0.0f) {
            float dir[3] = {0.0f, -1.0f, 0.0f};
            if (parent >= 0)
                for (int k = 0; k < 3; k++) dir[k] = static_cast<float>((p[k] - q[k]) / pin.length);
            DynBallSetConeLimits(joint, dir, cone * static_cast<float>(kPi) / 180.0f, static_cast<float>(kPi));
        }
        pins.push_back(pin);
    };
    const double origin[3] = {0.0, 0.0, 0.0};
    join(0, -1, origin);
    for (int i = 1; i < n; i++) join(i, i - 1, &place[3 * (i - 1)]);
    if (shape == kBridge) join(n - 1, -1, far);
    if (shape == kRing && n > 2) join(0, n - 1, &place[3 * (n - 1)]);

    std::vector<double> centre(3 * n);
    double potential = 0.0;  // of the last energy() read
    auto energy = [&]() {
        double e = 0.0;
        potential = 0.0;
        for (int i = 0; i < n; i++) {
            float m[16], v[3], w[3];
            DynBodyGetMatrix(balls[i], m);
            DynBodyGetVelocity(balls[i], v);
            DynBodyGetOmega(balls[i], w);
            for (int k = 0; k < 3; k++) centre[3 * i + k] = m[12 + k];
            e += 0.5 * masses[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                 0.005 * masses[i] * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + masses[i] * kG * m[13];
            potential += masses[i] * kG * m[13];
        }
        return e;
    };
    // Energies in joules until the run's end, when the lowest potential
    // energy it passed through is known.
    const double start = energy();
    double lowestShape = std::min(bottom, potential);
    const int steps = static_cast<int>(seconds * rate), perWindow = static_cast<int>(10.0f * rate);
    Outcome out{0.0f, 0.0f, -1.0f, 0.0f};
    std::vector<double> means;
    double sum = 0.0;
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / rate);
        const double e = energy();
        if (!std::isfinite(e)) {
            out.rise = out.widestGap = 1e30f;
            break;
        }
        lowestShape = std::min(lowestShape, potential);
        sum += e;
        if (step % perWindow == 0) {
            means.push_back(sum / perWindow);
            sum = 0.0;
        }
        for (const Pin& pin : pins) {
            const double* p = &centre[3 * pin.child];
            const double* q = pin.parent >= 0 ? &centre[3 * pin.parent] : pin.pivot;
            const double d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                       (p[2] - q[2]) * (p[2] - q[2]));
            out.widestGap = std::max(out.widestGap, static_cast<float>(std::fabs(d - pin.length)));
        }
    }
    DynDestroy(world);
    if (out.rise < 1e30f && !means.empty()) {
        const double share = 1.0 / (start - lowestShape);
        double lowest = 1e30;
        out.first = static_cast<float>((means.front() - lowestShape) * share);
        out.last = static_cast<float>((means.back() - lowestShape) * share);
        for (double mean : means) {
            const double m = (mean - lowestShape) * share;
            out.rise = std::max(out.rise, static_cast<float>(m - lowest));
            lowest = std::min(lowest, m);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* only = argc > 1 ? argv[1] : nullptr;
    const float seconds = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 300.0f;
    const char* shapeNames[3] = {"chain", "bridge", "ring"};
    const char* layoutNames[3] = {"heavy last", "rising", "alternating"};
    const int counts[3][3] = {{2, 5, 10}, {3, 5, 7}, {3, 5, 8}};
    const float rates[3][2] = {{60.0f, 60.0f}, {60.0f, 120.0f}, {150.0f, 150.0f}};
    int bad = 0, cases = 0;
    for (int shape = 0; shape < 3; shape++)
        for (float cone : {0.0f, 60.0f}) {
            if (cone > 0.0f && shape != kChain) continue;
            const char* family = cone > 0.0f ? "cones" : shapeNames[shape];
            if (only && std::strcmp(only, family) != 0) continue;
            float worstRise = 0.0f, worstGap = 0.0f;
            for (int layout = 0; layout < 3; layout++)
                for (int count : counts[shape])
                    for (float degrees : {10.0f, 60.0f, 120.0f, 150.0f, 170.0f})
                        for (const auto& rate : rates) {
                            const Outcome out = Swing(static_cast<Shape>(shape), static_cast<Layout>(layout), count,
                                                      degrees, rate[0], rate[1], cone, seconds);
                            cases++;
                            worstRise = std::max(worstRise, out.rise);
                            worstGap = std::max(worstGap, out.widestGap);
                            if (out.rise > 0.005f || out.widestGap > 0.02f) {
                                bad++;
                                std::printf(
                                    "%s of %d, %s, %g degrees, cone %g, %g/s (minimum %g): 10 s means %.4f to "
                                    "%.4f, rise %.4f, widest gap %.3f m\n",
                                    shapeNames[shape], count, layoutNames[layout], degrees, cone, rate[0], rate[1],
                                    out.first, out.last, out.rise, out.widestGap);
                            }
                        }
            std::printf("  %ss%s: worst rise %.4f of the start, widest gap %.3f m\n", shapeNames[shape],
                        cone > 0.0f ? " with cones" : "", worstRise, worstGap);
        }
    std::printf("mixed masses over %g s: %d of %d cases rise above 0.005 or open above 2 cm\n", seconds, bad, cases);
    return 0;
}
