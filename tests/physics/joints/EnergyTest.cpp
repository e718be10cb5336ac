// Undamped pendulums on a ball-and-socket or a hinge joint keep their
// energy: from any release angle they never swing higher than they started,
// and on ball joints they keep their swing and its period.
#include "physics/world/WorldTestSupport.h"

#include "core/phMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

const float kG = 9.8f;

float Energy(const DynBody* body) {
    float mass, ixx, iyy, izz, m[16], v[3], w[3];
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    DynBodyGetOmega(body, w);
    // The inertia is the same about every axis.
    return 0.5f * mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
           0.5f * ixx * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + mass * kG * m[13];
}

// A pendulum's bob: a ball of 0.1 m and kBobMass, `length` from the origin
// at `degrees` from the vertical, in the world's given solver form, with
// weight and no damping, never frozen.
constexpr float kBobMass = 1.0f;
DynBody* SwingingBob(WorldHolder& world, int architecture, float degrees, float length) {
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    // A solid ball's moments are 0.4 m r^2; the engine raises any below a
    // hundredth of the mass to that, and so does the bob here, so that what
    // Energy() reads back is what the engine swings.
    const float r = 0.1f, inertia = std::max(0.4f * kBobMass * r * r, 0.01f * kBobMass);
    const float a = degrees * 3.14159265f / 180.0f;
    DynBody* bob = MakeSphereBody(world, r, kBobMass, length * std::sin(a), -length * std::cos(a), 0.0f);
    DynBodySetMassMatrix(bob, kBobMass, inertia, inertia, inertia);
    DynBodySetForceAndTorqueCallback(bob, FallUnderGravity);
    DynBodySetAutoFreeze(bob, 0);
    DynBodySetLinearDamping(bob, 0.0f);
    const float noDamping[3] = {0, 0, 0};
    DynBodySetAngularDamping(bob, noDamping);
    return bob;
}

// How far the total energy of a pendulum rose above its start: at the ends
// of its swings, where the bob stands still (a pendulum that gains swings
// higher every time), and at any step. An explicit step's own energy swings
// within each swing by up to half a step of gravity's work and comes back
// (about 4 % of m g L at 60 updates a second from 170 degrees); a joint that
// damps the swing hides that, one that keeps it shows it, so a rise between
// the ends is held to that allowance.
class GainWatch {
public:
    explicit GainWatch(float start) : m_start(start) {}
    // After a step: the total energy, the top bob's turn about the pivot
    // (its sign flips at the swing's ends) and the rate at which gravity
    // works on all bobs.
    void Step(float energy, float turn, float fallPower, float timestep) {
        const float rise = std::isfinite(energy) ? energy - m_start : 1e30f;
        m_anywhere = std::max(m_anywhere, rise);
        m_allowance = std::max(m_allowance, 0.5f * timestep * fallPower);
        if (turn * m_lastTurn < 0.0f) m_atEnds = std::max(m_atEnds, rise);
        if (turn != 0.0f) m_lastTurn = turn;
    }
    float AtEnds() const { return m_atEnds; }
    // The largest rise beyond the explicit step's own.
    float Beyond() const { return m_anywhere - m_allowance; }

private:
    float m_start;
    float m_atEnds = 0.0f, m_anywhere = 0.0f, m_allowance = 0.0f, m_lastTurn = 0.0f;
};

// A bob's turn about the origin in the swing's plane and the rate at which
// its weight works on it.
void Motion(const DynBody* bob, float& turn, float& fallPower) {
    float m[16], v[3];
    DynBodyGetMatrix(bob, m);
    DynBodyGetVelocity(bob, v);
    turn = m[12] * v[1] - m[13] * v[0];
    fallPower = kBobMass * kG * std::fabs(v[1]);
}

// The rises of a pendulum over 60 s at 60 updates a second, as shares of
// m g L.
GainWatch HighestGain(int architecture, bool hinge, float degrees, float length) {
    WorldHolder world;
    DynBody* bob = SwingingBob(world, architecture, degrees, length);
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 0, 1};
    if (hinge)
        DynConstraintCreateHinge(world, pivot, pin, bob, nullptr);
    else
        DynConstraintCreateBall(world, pivot, bob, nullptr);
    const float scale = kBobMass * kG * length;
    GainWatch watch(Energy(bob) / scale);
    for (int step = 0; step < 3600; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        float turn, fallPower;
        Motion(bob, turn, fallPower);
        watch.Step(Energy(bob) / scale, turn, fallPower / scale, 1.0f / 60.0f);
    }
    return watch;
}

}  // namespace

TEST(JointEnergy, UndampedPendulumsNeverGainEnergy) {
    for (int architecture : {0, 1})
        for (bool hinge : {false, true})
            for (float degrees : {10.0f, 45.0f, 60.0f, 90.0f, 170.0f})
                for (float length : {1.0f, 2.0f}) {
                    const GainWatch gain = HighestGain(architecture, hinge, degrees, length);
                    SCOPED_TRACE(testing::Message() << "solver " << architecture << (hinge ? " hinge" : " ball")
                                                    << " from " << degrees << " degrees, length " << length);
                    EXPECT_LT(gain.AtEnds(), 0.01f);
                    EXPECT_LT(gain.Beyond(), 0.01f);
                }
}

