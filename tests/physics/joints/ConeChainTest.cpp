// Chains of ball joints held by cone limits: they settle without gaining
// energy, stay within their cones and together, and a bob that runs along
// its cone's wall keeps its swing.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

const float kPi = 3.14159265f;

struct Chain {
    int links;
    float coneDegrees;
    int layout;  // bob masses: 0 all 1 kg, 1 alternating 1 kg and ratio, 2 the last one ratio
    float ratio;
    float startDegrees;  // the straight chain turned about z
    float rate;          // updates a second
    int subSteps;
    int architecture;
    bool collide;
    float seconds;
};

struct Outcome {
    float rise;       // largest rise of a window mean over an earlier one, of the start's energy
    float excess;     // degrees past a cone, after the first second
    float widestGap;  // metres, after the first second
    float kept;       // the last window's mean energy over the start's
};

// Bobs of 0.1 m (inertia 0.01 of their mass) 1 m apart, each hung by a ball
// joint from the centre of the one above (the first from the world at the
// origin), every joint with a cone about the parent's down axis; the chain
// is built hanging and turned whole about z. `speed` sets every bob moving
// along z.
Outcome Swing(const Chain& c, float speed = 0.0f, float window = 5.0f) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, c.architecture);
    DynSetMinimumFrameRate(world, c.rate * static_cast<float>(c.subSteps));
    if (!c.collide) {
        const int group = DynMaterialGetDefaultGroupID(world);
        DynMaterialSetDefaultCollidable(world, group, group, 0);
    }
    const int n = c.links;
    std::vector<DynBody*> bobs;
    std::vector<float> masses;
    for (int i = 0; i < n; i++) {
        float mass = 1.0f;
        if (c.layout == 1 && (i & 1)) mass = c.ratio;
        if (c.layout == 2 && i == n - 1) mass = c.ratio;
        DynBody* bob = MakeSphereBody(world, 0.1f, mass, 0.0f, -1.0f - static_cast<float>(i), 0.0f);
        DynBodySetMassMatrix(bob, mass, 0.01f * mass, 0.01f * mass, 0.01f * mass);
        DynBodySetForceAndTorqueCallback(bob, FallUnderGravity);
        DynBodySetAutoFreeze(bob, 0);
        DynBodySetLinearDamping(bob, 0.0f);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetAngularDamping(bob, noDamping);
        bobs.push_back(bob);
        masses.push_back(mass);
    }
    const float cone = c.coneDegrees * kPi / 180.0f;
    for (int i = 0; i < n; i++) {
        const float pivot[3] = {0.0f, -static_cast<float>(i), 0.0f};
        DynJoint* joint = DynConstraintCreateBall(world, pivot, bobs[i], i > 0 ? bobs[i - 1] : nullptr);
        const float down[3] = {0.0f, -1.0f, 0.0f};
        DynBallSetConeLimits(joint, down, cone, 0.0f);
    }
    const float a = c.startDegrees * kPi / 180.0f, ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < n; i++) {
        const float r = 1.0f + static_cast<float>(i);
        const float m[16] = {ca, sa, 0, 0, -sa, ca, 0, 0, 0, 0, 1, 0, sa * r, -ca * r, 0, 1};
        DynBodySetMatrix(bobs[i], m);
        const float v[3] = {0.0f, 0.0f, speed};
        DynBodySetVelocity(bobs[i], v);
    }
    double rest = 0.0;
    for (int i = 0; i < n; i++) rest -= masses[i] * TestGravity() * (1.0 + i);
    auto energy = [&]() {
        double e = -rest;
        for (int i = 0; i < n; i++) {
            float m[16], v[3], w[3];
            DynBodyGetMatrix(bobs[i], m);
            DynBodyGetVelocity(bobs[i], v);
            DynBodyGetOmega(bobs[i], w);
            e += masses[i] * (0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                              0.005 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + TestGravity() * m[13]);
        }
        return e;
    };
    const double start = energy();
    Outcome out{-1.0f, 0.0f, 0.0f, 0.0f};
    double lowest = 1.0e30, sum = 0.0;
    const int perWindow = static_cast<int>(window * c.rate + 0.5f);
    const int steps = static_cast<int>(c.seconds * c.rate + 0.5f);
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / c.rate);
        sum += energy() / start;
        if (step % perWindow == 0) {
            const double mean = sum / perWindow;
            if (lowest < 1.0e30) out.rise = std::max(out.rise, static_cast<float>(mean - lowest));
            lowest = std::min(lowest, mean);
            out.kept = static_cast<float>(mean);
            sum = 0.0;
        }
        if (static_cast<float>(step) < c.rate) continue;
        for (int i = 0; i < n; i++) {
            float m[16], p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            DynBodyGetMatrix(bobs[i], m);
            if (i > 0) DynBodyGetMatrix(bobs[i - 1], p);
            // Down along each bob's own frame; the pivot 1 m up from the bob.
            const float cosine = std::min(1.0f, std::max(-1.0f, m[4] * p[4] + m[5] * p[5] + m[6] * p[6]));
            out.excess = std::max(out.excess, std::acos(cosine) * 180.0f / kPi - c.coneDegrees);
            float gap = 0.0f;
            for (int k = 0; k < 3; k++) gap += (m[12 + k] + m[4 + k] - p[12 + k]) * (m[12 + k] + m[4 + k] - p[12 + k]);
            out.widestGap = std::max(out.widestGap, std::sqrt(gap));
        }
    }
    return out;
}

}  // namespace

