// Compound shapes in the pair driver and the queries: each child makes its
// own points, the sweep between two compounds handles exactly the child
// pairs whose boxes overlap, the child-pair filter can skip them, a hull
// prop rests on a course, and a vehicle's chassis is registered.
#include "collision/phCollision.h"
#include "collision/phCompoundCollision.h"
#include "contacts/phContact.h"
#include "contacts/phWorldContactPair.h"
#include "core/phGeometry.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

phMatrix Offset(float x, float y, float z) {
    phMatrix m = phGetIdentityMatrix();
    m.m_posit = phVector(x, y, z, 1.0f);
    return m;
}

// A compound of boxes of the given sizes at the given offsets.
DynCollision* MakeCompound(const DynWorld* world, const std::vector<phVector>& sizes,
                           const std::vector<phVector>& offsets) {
    std::vector<DynCollision*> children;
    for (size_t i = 0; i < sizes.size(); i++) {
        phMatrix m = Offset(offsets[i].x, offsets[i].y, offsets[i].z);
        children.push_back(DynCreateBox(world, sizes[i].x, sizes[i].y, sizes[i].z, &m[0][0]));
    }
    DynCollision* compound = DynCreateCompoundCollision(world, static_cast<int>(children.size()), children.data());
    for (DynCollision* child : children) DynReleaseCollision(world, child);
    return compound;
}

phContact* ContactOf(const DynWorld* world, const DynBody* a, const DynBody* b) {
    phContact* contact = nullptr;
    phWorldGetCachedContactCount(phDynWorld(world), Ph(a), Ph(b), contact);
    return contact;
}

std::set<unsigned> g_seenIds;
int ReadIds(const DynMaterial* material, const DynContact* contact) {
    const phContact* joint = reinterpret_cast<const phContact*>(contact);
    g_seenIds.insert(static_cast<unsigned>(DynMaterialGetBodyCollisionID(material, joint->m_body0->GetHandle())));
    return 1;
}

int g_filterCalls = 0;
int g_filterResult = 1;
std::set<std::pair<const void*, const void*>> g_filtered;
int Filter(const DynMaterial*, const DynBody* body0, const DynBody* body1) {
    g_filterCalls++;
    g_filtered.insert({Ph(body0)->m_collision, Ph(body1)->m_collision});
    return g_filterResult;
}

}  // namespace

TEST(CompoundContacts, EachChildMakesItsOwnPoints) {
    WorldHolder world;
    DynBody* floor = MakeBodyWith(world, DynCreateBox(world, 10, 1, 10, nullptr), 0.0f, 0, 0, 0);
    // An L of two boxes: a long foot and a post at one end, both standing.
    DynCollision* shape = MakeCompound(world, {phVector(3, 0.5f, 1), phVector(0.5f, 2, 0.5f)},
                                       {phVector(0, 0.25f, 0), phVector(1.5f, 1.0f, 0)});
    DynBody* prop = MakeBodyWith(world, shape, 1.0f, 0, 0.49f, 0);

    g_seenIds.clear();
    DynMaterialSetCollisionCallback(world, 0, 0, nullptr, nullptr, ReadIds, nullptr);
    // Number the children so the callback can tell them apart.
    phCompoundCollision* parts = reinterpret_cast<phCompoundCollision*>(Ph(prop)->m_collision);
    for (int i = 0; i < parts->GetCount(); i++) parts->GetChild(i)->SetUserId(100 + static_cast<unsigned>(i));
    phWorldContactPair(world.get(), Ph(floor), Ph(prop));
    phContact* contact = ContactOf(world, prop, floor);
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->m_body0, Ph(prop));
    EXPECT_GE(contact->m_rowCount, 4);
    EXPECT_LE(contact->m_rowCount, 16);
    std::set<const phCollision*> children;
    int i = 0;
    for (phContact::EntryNode* node = contact->GetFirst(); node && i < contact->m_rowCount;
         node = node->GetNext(), i++) {
        const phContactMaterial& entry = node->GetInfo();
        children.insert(entry.m_collision0);
        EXPECT_EQ(entry.m_collision1, Ph(floor)->m_collision);
        EXPECT_NEAR(entry.m_normal.y, 1.0f, 1e-3f);
    }
    EXPECT_EQ(children.size(), 2u);  // the foot and the post both touch
    EXPECT_EQ(g_seenIds, (std::set<unsigned>{100, 101}));
    // The body's own shape is back in place.
    EXPECT_EQ(Ph(prop)->m_collision->GetTypeCode(), phCollision::kCompound);
}