namespace {

// What a pendulum or chain of bobs did over 60 s at the game's rate of 150
// updates a second, its energies as shares of the swing energy (the total
// above the lowest point).
struct Swing {
    float kept;    // left after 60 s
    float atEnds;  // the largest rise at the top bob's swing ends
    float beyond;  // the largest rise beyond the explicit step's own
    float period;  // of the top bob, from its crossings of the vertical
};

// `links` bobs 1 m apart in a straight line from the origin at `degrees`
// from the vertical, each joined to the one above it (the top one to the
// world) at that one's centre by a ball joint or a hinge about z. Ball
// joints with a cone get it about the straight-down line, before the bobs
// are turned to the release angle.
Swing SwingFor(int architecture, bool hinge, float degrees, int links, float coneDegrees) {
    WorldHolder world;
    DynBody* bobs[3] = {nullptr, nullptr, nullptr};
    float bottom = 0.0f;
    for (int i = 0; i < links; i++) {
        bobs[i] = SwingingBob(world, architecture, 0.0f, static_cast<float>(i + 1));
        const float pivot[3] = {0.0f, -static_cast<float>(i), 0.0f}, pin[3] = {0, 0, 1};
        DynBody* parent = i > 0 ? bobs[i - 1] : nullptr;
        if (hinge) {
            DynConstraintCreateHinge(world, pivot, pin, bobs[i], parent);
        } else {
            DynJoint* joint = DynConstraintCreateBall(world, pivot, bobs[i], parent);
            const float down[3] = {0, -1, 0};
            if (coneDegrees > 0.0f) DynBallSetConeLimits(joint, down, coneDegrees * 3.14159265f / 180.0f, 0.0f);
        }
        bottom -= kBobMass * kG * static_cast<float>(i + 1);
    }
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < links; i++) {
        const float length = static_cast<float>(i + 1);
        const float m[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, length * s, -length * c, 0, 1};
        DynBodySetMatrix(bobs[i], m);
    }
    auto total = [&]() {
        float e = 0.0f;
        for (int i = 0; i < links; i++) e += Energy(bobs[i]);
        return e - bottom;
    };
    const float start = total();
    const int rate = 150, steps = 60 * rate;
    GainWatch watch(1.0f);
    float lastX = 0.0f, first = -1.0f, last = -1.0f;
    int crossings = 0;
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / rate);
        float turn = 0.0f, fallPower = 0.0f;
        for (int i = 0; i < links; i++) {
            float t, p;
            Motion(bobs[i], t, p);
            if (i == 0) turn = t;
            fallPower += p;
        }
        watch.Step(total() / start, turn, fallPower / start, 1.0f / rate);
        float m[16];
        DynBodyGetMatrix(bobs[0], m);
        const float x = m[12];
        if (lastX < 0.0f && x >= 0.0f) {
            // Between the two steps, where the line through them crosses.
            const float at = (static_cast<float>(step) - x / (x - lastX)) / rate;
            if (first < 0.0f) first = at;
            last = at;
            crossings++;
        }
        lastX = x;
    }
    return {total() / start, watch.AtEnds(), watch.Beyond(),
            crossings > 1 ? (last - first) / static_cast<float>(crossings - 1) : 0.0f};
}

// The period of a bob of SwingingBob's on a rigid 1 m arm from `degrees`:
// the small swing's period over the arithmetic-geometric mean of 1 and the
// cosine of half the amplitude.
float ExactPeriod(float degrees) {
    const double r = 0.1, inertia = std::max(0.4 * kBobMass * r * r, 0.01 * kBobMass), length = 1.0;
    const double small =
        2.0 * 3.14159265358979 * std::sqrt((inertia + kBobMass * length * length) / (kBobMass * kG * length));
    double a = 1.0, b = std::cos(degrees * 3.14159265358979 / 360.0);
    for (int i = 0; i < 8; i++) {
        const double m = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = m;
    }
    return static_cast<float>(small / a);
}

}  // namespace

// Moving the pivot back together each step left the velocity on the old
// tangent, and the pivot rows stopped its outward lean as a blow: from 45
// degrees a quarter of the swing was left after a minute. Turning it back
// along the pivot's tangent fed the bob's spin, which the rows damped: 54 %.
// A ball-joint pendulum or chain, limited or not, keeps at least 95 % and
// so does the same one on hinges (whose pivot is closed and whose stop is
// given back alike); neither gains, and a single bob keeps the period of a
// rigid pendulum of its amplitude. Kept after a minute, hinge and ball
// alike: 10 degrees 97 %, 45 degrees 99 %, 73 degrees 99.98 %, three bobs
// from 45 degrees 99.5 % (the hinge kept 94, 68, 47 and 86 % before its
// pivot was closed and its stop given back).
TEST(JointEnergy, BallJointPendulumsKeepTheirSwing) {
    struct Case {
        float degrees;
        int links;
        float cone;  // degrees of the ball joints' cone limit, 0 for none
    };
    const Case cases[] = {{10.0f, 1, 0.0f},
                          {45.0f, 1, 0.0f},
                          {73.0f, 1, 0.0f},
                          {45.0f, 3, 0.0f},
                          // A limit that the swing never comes near.
                          {45.0f, 1, 60.0f}};
    for (int architecture : {0, 1})
        for (const Case& c : cases) {
            const Swing ball = SwingFor(architecture, false, c.degrees, c.links, c.cone);
            const Swing hinge = SwingFor(architecture, true, c.degrees, c.links, 0.0f);
            SCOPED_TRACE(testing::Message() << "solver " << architecture << ", " << c.links << " bob(s) from "
                                            << c.degrees << " degrees, cone " << c.cone);
            EXPECT_GT(ball.kept, 0.95f);
            EXPECT_GT(hinge.kept, 0.95f);
            EXPECT_LT(hinge.beyond, 0.01f);
            EXPECT_LT(ball.beyond, 0.01f);
            if (c.links == 1) {
                // Where a single bob stands still its energy is all height.
                EXPECT_LT(ball.atEnds, 0.01f);
                EXPECT_NEAR(ball.period / ExactPeriod(c.degrees), 1.0f, 0.005f);
            }
        }
}

