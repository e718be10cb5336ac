// Bodies through the interface and the world: clamps, the integrator's
// sequence, damping, freezing, matrices, impulses, momentum, and the link
// rings that join bodies through joints.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// The tests that compare positions bit for bit pass this value to DynUpdate and also use it in
// their own loops, so both sides must keep using the same constant.
const float kStep = 1.0f / 60.0f;

// Elements 12 to 14 of the 16-float matrix hold the translation. The w of 1 marks the result as a
// point, not a direction.
phVector Position(const DynBody* body) {
    float m[16];
    DynBodyGetMatrix(body, m);
    return phVector(m[12], m[13], m[14], 1.0f);
}

// Scales the force by the mass the getter reports, so the acceleration is 9.8 whatever the mass. A
// static body reports a mass of 0 and so gets no force.
struct Gravity {
    static void Apply(const DynBody* body) {
        float mass, ixx, iyy, izz;
        DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
        const float force[3] = {0.0f, -9.8f * mass, 0.0f};
        DynBodySetForce(body, force);
    }
};

// Collects the states passed to the autoactive callback: 1 for awake, 0 for asleep. The list is
// static and outlives a test, so a test has to clear it before counting entries.
struct Activation {
    static inline std::vector<unsigned> states;
    static void Record(const DynBody*, unsigned state) { states.push_back(state); }
};

// Copies the matrix instead of keeping the pointer, so the last one delivered can still be
// compared after the update. Here last is an array, so sizeof(last) covers all 16 floats.
struct Transforms {
    static inline int calls = 0;
    static inline float last[16];
    static void Record(const DynBody*, const float* matrix) {
        calls++;
        std::memcpy(last, matrix, sizeof(last));
    }
};

// The counter is static, so a test sets it to 0 before the action it watches.
struct LeaveWorld {
    static inline int calls = 0;
    static void Record(const DynBody*) { calls++; }
};

// The joints met walking the body's ring from its first link.
std::vector<phConstraint*> Ring(const DynBody* body) {
    std::vector<phConstraint*> joints;
    // A body without joints has a null first link. The loop below reads its link before testing
    // anything, so this case has to leave early.
    phLink* first = Ph(body)->m_firstLink;
    if (!first) return joints;
    phLink* link = first;
    do {
        joints.push_back(link->m_joint);
        // The next link of this body's ring is reached through the twin, not through the link
        // itself. The walk ends when it is back at the first link, which is why the test comes
        // after the body of the loop.
        link = link->m_twin->m_next;
    } while (link != first);
    return joints;
}

}  // namespace

