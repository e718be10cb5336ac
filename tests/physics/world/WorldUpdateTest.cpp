// The world through the interface: creation and destruction, the update's
// clamp and sub-steps, deferred destruction, the world's settings, pools and
// ids.
#include "physics/core/CountingHooks.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Drives a world through its C interface and reads the outcome back from that interface, from the
// engine's own fields and from callbacks. Force callbacks serve as probes: they count sub-steps,
// or destroy bodies and joints while the update is still running, and destructor callbacks log the
// order in which things go. The callbacks take no context argument, so their state sits in static
// members that outlive each test. A test therefore resets the counters and the log it reads before
// it calls DynUpdate.
struct Counter {
    static inline int calls = 0;
    static void Count(const DynBody*) { calls++; }
};

// An event log shared by the destruction tests.
struct Log {
    static inline std::vector<std::string> events;
    static void BodyGone(const DynBody* body) {
        // The user data here is a small integer stored as a pointer, not an address: a body given
        // 7 logs "body 7". The body's user data must still be readable when its destructor
        // callback runs.
        events.push_back("body " + std::to_string(reinterpret_cast<std::uintptr_t>(DynBodyGetUserData(body))));
    }
    static void JointGone(const DynJoint*) { events.push_back("joint"); }
};

// What the force callbacks of the destruction tests do.
struct Script {
    static inline DynWorld* world = nullptr;
    static inline const DynBody* victim = nullptr;
    static inline const DynJoint* joint = nullptr;
    static inline int calls = 0;
    static inline bool victimAliveInCallback = false;
    static void DestroyVictim(const DynBody* body) {
        calls++;
        // The victim is set to null after the first request, so later sub-steps only add to calls
        // and never hand a destroyed body to the interface.
        if (!victim) return;
        DynDestroyBody(world, victim);
        DynDestroyBody(world, victim);  // twice in one sub-step: destroyed once
        if (joint) DynDestroyJoint(world, joint);
        // Still there for the rest of the sub-step.
        victimAliveInCallback = DynBodyGetUserData(victim) == reinterpret_cast<void*>(7) && body != nullptr;
        victim = nullptr;
        joint = nullptr;
    }
    static void DestroyAll(const DynBody*) {
        calls++;
        // Each of the five bodies has this callback, so the request is repeated within one
        // sub-step and the repeats must do no harm.
        DynDestroyAllBodies(world);
    }
};

}  // namespace

TEST(DynWorld, CreateUpdateDestroyThroughTheCallersHooks) {
    {
        // The hooks belong to this inner block: the world that allocates through them is destroyed
        // before they go out of scope, and the second world is made after that.
        ScopedCountingHooks hooks;
        DynWorld* world = DynCreate(CountingHooks::Malloc, CountingHooks::Free);
        phMallocHook mallocHook;
        phFreeHook freeHook;
        phGetMemoryAllocators(&mallocHook, &freeHook);
        EXPECT_EQ(mallocHook, CountingHooks::Malloc);
        EXPECT_EQ(freeHook, CountingHooks::Free);
        int afterCreate = CountingHooks::mallocCalls;
        EXPECT_GT(afterCreate, 0);
        // A grid of 20 by 10 unit boxes, 3 apart, so none touch at the start: i = 47 lands at x =
        // 21, z = 6. Each third body also gets a hinge to the world.
        for (int i = 0; i < 200; i++) {
            DynBody* body =
                MakeBoxBody(world, 1, 1, 1, 1, static_cast<float>(i % 20) * 3.0f, 0, static_cast<float>(i / 20) * 3.0f);
            if (i % 3 == 0) {
                const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
                DynConstraintCreateHinge(world, pivot, pin, body, nullptr);
            }
        }
        for (int i = 0; i < 10; i++) DynUpdate(world, 1.0f / 60.0f);
        // The bodies and hinges are still in the world here; nothing destroyed them one by one.
        DynDestroy(world);
        DynDestroy(nullptr);  // ignored
    }
    // A null hook installs both defaults.
    DynWorld* world = DynCreate(nullptr, CountingHooks::Free);
    phFreeHook freeHook;
    // Either output may be left out: a null pointer skips the malloc hook.
    phGetMemoryAllocators(nullptr, &freeHook);
    EXPECT_NE(freeHook, CountingHooks::Free);
    DynDestroy(world);
}