namespace {

// A chain of `links` balls 1 m apart hanging from the origin, each on a
// ball joint at the centre of the one above it (the top one at the origin),
// the last one `bobMass` kg and the others 1 kg, released straight out at
// `degrees`; stepped by `rate` updates a second at the given minimum rate
// for `seconds`. Returns the highest mean over `window` seconds of its
// energy above the lowest point, as a share of the start's: means over
// windows leave out the explicit step's ripple within a swing.
float HighestWindowMean(int architecture, int links, float bobMass, float degrees, float rate, float minRate,
                        float seconds, float window) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, minRate);
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    std::vector<DynBody*> bobs;
    double bottom = 0.0;
    for (int i = 0; i < links; i++) {
        const float mass = i == links - 1 ? bobMass : 1.0f, inertia = 0.01f * mass;
        DynBody* bob = MakeSphereBody(world, 0.1f, mass, 0.0f, -static_cast<float>(i + 1), 0.0f);
        DynBodySetMassMatrix(bob, mass, inertia, inertia, inertia);
        DynBodySetForceAndTorqueCallback(bob, FallUnderGravity);
        DynBodySetAutoFreeze(bob, 0);
        DynBodySetLinearDamping(bob, 0.0f);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetAngularDamping(bob, noDamping);
        const float pivot[3] = {0.0f, -static_cast<float>(i), 0.0f};
        DynConstraintCreateBall(world, pivot, bob, i > 0 ? bobs.back() : nullptr);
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
    const int steps = static_cast<int>(seconds * rate), perWindow = static_cast<int>(window * rate);
    double sum = 0.0, highest = 0.0;
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / rate);
        const double e = total() / start;
        if (!std::isfinite(e)) return 1e30f;
        sum += e;
        if (step % perWindow == 0) {
            highest = std::max(highest, sum / perWindow);
            sum = 0.0;
        }
    }
    return static_cast<float>(highest);
}

}  // namespace

// Each ball joint gave back what its own stop took by scaling its pair's
// motion, which reopened its neighbours' pivots to be stopped and given back
// again: two bobs from 30 degrees at one sub-step per update rose to 1.076
// of their energy in 5 minutes, three from 20 degrees 3.4 % in 4. Closed
// joint by joint, a 1 kg link carrying a 100 kg bob from 90 degrees at one
// sub-step rose to 1.31 within 10 s (the light link took the gaps, the bob
// stayed out and the rows lifted it; from 70 degrees 1.83). Chains of 1 to
// 10 links, a last bob of a hundredth to 100 times a link's mass, from 10 to
// 170 degrees, at 60 and 150 updates a second and one or more sub-steps, in
// both solver forms, never gain (a sample from a fixed seed;
// bench_physics_chain_energy runs the family for 5 minutes each).
TEST(JointEnergy, BallJointChainsNeverGainEnergy) {
    struct Case {
        int architecture, links;
        float bobMass, degrees, rate, minRate, seconds;
    };
    // The two chains above over the minutes in which they gained (the
    // first gained 0.9 % in its first 150 s); a hundredth of a kilogram
    // and 100 kg bobs on a link, which crept up 0.6-1 % in 5 minutes when
    // the give-back's change to the force's half-step term went into the
    // island's credit; then a sample of the family over shorter runs.
    std::vector<Case> cases = {{0, 2, 1.0f, 30.0f, 60.0f, 60.0f, 300.0f},
                               {1, 3, 1.0f, 20.0f, 60.0f, 60.0f, 240.0f},
                               {0, 2, 0.01f, 30.0f, 60.0f, 60.0f, 300.0f},
                               {1, 2, 0.01f, 10.0f, 60.0f, 60.0f, 300.0f},
                               {0, 2, 100.0f, 10.0f, 150.0f, 150.0f, 300.0f},
                               // The light link between the world and a heavy
                               // bob, opening as it swings down (1.83, 1.29
                               // and 1.24 of their energy before).
                               {0, 2, 100.0f, 70.0f, 60.0f, 60.0f, 20.0f},
                               {1, 2, 100.0f, 90.0f, 60.0f, 60.0f, 20.0f},
                               {0, 2, 100.0f, 95.0f, 60.0f, 60.0f, 20.0f}};
    std::mt19937 random(54);
    std::uniform_int_distribution<int> links(1, 10), form(0, 1), rates(0, 2);
    std::uniform_real_distribution<float> logMass(-2.0f, 2.0f), degrees(10.0f, 170.0f);
    const float rateOf[3][2] = {{60.0f, 60.0f}, {150.0f, 150.0f}, {60.0f, 150.0f}};
    for (int i = 0; i < 24; i++) {
        const int r = rates(random);
        cases.push_back({form(random), links(random), std::pow(10.0f, logMass(random)), degrees(random), rateOf[r][0],
                         rateOf[r][1], 30.0f});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "solver " << c.architecture << ", " << c.links << " links, bob " << c.bobMass
                                        << " kg, from " << c.degrees << " degrees, " << c.rate
                                        << " updates a second, minimum rate " << c.minRate);
        EXPECT_LT(HighestWindowMean(c.architecture, c.links, c.bobMass, c.degrees, c.rate, c.minRate, c.seconds, 10.0f),
                  1.005f);
    }
}

