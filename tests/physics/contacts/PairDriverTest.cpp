// The pair driver: reduction of raw points, the joint filter, the body
// order of the contact, reuse of resting points, the material callbacks and
// what callbacks may do to the bodies.
#include "contacts/phContact.h"
#include "contacts/phContactReduction.h"
#include "contacts/phWorldContactPair.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<phContactPoint> PointsAlongX(const std::vector<float>& xs) {
    std::vector<phContactPoint> points(xs.size());
    for (size_t i = 0; i < xs.size(); i++) {
        points[i].m_point = phVector(xs[i], 0, 0, 1);
        points[i].m_penetration = static_cast<float>(i);  // tags the point
    }
    return points;
}

phContact* ContactBetween(const DynWorld* world, const DynBody* a, const DynBody* b) {
    phContact* contact = nullptr;
    phWorldGetCachedContactCount(phDynWorld(world), Ph(a), Ph(b), contact);
    return contact;
}

}  // namespace

TEST(ContactReduction, CrowdedPointsGoAndTheRestKeepTheirPlaces) {
    struct Case {
        const char* name;
        int count;
        float gap;  // between points 2 and 3; the others lie 0.1 apart
        int expected;
    };
    const Case cases[] = {
        {"12 points, 0.004", 12, 0.004f, 11},
        {"12 points, 0.006", 12, 0.006f, 12},
        {"6 points, 0.004", 6, 0.004f, 5},
        {"6 points, 0.006", 6, 0.006f, 6},
    };
    for (const Case& c : cases) {
        std::vector<float> xs;
        for (int i = 0; i < c.count; i++) xs.push_back(i <= 2 ? 0.1f * i : 0.1f * (i - 1) + c.gap);
        std::vector<phContactPoint> points = PointsAlongX(xs);
        int n = phWorldPruneContacts(nullptr, c.count, points.data(), 16);
        ASSERT_EQ(n, c.expected) << c.name;
        if (c.count == 6 && n == 5) {
            // The last point takes the dropped one's place.
            EXPECT_EQ(points[3].m_penetration, 5.0f);
        }
    }

    // Forty points on a 0.05 grid: exactly sixteen reach a joint.
    std::vector<float> grid;
    for (int i = 0; i < 40; i++) grid.push_back(0.05f * i);
    std::vector<phContactPoint> points = PointsAlongX(grid);
    EXPECT_EQ(phWorldPruneContacts(nullptr, 40, points.data(), 16), 16);

    // Points on one spot, points that are not numbers, and no room at all:
    // the reduction ends with what fits.
    std::vector<phContactPoint> same = PointsAlongX(std::vector<float>(30, 1.0f));
    EXPECT_EQ(phWorldReduceContacts(nullptr, 30, same.data(), 4, 0.01f), 4);
    std::vector<phContactPoint> bad = PointsAlongX({0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    bad[1].m_point.x = std::numeric_limits<float>::quiet_NaN();
    bad[3].m_point.y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(phWorldReduceContacts(nullptr, 5, bad.data(), 4, 0.01f), 3);
    EXPECT_EQ(bad[1].m_penetration, 2.0f);
    EXPECT_EQ(phWorldReduceContacts(nullptr, 5, bad.data(), 0, 0.01f), 0);
    std::vector<phContactPoint> far = PointsAlongX({-3e38f, 3e38f, 0.0f});
    EXPECT_EQ(phWorldReduceContacts(nullptr, 3, far.data(), 1, 0.01f), 1);
}

TEST(PairDriver, TheMovingBodyIsBodyZeroInEitherOrder) {
    for (int order = 0; order < 2; order++) {
        WorldHolder world;
        DynBody* floor = MakeBoxBody(world, 4, 1, 4, 0.0f, 0, 0, 0);
        DynBody* ball = MakeSphereBody(world, 0.5f, 1.0f, 0.3f, 0.99f, 0);
        if (order)
            phWorldContactPair(world.get(), Ph(ball), Ph(floor));
        else
            phWorldContactPair(world.get(), Ph(floor), Ph(ball));
        phContact* contact = ContactBetween(world, ball, floor);
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->m_body0, Ph(ball));
        ASSERT_EQ(contact->m_rowCount, 1);
        EXPECT_EQ(contact->m_maxRows, 3);
        EXPECT_EQ(contact->m_refreshStamp, world->m_stepMark);
        const phContactMaterial& entry = contact->GetFirst()->GetInfo();
        EXPECT_NEAR(entry.m_normal.y, 1.0f, 1e-5f);  // towards the ball
        EXPECT_EQ(entry.m_body0, Ph(ball));
        EXPECT_EQ(entry.m_collision0, Ph(ball)->m_collision);
        EXPECT_EQ(entry.m_collision1, Ph(floor)->m_collision);
        // Tangents span the contact plane.
        EXPECT_NEAR(entry.m_tangent0.Dot(entry.m_normal), 0.0f, 1e-5f);
        EXPECT_NEAR(entry.m_tangent1.Dot(entry.m_tangent0), 0.0f, 1e-5f);
        EXPECT_NEAR(entry.m_tangent1.Length(), 1.0f, 1e-5f);
        // The point as each body carries it.
        phVector local = Ph(ball)->m_matrix.TransformVector(entry.m_localPoint0);
        EXPECT_NEAR((local - entry.m_point).Length(), 0.0f, 1e-5f);
    }
}

TEST(PairDriver, JointsKeepTheirBodiesApart) {
    WorldHolder world;
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.9f, 0, 0);
    const float pivot[3] = {0.45f, 0, 0}, pin[3] = {0, 0, 1};
    DynJoint* hinge = DynConstraintCreateHinge(world, pivot, pin, a, b);
    DynJointSetCollisionState(hinge, 0);
    phWorldContactPair(world.get(), Ph(a), Ph(b));
    EXPECT_EQ(ContactBetween(world, a, b), nullptr);
    // Contacts made and destroyed elsewhere leave the hinge's say intact:
    // the pair test skips its joint walk only while no joint but contacts
    // exists, so that reckoning must follow contacts coming and going.
    DynBody* c = MakeBoxBody(world, 1, 1, 1, 1.0f, 1.8f, 0, 0);
    phWorldContactPair(world.get(), Ph(b), Ph(c));
    ASSERT_NE(ContactBetween(world, b, c), nullptr);
    DynDestroyBody(world, c);
    phWorldContactPair(world.get(), Ph(a), Ph(b));
    EXPECT_EQ(ContactBetween(world, a, b), nullptr);
    DynJointSetCollisionState(hinge, 1);
    phWorldContactPair(world.get(), Ph(b), Ph(a));
    EXPECT_NE(ContactBetween(world, a, b), nullptr);
    // With the hinge gone, only contacts are left and the pair touches.
    DynDestroyJoint(world, hinge);
    DynBody* d = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 0.9f, 0);
    phWorldContactPair(world.get(), Ph(a), Ph(d));
    EXPECT_NE(ContactBetween(world, a, d), nullptr);

    // Without the direct-joint rule, bodies chained through jointed
    // constraints never collide, whatever the joints say.
    WorldHolder chained;
    DynBody* c0 = MakeBoxBody(chained, 1, 1, 1, 1.0f, 0, 0, 0);
    DynBody* c1 = MakeBoxBody(chained, 1, 1, 1, 1.0f, 3, 0, 0);
    DynBody* c2 = MakeBoxBody(chained, 1, 1, 1, 1.0f, 0.9f, 0, 0);
    DynJoint* j0 = DynConstraintCreateBall(chained, pivot, c0, c1);
    DynJoint* j1 = DynConstraintCreateBall(chained, pivot, c1, c2);
    DynJointSetCollisionState(j0, 1);
    DynJointSetCollisionState(j1, 1);
    for (DynBody* body : {c0, c1, c2}) DynBodySetJointRecursiveCollision(body, 0);
    phWorldContactPair(chained.get(), Ph(c0), Ph(c2));
    EXPECT_EQ(ContactBetween(chained, c0, c2), nullptr);
    DynBodySetJointRecursiveCollision(c2, 1);
    phWorldContactPair(chained.get(), Ph(c0), Ph(c2));
    EXPECT_NE(ContactBetween(chained, c0, c2), nullptr);
}

