// Material groups and pairs, the interface's clamps on pair defaults and on
// a point's entry, and the contact joint: its rows and its pool.
#include "contacts/phContact.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks material settings and contact joints without stepping a world: public setters are called,
// then the internal structures are read directly. Pair defaults belong to a world and are reached
// by two group ids, while a point's settings live in its own entry, which the interface takes as
// an opaque pointer, so the cast here has to start from a real phContactMaterial. For the joint,
// points are appended by hand, m_rowCount is set separately, and the rows are then built with
// force pointers leading back into those entries.
const DynMaterial* Handle(phContactMaterial* entry) { return reinterpret_cast<const DynMaterial*>(entry); }

}  // namespace

TEST(MaterialGroups, IdsPairKeysAndLookupInEitherOrder) {
    WorldHolder world;
    phWorld* w = world.get();
    EXPECT_EQ(DynMaterialGetDefaultGroupID(world), 0);
    EXPECT_EQ(w->m_materialPairs.GetCount(), 1);
    EXPECT_NE(w->m_materialPairs.Find(0u), nullptr);

    EXPECT_EQ(DynMaterialCreateGroupID(world), 1);
    // A pair's key is the larger group id times 65536 plus the smaller: 65536 is groups 1 and 0,
    // 65537 is group 1 with itself. Making a group therefore has to add its pairs with the earlier
    // groups and one with itself.
    EXPECT_NE(w->m_materialPairs.Find(65536u), nullptr);
    EXPECT_NE(w->m_materialPairs.Find(65537u), nullptr);
    EXPECT_EQ(DynMaterialCreateGroupID(world), 2);
    // Groups 0, 1 and 2 add 1, 2 and 3 pairs in turn, 6 in all.
    EXPECT_EQ(w->m_materialPairs.GetCount(), 6);  // n (n + 1) / 2
    EXPECT_EQ(phWorldGetMaterialPair(w, 2, 0), phWorldGetMaterialPair(w, 0, 2));
    EXPECT_NE(phWorldGetMaterialPair(w, 1, 2), phWorldGetMaterialPair(w, 2, 2));
    // A lookup with an unknown group gives null and makes no pair, so callers have to check the
    // result.
    EXPECT_EQ(phWorldGetMaterialPair(w, 0, 7), nullptr);

    // A fresh pair has the default surface.
    const phContactMaterial* pair = phWorldGetMaterialPair(w, 1, 2);
    EXPECT_FLOAT_EQ(pair->m_softness, 0.1f);
    EXPECT_FLOAT_EQ(pair->m_elasticity, 0.4f);
    EXPECT_FLOAT_EQ(pair->m_staticFriction1, 0.9f);
    EXPECT_FLOAT_EQ(pair->m_kineticFriction0, 0.5f);
    // Bits 2 and 4 are friction on the two tangents; 1 and 0x40 are the bits that the collidable
    // and continuous mode setters clear between them in the next test.
    EXPECT_EQ(pair->m_flags, 0x47);

    // The pair of groups 1 and 2 goes away here, so the pointer taken above must not be read any
    // more. The default pair stays, and ids start again at 1, so an id kept from before can come
    // to name a different group.
    DynMaterialDestroyAllGroupID(world);
    EXPECT_EQ(w->m_materialPairs.GetCount(), 1);
    EXPECT_EQ(DynMaterialCreateGroupID(world), 1);

    // Setters on a pair that was never made leave everything alone.
    DynMaterialSetDefaultSoftness(world, 0, 9, 0.5f);
    DynMaterialSetDefaultFriction(world, 9, 9, 1.0f, 1.0f);
    DynMaterialSetCollisionCallback(world, 3, 9, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(DynMaterialGetUserData(world, 9, 3), nullptr);
}

TEST(MaterialGroups, PairDefaultsAreClamped) {
    WorldHolder world;
    phContactMaterial* pair = phWorldGetMaterialPair(world.get(), 0, 0);
    struct Case {
        float value;
        float softness, elasticity;
    };
    // One value serves both setters because their ranges differ at the top alone: 5.0 is cut to
    // 1.0 as softness but to 2.0 as elasticity, while 0 and -1 both come up to 0.01.
    const Case cases[] = {{5.0f, 1.0f, 2.0f}, {0.0f, 0.01f, 0.01f}, {0.5f, 0.5f, 0.5f}, {-1.0f, 0.01f, 0.01f}};
    for (const Case& c : cases) {
        DynMaterialSetDefaultSoftness(world, 0, 0, c.value);
        DynMaterialSetDefaultElasticity(world, 0, 0, c.value);
        EXPECT_FLOAT_EQ(pair->m_softness, c.softness) << c.value;
        EXPECT_FLOAT_EQ(pair->m_elasticity, c.elasticity) << c.value;
    }

    struct Friction {
        float staticIn, kineticIn;
        float staticOut, kineticOut;
        bool on;
    };
    const Friction frictions[] = {
        {0.3f, 0.8f, 0.8f, 0.8f, true},  // static never below kinetic
        {3.0f, 0.004f, 2.0f, 0.01f, true},
        {-0.6f, -0.2f, 0.6f, 0.2f, true},   // magnitudes
        {0.005f, 0.5f, 0.6f, 0.2f, false},  // off; coefficients kept
    };
    // The rows share one pair and must run in this order: the last expects the 0.6 and 0.2 left by
    // the row before it. The static value is what switches friction off there, since a kinetic
    // value of 0.004 in the second row is merely raised to 0.01.
    for (const Friction& f : frictions) {
        DynMaterialSetDefaultFriction(world, 0, 0, f.staticIn, f.kineticIn);
        EXPECT_FLOAT_EQ(pair->m_staticFriction0, f.staticOut) << f.staticIn;
        EXPECT_FLOAT_EQ(pair->m_staticFriction1, f.staticOut) << f.staticIn;
        EXPECT_FLOAT_EQ(pair->m_kineticFriction0, f.kineticOut) << f.staticIn;
        EXPECT_FLOAT_EQ(pair->m_kineticFriction1, f.kineticOut) << f.staticIn;
        EXPECT_EQ((pair->m_flags & 6) == 6, f.on) << f.staticIn;
    }

    DynMaterialSetDefaultCollidable(world, 0, 0, 0);
    DynMaterialSetContinuousCollisionMode(world, 0, 0, 0);
    EXPECT_EQ(pair->m_flags & 0x41, 0);
    int tag = 0;
    // User data is stored even when no callback is given with it.
    DynMaterialSetCollisionCallback(world, 0, 0, &tag, nullptr, nullptr, nullptr);
    EXPECT_EQ(DynMaterialGetUserData(world, 0, 0), &tag);
}

TEST(MaterialEntry, CallbackSettersChangeOnlyThePointAndClamp) {
    phContactMaterial entry;
    entry.m_normal = phVector(0, 1, 0, 1);
    DynMaterialSetContactSoftness(Handle(&entry), 5.0f);
    // A single point's softness stops at 0.7, lower than the 1.0 allowed for a pair default.
    EXPECT_FLOAT_EQ(entry.m_softness, 0.7f);
    DynMaterialSetContactElasticity(Handle(&entry), 3.0f);
    EXPECT_FLOAT_EQ(entry.m_elasticity, 2.0f);

    // Static friction never falls below kinetic, kinetic never rises above
    // static; each tangent on its own.
    DynMaterialSetContactStaticFrictionCoef(Handle(&entry), 0.2f, 0);
    // The entry starts with kinetic friction 0.5, so the 0.2 asked for is raised to that.
    EXPECT_FLOAT_EQ(entry.m_staticFriction0, 0.5f);
    DynMaterialSetContactStaticFrictionCoef(Handle(&entry), 5.0f, 1);
    EXPECT_FLOAT_EQ(entry.m_staticFriction1, 2.0f);
    // This relies on the static 0.5 left on tangent 0 above: the 1.5 asked for is cut down to it.
    DynMaterialSetContactKineticFrictionCoef(Handle(&entry), 1.5f, 0);
    EXPECT_FLOAT_EQ(entry.m_kineticFriction0, 0.5f);
    DynMaterialSetContactKineticFrictionCoef(Handle(&entry), 0.001f, 1);
    EXPECT_FLOAT_EQ(entry.m_kineticFriction1, 0.01f);

    DynMaterialSetContactFrictionState(Handle(&entry), 0, 1);
    // Switching off index 1 clears bit 4 and leaves bit 2, so bit 2 belongs to tangent 0.
    EXPECT_EQ(entry.m_flags & 6, 2);
    DynMaterialSetContactNormalAcceleration(Handle(&entry), 3.0f);
    DynMaterialSetContactTangentAcceleration(Handle(&entry), 4.0f, 1);
    // Accelerations given by the game are kept in the force fields, marked by flag bits. Of the
    // three bits in 0x38, 0x08 stays clear because tangent 0 was given none.
    EXPECT_FLOAT_EQ(entry.m_normalForce, 3.0f);
    EXPECT_FLOAT_EQ(entry.m_tangentForce1, 4.0f);
    EXPECT_EQ(entry.m_flags & 0x38, 0x30);

    // Tangents turned to a direction in the contact plane; a direction
    // along the normal changes nothing.
    const float along[3] = {0, 2, 0}, dir[3] = {1, 0, 0};
    entry.m_tangent0 = phVector(0, 0, 1, 1);
    DynMaterialContactRotateTangentDirections(Handle(&entry), along);
    EXPECT_FLOAT_EQ(entry.m_tangent0.z, 1.0f);
    DynMaterialContactRotateTangentDirections(Handle(&entry), dir);
    float t0[3], t1[3];
    DynMaterialGetContactTangentDirections(Handle(&entry), t0, t1);
    EXPECT_NEAR(t0[0], 1.0f, 1e-6f);
    // The second tangent is the normal crossed with the first: (0,1,0) x (1,0,0) = (0,0,-1).
    EXPECT_NEAR(t1[2], -1.0f, 1e-6f);

    entry.m_faceAttribute = -2;  // sign-extended from the mesh
    EXPECT_EQ(DynMaterialGetContactFaceAttribute(Handle(&entry)), -2);
    DynMaterialDisableContact(Handle(&entry));
    EXPECT_EQ(entry.m_flags & 1, 0);
}

namespace {

// A contact joint between two bodies of a world, with points added by hand.
struct JointFixture {
    WorldHolder world;
    DynBody* a;
    DynBody* b;
    phContact* contact;

    // The unit box centred at y = 1 rests on the static slab, whose top is at 0.5, the height
    // AddPoint uses. The attach order makes a body 0 and b body 1, which fixes the signs in the
    // rows.
    JointFixture() {
        a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 1, 0);
        b = MakeBoxBody(world, 4, 1, 4, 0.0f, 0, 0, 0);
        contact = phWorldCreateContact(world.get());
        phWorldAttachJoint(world.get(), contact, Ph(a), Ph(b));
    }
    // Leaves m_rowCount alone, so a test has to set it before the point yields rows. The reference
    // leads into the contact's own list and is valid as long as the entry stays there.
    phContactMaterial& AddPoint(float x) {
        phContactMaterial& entry = contact->Append()->GetInfo();
        entry.m_point = phVector(x, 0.5f, 0, 1);
        entry.m_normal = phVector(0, 1, 0, 1);
        entry.m_tangent0 = phVector(1, 0, 0, 0);
        entry.m_tangent1 = phVector(0, 0, -1, 0);
        entry.m_penetration = 0.0f;
        return entry;
    }
    // Bounds are reset on each call, so nothing is left over from an earlier build with more rows.
    // The two timestep values must stay reciprocal, as the expected accelerations are worked out
    // with 100 per second.
    int Rows(phJointRowParams& params) {
        params.m_world = world.get();
        params.m_timestep = 0.01f;
        params.m_invTimestep = 100.0f;
        for (int i = 0; i < phJointRowParams::kMaxRows; i++) {
            params.m_bounds[i].m_lower = -1e15f;
            params.m_bounds[i].m_upper = 1e15f;
            params.m_bounds[i].m_normalIndex = -1;
            params.m_bounds[i].m_force = nullptr;
        }
        return contact->BuildJacobianRows(params);
    }
};

}  // namespace