namespace {

// Balls of 0.1 m (inertia 0.01 of their mass) at `places` (x, y pairs), set
// swinging sideways at 1 m/s, on ball joints given as (child, parent,
// pivot x, pivot y) with -1 for the world; followed for 60 s at 60 updates
// a second and one sub-step. Returns the highest 10 s mean of the total
// energy's rise as a share of the start's kinetic energy, and the widest
// joint gap seen.
struct Hold {
    float rise, widestGap;
};
Hold SwingJointed(int architecture, const std::vector<float>& places, const std::vector<float>& joints) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, 60.0f);
    std::vector<DynBody*> balls;
    for (size_t i = 0; i < places.size(); i += 2) {
        DynBody* ball = MakeSphereBody(world, 0.1f, 1.0f, places[i], places[i + 1], 0.0f);
        DynBodySetMassMatrix(ball, 1.0f, 0.01f, 0.01f, 0.01f);
        DynBodySetForceAndTorqueCallback(ball, FallUnderGravity);
        DynBodySetAutoFreeze(ball, 0);
        DynBodySetLinearDamping(ball, 0.0f);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetAngularDamping(ball, noDamping);
        const float side[3] = {0.0f, 0.0f, 1.0f};
        DynBodySetVelocity(ball, side);
        balls.push_back(ball);
    }
    struct Pin {
        int child, parent;
        float local[3];  // the pivot from the child's centre
        float world[3];  // the pivot in the world, or from the parent's centre
    };
    std::vector<Pin> pins;
    for (size_t i = 0; i < joints.size(); i += 4) {
        const int child = static_cast<int>(joints[i]), parent = static_cast<int>(joints[i + 1]);
        const float pivot[3] = {joints[i + 2], joints[i + 3], 0.0f};
        DynConstraintCreateBall(world, pivot, balls[child], parent >= 0 ? balls[parent] : nullptr);
        Pin pin{child, parent, {pivot[0] - places[2 * child], pivot[1] - places[2 * child + 1], 0.0f}, {}};
        pin.world[0] = parent >= 0 ? pivot[0] - places[2 * parent] : pivot[0];
        pin.world[1] = parent >= 0 ? pivot[1] - places[2 * parent + 1] : pivot[1];
        pins.push_back(pin);
    }
    auto energy = [&](double& kinetic) {
        double total = 0.0;
        kinetic = 0.0;
        for (const DynBody* ball : balls) {
            float m[16], v[3], w[3];
            DynBodyGetMatrix(ball, m);
            DynBodyGetVelocity(ball, v);
            DynBodyGetOmega(ball, w);
            const double k =
                0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 0.005 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            kinetic += k;
            total += k + kG * m[13];
        }
        return total;
    };
    double kinetic;
    const double start = energy(kinetic);
    const double scale = kinetic;
    Hold hold{0.0f, 0.0f};
    double sum = 0.0;
    for (int step = 1; step <= 3600; step++) {
        DynUpdate(world, 1.0f / 60.0f);
        sum += (energy(kinetic) - start) / scale;
        if (step % 600 == 0) {
            hold.rise = std::max(hold.rise, static_cast<float>(sum / 600.0));
            sum = 0.0;
        }
        for (const Pin& pin : pins) {
            float c[16], p[16];
            DynBodyGetMatrix(balls[pin.child], c);
            float a[3], b[3];
            for (int k = 0; k < 3; k++) a[k] = c[12 + k] + c[k] * pin.local[0] + c[4 + k] * pin.local[1];
            if (pin.parent >= 0) {
                DynBodyGetMatrix(balls[pin.parent], p);
                for (int k = 0; k < 3; k++) b[k] = p[12 + k] + p[k] * pin.world[0] + p[4 + k] * pin.world[1];
            } else {
                for (int k = 0; k < 3; k++) b[k] = k < 2 ? pin.world[k] : 0.0f;
            }
            const float gap = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                        (a[2] - b[2]) * (a[2] - b[2]));
            hold.widestGap = std::max(hold.widestGap, gap);
        }
    }
    return hold;
}

}  // namespace

// A swinging island's ball joints are closed over the tree they make; a
// chain held to the world at both ends holds its second anchor through a
// stiff share of the solve, and a loop of joints is solved whole. Neither
// gains, and both hold their joints within a centimetre (joint by joint, a
// swinging triangle opened by 3 cm).
TEST(JointEnergy, BallJointBridgesAndLoopsHoldAndNeverGain) {
    // Two balls hung between two anchors 2.2 m apart on 1 m links.
    const std::vector<float> bridgePlaces = {0.6f, -0.8f, 1.6f, -0.8f};
    const std::vector<float> bridgeJoints = {0, -1, 0.0f, 0.0f, 1, 0, 0.6f, -0.8f, 1, -1, 2.2f, 0.0f};
    // A triangle of balls joined in a loop, hung from the world by one.
    const std::vector<float> loopPlaces = {0.0f, -1.0f, 1.0f, -1.0f, 0.5f, -1.866f};
    const std::vector<float> loopJoints = {0, -1, 0.0f, 0.0f,  1, 0, 0.0f, -1.0f,
                                           2, 1,  1.0f, -1.0f, 0, 2, 0.5f, -1.866f};
    for (int architecture : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "solver " << architecture);
        const Hold bridge = SwingJointed(architecture, bridgePlaces, bridgeJoints);
        EXPECT_LT(bridge.rise, 0.005f) << "bridge";
        EXPECT_LT(bridge.widestGap, 0.01f) << "bridge";
        const Hold loop = SwingJointed(architecture, loopPlaces, loopJoints);
        EXPECT_LT(loop.rise, 0.005f) << "loop";
        EXPECT_LT(loop.widestGap, 0.01f) << "loop";
    }
}