// A contact knows whether its bodies are joined through joints (directly
// or through others), and asks again once a joint is made or destroyed
// while it lasts: such a contact stops its bodies sinking further into
// each other but does not push them apart.
TEST(PairDriver, ContactsKnowWhetherJointsJoinTheirBodies) {
    WorldHolder world;
    std::vector<DynBody*> links;
    for (int i = 0; i < 3; i++) links.push_back(MakeBoxBody(world, 1, 1, 1, 1.0f, 0.4f * static_cast<float>(i), 0, 0));
    DynBody* floor = MakeBoxBody(world, 10, 1, 10, 0.0f, 0, -1.0f, 0);
    auto pair = [&](DynBody* a, DynBody* b) {
        phWorldContactPair(world.get(), Ph(a), Ph(b));
        phContact* contact = ContactBetween(world, a, b);
        return contact ? static_cast<int>(contact->m_joined) : -1;
    };
    EXPECT_EQ(pair(links[0], links[2]), 0);
    EXPECT_EQ(pair(links[0], floor), 0);
    const float pivot[3] = {0.2f, 0, 0}, pin[3] = {0, 0, 1};
    DynConstraintCreateHinge(world, pivot, pin, links[1], links[0]);
    EXPECT_EQ(pair(links[0], links[2]), 0);
    const float pivot2[3] = {0.6f, 0, 0};
    DynJoint* second = DynConstraintCreateHinge(world, pivot2, pin, links[2], links[1]);
    EXPECT_EQ(pair(links[2], links[0]), 1);
    EXPECT_EQ(pair(links[0], floor), 0);
    // Both hinges switch their own pairs off; the ends still collide.
    EXPECT_EQ(pair(links[0], links[1]), -1);
    DynDestroyJoint(world, second);
    EXPECT_EQ(pair(links[0], links[2]), 0);
}

