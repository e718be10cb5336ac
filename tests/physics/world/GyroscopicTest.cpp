// The gyroscopic (Coriolis) option on free bodies of unequal moments: with
// it on, a tilted spin keeps its energy (never more than it started with),
// its angular momentum in world axes, and the tumble of the middle axis;
// with it off the spin stays put in world axes.
#include "physics/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Spinner {
    DynBody* body;
    float start;  // kinetic energy at the start
    phVector momentum;
    float worstEnergy;    // highest energy over the start
    float worstMomentum;  // largest change of the momentum over its length
};

float Energy(const DynBody* body) {
    const phBody* b = Ph(body);
    const phVector l = b->m_matrix.UnrotateVector(b->m_omega);
    return 0.5f * (b->m_mass.x * l.x * l.x + b->m_mass.y * l.y * l.y + b->m_mass.z * l.z * l.z);
}

phVector Momentum(const DynBody* body) {
    const phBody* b = Ph(body);
    const phVector l = b->m_matrix.UnrotateVector(b->m_omega);
    return b->m_matrix.RotateVector(phVector(l.x * b->m_mass.x, l.y * b->m_mass.y, l.z * b->m_mass.z, 0.0f));
}

float Length(const phVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A free, undamped body with the shape's own moments for its mass, turned
// to a random attitude, its centre of mass at its origin.
DynBody* FreeBody(const DynWorld* world, DynCollision* shape, float mass, std::mt19937& rng, int index) {
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = MakeBodyWith(world, shape, 0.0f, 10.0f * static_cast<float>(index), 0.0f, 0.0f);
    DynBodySetMassMatrix(body, mass, mass * inertia[0], mass * inertia[1], mass * inertia[2]);
    DynBodySetCentreOfMass(body, origin);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    phVector q(u(rng), u(rng), u(rng), u(rng));
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const float x = q.x / n, y = q.y / n, z = q.z / n, w = q.w / n;
    // clang-format off
    const float m[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0,
                         2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0,
                         2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0,
                         10.0f * static_cast<float>(index), 0, 0, 1};
    // clang-format on
    DynBodySetMatrix(body, m);
    DynBodySetAutoFreeze(body, 0);
    DynBodySetLinearDamping(body, 0.0f);
    const float none[3] = {0.0f, 0.0f, 0.0f};
    DynBodySetAngularDamping(body, none);
    return body;
}

// A box, a hull of random points stretched along its axes and a cylinder,
// each of random size.
DynCollision* Shape(const DynWorld* world, int kind, std::mt19937& rng) {
    std::uniform_real_distribution<float> size(0.2f, 2.0f);
    if (kind == 0) return DynCreateBox(world, size(rng), size(rng), size(rng), nullptr);
    if (kind == 1) {
        const float a = size(rng), b = size(rng), c = size(rng);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        std::vector<float> points;
        for (int i = 0; i < 24; i++) {
            points.push_back(a * u(rng));
            points.push_back(b * u(rng));
            points.push_back(c * u(rng));
        }
        return DynCreateConvexHull(world, 24, points.data(), 3 * sizeof(float), nullptr);
    }
    return DynCreateCylinder(world, 0.5f * size(rng), size(rng), nullptr);
}

}  // namespace