namespace {

// Balls of 0.1 m (inertia 0.01 of their mass) of the given masses on ball
// joints 1 m apart, every joint at the centre of the ball before it:
// a chain hung from the origin and released straight out at `degrees`; a
// bridge (an arc of equal chords hung between two anchors) turned sideways
// by `degrees`; or a ring (a regular polygon of unit sides, closed by a
// last joint, hung from the origin by its first ball 1 m below) tilted by
// `degrees`. Optionally every chain joint has a cone of `coneDegrees`
// about the link's direction at the start (the first one's pin straight
// down). The balls do not collide. Stepped `seconds` at `rate` updates a second with the given
// minimum rate. Measures the highest rise of a 10 s mean of the energy
// over the lowest mean before it, as a share of the start's energy above
// the hanging shape, and the widest a joint opened.
enum class Shape { kChain, kBridge, kRing };
struct Mixed {
    Shape shape;
    std::vector<float> masses;
    float degrees, rate, minRate, seconds, coneDegrees;
};
struct Outcome {
    float rise, widestGap;
};
Outcome SwingMixed(int architecture, const Mixed& c) {
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    DynSetMinimumFrameRate(world, c.minRate);
    // The balls pass through each other: a touch ends the swing's account.
    DynMaterialSetDefaultCollidable(world, 0, 0, 0);
    const int n = static_cast<int>(c.masses.size());
    const double a = c.degrees * 3.14159265358979 / 180.0, ca = std::cos(a), sa = std::sin(a);
    // Places (x, y, z) and the hanging shape's heights.
    std::vector<double> place(3 * n), rest(n);
    double far[3] = {0.0, 0.0, 0.0};  // the bridge's second anchor
    for (int i = 0; i < n; i++) {
        if (c.shape == Shape::kChain) {
            place[3 * i] = (i + 1) * sa;
            place[3 * i + 1] = -(i + 1) * ca;
            place[3 * i + 2] = 0.0;
            rest[i] = -(i + 1);
        } else if (c.shape == Shape::kBridge) {
            const double radius = 0.45 * (n + 1), step = 2.0 * std::asin(0.5 / radius), span = (n + 1) * step;
            far[0] = 2.0 * radius * std::sin(span / 2.0);
            const double turn = -span / 2.0 + (i + 1) * step;
            const double h = radius * (std::cos(span / 2.0) - std::cos(turn));
            place[3 * i] = far[0] / 2.0 + radius * std::sin(turn);
            place[3 * i + 1] = h * ca;
            place[3 * i + 2] = h * sa;
            rest[i] = h;
        } else {
            const double radius = 0.5 / std::sin(3.14159265358979 / n), turn = 2.0 * 3.14159265358979 * i / n;
            const double h = radius * (std::cos(turn) - 1.0) - 1.0;
            place[3 * i] = radius * std::sin(turn);
            place[3 * i + 1] = h * ca;
            place[3 * i + 2] = h * sa;
            rest[i] = h;
        }
    }
    std::vector<DynBody*> balls;
    double bottom = 0.0;
    for (int i = 0; i < n; i++) {
        const float mass = c.masses[i], inertia = 0.01f * mass;
        DynBody* ball = MakeSphereBody(world, 0.1f, mass, static_cast<float>(place[3 * i]),
                                       static_cast<float>(place[3 * i + 1]), static_cast<float>(place[3 * i + 2]));
        DynBodySetMassMatrix(ball, mass, inertia, inertia, inertia);
        DynBodySetForceAndTorqueCallback(ball, FallUnderGravity);
        DynBodySetAutoFreeze(ball, 0);
        DynBodySetLinearDamping(ball, 0.0f);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetAngularDamping(ball, noDamping);
        bottom += mass * kG * rest[i];
        balls.push_back(ball);
    }
    // Joints as (child, parent or -1, pivot) with the distance it keeps
    // between the child's centre and the parent's (or the pivot).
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
        if (c.coneDegrees > 0.0f) {
            float pin3[3] = {0.0f, -1.0f, 0.0f};
            if (parent >= 0)
                for (int k = 0; k < 3; k++) pin3[k] = static_cast<float>((p[k] - q[k]) / pin.length);
            DynBallSetConeLimits(joint, pin3, c.coneDegrees * 3.14159265f / 180.0f, 3.14159265f);
        }
        pins.push_back(pin);
    };
    const double origin[3] = {0.0, 0.0, 0.0};
    join(0, -1, origin);
    for (int i = 1; i < n; i++) join(i, i - 1, &place[3 * (i - 1)]);
    if (c.shape == Shape::kBridge) join(n - 1, -1, far);
    if (c.shape == Shape::kRing && n > 2) join(0, n - 1, &place[3 * (n - 1)]);