TEST(ContactJoint, RowsOfEachPointInTheirOrder) {
    JointFixture f;
    phContactMaterial& p0 = f.AddPoint(-0.5f);
    phContactMaterial& p1 = f.AddPoint(0.5f);
    phJointRowParams params;
    EXPECT_EQ(f.Rows(params), 0);  // no point counted yet

    // This counts points, not rows: two points give 2 rows without friction and 2 + 2 * 2 = 6 with
    // both friction bits set.
    f.contact->m_rowCount = 2;
    p0.m_flags = p1.m_flags = 1;  // no friction
    EXPECT_EQ(f.Rows(params), 2);

    p0.m_flags = p1.m_flags = 7;
    ASSERT_EQ(f.Rows(params), 6);
    // Normal rows first, then each point's two friction rows.
    for (int i = 0; i < 2; i++) {
        // The value -2 marks a normal row, whereas a friction row holds the index of the normal
        // row it depends on.
        EXPECT_EQ(params.m_bounds[i].m_normalIndex, -2);
        EXPECT_EQ(params.m_bounds[i].m_lower, 0.0f);
        EXPECT_EQ(params.m_bounds[i].m_upper, 1e15f);
    }
    EXPECT_EQ(params.m_bounds[0].m_force, &p0.m_normalForce);
    EXPECT_EQ(params.m_bounds[2].m_force, &p0.m_tangentForce0);
    EXPECT_EQ(params.m_bounds[3].m_force, &p0.m_tangentForce1);
    EXPECT_EQ(params.m_bounds[4].m_force, &p1.m_tangentForce0);
    // Rows 0 and 1 are the normals, 2 and 3 the friction of p0, 4 and 5 that of p1, so row 4
    // refers to normal row 1.
    EXPECT_EQ(params.m_bounds[4].m_normalIndex, 1);
    EXPECT_FLOAT_EQ(params.m_jacobian[3].m_body0.m_linear.z, -1.0f);
    EXPECT_FLOAT_EQ(params.m_jacobian[0].m_body1.m_linear.y, -1.0f);
}

