// The solver's path is fixed by the scene, not by where its bodies sit in
// memory: the same pile built after different allocation histories (the
// body pool handing out its slots in creation order, in reverse, or
// shuffled) gives the same positions bit for bit, in both solver forms.
// The piles are wider than a pool block, so the histories also order the
// blocks differently. An island of contacts alone takes a shorter path
// through the solver (rows prepared as they are gathered) than an island
// with any other joint, and the two paths give the same positions too.
#include "physics/TestWorld.h"
#include "physics/world/TestJoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 60.0f;

enum class History { kFresh, kReversed, kShuffled };

// Pool slots used and given back before the scene: the scene's bodies then
// take the slots in the order the placeholders were destroyed.
void UseAndFreeSlots(const DynWorld* world, History history, int count) {
    if (history == History::kFresh) return;
    std::vector<DynBody*> placeholders;
    DynCollision* shape = DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr);
    for (int i = 0; i < count; i++) {
        placeholders.push_back(DynCreateBody(world, shape));
        PlaceBody(placeholders.back(), 0.0f, 50.0f + 2.0f * static_cast<float>(i), 0.0f);
    }
    DynReleaseCollision(world, shape);
    if (history == History::kReversed)
        std::reverse(placeholders.begin(), placeholders.end());
    else
        std::shuffle(placeholders.begin(), placeholders.end(), std::mt19937(7));
    for (DynBody* body : placeholders) DynDestroyBody(world, body);
}

struct Pile {
    int columns;    // columns per side
    int height;     // boxes per column
    float spacing;  // below 1: neighbouring columns press into each other
};

testing::Message Describe(int architecture, const Pile& pile) {
    return testing::Message() << "form " << architecture << ", " << pile.columns << " x " << pile.columns
                              << " columns of " << pile.height;
}

// Runs the pile for `steps` steps and returns every box's matrix. With
// `rowlessJoint`, a joint that gives no rows holds the first box to the
// world: the island then takes the solver's general path, to the same
// rows in the same order.
std::vector<float> RunPile(int architecture, History history, const Pile& pile, int steps, bool rowlessJoint = false) {
    TestWorld world(architecture, 1);
    const float lo[3] = {-50, -10, -50}, hi[3] = {50, 400, 50};
    DynSetWorldSize(world.get(), lo, hi);
    const int boxes = pile.columns * pile.columns * pile.height;
    UseAndFreeSlots(world.get(), history, boxes + 1);
    MakeBoxBody(world.get(), 40.0f, 1.0f, 40.0f, 0.0f, 0.0f, -0.5f, 0.0f);
    DynCollision* box = DynCreateBox(world.get(), 1.0f, 1.0f, 1.0f, nullptr);
    std::vector<DynBody*> bodies;
    const float half = 0.5f * static_cast<float>(pile.columns - 1);
    for (int i = 0; i < pile.columns; i++)
        for (int j = 0; j < pile.columns; j++)
            for (int level = 0; level < pile.height; level++) {
                DynBody* body = DynCreateBody(world.get(), box);
                DynBodySetMassMatrix(body, 1.0f, 1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f);
                DynBodySetForceAndTorqueCallback(body, FallUnderGravity);
                PlaceBody(body, pile.spacing * (static_cast<float>(i) - half),
                          0.55f + 1.05f * static_cast<float>(level), pile.spacing * (static_cast<float>(j) - half));
                bodies.push_back(body);
            }
    DynReleaseCollision(world.get(), box);
    if (rowlessJoint) TestJoint::Attach(world.get(), phBody::FromHandle(bodies.front()), nullptr);
    for (int s = 0; s < steps; s++) DynUpdate(world.get(), kStep);
    std::vector<float> matrices(16 * bodies.size());
    for (std::size_t b = 0; b < bodies.size(); b++) DynBodyGetMatrix(bodies[b], &matrices[16 * b]);
    return matrices;
}

TEST(IslandOrder, APileGivesTheSamePositionsWhateverTheAllocationHistory) {
    // One island of 150 pressed boxes, and 36 columns that stand apart.
    const Pile piles[] = {{5, 6, 0.995f}, {6, 3, 1.1f}};
    for (int architecture : {0, 1}) {
        for (const Pile& pile : piles) {
            SCOPED_TRACE(Describe(architecture, pile));
            const std::vector<float> fresh = RunPile(architecture, History::kFresh, pile, 45);
            for (History history : {History::kReversed, History::kShuffled}) {
                const std::vector<float> other = RunPile(architecture, history, pile, 45);
                ASSERT_EQ(other.size(), fresh.size());
                EXPECT_EQ(std::memcmp(other.data(), fresh.data(), sizeof(float) * fresh.size()), 0)
                    << "history " << static_cast<int>(history);
            }
        }
    }
}

TEST(IslandOrder, AnIslandOfContactsAloneGivesTheGeneralPathsPositions) {
    const Pile piles[] = {{5, 6, 0.995f}, {3, 4, 1.02f}};
    for (int architecture : {0, 1}) {
        for (const Pile& pile : piles) {
            SCOPED_TRACE(Describe(architecture, pile));
            const std::vector<float> alone = RunPile(architecture, History::kFresh, pile, 45);
            const std::vector<float> general = RunPile(architecture, History::kFresh, pile, 45, true);
            ASSERT_EQ(general.size(), alone.size());
            EXPECT_EQ(std::memcmp(general.data(), alone.data(), sizeof(float) * alone.size()), 0);
        }
    }
}

}  // namespace