// Bodies hung from the same static body are not joined to each other by
// it, nor are two bodies whose own joint lets them collide (they asked to
// be kept apart).
TEST(PairDriver, StaticBodiesAndCollidingJointsJoinNoPair) {
    WorldHolder world;
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.8f, 0, 0);
    DynBody* post = MakeBoxBody(world, 1, 1, 1, 0.0f, 0.4f, 2, 0);
    const float pivot[3] = {0.4f, 1.5f, 0}, pin[3] = {0, 0, 1};
    DynConstraintCreateBall(world, pivot, a, post);
    DynConstraintCreateBall(world, pivot, b, post);
    EXPECT_FALSE(phWorldJoinedByJoints(phDynWorld(world), Ph(a), Ph(b)));
    // The walk still goes on through a moving body.
    DynBody* hub = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.4f, 4, 0);
    DynConstraintCreateBall(world, pivot, a, hub);
    DynJoint* direct = DynConstraintCreateHinge(world, pivot, pin, b, hub);
    EXPECT_TRUE(phWorldJoinedByJoints(phDynWorld(world), Ph(a), Ph(b)));
    DynJoint* own = DynConstraintCreateHinge(world, pivot, pin, a, b);
    EXPECT_TRUE(phWorldJoinedByJoints(phDynWorld(world), Ph(a), Ph(b)));
    DynJointSetCollisionState(own, 1);
    EXPECT_FALSE(phWorldJoinedByJoints(phDynWorld(world), Ph(a), Ph(b)));
    DynJointSetCollisionState(direct, 1);
    EXPECT_TRUE(phWorldJoinedByJoints(phDynWorld(world), Ph(hub), Ph(a)));
}

// The joint filter looks first among 512 joined bodies and, when a chain
// fills them, again among all of them: chains short of that, filling it
// and past it, from either end, with and without a static link next to the
// far end. The static link passes the filter's walk on and ends the one of
// the held overlap; no walk leaves a mark behind.
TEST(PairDriver, LongChainsAreJoinedEndToEndPastTheFirstBuffer) {
    for (int links : {3, 512, 513, 514, 700})
        for (bool staticLink : {false, true}) {
            SCOPED_TRACE(testing::Message() << links << " links" << (staticLink ? ", the last but one static" : ""));
            WorldHolder world;
            phWorld* w = phDynWorld(world);
            const float pin[3] = {0, 0, 1};
            std::vector<DynBody*> chain;
            for (int i = 0; i < links; i++) {
                const float mass = staticLink && i == links - 2 ? 0.0f : 1.0f;
                chain.push_back(MakeBoxBody(world, 0.1f, 0.1f, 0.1f, mass, 0.2f * static_cast<float>(i), 0, 0));
            }
            for (int i = 1; i < links; i++) {
                const float pivot[3] = {0.2f * static_cast<float>(i) - 0.1f, 0, 0};
                DynConstraintCreateHinge(world, pivot, pin, chain[i], chain[i - 1]);
            }
            DynBody* loose = MakeBoxBody(world, 0.1f, 0.1f, 0.1f, 1.0f, 0, 5, 0);
            // Joined bodies kept apart through other bodies too, not by
            // their own joints alone.
            for (DynBody* body : chain) DynBodySetJointRecursiveCollision(body, 0);
            DynBodySetJointRecursiveCollision(loose, 0);
            phBody* first = Ph(chain.front());
            phBody* last = Ph(chain.back());
            EXPECT_TRUE(phWorldJointsKeepApart(w, first, last));
            EXPECT_TRUE(phWorldJointsKeepApart(w, last, first));
            EXPECT_FALSE(phWorldJointsKeepApart(w, first, Ph(loose)));
            EXPECT_EQ(phWorldJoinedByJoints(w, first, last), !staticLink);
            EXPECT_EQ(phWorldJoinedByJoints(w, last, first), !staticLink);
            EXPECT_FALSE(phWorldJoinedByJoints(w, first, Ph(loose)));
            if (links > 3) {
                EXPECT_TRUE(phWorldJoinedByJoints(w, first, Ph(chain[links - 3])));
            }
            for (int i = 0; i < links; i++)
                ASSERT_EQ(Ph(chain[i])->m_stepStamp & phWorld::kVisitMark, 0) << "link " << i;
        }
}