// Sets masses and inertias at and beyond their limits and compares what the solver uses with what
// the getter returns. In the third case the mass of -2 counts as 2, and the inertias used are held
// between 0.01 and 100 times that mass: 1000 becomes 200, 0 becomes 0.02 and -3 becomes 3. The
// getter still gives 1000, 0 and 3. Masses of 0, -0.0005 and 2e15 make the body static.
TEST(DynBody, MassAndInertiaClampsAgainstWhatIsReported) {
    WorldHolder world;
    struct Case {
        float mass, ixx, iyy, izz;
        bool isStatic;
        phVector used;      // (Ixx, Iyy, Izz, mass) the solver gets
        phVector reported;  // what DynBodyGetMassMatrix gives: (Ixx, Iyy, Izz, mass)
    } cases[] = {
        {0.0f, 1, 1, 1, true, phVector(1e15f, 1e15f, 1e15f, 1e15f), phVector(0, 0, 0, 0)},
        {-0.0005f, 1, 1, 1, true, phVector(1e15f, 1e15f, 1e15f, 1e15f), phVector(0, 0, 0, 0)},
        {-2.0f, 1000.0f, 0.0f, -3.0f, false, phVector(200.0f, 0.02f, 3.0f, 2.0f), phVector(1000.0f, 0.0f, 3.0f, 2.0f)},
        {1.0f, 0.001f, 0.5f, 50.0f, false, phVector(0.01f, 0.5f, 50.0f, 1.0f), phVector(0.001f, 0.5f, 50.0f, 1.0f)},
        {2e15f, 1, 1, 1, true, phVector(1e15f, 1e15f, 1e15f, 1e15f), phVector(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        // A new body per case, so no clamp or flag from the case before can carry over.
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
        DynBodySetMassMatrix(body, c.mass, c.ixx, c.iyy, c.izz);
        const phBody* b = Ph(body);
        EXPECT_EQ(b->IsStatic(), c.isStatic) << c.mass;
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(b->m_mass[i], c.used[i]) << c.mass << " " << i;
        // The solver's inverses belong to the clamped values, so an inertia raised from 0.001 to
        // 0.01 must have an inverse of 100, not 1000. For a static body they are not compared.
        if (!c.isStatic) {
            for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(b->m_invMass[i], 1.0f / c.used[i]);
        }
        // Setting the mass alone must settle the rest flag, before any update has run: on for a
        // static body, off for a movable one.
        EXPECT_EQ((b->m_flags & phBody::kAtRest) != 0, c.isStatic);
        float mass, ixx, iyy, izz;
        DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
        EXPECT_FLOAT_EQ(mass, c.reported.w);
        EXPECT_FLOAT_EQ(ixx, c.reported.x);
        EXPECT_FLOAT_EQ(iyy, c.reported.y);
        EXPECT_FLOAT_EQ(izz, c.reported.z);
        // The inverses come from the reported record (1e15 throughout for a
        // static body, whose getter reports zeros).
        float invMass, invIxx, invIyy, invIzz;
        DynBodyGetInvMass(body, &invMass, &invIxx, &invIyy, &invIzz);
        float reportedMass = c.isStatic ? 1e15f : c.reported.w, reportedIxx = c.isStatic ? 1e15f : c.reported.x;
        // The added 1e-8 is lost in rounding beside a mass of 2 but counts for small values. A
        // reported inertia of 0.001 gives about 999.99, which EXPECT_FLOAT_EQ tells apart from
        // 1000.
        EXPECT_FLOAT_EQ(invMass, 1.0f / (reportedMass + 1e-8f));
        EXPECT_FLOAT_EQ(invIxx, 1.0f / (reportedIxx + 1e-8f));
    }
}

// Runs a second integration beside the world's, with the same operations in the same order, and
// demands equal bits after each of 100 steps. A change in the order of the integrator's float
// operations can fail this test even if the motion stays right to many digits.
TEST(DynBody, FallsUnderItsForceCallbackAlongTheIntegratorsSequence) {
    WorldHolder world;
    const float mass = 2.0f;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, mass, 0.0f, 50.0f, 0.0f);
    DynBodySetForceAndTorqueCallback(body, Gravity::Apply);
    // With damping left on, each step would take a share of the velocity, and neither the loop
    // below nor the closed form would hold.
    DynBodySetLinearDamping(body, 0.0f);
    const float zero[3] = {0, 0, 0};
    DynBodySetAngularDamping(body, zero);

    // Semi-implicit Euler in single precision: a = F (1/m), v += a dt, then
    // the position moves by the new velocity.
    const float invMass = 1.0f / mass;
    const float accel = (-9.8f * mass) * invMass;
    float v = 0.0f, y = 50.0f;
    struct Row {
        int step;
        float y;  // closed form 50 - g dt^2 n (n + 1) / 2, to check the table itself
    } table[] = {{1, 49.997278f}, {2, 49.991833f}, {10, 49.850278f}, {50, 46.529167f}, {100, 36.252778f}};
    // Index of the next table entry to check. It moves on only after a match, so the table's steps
    // must stay in ascending order. For step 2 the closed form gives 50 - (9.8 / 3600) x 3 =
    // 49.991833.
    int row = 0;
    for (int n = 1; n <= 100; n++) {
        DynUpdate(world, kStep);
        v += accel * kStep;
        y += v * kStep;
        phVector p = Position(body);
        // Compared exactly, and with an ASSERT, because after the first step that differs the
        // later ones would differ too and bury the cause.
        ASSERT_EQ(p.y, y) << "step " << n;
        ASSERT_EQ(p.x, 0.0f);
        ASSERT_EQ(p.z, 0.0f);
        if (row < 5 && table[row].step == n) {
            EXPECT_NEAR(p.y, table[row].y, 1e-3f) << "step " << n;
            row++;
        }
    }
    float velocity[3];
    DynBodyGetVelocity(body, velocity);
    EXPECT_EQ(velocity[1], v);
    float force[3];
    DynBodyGetForce(body, force);
    // The force set by the callback can still be read after the update that used it.
    EXPECT_FLOAT_EQ(force[1], -9.8f * mass);
    EXPECT_EQ(DynBodyGetSleepingState(body), 1);
}

// The input is clamped to 0..1 and stored as a fiftieth of that, the share of velocity lost per
// step. So 0.5 is stored as 0.01, while 7 is clamped to 1 and stored as 0.02. The getter returns
// the clamped input, not the stored share.
TEST(DynBody, LinearAndAngularDamping) {
    struct Case {
        float value, stored, readBack;
    } cases[] = {{0.5f, 0.01f, 0.5f}, {7.0f, 0.02f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {1.0f, 0.02f, 1.0f}};
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    for (const Case& c : cases) {
        DynBodySetLinearDamping(body, c.value);
        EXPECT_FLOAT_EQ(Ph(body)->m_linearDamping, c.stored);
        EXPECT_FLOAT_EQ(DynBodyGetLinearDamping(body), c.readBack);
    }
    // Each axis is clamped on its own: the -3 becomes 0 and leaves its neighbours as they were.
    const float angular[3] = {0.5f, -3.0f, 1.0f};
    DynBodySetAngularDamping(body, angular);
    float read[3];
    DynBodyGetAngularDamping(body, read);
    EXPECT_FLOAT_EQ(read[0], 0.5f);
    EXPECT_FLOAT_EQ(read[1], 0.0f);
    EXPECT_FLOAT_EQ(read[2], 1.0f);

    // Each step takes the damping's share of the velocity before moving.
    DynBodySetLinearDamping(body, 0.5f);
    // Keeps the body from being put to sleep during the run, which would stop the motion the loop
    // predicts.
    DynBodySetAutoFreeze(body, 0);
    const float velocity[3] = {10.0f, 0.0f, 0.0f}, spin[3] = {0.0f, 0.0f, 3.0f};
    DynBodySetVelocity(body, velocity);
    DynBodySetOmega(body, spin);
    float v = 10.0f, x = 0.0f, w = 3.0f;
    for (int n = 0; n < 30; n++) {
        DynUpdate(world, kStep);
        // The linear setting of 0.5 takes 1 % a step and the angular setting of 1 about z takes 2
        // %. After 30 steps the speed has gone from 10 to about 7.40 and the spin from 3 to about
        // 1.64.
        v -= v * 0.01f;
        x += v * kStep;
        w -= w * 0.02f;
    }
    EXPECT_EQ(Position(body).x, x);
    float omega[3];
    DynBodyGetOmega(body, omega);
    EXPECT_NEAR(omega[2], w, 1e-4f);
    EXPECT_NEAR(omega[0], 0.0f, 1e-5f);
}

// First checks how the thresholds are stored, then what they do. Each value and its tenth are
// raised to at least 0.01, and the getter returns ten times the stored tenth. A speed of 0.05 is
// thus stored as 0.05, its tenth of 0.005 becomes 0.01, and 0.1 is read back.
TEST(DynBody, FreezeThresholdsDecideWhenABodyGoesToSleep) {
    struct Case {
        float speed, spin;
        float stored[4];  // speed, spin and their tenths
        float readBack[2];
    } cases[] = {
        {0.0f, 0.0f, {0.0100000007f, 0.0100000007f, 0.0100000007f, 0.0100000007f}, {0.100000007f, 0.100000007f}},
        {1.0f, 2.0f, {1.0f, 2.0f, 0.1f, 0.2f}, {1.0f, 2.0f}},
        {0.05f, 3.0f, {0.05f, 3.0f, 0.0100000007f, 0.3f}, {0.100000007f, 3.0f}},
    };
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    for (const Case& c : cases) {
        DynBodySetFreezeThreshold(body, c.speed, c.spin, 10);
        const phBody* b = Ph(body);
        EXPECT_FLOAT_EQ(b->m_sleepSpeed, c.stored[0]);
        EXPECT_FLOAT_EQ(b->m_sleepOmega, c.stored[1]);
        EXPECT_FLOAT_EQ(b->m_sleepSpeedLow, c.stored[2]);
        EXPECT_FLOAT_EQ(b->m_sleepOmegaLow, c.stored[3]);
        float speed, spin;
        DynBodyGetFreezeThreshold(body, &speed, &spin);
        EXPECT_FLOAT_EQ(speed, c.readBack[0]);
        EXPECT_FLOAT_EQ(spin, c.readBack[1]);
    }

    // A slow body: awake under the default thresholds, asleep under
    // thresholds that count its speed as rest.
    const float slow[3] = {0.05f, 0.0f, 0.0f};
    DynBody* awake = MakeBoxBody(world, 1, 1, 1, 1, 10, 0, 0);
    DynBody* sleepy = MakeBoxBody(world, 1, 1, 1, 1, -10, 0, 0);
    DynBody* restless = MakeBoxBody(world, 1, 1, 1, 1, 20, 0, 0);
    for (DynBody* b : {awake, sleepy, restless}) DynBodySetVelocity(b, slow);
    DynBodySetFreezeThreshold(sleepy, 1.0f, 1.0f, 10);
    DynBodySetFreezeThreshold(restless, 1.0f, 1.0f, 10);
    // Has the same thresholds and speed as the sleepy body, so only the auto-freeze switch can
    // account for it staying awake.
    DynBodySetAutoFreeze(restless, 0);
    Activation::states.clear();
    DynBodySetAutoactiveCallback(sleepy, Activation::Record);  // told its state at once
    ASSERT_EQ(Activation::states.size(), 1u);
    EXPECT_EQ(Activation::states[0], 1u);
    DynUpdate(world, kStep);
    // Falling asleep is reported by exactly one further call, made during the update.
    ASSERT_EQ(Activation::states.size(), 2u);
    EXPECT_EQ(Activation::states[1], 0u);
    EXPECT_EQ(DynBodyGetSleepingState(sleepy), 0);
    EXPECT_EQ(DynBodyGetSleepingState(awake), 1);
    EXPECT_EQ(DynBodyGetSleepingState(restless), 1);
    // Taken after the update in which the body fell asleep, since that update may still have moved
    // it. From here on the sleeper must not move at all, hence the exact comparison below.
    phVector sleepyAt = Position(sleepy), awakeAt = Position(awake);
    for (int i = 0; i < 10; i++) DynUpdate(world, kStep);
    EXPECT_EQ(Position(sleepy).x, sleepyAt.x);
    EXPECT_GT(Position(awake).x, awakeAt.x);
    EXPECT_EQ(DynBodyGetSleepingState(restless), 1);

    // A velocity given to a sleeping body waits until the body is woken.
    const float fast[3] = {5.0f, 0.0f, 0.0f};
    DynBodySetVelocity(sleepy, fast);
    DynUpdate(world, kStep);
    EXPECT_EQ(Position(sleepy).x, sleepyAt.x);
    DynWorldUnfreezeBody(world, sleepy);
    // The wake-up is reported from within the unfreeze call, not at the next update.
    EXPECT_EQ(Activation::states.back(), 1u);
    DynUpdate(world, kStep);
    EXPECT_GT(Position(sleepy).x, sleepyAt.x);
    // Freezing by hand tells the callback and takes the body out of the set.
    DynWorldFreezeBody(world, sleepy);
    EXPECT_EQ(Activation::states.back(), 0u);
    // A null active node means that the body is not in the active set. The impulse and joint tests
    // below use the same sign to tell sleeping bodies from woken ones.
    EXPECT_EQ(Ph(sleepy)->m_activeNode, nullptr);
}

// The front axis leads: it is normalised first, and the up axis then loses its part along the
// front. For front (2, 0, 0) and up (1, 1, 0) this gives (1, 0, 0) and (0, 1, 0). A zero vector in
// the want columns means that any direction will do, as long as the axes are orthonormal.
TEST(DynBody, SetMatrixMakesTheRotationOrthonormal) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    struct Case {
        float front[3], up[3];
        phVector wantFront, wantUp;
    } cases[] = {
        {{2, 0, 0}, {1, 1, 0}, phVector(1, 0, 0, 0), phVector(0, 1, 0, 0)},
        {{0, 0, 3}, {0, 2, 2}, phVector(0, 0, 1, 0), phVector(0, 1, 0, 0)},
        {{0, 0, 3}, {0, 0, 1}, phVector(0, 0, 1, 0), phVector(0, 0, 0, 0)},  // up along the front: any up
        {{0, 0, 0}, {0, 1, 0}, phVector(0, 0, 0, 0), phVector(0, 0, 0, 0)},  // no front: the body's own axes
    };
    for (const Case& c : cases) {
        // The 7s and the 5 in the fourth column and the 9s in the right axis are junk that must
        // not get through. The column has to come out as 0, 0, 0, 1, and the right axis has to be
        // rebuilt from the other two.
        float m[16] = {c.front[0], c.front[1], c.front[2], 7, c.up[0], c.up[1], c.up[2], 7, 9, 9, 9, 7, 1, 2, 3, 5};
        DynBodySetMatrix(body, m);
        float out[16];
        DynBodyGetMatrix(body, out);
        phMatrix r(out);
        EXPECT_NEAR(r.m_front.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(r.m_up.Length(), 1.0f, 1e-6f);
        EXPECT_NEAR(r.m_front.Dot(r.m_up), 0.0f, 1e-6f);
        // The triple product is +1 for a right-handed frame. A mirrored one would pass the length
        // and right-angle checks above but give -1 here.
        EXPECT_NEAR(r.m_front.Cross(r.m_up).Dot(r.m_right), 1.0f, 1e-6f);
        EXPECT_EQ(out[3], 0.0f);
        EXPECT_EQ(out[15], 1.0f);
        EXPECT_EQ(out[12], 1.0f);
        if (c.wantFront.Length2() > 0) {
            EXPECT_NEAR(r.m_front.Dot(c.wantFront), 1.0f, 1e-6f);
        }
        if (c.wantUp.Length2() > 0) {
            EXPECT_NEAR(r.m_up.Dot(c.wantUp), 1.0f, 1e-6f);
        }
    }
}

// A spin of 100 rad/s turns 1.667 rad in a step, above the limit of pi/4 = 0.785. It is multiplied
// by 0.8 until it fits: 1.333, 1.067, 0.853, 0.683. That takes four cuts and leaves 40.96 rad/s.
TEST(DynBody, SpinIsCutToFortyFiveDegreesAStep) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    const float zero[3] = {0, 0, 0};
    // Without damping, the cuts are the only thing that can reduce the spin.
    DynBodySetAngularDamping(body, zero);
    const float spin[3] = {100.0f, 0.0f, 0.0f};
    DynBodySetOmega(body, spin);
    DynUpdate(world, kStep);
    float omega[3];
    DynBodyGetOmega(body, omega);
    EXPECT_FLOAT_EQ(omega[0], 100.0f * 0.8f * 0.8f * 0.8f * 0.8f);
    // A spin that is not finite stops instead of hanging the step.
    phBody* b = Ph(body);
    b->m_omega = phVector(std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 1.0f);
    // IntegrateMotion is called directly here, so both accelerations are cleared by hand to leave
    // the infinite spin as its only input of interest.
    b->m_accel = phVector(0, 0, 0, 0);
    b->m_alpha = phVector(0, 0, 0, 0);
    b->IntegrateMotion(kStep);
    EXPECT_EQ(b->m_omega.x, 0.0f);
}

TEST(DynBody, ContinuousBodyBoxReachesOverItsMotion) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 0.2f, 0.2f, 0.2f, 1, 0, 0, 0);
    DynBodySetContinuousCollisionMode(body, 1);
    EXPECT_EQ(DynBodyGetContinuousCollisionMode(body), 1);
    const float velocity[3] = {30.0f, 0.0f, 0.0f};
    DynBodySetVelocity(body, velocity);
    phBody* b = Ph(body);
    b->m_accel = phVector(0, 0, 0, 0);
    // Refreshes the box without running an update, so the body is still at the origin when the box
    // is read.
    b->UpdateCollisionMatrix(kStep);
    float lo[3], hi[3];
    DynBodyGetAABB(body, lo, hi);
    // The body would travel 30 / 60 = 0.5 in the step, and the box reaches 0.44 of that beyond its
    // half size of 0.1. Only the side facing the motion grows; the rear and the other axes keep
    // their place.
    EXPECT_NEAR(hi[0], 0.1f + 0.44f, 1e-5f);
    EXPECT_NEAR(lo[0], -0.1f, 1e-6f);
    EXPECT_NEAR(hi[1], 0.1f, 1e-6f);
    DynBodySetContinuousCollisionMode(body, 0);
    // Switching the mode off is followed by another refresh before the box is read, and the reach
    // must then be gone.
    b->UpdateCollisionMatrix(kStep);
    DynBodyGetAABB(body, lo, hi);
    EXPECT_NEAR(hi[0], 0.1f, 1e-6f);
}

