// Islands, freezing and waking: the rest thresholds by island size, islands
// that fall asleep together and wake together, auto-freeze, bodies at rest
// that are not moved, the joint-island collection, one integration per body
// and update, stale contacts and the vehicle sub-steps.
#include "physics/TestWorld.h"
#include "physics/world/TestJoint.h"
#include "world/phWorldIslands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Activation calls in order: (body, state).
struct Activations {
    static inline std::vector<std::pair<const DynBody*, unsigned>> calls;
    static inline std::vector<bool> rootInSet;
    static inline const DynBody* root = nullptr;
    static void Record(const DynBody* body, unsigned state) {
        calls.emplace_back(body, state);
        if (root) rootInSet.push_back(Ph(root)->m_activeNode != nullptr);
    }
    static void Watch(const DynBody* body) {
        DynBodySetAutoactiveCallback(body, Record);
        calls.clear();
        rootInSet.clear();
    }
};

struct Integrations {
    static inline std::map<const DynBody*, int> count;
    static void Record(const DynBody* body, const float*) { count[body]++; }
};

DynBody* Block(const DynWorld* world, float x) {
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, x, 0, 0);
    Activations::Watch(body);
    return body;
}

bool InSet(const DynBody* body) { return Ph(body)->m_activeNode != nullptr; }
bool Awake(const DynBody* body) { return (Ph(body)->m_flags & phBody::kActive) != 0; }

struct Push {
    static inline float force = 0.1f;
    static void Apply(const DynBody* b) {
        const float f[3] = {force, 0.0f, 0.0f};
        DynBodySetForce(b, f);
    }
};

struct Counts {
    static inline int forces = 0, transforms = 0;
    static void Force(const DynBody* body) {
        forces++;
        const float f[3] = {0.0f, -9.8f, 0.0f};
        DynBodySetForce(body, f);
    }
    static void Transform(const DynBody*, const float*) { transforms++; }
};

}  // namespace

TEST(PhIslands, RestThresholdsGrowWithTheIsland) {
    struct Case {
        int bodies;
        float k;
    } cases[] = {{1, 0.22f}, {2, 0.242f}, {16, 0.91899f}, {17, 1.0f}, {40, 1.0f}};
    for (const Case& c : cases) EXPECT_NEAR(phWorldIslandRestScale(c.bodies), c.k, 1e-4f) << c.bodies;
}

TEST(PhIslands, StaticBodiesLeaveTheActiveSetOnTheFirstUpdate) {
    WorldHolder world;
    DynBody* floor = MakeBoxBody(world, 10, 1, 10, 0, 0, -5, 0);
    Activations::Watch(floor);
    ASSERT_TRUE(InSet(floor));
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_FALSE(InSet(floor));
    EXPECT_FALSE(Awake(floor));
    ASSERT_EQ(Activations::calls.size(), 1u);
    EXPECT_EQ(Activations::calls[0].second, 0u);
}

TEST(PhIslands, ALoneBodyFreezesWhenAtRestAndWakesWhenAsked) {
    WorldHolder world;
    DynBody* body = Block(world, 0);
    DynUpdate(world, 1.0f / 60.0f);
    // No force, no motion: every test passes in the first step.
    EXPECT_FALSE(InSet(body));
    EXPECT_FALSE(Awake(body));
    ASSERT_EQ(Activations::calls.size(), 1u);
    EXPECT_EQ(Activations::calls[0].second, 0u);
    DynWorldUnfreezeBody(world, body);
    EXPECT_TRUE(InSet(body));
    ASSERT_EQ(Activations::calls.size(), 2u);
    EXPECT_EQ(Activations::calls[1].second, 1u);

    // A spin above the thresholds keeps it awake until damping has it at
    // rest.
    const float omega[3] = {0.0f, 0.5f, 0.0f};
    DynBodySetOmega(body, omega);
    int updates = 0;
    while (InSet(body) && updates < 10000) {
        DynUpdate(world, 1.0f / 60.0f);
        updates++;
    }
    EXPECT_GT(updates, 100);
    EXPECT_LT(updates, 10000);
}