    std::vector<double> centre(3 * n);
    auto energy = [&]() {
        double e = 0.0;
        for (int i = 0; i < n; i++) {
            float mass, ixx, iyy, izz, m[16], v[3], w[3];
            DynBodyGetMassMatrix(balls[i], &mass, &ixx, &iyy, &izz);
            DynBodyGetMatrix(balls[i], m);
            DynBodyGetVelocity(balls[i], v);
            DynBodyGetOmega(balls[i], w);
            for (int k = 0; k < 3; k++) centre[3 * i + k] = m[12 + k];
            e += 0.5 * mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) +
                 0.5 * ixx * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + mass * kG * m[13];
        }
        return e - bottom;
    };
    const double start = energy();
    const int steps = static_cast<int>(c.seconds * c.rate), perWindow = static_cast<int>(10.0f * c.rate);
    Outcome out{0.0f, 0.0f};
    double sum = 0.0, lowest = 1e30;
    for (int step = 1; step <= steps; step++) {
        DynUpdate(world, 1.0f / c.rate);
        const double e = energy() / start;
        if (!std::isfinite(e)) return {1e30f, 1e30f};
        sum += e;
        if (step % perWindow == 0) {
            const double mean = sum / perWindow;
            out.rise = std::max(out.rise, static_cast<float>(mean - lowest));
            lowest = std::min(lowest, mean);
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
    return out;
}

// Masses laid out along a chain of n: the last one heavy, rising evenly
// (by ratio) from the top, or alternating light and heavy.
enum class Layout { kHeavyLast, kRising, kAlternating };
std::vector<float> Masses(Layout layout, int n, float ratio) {
    std::vector<float> masses(n, 1.0f);
    for (int i = 0; i < n; i++) {
        if (layout == Layout::kHeavyLast)
            masses[i] = i == n - 1 ? ratio : 1.0f;
        else if (layout == Layout::kRising)
            masses[i] = std::pow(ratio, n > 1 ? static_cast<float>(i) / (n - 1) : 1.0f);
        else
            masses[i] = i % 2 ? ratio : 1.0f;
    }
    return masses;
}

}  // namespace

// A light link between the world and a heavy bob, swung from above the
// horizontal, folds as the bob drops and snaps straight: the rows stop the
// snap as an inelastic blow, a loss that the island's energy account kept
// as credit for a ripple and handed back over the following swings. A 1 kg
// link with a 100 kg bob from 120 degrees climbed from 0.58 to 0.71 of its
// start in 5 minutes, five links from 170 from 0.05 to 0.43, bridges of
// alternating 1 and 100 kg balls from 0.60 to 0.87 in 2. Chains and bridges
// with masses 1:100 heavy last, rising or alternating, from 90 to 170
// degrees, at one and two sub-steps and 150 updates a second, never rise
// above a lower 10 s mean by more than half a percent of their start.
TEST(JointEnergy, HeavyLowChainsAndBridgesNeverGainBackWhatTheyLost) {
    struct Case {
        Shape shape;
        Layout layout;
        int count;
        float degrees, rate, minRate;
    };
    std::vector<Case> cases = {{Shape::kChain, Layout::kHeavyLast, 2, 120.0f, 60.0f, 60.0f},
                               {Shape::kChain, Layout::kHeavyLast, 5, 170.0f, 60.0f, 120.0f},
                               {Shape::kChain, Layout::kAlternating, 4, 140.0f, 60.0f, 120.0f},
                               {Shape::kChain, Layout::kRising, 5, 150.0f, 60.0f, 60.0f},
                               {Shape::kBridge, Layout::kAlternating, 3, 150.0f, 60.0f, 120.0f}};
    std::mt19937 random(5402);
    std::uniform_int_distribution<int> counts(2, 7), layouts(0, 2), rates(0, 2), shapes(0, 3);
    std::uniform_real_distribution<float> degrees(90.0f, 170.0f);
    const float rateOf[3][2] = {{60.0f, 60.0f}, {60.0f, 120.0f}, {150.0f, 150.0f}};
    for (int i = 0; i < 8; i++) {
        const int r = rates(random);
        cases.push_back({shapes(random) == 0 ? Shape::kBridge : Shape::kChain, static_cast<Layout>(layouts(random)),
                         counts(random), degrees(random), rateOf[r][0], rateOf[r][1]});
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        // Both solver forms, in turn.
        const int architecture = static_cast<int>(i % 2);
        SCOPED_TRACE(testing::Message() << "solver " << architecture << ", "
                                        << (c.shape == Shape::kBridge ? "bridge" : "chain") << " of " << c.count
                                        << ", layout " << static_cast<int>(c.layout) << ", from " << c.degrees
                                        << " degrees, " << c.rate << " updates a second, minimum rate " << c.minRate);
        const Outcome out = SwingMixed(
            architecture, {c.shape, Masses(c.layout, c.count, 100.0f), c.degrees, c.rate, c.minRate, 60.0f, 0.0f});
        EXPECT_LT(out.rise, 0.005f);
    }
}

