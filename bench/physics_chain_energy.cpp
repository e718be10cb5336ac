// The energy of swinging chains over long runs, the longer sweep behind the
// test suite's sample: chains of 1 to 10 balls on ball joints hanging from
// the world, a last bob of 0.01, 1 and 100 times a link's mass, released
// from 10 to 170 degrees, 5 minutes at 60 and 150 updates a second (one
// sub-step and several), both solver forms. Prints each case that gains,
// the highest mean over 10 s windows of the energy above the lowest point as
// a share of the start's (target: at most 1.005, no gain) for each family
// of bob and rate, and what the same chains on ball joints (also with the
// bobs passing through one another) and on hinges keep after a minute from
// 90 degrees.
#include "Dyn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr float kG = 9.8f;

void Gravity(const DynBody* body) {
    float mass, ixx, iyy, izz;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {0.0f, -kG * mass, 0.0f};
    DynBodySetForce(body, force);
}

struct Run {
    float highest;  // the highest window mean
    float last;     // the last window's mean
};

Run Swing(int architecture, int links, float bobMass, float degrees, float rate, float minRate, bool hinge,
          float seconds, bool bobsCollide = true) {
    DynWorld* world = DynCreate(nullptr, nullptr);
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, minRate);
    const float lo[3] = {-1000, -1000, -1000}, hi[3] = {1000, 1000, 1000};
    DynSetWorldSize(world, lo, hi);
    if (!bobsCollide) {
        const DynMaterialGroupID group = DynMaterialGetDefaultGroupID(world);
        DynMaterialSetDefaultCollidable(world, group, group, 0);
    }
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    std::vector<DynBody*> bobs;
    double bottom = 0.0;
    for (int i = 0; i < links; i++) {
        const float mass = i == links - 1 ? bobMass : 1.0f, inertia = 0.01f * mass;
        DynCollision* ball = DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
        DynBody* bob = DynCreateBody(world, ball);
        DynReleaseCollision(world, ball);
        DynBodySetMassMatrix(bob, mass, inertia, inertia, inertia);
        const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -static_cast<float>(i + 1), 0, 1};
        DynBodySetMatrix(bob, place);
        DynBodySetForceAndTorqueCallback(bob, Gravity);
        DynBodySetAutoFreeze(bob, 0);
        DynBodySetLinearDamping(bob, 0.0f);
        const float none[3] = {0, 0, 0};
        DynBodySetAngularDamping(bob, none);
        const float pivot[3] = {0.0f, -static_cast<float>(i), 0.0f}, pin[3] = {0, 0, 1};
        DynBody* parent = i > 0 ? bobs.back() : nullptr;
        if (hinge)
            DynConstraintCreateHinge(world, pivot, pin, bob, parent);
        else
            DynConstraintCreateBall(world, pivot, bob, parent);
        bottom -= mass * kG * static_cast<float>(i + 1);
        bobs.push_back(bob);
    }
    for (int i = 0; i < links; i++) {
        const float length = static_cast<float>(i + 1);
        const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, length * s, -length * c, 0, 1};
        DynBodySetMatrix(bobs[i], m);
    }
    auto total = [&]() {
        double e = 0.0;
        for (const DynBody* bob : bobs) {
            float mass, ixx, iyy, izz, m[16], v[3], w[3];
            DynBodyGetMassMatrix(bob, &mass, &ixx, &iyy, &izz);
            DynBodyGetMatrix(bob, m);
            DynBodyGetVelocity(bob, v);
            DynBodyGetOmega(bob, w);
            e += 0.5 * mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                 0.5 * ixx * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + mass * kG * m[13];
        }
        return e - bottom;
    };
    const double start = total();
    const int steps = static_cast<int>(seconds * rate), perWindow = static_cast<int>(10.0f * rate);
    double sum = 0.0;
    Run run{0.0f, 0.0f};
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / rate);
        const double e = total() / start;
        sum += std::isfinite(e) ? e : 1e30;
        if (step % perWindow == 0) {
            run.last = static_cast<float>(sum / perWindow);
            run.highest = std::max(run.highest, run.last);
            sum = 0.0;
        }
    }
    DynDestroy(world);
    return run;
}

}  // namespace

int main() {
    const float rates[3][2] = {{60.0f, 60.0f}, {150.0f, 150.0f}, {60.0f, 150.0f}};
    const float masses[3] = {0.01f, 1.0f, 100.0f};
    const char* bobNames[3] = {"bob 0.01 kg", "bob 1 kg", "bob 100 kg"};
    int over = 0, cases = 0;
    float worst = 0.0f, family[3][3] = {};
    for (int links : {1, 2, 3, 5, 10})
        for (int m = 0; m < 3; m++)
            for (float degrees : {10.0f, 30.0f, 70.0f, 90.0f, 120.0f, 170.0f})
                for (int architecture : {0, 1})
                    for (int r = 0; r < 3; r++) {
                        const float bobMass = masses[m];
                        const Run run =
                            Swing(architecture, links, bobMass, degrees, rates[r][0], rates[r][1], false, 300.0f);
                        cases++;
                        worst = std::max(worst, run.highest);
                        family[m][r] = std::max(family[m][r], run.highest);
                        if (run.highest > 1.005f) {
                            over++;
                            std::printf(
                                "gain: %d links, bob %g kg, %g degrees, solver %d, %g/s (minimum %g): "
                                "highest 10 s mean %.4f\n",
                                links, bobMass, degrees, architecture, rates[r][0], rates[r][1], run.highest);
                        }
                    }
    for (int m = 0; m < 3; m++)
        std::printf("  %-12s highest 10 s mean: 60/s one sub-step %.4f, 150/s %.4f, 60/s at 150 %.4f\n", bobNames[m],
                    family[m][0], family[m][1], family[m][2]);
    std::printf("chains over 5 minutes: %d of %d cases above 1.005, highest window mean %.4f (target 1.005)\n", over,
                cases, worst);
    for (int links : {3, 5, 10}) {
        const Run ball = Swing(0, links, 1.0f, 90.0f, 150.0f, 150.0f, false, 60.0f);
        const Run apart = Swing(0, links, 1.0f, 90.0f, 150.0f, 150.0f, false, 60.0f, false);
        const Run hinge = Swing(0, links, 1.0f, 90.0f, 150.0f, 150.0f, true, 60.0f);
        std::printf(
            "%d links from 90 degrees, last 10 s of a minute: ball joints keep %.2f (%.2f with bobs that pass "
            "through one another), hinges %.2f\n",
            links, ball.last, apart.last, hinge.last);
    }
    return 0;
}