// The impulse call takes a wanted change of velocity at a world point, not a momentum. The body
// has to find the linear and angular change that together produce it, for random masses, poses and
// points.
TEST(DynBody, ImpulseGivesThePointExactlyItsVelocityChange) {
    WorldHolder world;
    // A fixed seed repeats the same 50 bodies in each run, so the index printed on failure
    // identifies the case.
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 50; i++) {
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
        // Mass is drawn from 1 to 3 and the inertias from 0.5 to 3, well inside 0.01 to 100 times
        // the mass, so the inertia clamps do not take part.
        DynBodySetMassMatrix(body, 2.0f + u(rng), 1.0f + 0.5f * u(rng), 2.0f + u(rng), 1.5f + u(rng));
        phMatrix m = phEulerMatrix(u(rng) * 3, u(rng) * 3, u(rng) * 3);
        m.m_posit = phVector(u(rng) * 5, u(rng) * 5, u(rng) * 5, 1.0f);
        DynBodySetMatrix(body, &m[0][0]);
        // Put to sleep first, so that an active node after the impulse proves the impulse woke it.
        DynWorldFreezeBody(world, body);
        const phBody* b = Ph(body);
        phVector point = b->m_globalCentreOfMass + phVector(u(rng), u(rng), u(rng), 0.0f);
        phVector dv(u(rng) * 3, u(rng) * 3, u(rng) * 3, 0.0f);
        // Velocity of the body at the point: that of the centre of mass plus the spin's cross
        // product with the arm. It reads the live body at each call, so the same lambda serves
        // before and after the impulse.
        auto pointVelocity = [&] { return b->m_veloc + b->m_omega.Cross(point - b->m_globalCentreOfMass); };
        phVector before = pointVelocity();
        const float change[3] = {dv.x, dv.y, dv.z}, at[3] = {point.x, point.y, point.z};
        DynAddBodyImpulse(body, change, at);
        phVector after = pointVelocity();
        for (int k = 0; k < 3; k++) EXPECT_NEAR(after[k] - before[k], dv[k], 2e-4f) << i;
        // The impulse woke the body.
        EXPECT_NE(b->m_activeNode, nullptr);
    }
    // A static body takes no impulse and stays asleep.
    DynBody* ground = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
    DynWorldFreezeBody(world, ground);
    const float change[3] = {1, 1, 1}, at[3] = {0, 0, 0};
    DynAddBodyImpulse(ground, change, at);
    EXPECT_EQ(Ph(ground)->m_activeNode, nullptr);
    EXPECT_EQ(Ph(ground)->m_veloc.x, 0.0f);
}