// A contact between joined bodies holds the overlap they were in before
// the step that made it: all of it for links built in each other, none of
// what a step's closing speed carried them into. It keeps it as they part,
// and is nothing for bodies not joined.
TEST(PairDriver, JoinedContactsHoldTheOverlapTheyWereMadeIn) {
    const float step = 1.0f / 60.0f;
    // The deepest of the contact's points, as the narrow phase measures it.
    auto deepest = [](phContact* contact) {
        float d = 0.0f;
        for (phContact::EntryNode* node = contact->GetFirst(); node; node = node->GetNext())
            d = std::max(d, node->GetInfo().m_penetration);
        return d;
    };
    for (float closing : {0.0f, -3.0f, 6.0f, 12.0f, 30.0f}) {  // m/s, the ends towards each other
        SCOPED_TRACE(testing::Message() << "closing at " << closing << " m/s");
        WorldHolder world;
        phDynWorld(world)->m_timeStep = step;
        // Two ends 0.2 in each other, joined through a middle link.
        DynBody* left = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 0, 0);
        DynBody* middle = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.4f, 3, 0);
        DynBody* right = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.8f, 0, 0);
        const float pin[3] = {0, 0, 1}, p0[3] = {0, 1.5f, 0}, p1[3] = {0.8f, 1.5f, 0};
        DynConstraintCreateHinge(world, p0, pin, middle, left);
        DynConstraintCreateHinge(world, p1, pin, right, middle);
        const float toRight[3] = {0.5f * closing, 0, 0}, toLeft[3] = {-0.5f * closing, 0, 0};
        DynBodySetVelocity(left, toRight);
        DynBodySetVelocity(right, toLeft);
        phWorldContactPair(phDynWorld(world), Ph(left), Ph(right));
        phContact* contact = ContactBetween(world, left, right);
        ASSERT_NE(contact, nullptr);
        ASSERT_EQ(contact->m_joined, 1);
        const float built = deepest(contact);
        ASSERT_NEAR(built, 0.2f, 0.01f);
        const float held = std::max(0.0f, built - std::max(0.0f, closing) * step);
        EXPECT_NEAR(contact->m_heldPenetration, held, 1e-4f);
        // Parted to 0.05 less in each other, then pressed back: it holds
        // what they were built in all along (a fold shaken under a load
        // parts and presses back in, and holding less each time drove its
        // links apart against their hinges).
        const float still[3] = {0, 0, 0};
        DynBodySetVelocity(left, still);
        DynBodySetVelocity(right, still);
        PlaceBody(right, 0.85f, 0, 0);
        phWorldContactPair(phDynWorld(world), Ph(left), Ph(right));
        EXPECT_NEAR(contact->m_heldPenetration, held, 1e-4f);
        PlaceBody(right, 0.8f, 0, 0);
        phWorldContactPair(phDynWorld(world), Ph(left), Ph(right));
        EXPECT_NEAR(contact->m_heldPenetration, held, 1e-4f);
    }
    // Not joined: nothing held, however they came to overlap.
    WorldHolder world;
    DynBody* a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 0, 0);
    DynBody* b = MakeBoxBody(world, 1, 1, 1, 1.0f, 0.8f, 0, 0);
    phWorldContactPair(phDynWorld(world), Ph(a), Ph(b));
    ASSERT_NE(ContactBetween(world, a, b), nullptr);
    EXPECT_EQ(ContactBetween(world, a, b)->m_heldPenetration, 0.0f);
}

