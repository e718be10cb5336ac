// The broad phase against brute force: the pairs it hands on, its box
// queries and its ray casts, with its cell tree checked after every step;
// the world box, bodies leaving it, the force pass and moves made from
// inside the pair pass.
#include "collision/phCollision.h"
#include "collision/phCollisionSphere.h"
#include "collision/phContactPoint.h"
#include "core/phGeometry.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// One step moves a body by a sixtieth of its speed: 15 units per second gives 0.25, and the 300
// used in the leaving test gives 5.
const float kStep = 1.0f / 60.0f;

typedef std::pair<phBody*, phBody*> Pair;

// Sorts the two by address, so a pair met as (a, b) or (b, a) is the same key in the sets compared
// below.
Pair Ordered(phBody* a, phBody* b) { return a < b ? Pair(a, b) : Pair(b, a); }

// The pair handler is a plain function, so its results go to a static list that must be cleared
// before each update. A vector rather than a set, so a pair handed on twice stays visible.
struct Pairs {
    static inline std::vector<Pair> found;
    static void Collect(phWorld*, phBody* a, phBody* b) { found.push_back(Ordered(a, b)); }
};

// Every cell's lists are sorted by the current box minima, hold each body
// of the cell once and agree with its body count; every body sits in the
// deepest cell whose square holds its box.
void ExpectConsistentCells(DynWorld* world) {
    // The ASSERT macros return from this function only. A caller that must stop on a failure wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    phBroadPhase& bp = world->m_broadPhase;
    // Adds up the bodies of the cells reachable from the root. The final comparison with the
    // world's body count catches a body that was never filed or sits in a cell cut off from the
    // tree.
    int filed = 0;
    std::vector<phBroadPhaseCell*> stack;
    if (bp.GetRoot()) stack.push_back(bp.GetRoot());
    while (!stack.empty()) {
        phBroadPhaseCell* cell = stack.back();
        stack.pop_back();
        int children = 0;
        for (phBroadPhaseCell* child : cell->m_children)
            if (child) {
                children++;
                ASSERT_EQ(child->m_parent, cell);
                ASSERT_EQ(child->m_level, cell->m_level + 1);
                stack.push_back(child);
            }
        ASSERT_EQ(children, cell->m_childCount);
        // A cell without bodies may stay as long as it has children, because it is the path to
        // them.
        ASSERT_TRUE(cell->m_bodyCount > 0 || cell->m_childCount > 0) << "an empty cell was kept";
        for (int axis = 0; axis < 3; axis++) {
            const phSortList& list = cell->m_lists[axis].m_list;
            ASSERT_EQ(list.GetCount(), cell->m_bodyCount);
            float previous = -1e30f;
            double sum = 0.0;
            for (const phSortList::phListNode* node = list.GetFirst(); node; node = node->GetNext()) {
                const phSortArrayEntry& entry = node->GetInfo();
                ASSERT_GE(entry.m_key, previous);
                previous = entry.m_key;
                // Compared without tolerance: the key is a copy of the box minimum, so it has to
                // be rewritten whenever the box changes.
                ASSERT_EQ(entry.m_key, entry.m_body->m_minAABB[axis]);
                ASSERT_EQ(entry.m_body->m_broadPhaseCell, cell);
                // A body has one node pointer per axis, so a second entry for the same body in
                // this list would fail here.
                ASSERT_EQ(entry.m_body->m_sortNode[axis], node);
                sum += entry.m_key;
            }
            // The stored sum may carry rounding error, so the tolerance grows with its size: a sum
            // of 5000 may be off by about 5.
            EXPECT_NEAR(cell->m_lists[axis].m_sum, sum, 1e-3 * (1.0 + std::fabs(sum)));
        }
        filed += cell->m_bodyCount;
        for (const phSortList::phListNode* node = cell->m_lists[0].m_list.GetFirst(); node; node = node->GetNext()) {
            const phBody* body = node->GetInfo().m_body;
            // The root is exempt because it also holds bodies that reach outside the world's
            // square. Only x and z are checked, since cells do not divide the height.
            if (cell->m_parent) {
                ASSERT_GE(body->m_minAABB.x, cell->m_origin[0]);
                ASSERT_LE(body->m_maxAABB.x, cell->m_origin[0] + cell->m_size);
                ASSERT_GE(body->m_minAABB.z, cell->m_origin[2]);
                ASSERT_LE(body->m_maxAABB.z, cell->m_origin[2] + cell->m_size);
            }
            // Not deeper: the body crosses a midline, or the level is the last.
            if (cell->m_level < phBroadPhaseCell::kMaxLevel) {
                float hx = cell->m_origin[0] + cell->m_size * 0.5f, hz = cell->m_origin[2] + cell->m_size * 0.5f;
                bool insideSquare =
                    body->m_minAABB.x >= cell->m_origin[0] && body->m_maxAABB.x <= cell->m_origin[0] + cell->m_size &&
                    body->m_minAABB.z >= cell->m_origin[2] && body->m_maxAABB.z <= cell->m_origin[2] + cell->m_size;
                // A box that merely touches a midline counts as crossing it. With the midline at
                // 50, a box from 49 to 50 is neither wholly above nor wholly below, so it may stay
                // in this cell.
                bool crosses = !(body->m_minAABB.x > hx || body->m_maxAABB.x < hx) ||
                               !(body->m_minAABB.z > hz || body->m_maxAABB.z < hz);
                // Below the root the square was asserted above, so there only a crossing excuses
                // the body. In the root, reaching outside the square is the other excuse.
                ASSERT_TRUE(crosses || !insideSquare) << "body could go deeper at level " << cell->m_level;
            }
        }
    }
    ASSERT_EQ(filed, world->m_bodyCount);
}