// The second mass change comes with the mode off and must leave the spin alone. The third comes
// with it on and divides the old momentum, taken from the inertias 2, 4 and 1.5 of the second
// change, by the new inertias.
TEST(DynBody, MassChangeKeepsTheAngularMomentumOnlyWhenAsked) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
    const float spin[3] = {1.0f, 2.0f, 3.0f};
    DynBodySetMassMatrix(body, 1.0f, 1.0f, 2.0f, 3.0f);
    DynBodySetOmega(body, spin);
    DynBodySetMassMatrix(body, 1.0f, 2.0f, 4.0f, 1.5f);
    float omega[3];
    DynBodyGetOmega(body, omega);
    EXPECT_FLOAT_EQ(omega[0], 1.0f);
    EXPECT_FLOAT_EQ(omega[2], 3.0f);
    DynBodyCoriolisForcesMode(body, 1);
    DynBodySetMassMatrix(body, 1.0f, 4.0f, 8.0f, 3.0f);
    DynBodyGetOmega(body, omega);
    EXPECT_FLOAT_EQ(omega[0], 0.5f);  // 2 x 1 / 4
    EXPECT_FLOAT_EQ(omega[1], 1.0f);  // 4 x 2 / 8
    EXPECT_FLOAT_EQ(omega[2], 1.5f);  // 1.5 x 3 / 3
}