TEST(CompoundContacts, TheSweepHandlesExactlyTheOverlappingChildPairs) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> place(-2.0f, 2.0f), size(0.3f, 1.2f);
    int touchingLayouts = 0;
    for (int layout = 0; layout < 30; layout++) {
        WorldHolder world;
        std::vector<phVector> sizes[2], offsets[2];
        for (int side = 0; side < 2; side++)
            for (int i = 0; i < 5; i++) {
                sizes[side].emplace_back(size(rng), size(rng), size(rng), 0.0f);
                offsets[side].emplace_back(place(rng), 0.5f * place(rng), place(rng), 1.0f);
            }
        DynBody* a = MakeBodyWith(world, MakeCompound(world, sizes[0], offsets[0]), 1.0f, 0, 0, 0);
        DynBody* b = MakeBodyWith(world, MakeCompound(world, sizes[1], offsets[1]), 1.0f, 0.3f, 0.2f, 0);
        // The brute-force answer from the children's cached boxes.
        const phCompoundCollision* ca = reinterpret_cast<const phCompoundCollision*>(Ph(a)->m_collision);
        const phCompoundCollision* cb = reinterpret_cast<const phCompoundCollision*>(Ph(b)->m_collision);
        std::set<std::pair<const void*, const void*>> expected;
        for (int i = 0; i < ca->GetCount(); i++)
            for (int j = 0; j < cb->GetCount(); j++)
                if (phOverlapTest(ca->GetChildBoxMin(i), ca->GetChildBoxMax(i), cb->GetChildBoxMin(j),
                                  cb->GetChildBoxMax(j)))
                    expected.insert({ca->GetChild(i), cb->GetChild(j)});
        DynMaterialSetCompoundCollisionCallback(world, 0, 0, Filter);
        g_filterCalls = 0;
        g_filterResult = 1;
        g_filtered.clear();
        phWorldContactPair(world.get(), Ph(a), Ph(b));
        EXPECT_EQ(g_filtered, expected) << layout;
        EXPECT_EQ(g_filterCalls, static_cast<int>(expected.size())) << layout;
        if (!expected.empty()) touchingLayouts++;

        // A filter that refuses every child pair: no contact at all.
        WorldHolder again;
        DynBody* a2 = MakeBodyWith(again, MakeCompound(again, sizes[0], offsets[0]), 1.0f, 0, 0, 0);
        DynBody* b2 = MakeBodyWith(again, MakeCompound(again, sizes[1], offsets[1]), 1.0f, 0.3f, 0.2f, 0);
        DynMaterialSetCompoundCollisionCallback(again, 0, 0, Filter);
        g_filterResult = 0;
        phWorldContactPair(again.get(), Ph(a2), Ph(b2));
        EXPECT_EQ(ContactOf(again, a2, b2), nullptr);
    }
    EXPECT_GT(touchingLayouts, 10);
}