// A mixed scene: moving dynamic boxes, and some static, sleeping and null
// bodies.
struct Scene {
    std::vector<DynBody*> bodies;
    // Runs as the force callback of the moving bodies, which keeps them inside the world for the
    // whole run. The product of position and velocity is positive only while the body heads
    // outward, so it is turned once: at x = 81 with speed 10 it gets -10, and the next call sees a
    // negative product and leaves it alone.
    static void Bounce(const DynBody* body) {
        // Turn round before the world's edge.
        float m[16], v[3];
        DynBodyGetMatrix(body, m);
        DynBodyGetVelocity(body, v);
        bool turned = false;
        for (int k = 0; k < 3; k++)
            if (std::fabs(m[12 + k]) > 80.0f && m[12 + k] * v[k] > 0.0f) {
                v[k] = -v[k];
                turned = true;
            }
        if (turned) DynBodySetVelocity(body, v);
    }
};

// The first `moving` bodies are live, the rest static or asleep. C++ leaves the order of
// evaluating function arguments open, so one seed can build different scenes under different
// compilers; expectations have to be computed from the scene itself.
Scene BuildScene(DynWorld* world, std::mt19937& rng, int count, int moving) {
    Scene scene;
    std::uniform_real_distribution<float> position(-70.0f, 70.0f), size(0.3f, 4.0f), speed(-15.0f, 15.0f),
        angle(-3.0f, 3.0f), unit(0.0f, 1.0f);
    for (int i = 0; i < count; i++) {
        bool isNull = unit(rng) < 0.05f;
        DynCollision* shape =
            isNull ? DynCreateNull(world) : DynCreateBox(world, size(rng), size(rng), size(rng), nullptr);
        DynBody* body = DynCreateBody(world, shape);
        // Gives up only the creator's reference; the body goes on using the shape.
        DynReleaseCollision(world, shape);
        phMatrix m = phEulerMatrix(angle(rng), angle(rng), angle(rng));
        m.m_posit = phVector(position(rng), position(rng), position(rng), 1.0f);
        DynBodySetMatrix(body, &m[0][0]);
        if (i < moving) {
            DynBodySetMassMatrix(body, 1, 1, 1, 1);
            const float v[3] = {speed(rng), speed(rng), speed(rng)}, w[3] = {angle(rng), angle(rng), angle(rng)};
            DynBodySetVelocity(body, v);
            DynBodySetOmega(body, w);
            // Without this a slow body could fall asleep, and the number of moved bodies would no
            // longer follow from `moving`.
            DynBodySetAutoFreeze(body, 0);
            DynBodySetForceAndTorqueCallback(body, Scene::Bounce);
        } else if (unit(rng) < 0.5f) {
            DynBodySetMassMatrix(body, 1, 1, 1, 1);  // dynamic but asleep
            DynWorldFreezeBody(world, body);
        }
        scene.bodies.push_back(body);
    }
    return scene;
}