TEST(Gyroscopic, TiltedSpinsNeverGainEnergyAndKeepTheirMomentum) {
    // Per rate and solver form, one world of free bodies (boxes, hulls and
    // cylinders of random sizes, spun at 0.5 to 20 rad/s about random
    // axes) stepped for two minutes with the option on. The explicit term
    // this replaced gained tens of times the spin's energy at 60 updates a
    // second. The implicit step may not gain; the momentum in world axes is
    // held over the first 10 s to within what the step's first-order turn
    // of the body leaves (up to 10 % for 20 rad/s at 60 updates a second,
    // under 1 % for slow spins; the backward step lost up to 70 % and four
    // fifths of the energy).
    std::mt19937 rng(54);
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 150.0f, 240.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            TestWorld world(architecture);
            SetWorldRoom(world, 100);
            std::vector<Spinner> spinners;
            std::uniform_real_distribution<float> u(-1.0f, 1.0f), spin(0.5f, 20.0f), mass(0.2f, 5.0f);
            for (int i = 0; i < 6; i++) {
                DynBody* body = FreeBody(world, Shape(world, i % 3, rng), mass(rng), rng, i);
                DynBodyCoriolisForcesMode(body, 1);
                phVector axis(u(rng), u(rng), u(rng), 0.0f);
                axis = axis.Scale(spin(rng) / Length(axis));
                const float omega[3] = {axis.x, axis.y, axis.z};
                DynBodySetOmega(body, omega);
                spinners.push_back({body, Energy(body), Momentum(body), 0.0f, 0.0f});
            }
            const int steps = static_cast<int>(120.0f * rate);
            for (int step = 1; step <= steps; step++) {
                DynUpdate(world, 1.0f / rate);
                for (Spinner& s : spinners) {
                    s.worstEnergy = std::max(s.worstEnergy, Energy(s.body) / s.start - 1.0f);
                    if (step <= 10.0f * rate)
                        s.worstMomentum =
                            std::max(s.worstMomentum, Length(Momentum(s.body) - s.momentum) / Length(s.momentum));
                }
            }
            for (const Spinner& s : spinners) {
                EXPECT_LT(s.worstEnergy, 0.005f) << "body " << (&s - spinners.data());
                EXPECT_LT(s.worstMomentum, 0.12f) << "body " << (&s - spinners.data());
                EXPECT_GT(Energy(s.body), 0.5f * s.start) << "body " << (&s - spinners.data());
            }
        }
    }
}

TEST(Gyroscopic, ASpinAboutTheMiddleAxisTumbles) {
    // A spin mostly about the axis of the middle moment is unstable: the
    // body flips over and the spin about that axis turns round, in body
    // axes, at 60 and 240 updates a second and in both forms.
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 240.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynBody* body = MakeBoxBody(world, 1, 1, 1, 0.0f, 0, 0, 0);
            DynBodySetMassMatrix(body, 1.0f, 1.0f, 2.0f, 3.0f);
            DynBodySetAutoFreeze(body, 0);
            const float none[3] = {0.0f, 0.0f, 0.0f};
            DynBodySetAngularDamping(body, none);
            DynBodyCoriolisForcesMode(body, 1);
            const float omega[3] = {0.02f, 3.0f, 0.02f};
            DynBodySetOmega(body, omega);
            float lowest = 3.0f;
            for (int step = 0; step < static_cast<int>(10.0f * rate); step++) {
                DynUpdate(world, 1.0f / rate);
                const phBody* b = Ph(body);
                lowest = std::min(lowest, b->m_matrix.UnrotateVector(b->m_omega).y);
            }
            EXPECT_LT(lowest, -1.5f);
        }
    }
}

TEST(Gyroscopic, OffLeavesTheSpinInWorldAxesUntouched) {
    // Without the option there is no gyroscopic term: a free undamped body
    // of unequal moments keeps its world spin bit for bit, whatever its
    // attitude, while with the option on the same spin tumbles.
    std::mt19937 rng(7);
    for (int architecture : {0, 1}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", option " << mode);
            WorldHolder world;
            DynSetPlatformArchitecture(world, architecture);
            DynBody* body = FreeBody(world, Shape(world, 0, rng), 2.0f, rng, 0);
            DynBodySetMassMatrix(body, 2.0f, 0.5f, 1.0f, 2.0f);
            DynBodyCoriolisForcesMode(body, mode);
            const float omega[3] = {1.0f, 4.0f, -2.0f};
            DynBodySetOmega(body, omega);
            for (int step = 0; step < 600; step++) DynUpdate(world, 1.0f / 60.0f);
            float now[3];
            DynBodyGetOmega(body, now);
            const bool same = now[0] == omega[0] && now[1] == omega[1] && now[2] == omega[2];
            EXPECT_EQ(same, mode == 0);
        }
    }
}

namespace {

// The lever of the torqued gyroscopes: the weight of a unit mass at this
// distance along the body's x axis, as a torque about the centre of mass.
constexpr float kLever = 0.2f;
constexpr float kWeight = 9.8f;

void WeightOnTheAxis(const DynBody* body) {
    const phVector a = Ph(body)->m_matrix.m_front;
    // a x (0, -g, 0)
    const float torque[3] = {kLever * kWeight * a.z, 0.0f, -kLever * kWeight * a.x};
    DynBodySetTorque(body, torque);
}

// The torque's potential: the lever's end raised against the weight.
float Potential(const DynBody* body) { return kLever * kWeight * Ph(body)->m_matrix.m_front.y; }

// A free undamped body with the given moments and world spin, at a random
// attitude, the option on.
DynBody* SpinningBody(const DynWorld* world, const float moments[3], const float omega[3], std::mt19937& rng,
                      int index) {
    DynBody* body = FreeBody(world, DynCreateSphere(world, 0.3f, 0.3f, 0.3f, nullptr), 1.0f, rng, index);
    DynBodySetMassMatrix(body, 1.0f, moments[0], moments[1], moments[2]);
    DynBodyCoriolisForcesMode(body, 1);
    DynBodySetOmega(body, omega);
    return body;
}

}  // namespace

