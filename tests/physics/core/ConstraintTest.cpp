// The constraint and polygon-soup bases.
#include "core/phConstraint.h"
#include "core/phPolygonSoupDatabase.h"

#include "CountingHooks.h"

#include <gtest/gtest.h>

namespace {

// Smallest concrete phConstraint the tests can create. BuildJacobianRows reports zero rows, so the
// fixture tests only the state and defaults kept by the base class.
class TestJoint : public phConstraint {
public:
    void SetDestructorCallback(phConstraintDestructorCallback callback) override { m_callback = callback; }
    void Remove(phWorld*) override { removed = true; }
    int BuildJacobianRows(phJointRowParams&) override { return 0; }

    phConstraintDestructorCallback m_callback = nullptr;
    bool removed = false;
};

class TestSoup : public phPolygonSoupDatabase {
public:
    void Serialize(phSerializeCallback, void*) const override {}
    void Deserialize(phDeserializeCallback, void*) override {}
    void SetVertices(int count) {
        m_vertexCount = count;
        // Twelve bytes per vertex, for three floats x, y, z: SetVertices(30) asks for 360 bytes.
        // The block must come from phMalloc because the base class frees it on destruction, and
        // that free is what the ownership test counts.
        m_localVertex = static_cast<float*>(phMalloc(static_cast<std::size_t>(count) * 12));
    }
};

}  // namespace

TEST(PhConstraint, InitGivesAFreshUserJoint) {
    TestJoint joint;
    int body;
    // The int only lends a non-null address, so the later nullptr checks can fail if Init leaves
    // the pointers alone. The test never reads it as a body.
    joint.m_body0 = reinterpret_cast<phBody*>(&body);
    joint.m_body1 = reinterpret_cast<phBody*>(&body);
    joint.SetUserData(&body);
    joint.m_maxRows = 2;
    joint.m_typeId = phConstraint::kHinge;
    joint.m_collisionEnabled = 1;
    joint.m_solverMark = 1;
    joint.Init();
    EXPECT_EQ(joint.m_body0, nullptr);
    EXPECT_EQ(joint.m_body1, nullptr);
    EXPECT_EQ(joint.GetUserData(), nullptr);
    EXPECT_EQ(joint.m_link, nullptr);
    EXPECT_EQ(joint.m_maxRows, 6);
    EXPECT_EQ(joint.m_typeId, 9);
    EXPECT_EQ(joint.m_collisionEnabled, 0);
    EXPECT_EQ(joint.m_solverMark, 0);
    EXPECT_EQ(joint.GetStiffness(), 1.0f);
    // The base class setter discards its argument: stiffness still reads 1.0 after 0.25 is passed
    // in.
    joint.SetStiffness(0.25f);
    EXPECT_EQ(joint.GetStiffness(), 1.0f);
    EXPECT_EQ(joint.IsBilateral(), 0);
    EXPECT_EQ(joint.GetQueryValue(), 0.0f);
    // A new joint starts the same way, with a zero step stamp.
    TestJoint fresh;
    EXPECT_EQ(fresh.m_typeId, 9);
    EXPECT_EQ(fresh.m_maxRows, 6);
    EXPECT_EQ(fresh.m_stepStamp, 0);
}

TEST(PhConstraint, UserJointsLiveInEngineMemory) {
    // Installed before the new, so that the allocation and the free are both counted. bytesOut
    // returns to 0 only if the size handed to Free equals the size handed to Malloc.
    ScopedCountingHooks hooks;
    phConstraint* joint = new TestJoint;
    EXPECT_EQ(CountingHooks::mallocCalls, 1);
    delete joint;
    EXPECT_EQ(CountingHooks::freeCalls, 1);
    EXPECT_EQ(CountingHooks::bytesOut, 0);
}

TEST(PhPolygonSoupDatabase, TypeAndVertexOwnership) {
    TestSoup* soup = new TestSoup;
    EXPECT_TRUE(soup->IsType(phTypeId("phPolygonSoupDatabase")));
    EXPECT_TRUE(soup->IsType(phTypeId("phRef")));
    EXPECT_FALSE(soup->IsType(phTypeId("phCollision")));
    EXPECT_EQ(soup->GetTypeId(), phPolygonSoupDatabase::kTypeId);
    {
        // No vertex array: destroying frees nothing (the object's own memory
        // stays cached for the next object of its size).
        ScopedCountingHooks hooks;
        soup->Release();
        EXPECT_EQ(CountingHooks::freeCalls, 0);
    }
    TestSoup* withVertices = new TestSoup;
    withVertices->SetVertices(30);
    // Hooks go in after the soup and its array exist, so neither allocation is counted. Only
    // freeCalls is checked here: bytesOut would go negative by the size of the array.
    ScopedCountingHooks hooks;
    withVertices->Release();
    EXPECT_EQ(CountingHooks::freeCalls, 1);  // the vertex array, nothing else
}
