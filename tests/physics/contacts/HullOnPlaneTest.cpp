// A hull reaching into a floor of many triangles meets it as it meets one
// large face of the same plane: the same contacts, point for point (up to
// the rounding of where each floor's faces start), wherever the seams run
// under it; past the floor's rim the faces take the general path and
// still hold it.
#include "CourseFixture.h"
#include "contacts/phNarrowPhase.h"
#include "physics/world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// A lopsided hull about 0.8 x 0.5 x 0.6.
const float kCloud[3 * 10] = {-0.4f, -0.2f,  -0.3f, 0.4f,  -0.25f, -0.3f, 0.35f, -0.2f, 0.3f, -0.4f,
                              -0.2f, 0.25f,  -0.3f, 0.25f, -0.2f,  0.3f,  0.2f,  -0.3f, 0.3f, 0.3f,
                              0.25f, -0.35f, 0.2f,  0.3f,  0.0f,   -0.3f, 0.0f,  0.05f, 0.0f, 0.4f};

struct Floors {
    WorldHolder world;
    DynBody* seamed;  // 4 x 4 cells of two triangles
    DynBody* whole;   // one quad over the same square
    DynBody* hull;
    Floors() {
        DynCollision* a = MakeCourseFloor(world, 4, true, 3, false);
        DynCollision* b = MakeCourseFloor(world, 4, false, 3, false);
        seamed = DynCreateBody(world, a);
        whole = DynCreateBody(world, b);
        DynReleaseCollision(world, a);
        DynReleaseCollision(world, b);
        hull = MakeBodyWith(world, DynCreateConvexHull(world, 10, kCloud, 12, nullptr), 1.0f, 0.0f, 0.0f, 0.0f);
    }
    // Places the hull turned by the angles with its lowest corner `depth`
    // below the floor, that corner over (x, z).
    void Place(const float angles[3], float x, float z, float depth) {
        float m[16];
        DynSetEulerAngle(angles, m);
        int low = 0;
        for (int i = 1; i < 10; i++)
            if (Height(m, i) < Height(m, low)) low = i;
        const float* p = kCloud + 3 * low;
        m[12] = x - (p[0] * m[0] + p[1] * m[4] + p[2] * m[8]);
        m[13] = -depth - Height(m, low);
        m[14] = z - (p[0] * m[2] + p[1] * m[6] + p[2] * m[10]);
        DynBodySetMatrix(hull, m);
    }
    int Contacts(DynBody* floor, phContactPoint* out) {
        float t = 0.0f;
        return phWorldCalculateMeshContacts(world.get(), t, Ph(hull), Ph(floor), out, 64);
    }

private:
    static float Height(const float* m, int i) {
        const float* p = kCloud + 3 * i;
        return p[0] * m[1] + p[1] * m[5] + p[2] * m[9];
    }
};

}  // namespace

TEST(HullOnPlane, ManyTrianglesMeetTheHullAsOneFace) {
    Floors floors;
    // The lowest corner over a cell's middle, on a diagonal seam, on a seam
    // between cells and on a corner of four cells; tilted on a corner, on
    // an edge and almost flat; landing deep and barely in.
    const float spots[4][2] = {{1.3f, 1.8f}, {1.5f, 1.5f}, {2.0f, 1.4f}, {2.0f, 2.0f}};
    const float turns[3][3] = {{0.5f, 0.3f, 0.4f}, {0.0f, 0.2f, 0.45f}, {0.05f, 0.7f, 0.02f}};
    const float depths[2] = {0.06f, 0.01f};
    for (const auto& spot : spots)
        for (const auto& turn : turns)
            for (float depth : depths) {
                SCOPED_TRACE(testing::Message() << "at " << spot[0] << ", " << spot[1] << " turned " << turn[0] << " "
                                                << turn[1] << " " << turn[2] << " depth " << depth);
                floors.Place(turn, spot[0], spot[1], depth);
                phContactPoint seamed[64], whole[64];
                const int n = floors.Contacts(floors.seamed, seamed);
                ASSERT_EQ(n, floors.Contacts(floors.whole, whole));
                ASSERT_GE(n, 1);
                for (int i = 0; i < n; i++) {
                    for (int k = 0; k < 3; k++) {
                        EXPECT_NEAR(seamed[i].m_point[k], whole[i].m_point[k], 1e-5f) << "point " << i;
                        EXPECT_EQ(seamed[i].m_normal[k], whole[i].m_normal[k]) << "point " << i;
                    }
                    EXPECT_EQ(seamed[i].m_normal[1], 1.0f) << "point " << i;
                    EXPECT_NEAR(seamed[i].m_penetration, whole[i].m_penetration, 1e-5f);
                    EXPECT_NEAR(seamed[i].m_point[1], 0.0f, 1e-5f);
                }
            }
}