TEST(Gyroscopic, ATorquedSpinKeepsItsEnergyAndWork) {
    // Gyroscopes of random moments (spin axis x, the other two equal or
    // not), spun at 15 to 40 rad/s about an axis near x from random
    // attitudes, under a steady torque from the weight of a point on the
    // spin axis, no joint: the spin's energy and the torque's potential add
    // up to what they started with, within a per cent of the spin's energy
    // (the splitting's ripple). The gyroscopic turn taken beside the
    // torque rather than after its kick, and the body turned with the end
    // spin, gained up to 56 J on 30 J of spin in a minute at 60 updates a
    // second.
    std::mt19937 rng(541);
    std::uniform_real_distribution<float> spinMoment(0.03f, 0.08f), ratio(1.05f, 1.6f), spin(15.0f, 40.0f),
        off(-0.05f, 0.05f);
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 150.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            TestWorld world(architecture);
            SetWorldRoom(world, 100);
            std::vector<DynBody*> bodies;
            std::vector<float> start, spinEnergy, worst;
            for (int i = 0; i < 4; i++) {
                const float s = spinMoment(rng), t = s * ratio(rng);
                const float moments[3] = {s, t, i % 2 ? s * ratio(rng) : t};
                const float none[3] = {0.0f, 0.0f, 0.0f};
                DynBody* body = SpinningBody(world, moments, none, rng, i);
                // The spin about (nearly) the body's own x axis.
                const phVector axis = Ph(body)->m_matrix.RotateVector(phVector(1.0f, off(rng), off(rng), 0.0f));
                const float w = spin(rng);
                const float omega[3] = {w * axis.x, w * axis.y, w * axis.z};
                DynBodySetOmega(body, omega);
                DynBodySetForceAndTorqueCallback(body, WeightOnTheAxis);
                bodies.push_back(body);
                start.push_back(Energy(body) + Potential(body));
                spinEnergy.push_back(Energy(body));
                worst.push_back(0.0f);
            }
            const int steps = static_cast<int>(60.0f * rate);
            for (int step = 0; step < steps; step++) {
                DynUpdate(world, 1.0f / rate);
                for (size_t i = 0; i < bodies.size(); i++)
                    worst[i] = std::max(worst[i], std::fabs(Energy(bodies[i]) + Potential(bodies[i]) - start[i]));
            }
            for (size_t i = 0; i < bodies.size(); i++) EXPECT_LT(worst[i], 0.01f * spinEnergy[i]) << "body " << i;
        }
    }
}

TEST(Gyroscopic, AFreeBodyKeepsItsMomentumInWorldAxesForMinutes) {
    // Bodies of moments 1:10:100 (in a random order of the axes, scaled
    // 0.1 to 10) spun at 2 to 10 rad/s about random axes, five minutes at 60
    // and two at 150 updates a second: the angular momentum in world axes
    // keeps its length and direction to a small fraction, and the energy
    // never rises. Turned with the end spin, a body spun at (2, 8, 3) kept
    // 0.57 of its momentum's length after five minutes at 60 and sped up
    // until its spin met the step's turn limit.
    std::mt19937 rng(5410);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), scale(0.1f, 10.0f), spin(2.0f, 10.0f);
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 150.0f}) {
            SCOPED_TRACE(testing::Message() << "architecture " << architecture << ", " << rate << " Hz");
            TestWorld world(architecture);
            SetWorldRoom(world, 100);
            std::vector<Spinner> spinners;
            for (int i = 0; i < 4; i++) {
                float moments[3] = {1.0f, 10.0f, 100.0f};
                std::shuffle(moments, moments + 3, rng);
                const float k = scale(rng);
                for (float& m : moments) m *= k;
                phVector axis(u(rng), u(rng), u(rng), 0.0f);
                axis = axis.Scale(spin(rng) / Length(axis));
                const float omega[3] = {axis.x, axis.y, axis.z};
                DynBody* body = SpinningBody(world, moments, omega, rng, i);
                spinners.push_back({body, Energy(body), Momentum(body), 0.0f, 0.0f});
            }
            const int steps = static_cast<int>((rate < 100.0f ? 300.0f : 120.0f) * rate);
            for (int step = 0; step < steps; step++) {
                DynUpdate(world, 1.0f / rate);
                for (Spinner& s : spinners) {
                    s.worstEnergy = std::max(s.worstEnergy, Energy(s.body) / s.start - 1.0f);
                    s.worstMomentum =
                        std::max(s.worstMomentum, Length(Momentum(s.body) - s.momentum) / Length(s.momentum));
                }
            }
            for (const Spinner& s : spinners) {
                EXPECT_LT(s.worstEnergy, 0.001f) << "body " << (&s - spinners.data());
                EXPECT_LT(s.worstMomentum, 0.01f) << "body " << (&s - spinners.data());
                EXPECT_GT(Energy(s.body), 0.99f * s.start) << "body " << (&s - spinners.data());
            }
        }
    }
}