TEST(ContactJoint, SpeedsAndDepthAtTheirThresholds) {
    struct Case {
        const char* name;
        float tangentSpeed, normalSpeed, penetration;
        float bound;  // friction bound on tangent 0
        float accel;  // normal row acceleration
    };
    // Softness 0.1, elasticity 0.4, static 0.9, kinetic 0.5, 1/dt = 100.
    const Case cases[] = {
        {"sticking at exactly 0.3", 0.3f, 0.0f, 0.0f, 0.9f, 0.0f},
        {"sliding", 0.31f, 0.0f, 0.0f, 0.5f, 0.0f},
        {"no bounce at exactly 0.001", 0.0f, 0.001f, 0.0f, 0.9f, 0.1f},
        {"bounce", 0.0f, 0.01f, 0.0f, 0.9f, 1.4f},
        {"deep", 0.0f, 0.0f, 0.7f, 0.9f, 50.0f},
        {"negative depth", 0.0f, 0.0f, -0.1f, 0.9f, -10.0f},
    };
    // Normal accelerations come from speed over timestep: 0.001 * 100 = 0.1 without bounce, 0.01 *
    // (1 + 0.4) * 100 = 1.4 with it. A depth of -0.1 gives -10 and is not clamped to zero; at that
    // same rate 0.7 would give 70, but the push is held to 50.
    for (const Case& c : cases) {
        JointFixture f;
        phContactMaterial& p = f.AddPoint(0.0f);
        p.m_penetration = c.penetration;
        f.contact->m_rowCount = 1;
        // Body 1 (static) still: the relative speed is body 0's, reversed.
        Ph(f.a)->m_veloc = phVector(-c.tangentSpeed, -c.normalSpeed, 0, 0);
        // Without spin the speed at the point is the linear velocity alone, so the table's speeds
        // hold wherever the point lies.
        Ph(f.a)->m_omega = phVector(0, 0, 0, 0);
        phJointRowParams params;
        ASSERT_EQ(f.Rows(params), 3);
        // The bound is the bare coefficient, not yet a force.
        EXPECT_FLOAT_EQ(params.m_bounds[1].m_upper, c.bound) << c.name;
        EXPECT_FLOAT_EQ(params.m_bounds[1].m_lower, -c.bound) << c.name;
        EXPECT_NEAR(params.m_accel[0], c.accel, 1e-4f) << c.name;
        EXPECT_NEAR(params.m_accel[1], c.tangentSpeed * 100.0f, 1e-3f) << c.name;
    }
    // A given acceleration replaces the tangent's and adds to the normal's.
    JointFixture f;
    phContactMaterial& p = f.AddPoint(0.0f);
    f.contact->m_rowCount = 1;
    // At rest and with no depth the normal row's own share is 0, so the sum is exactly the 2.0
    // given.
    Ph(f.a)->m_veloc = phVector(0, 0, 0, 0);
    DynMaterialSetContactTangentAcceleration(Handle(&p), 7.0f, 0);
    DynMaterialSetContactNormalAcceleration(Handle(&p), 2.0f);
    phJointRowParams params;
    f.Rows(params);
    EXPECT_FLOAT_EQ(params.m_accel[1], 7.0f);
    EXPECT_FLOAT_EQ(params.m_accel[0], 2.0f);
}

