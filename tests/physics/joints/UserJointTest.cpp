// The user joint: rows added by the caller's callback, bounded by the
// joint's maximum and the row block; the last-row setters and their clamps;
// row forces inline or on the engine heap; the joint's kind and its
// lifetime. Also the up-vector joint's two angular rows.
#include "joints/phUpVectorConstraint.h"
#include "joints/phUserConstraint.h"

#include "physics/joints/JointTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// What the row callback under test does.
std::function<void(const DynJoint*)> g_rows;
// Joints take a plain function, which cannot carry captures, so this one forwards to whatever the
// running test put in g_rows. With g_rows empty the joint simply gets no rows.
void RowCallback(const DynJoint* joint) {
    if (g_rows) g_rows(joint);
}

// The pivots lie 0.5 apart along kUpDir, which is the gap the linear row has to close.
const float kPivot0[3] = {1, 0, 0}, kPivot1[3] = {1, 0.5f, 0}, kUpDir[3] = {0, 1, 0};

// Makes no check against the joint's limit: asking for too many rows is how the tests reach it.
void AddAngularRows(const DynJoint* joint, int count) {
    for (int i = 0; i < count; i++) DynUserJointAddAngularRow(joint, 0.0f, kUpDir);
}

}  // namespace

TEST(DynUserJoint, RowsStopAtTheJointsMaximumAndTheRowBlock) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    struct Case {
        // maxRows is the requested count clamped to 0..48, and built is the smaller of maxRows and
        // added: 100 asked with 60 added gives 48, and -2 asked leaves no room even for one row.
        int asked, maxRows, added, built;
    } cases[] = {
        {3, 3, 2, 2}, {3, 3, 10, 3}, {8, 8, 8, 8}, {100, 48, 60, 48}, {-2, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << ", added " << c.added);
        DynJoint* joint = DynConstraintCreateUserJoint(world, c.asked, RowCallback, body, nullptr);
        EXPECT_EQ(phDynJoint(joint)->m_typeId, 10);
        EXPECT_EQ(phDynJoint(joint)->m_maxRows, c.maxRows);
        EXPECT_EQ(phDynJoint(joint)->m_collisionEnabled, 0);
        // Captures the current case by reference, which holds because the rows are built within
        // the same iteration.
        g_rows = [&](const DynJoint* j) { AddAngularRows(j, c.added); };
        phJointRowParams params;
        ASSERT_EQ(BuildRows(joint, params, world), c.built);
        EXPECT_TRUE(RowsFinite(params, c.built));
        // Nothing past the joint's rows was touched.
        if (c.built < phJointRowParams::kMaxRows) {
            // The check relies on the row block arriving full of NaN. A full block is excluded
            // since its next index would lie outside the array.
            EXPECT_TRUE(std::isnan(params.m_accel[c.built]));
        }
        // Each row's force lands in its own slot, inline or on the heap.
        for (int i = 0; i < c.built; i++) *params.m_bounds[i].m_force = 10.0f + i;
        // Distinct values per row expose two rows sharing a slot. They are written through the
        // pointers in the bounds and read back through the public getter, so both ways must lead
        // to the same storage.
        for (int i = 0; i < c.built; i++) EXPECT_EQ(DynUserJointGetRowForce(joint, i), 10.0f + i);
        // An index past the rows built reads as 0, even within the joint's capacity: in the first
        // case index 2 is below the maximum of 3 but unused.
        EXPECT_EQ(DynUserJointGetRowForce(joint, c.built), 0.0f);
        EXPECT_EQ(DynUserJointGetRowForce(joint, -1), 0.0f);
        DynDestroyJoint(world, joint);
    }
    // The stored lambda refers to locals of this test, so it must not outlive them.
    g_rows = nullptr;
}