TEST(CompoundContacts, AHullPropRestsOnTheCourseAndAChassisIsRegistered) {
    WorldHolder world;
    DynCollision* tree = DynCreateTreeCollision(world, nullptr);
    DynTreeCollisionBeginBuild(tree);
    for (int i = 0; i < 4; i++) {
        float x = static_cast<float>(i);
        const float a[9] = {x, 0, 0, x, 0, 4, x + 1, 0, 4}, b[9] = {x, 0, 0, x + 1, 0, 4, x + 1, 0, 0};
        DynTreeCollisionAddFace(tree, 3, a, 12, 2);
        DynTreeCollisionAddFace(tree, 3, b, 12, 2);
    }
    DynTreeCollisionEndBuild(tree, 0);
    DynBody* course = MakeBodyWith(world, tree, 0.0f, 0, 0, 0);

    // A crab-like prop: the hull of a flattened cloud, inside a compound.
    const float cloud[] = {-0.5f, 0,    -0.3f, 0.5f, 0,    -0.3f, 0.5f, 0,    0.3f, -0.5f, 0,    0.3f,
                           -0.3f, 0.3f, -0.2f, 0.3f, 0.3f, -0.2f, 0.3f, 0.3f, 0.2f, -0.3f, 0.3f, 0.2f};
    DynCollision* hull = DynCreateConvexHull(world, 8, cloud, 12, nullptr);
    DynCollision* compound = DynCreateCompoundCollision(world, 1, &hull);
    DynReleaseCollision(world, hull);
    DynBody* prop = MakeBodyWith(world, compound, 1.0f, 2.1f, -0.01f, 1.9f);
    phWorldContactPair(world.get(), Ph(course), Ph(prop));
    phContact* contact = ContactOf(world, prop, course);
    ASSERT_NE(contact, nullptr);
    EXPECT_GE(contact->m_rowCount, 4);
    EXPECT_EQ(contact->m_body0, Ph(prop));
    EXPECT_EQ(contact->GetFirst()->GetInfo().m_faceAttribute, 2);
    EXPECT_NEAR(contact->GetFirst()->GetInfo().m_normal.y, 1.0f, 1e-3f);

    // A vehicle's chassis: registered for its tires, never cached.
    Ph(prop)->m_collision->SetShapeFlags(Ph(prop)->m_collision->GetShapeFlags() | phCollision::kFlagChassis);
    Ph(prop)->m_flags |= phBody::kAtRest;
    phWorldContactPair(world.get(), Ph(course), Ph(prop));
    EXPECT_NE(world->m_vehicleContactBodies.Find(Ph(prop)), nullptr);
    EXPECT_EQ(Ph(prop)->m_flags & phBody::kAtRest, 0);
}

TEST(CompoundContacts, QueriesOnCompounds) {
    WorldHolder world;
    DynCollision* compound =
        MakeCompound(world, {phVector(1, 1, 1), phVector(1, 1, 1)}, {phVector(-2, 0, 0), phVector(2, 0, 0)});
    DynCollision* ball = DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr);
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float ballAt[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0.9f, 0, 1};
    float contacts[3 * 8], normals[3 * 8], depths[8];
    int n = DynCollisionCollide(world, 8, compound, at, ball, ballAt, contacts, normals, depths);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(normals[1], -1.0f, 1e-3f);  // from the ball to the compound
    EXPECT_NEAR(depths[0], 0.1f - 1.0f / 128.0f, 1e-3f);
    // The same pair the other way round: the compound goes first to the
    // narrow phase, so the normal reads the same.
    n = DynCollisionCollide(world, 8, ball, ballAt, compound, at, contacts, normals, depths);
    ASSERT_EQ(n, 1);

    // Closest points to the nearer child, from A towards B either way.
    ballAt[12] = 3.5f;
    ballAt[13] = 0.0f;
    float pa[3], pb[3], normal[3];
    ASSERT_EQ(DynCollisionClosestPoint(world, compound, at, ball, ballAt, pa, pb, normal), 1);
    EXPECT_NEAR(pa[0], 2.5f, 1e-3f);
    EXPECT_NEAR(pb[0], 3.0f, 2e-3f);
    EXPECT_NEAR(normal[0], 1.0f, 1e-3f);
    ASSERT_EQ(DynCollisionClosestPoint(world, ball, ballAt, compound, at, pa, pb, normal), 1);
    EXPECT_NEAR(pa[0], 3.0f, 2e-3f);
    EXPECT_NEAR(normal[0], -1.0f, 1e-3f);
    DynReleaseCollision(world, compound);
    DynReleaseCollision(world, ball);
}