TEST(Gyroscopic, DampingAboutOneAxisNeverAddsEnergy) {
    // A free body of unequal moments damped about one body axis only (each
    // axis in turn, 0.02 to 0.2 a step) loses energy every step. The
    // gyroscopic turn taken from the spin before the damping and added to
    // the damped spin made more than either: 1.19 times the energy in 20 s
    // at 60 updates a second.
    std::mt19937 rng(5411);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), amount(0.02f, 0.2f), spin(3.0f, 12.0f);
    for (int architecture : {0, 1}) {
        for (float rate : {60.0f, 150.0f}) {
            for (int axis = 0; axis < 3; axis++) {
                SCOPED_TRACE(testing::Message()
                             << "architecture " << architecture << ", " << rate << " Hz, axis " << axis);
                WorldHolder world;
                DynSetPlatformArchitecture(world, architecture);
                const float moments[3] = {1.0f, 10.0f, 100.0f};
                phVector w(u(rng), u(rng), u(rng), 0.0f);
                w = w.Scale(spin(rng) / Length(w));
                const float omega[3] = {w.x, w.y, w.z};
                DynBody* body = SpinningBody(world, moments, omega, rng, 0);
                float damping[3] = {0.0f, 0.0f, 0.0f};
                damping[axis] = amount(rng);
                DynBodySetAngularDamping(body, damping);
                float last = Energy(body), worst = 0.0f;
                for (int step = 0; step < static_cast<int>(20.0f * rate); step++) {
                    DynUpdate(world, 1.0f / rate);
                    const float now = Energy(body);
                    worst = std::max(worst, now / last - 1.0f);
                    last = now;
                }
                EXPECT_LT(worst, 1.0e-5f);
            }
        }
    }
}

TEST(Gyroscopic, ASetMotionCarriesTheGyroscopicAccountOn) {
    // The energy a set adds raises the start with it (no debt), the energy
    // it takes is recorded as lost, a set of the motion the body has
    // changes nothing, and a body set moving from rest starts anew.
    struct Case {
        const char* what;
        float veloc[3], omega[3];  // the motion before the set
        bool spin;                 // set the spin, else the velocity
        float to[3];
        float credit, expected;  // the account before and after
    };
    // A body of mass 2 and moments 0.5: a spin of 2 holds 1 J, a
    // velocity of 1 holds 1 J.
    // clang-format off
    const Case cases[] = {
        {"spin-up from rest",          {0, 0, 0}, {0, 0, 0}, true,  {0, 30, 0},  0.4f,  0.0f},
        {"spin-up from rest, in debt", {0, 0, 0}, {0, 0, 0}, true,  {0, 30, 0}, -0.4f,  0.0f},
        {"velocity from rest",         {0, 0, 0}, {0, 0, 0}, false, {1, 0, 0},   0.4f,  0.0f},
        {"the same spin",              {0, 0, 0}, {0, 2, 0}, true,  {0, 2, 0},   0.4f,  0.4f},
        {"the same velocity",          {1, 0, 0}, {0, 2, 0}, false, {1, 0, 0},  -0.4f, -0.4f},
        {"a faster spin",              {0, 0, 0}, {0, 2, 0}, true,  {0, 4, 0},  -0.4f, -0.4f},
        {"a slower spin",              {0, 0, 0}, {0, 2, 0}, true,  {0, 0, 0},   0.4f,  1.4f},
        {"a slower velocity",          {1, 0, 0}, {0, 0, 0}, false, {0, 0, 0},  -0.4f,  0.6f},
        {"a turned spin",              {0, 0, 0}, {0, 2, 0}, true,  {2, 0, 0},   0.4f,  0.4f},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WorldHolder world;
        DynBody* body = MakeBodyWith(world, DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr), 0.0f, 0.0f, 0.0f, 0.0f);
        DynBodySetMassMatrix(body, 2.0f, 0.5f, 0.5f, 0.5f);
        DynBodyCoriolisForcesMode(body, 1);
        phBody* b = Ph(body);
        b->m_veloc = phVector(k.veloc[0], k.veloc[1], k.veloc[2], 0.0f);
        b->m_omega = phVector(k.omega[0], k.omega[1], k.omega[2], 0.0f);
        b->m_gyroCredit = k.credit;
        if (k.spin)
            DynBodySetOmega(body, k.to);
        else
            DynBodySetVelocity(body, k.to);
        EXPECT_NEAR(k.expected, b->m_gyroCredit, 1.0e-6f);
    }
}