TEST(PhIslands, HingedBodiesFreezeTogetherInSlotOrder) {
    WorldHolder world;
    DynBody* a = Block(world, 0);
    DynBody* b = Block(world, 3);
    const float pivot[3] = {1.5f, 0, 0}, pin[3] = {0, 1, 0};
    DynConstraintCreateHinge(world, pivot, pin, a, b);
    Activations::calls.clear();
    // The root is the one the active set meets first: the lower address.
    const DynBody* root = Ph(a) < Ph(b) ? a : b;
    const DynBody* member = root == a ? b : a;
    Activations::root = root;
    DynUpdate(world, 1.0f / 60.0f);
    Activations::root = nullptr;
    ASSERT_EQ(Activations::calls.size(), 2u);
    EXPECT_EQ(Activations::calls[0], std::make_pair(root, 0u));
    EXPECT_EQ(Activations::calls[1], std::make_pair(member, 0u));
    // Only the root still stood for the island in the set when it froze.
    EXPECT_EQ(Activations::rootInSet, (std::vector<bool>{true, true}));
    EXPECT_FALSE(InSet(a));
    EXPECT_FALSE(InSet(b));

    // Waking one member and moving it wakes the island in the next update.
    const float veloc[3] = {0.0f, 0.0f, 1.0f};
    DynBodySetVelocity(member, veloc);
    DynWorldUnfreezeBody(world, member);
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_TRUE(Awake(a));
    EXPECT_TRUE(Awake(b));
}

TEST(PhIslands, ABodyWithoutAutoFreezeKeepsItsIslandAwake) {
    WorldHolder world;
    DynBody* a = Block(world, 0);
    DynBody* b = Block(world, 3);
    DynBody* c = Block(world, 6);
    TestJoint::Attach(world, Ph(a), Ph(b));
    TestJoint::Attach(world, Ph(b), Ph(c));
    DynBodySetAutoFreeze(c, 0);
    for (int i = 0; i < 20; i++) DynUpdate(world, 1.0f / 60.0f);
    for (const DynBody* body : {a, b, c}) EXPECT_TRUE(Awake(body));
    for (const auto& call : Activations::calls) EXPECT_NE(call.second, 0u);
    // Cut loose, the other two freeze.
    DynBodySetAutoFreeze(c, 1);
    DynUpdate(world, 1.0f / 60.0f);
    for (const DynBody* body : {a, b, c}) EXPECT_FALSE(Awake(body));
}

TEST(PhIslands, AnAwakeIslandThatReachesASleepingBodyWakesItInTheSameUpdate) {
    WorldHolder world;
    DynBody* sleeper = Block(world, 3);
    DynUpdate(world, 1.0f / 60.0f);
    ASSERT_FALSE(Awake(sleeper));
    DynBody* mover = Block(world, 0);
    const float veloc[3] = {1.0f, 0.0f, 0.0f};
    DynBodySetVelocity(mover, veloc);
    // They come to touch: a joint between them is what a contact is to the
    // islands.
    TestJoint::Attach(world, Ph(mover), Ph(sleeper));
    Activations::calls.clear();
    Integrations::count.clear();
    DynBodySetTransformCallback(sleeper, Integrations::Record);
    DynUpdate(world, 1.0f / 60.0f);
    ASSERT_FALSE(Activations::calls.empty());
    EXPECT_EQ(Activations::calls[0], std::make_pair(static_cast<const DynBody*>(sleeper), 1u));
    EXPECT_TRUE(Awake(sleeper));
    EXPECT_EQ(Integrations::count[sleeper], 1);
}