namespace {

// Points written by hand into a contact between two moving bodies.
struct CachedFixture {
    WorldHolder world;
    DynBody* a;
    DynBody* b;
    phContact* contact;
    CachedFixture() {
        a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 1, 0);
        b = MakeBoxBody(world, 4, 1, 4, 1.0f, 0, 0, 0);
        contact = phWorldCreateContact(world.get());
        phWorldAttachJoint(world.get(), contact, Ph(a), Ph(b));
        Ph(a)->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
        Ph(b)->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
    }
    void Add(float x, float z, float penetration) {
        phContactMaterial& e = contact->Append()->GetInfo();
        e.m_point = phVector(x, 0.5f, z, 1);
        e.m_penetration = penetration;
        e.m_localPoint0 = Ph(a)->m_matrix.UntransformVector(e.m_point);
        e.m_localPoint0.w = 1.0f;
        e.m_localPoint1 = Ph(b)->m_matrix.UntransformVector(e.m_point);
        e.m_localPoint1.w = 1.0f;
        contact->m_maxRows = static_cast<unsigned short>(3 * contact->GetCount());
    }
    int Cached() {
        phContact* found;
        int n = phWorldGetCachedContactCount(world.get(), Ph(a), Ph(b), found);
        EXPECT_EQ(found, contact);
        return n;
    }
};

}  // namespace

TEST(PairDriver, RestingPointsAreKeptUnlessTheyCouldRoll) {
    {
        CachedFixture f;  // a triangle that neither sank nor slid
        f.Add(-0.4f, -0.4f, 0.0f);
        f.Add(0.4f, -0.4f, 0.0005f);
        f.Add(0.0f, 0.4f, 0.0f);
        EXPECT_EQ(f.Cached(), 3);
        PlaceBody(f.a, 0.01f, 1, 0);  // one body slid: rebuilt
        EXPECT_EQ(f.Cached(), 0);
    }
    {
        CachedFixture f;  // on one line: the pair could roll over it
        f.Add(-0.4f, 0.0f, 0.0f);
        f.Add(0.0f, 0.0f, 0.0f);
        f.Add(0.4f, 0.0f, 0.0f);
        EXPECT_EQ(f.Cached(), 0);
        // ... unless both bodies rest.
        Ph(f.a)->m_flags |= phBody::kAtRest;
        Ph(f.b)->m_flags |= phBody::kAtRest;
        EXPECT_EQ(f.Cached(), 3);
    }
    {
        CachedFixture f;  // sunk in
        f.Add(-0.4f, -0.4f, 0.0f);
        f.Add(0.4f, -0.4f, 0.001f);
        f.Add(0.0f, 0.4f, 0.0f);
        EXPECT_EQ(f.Cached(), 0);
    }
    {
        // Bodies joined through joints, held 2 cm in each other: their
        // points stand while no deeper than that (a loaded fold of links
        // built in each other, its points found anew each step, shook and
        // never slept), and only while the bodies are joined.
        CachedFixture f;
        f.Add(-0.4f, -0.4f, 0.02f);
        f.Add(0.4f, -0.4f, 0.0204f);
        f.Add(0.0f, 0.4f, 0.019f);
        f.contact->m_joined = 1;
        f.contact->m_heldPenetration = 0.02f;
        EXPECT_EQ(f.Cached(), 3);
        f.contact->m_heldPenetration = 0.0195f;
        EXPECT_EQ(f.Cached(), 0);
        f.contact->m_heldPenetration = 0.02f;
        f.contact->m_joined = 0;
        EXPECT_EQ(f.Cached(), 0);
    }
    {
        CachedFixture f;  // one or two points: only when both rest
        f.Add(0.0f, 0.0f, 0.0f);
        EXPECT_EQ(f.Cached(), 0);
        Ph(f.a)->m_flags |= phBody::kAtRest;
        Ph(f.b)->m_flags |= phBody::kAtRest;
        EXPECT_EQ(f.Cached(), 1);
    }
}

