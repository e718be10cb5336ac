// Frustum planes from known matrices and the strict sphere and point tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/Frustum.h"

namespace {

// gluPerspective(90, 1, 1, 100) as GL stores it (column-major).
void Perspective90(float m[16]) {
    for (int i = 0; i < 16; i++) m[i] = 0;
    m[0] = 1;
    m[5] = 1;
    m[10] = -101.0f / 99;
    m[11] = -1;
    m[14] = -200.0f / 99;
}

void Translation(float m[16], float x, float y, float z) {
    for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

}  // namespace

TEST(Frustum, PlanesInTheirOrderFromProjectionAndModelview) {
    float p[16], mv[16], planes[6][4];
    Perspective90(p);
    // The eye at z = +10 looking down -z: the modelview moves the world by -10.
    Translation(mv, 0, 0, -10);
    ExtractFrustumPlanesFrom(p, mv, planes);
    const float h = 1 / std::sqrt(2.0f);
    const float expected[6][4] = {
        {-h, 0, -h, 10 * h},  // right
        {h, 0, -h, 10 * h},   // left
        {0, h, -h, 10 * h},   // bottom
        {0, -h, -h, 10 * h},  // top
        {0, 0, 1, 90},        // far: 100 in front of the eye
        {0, 0, -1, 9},        // near: 1 in front of the eye
    };
    for (int i = 0; i < 6; i++)
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(planes[i][k], expected[i][k], 1e-5 * std::max(100.0f, std::fabs(expected[i][k])))
                << i << " " << k;
}

TEST(Frustum, SphereAndPointTestsAreStrict) {
    // A box with exact planes: |x| < 60, |y| < 50, -100 < z < -1.
    float planes[6][4] = {{-1, 0, 0, 60}, {1, 0, 0, 60}, {0, 1, 0, 50}, {0, -1, 0, 50}, {0, 0, 1, 100}, {0, 0, -1, -1}};
    MirrorFlag = 0;
    struct Case {
        float x, y, z, r;
        int sphere, point;
    };
    const Case cases[] = {
        {0, 0, -50, 1, 1, 1},   {0, 0, 1, 2, 0, 0},        // centre exactly its radius behind the near plane
        {0, 0, 0.99f, 2, 1, 0},                            // a little less: it reaches in
        {0, 0, -1, 0, 0, 0},                               // a point on the near plane is outside
        {0, 0, -101, 1, 0, 0},  {0, 0, -100.5f, 1, 1, 0},  // past the far plane but reaching back
        {65, 0, -50, 5, 0, 0},  {65, 0, -50, 5.5f, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SphereInFrustum(planes, c.x, c.y, c.z, c.r), c.sphere) << c.x << " " << c.z << " " << c.r;
        EXPECT_EQ(PointInFrustum(planes, c.x, c.y, c.z), c.point) << c.x << " " << c.z;
    }

    // The mirrored pass keeps the planes and mirrors the sphere instead.
    planes[2][3] = 0;  // the floor: y > 0
    EXPECT_EQ(SphereInFrustum(planes, 0, 2, -50, 1), 1);
    EXPECT_EQ(SphereInFrustum(planes, 0, -2, -50, 1), 0);
    MirrorFlag = 1;
    EXPECT_EQ(SphereInFrustum(planes, 0, 2, -50, 1), 0) << "a golfer at y = 2 is tested at y = -2";
    EXPECT_EQ(SphereInFrustum(planes, 0, -2, -50, 1), 1);
    MirrorFlag = 0;
}