TEST(DynBody, CentreOfMassAndTransformCallback) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 2, 0, 0);
    const float com[3] = {0.0f, 1.0f, 0.0f};
    DynBodySetCentreOfMass(body, com);
    const phBody* b = Ph(body);
    // The local centre (0, 1, 0) is carried through the body's position at x = 2, so in the world
    // it lies at (2, 1, 0).
    EXPECT_FLOAT_EQ(b->m_globalCentreOfMass.y, 1.0f);
    EXPECT_FLOAT_EQ(b->m_globalCentreOfMass.x, 2.0f);
    float read[3];
    DynBodyGetCentreOfMass(body, read);
    EXPECT_FLOAT_EQ(read[1], 1.0f);
    // Spinning about its centre of mass: the centre stays, the origin turns
    // around it.
    const float zero[3] = {0, 0, 0}, spin[3] = {0.0f, 0.0f, 3.0f};
    DynBodySetAngularDamping(body, zero);
    DynBodySetOmega(body, spin);
    DynBodySetTransformCallback(body, Transforms::Record);
    Transforms::calls = 0;
    // Twenty steps at 3 rad/s make 1 radian. The origin starts one unit below the centre and
    // swings to about sin(1) = 0.84 beside it, which the last check asks to exceed 0.5.
    for (int i = 0; i < 20; i++) DynUpdate(world, kStep);
    EXPECT_EQ(Transforms::calls, 20);
    float m[16];
    DynBodyGetMatrix(body, m);
    // The callback and the getter must deliver the same matrix to the bit, so the callback has to
    // run after the pose is final.
    EXPECT_EQ(std::memcmp(m, Transforms::last, sizeof(m)), 0);
    EXPECT_NEAR(b->m_globalCentreOfMass.x, 2.0f, 1e-5f);
    EXPECT_NEAR(b->m_globalCentreOfMass.y, 1.0f, 1e-5f);
    phVector origin(m[12], m[13], m[14], 1.0f);
    EXPECT_NEAR((origin - b->m_globalCentreOfMass).Length(), 1.0f, 1e-4f);
    EXPECT_GT(std::fabs(origin.x - 2.0f), 0.5f);  // it turned by a full radian
}