TEST(PhIslands, EveryBodyOfAnIslandIsIntegratedOncePerUpdate) {
    WorldHolder world;
    // Three bodies, all in the active set, joined in a ring and kept moving.
    std::vector<DynBody*> bodies = {Block(world, 0), Block(world, 3), Block(world, 6)};
    for (int i = 0; i < 3; i++) TestJoint::Attach(world, Ph(bodies[i]), Ph(bodies[(i + 1) % 3]));
    for (DynBody* body : bodies) DynBodySetTransformCallback(body, Integrations::Record);
    Integrations::count.clear();
    const float veloc[3] = {0.0f, 1.0f, 0.0f};
    for (int update = 1; update <= 5; update++) {
        for (DynBody* body : bodies) DynBodySetVelocity(body, veloc);
        DynUpdate(world, 1.0f / 60.0f);
        for (DynBody* body : bodies) EXPECT_EQ(Integrations::count[body], update);
    }
    // One root stands for the island.
    int inSet = 0;
    for (DynBody* body : bodies) inSet += InSet(body);
    EXPECT_EQ(inSet, 1);
}

TEST(PhIslands, ABodyAtRestUnderSmallForcesIsNotMoved) {
    WorldHolder world;
    DynBody* body = Block(world, 0);
    DynBodySetAutoFreeze(body, 0);
    DynUpdate(world, 1.0f / 60.0f);
    ASSERT_TRUE(Ph(body)->m_flags & phBody::kAtRest);
    // A stored velocity, and a force under the limit (2.64 x 0.01 > a^2).
    Ph(body)->m_veloc = phVector(0.5f, 0.0f, 0.0f, 0.0f);
    DynBodySetForceAndTorqueCallback(body, Push::Apply);
    for (int i = 0; i < 10; i++) DynUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(Ph(body)->m_matrix.m_posit.x, 0.0f);
    // Above it (0.2^2 > 0.0264) the body moves.
    Push::force = 0.2f;
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_GT(Ph(body)->m_matrix.m_posit.x, 0.0f);
    EXPECT_FALSE(Ph(body)->m_flags & phBody::kAtRest);
}

TEST(PhIslands, JointIslandCollection) {
    WorldHolder world;
    phWorld* w = world.get();
    // A chain a - b - floor - c: the static floor does not spread the
    // island, so from a's joint only a - b and b - floor are reached.
    DynBody* a = Block(world, 0);
    DynBody* b = Block(world, 3);
    DynBody* floor = MakeBoxBody(world, 1, 1, 1, 0, 6, 0, 0);
    DynBody* c = Block(world, 9);
    TestJoint* ab = TestJoint::Attach(world, Ph(a), Ph(b));
    TestJoint* bf = TestJoint::Attach(world, Ph(b), Ph(floor));
    TestJoint* fc = TestJoint::Attach(world, Ph(floor), Ph(c));
    phConstraint* out[8];
    EXPECT_EQ(phWorldCollectJointIsland(w, ab, out, 0), 0);
    EXPECT_EQ(phWorldCollectJointIsland(w, ab, out, 1), 1);
    EXPECT_EQ(out[0], ab);
    EXPECT_EQ(phWorldCollectJointIsland(w, ab, out, 8), 2);
    EXPECT_EQ(phWorldCollectJointIsland(w, fc, out, 8), 1);
    for (phConstraint* joint :
         {static_cast<phConstraint*>(ab), static_cast<phConstraint*>(bf), static_cast<phConstraint*>(fc)})
        EXPECT_EQ(joint->m_stepStamp & phWorld::kVisitMark, 0);

    // A hub with more joints pending than a fixed stack of 2048 would hold.
    DynBody* hub = Block(world, 20);
    std::vector<TestJoint*> spokes;
    for (int i = 0; i < 3000; i++) spokes.push_back(TestJoint::Attach(world, Ph(hub), nullptr));
    std::vector<phConstraint*> all(4000);
    EXPECT_EQ(phWorldCollectJointIsland(w, spokes[0], all.data(), 4000), 3000);
    EXPECT_EQ(phWorldCollectJointIsland(w, spokes[0], all.data(), 10), 10);
    for (TestJoint* joint : spokes) ASSERT_EQ(joint->m_stepStamp & phWorld::kVisitMark, 0);
}