// Tests each pair of bodies directly, 1,999,000 of them for 2000 bodies, and applies the rules the
// broad phase must follow: at least one body live, neither with a null shape, boxes overlapping.
std::set<Pair> BruteForcePairs(const Scene& scene) {
    std::set<Pair> expected;
    const int n = static_cast<int>(scene.bodies.size());
    for (int i = 0; i < n; i++) {
        phBody* a = Ph(scene.bodies[static_cast<std::size_t>(i)]);
        // Live means awake and of finite mass; w holds the inverse mass, which is zero for a
        // static body. A sleeping or static body can still be the partner of a live one.
        bool liveA = (a->m_flags & phBody::kActive) && a->m_invMass.w > 0.0f;
        bool nullA = a->m_collision->GetTypeCode() == phCollision::kNull;
        for (int j = i + 1; j < n; j++) {
            phBody* b = Ph(scene.bodies[static_cast<std::size_t>(j)]);
            if (!liveA && !((b->m_flags & phBody::kActive) && b->m_invMass.w > 0.0f)) continue;
            if (nullA || b->m_collision->GetTypeCode() == phCollision::kNull) continue;
            if (phOverlapTest(a->m_minAABB, a->m_maxAABB, b->m_minAABB, b->m_maxAABB)) expected.insert(Ordered(a, b));
        }
    }
    return expected;
}

// Builds a scene, then on each step predicts the pairs, runs the update and compares.
// `expectIncremental` says which of the two sweeps the scene is meant to use, so that a run cannot
// pass by way of the other one.
void RunAgainstOracle(int count, int moving, int steps, unsigned seed, bool expectIncremental) {
    WorldHolder world;
    std::mt19937 rng(seed);
    Scene scene = BuildScene(world.get(), rng, count, moving);
    world->m_broadPhase.SetPairHandler(Pairs::Collect);
    for (int step = 0; step < steps; step++) {
        // The boxes of the pair pass are the boxes the last step left.
        std::set<Pair> expected = BruteForcePairs(scene);
        // Read before the update, as it decides how the coming pair pass sweeps: a moved list no
        // longer than the threshold lets the moved bodies be swept alone.
        bool incremental = world->m_broadPhase.m_movedList.GetCount() <= world->m_broadPhase.GetMovedThreshold();
        // Step 0 is exempt because no update has run yet, so the moved list still reflects the
        // building of the scene.
        if (step > 0) {
            EXPECT_EQ(incremental, expectIncremental);
        }
        Pairs::found.clear();
        DynUpdate(world, kStep);
        std::set<Pair> found(Pairs::found.begin(), Pairs::found.end());
        // Checked apart from the contents, since turning the list into a set would hide a
        // duplicate.
        EXPECT_EQ(found.size(), Pairs::found.size()) << "a pair was handed on twice at step " << step;
        ASSERT_EQ(found, expected) << "step " << step << " of " << count;
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentCells(world.get()));
    }
}

struct Query {
    static inline std::vector<const DynBody*> bodies;
    static void Collect(const DynBody* body) { bodies.push_back(body); }
};

// `Nearest` hands back the t it was given, which limits the rest of the cast to nearer hits, so
// the last entry recorded is the nearest one. `Refuse` returns 0 for the refused body alone; with
// `refused` null it lets every body through.
struct Ray {
    static inline std::vector<std::pair<const DynBody*, float>> hits;
    static inline const DynBody* refused = nullptr;
    static float Nearest(const DynBody* body, const float*, int, void*, float t) {
        hits.push_back({body, t});
        return t;
    }
    static unsigned Refuse(const DynBody* body, const DynCollision*, void*) { return body != refused; }
};

}  // namespace