// A new joint goes to the end of both bodies' rings, whether the body is its first or second
// partner. Searches return the earliest match and destruction closes the gap, so code that walks a
// ring can count on the order of creation.
TEST(PhWorldLinks, RingsKeepTheOrderOfAttachment) {
    WorldHolder world;
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1, 2, 0, 0);
    DynBody* c = MakeBoxBody(world, 1, 1, 1, 1, 4, 0, 0);
    phConstraint* j1 = phDynJoint(DynConstraintCreateHinge(world, pivot, pin, a, b));
    phConstraint* j2 = phDynJoint(DynConstraintCreateHinge(world, pivot, pin, c, a));
    phConstraint* j3 = phDynJoint(DynConstraintCreateHinge(world, pivot, pin, a, nullptr));
    phConstraint* j4 = phDynJoint(DynConstraintCreateSlider(world, pivot, pin, b, a));
    EXPECT_EQ(Ring(a), (std::vector<phConstraint*>{j1, j2, j3, j4}));
    EXPECT_EQ(Ring(b), (std::vector<phConstraint*>{j1, j4}));
    EXPECT_EQ(Ring(c), (std::vector<phConstraint*>{j2}));

    // Finding joints between two bodies, or on one body alone.
    phWorld* w = world.get();
    // Two joints connect a and b. The search yields j1, the older one; continuing from it passes
    // over j2 and j3, reaches j4 and then ends in null.
    phLink* link = phWorldFindLink(w, Ph(a), Ph(b));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(phWorldGetLinkJoint(link), j1);
    phLink* next = phWorldFindNextLink(w, link, Ph(b));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_joint, j4);
    EXPECT_EQ(phWorldFindNextLink(w, next, Ph(b)), nullptr);
    // A null body stands for the world, to which j3 ties a. It may be given on either side, but
    // two nulls find nothing.
    EXPECT_EQ(phWorldFindLink(w, Ph(a), nullptr)->m_joint, j3);
    EXPECT_EQ(phWorldFindLink(w, nullptr, Ph(a))->m_joint, j3);
    EXPECT_EQ(phWorldFindLink(w, nullptr, nullptr), nullptr);
    EXPECT_EQ(phWorldFindLink(w, Ph(c), Ph(b)), nullptr);

    DynDestroyJoint(world, phJointHandle(j1));
    // The destroyed joint held a's first link, so the head has to move on to j2. Left in place, it
    // would point to a released link.
    EXPECT_EQ(Ph(a)->m_firstLink->m_joint, j2);
    EXPECT_EQ(Ring(a), (std::vector<phConstraint*>{j2, j3, j4}));
    EXPECT_EQ(Ring(b), (std::vector<phConstraint*>{j4}));
    DynDestroyJoint(world, phJointHandle(j4));
    // Losing its last joint must reset the body's first link to null, the sign of an empty ring
    // that Ring relies on.
    EXPECT_EQ(Ph(b)->m_firstLink, nullptr);
    EXPECT_EQ(Ring(a), (std::vector<phConstraint*>{j2, j3}));
    // Links handed back are reused before fresh slots.
    phLink* reused = world->m_linkPool.GetElement();
    // The link was released together with j1, and only its address is compared here. It comes back
    // ahead of those of j4, which were released later.
    EXPECT_TRUE(reused == link || reused == link->m_twin);
    // No joint owns this element, so the test returns it to the pool itself.
    world->m_linkPool.Release(reused);
}