TEST(Gyroscopic, ATopOnAFloorStaysUpWithoutGainingEnergy) {
    // A cone-shaped hull spun about its axis, tilted, its tip on a box
    // floor or on course triangles, under gravity: fast enough to stay up, it precesses for a
    // minute and its energy (with the height of its centre of mass) never
    // rises by half a per cent, neither at its highest nor in its mean over
    // a second. The free turn of a lone body, taken for a body held by its
    // contact, slid the tip and the top fell within 20 s; the gyroscopic
    // torque of the held body did work against the spin the contact left,
    // and at tilts of 0.3 and 0.45 at 30 rad/s the top gained 1.3 and 1.9 %.
    // Setting the velocity or spin the top already has, each frame, changes
    // nothing: it once restarted the account of what that torque may give
    // back, and such a top lost its spin and fell 40 s early. A caller's
    // light damping of the spin each frame leaves the top up: each such set
    // once restarted the account too, and the top fell.
    struct Case {
        float tilt, spin, rate;
        bool triangles;  // on course triangles of 1 m rather than a box
        int set;         // each frame set the top's own velocity (1), its own
                         // spin (2) or its spin damped by a hundred-thousandth (3)
    };
    // clang-format off
    const Case cases[] = {{0.1f, 30.0f, 60.0f, false, 0},  {0.17f, 30.0f, 60.0f, false, 0}, {0.3f, 30.0f, 60.0f, false, 0},
                          {0.300000042f, 30.0f, 60.0f, false, 0}, {0.45f, 30.0f, 60.0f, false, 0},
                          {0.2f, 40.0f, 60.0f, false, 0},  {0.3f, 30.0f, 150.0f, false, 0}, {0.55f, 45.0f, 150.0f, false, 0},
                          {0.2f, 30.0f, 60.0f, true, 0},   {0.3f, 30.0f, 60.0f, true, 0},   {0.45f, 60.0f, 150.0f, true, 0},
                          {0.17f, 30.0f, 60.0f, false, 1}, {0.3f, 30.0f, 60.0f, true, 2},   {0.3f, 30.0f, 150.0f, false, 2},
                          {0.3f, 30.0f, 60.0f, false, 3},  {0.45f, 30.0f, 60.0f, false, 3}};
    // clang-format on
    for (int architecture : {0, 1}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message()
                         << "architecture " << architecture << ", tilt " << k.tilt << ", spin " << k.spin << ", rate "
                         << k.rate << ", triangles " << k.triangles << ", set " << k.set);
            // With a set of the top's own motion each frame, the top's last
            // state matches the run without it bit for bit.
            const bool same = k.set == 1 || k.set == 2;
            float last[2][9] = {};
            for (int run = 0; run < (same ? 2 : 1); run++) {
                const int set = same && run == 0 ? 0 : k.set;
                WorldHolder world;
                DynSetPlatformArchitecture(world, architecture);
                if (k.triangles) {
                    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
                    DynTreeCollisionBeginBuild(tree);
                    for (int j = -10; j < 10; j++) {
                        for (int i = -10; i < 10; i++) {
                            const float x = static_cast<float>(i), z = static_cast<float>(j);
                            const float a[9] = {x, 0, z, x, 0, z + 1, x + 1, 0, z + 1};
                            const float b[9] = {x, 0, z, x + 1, 0, z + 1, x + 1, 0, z};
                            DynTreeCollisionAddFace(tree, 3, a, 12, 1);
                            DynTreeCollisionAddFace(tree, 3, b, 12, 1);
                        }
                    }
                    DynTreeCollisionEndBuild(tree, 0);
                    MakeBodyWith(world, tree, 0.0f, 0.0f, 0.0f, 0.0f);
                } else {
                    MakeBoxBody(world, 20.0f, 1.0f, 20.0f, 0.0f, 0.0f, -0.5f, 0.0f);
                }
                std::vector<float> points = {0.0f, 0.0f, 0.0f, 0.0f, 0.45f, 0.0f};
                for (int i = 0; i < 16; i++) {
                    const float a = static_cast<float>(i) * 3.14159265f / 8.0f;
                    points.insert(points.end(), {0.3f * std::cos(a), 0.35f, 0.3f * std::sin(a)});
                }
                DynCollision* hull = DynCreateConvexHull(world, static_cast<int>(points.size() / 3), points.data(),
                                                         3 * sizeof(float), nullptr);
                DynBody* top = MakeBodyWith(world, hull, 0.0f, 0.0f, 0.0f, 0.0f);
                DynBodySetMassMatrix(top, 1.0f, 0.05f, 0.045f, 0.05f);
                const float centre[3] = {0.0f, 0.3f, 0.0f};
                DynBodySetCentreOfMass(top, centre);
                DynBodySetAutoFreeze(top, 0);
                DynBodySetLinearDamping(top, 0.0f);
                const float none[3] = {0.0f, 0.0f, 0.0f};
                DynBodySetAngularDamping(top, none);
                DynBodyCoriolisForcesMode(top, 1);
                DynBodySetForceAndTorqueCallback(top, FallUnderGravity);
                const float c = std::cos(k.tilt), s = std::sin(k.tilt);
                // On the triangles the tip starts off their seams, which it
                // crosses as it wanders.
                const float x = k.triangles ? 0.3f : 0.0f, z = k.triangles ? 0.21f : 0.0f;
                const float m[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, x, 0.005f, z, 1};
                DynBodySetMatrix(top, m);
                const float omega[3] = {0.0f, k.spin * c, k.spin * s};
                DynBodySetOmega(top, omega);
                auto energy = [&]() {
                    const phBody* b = Ph(top);
                    const phVector& v = b->m_veloc;
                    return Energy(top) + 0.5f * (v.x * v.x + v.y * v.y + v.z * v.z) +
                           TestGravity() * b->m_globalCentreOfMass.y;
                };
                const float start = energy();
                const int window = static_cast<int>(k.rate);
                float highest = start, highestMean = 0.0f, lowestUp = 1.0f, sum = 0.0f;
                // The damped top falls late when it falls: it is watched
                // for four minutes.
                const int seconds = k.set == 3 ? 240 : 60;
                for (int step = 1; step <= seconds * window; step++) {
                    float motion[3];
                    if (set == 1) {
                        DynBodyGetVelocity(top, motion);
                        DynBodySetVelocity(top, motion);
                    } else if (set >= 2) {
                        DynBodyGetOmega(top, motion);
                        if (set == 3)
                            for (float& w : motion) w *= 0.99999f;
                        DynBodySetOmega(top, motion);
                    }
                    DynUpdate(world, 1.0f / k.rate);
                    const float e = energy();
                    highest = std::max(highest, e);
                    sum += e;
                    if (step % window == 0) {
                        highestMean = std::max(highestMean, sum / static_cast<float>(window));
                        sum = 0.0f;
                    }
                    lowestUp = std::min(lowestUp, Ph(top)->m_matrix.m_up.y);
                }
                EXPECT_LT(highest, start * 1.005f);
                EXPECT_LT(highestMean, start * 1.005f);
                EXPECT_GT(lowestUp, 0.7f);
                const phBody* b = Ph(top);
                const phVector state[3] = {b->m_veloc, b->m_omega, b->m_matrix.m_posit};
                for (int j = 0; j < 3; j++) {
                    last[run][3 * j] = state[j].x;
                    last[run][3 * j + 1] = state[j].y;
                    last[run][3 * j + 2] = state[j].z;
                }
            }
            if (same) {
                EXPECT_EQ(0, std::memcmp(last[0], last[1], sizeof(last[0])));
            }
        }
    }
}