TEST(ContactJoint, PoolAddsBlocksAndReusesTheEarliestReturned) {
    WorldHolder world;
    phWorld* w = world.get();
    std::vector<phContact*> made;
    // A pool block holds 64 contacts: these fill the first, and the next one has to open a second.
    for (int i = 0; i < 64; i++) made.push_back(phWorldCreateContact(w));
    EXPECT_EQ(w->m_contactPool.GetBlockCount(), 1);
    phContact* extra = phWorldCreateContact(w);
    EXPECT_EQ(w->m_contactPool.GetBlockCount(), 2);
    EXPECT_EQ(w->m_activeContacts.GetCount(), 65);

    // Dirties the contact before its return, so that the checks after reuse show the count and
    // entries were really reset.
    made[3]->m_rowCount = 5;
    made[3]->Append();
    made[3]->Remove(w);
    made[9]->Remove(w);
    EXPECT_EQ(w->m_activeContacts.GetCount(), 63);
    EXPECT_EQ(made[3]->GetCount(), 0);  // its entries went with it
    // Returned contacts come back in the order they were returned, 3 before 9, and ahead of slots
    // not yet used.
    phContact* again = phWorldCreateContact(w);
    EXPECT_EQ(again, made[3]);
    EXPECT_EQ(again->m_rowCount, 0);
    EXPECT_EQ(again->m_typeId, phConstraint::kContact);
    EXPECT_EQ(again->m_maxRows, 3);
    EXPECT_EQ(again->m_collisionEnabled, 1);
    EXPECT_EQ(phWorldCreateContact(w), made[9]);
    // With both returned contacts handed out again, the pool must go on to an unused slot and not
    // to one still active.
    EXPECT_NE(phWorldCreateContact(w), extra);
}

TEST(ContactJoint, StaleContactsLeaveBothBodies) {
    JointFixture f;
    f.AddPoint(0.0f);
    phWorldQueueStaleContact(f.world.get(), f.contact);
    phWorldQueueStaleContact(f.world.get(), f.contact);  // queued twice, freed once
    phWorldDestroyStaleContacts(f.world.get());
    // The contact was the sole joint on either body, so an empty link list shows it was detached
    // from both.
    EXPECT_EQ(Ph(f.a)->m_firstLink, nullptr);
    EXPECT_EQ(Ph(f.b)->m_firstLink, nullptr);
    // A second release would make this 2. Slots of the block that were never handed out are not
    // counted as free.
    EXPECT_EQ(f.world->m_contactPool.GetFreeCount(), 1);
    EXPECT_EQ(f.world->m_staleContacts.GetCount(), 0);
}