// Walks a chain of four from an end, from the middle and with too little room for the answer. The
// starting body is not counted, so three are found from either place, and an array of two receives
// just two.
TEST(PhWorldLinks, ConnectedBodiesFollowBilateralJointsAndClearTheirMarks) {
    WorldHolder world;
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    std::vector<DynBody*> chain;
    for (int i = 0; i < 4; i++) chain.push_back(MakeBoxBody(world, 1, 1, 1, 1, static_cast<float>(i) * 2, 0, 0));
    for (int i = 0; i + 1 < 4; i++) DynConstraintCreateHinge(world, pivot, pin, chain[i], chain[i + 1]);
    // A body reached only through a non-bilateral joint is not written.
    DynBody* tied = MakeBoxBody(world, 1, 1, 1, 1, 0, 5, 0);
    phWorldAttachJoint(world.get(), phUpVectorConstraint::Create(world.get()), Ph(chain[0]), Ph(tied));
    phBody* out[8];
    EXPECT_EQ(phWorldGetConnectedBodies(world.get(), Ph(chain[0]), out, 8), 3);
    EXPECT_EQ(out[0], Ph(chain[1]));
    EXPECT_EQ(phWorldGetConnectedBodies(world.get(), Ph(chain[0]), out, 2), 2);
    EXPECT_EQ(phWorldGetConnectedBodies(world.get(), Ph(chain[2]), out, 8), 3);
    // The only link of this body is the non-bilateral one, so the walk from its side finds nobody
    // either.
    EXPECT_EQ(phWorldGetConnectedBodies(world.get(), Ph(tied), out, 8), 0);
    // The mark is a bit within the body's step stamp. If a search left it set, even one cut short
    // by a full array, a later search would take the body for already seen and miss it.
    for (DynBody* body : chain) EXPECT_EQ(Ph(body)->m_stepStamp & phWorld::kVisitMark, 0);
    EXPECT_EQ(Ph(tied)->m_stepStamp & phWorld::kVisitMark, 0);
}

// A body met first through a link that is not a joint (a contact between a
// chain's links) is still joined through the joints further along: it was
// marked as seen when met and then passed over, so a hinged chain whose end
// links touched was taken for two groups.
TEST(PhWorldLinks, ConnectedBodiesMetFirstThroughAContactAreFoundThroughTheirJoints) {
    WorldHolder world;
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    constexpr int kLinks = 5;
    std::vector<DynBody*> chain;
    for (int i = 0; i < kLinks; i++) chain.push_back(MakeBoxBody(world, 1, 1, 1, 1, static_cast<float>(i) * 2, 0, 0));
    for (int i = 0; i + 1 < kLinks; i++) DynConstraintCreateHinge(world, pivot, pin, chain[i], chain[i + 1]);
    // After the hinges in each ring: the end link meets links 2 and 4 at
    // once, and the marks' clearing must not stop there either.
    phWorldAttachJoint(world.get(), phUpVectorConstraint::Create(world.get()), Ph(chain[0]), Ph(chain[2]));
    phWorldAttachJoint(world.get(), phUpVectorConstraint::Create(world.get()), Ph(chain[4]), Ph(chain[0]));
    phBody* out[8];
    // Both ends carry the extra links, so from either one some bodies are met across a contact
    // before the hinges lead to them.
    for (int start : {0, 4}) {
        const int count = phWorldGetConnectedBodies(world.get(), Ph(chain[start]), out, 8);
        EXPECT_EQ(count, kLinks - 1) << "from link " << start;
        for (int k = 0; k < kLinks; k++) {
            if (k == start) continue;
            // Only membership is checked: the order in which bodies are found depends on the extra
            // links and is not part of the rule.
            EXPECT_NE(std::find(out, out + count, Ph(chain[k])), out + count) << "link " << k;
        }
        for (int k = 0; k < kLinks; k++)
            EXPECT_EQ(Ph(chain[k])->m_stepStamp & phWorld::kVisitMark, 0) << "link " << k << " from " << start;
    }
    // The interface's group move takes the whole chain along.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1};
    // The matrix has no rotation and lifts the first link from y = 0 to 10. A link left out of the
    // group would stay at 0.
    DynBodySetMatrixRecursive(chain[0], m);
    for (int k = 0; k < kLinks; k++) EXPECT_NEAR(Position(chain[k]).y, 10.0f, 1e-4f) << "link " << k;
}

