// Frictionless hinged pendulums and chains keep their energy and their
// pivots closed, as ball-jointed ones do: rods and bobs, single or in
// chains of up to ten links of mixed masses, at the rates the game steps,
// in both solver forms.
#include "physics/SanitizerBuild.h"
#include "physics/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct HingeCase {
    int architecture;
    int rate;       // updates a second, also the minimum rate (one step each)
    int links;      // 1 is a single pendulum
    float ratio;    // every second link's mass (the others 1 kg)
    float degrees;  // released straight out at this angle from hanging
    bool rod;       // a capsule rod 1 m long hinged at its end, else a bob
};

struct HingeSwing {
    std::vector<double> windows;  // mean energy over each 20 s, share of the start
    double gap;                   // the widest any pivot opened, metres
};

double Energy(const DynBody* body) {
    float mass, inertia[3], m[16], v[3], w[3];
    DynBodyGetMassMatrix(body, &mass, inertia, inertia + 1, inertia + 2);
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    DynBodyGetOmega(body, w);
    double energy = 0.5 * mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + mass * 9.8 * m[13];
    for (int a = 0; a < 3; a++) {
        const double spin = w[0] * m[4 * a] + w[1] * m[4 * a + 1] + w[2] * m[4 * a + 2];
        energy += 0.5 * inertia[a] * spin * spin;
    }
    return energy;
}

// A point given in the body's own frame, in global space.
void ToGlobal(const DynBody* body, float x, double out[3]) {
    float m[16];
    DynBodyGetMatrix(body, m);
    for (int c = 0; c < 3; c++) out[c] = m[12 + c] + x * m[c];
}

// Links 1 m apart in a straight line from the pivot at the origin, each
// hinged about z to the one above it (the top one to the world) at the
// point where that one ends; a rod has its centre half way along, a bob at
// the end. The links do not collide with each other, so that a folding
// chain is held by its hinges alone.
HingeSwing SwingHinged(const HingeCase& c, int seconds) {
    TestWorld world(c.architecture);
    SetWorldRoom(world, 500);
    DynSetMinimumFrameRate(world, static_cast<float>(c.rate));
    SetNoDefaultCollision(world);
    const double a = c.degrees * 3.14159265358979 / 180.0;
    const float dx = static_cast<float>(std::sin(a)), dy = static_cast<float>(-std::cos(a));
    const float centre = c.rod ? 0.5f : 1.0f;  // from the link's own pivot
    std::vector<DynBody*> links;
    double bottom = 0.0;
    for (int i = 0; i < c.links; i++) {
        const float mass = (i & 1) ? c.ratio : 1.0f;
        DynCollision* shape =
            c.rod ? DynCreateCapsule(world, 0.05f, 1.0f, nullptr) : DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr);
        DynBody* body = MakeUndampedBody(world, shape, mass, FallUnderGravity, false);
        // Below a hundredth of the mass the engine raises a moment to that;
        // set so here, Energy() reads what the engine swings.
        const float least = 0.01f * mass;
        if (c.rod)
            DynBodySetMassMatrix(body, mass, least, std::max(mass / 12.0f, least), std::max(mass / 12.0f, least));
        else
            DynBodySetMassMatrix(body, mass, least, least, least);
        const float origin[3] = {0, 0, 0};
        DynBodySetCentreOfMass(body, origin);
        const float along = static_cast<float>(i) + centre;
        const float m[16] = {dx, dy, 0, 0, -dy, dx, 0, 0, 0, 0, 1, 0, along * dx, along * dy, 0, 1};
        DynBodySetMatrix(body, m);
        const float pivot[3] = {static_cast<float>(i) * dx, static_cast<float>(i) * dy, 0.0f}, pin[3] = {0, 0, 1};
        DynConstraintCreateHinge(world, pivot, pin, body, i > 0 ? links.back() : nullptr);
        links.push_back(body);
        bottom -= mass * 9.8 * (static_cast<double>(i) + centre);
    }
    auto swing = [&]() {
        double e = -bottom;
        for (const DynBody* body : links) e += Energy(body);
        return e;
    };
    const double start = swing();
    HingeSwing result{{}, 0.0};
    double sum = 0.0;
    const int window = 20 * c.rate;
    for (int step = 1; step <= seconds * c.rate; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(c.rate));
        sum += swing();
        for (int i = 0; i < c.links; i++) {
            double above[3] = {0, 0, 0}, own[3];
            if (i > 0) ToGlobal(links[i - 1], 1.0f - centre, above);
            ToGlobal(links[i], -centre, own);
            const double gap =
                std::sqrt((above[0] - own[0]) * (above[0] - own[0]) + (above[1] - own[1]) * (above[1] - own[1]) +
                          (above[2] - own[2]) * (above[2] - own[2]));
            result.gap = std::max(result.gap, gap);
        }
        if (step % window == 0) {
            result.windows.push_back(sum / window / start);
            sum = 0.0;
        }
    }
    return result;
}

}  // namespace