TEST(PhIslands, AContactNoPairRefreshedIsDestroyedOnceAtTheEndOfTheUpdate) {
    WorldHolder world;
    DynBody* a = Block(world, 0);
    DynBody* b = Block(world, 3);
    DynBodySetAutoFreeze(a, 0);
    // A contact between two awake bodies that the pair pass did not
    // refresh: both bodies' rings lead to it in the island walk.
    phContact* contact = phWorldCreateContact(world.get());
    phWorldAttachJoint(world.get(), contact, Ph(a), Ph(b));
    const int joints = world->m_jointCount;
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(world->m_jointCount, joints - 1);
    EXPECT_EQ(Ph(a)->m_firstLink, nullptr);
    EXPECT_EQ(Ph(b)->m_firstLink, nullptr);
    EXPECT_EQ(world->m_staleContacts.GetCount(), 0);
}

TEST(PhIslands, VehicleIslandsAdvanceInSubSteps) {
    WorldHolder world;
    DynBody* chassis = Block(world, 0);
    DynBodySetAutoFreeze(chassis, 0);
    DynBodySetForceAndTorqueCallback(chassis, Counts::Force);
    DynBodySetTransformCallback(chassis, Counts::Transform);
    const float up[3] = {0, 1, 0};
    DynConstraintCreateVehicle(world, up, chassis);
    DynUpdate(world, 1.0f / 60.0f);
    // 1/60 s at 179 sub-steps a second: three of 1/180 s. The force pass and
    // the two intermediate sub-steps ask for forces; only the last sub-step
    // tells where the body went; the main pass does not move it again.
    EXPECT_EQ(Counts::forces, 3);
    EXPECT_EQ(Counts::transforms, 1);
    float veloc[3];
    DynBodyGetVelocity(chassis, veloc);
    EXPECT_NEAR(veloc[1], -9.8f / 60.0f, 1e-3f);
    EXPECT_LT(Ph(chassis)->m_matrix.m_posit.y, 0.0f);
}

TEST(PhIslands, AVehicleIslandKeepsItsContactsThroughItsSubSteps) {
    // A chassis resting on a floor: its contact is refreshed between the
    // sub-steps, so it carries the chassis in every one of them and stays.
    for (int architecture : {0, 1}) {
        WorldHolder world;
        DynSetPlatformArchitecture(world, architecture);
        MakeBoxBody(world, 10, 1, 10, 0.0f, 0, 0, 0);
        DynBody* chassis = MakeBoxBody(world, 2, 1, 1, 0.0f, 0, 1.02f, 0);
        DynBodySetMassMatrix(chassis, 1.0f, 0.2f, 0.4f, 0.4f);
        DynBodySetForceAndTorqueCallback(chassis, Counts::Force);
        DynBodySetAutoFreeze(chassis, 0);
        const float up[3] = {0, 1, 0};
        DynConstraintCreateVehicle(world, up, chassis);
        for (int step = 0; step < 120; step++) DynUpdate(world, 1.0f / 60.0f);
        EXPECT_NEAR(Ph(chassis)->m_matrix.m_posit.y, 1.0f, 0.02f) << "architecture " << architecture;
        float veloc[3];
        DynBodyGetVelocity(chassis, veloc);
        EXPECT_NEAR(veloc[1], 0.0f, 0.05f) << "architecture " << architecture;
    }
}