TEST(PhBroadPhase, PairsEqualTheBruteForceOverlapsEveryStep) {
    // With 40 of 50, 400 of 500 and 1500 of 2000 bodies moving, the moved list is expected to
    // exceed the threshold, so these runs cover the sweep of the whole tree.
    RunAgainstOracle(50, 40, 20, 1, false);
    RunAgainstOracle(500, 400, 10, 2, false);
    RunAgainstOracle(2000, 1500, 4, 3, false);
}

TEST(PhBroadPhase, FewMovingBodiesAreSweptAloneAndFindTheSamePairs) {
    // 2000 bodies allow 24 moved bodies before the whole tree is swept.
    RunAgainstOracle(2000, 12, 8, 4, true);
    RunAgainstOracle(300, 5, 20, 5, true);
}

TEST(PhBroadPhase, PairRules) {
    WorldHolder world;
    world->m_broadPhase.SetPairHandler(Pairs::Collect);
    // Spans -0.5 to 0.5 on each axis; the bodies around it are placed against these faces.
    DynBody* active = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* touching = MakeBoxBody(world, 1, 1, 1, 1, 1.0f, 0, 0);  // faces touch only
    // Its top lies at -0.4, which is 0.1 inside the active box.
    DynBody* ground = MakeBoxBody(world, 1, 1, 1, 0, 0, -0.9f, 0);   // static, overlaps active
    DynBody* sleeperA = MakeBoxBody(world, 1, 1, 1, 1, 20, 0, 0);
    DynBody* sleeperB = MakeBoxBody(world, 1, 1, 1, 1, 20.5f, 0, 0);  // two sleeping bodies overlap
    DynBody* sleeperC = MakeBoxBody(world, 1, 1, 1, 1, 0, 0.9f, 0);   // sleeping, overlaps active
    // The null body lies inside the active box and is awake, so only its shape type can keep it
    // out of the pairs.
    DynCollision* nothing = DynCreateNull(world);
    DynBody* empty = DynCreateBody(world, nothing);
    DynReleaseCollision(world, nothing);
    DynBodySetMassMatrix(empty, 1, 1, 1, 1);
    PlaceBody(empty, 0, 0, 0.2f);
    for (DynBody* b : {sleeperA, sleeperB, sleeperC}) DynWorldFreezeBody(world, b);
    for (DynBody* b : {active, touching, empty}) DynBodySetAutoFreeze(b, 0);
    Pairs::found.clear();
    DynUpdate(world, kStep);
    std::set<Pair> found(Pairs::found.begin(), Pairs::found.end());
    std::set<Pair> expected = {Ordered(Ph(active), Ph(ground)), Ordered(Ph(active), Ph(sleeperC))};
    EXPECT_EQ(found, expected);
    // A hair closer and the touching pair overlaps.
    PlaceBody(touching, 0.999f, 0, 0);
    Pairs::found.clear();
    DynUpdate(world, kStep);
    found = std::set<Pair>(Pairs::found.begin(), Pairs::found.end());
    // Only this pair is looked up: at 0.999 the body starts at x = 0.499 and now also overlaps the
    // ground and the sleeper above, so the full set has grown by more than one.
    EXPECT_EQ(found.count(Ordered(Ph(active), Ph(touching))), 1u);
}