TEST(DynWorld, UpdateClampsItsStepAndSplitsItIntoSubSteps) {
    // The step is first held to 1/60 s, then cut into equal parts no longer than the rate allows,
    // with the count rounded up. At rate 150 a step of 1/60 is 2.5 longest parts, so it takes 3;
    // at 250 a step of 1 s becomes 1/60, which is 4.17 parts, so 5. Zero and negative steps become
    // 0.001 s.
    struct Case {
        float rate;  // minimum frame rate; 0 leaves the default
        float step;
        int subSteps;
        float subStep;
    } cases[] = {
        {0, 1.0f / 60.0f, 1, 1.0f / 60.0f},
        {0, 1.0f / 120.0f, 1, 1.0f / 120.0f},
        {50, 1.0f / 60.0f, 1, 1.0f / 60.0f},
        {150, 1.0f / 60.0f, 3, (1.0f / 60.0f) / 3.0f},
        {150, 1.0f / 120.0f, 2, (1.0f / 120.0f) / 2.0f},
        {250, 1.0f / 60.0f, 5, (1.0f / 60.0f) / 5.0f},
        {250, 1.0f / 120.0f, 3, (1.0f / 120.0f) / 3.0f},
        {250, 1.0f, 5, (1.0f / 60.0f) / 5.0f},
        {0, 0.0f, 1, 0.001f},
        {0, -1.0f, 1, 0.001f},
        // A step that is not finite is refused: nothing is stepped.
        {0, std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
        {0, std::numeric_limits<float>::infinity(), 0, 0.0f},
        {0, -std::numeric_limits<float>::infinity(), 0, 0.0f},
        {0, 1.0f, 1, 1.0f / 60.0f},
        {0, 0.25f, 1, 1.0f / 60.0f},
    };
    for (const Case& c : cases) {
        // A new world for each case, so neither the rate nor the time step of one case carries
        // over into the next.
        WorldHolder world;
        if (c.rate > 0) DynSetMinimumFrameRate(world, c.rate);
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
        DynBodySetForceAndTorqueCallback(body, Counter::Count);
        DynBodySetAutoFreeze(body, 0);  // a body without force would go to sleep
        Counter::calls = 0;
        DynUpdate(world, c.step);
        EXPECT_EQ(Counter::calls, c.subSteps) << c.rate << " " << c.step;
        // Compared exactly: the table derives its values with the same float division, so a
        // sub-step computed another way could differ in the last bit.
        EXPECT_EQ(DynGetTimeStep(world), c.subStep) << c.rate << " " << c.step;
        // A refused step has a sub-step of 0, which has no finite inverse to compare.
        if (c.subSteps > 0) {
            EXPECT_EQ(world->m_invTimeStep, 1.0f / c.subStep);
        }
    }
}

TEST(DynWorld, MinimumFrameRateSetsTheLongestSubStep) {
    // The rate is held between 60 and 1000: 59 gives the same 1/60 s as 60, and 2000 the same
    // 0.001 s as 1000. Between the two the longest sub-step is 1 / rate, so 100 gives 0.01 s.
    struct Case {
        float rate, maxStep;
    } cases[] = {{59.0f, 1.0f / 60.0f}, {60.0f, 1.0f / 60.0f}, {100.0f, 0.01f}, {1000.0f, 0.001f}, {2000.0f, 0.001f}};
    WorldHolder world;
    EXPECT_EQ(world->m_maxTimeStep, 1.0f / 60.0f);
    for (const Case& c : cases) {
        DynSetMinimumFrameRate(world, c.rate);
        EXPECT_EQ(world->m_maxTimeStep, c.maxStep) << c.rate;
    }
}

TEST(DynWorld, BodyAndJointDestroyedInsideAnUpdateGoWhenTheSubStepEnds) {
    WorldHolder world;
    DynSetMinimumFrameRate(world, 150);  // three sub-steps
    DynBody* victim = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* other = MakeBoxBody(world, 1, 1, 1, 1, 5, 0, 0);
    DynBodySetUserData(victim, reinterpret_cast<void*>(7));
    DynBodySetUserData(other, reinterpret_cast<void*>(8));
    DynBodySetDestructorCallback(victim, Log::BodyGone);
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    // One hinge is destroyed by name in the callback and the other has to go along with its body;
    // the log tells the two ways apart by their place.
    DynJoint* between = DynConstraintCreateHinge(world, pivot, pin, victim, other);
    DynJoint* alone = DynConstraintCreateHinge(world, pivot, pin, victim, nullptr);
    DynJointSetDestructor(between, Log::JointGone);
    DynJointSetDestructor(alone, Log::JointGone);
    // The destroying callback sits on the body that survives, so it runs in each of the three
    // sub-steps.
    DynBodySetForceAndTorqueCallback(other, Script::DestroyVictim);
    DynBodySetForceAndTorqueCallback(victim, Counter::Count);
    DynBodySetAutoFreeze(other, 0);

    Log::events.clear();
    Script::world = world.get();
    Script::victim = victim;
    Script::joint = between;
    Script::calls = 0;
    // The victim's own callback may run before or after the one that destroys it, so the check
    // below accepts 0 or 1 calls.
    Counter::calls = 0;
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_TRUE(Script::victimAliveInCallback);
    EXPECT_EQ(Script::calls, 3);
    // The victim took part in the first sub-step only.
    EXPECT_LE(Counter::calls, 1);
    // Joints first, then the body (taking its other joint along), once.
    ASSERT_EQ(Log::events.size(), 3u);
    // The hinge named in the callback goes first, then the body reports, then its remaining hinge.
    // The second DynDestroyBody call for the same victim adds no entry.
    EXPECT_EQ(Log::events[0], "joint");
    EXPECT_EQ(Log::events[1], "body 7");
    EXPECT_EQ(Log::events[2], "joint");
    EXPECT_EQ(world->m_bodyCount, 1);
    EXPECT_EQ(world->m_jointCount, 0);
    // Destroying the shared hinge also has to unlink it from the body that stays, or that body
    // would keep a link to a joint that is gone.
    EXPECT_EQ(Ph(other)->m_firstLink, nullptr);
    // Between updates destruction is immediate.
    DynBodySetDestructorCallback(other, Log::BodyGone);
    DynDestroyBody(world, other);
    EXPECT_EQ(Log::events.back(), "body 8");
    EXPECT_EQ(world->m_bodyCount, 0);
}

TEST(DynWorld, DestroyAllBodiesInsideAnUpdateIsDeferredToo) {
    WorldHolder world;
    const float lo[3] = {-300, -300, -300}, hi[3] = {300, 300, 300};
    // The last check reads 100 instead of this 300: destroying all bodies also drops the size set
    // here.
    DynSetWorldSize(world, lo, hi);
    for (int i = 0; i < 5; i++) {
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, static_cast<float>(i) * 2.0f, 0, 0);
        // The first callback to run already asks for the destruction of all five, and the other
        // four must still be called on live bodies.
        DynBodySetForceAndTorqueCallback(body, Script::DestroyAll);
    }
    Script::world = world.get();
    Script::calls = 0;
    DynUpdate(world, 1.0f / 60.0f);
    // Every callback of the sub-step ran on live bodies.
    EXPECT_EQ(Script::calls, 5);
    EXPECT_EQ(world->m_bodyCount, 0);
    EXPECT_EQ(world->m_bodyTree.GetCount(), 0);
    EXPECT_EQ(world->m_broadPhase.m_maxBox.y, 100.0f);
}

