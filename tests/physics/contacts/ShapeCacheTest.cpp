// The shape cache (sharing by signature, release, making a shape unique)
// and the collide and closest-point queries on bare shapes.
#include "collision/phCollisionBox.h"
#include "collision/phCollisionSphere.h"
#include "contacts/phWorldCollision.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Rows of four floats: the translation sits in elements 12 to 14, which is where At writes it.
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Rewrites all sixteen floats, so a matrix placed a second time, as mCrate is below, keeps nothing
// of its first placement.
void At(float* m, float x, float y, float z) {
    for (int i = 0; i < 16; i++) m[i] = kIdentity[i];
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

}  // namespace

TEST(ShapeCache, EqualSignaturesShareOneShape) {
    WorldHolder world;
    phWorld* w = world.get();
    // Taken before the first sphere is made, so the check after the releases is for a return to
    // this count, not for zero.
    const int spheres = phCollisionSphere::GetInstanceCount();
    DynCollision* a = DynCreateSphere(world, 1, 1, 1, nullptr);
    DynCollision* b = DynCreateSphere(world, 1, 1, 1, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(phDynCollision(a)->GetRefCount(), 3u);  // two callers and the cache
    DynReleaseCollision(world, a);
    EXPECT_EQ(phDynCollision(b)->GetRefCount(), 2u);
    DynReleaseCollision(world, b);
    EXPECT_EQ(phCollisionSphere::GetInstanceCount(), spheres);
    // The cache held a reference of its own, yet its entry goes with the last caller's: 3, then 2,
    // then no shape and no entry.
    EXPECT_EQ(w->m_collisionCache.GetCount(), 0);

    struct Case {
        const char* name;
        phCollision* first;
        phCollision* second;
        bool same;
    };
    phMatrix shifted = phGetIdentityMatrix();
    shifted.m_posit = phVector(0, 0.5f, 0, 1);
    const phMatrix& id = phGetIdentityMatrix();
    // All ten shapes are created before any is released, so two different shapes can't show the
    // same address through reuse of freed memory.
    const Case cases[] = {
        {"negative size", phWorldCreateBox(w, -2, 1, 1, id), phWorldCreateBox(w, 2, 1, 1, id), true},
        {"sizes within a quantum", phWorldCreateBox(w, 3, 1, 1, id), phWorldCreateBox(w, 3.0001f, 1, 1, id), true},
        {"another offset", phWorldCreateBox(w, 1, 1, 1, id), phWorldCreateBox(w, 1, 1, 1, shifted), false},
        {"sphere and round ellipse", phWorldCreateSphere(w, 1, id), phWorldCreateEllipse(w, 1, 1, 1, id), false},
        {"null shapes", phWorldCreateNull(w), phWorldCreateNull(w), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.first == c.second, c.same) << c.name;
        // Both are released even when they are one pointer, because each create call took its own
        // reference. Skipping one would leave an entry in the cache and fail the count below.
        phWorldReleaseCollision(w, c.first);
        phWorldReleaseCollision(w, c.second);
    }
    EXPECT_EQ(w->m_collisionCache.GetCount(), 0);
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 0);
}

TEST(ShapeCache, BodiesAndUniqueShapes) {
    WorldHolder world;
    DynCollision* box = DynCreateBox(world, 1, 2, 3, nullptr);
    DynBody* body = DynCreateBody(world, box);
    // Caller, body and cache hold the box before this call. Making it unique takes it out of the
    // cache, which gives up its reference, so 3 becomes 2.
    DynCollisionMakeUnique(world, box);
    EXPECT_EQ(world->m_collisionCache.GetCount(), 0);
    EXPECT_EQ(phDynCollision(box)->GetRefCount(), 2u);  // caller and body
    DynCollision* again = DynCreateBox(world, 1, 2, 3, nullptr);
    // The first box is still alive and has the same dimensions, so only its absence from the cache
    // can make this a new shape.
    EXPECT_NE(again, box);
    DynReleaseCollision(world, box);
    DynReleaseCollision(world, again);
    // The box left is the body's: its reference outlives the caller's, until the body is
    // destroyed.
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 1);
    DynDestroyBody(world, body);
    EXPECT_EQ(phCollisionBox::GetInstanceCount(), 0);
}