TEST(PhBroadPhase, WorldBoxAndCellPlacement) {
    WorldHolder world;
    const float lo[3] = {-100, -10, -50}, hi[3] = {100, 10, 50};
    DynSetWorldSize(world, lo, hi);
    phBroadPhase& bp = world->m_broadPhase;
    // The box is widened to a square over x and z: x spans 200 and z only 100, so the side is 200
    // and z now ends at -50 + 200 = 150. The height keeps its own limits.
    EXPECT_EQ(bp.m_worldSide, 200.0f);
    EXPECT_EQ(bp.m_minBox.z, -50.0f);
    EXPECT_EQ(bp.m_maxBox.z, 150.0f);
    EXPECT_EQ(bp.m_maxBox.x, 100.0f);
    EXPECT_EQ(bp.m_maxBox.y, 10.0f);
    // Larger than half the root: stays in the root.
    DynBody* big = MakeBoxBody(world, 120, 1, 1, 0, 0, 0, 50);
    ASSERT_NE(bp.GetRoot(), nullptr);
    EXPECT_EQ(Ph(big)->m_broadPhaseCell, bp.GetRoot());
    EXPECT_EQ(bp.GetRoot()->m_origin[2], -50.0f);
    EXPECT_EQ(bp.GetRoot()->m_size, 200.0f);
    // Across the midline of a level-1 cell (x = 50): stays in that cell.
    DynBody* straddler = MakeBoxBody(world, 1, 1, 1, 0, 50, 0, 80);
    // The root's midlines are x = 0 and z = 50, so the body at (50, 80) fits the child from 0 to
    // 100 in x and 50 to 150 in z. That child's own x midline is 50, which the body crosses.
    EXPECT_EQ(Ph(straddler)->m_broadPhaseCell->m_level, 1);
    // A small body goes deep and keeps its cell while it moves inside it.
    // In the middle of a deepest cell (cells of 200 / 512 from -100).
    const float centre = -100.0f + 282.5f * 0.390625f;
    // The same coordinate is a cell's middle on z as well: (10.3515625 + 50) / 0.390625 = 154.5,
    // just as x gives 282.5.
    DynBody* small = MakeBoxBody(world, 0.1f, 0.1f, 0.1f, 0, centre, 0, centre);
    phBroadPhaseCell* cell = Ph(small)->m_broadPhaseCell;
    EXPECT_EQ(cell->m_level, phBroadPhaseCell::kMaxLevel);
    // The box edge ends up 0.1 from the middle of a cell whose half size is about 0.195, so it
    // stays inside. The height change cannot matter to the cell.
    PlaceBody(small, centre + 0.05f, 3.0f, centre - 0.05f);
    EXPECT_EQ(Ph(small)->m_broadPhaseCell, cell);
    ExpectConsistentCells(world.get());
    // Destroying the bodies gives every cell back.
    for (DynBody* b : {big, straddler, small}) DynDestroyBody(world, b);
    EXPECT_EQ(bp.GetRoot(), nullptr);
    // The small body's path alone took ten cells, the root and nine levels below it (2 to the 9th
    // is 512), and they must now be on the free list.
    EXPECT_GT(bp.GetFreeCellCount(), 9);
}

TEST(PhBroadPhase, MovedThresholdFollowsTheBodyCount) {
    WorldHolder world;
    for (int i = 0; i < 1000; i++)
        MakeBoxBody(world, 1, 1, 1, 0, static_cast<float>(i % 30) * 2, 0, static_cast<float>(i / 30) * 2);
    DynUpdate(world, kStep);
    // Half the bodies of the large scene above lower the threshold only from 24 to 22.
    EXPECT_EQ(world->m_broadPhase.GetMovedThreshold(), 22);
    DynDestroyAllBodies(world);
    DynUpdate(world, kStep);
    // Even an empty world keeps a threshold of 2 rather than 0.
    EXPECT_EQ(world->m_broadPhase.GetMovedThreshold(), 2);
}

namespace {
// Static state shared by both halves of the test, which sets it before each use. With `bringBack`
// set, the callback moves the body from inside the update.
struct Leaving {
    static inline int calls = 0;
    static inline bool bringBack = false;
    static void Report(const DynBody* body) {
        calls++;
        if (bringBack) PlaceBody(body, 0, 0, 0);
    }
};
}  // namespace

