// Capsules at rest and rolling, with the capsule closed forms and with the
// general walk they stand in for: a capsule lying on a box floor or in the
// groove between two others settles without rocking or creeping, and one
// rolled across a floor keeps its line, at any yaw and small tilt, in both
// solver forms and at 60 and 150 steps a second.
#include "contacts/phNarrowPhase.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

enum Scene { kOnFloor, kInGroove, kRolling };

struct Motion {
    float creep;  // horizontal travel over the last second
    float speed;  // at the end
    float spin;   // the most over the last second
    float side;   // rolling: the drift across the line it was sent along
};

// Restores the closed forms whatever the test does.
struct ClosedForm {
    explicit ClosedForm(bool on) : m_saved(g_phCapsuleClosedForm) { g_phCapsuleClosedForm = on; }
    ~ClosedForm() { g_phCapsuleClosedForm = m_saved; }
    bool m_saved;
};

Motion RunCapsule(Scene scene, int architecture, int rate, float yaw, float tilt, bool closed) {
    ClosedForm form(closed);
    WorldHolder world;
    DynSetPlatformArchitecture(world, architecture);
    DynSetSolverModel(world, 1);
    MakeBoxBody(world, 20, 1, 20, 0.0f, 0, -0.5f, 0);
    const float r = 0.25f;
    float y = r + 0.02f;
    if (scene == kInGroove) {
        // Two capsules lying along x 0.5 m apart; the third in between
        // rests on both, 0.5 r above their axes.
        for (const float z : {-0.25f, 0.25f})
            MakeBodyWith(world, DynCreateCapsule(world, r, 2.0f, nullptr), 0, 0, r, z);
        y = r + std::sqrt(4.0f * r * r - 0.0625f) + 0.02f;
    }
    DynCollision* shape = DynCreateCapsule(world, r, 1.5f, nullptr);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(shape, inertia, origin);
    DynBody* body = DynCreateBody(world, shape);
    DynReleaseCollision(world, shape);
    DynBodySetMassMatrix(body, 2.0f, 2.0f * inertia[0], 2.0f * inertia[1], 2.0f * inertia[2]);
    DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
    DynBodySetAutoFreeze(body, 0);
    // Lying along x, tilted about z (one end lower), then turned about y.
    const float c = std::cos(tilt), s = std::sin(tilt), cb = std::cos(yaw), sb = std::sin(yaw);
    const float m0[16] = {c * cb, s, -c * sb, 0, -s * cb, c, s * sb, 0, sb, 0, cb, 0, 0, y, 0, 1};
    DynBodySetMatrix(body, m0);
    if (scene == kRolling) {
        // Rolled across its axis at 2 m/s.
        const float v[3] = {2.0f * sb, 0.0f, 2.0f * cb};
        const float w[3] = {2.0f / r * cb, 0.0f, -2.0f / r * sb};
        DynBodySetVelocity(body, v);
        DynBodySetOmega(body, w);
    }
    const int steps = 3 * rate;
    Motion motion{0, 0, 0, 0};
    float m[16], v[3], w[3], from[2] = {0, 0};
    for (int step = 0; step < steps; step++) {
        DynUpdate(world, 1.0f / static_cast<float>(rate));
        DynBodyGetMatrix(body, m);
        DynBodyGetOmega(body, w);
        if (step == steps - rate - 1) {
            from[0] = m[12];
            from[1] = m[14];
        }
        if (step >= steps - rate)
            motion.spin = std::max(motion.spin, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
    }
    DynBodyGetVelocity(body, v);
    motion.creep = std::hypot(m[12] - from[0], m[14] - from[1]);
    motion.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Across the line it was sent along (x turned by the yaw).
    motion.side = std::fabs(m[12] * cb - m[14] * sb);
    return motion;
}

}  // namespace

TEST(CapsuleRest, LyingCapsulesSettleAndRollAsWithTheWalk) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const Scene scene : {kOnFloor, kRolling})
        for (int architecture : {0, 1})
            for (int rate : {60, 150})
                for (int k = 0; k < 3; k++) {
                    const float yaw = 6.2831853f * unit(rng);
                    // Up to 2 degrees one end low (none when rolling).
                    const float tilt = scene == kRolling ? 0.0f : 0.035f * unit(rng);
                    const Motion ours = RunCapsule(scene, architecture, rate, yaw, tilt, true);
                    const Motion walk = RunCapsule(scene, architecture, rate, yaw, tilt, false);
                    SCOPED_TRACE(testing::Message() << "scene " << scene << (architecture ? " SSE" : " scalar") << " "
                                                    << rate << " Hz, yaw " << yaw << ", tilt " << tilt);
                    if (scene == kRolling) {
                        // Straight: across its line no further than the walk
                        // keeps it, give or take a centimetre.
                        EXPECT_LE(ours.side, std::max(0.01f, 1.5f * walk.side));
                        continue;
                    }
                    EXPECT_LT(ours.creep, std::max(2.0e-3f, 1.5f * walk.creep));
                    EXPECT_LT(ours.speed, std::max(0.01f, 1.5f * walk.speed));
                    EXPECT_LT(ours.spin, std::max(0.05f, 1.5f * walk.spin));
                }
}

// In the groove between two capsules lying side by side (turned by up to
// 5 degrees, so that it lies between them: across their tops, where a
// round capsule has no dip to rest in and a tilt gives it a slope, it
// rolls on where the walk's facets hold it), still settling after 3 s
// about as the walk does. One placement rocks a little longer or shorter
// with any change to the solve (over 160 placements about one in seven
// still turns at 0.1 rad/s in the last second, with either), so the family
// is held to the walk on its sums, and each placement only to a bound
// that a capsule rolling out of the groove would pass.
TEST(CapsuleRest, CapsulesInAGrooveSettleAsWithTheWalk) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Motion oursSum{0, 0, 0, 0}, walkSum{0, 0, 0, 0};
    for (int architecture : {0, 1})
        for (int rate : {60, 150})
            for (int k = 0; k < 3; k++) {
                const float yaw = 0.087f * unit(rng), tilt = 0.035f * unit(rng);
                const Motion ours = RunCapsule(kInGroove, architecture, rate, yaw, tilt, true);
                const Motion walk = RunCapsule(kInGroove, architecture, rate, yaw, tilt, false);
                SCOPED_TRACE(testing::Message()
                             << (architecture ? "SSE " : "scalar ") << rate << " Hz, yaw " << yaw << ", tilt " << tilt);
                EXPECT_LT(ours.creep, 0.02f);
                EXPECT_LT(ours.speed, 0.1f);
                EXPECT_LT(ours.spin, 0.5f);
                oursSum.creep += ours.creep;
                oursSum.speed += ours.speed;
                oursSum.spin += ours.spin;
                walkSum.creep += walk.creep;
                walkSum.speed += walk.speed;
                walkSum.spin += walk.spin;
            }
    EXPECT_LT(oursSum.creep, std::max(0.02f, 1.5f * walkSum.creep));
    EXPECT_LT(oursSum.speed, std::max(0.08f, 1.5f * walkSum.speed));
    EXPECT_LT(oursSum.spin, std::max(0.4f, 1.5f * walkSum.spin));
}