TEST(DynWorld, SettingsAndUserData) {
    WorldHolder world;
    EXPECT_EQ(DynWorldGetVersion(world), 153);
    EXPECT_EQ(world->m_solverArchitecture, 1);  // x86-64 always has SSE2
    DynSetPlatformArchitecture(world, 0);
    EXPECT_EQ(world->m_solverArchitecture, 0);
    // Any request above the SSE2 solver's 1 is brought down to it.
    DynSetPlatformArchitecture(world, 2);
    EXPECT_EQ(world->m_solverArchitecture, 1);
    DynSetSolverModel(world, -3);
    EXPECT_EQ(world->m_solverModel, 0);
    DynSetSolverModel(world, 4);
    EXPECT_EQ(world->m_solverModel, 4);
    // The friction model keeps a negative value, while the solver model above turns -3 into 0.
    DynSetFrictionModel(world, -2);
    EXPECT_EQ(world->m_frictionModel, -2);
    // A floor below 0.01 is raised to 0.01.
    phWorldSetFrictionFloor(world.get(), 0.001f);
    EXPECT_EQ(world->m_frictionFloor, 0.01f);
    EXPECT_EQ(world->m_userData, nullptr);

    // User data words hold addresses.
    struct Payload {
        int value = 5;
    } payload;
    DynWorldSetUserData(world, &payload);
    EXPECT_EQ(static_cast<Payload*>(DynWorldGetUserData(world))->value, 5);
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBodySetUserData(body, &payload);
    EXPECT_EQ(DynBodyGetUserData(body), &payload);
    EXPECT_EQ(DynBodyGetWorld(body), world.get());
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    DynJoint* joint = DynConstraintCreateHinge(world, pivot, pin, body, nullptr);
    DynJointSetUserData(joint, &payload);
    EXPECT_EQ(static_cast<Payload*>(DynJointGetUserData(joint))->value, 5);
    EXPECT_EQ(DynJointGetCollisionState(joint), 0);
    // The state is kept as a flag, so 5 reads back as 1.
    DynJointSetCollisionState(joint, 5);
    EXPECT_EQ(DynJointGetCollisionState(joint), 1);
}