// A contact written anew starts each point's solve from the forces last
// step's point of its own took: the point at its place on a floor, or else
// the point that came at its place in the shapes' list. Left-over nodes of
// older steps (the pair had more points before) must not hand out their
// stale forces, nor shift a neighbour's load onto a point.
TEST(PairDriver, RewrittenPointsStartFromTheForcesOfTheirOwnPoint) {
    struct Case {
        const char* what;
        bool floor;     // body 1 static
        float shift;    // how far the points move between the writes
        bool reversed;  // the shapes give the points in the other order
        int older;      // nodes left over from a write of more points
    };
    const Case cases[] = {
        {"floor, found again in the other order", true, 0.0f, true, 1},
        {"floor, none found again", true, 0.05f, false, 1},
        {"floor, none found again, two left over", true, 0.05f, false, 2},
        {"two moving bodies", false, 0.0f, false, 0},
        {"two moving bodies, one left over", false, 0.0f, false, 1},
        {"two moving bodies, three left over", false, 0.0f, false, 3},
    };
    const phVector loads[2] = {phVector(0.5f, 3.0f, 0.0f, 0.0f), phVector(0.0f, 7.0f, -1.5f, 0.0f)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldHolder world;
        DynBody* a = MakeBoxBody(world, 1, 1, 1, 1.0f, 0, 1, 0);
        DynBody* b = MakeBoxBody(world, 4, 1, 4, c.floor ? 0.0f : 1.0f, 0, 0, 0);
        phWorld* w = world.get();
        phContactMaterial* pair = phWorldGetMaterialPair(w, 0, 0);
        ASSERT_NE(pair, nullptr);
        phContact* contact = nullptr;
        // Point k of a write at x = -0.4 + 0.8 k (k < 2), the left-over
        // ones further along.
        auto write = [&](const std::vector<int>& which, float shift) {
            std::vector<phContactPoint> points(which.size());
            for (size_t i = 0; i < which.size(); i++) {
                const float k = static_cast<float>(which[i]);
                points[i].m_point = phVector(-0.4f + 0.8f * k + shift, 0.5f, 0.3f * k - 0.3f, 1.0f);
                points[i].m_normal = phVector(0.0f, 1.0f, 0.0f, 1.0f);
                points[i].m_body0 = Ph(a);
                points[i].m_body1 = Ph(b);
                points[i].m_collision0 = Ph(a)->m_collision;
                points[i].m_collision1 = Ph(b)->m_collision;
            }
            contact = phWorldUpdateContactJoint(w, contact, Ph(a), Ph(b), pair, static_cast<int>(which.size()),
                                                points.data());
        };
        std::vector<int> more = {0, 1};
        for (int k = 0; k < c.older; k++) more.push_back(2 + k);
        write(more, 0.0f);
        write({0, 1}, 0.0f);
        ASSERT_EQ(contact->m_rowCount, 2);
        ASSERT_EQ(contact->GetCount(), 2 + c.older);
        // The solve's forces: points 0 and 1 their loads (normal force in
        // y, friction in x and z), the left-over nodes older ones of 11 N.
        int row = 0;
        for (phContact::EntryNode* node = contact->GetFirst(); node; node = node->GetNext(), row++) {
            phContactMaterial& e = node->GetInfo();
            const int k = e.m_point.x < 0.0f ? 0 : 1;
            const phVector load = row < 2 ? loads[k] : phVector(2.0f, 11.0f, 2.0f, 0.0f);
            e.m_normalForce = load.y;
            const phVector friction(load.x, 0.0f, load.z, 0.0f);
            e.m_tangentForce0 = friction.Dot(e.m_tangent0);
            e.m_tangentForce1 = friction.Dot(e.m_tangent1);
        }
        write(c.reversed ? std::vector<int>{1, 0} : std::vector<int>{0, 1}, c.shift);
        ASSERT_EQ(contact->m_rowCount, 2);
        row = 0;
        for (phContact::EntryNode* node = contact->GetFirst(); row < 2; node = node->GetNext(), row++) {
            const phContactMaterial& e = node->GetInfo();
            const int k = e.m_point.x < 0.0f ? 0 : 1;
            SCOPED_TRACE(testing::Message() << "point " << k);
            EXPECT_NEAR(e.m_normalForce, loads[k].y, 1e-5f);
            const phVector friction = e.m_tangent0.Scale(e.m_tangentForce0) + e.m_tangent1.Scale(e.m_tangentForce1);
            EXPECT_NEAR(friction.x, loads[k].x, 1e-5f);
            EXPECT_NEAR(friction.z, loads[k].z, 1e-5f);
        }
    }
}

namespace {

int SoftenPoint(const DynMaterial* material, const DynContact*) {
    DynMaterialSetContactSoftness(material, 0.05f);
    return 1;
}

}  // namespace