TEST(DynUserJoint, LastRowSettersAndTheirClamps) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynJoint* joint = DynConstraintCreateUserJoint(world, 2, RowCallback, body, nullptr);
    struct Case {
        const char* name;
        // Run both inside the row callback and outside it, so each setter has to tell the two
        // situations apart by itself.
        std::function<void(const DynJoint*)> set;
        // The state expected in the last row. A friction limit moves only its own side, is kept at
        // least 0.05 away from zero and at most 1e15, and turns the normal index from -1 to -3.
        // The stiffness values fit 100 - 99 s with s clamped to 0..1: 0.5 gives 50.5, 2 gives 1
        // and -1 gives 100.
        float lower, upper;
        int index;
        float accel, stiffness;
    } cases[] = {
        {"maximum 0", [](const DynJoint* j) { DynUserJointSetRowMaximumFriction(j, 0); }, -1e15f, 0.05f, -3, 0, 1.4f},
        {"maximum 1e20", [](const DynJoint* j) { DynUserJointSetRowMaximumFriction(j, 1e20f); }, -1e15f, 1e15f, -3, 0,
         1.4f},
        {"maximum 3", [](const DynJoint* j) { DynUserJointSetRowMaximumFriction(j, 3); }, -1e15f, 3, -3, 0, 1.4f},
        {"minimum 0", [](const DynJoint* j) { DynUserJointSetRowMinimumFriction(j, 0); }, -0.05f, 1e15f, -3, 0, 1.4f},
        {"minimum -1e20", [](const DynJoint* j) { DynUserJointSetRowMinimumFriction(j, -1e20f); }, -1e15f, 1e15f, -3, 0,
         1.4f},
        {"acceleration", [](const DynJoint* j) { DynUserJointSetRowAcceleration(j, -12); }, -1e15f, 1e15f, -1, -12,
         1.4f},
        {"stiffness 0.5", [](const DynJoint* j) { DynUserJointSetRowStiffness(j, 0.5f); }, -1e15f, 1e15f, -1, 0, 50.5f},
        {"stiffness 2", [](const DynJoint* j) { DynUserJointSetRowStiffness(j, 2); }, -1e15f, 1e15f, -1, 0, 1},
        {"stiffness -1", [](const DynJoint* j) { DynUserJointSetRowStiffness(j, -1); }, -1e15f, 1e15f, -1, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phJointRowParams params;
        // A setter before the first row changes nothing; then it acts on the
        // last row only.
        g_rows = [&](const DynJoint* j) {
            // No row exists yet, so there is no last row to change; the call must neither crash
            // nor carry over to the row added next.
            c.set(j);
            AddAngularRows(j, 2);
            c.set(j);
        };
        ASSERT_EQ(BuildRows(joint, params, world), 2);
        // Row 0 must keep the defaults of a fresh angular row, which proves that the second call
        // reached row 1 alone.
        EXPECT_EQ(params.m_bounds[0].m_lower, -1e15f);
        EXPECT_EQ(params.m_bounds[0].m_upper, 1e15f);
        EXPECT_EQ(params.m_bounds[0].m_normalIndex, -1);
        EXPECT_EQ(params.m_accel[0], 0.0f);
        EXPECT_FLOAT_EQ(params.m_stiffness[0], 1.4f);
        EXPECT_EQ(params.m_bounds[1].m_lower, c.lower);
        EXPECT_EQ(params.m_bounds[1].m_upper, c.upper);
        EXPECT_EQ(params.m_bounds[1].m_normalIndex, c.index);
        EXPECT_EQ(params.m_accel[1], c.accel);
        EXPECT_FLOAT_EQ(params.m_stiffness[1], c.stiffness);
        // Outside the callback the setters and adders do nothing.
        c.set(joint);
        AddAngularRows(joint, 1);
        EXPECT_EQ(DynUserJointGetRowForce(joint, 2), 0.0f);
    }
    g_rows = nullptr;
}

