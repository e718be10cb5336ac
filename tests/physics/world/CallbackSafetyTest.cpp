// Callbacks that destroy or move bodies while the broad phase walks them:
// the leave-world report during a world box change, and the filter of a
// world ray cast.
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

struct Survey {
    static inline std::vector<const DynBody*> bodies;
    static void Collect(const DynBody* body) { bodies.push_back(body); }
};

std::vector<const DynBody*> AllBodies(const DynWorld* world) {
    Survey::bodies.clear();
    DynWorldForEachBodyDo(world, Survey::Collect);
    return Survey::bodies;
}

// Every body of the world sits in a cell and a box query around it finds it.
void ExpectAllFiled(const DynWorld* world) {
    for (const DynBody* body : AllBodies(world)) {
        ASSERT_NE(Ph(body)->m_broadPhaseCell, nullptr) << "a body was left out of the broad phase";
        const phBody* b = Ph(body);
        const float lo[3] = {b->m_minAABB.x, b->m_minAABB.y, b->m_minAABB.z};
        const float hi[3] = {b->m_maxAABB.x, b->m_maxAABB.y, b->m_maxAABB.z};
        Survey::bodies.clear();
        DynWorldForEachBodyInAABBDo(world, lo, hi, Survey::Collect);
        ASSERT_EQ(std::count(Survey::bodies.begin(), Survey::bodies.end(), body), 1);
    }
}

enum class OnLeave { DestroyIt, DestroyItAndTheNewest, BringItBack, DestroyEverything };

struct Leave {
    static inline const DynWorld* world = nullptr;
    static inline OnLeave action = OnLeave::DestroyIt;
    static inline int reports = 0;
    static inline std::vector<DynBody*> made;
    static void Report(const DynBody* body) {
        reports++;
        switch (action) {
            case OnLeave::DestroyIt: DynDestroyBody(world, body); break;
            case OnLeave::DestroyItAndTheNewest: {
                // The newest body is the last one the walk reaches.
                DynBody* newest = made.back();
                made.pop_back();
                if (newest != body) DynDestroyBody(world, newest);
                made.erase(std::remove(made.begin(), made.end(), body), made.end());
                DynDestroyBody(world, body);
                break;
            }
            case OnLeave::BringItBack: PlaceBody(body, 0, 0, 0); break;
            case OnLeave::DestroyEverything:
                if (reports == 1) DynDestroyAllBodies(world);
                break;
        }
    }
};

}  // namespace

TEST(CallbackSafety, WorldBoxChangeFilesEverySurvivorWhateverTheLeaveReportDoes) {
    const struct {
        OnLeave action;
        const char* name;
        bool survivors;
    } cases[] = {
        {OnLeave::DestroyIt, "destroy it", true},
        {OnLeave::DestroyItAndTheNewest, "destroy it and the newest", true},
        {OnLeave::BringItBack, "bring it back", true},
        {OnLeave::DestroyEverything, "destroy everything", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldHolder world;
        Leave::world = world;
        Leave::action = c.action;
        Leave::reports = 0;
        Leave::made.clear();
        DynSetBodyLeaveWorldEvent(world, Leave::Report);
        for (int i = 0; i < 60; i++)
            Leave::made.push_back(MakeBoxBody(world, 1, 1, 1, 0, -90.0f + static_cast<float>(i) * 3.0f, 0,
                                              static_cast<float>(i % 7) * 6.0f - 18.0f));
        const float lo[3] = {-40, -40, -40}, hi[3] = {40, 40, 40};
        DynSetWorldSize(world, lo, hi);
        EXPECT_GT(Leave::reports, 0);
        std::vector<const DynBody*> left = AllBodies(world);
        EXPECT_EQ(!left.empty(), c.survivors);
        ASSERT_NO_FATAL_FAILURE(ExpectAllFiled(world));
        if (c.action == OnLeave::BringItBack) {
            EXPECT_EQ(left.size(), 60u);
        }
        // The reset box of a destruction of everything re-files the same way.
        if (c.survivors) {
            DynDestroyAllBodies(world);
            EXPECT_TRUE(AllBodies(world).empty());
            EXPECT_EQ(world->m_broadPhase.GetRoot(), nullptr);
        }
    }
}

namespace {

enum class OnHit { Nothing, DestroyIt, MoveItAway, MoveItAlong, DestroyEverything };

struct Hits {
    static inline const DynWorld* world = nullptr;
    static inline OnHit action = OnHit::Nothing;
    static inline std::vector<const DynBody*> seen;
    static float Filter(const DynBody* body, const float*, int, void*, float) {
        seen.push_back(body);
        switch (action) {
            case OnHit::Nothing: break;
            case OnHit::DestroyIt: DynDestroyBody(world, body); break;
            case OnHit::MoveItAway: PlaceBody(body, 0, 60, 60); break;
            case OnHit::MoveItAlong: {
                // Up out of the ray but in the same cell, later in its order.
                float m[16];
                DynBodyGetMatrix(body, m);
                PlaceBody(body, m[12], 5, 0);
                break;
            }
            case OnHit::DestroyEverything: DynDestroyAllBodies(world); break;
        }
        return 1.0f;  // keep every hit of the segment coming
    }
};

}  // namespace

// Bodies strung along the ray across the root's midline share the root's
// lists, so the cast walks them one after another from a single list.
TEST(CallbackSafety, RayCastFilterMayDestroyOrMoveWhatItHits) {
    const struct {
        OnHit action;
        const char* name;
        size_t bodiesAfter;
    } cases[] = {
        {OnHit::Nothing, "nothing", 20},
        {OnHit::DestroyIt, "destroy it", 0},
        {OnHit::MoveItAway, "move it away", 20},
        {OnHit::MoveItAlong, "move it along its list", 20},
        {OnHit::DestroyEverything, "destroy everything", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldHolder world;
        Hits::world = world;
        Hits::action = c.action;
        Hits::seen.clear();
        std::vector<DynBody*> bodies;
        for (int i = 0; i < 20; i++) bodies.push_back(MakeBoxBody(world, 1, 1, 1, 0, -38.0f + 4.0f * i, 0, 0));
        ASSERT_EQ(Ph(bodies[0])->m_broadPhaseCell, world->m_broadPhase.GetRoot());
        const float a[3] = {-50, 0, 0}, b[3] = {50, 0, 0};
        DynWorldRayCast(world, a, b, Hits::Filter, nullptr, nullptr);
        // Every body heard of once, in the walk's order; those destroyed go
        // when the cast ends.
        EXPECT_EQ(Hits::seen.size(), 20u);
        EXPECT_EQ(std::set<const DynBody*>(Hits::seen.begin(), Hits::seen.end()),
                  std::set<const DynBody*>(bodies.begin(), bodies.end()));
        EXPECT_EQ(AllBodies(world).size(), c.bodiesAfter);
        ASSERT_NO_FATAL_FAILURE(ExpectAllFiled(world));
        if (c.action == OnHit::MoveItAway || c.action == OnHit::MoveItAlong) {
            Hits::seen.clear();
            DynWorldRayCast(world, a, b, Hits::Filter, nullptr, nullptr);
            EXPECT_TRUE(Hits::seen.empty());
        }
    }
}