// Moves a sleeping hinged pair through one of its bodies. Both must end awake with zero velocity,
// yet neither the autoactive callback nor the leave-world callback may be called.
TEST(PhWorldLinks, MovingAJoinedGroupWakesItSilentlyAndStopsIt) {
    WorldHolder world;
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1, 2, 0, 0);
    DynConstraintCreateHinge(world, pivot, pin, a, b);
    const float velocity[3] = {1, 2, 3};
    for (DynBody* body : {a, b}) {
        DynBodySetVelocity(body, velocity);
        DynBodySetAutoactiveCallback(body, Activation::Record);
        DynWorldFreezeBody(world, body);
    }
    DynSetBodyLeaveWorldEvent(world, LeaveWorld::Record);
    // Registering the callback and freezing the bodies may already have recorded states, so the
    // list is emptied just before the move.
    Activation::states.clear();
    LeaveWorld::calls = 0;
    // Far outside the world box: the leave-world callback stays silent.
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 500, 0, 0, 1};
    DynBodySetMatrixRecursive(a, m);
    EXPECT_EQ(LeaveWorld::calls, 0);
    EXPECT_TRUE(Activation::states.empty());
    for (DynBody* body : {a, b}) {
        EXPECT_NE(Ph(body)->m_activeNode, nullptr);
        EXPECT_EQ(Ph(body)->m_veloc.Length2(), 0.0f);
        EXPECT_EQ(Ph(body)->m_flags & phBody::kAtRest, 0);
    }
    // b followed rigidly: a quarter turn about z around a's new position.
    phVector pb = Position(b);
    // The matrix turns a's front axis to +y. The partner lay 2 along that axis, so it ends at
    // (500, 0) + 2 x (0, 1) = (500, 2).
    EXPECT_NEAR(pb.x, 500.0f, 1e-4f);
    EXPECT_NEAR(pb.y, 2.0f, 1e-4f);
    // The leave-world callback may be muted for the move only; afterwards it has to be in place
    // again.
    EXPECT_EQ(world->m_leaveWorldCallback, LeaveWorld::Record);
}

TEST(PhWorldLinks, DestroyingAJointWakesAutoFreezeNeighboursOnly) {
    WorldHolder world;
    const float pivot[3] = {0, 0, 0};
    DynBody* dying = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* sleeper = MakeBoxBody(world, 1, 1, 1, 1, 2, 0, 0);
    DynBody* stubborn = MakeBoxBody(world, 1, 1, 1, 1, 4, 0, 0);
    DynConstraintCreateBall(world, pivot, sleeper, dying);
    DynConstraintCreateBall(world, pivot, stubborn, dying);
    // Being connected like the sleeper but with auto-freeze off, this body shows that the switch
    // decides which neighbours are woken.
    DynBodySetAutoFreeze(stubborn, 0);
    for (DynBody* body : {dying, sleeper, stubborn}) DynWorldFreezeBody(world, body);
    // Cleared before the callbacks are registered, because registering reports the current state
    // at once. The two entries expected next are these reports, and a third can come only from the
    // destruction.
    Activation::states.clear();
    DynBodySetAutoactiveCallback(sleeper, Activation::Record);
    DynBodySetAutoactiveCallback(dying, Activation::Record);
    ASSERT_EQ(Activation::states.size(), 2u);  // both told 0 at once
    // Destroying the body also destroys both ball joints, which is what wakes the neighbour and
    // brings the joint count to 0.
    DynDestroyBody(world, dying);
    // The sleeper woke (1); the dying body was not woken on its way out.
    ASSERT_EQ(Activation::states.size(), 3u);
    EXPECT_EQ(Activation::states[2], 1u);
    EXPECT_NE(Ph(sleeper)->m_activeNode, nullptr);
    EXPECT_EQ(Ph(stubborn)->m_activeNode, nullptr);
    EXPECT_EQ(world->m_jointCount, 0);
}