TEST(DynUserJoint, LinearAngularAndGeneralRowsWithTheSpringDamper) {
    WorldHolder world;
    DynBody* child = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynBody* parent = MakeBoxBody(world, 1, 1, 1, 1, 2, 0, 0);
    DynJoint* joint = DynConstraintCreateUserJoint(world, 3, RowCallback, child, parent);
    const float dt = 0.01f, ks = 300.0f, kd = 20.0f;
    const float jac0[6] = {1, 2, 3, 4, 5, 6}, jac1[6] = {-1, -2, -3, -4, -5, -6};
    g_rows = [&](const DynJoint* j) {
        DynUserJointAddLinearRow(j, kPivot0, kPivot1, kUpDir);
        // Must directly follow its own row, since it overwrites the acceleration of the last row
        // added. The gap or angle is not passed again: the joint remembers it from the add call.
        DynUserJointSetRowSpringDamperAcceleration(j, ks, kd);
        DynUserJointAddAngularRow(j, 0.3f, kUpDir);
        DynUserJointSetRowSpringDamperAcceleration(j, ks, kd);
        DynUserJointAddGeneralRow(j, jac0, jac1);
    };
    phJointRowParams params;
    ASSERT_EQ(BuildRows(joint, params, world, dt), 3);
    const phVector p0(1, 0, 0, 1), p1(1, 0.5f, 0, 1), up(0, 1, 0, 0);
    ExpectLinearRow(params, 0, up, p0, p1, child, parent);
    ExpectAngularRow(params, 1, up, true);
    // At rest the spring alone acts, over the remembered gap or angle.
    const float denominator = 1.0f + kd * dt + ks * dt * dt;
    // The denominator is 1 + 0.2 + 0.03 = 1.23, so the gap of 0.5 gives 150 / 1.23, about 122, and
    // the angle of 0.3 gives 90 / 1.23, about 73.2.
    EXPECT_NEAR(params.m_accel[0], ks * 0.5f / denominator, 1e-3f);
    EXPECT_NEAR(params.m_accel[1], ks * 0.3f / denominator, 1e-3f);
    for (int k = 0; k < 3; k++) {
        // Every entry has its own value, so a swap of bodies, of linear and angular parts or of
        // axes would show.
        EXPECT_EQ(params.m_jacobian[2].m_body0.m_linear[k], jac0[k]);
        EXPECT_EQ(params.m_jacobian[2].m_body0.m_angular[k], jac0[k + 3]);
        EXPECT_EQ(params.m_jacobian[2].m_body1.m_linear[k], jac1[k]);
        EXPECT_EQ(params.m_jacobian[2].m_body1.m_angular[k], jac1[k + 3]);
    }
    EXPECT_EQ(params.m_accel[2], 0.0f);
    EXPECT_EQ(params.m_stiffness[2], 1.0f);
    g_rows = nullptr;
}

namespace {

// A user joint of a kind of its own that counts its destroy callbacks and
// its deletions.
int g_destroyCalls = 0, g_deletions = 0;
void CountDestroy(const DynJoint*) { g_destroyCalls++; }
// Counting in the destructor separates the actual deletion from the destroy callback, as either
// could run without the other.
class KindThreeJoint : public phUserConstraint {
public:
    // The last argument is the joint kind; kind 3 is expected to give type id 12, where the joints
    // made by the create call have 10.
    KindThreeJoint(phWorld* world, phBody* body) : phUserConstraint(world, body, nullptr, 3) {}
    ~KindThreeJoint() override { g_deletions++; }
    int BuildJacobianRows(phJointRowParams&) override { return 0; }
};

}  // namespace

TEST(DynUserJoint, UserKindSetsTheTypeIdAndRemovalFreesTheJointOnce) {
    for (bool byWorld : {false, true}) {
        g_destroyCalls = g_deletions = 0;
        // Created and destroyed by hand instead of through WorldHolder, because the counters are
        // read after the world is gone.
        DynWorld* world = DynCreate(nullptr, nullptr);
        DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
        // There is no matching delete: the constructor enters the joint in the world, which raises
        // the count to 1, and from then on the world frees it.
        auto* joint = new KindThreeJoint(world, Ph(body));
        EXPECT_EQ(joint->m_typeId, 12);
        EXPECT_EQ(joint->m_body0, Ph(body));
        EXPECT_EQ(world->m_jointCount, 1);
        joint->SetDestructorCallback(CountDestroy);
        // In the first pass the world still holds the joint when it is destroyed; in the second
        // the joint is already gone, and the world must not free it again.
        if (!byWorld) {
            DynDestroyJoint(world, phJointHandle(joint));
            EXPECT_EQ(world->m_jointCount, 0);
        }
        DynDestroy(world);
        // Exactly one of each on both paths: 0 would mean a leak or a lost callback, 2 a double
        // destruction.
        EXPECT_EQ(g_destroyCalls, 1);
        EXPECT_EQ(g_deletions, 1);
    }
}