// The hinge's rows stopped the drift's outward lean every step as a blow
// and held the pivot only as far as they give: a 1 m rod released from 90
// degrees kept 63, 34, 23 % of its energy over its first three 20 s windows
// with its pivot 1.6 cm open, a bob 72 ... 18 % with 2.2 cm. Moved back
// together and given back what the stop took, a pendulum or chain keeps its
// energy within a percent and never gains.
//
// Chains are released from at most 60 degrees: from higher, a light link is
// whipped straight by a heavy one, and the island counts that as a blow and
// gives none of it back (alike for ball joints). Below 20 degrees the
// island's account of a slow swing still loses a percent or more a minute
// at 150 Hz (alike for ball joints, see EnergyTest.cpp).
TEST(HingeSwing, FrictionlessHingesKeepTheirEnergyAndStayClosed) {
    std::mt19937 rng(63);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int cases = 24, seconds = 60;
    if (kUnderSanitizer) cases = 6;
    const int rates[] = {60, 120, 150};
    for (int n = 0; n < cases; n++) {
        HingeCase c;
        c.architecture = n & 1;
        c.rate = rates[(n / 2) % 3];
        // Every other case a single pendulum; the chains from 2 to 10 links.
        c.links = (n & 2) ? 1 : 2 + static_cast<int>(unit(rng) * 9.0f) % 9;
        c.ratio = std::pow(10.0f, -2.0f + 4.0f * unit(rng));
        c.degrees = c.links == 1 ? 20.0f + 150.0f * unit(rng) : 20.0f + 40.0f * unit(rng);
        c.rod = unit(rng) < 0.5f;
        const HingeSwing s = SwingHinged(c, seconds);
        SCOPED_TRACE(testing::Message() << "solver " << c.architecture << ", " << c.rate << " Hz, " << c.links
                                        << (c.rod ? " rod(s)" : " bob(s)") << ", ratio " << c.ratio << ", from "
                                        << c.degrees << " degrees");
        ASSERT_EQ(s.windows.size(), static_cast<size_t>(seconds / 20));
        for (double kept : s.windows) {
            EXPECT_GT(kept, 0.99);
            EXPECT_LT(kept, 1.005);
        }
        EXPECT_LT(s.gap, 0.003);
    }
}

namespace {

// A one-sided limit: the turn stops at kLimitAngle on the side opposite the
// release (the release's sign in kReleaseSign).
float kLimitAngle = 0.0f, kReleaseSign = 0.0f;
unsigned LimitOnFarSide(const DynJoint* hinge, DynJointCallbackParam* desc) {
    const float limit = -kReleaseSign * kLimitAngle;
    if (DynHingeGetJointAngle(hinge) * kReleaseSign > limit * kReleaseSign) return 0;
    desc->m_accel = DynHingeCalculateStopAlpha(hinge, desc, limit);
    return 1;
}

}  // namespace