TEST(PhBroadPhase, BodiesLeavingTheWorldAreDeactivatedAndReported) {
    WorldHolder world;
    DynSetBodyLeaveWorldEvent(world, Leaving::Report);
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 99.0f, 0);
    const float up[3] = {0, 300, 0};
    DynBodySetVelocity(body, up);
    Leaving::calls = 0;
    Leaving::bringBack = false;
    // One step adds 300 / 60 = 5 to the height, taking the body from 99 to 104.
    DynUpdate(world, kStep);  // integration carries it out; the box refresh notices
    EXPECT_EQ(Leaving::calls, 1);
    EXPECT_EQ(DynBodyGetSleepingState(body), 0);
    EXPECT_EQ(DynBodyGetAutoFreeze(body), 0);
    EXPECT_EQ(Ph(body)->m_activeNode, nullptr);
    // Outside and asleep: it stays where it is.
    float before[16], after[16];
    DynBodyGetMatrix(body, before);
    DynUpdate(world, kStep);
    DynBodyGetMatrix(body, after);
    // The body was given a speed of 300, so any integration of it would show in the height.
    EXPECT_EQ(before[13], after[13]);
    EXPECT_EQ(Leaving::calls, 1);

    // A callback that puts the body back keeps it awake.
    DynBody* other = MakeBoxBody(world, 1, 1, 1, 1, 0, 99.0f, 5);
    DynBodySetVelocity(other, up);
    Leaving::bringBack = true;
    DynUpdate(world, kStep);
    // Two calls in all, one per body: the first body is still outside but must not be reported
    // again.
    EXPECT_EQ(Leaving::calls, 2);
    EXPECT_EQ(DynBodyGetSleepingState(other), 1);
    EXPECT_EQ(DynBodyGetAutoFreeze(other), 1);
    EXPECT_NE(Ph(other)->m_activeNode, nullptr);
    ExpectConsistentCells(world.get());
}

TEST(PhBroadPhase, BoxQueriesEqualTheBruteForceOverlaps) {
    WorldHolder world;
    std::mt19937 rng(31);
    // No body moves and no update is run here, so the queries must work from the boxes and cells
    // that placing the bodies left behind.
    Scene scene = BuildScene(world.get(), rng, 600, 0);
    // A body outside the world's square is still found.
    DynBody* outside = MakeBoxBody(world, 2, 2, 2, 0, 150, 0, 150);
    scene.bodies.push_back(outside);
    std::uniform_real_distribution<float> position(-90.0f, 90.0f), size(1.0f, 40.0f);
    for (int i = 0; i < 100; i++) {
        float lo[3], hi[3];
        for (int k = 0; k < 3; k++) {
            lo[k] = position(rng);
            hi[k] = lo[k] + size(rng);
        }
        // The first query is aimed at the outside body, whose box spans 149 to 151 in x and z.
        // Random queries end at 130 at most and could never reach it.
        if (i == 0) {
            lo[0] = lo[2] = 140;
            hi[0] = hi[2] = 160;
            lo[1] = -5;
            hi[1] = 5;
        }
        Query::bodies.clear();
        DynWorldForEachBodyInAABBDo(world, lo, hi, Query::Collect);
        std::set<const DynBody*> found(Query::bodies.begin(), Query::bodies.end());
        EXPECT_EQ(found.size(), Query::bodies.size());
        std::set<const DynBody*> expected;
        phVector qlo(lo[0], lo[1], lo[2], 0), qhi(hi[0], hi[1], hi[2], 0);
        for (DynBody* body : scene.bodies)
            if (phOverlapTest(Ph(body)->m_minAABB, Ph(body)->m_maxAABB, qlo, qhi)) expected.insert(body);
        EXPECT_EQ(found, expected) << i;
        if (i == 0) {
            EXPECT_EQ(found.count(outside), 1u);
        }
    }
}