// Light links whipped straight by a heavy bob open by 10-15 cm in a step;
// the tree's closing ran out of moves, left them to the joint by joint
// closing, which cannot move the bob, and ten links with a 100 kg bob from
// 150 degrees came apart by 12 m, five from 150 with 60 degree cones by
// 5 m. Chains of 5 to 10 light links and a heavy bob, from 120 to 170
// degrees, with and without cones, at one and two sub-steps and 150
// updates a second, keep every joint within 2 cm.
TEST(JointEnergy, HeavyBobChainsWhippedStraightHoldTogether) {
    struct Case {
        int links;
        float degrees, rate, minRate, cone;
    };
    std::vector<Case> cases = {{10, 150.0f, 60.0f, 60.0f, 0.0f},
                               {5, 170.0f, 60.0f, 60.0f, 0.0f},
                               {10, 170.0f, 150.0f, 150.0f, 0.0f},
                               {5, 150.0f, 60.0f, 60.0f, 60.0f}};
    std::mt19937 random(5403);
    std::uniform_int_distribution<int> links(5, 10), rates(0, 2), coned(0, 2);
    std::uniform_real_distribution<float> degrees(120.0f, 170.0f);
    const float rateOf[3][2] = {{60.0f, 60.0f}, {60.0f, 120.0f}, {150.0f, 150.0f}};
    for (int i = 0; i < 6; i++) {
        const int r = rates(random);
        cases.push_back(
            {links(random), degrees(random), rateOf[r][0], rateOf[r][1], coned(random) == 0 ? 60.0f : 0.0f});
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        const int architecture = static_cast<int>(i % 2);
        SCOPED_TRACE(testing::Message() << "solver " << architecture << ", " << c.links << " links from " << c.degrees
                                        << " degrees, " << c.rate << " updates a second, minimum rate " << c.minRate
                                        << ", cone " << c.cone);
        const Outcome out = SwingMixed(architecture, {Shape::kChain, Masses(Layout::kHeavyLast, c.links, 100.0f),
                                                      c.degrees, c.rate, c.minRate, 10.0f, c.cone});
        EXPECT_LT(out.widestGap, 0.02f);
    }
}

struct RingCase {
    Layout layout;
    int count;
    float degrees, rate, minRate;
};

// Drawn rings beside the named ones: from `seed`, `count` rings of
// `fewest` to `most` balls tilted `lowest` to `highest` degrees, at one or
// two sub-steps or 150 updates a second.
struct RingDraw {
    unsigned seed;
    int count, fewest, most;
    float lowest, highest;
};

// Each ring, solver forms taking turns, swung for `seconds` without a 10 s
// mean rising over a lower one by a half percent of the start, and with
// every joint within a centimetre.
void SwingRings(std::vector<RingCase> cases, const RingDraw& draw, float seconds) {
    std::mt19937 random(draw.seed);
    std::uniform_int_distribution<int> counts(draw.fewest, draw.most), layouts(0, 2), rates(0, 2);
    std::uniform_real_distribution<float> degrees(draw.lowest, draw.highest);
    const float rateOf[3][2] = {{60.0f, 60.0f}, {60.0f, 120.0f}, {150.0f, 150.0f}};
    for (int i = 0; i < draw.count; i++) {
        const int r = rates(random);
        cases.push_back(
            {static_cast<Layout>(layouts(random)), counts(random), degrees(random), rateOf[r][0], rateOf[r][1]});
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const RingCase& c = cases[i];
        const int architecture = static_cast<int>(i % 2);
        SCOPED_TRACE(testing::Message() << "solver " << architecture << ", ring of " << c.count << ", layout "
                                        << static_cast<int>(c.layout) << ", tilted " << c.degrees << " degrees, "
                                        << c.rate << " updates a second, minimum rate " << c.minRate);
        const Outcome out = SwingMixed(architecture, {Shape::kRing, Masses(c.layout, c.count, 100.0f), c.degrees,
                                                      c.rate, c.minRate, seconds, 0.0f});
        EXPECT_LT(out.rise, 0.005f);
        EXPECT_LT(out.widestGap, 0.01f);
    }
}

// Closed joint by joint, a ring of mixed masses pumped itself up: a rigid
// triangle of 1, 1 and 100 kg balls hung from one of them rose to 32 times
// its energy in 80 s with joints 4.4 m open, and 74 of 81 mixed rings of 3,
// 5 and 8 failed. Rings of 3 to 8 balls with masses 1:100 heavy last,
// rising or alternating, tilted 10 to 170 degrees, at one and two sub-steps
// and 150 updates a second, hold within a centimetre and never gain.
TEST(JointEnergy, MixedMassRingsHoldAndNeverGain) {
    SwingRings({{Layout::kHeavyLast, 3, 30.0f, 60.0f, 60.0f},
                {Layout::kHeavyLast, 3, 30.0f, 150.0f, 150.0f},
                {Layout::kAlternating, 5, 60.0f, 60.0f, 60.0f},
                {Layout::kRising, 8, 45.0f, 150.0f, 150.0f}},
               {5404, 6, 3, 8, 10.0f, 170.0f}, 40.0f);
}

// A pivot row through a light ball turned on its 1 m arm gave way under a
// heavy ball's sideways load by about g dt a step, which the ball tree
// closed and stopped again every step: a ring of 1, 100 and 1 kg swung only
// 10 degrees rose to 1.5 times its energy in 5 minutes, 1.09 from 20
// degrees at two sub-steps. Small rings of mixed masses swung 5 to 30
// degrees for 5 minutes, at one and two sub-steps and 150 updates a
// second, never rise over a lower 10 s mean by a half percent of their
// start.
TEST(JointEnergy, MixedMassRingsSwungLittleNeverGainOverMinutes) {
    SwingRings({{Layout::kAlternating, 3, 10.0f, 60.0f, 60.0f},
                {Layout::kAlternating, 3, 20.0f, 60.0f, 120.0f},
                {Layout::kHeavyLast, 3, 10.0f, 60.0f, 60.0f}},
               {5405, 3, 3, 5, 5.0f, 30.0f}, 300.0f);
}