// A hinge's callback still stops the turn where it asks: a bob released
// from 50 degrees against a limit at 40 degrees on the other side comes to
// it and stops there, and the swing never rises above its start.
TEST(HingeSwing, ALimitedHingeStopsAtItsLimitAndNeverGains) {
    for (int architecture : {0, 1}) {
        TestWorld world(architecture);
        const float a = 50.0f * 3.14159265f / 180.0f;
        DynBody* bob =
            MakeUndampedBody(world, DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr), 1.0f, FallUnderGravity, false);
        DynBodySetMassMatrix(bob, 1.0f, 0.01f, 0.01f, 0.01f);
        PlaceBody(bob, std::sin(a), -std::cos(a), 0.0f);
        const float pivot[3] = {0, 0, 0}, pin[3] = {0, 0, 1};
        DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, bob, nullptr);
        DynUpdate(world, 0.0f);
        kLimitAngle = 40.0f * 3.14159265f / 180.0f;
        kReleaseSign = DynHingeGetJointAngle(hinge) >= 0.0f ? 1.0f : -1.0f;
        DynHingeSetUserCallback(hinge, LimitOnFarSide);
        const double start = Energy(bob);
        double highest = -1e30, farthest = 0.0, gap = 0.0;
        for (int step = 0; step < 600; step++) {
            DynUpdate(world, 1.0f / 60.0f);
            highest = std::max(highest, Energy(bob) - start);
            farthest = std::max(farthest, static_cast<double>(-kReleaseSign * DynHingeGetJointAngle(hinge)));
            float m[16];
            DynBodyGetMatrix(bob, m);
            gap = std::max(gap, std::fabs(std::sqrt(m[12] * m[12] + m[13] * m[13] + m[14] * m[14]) - 1.0));
        }
        SCOPED_TRACE(testing::Message() << "solver " << architecture);
        EXPECT_GT(farthest, 39.0 * 3.14159265 / 180.0);
        // The callback sees the limit passed only after the step that
        // passed it: by up to a step's turn at the limit (1.6 rad/s, 1.5
        // degrees at 60 Hz); 2.0 degrees here, 1.7 before the hinge kept
        // its swing.
        EXPECT_LT(farthest, 42.5 * 3.14159265 / 180.0);
        // The explicit step's own ripple: a few hundredths of m g L.
        EXPECT_LT(highest, 0.03 * 9.8);
        // A hinge with a callback is left to its rows, not closed: its
        // pivot opens by some 1 cm at 60 Hz.
        EXPECT_LT(gap, 0.015);
    }
}

// A light bob hinged under a heavy hinged parent, their pins crossed (and,
// alike, a bob on a ball joint under a hinge): the give-back over-credited
// such an island, the bob's swing rising by 15 % after a few seconds (by
// more under a heavier parent). Whatever the rows do to it, the pair never
// gains.
TEST(HingeSwing, ALightLinkUnderAHeavyOneNeverGains) {
    struct Case {
        float parentMass;
        bool ballChild;
    };
    const Case cases[] = {{100.0f, false}, {1000.0f, false}, {100.0f, true}};
    for (int architecture : {0, 1})
        for (const Case& c : cases) {
            TestWorld world(architecture);
            SetNoDefaultCollision(world);
            DynBody* parent = MakeUndampedBody(world, DynCreateSphere(world, 0.05f, 0.05f, 0.05f, nullptr),
                                               c.parentMass, FallUnderGravity, false);
            DynBodySetMassMatrix(parent, c.parentMass, 0.01f * c.parentMass, 0.01f * c.parentMass,
                                 0.01f * c.parentMass);
            PlaceBody(parent, 0.0f, 0.0f, 0.0f);
            DynBody* child = MakeUndampedBody(world, DynCreateSphere(world, 0.1f, 0.1f, 0.1f, nullptr), 1.0f,
                                              FallUnderGravity, false);
            DynBodySetMassMatrix(child, 1.0f, 0.004f, 0.004f, 0.004f);
            PlaceBody(child, 0.0f, -0.8f, -0.7f);
            const float top[3] = {0, 0.5f, 0}, across[3] = {1, 0, 0}, middle[3] = {0, 0, 0}, down[3] = {0, 1, 0};
            DynConstraintCreateHinge(world, top, across, parent, nullptr);
            if (c.ballChild)
                DynConstraintCreateBall(world, middle, child, parent);
            else
                DynConstraintCreateHinge(world, middle, down, child, parent);
            const double start = Energy(parent) + Energy(child);
            double highest = -1e30;
            for (int step = 0; step < 60 * 40; step++) {
                DynUpdate(world, 1.0f / 60.0f);
                highest = std::max(highest, Energy(parent) + Energy(child) - start);
            }
            SCOPED_TRACE(testing::Message() << "solver " << architecture << ", parent " << c.parentMass << " kg"
                                            << (c.ballChild ? ", ball-jointed child" : ""));
            // The child's swing holds some 2.6 J.
            EXPECT_LT(highest, 0.01);
        }
}