// A limit row that pushed a passed cone back out through the bodies'
// velocity left that push in the chain: chains swung past their cones rose
// after they settled by up to a tenth of their start (five links of 1 and
// 0.01 kg from 90 degrees at two sub-steps by 1.7 % within a minute), and
// held their cones within 2 to 70 degrees only. Chains of 1 to 10 links,
// cones of 5 to 170 degrees, equal, alternating and heavy-ended masses,
// 60 and 150 updates a second at one or two sub-steps, both solver forms,
// with and without contacts between the bobs (a sample from a fixed seed).
TEST(ConeChains, SettleWithoutGainingAndHoldTheirCones) {
    std::vector<Chain> chains = {{5, 60.0f, 1, 0.01f, 90.0f, 60.0f, 2, 0, false, 60.0f}};
    std::mt19937 random(5454);
    std::uniform_int_distribution<int> links(1, 10), layout(0, 2), coin(0, 1), cones(0, 7);
    std::uniform_real_distribution<float> logRatio(-2.0f, 2.0f), past(-10.0f, 60.0f);
    const float coneOf[8] = {5.0f, 15.0f, 30.0f, 45.0f, 60.0f, 90.0f, 120.0f, 170.0f};
    for (int i = 0; i < 12; i++) {
        Chain c;
        c.links = links(random);
        c.coneDegrees = coneOf[cones(random)];
        c.layout = layout(random);
        c.ratio = std::pow(10.0f, logRatio(random));
        c.startDegrees = std::min(175.0f, std::max(10.0f, c.coneDegrees + past(random)));
        c.rate = coin(random) ? 150.0f : 60.0f;
        c.subSteps = 1 + coin(random);
        c.architecture = coin(random);
        c.collide = coin(random) != 0;
        c.seconds = 20.0f;
        chains.push_back(c);
    }
    for (const Chain& c : chains) {
        SCOPED_TRACE(testing::Message() << c.links << " links, cone " << c.coneDegrees << ", masses " << c.layout
                                        << " ratio " << c.ratio << ", from " << c.startDegrees << " degrees, " << c.rate
                                        << " Hz x " << c.subSteps << ", solver " << c.architecture
                                        << (c.collide ? ", colliding" : ""));
        const Outcome out = Swing(c);
        EXPECT_LT(out.rise, 0.005f);
        EXPECT_LT(out.excess, 1.5f);
        // Bobs that strike each other open their joints for a moment.
        if (!c.collide) {
            EXPECT_LT(out.widestGap, 0.01f);
        }
    }
}

// A bob sent round on the conical orbit at its cone's edge runs along the
// cone's wall. The cone locked the turn about the direction the pin opens
// in, and with it the motion along the wall: such a bob lost half its swing
// within 10 s. Cones of 15 to 45 degrees, one and three links, both solver
// forms, 60 and 150 updates a second. (What is still lost goes with the
// pivot's stop, which gives nothing back while a limit row is on.)
TEST(ConeChains, ABobAlongTheConesWallKeepsItsSwing) {
    for (float cone : {15.0f, 30.0f, 45.0f}) {
        for (int links : {1, 3}) {
            for (int form = 0; form < 2; form++) {
                const Chain c{links, cone, 0, 1.0f, cone, form ? 150.0f : 60.0f, 1, form, false, 20.0f};
                // The speed that keeps a single bob on that orbit.
                const float a = cone * kPi / 180.0f;
                const float speed = std::sqrt(TestGravity() * std::sin(a) * std::tan(a));
                SCOPED_TRACE(testing::Message() << "cone " << cone << ", " << links << " links, solver " << form);
                const Outcome out = Swing(c, speed, 5.0f);
                EXPECT_GT(out.kept, 0.85f);
                EXPECT_LT(out.rise, 0.005f);
                EXPECT_LT(out.excess, 1.5f);
            }
        }
    }
}