// Kept points take the pair's surface at every refresh: a changed pair
// reaches them, and so does an unchanged one after a callback or fresh
// points gave them values of their own, even within the same step.
TEST(PairDriver, KeptPointsFollowThePairsSurface) {
    CachedFixture f;
    for (int i = 0; i < 3; i++) f.Add(0.4f * static_cast<float>(i), 0.1f * static_cast<float>(i % 2), 0.0f);
    phWorld* world = f.world.get();
    phContactMaterial* pair = phWorldGetMaterialPair(world, 0, 0);
    ASSERT_NE(pair, nullptr);
    auto softness = [&](int i) {
        phContact::EntryNode* node = f.contact->GetFirst();
        while (i-- > 0) node = node->GetNext();
        return node->GetInfo().m_softness;
    };
    auto step = [&](int count) {
        world->m_stepMark += 2;
        phWorldReuseContacts(world, f.contact, pair, count);
    };
    DynMaterialSetDefaultSoftness(f.world, 0, 0, 0.3f);
    step(2);
    EXPECT_EQ(softness(0), 0.3f);
    EXPECT_EQ(softness(1), 0.3f);
    EXPECT_NE(softness(2), 0.3f);  // not counted
    step(3);                       // one more point counted
    EXPECT_EQ(softness(2), 0.3f);

    DynMaterialSetDefaultSoftness(f.world, 0, 0, 0.2f);
    DynMaterialSetDefaultFriction(f.world, 0, 0, 0.7f, 0.3f);
    step(3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(softness(i), 0.2f) << i;
    EXPECT_EQ(f.contact->GetFirst()->GetInfo().m_staticFriction1, 0.7f);
    EXPECT_EQ(f.contact->GetFirst()->GetInfo().m_kineticFriction0, 0.3f);

    // A callback softens the points; once it is gone they take the pair's
    // surface again.
    DynMaterialSetCollisionCallback(f.world, 0, 0, nullptr, nullptr, SoftenPoint, nullptr);
    step(3);
    EXPECT_EQ(softness(1), 0.05f);
    DynMaterialSetCollisionCallback(f.world, 0, 0, nullptr, nullptr, nullptr, nullptr);
    step(3);
    EXPECT_EQ(softness(1), 0.2f);

    // Fresh points given their own softness in the step that had kept the
    // old ones.
    step(3);
    DynMaterialSetCollisionCallback(f.world, 0, 0, nullptr, nullptr, SoftenPoint, nullptr);
    std::vector<phContactPoint> points(2);
    for (int i = 0; i < 2; i++) {
        points[i].m_point = phVector(0.3f * static_cast<float>(i), 0.5f, 0.0f, 1.0f);
        points[i].m_normal = phVector(0.0f, 1.0f, 0.0f, 1.0f);
        points[i].m_body0 = Ph(f.a);
        points[i].m_body1 = Ph(f.b);
        points[i].m_collision0 = Ph(f.a)->m_collision;
        points[i].m_collision1 = Ph(f.b)->m_collision;
    }
    phWorldUpdateContactJoint(world, f.contact, Ph(f.a), Ph(f.b), pair, 2, points.data());
    EXPECT_EQ(softness(0), 0.05f);
    DynMaterialSetCollisionCallback(f.world, 0, 0, nullptr, nullptr, nullptr, nullptr);
    step(2);
    EXPECT_EQ(softness(0), 0.2f);
    EXPECT_EQ(softness(1), 0.2f);
}

namespace {

struct CallbackLog {
    std::string calls;
    int beginResult = 1;
    int processResult = 1;
    bool disable = false;
    float normalSpeed = 0.0f;
    bool continuousSeen = true;
};
CallbackLog* g_log = nullptr;

int LogBegin(const DynMaterial*, const DynBody*, const DynBody*) {
    g_log->calls += 'B';
    return g_log->beginResult;
}
int LogProcess(const DynMaterial* material, const DynContact* contact) {
    g_log->calls += 'P';
    if (g_log->disable) DynMaterialDisableContact(material);
    g_log->normalSpeed = DynMaterialGetContactNormalSpeed(material, contact);
    const phContact* joint = reinterpret_cast<const phContact*>(contact);
    g_log->continuousSeen = (joint->m_body0->m_flags & phBody::kContinuous) != 0;
    return g_log->processResult;
}
void LogEnd(const DynMaterial*) { g_log->calls += 'E'; }

struct CallbackScene {
    WorldHolder world;
    DynBody* floor;
    DynBody* ball;
    CallbackLog log;
    CallbackScene() {
        g_log = &log;
        floor = MakeBoxBody(world, 4, 1, 4, 0.0f, 0, 0, 0);
        ball = MakeSphereBody(world, 0.5f, 1.0f, 0, 0.99f, 0);
        DynMaterialSetCollisionCallback(world, 0, 0, &log, LogBegin, LogProcess, LogEnd);
    }
    ~CallbackScene() { g_log = nullptr; }
    phContact* Pair() {
        phWorldContactPair(world.get(), Ph(floor), Ph(ball));
        return ContactBetween(world, ball, floor);
    }
};

}  // namespace

TEST(PairDriver, CallbacksRunInOrderAndDecide) {
    {
        CallbackScene s;
        const float down[3] = {0, -2, 0};
        DynBodySetVelocity(s.ball, down);
        phContact* contact = s.Pair();
        EXPECT_EQ(s.log.calls, "BPE");
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->m_rowCount, 1);
        EXPECT_NEAR(s.log.normalSpeed, 2.0f, 1e-5f);  // approaching: positive
        // Resting: the point is reused, the callback still hears it and
        // cannot drop it.
        Ph(s.ball)->m_flags |= phBody::kAtRest;
        s.log.processResult = 0;
        s.log.calls.clear();
        EXPECT_EQ(s.Pair(), contact);
        EXPECT_EQ(s.log.calls, "BPE");
        EXPECT_EQ(contact->m_rowCount, 1);
    }
    {
        CallbackScene s;
        s.log.beginResult = 0;  // skips the pair, and its end callback
        EXPECT_EQ(s.Pair(), nullptr);
        EXPECT_EQ(s.log.calls, "B");
    }
    {
        CallbackScene s;
        DynMaterialSetDefaultCollidable(s.world, 0, 0, 0);
        EXPECT_EQ(s.Pair(), nullptr);
        EXPECT_EQ(s.log.calls, "");
    }
    for (int way = 0; way < 2; way++) {
        CallbackScene s;
        const float up[3] = {0, 3, 0};
        DynBodySetVelocity(s.ball, up);
        if (way == 0)
            s.log.processResult = 0;
        else
            s.log.disable = true;
        phContact* contact = s.Pair();
        EXPECT_EQ(s.log.calls, "BPE");
        EXPECT_NEAR(s.log.normalSpeed, -3.0f, 1e-5f);
        // Dropped, but the contact stays attached with no rows.
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->m_rowCount, 0);
        EXPECT_EQ(contact->m_maxRows, 0);
        EXPECT_NE(Ph(s.ball)->m_firstLink, nullptr);
    }
    {
        // Continuous collision only where the pair allows it, and only
        // while the pair is handled.
        CallbackScene s;
        DynBodySetContinuousCollisionMode(s.ball, 1);
        DynMaterialSetContinuousCollisionMode(s.world, 0, 0, 0);
        s.Pair();
        EXPECT_FALSE(s.log.continuousSeen);
        EXPECT_EQ(DynBodyGetContinuousCollisionMode(s.ball), 1);
    }
}