TEST(HullOnPlane, PastTheRimTheFacesStillHoldTheHull) {
    Floors floors;
    const float turn[3] = {0.3f, 0.2f, 0.4f};
    // The lowest corner on the floor beside its rim, the hull reaching out
    // over it: each face meets the hull alone, and they hold it up.
    floors.Place(turn, 0.1f, 1.5f, 0.05f);
    phContactPoint contacts[64];
    const int n = floors.Contacts(floors.seamed, contacts);
    ASSERT_GE(n, 1);
    float deepest = 0.0f;
    for (int i = 0; i < n; i++) {
        EXPECT_GT(contacts[i].m_normal[1], 0.5f) << "point " << i;
        deepest = std::max(deepest, contacts[i].m_penetration);
    }
    EXPECT_GT(deepest, 0.0f);
}

// A flat side lying on a floor of half-metre triangles (a hair above it to
// a contact depth in) meets it as one large face: the side's own corners,
// wherever the seams cross it. Clipped face by face, a side about a cell
// across or smaller lost a corner to a seam crossing the solver's spacing
// from it, or to a sliver of a face merged into its middle, and a narrow
// base sliding down the slope rocked over the shortened edge or tipped.
TEST(HullOnPlane, FlatSidesOnManyTrianglesKeepTheirCorners) {
    WorldHolder world;
    DynCollision* a = MakeCourseFloor(world, 8, true, 3, false, 0.5f);
    DynCollision* b = MakeCourseFloor(world, 8, false, 3, false, 0.5f);
    DynBody* seamed = DynCreateBody(world, a);
    DynBody* whole = DynCreateBody(world, b);
    DynReleaseCollision(world, a);
    DynReleaseCollision(world, b);
    std::mt19937 random(60);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    for (int trial = 0; trial < 200; trial++) {
        // A box or a hull box, 0.1 to 0.6 m across its base, turned any way
        // about the normal, anywhere over the middle cells, from a hair
        // in to two millimetres in.
        const bool hull = trial % 2 == 1;
        const float dx = uniform(0.1f, 0.6f), dz = uniform(0.1f, 0.6f), dy = uniform(0.1f, 0.6f);
        const float yaw = uniform(0.0f, 6.2832f), x = uniform(1.5f, 2.5f), z = uniform(1.5f, 2.5f);
        const float lift = uniform(-0.002f, -0.0001f);
        SCOPED_TRACE(testing::Message() << (hull ? "hull box " : "box ") << dx << " x " << dy << " x " << dz << " yaw "
                                        << yaw << " at " << x << ", " << z << " lift " << lift);
        DynCollision* shape;
        if (hull) {
            float points[24];
            for (int i = 0; i < 8; i++) {
                points[3 * i] = (i & 1 ? 0.5f : -0.5f) * dx;
                points[3 * i + 1] = (i & 2 ? 0.5f : -0.5f) * dy;
                points[3 * i + 2] = (i & 4 ? 0.5f : -0.5f) * dz;
            }
            shape = DynCreateConvexHull(world, 8, points, 12, nullptr);
        } else {
            shape = DynCreateBox(world, dx, dy, dz, nullptr);
        }
        DynBody* body = MakeBodyWith(world, shape, 1.0f, 0.0f, 0.0f, 0.0f);
        const float c = std::cos(yaw), s = std::sin(yaw);
        const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, x, 0.5f * dy + lift, z, 1};
        DynBodySetMatrix(body, m);
        phContactPoint onSeams[64], onOne[64];
        float t = 0.0f;
        const int n = phWorldCalculateMeshContacts(world.get(), t, Ph(body), Ph(seamed), onSeams, 64);
        const int k = phWorldCalculateMeshContacts(world.get(), t, Ph(body), Ph(whole), onOne, 64);
        ASSERT_EQ(k, 4);
        ASSERT_EQ(n, k);
        // Each point of the seamed floor is one of the side's corners.
        for (int i = 0; i < n; i++) {
            float nearest = 1.0e9f;
            for (int j = 0; j < k; j++) {
                const phVector d = onSeams[i].m_point - onOne[j].m_point;
                nearest = std::min(nearest, d.x * d.x + d.y * d.y + d.z * d.z);
            }
            EXPECT_LT(std::sqrt(nearest), 1.0e-4f) << "point " << i;
            EXPECT_EQ(onSeams[i].m_normal[1], 1.0f) << "point " << i;
        }
        DynDestroyBody(world, body);
    }
}