namespace {

// A callback that drives the hinge: kDriveMotor speeds it up at 2 rad/s^2,
// else it brakes as a friction bounded by 0.1 N m.
bool kDriveMotor = true;
unsigned Drive(const DynJoint* hinge, DynJointCallbackParam* desc) {
    if (kDriveMotor) {
        desc->m_accel = 2.0f;
    } else {
        desc->m_accel = -DynHingeGetJointOmega(hinge) / desc->m_timestep;
        desc->m_minFriction = -0.1f;
        desc->m_maxFriction = 0.1f;
    }
    return 1;
}

}  // namespace

// A rod whose centre turns 0.5 m off its hinge, in no gravity, driven by
// its hinge's callback: the stop of the pin rows must not take the rod's
// turn (its centre's pull inward) along with what the rows forbid. Taking
// it, a motor at 2 rad/s^2 stalled at 6.8 rad/s and a friction of 0.1 N m
// braked the rod from 10 to 5.0 rad/s in 2 s (the ideal 9.4).
TEST(HingeSwing, ADrivenHingeKeepsItsOffAxisBodysTurn) {
    for (int architecture : {0, 1})
        for (bool motor : {true, false}) {
            TestWorld world(architecture);
            DynBody* rod =
                MakeUndampedBody(world, DynCreateBox(world, 1.0f, 0.1f, 0.1f, nullptr), 1.0f, nullptr, false);
            DynBodySetMassMatrix(rod, 1.0f, 0.001f, 1.01f / 12.0f, 1.01f / 12.0f);
            PlaceBody(rod, 0.5f, 10.0f, 0.0f);
            if (!motor) {
                const float omega[3] = {0, 0, 10}, velocity[3] = {0, 5, 0};
                DynBodySetOmega(rod, omega);
                DynBodySetVelocity(rod, velocity);
            }
            const float pivot[3] = {0, 10, 0}, pin[3] = {0, 0, 1};
            DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, rod, nullptr);
            kDriveMotor = motor;
            DynHingeSetUserCallback(hinge, Drive);
            const int seconds = motor ? 10 : 2;
            for (int step = 0; step < 60 * seconds; step++) DynUpdate(world, 1.0f / 60.0f);
            const float omega = std::fabs(DynHingeGetJointOmega(hinge));
            SCOPED_TRACE(testing::Message() << "solver " << architecture << (motor ? ", motor" : ", friction"));
            // Ideal 20 and 9.4 rad/s; the rows' own give takes some (19.0
            // and 6.1 here).
            EXPECT_GT(omega, motor ? 17.0f : 5.5f);
            EXPECT_LT(omega, motor ? 20.5f : 9.5f);
        }
}

namespace {

// Box links 0.1 m thick laid straight from the world pivot at (0, 10, 0),
// `degrees` from hanging, each hinged about z to the one above it; no
// damping, no sleep.
struct BoxChain {
    std::vector<DynBody*> links;
    std::vector<DynJoint*> hinges;
    double Energy() const {
        double energy = 0.0;
        for (const DynBody* link : links) energy += ::Energy(link);
        return energy;
    }
};

BoxChain MakeBoxChain(const DynWorld* world, const std::vector<float>& lengths, const std::vector<float>& masses,
                      float degrees) {
    const float angle = degrees * 3.14159265f / 180.0f, dx = std::sin(angle), dy = -std::cos(angle);
    BoxChain chain;
    float x = 0.0f, y = 10.0f;
    for (size_t i = 0; i < lengths.size(); i++) {
        DynBody* link = MakeUndampedBody(world, DynCreateBox(world, lengths[i], 0.1f, 0.1f, nullptr), masses[i],
                                         FallUnderGravity, false);
        const float half = 0.5f * lengths[i];
        const float m[16] = {dx, dy, 0, 0, -dy, dx, 0, 0, 0, 0, 1, 0, x + dx * half, y + dy * half, 0, 1};
        DynBodySetMatrix(link, m);
        const float pivot[3] = {x, y, 0}, pin[3] = {0, 0, 1};
        chain.hinges.push_back(DynConstraintCreateHinge(world, pivot, pin, link, i ? chain.links.back() : nullptr));
        chain.links.push_back(link);
        x += dx * lengths[i];
        y += dy * lengths[i];
    }
    return chain;
}

}  // namespace