TEST(PhBroadPhase, RayCastsEqualTheBruteForceNearestHitWithinTheSegment) {
    WorldHolder world;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> position(-60.0f, 60.0f), size(0.5f, 6.0f), angle(-3.0f, 3.0f), unit(0, 1);
    std::vector<DynBody*> bodies;
    for (int i = 0; i < 400; i++) {
        // Spheres, ellipsoids and boxes.
        float r = size(rng);
        // Equal radii give a sphere, three separate radii an ellipsoid.
        DynCollision* shape = i % 3 == 0   ? DynCreateSphere(world, r, r, r, nullptr)
                              : i % 3 == 1 ? DynCreateSphere(world, r, size(rng), size(rng), nullptr)
                                           : DynCreateBox(world, r, size(rng), size(rng), nullptr);
        DynBody* body = DynCreateBody(world, shape);
        DynReleaseCollision(world, shape);
        phMatrix m = phEulerMatrix(angle(rng), angle(rng), angle(rng));
        m.m_posit = phVector(position(rng), position(rng), position(rng), 1.0f);
        DynBodySetMatrix(body, &m[0][0]);
        bodies.push_back(body);
    }
    int hitCount = 0;
    for (int i = 0; i < 300; i++) {
        phVector p0(position(rng), position(rng), position(rng), 1.0f);
        phVector dir = phVector(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f, 0.0f).Normalized();
        phVector p1 = p0 + dir.Scale(5.0f + 100.0f * unit(rng));
        p1.w = 1.0f;
        // Brute force: every body's own cast, nearest within [0, 1].
        const DynBody* best = nullptr;
        // Starts above any accepted t, so the first valid hit always replaces it.
        float bestT = 2.0f;
        // On every fifth ray one body is refused, and the brute force skips the same one. The
        // index ends at 295, within the 400 bodies.
        Ray::refused = (i % 5 == 0) ? bodies[static_cast<std::size_t>(i)] : nullptr;
        for (DynBody* body : bodies) {
            if (body == Ray::refused) continue;
            const phBody* b = Ph(body);
            phContactPoint contact{};
            // The segment is taken into the shape's own space. The result is a fraction of the
            // segment, not a distance, so values from different bodies compare directly.
            float t =
                b->m_collision->RayCast(b->m_collisionWorldMatrix.UntransformVector(p0),
                                        b->m_collisionWorldMatrix.UntransformVector(p1), contact, nullptr, b, nullptr);
            // The range test drops misses as well as hits on the line beyond either end of the
            // segment.
            if (t >= 0.0f && t <= 1.0f && t < bestT) {
                bestT = t;
                best = body;
            }
        }
        Ray::hits.clear();
        const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
        DynWorldRayCast(world, a, b, Ray::Nearest, nullptr, Ray::Refuse);
        for (const auto& hit : Ray::hits) {
            EXPECT_LE(hit.second, 1.0f);
            EXPECT_GE(hit.second, 0.0f);
            EXPECT_NE(hit.first, Ray::refused);
        }
        if (!best) {
            EXPECT_TRUE(Ray::hits.empty()) << i;
            continue;
        }
        hitCount++;
        ASSERT_FALSE(Ray::hits.empty()) << i;
        EXPECT_EQ(Ray::hits.back().first, best) << i;
        // Exact equality is intended: the world's cast must report the very t that the shape's own
        // cast gives for the whole segment.
        EXPECT_EQ(Ray::hits.back().second, bestT) << i;
    }
    // Guards against a scene in which nearly every ray misses and the comparisons above prove
    // little.
    EXPECT_GT(hitCount, 30);
    // A null filter casts nothing.
    const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    // There is nothing to compare; the call only has to return.
    DynWorldRayCast(world, a, b, nullptr, nullptr, nullptr);
}

TEST(PhBroadPhase, SegmentEndingShortOfASphereReportsNothing) {
    WorldHolder world;
    DynCollision* ball = DynCreateSphere(world, 1, 1, 1, nullptr);
    DynBody* body = DynCreateBody(world, ball);
    DynReleaseCollision(world, ball);
    PlaceBody(body, 0, 0, 0);
    Ray::hits.clear();
    // The line meets the sphere at t = 1.05 of the segment.
    const float a[3] = {-3.1f, 0, 0}, b[3] = {-1.1f, 0, 0};
    DynWorldRayCast(world, a, b, Ray::Nearest, nullptr, nullptr);
    EXPECT_TRUE(Ray::hits.empty());
    // Closer, but still short: the surface at x = -1 is 2.1 away and the segment is 2.05 long, so
    // t is about 1.024.
    const float c[3] = {-1.05f, 0, 0};
    DynWorldRayCast(world, a, c, Ray::Nearest, nullptr, nullptr);
    EXPECT_TRUE(Ray::hits.empty());
    // This one ends inside the sphere: 2.1 of a length of 2.6 gives t of about 0.808.
    const float d[3] = {-0.5f, 0, 0};
    DynWorldRayCast(world, a, d, Ray::Nearest, nullptr, nullptr);
    ASSERT_EQ(Ray::hits.size(), 1u);
    EXPECT_NEAR(Ray::hits[0].second, 2.1f / 2.6f, 1e-5f);
}