// A sleeping board on the floor, woken by a heavy box landing on it: its
// floor contact was not refreshed in that update (nothing is tested for
// bodies asleep at the pair pass), yet still holds, as the board has not
// moved since. Dropped as stale, the board had no floor under it for that
// step and the box drove it 3 to 4 cm (of 3) into the floor. Asleep or
// kept awake, the board must end up alike.
TEST(PhIslands, ASleepingBodyWokenByALandingKeepsItsContacts) {
    auto sunk = [](int architecture, int rate, float drop, bool sleeps) {
        TestWorld world(architecture);
        SetWorldRoom(world, 500);
        MakeBoxBody(world, 120, 1, 40, 0.0f, 0, -0.5f, 0);
        const float t = 0.03f, step = 1.0f / static_cast<float>(rate);
        auto box = [&](float sx, float sy, float sz, float mass, float y) {
            DynBody* body = MakeBoxBody(world, sx, sy, sz, mass, 0.0f, y, 0.0f);
            DynBodySetMassMatrix(body, mass, mass * (sy * sy + sz * sz) / 12.0f, mass * (sx * sx + sz * sz) / 12.0f,
                                 mass * (sx * sx + sy * sy) / 12.0f);
            DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
            DynBodySetAutoFreeze(body, sleeps ? 1 : 0);
            return body;
        };
        DynBody* board = box(0.6f, t, 0.5f, 1.0f, 0.5f * t + 0.001f);
        for (int s = 0; s < rate; s++) DynUpdate(world, step);
        EXPECT_EQ(Awake(board), !sleeps);
        box(0.48f, 0.3f, 0.4f, 80.0f, t + 0.151f + drop);
        float lowest = 1.0f, m[16];
        for (int s = 0; s < 2 * rate; s++) {
            DynUpdate(world, step);
            DynBodyGetMatrix(board, m);
            lowest = std::min(lowest, m[13] - 0.5f * t);
        }
        return -lowest;
    };
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150})
            for (float drop : {0.1f, 0.4f}) {
                SCOPED_TRACE(testing::Message()
                             << rate << " Hz, dropped " << drop << " m, " << (architecture ? "SSE" : "scalar"));
                EXPECT_LT(sunk(architecture, rate, drop, true), sunk(architecture, rate, drop, false) + 0.008f);
            }
}

// A box asleep on a static platform that is moved by hand from under it
// (its box still overlapping the platform's) and then woken: the contact
// it slept with no longer holds, and kept, the box stayed in the air on it
// and fell asleep there again. It must tip off and fall.
TEST(PhIslands, ABodyWokenAfterItsSupportWasMovedAwayFalls) {
    for (int architecture = 0; architecture < 2; architecture++)
        for (int rate : {60, 150})
            for (float shift : {1.05f, 1.15f, 1.24f}) {
                SCOPED_TRACE(testing::Message()
                             << "architecture " << architecture << ", " << rate << " Hz, shift " << shift);
                TestWorld world(architecture);
                SetWorldRoom(world, 500);
                SetDefaultContact(world, 0.5f, 0.0f);
                MakeBoxBody(world, 40, 1, 40, 0.0f, 0, -0.5f, 0);
                DynBody* platform = MakeBoxBody(world, 2, 0.2f, 2, 0.0f, 0, 0.9f, 0);
                DynBody* box = MakeBoxBody(world, 0.5f, 0.2f, 0.5f, 1.0f, 0, 1.102f, 0);
                DynBodySetMassMatrix(box, 1.0f, 0.29f / 12.0f, 0.5f / 12.0f, 0.29f / 12.0f);
                DynBodySetForceAndTorqueCallback(box, FallUnderGravity);
                DynBodySetAutoFreeze(box, 1);
                const float step = 1.0f / static_cast<float>(rate);
                for (int s = 0; s < rate && Awake(box); s++) DynUpdate(world, step);
                ASSERT_FALSE(Awake(box));
                float m[16];
                DynBodyGetMatrix(platform, m);
                m[12] = shift;
                DynBodySetMatrix(platform, m);
                DynCollision* round = DynCreateSphere(world, 0.025f, 0.025f, 0.025f, nullptr);
                DynBody* ball = DynCreateBody(world, round);
                DynReleaseCollision(world, round);
                DynBodySetMassMatrix(ball, 0.05f, 1.25e-5f, 1.25e-5f, 1.25e-5f);
                const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.232f, 0, 1};
                DynBodySetMatrix(ball, at);
                DynBodySetForceAndTorqueCallback(ball, FallUnderGravity);
                const float fall[3] = {0.0f, -1.5f, 0.0f};
                DynBodySetVelocity(ball, fall);
                for (int s = 0; s < 3 * rate; s++) DynUpdate(world, step);
                DynBodyGetMatrix(box, m);
                EXPECT_LT(m[13], 0.5f);
            }
}
