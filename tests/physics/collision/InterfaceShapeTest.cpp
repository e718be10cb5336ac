// Shapes through the interface: which shape a sphere request makes, the
// queries every shape answers, and the references bodies hold on shapes.
#include "collision/phCollisionBox.h"
#include "collision/phCollisionSphere.h"

#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The table pins how far the radii may differ: 5e-6 around 1 still gives a sphere, 1e-4 gives an
// ellipse. The -2 row shows that signs are dropped before the radii are compared.
TEST(DynCollisionShapes, SphereRequestsWithNearlyEqualRadiiMakeASphere) {
    WorldHolder world;
    struct Case {
        float rx, ry, rz;
        bool sphere;
    } cases[] = {{1.0f, 1.000005f, 0.999995f, true},
                 {1.0f, 1.0001f, 1.0f, false},
                 {-2.0f, 2.0f, 2.0f, true},
                 {1.0f, 1.0f, 3.0f, false}};
    for (const Case& c : cases) {
        DynCollision* shape = DynCreateSphere(world, c.rx, c.ry, c.rz, nullptr);
        phCollision* collision = phDynCollision(shape);
        EXPECT_EQ(collision->GetTypeCode(), c.sphere ? phCollision::kSphere : phCollision::kEllipse) << c.ry;
        // Ellipses answer to the sphere's type id as well, so IsType can't tell the two apart; the
        // type code can. That is why the cast below waits for c.sphere.
        EXPECT_TRUE(collision->IsType(phCollisionSphere::kTypeId));
        if (c.sphere) {
            EXPECT_FLOAT_EQ(static_cast<phCollisionSphere*>(collision)->GetRadius(), std::fabs(c.rx));
        }
        DynReleaseCollision(world, shape);
    }
}

TEST(DynCollisionShapes, QueriesThroughTheInterface) {
    WorldHolder world;
    // The translation sits in elements 12 to 14, so this offset moves the ball's centre to x = 2.
    float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    DynCollision* ball = DynCreateSphere(world, 1, 1, 1, offset);
    DynConvexCollisionSetUserID(ball, 12);
    EXPECT_EQ(DynConvexCollisionGetUserID(ball), 12u);
    // The segment is given in the body's frame; the offset moves the ball.
    float normal[3] = {9, 9, 9};
    int attribute = -1;
    const float p0[3] = {2, 5, 0}, p1[3] = {2, -5, 0};
    // From y = 5 to y = -5 the segment meets the unit ball's top at y = 1, which is (5 - 1) / 10 =
    // 0.4.
    EXPECT_FLOAT_EQ(DynCollisionRayCast(ball, p0, p1, normal, &attribute), 0.4f);
    EXPECT_FLOAT_EQ(normal[1], 1.0f);
    EXPECT_EQ(attribute, 12);
    // A segment that ends short: a value above 1, nothing written.
    normal[1] = 9;
    attribute = -1;
    const float shortEnd[3] = {2, 3, 0};
    EXPECT_GT(DynCollisionRayCast(ball, p0, shortEnd, normal, &attribute), 1.0f);
    EXPECT_EQ(normal[1], 9.0f);
    EXPECT_EQ(attribute, -1);

    DynCollision* box = DynCreateBox(world, 1, 2, 3, nullptr);
    EXPECT_NEAR(DynConvexCollisionCalculateVolume(box), 6.0f, 1e-4f);
    float inertia[3], origin[3];
    DynConvexCollisionCalculateInertia(box, inertia, origin);
    // Inertia is per unit mass and the sizes are full lengths: (2 * 2 + 3 * 3) / 12 = 13 / 12
    // about x.
    EXPECT_NEAR(inertia[0], 13.0f / 12.0f, 1e-4f);
    EXPECT_NEAR(origin[0], 0.0f, 1e-5f);
    float lo[3], hi[3];
    const float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    DynCollisionCalculateAABB(box, place, lo, hi);
    // Half sizes around the placed centre: 10 - 0.5 = 9.5 here, 30 + 1.5 = 31.5 below.
    EXPECT_FLOAT_EQ(lo[0], 9.5f);
    EXPECT_FLOAT_EQ(hi[2], 31.5f);
    float modifier[16];
    DynConvexHullModifierGetMatrix(box, modifier);
    EXPECT_EQ(modifier[0], 1.0f);
    EXPECT_EQ(modifier[12], 0.0f);

    const float angles[3] = {0.3f, -0.2f, 1.1f};
    float m[16], back[3];
    // The angles stay within a quarter turn, so the same triple can come back and not another one
    // for the same rotation.
    DynSetEulerAngle(angles, m);
    DynGetEulerAngle(m, back);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], angles[i], 1e-5f);
    EXPECT_EQ(m[15], 1.0f);
    DynReleaseCollision(world, ball);
    DynReleaseCollision(world, box);
}

TEST(DynCollisionShapes, BodiesHoldAReferenceOnTheirShape) {
    // The instance count spans the whole process, so a box left over from another test would spoil
    // the counts below.
    ASSERT_EQ(phCollisionBox::GetInstanceCount(), 0);
    WorldHolder world;
    DynCollision* box = DynCreateBox(world, 1, 1, 1, nullptr);
    DynBody* a = DynCreateBody(world, box);
    DynBody* b = DynCreateBody(world, box);
    // This gives up only the creator's reference; the pointer stays usable while the bodies hold
    // the box.
    DynReleaseCollision(world, box);
    // The two bodies' references and the shape cache's.
    EXPECT_EQ(phDynCollision(box)->GetRefCount(), 3u);
    EXPECT_EQ(DynBodyGetCollision(a), box);
    DynDestroyBody(world, a);
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 1);
    // Swapping the shape lets go of the old one.
    DynCollision* ball = DynCreateSphere(world, 1, 1, 1, nullptr);
    DynBodySetCollision(b, ball);
    DynReleaseCollision(world, ball);
    // With b's reference gone only the cache's was left, and that one doesn't keep a shape alive.
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 0);
    // Body b's reference and the cache's.
    EXPECT_EQ(phDynCollision(ball)->GetRefCount(), 2u);
    float lo[3], hi[3];
    DynBodyGetAABB(b, lo, hi);
    EXPECT_FLOAT_EQ(hi[0] - lo[0], 2.0f);
}