TEST(DynWorld, BodiesGetIdsAndPoolSlotsThatAreNeverGivenBack) {
    WorldHolder world;
    // With mass 0 the helper sets no mass matrix, which leaves the body static with an inverse
    // mass of 0.
    DynBody* first = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(Ph(first)->m_bodyId, 1);
    // A new body is static, active, at rest and in the active set.
    EXPECT_EQ(Ph(first)->m_flags, 0x17);
    EXPECT_EQ(Ph(first)->m_invMass.w, 0.0f);
    EXPECT_NE(Ph(first)->m_activeNode, nullptr);
    DynDestroyBody(world, first);
    DynBody* second = MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0);
    // Ids go on counting although the slot is reused, so the same address can stand for two bodies
    // with different ids.
    EXPECT_EQ(Ph(second)->m_bodyId, 2);
    EXPECT_EQ(second, first);  // the slot handed back is reused
    std::vector<DynBody*> bodies;
    // With the second body these make 64, which fills the first block; the next body opens
    // another.
    for (int i = 0; i < 63; i++) bodies.push_back(MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(world->m_bodyPool.GetBlockCount(), 1);
    bodies.push_back(MakeBoxBody(world, 1, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(world->m_bodyPool.GetBlockCount(), 2);
    for (DynBody* body : bodies) DynDestroyBody(world, body);
    // Destroying 64 bodies leaves both blocks with the pool.
    EXPECT_EQ(world->m_bodyPool.GetBlockCount(), 2);
    // The new static body leaves the active set on the next update.
    EXPECT_EQ(world->m_activeBodies.GetCount(), 1);
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(world->m_activeBodies.GetCount(), 0);
    EXPECT_EQ(DynBodyGetSleepingState(second), 0);
}