namespace {

float g_lavaHeight = 0.0f;

void Gravity(const DynBody* body) {
    const float force[3] = {0, -25.8f, 0};
    DynBodySetForce(body, force);
}

// What the game's lava and sand do from a contact callback.
int Lava(const DynMaterial*, const DynContact* contact) {
    const DynBody* ball = reinterpret_cast<const DynBody*>(reinterpret_cast<const phContact*>(contact)->m_body0);
    float m[16];
    DynBodyGetMatrix(ball, m);
    m[13] = g_lavaHeight;
    DynBodySetMatrix(ball, m);
    const float still[3] = {0, 0, 0}, spin[3] = {0, 1, 0};
    DynBodySetVelocity(ball, still);
    DynBodySetOmega(ball, spin);
    return 0;
}

}  // namespace

TEST(PairDriver, ContactCallbacksMayMoveTheBody) {
    WorldHolder world;
    DynBody* floor = MakeBoxBody(world, 40, 1, 40, 0.0f, 0, 0, 0);
    std::vector<DynBody*> balls;
    for (int i = 0; i < 6; i++) {
        balls.push_back(MakeSphereBody(world, 0.5f, 1.0f, -5.0f + 2.0f * i, 1.2f, 0.0f));
        DynBodySetForceAndTorqueCallback(balls.back(), Gravity);
    }
    g_lavaHeight = 3.0f;
    DynMaterialSetCollisionCallback(world, 0, 0, nullptr, nullptr, Lava, nullptr);
    for (int step = 0; step < 120; step++) DynUpdate(world, 1.0f / 60.0f);
    // Every ball touched the lava at least once and was put back above it;
    // the broad phase still finds each where it now is.
    for (DynBody* ball : balls) {
        float m[16];
        DynBodyGetMatrix(ball, m);
        EXPECT_GT(m[13], 0.5f);
        float lo[3], hi[3];
        DynBodyGetAABB(ball, lo, hi);
        EXPECT_NEAR(0.5f * (lo[1] + hi[1]), m[13], 1e-4f);
    }
    (void)floor;
}