TEST(PhUpVectorConstraint, RowsTurnTheAxisBackOntoThePin) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    // Not of unit length on purpose; the joint has to normalise it, so the getter returns (0, 1,
    // 0).
    const float pin[3] = {0, 5, 0};
    DynJoint* joint = DynConstraintCreateUpVector(world, pin, body);
    float got[3];
    DynUpVectorGetPin(joint, got);
    ExpectNear3(phVector(got[0], got[1], got[2], 0), phVector(0, 1, 0, 0), 1e-6f);

    const float dt = 0.01f;
    const float denominator = 1.0f + 100.0f * dt + 1500.0f * dt * dt;
    struct Case {
        float tilt;  // degrees about z
        float angle;
    } cases[] = {
        {0, 0}, {30, 0.5235988f}, {120, 1.0471976f},  // past a quarter turn the restoring angle shrinks again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tilt);
        // Puts the body upright again, so that each tilt is measured from the pin and does not add
        // to the one before.
        PlaceBody(body, 0, 0, 0);
        TurnBodyAbout(body, phVector(0, 0, 1, 0), c.tilt * 0.017453293f, phVector(0, 0, 0, 1));
        phJointRowParams params;
        ASSERT_EQ(BuildRows(joint, params, world, dt), 2);
        phMatrix m0, m1;
        static_cast<phBilateralConstraint*>(phDynJoint(joint))->CalculateGlobalMatrixAndAngle(m0, m1);
        // With the axis already on the pin their cross product vanishes and gives no turning
        // direction, so the rows are expected along the joint frame's own up and right axes.
        if (c.tilt == 0) {
            ExpectAngularRow(params, 0, m0.m_up, false);
            ExpectAngularRow(params, 1, m0.m_right, false);
        } else {
            // Turned about +z: back about -z, and about x across.
            ExpectAngularRow(params, 0, phVector(0, 0, -1, 0), false);
            ExpectAngularRow(params, 1, phVector(1, 0, 0, 0), false);
        }
        // The angle follows the sine of the tilt, so 120 degrees counts as 60, or 1.047 radians.
        // For 30 degrees the row gets 1500 * 0.5236 / 2.15, about 365.
        EXPECT_NEAR(params.m_accel[0], 1500.0f * c.angle / denominator, 1e-2f);
        // The second row acts across the tilt, where there is no error to correct.
        EXPECT_NEAR(params.m_accel[1], 0.0f, 1e-4f);
        EXPECT_FLOAT_EQ(params.m_stiffness[0], 1.02f);
    }
}

namespace {

// Destroys the joint from inside the update and notes whether the destroy
// callback had run by then.
const DynJoint* g_doomed = nullptr;
const DynWorld* g_doomedWorld = nullptr;
bool g_destroyedInsideUpdate = false;
// Runs as the body's force callback, so it is called in the middle of DynUpdate. It clears
// g_doomed when done, which makes the calls of later updates return at once and keeps the stale
// handle from being used.
void DestroyDoomed(const DynBody*) {
    if (!g_doomed) return;
    DynDestroyJoint(g_doomedWorld, g_doomed);
    DynDestroyJoint(g_doomedWorld, g_doomed);  // asked twice: still one destruction
    // Sampled here because after DynUpdate returns the counter can no longer tell a destruction
    // inside the update from one at its end.
    g_destroyedInsideUpdate = g_destroyCalls > 0;
    g_doomed = nullptr;
}

}  // namespace

TEST(DynUserJoint, DestructionAskedInsideAnUpdateWaitsForItsEnd) {
    WorldHolder world;
    DynBody* body = MakeBoxBody(world, 1, 1, 1, 1, 0, 0, 0);
    DynJoint* joint = DynConstraintCreateUserJoint(world, 9, RowCallback, body, nullptr);
    DynJointSetDestructor(joint, CountDestroy);
    // The counter is shared with the earlier tests and has to start from 0, or the flag set in the
    // callback would be true from the outset.
    g_destroyCalls = 0;
    g_doomed = joint;
    g_doomedWorld = world;
    DynBodySetForceAndTorqueCallback(body, DestroyDoomed);
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_FALSE(g_destroyedInsideUpdate);
    // By the time DynUpdate returns, the deferred destruction has been carried out, once despite
    // the two requests.
    EXPECT_EQ(g_destroyCalls, 1);
    EXPECT_EQ(world->m_jointCount, 0);
    // A second update shows that the request was taken off the pending work and is not carried out
    // again.
    DynUpdate(world, 1.0f / 60.0f);
    EXPECT_EQ(g_destroyCalls, 1);
}