TEST(CollideQueries, ContactsOfTwoPlacedShapes) {
    WorldHolder world;
    DynCollision* floor = DynCreateBox(world, 10, 1, 10, nullptr);
    DynCollision* crate = DynCreateBox(world, 1, 1, 1, nullptr);
    float mFloor[16], mCrate[16];
    At(mFloor, 0, 0, 0);
    // The crate's underside is at 0.95 - 0.5 = 0.45 and the floor's top at 0.5, an overlap of
    // 0.05. The depth expected below is 1/128 less, about 0.042.
    At(mCrate, 0, 0.95f, 0);
    float contacts[3 * 200], normals[3 * 200], depths[200];
    int n = DynCollisionCollide(world, 200, crate, mCrate, floor, mFloor, contacts, normals, depths);
    EXPECT_EQ(n, 4);
    for (int i = 0; i < n; i++) {
        // Contact normals point from the second shape to the first, here up from the floor to the
        // crate.
        EXPECT_NEAR(normals[3 * i + 1], 1.0f, 1e-4f);
        EXPECT_NEAR(depths[i], 0.05f - 1.0f / 128.0f, 1e-4f);
    }
    // Room for fewer points: the crowded ones go first.
    EXPECT_EQ(DynCollisionCollide(world, 2, crate, mCrate, floor, mFloor, contacts, normals, depths), 2);
    EXPECT_EQ(DynCollisionCollide(world, 0, crate, mCrate, floor, mFloor, contacts, normals, depths), 0);
    EXPECT_EQ(DynCollisionCollide(world, -5, crate, mCrate, floor, mFloor, contacts, normals, depths), 0);

    // Closest points and the distance to a point.
    At(mCrate, 0, 3.0f, 0);
    float pa[3], pb[3], normal[3];
    ASSERT_EQ(DynCollisionClosestPoint(world, crate, mCrate, floor, mFloor, pa, pb, normal), 1);
    EXPECT_NEAR(pa[1], 2.5f, 1e-3f);
    EXPECT_NEAR(pb[1], 0.5f, 1e-3f);
    // Opposite in sense to the contact normals above: this one points from the first shape, the
    // crate, down to the second.
    EXPECT_NEAR(normal[1], -1.0f, 1e-3f);
    // Beyond the floor's edge and above it, so the nearest point is on the edge: 7 is cut to the
    // half width 5, and 2 to the half height 0.5.
    const float point[3] = {7, 2, 0};
    ASSERT_EQ(DynCollisionPointDistance(world, point, floor, mFloor, pa, normal), 1);
    EXPECT_NEAR(pa[0], 5.0f, 1e-3f);
    EXPECT_NEAR(pa[1], 0.5f, 1e-3f);
    const float inside[3] = {0, 0, 0};
    // A point inside the shape gives 0, not a distance of zero with a result of 1.
    EXPECT_EQ(DynCollisionPointDistance(world, inside, floor, mFloor, pa, normal), 0);

    DynReleaseCollision(world, floor);
    DynReleaseCollision(world, crate);
}

TEST(CollideQueries, ContactsAlongTheMotion) {
    WorldHolder world;
    DynCollision* wall = DynCreateBox(world, 1, 4, 4, nullptr);
    DynCollision* ball = DynCreateSphere(world, 0.5f, 0.5f, 0.5f, nullptr);
    float mWall[16], mBall[16];
    At(mWall, 0, 0, 0);
    At(mBall, 4, 0, 0);
    const float still[3] = {0, 0, 0}, towards[3] = {-7, 0, 0}, away[3] = {7, 0, 0};
    // Starts at a value neither outcome expects, so the check after the miss proves that the call
    // writes the time even when it finds no contact.
    float toi = -1.0f;
    float contacts[3 * 4], normals[3 * 4], depths[4];
    EXPECT_EQ(DynCollisionCollideContinue(world, 4, 1.0f, ball, mBall, away, still, wall, mWall, still, still, &toi,
                                          contacts, normals, depths),
              0);
    EXPECT_EQ(toi, 1e10f);
    int n = DynCollisionCollideContinue(world, 4, 1.0f, ball, mBall, towards, still, wall, mWall, still, still, &toi,
                                        contacts, normals, depths);
    ASSERT_GE(n, 1);
    EXPECT_LE(n, 4);
    // The gap is 4 - 0.5 (ball radius) - 0.5 (half the wall) = 3 m, closed at 7 m/s: 3/7, about
    // 0.43 s, inside the 1 s step.
    EXPECT_NEAR(toi, 3.0f / 7.0f, 2e-3f);
    EXPECT_NEAR(normals[0], 1.0f, 1e-3f);
    // Room for one point only.
    EXPECT_LE(DynCollisionCollideContinue(world, 1, 1.0f, ball, mBall, towards, still, wall, mWall, still, still, &toi,
                                          contacts, normals, depths),
              1);
    DynReleaseCollision(world, wall);
    DynReleaseCollision(world, ball);
}