// A light link and a heavy one hinged below it, started a few mm sunk into
// a static floor with friction: the contact pushing the heavy link out
// fought the closing of the hinges, and the chain crawled 0.36 m along the
// floor, climbing, ending 13.8 J above its start (30 mm sunk: gaining
// beyond what pushing it out gives). Touching, the hinges keep their rows
// alone, and the chain settles on the floor.
TEST(HingeSwing, AChainSunkIntoAFloorSettlesWithoutCrawling) {
    for (int architecture : {0, 1})
        for (float sunk : {0.005f, 0.01f, 0.02f, 0.03f}) {
            TestWorld world(architecture);
            SetDefaultContact(world, 0.5f, 0.0f);
            BoxChain chain = MakeBoxChain(world, {0.917f, 1.002f}, {1.0f, 100.0f}, 20.0f);
            // The tip's lowest corner, below the floor's top by `sunk`.
            const float angle = 20.0f * 3.14159265f / 180.0f;
            const float lowest = 10.0f - 1.919f * std::cos(angle) - 0.05f * std::sin(angle);
            MakeBoxBody(world, 40.0f, 1.0f, 40.0f, 0.0f, 0.0f, lowest + sunk - 0.5f, 0.0f);
            const double start = chain.Energy();
            float settled[16];
            for (int step = 0; step < 60 * 60; step++) {
                DynUpdate(world, 1.0f / 60.0f);
                if (step == 60 * 20 - 1) DynBodyGetMatrix(chain.links[1], settled);
            }
            float end[16];
            DynBodyGetMatrix(chain.links[1], end);
            SCOPED_TRACE(testing::Message() << "solver " << architecture << ", sunk " << sunk << " m");
            // Some 20-26 J go to friction and the floor.
            EXPECT_LT(chain.Energy() - start, -10.0);
            EXPECT_LT(std::hypot(end[12] - settled[12], end[13] - settled[13]), 0.02f);
        }
}

namespace {

// A weak brake (0.05 N m) that holds for `kBrakePeriod` steps, then lets
// go for as many.
int kBrakePeriod = 30;
int kBrakeStep = 0;
unsigned SwitchingBrake(const DynJoint* hinge, DynJointCallbackParam* desc) {
    if ((kBrakeStep / kBrakePeriod) % 2) return 0;
    desc->m_accel = -DynHingeGetJointOmega(hinge) / desc->m_timestep;
    desc->m_minFriction = -0.05f;
    desc->m_maxFriction = 0.05f;
    return 1;
}

}  // namespace

// A chain of four links, 1 to 100 kg, under a brake that its callback
// switches on and off: each switch between closing the hinges and leaving
// them to their rows cost energy, 25 % of the swing in 20 s (40 % when
// switched every second step), where the brake itself can take 0.1 %.
// A hinge with a callback keeps its rows alone whether it drives or not.
TEST(HingeSwing, ASwitchingBrakeTakesNoMoreThanTheRowsDo) {
    for (int architecture : {0, 1})
        for (int period : {2, 30}) {
            TestWorld world(architecture);
            SetNoDefaultCollision(world);
            BoxChain chain = MakeBoxChain(world, {0.8f, 0.6f, 1.0f, 0.7f}, {1.0f, 4.64f, 21.5f, 100.0f}, 33.0f);
            for (DynJoint* hinge : chain.hinges) DynHingeSetUserCallback(hinge, SwitchingBrake);
            kBrakePeriod = period;
            // The swing: the energy above the chain hanging straight down.
            double rest = 0.0, y = 10.0;
            const float lengths[4] = {0.8f, 0.6f, 1.0f, 0.7f}, masses[4] = {1.0f, 4.64f, 21.5f, 100.0f};
            for (int i = 0; i < 4; i++) {
                rest += masses[i] * 9.8 * (y - 0.5 * lengths[i]);
                y -= lengths[i];
            }
            const double start = chain.Energy();
            for (kBrakeStep = 0; kBrakeStep < 60 * 20; kBrakeStep++) DynUpdate(world, 1.0f / 60.0f);
            SCOPED_TRACE(testing::Message() << "solver " << architecture << ", switched every " << period << " steps");
            const double lost = (start - chain.Energy()) / (start - rest);
            // The rows alone lose some 5 %.
            EXPECT_LT(lost, 0.12);
            EXPECT_GT(lost, -0.01);
        }
}