namespace {
// Replaces the pair handler and refiles a body from within the pass that reported it. The move
// mirrors x and z, and the added 3 shifts z; done twice it restores the place: (20, 10) goes to
// (-20, -7) and back to (20, 10).
struct Teleport {
    static inline int moves = 0;
    static void Pair(phWorld*, phBody* a, phBody*) {
        // Moves a body across the world while the pass may be walking its
        // cell, as a contact callback putting a lost ball back would.
        moves++;
        float m[16];
        DynBodyGetMatrix(a->GetHandle(), m);
        m[12] = -m[12];
        m[14] = -m[14] + 3.0f;
        DynBodySetMatrix(a->GetHandle(), m);
    }
};
}  // namespace

TEST(PhBroadPhase, BodiesMovedFromInsideThePairPassAreFiledAfterIt) {
    WorldHolder world;
    std::mt19937 rng(51);
    Scene scene = BuildScene(world.get(), rng, 300, 250);
    world->m_broadPhase.SetPairHandler(Teleport::Pair);
    Teleport::moves = 0;
    for (int i = 0; i < 10; i++) {
        DynUpdate(world, kStep);
        // The moves made during the pass must have reached the tree by the time the update
        // returns, with keys, counts and cells all agreeing again.
        ASSERT_NO_FATAL_FAILURE(ExpectConsistentCells(world.get()));
    }
    // Without a single reported pair nothing would have been moved, and the checks above would not
    // test this case.
    EXPECT_GT(Teleport::moves, 0);
}

namespace {
struct ForcePass {
    static inline std::vector<const DynBody*> called;
    static void Record(const DynBody* body) { called.push_back(body); }
};
}  // namespace

TEST(PhBroadPhase, ForcePassRunsEachCallbackOnceAndReachesJoinedSleepers) {
    WorldHolder world;
    DynBody* driver = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* sleeper = MakeBoxBody(world, 1, 1, 1, 1, 3, 0, 0);
    DynBody* ground = MakeBoxBody(world, 1, 1, 1, 0, 6, 0, 0);
    DynBody* loner = MakeBoxBody(world, 1, 1, 1, 1, 9, 0, 0);
    const float pivot[3] = {0, 0, 0}, pin[3] = {0, 1, 0};
    // The three hinges form a ring, so the sleeper is joined to the driver directly and also by
    // way of the ground. It must still be called once.
    DynConstraintCreateHinge(world, pivot, pin, driver, sleeper);
    DynConstraintCreateHinge(world, pivot, pin, sleeper, ground);
    DynConstraintCreateHinge(world, pivot, pin, ground, driver);
    for (DynBody* b : {driver, sleeper, ground, loner}) DynBodySetForceAndTorqueCallback(b, ForcePass::Record);
    // Keeps the driver awake through all three steps; it is the only awake body from which the
    // sleeper can be reached.
    DynBodySetAutoFreeze(driver, 0);
    DynWorldFreezeBody(world, sleeper);
    DynWorldFreezeBody(world, loner);
    // Repeated, so that whatever marks a body as already called in one step must not suppress its
    // call in the next.
    for (int step = 0; step < 3; step++) {
        ForcePass::called.clear();
        DynUpdate(world, kStep);
        // A multiset keeps repeated calls, so a body called twice counts 2 and fails.
        std::multiset<const DynBody*> calls(ForcePass::called.begin(), ForcePass::called.end());
        EXPECT_EQ(calls.count(driver), 1u) << step;
        EXPECT_EQ(calls.count(sleeper), 1u) << step;
        EXPECT_EQ(calls.count(ground), 0u) << step;
        // The loner is asleep like the sleeper but has no joint, so nothing leads the pass to it.
        EXPECT_EQ(calls.count(loner), 0u) << step;
    }
}