// A ball's spin was taken into body axes for the damping and back every
// step, damped or not; the matrix is orthonormal only to its roundings, and
// for a ball that turns slowly in its own axes the same small stretch was
// applied step after step: an undamped ring of 1 to 100 kg balls whose
// light balls spun up to 30 rad/s gained 5 J of its 830 in 5 minutes, and
// bridges of rising or alternating masses crept up by 1.6 %. Undamped balls
// of 0.01 to 100 kg held at their centres by a ball joint, in random
// orientations, spinning at 5 to 40 rad/s about random axes, keep their
// spin's energy in both solver forms at 60 and 150 updates a second.
TEST(JointEnergy, UndampedSpinningBallsKeepTheirSpin) {
    std::mt19937 random(5407);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), logMass(-2.0f, 2.0f), rate(5.0f, 40.0f);
    for (int i = 0; i < 16; i++) {
        const int architecture = i % 2;
        const float updates = (i / 2) % 2 ? 150.0f : 60.0f;
        const float mass = std::pow(10.0f, logMass(random));
        float q[4], axis[3];
        double qn = 0.0, an = 0.0;
        for (float& c : q) {
            c = unit(random);
            qn += c * c;
        }
        for (float& c : axis) {
            c = unit(random);
            an += c * c;
        }
        const float spin = rate(random);
        SCOPED_TRACE(testing::Message() << "solver " << architecture << ", " << updates << " updates a second, " << mass
                                        << " kg, " << spin << " rad/s");
        for (float& c : q) c = static_cast<float>(c / std::sqrt(qn));
        const phMatrix matrix(phQuaternion(q[0], q[1], q[2], q[3]), phVector(0.0f, 0.0f, 0.0f, 1.0f));
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        DynSetSolverModel(world, 1);
        DynSetMinimumFrameRate(world, updates);
        DynBody* ball = MakeSphereBody(world, 0.1f, mass, 0.0f, 0.0f, 0.0f);
        DynBodySetMassMatrix(ball, mass, 0.01f * mass, 0.01f * mass, 0.01f * mass);
        DynBodySetMatrix(ball, &matrix[0][0]);
        DynBodySetAutoFreeze(ball, 0);
        DynBodySetLinearDamping(ball, 0.0f);
        const float noDamping[3] = {0, 0, 0};
        DynBodySetAngularDamping(ball, noDamping);
        const float omega[3] = {static_cast<float>(spin * axis[0] / std::sqrt(an)),
                                static_cast<float>(spin * axis[1] / std::sqrt(an)),
                                static_cast<float>(spin * axis[2] / std::sqrt(an))};
        DynBodySetOmega(ball, omega);
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        DynConstraintCreateBall(world, centre, ball, nullptr);
        auto spinEnergy = [&]() {
            float w3[3];
            DynBodyGetOmega(ball, w3);
            return 0.005 * mass * (double(w3[0]) * w3[0] + double(w3[1]) * w3[1] + double(w3[2]) * w3[2]);
        };
        const double start = spinEnergy();
        for (int step = 0; step < 3000; step++) DynUpdate(world, 1.0f / updates);
        EXPECT_NEAR(spinEnergy() / start, 1.0, 1.0e-4);
    }
}

// A spin about a body axis that carries no damping keeps its rate while
// other axes are damped (or all of them by a hair): only the damping's own
// share goes through the body's axes and back, so the matrix's roundings
// cannot lift the rest of the spin step after step.
TEST(JointEnergy, SpinAboutAnUndampedAxisKeepsItsRate) {
    struct Case {
        float damping[3];
        int axis;
    };
    const Case cases[] = {{{0.1f, 0.0f, 0.0f}, 2},
                          {{0.0f, 0.1f, 0.0f}, 2},
                          {{0.0f, 0.0f, 0.2f}, 0},
                          {{1.0e-6f, 1.0e-6f, 1.0e-6f}, 2},
                          {{0.05f, 0.0f, 0.05f}, 1}};
    for (const Case& c : cases) {
        for (int architecture = 0; architecture < 2; architecture++) {
            SCOPED_TRACE(testing::Message()
                         << "damping " << c.damping[0] << ", " << c.damping[1] << ", " << c.damping[2]
                         << " spin about axis " << c.axis << ", solver " << architecture);
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynSetMinimumFrameRate(world, 300.0f);
            DynBody* body = MakeBoxBody(world, 0.5f, 0.4f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f);
            DynBodySetMassMatrix(body, 1.0f, 0.1f, 0.2f, 0.3f);
            DynBodySetAutoFreeze(body, 0);
            DynBodySetLinearDamping(body, 0.0f);
            DynBodySetAngularDamping(body, c.damping);
            float omega[3] = {0.0f, 0.0f, 0.0f};
            omega[c.axis] = 10.0f;
            DynBodySetOmega(body, omega);
            float rate = 10.0f;
            for (int step = 0; step < 1800; step++) {
                DynUpdate(world, 1.0f / 150.0f);
                float w[3];
                DynBodyGetOmega(body, w);
                rate = std::max(rate, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
            }
            EXPECT_LT(rate, 10.0f * (1.0f + 1.0e-5f));
        }
    }
}
