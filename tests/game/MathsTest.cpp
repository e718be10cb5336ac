/*
 * Checks the degree sine and cosine, the heading between two points, the random whole number and
 * the 4x4 rotation matrices with their product. Expected values are worked out by hand, taken from
 * the standard maths functions, or, for the product, built by a plain triple loop. Matrices are
 * sixteen floats laid out in rows of four.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "game/Maths.h"

TEST(Maths, DegreesUseTheShortConstant) {
    EXPECT_FLOAT_EQ(SinDeg(90), 1.0f);
    // cos(90 * 0.0174532925) is not 0: the constant is a little short of pi/180.
    EXPECT_NEAR(CosDeg(90), 1.7949e-9, 1e-11);
    EXPECT_NE(CosDeg(90), 0.0f);
    EXPECT_FLOAT_EQ(CosDeg(0), 1.0f);
    EXPECT_NEAR(SinDeg(-30), -0.5f, 1e-6);
}

TEST(Maths, HeadingFollowsTheGameConvention) {
    struct Case {
        float x1, z1, x2, z2, heading;
    } cases[] = {
        {1, 0, 0, 0, 270},  // straight ahead in +x
        {0, 1, 0, 0, 180}, {-1, 0, 0, 0, 90}, {0, -1, 0, 0, 360}, {5, 5, 5, 4, 180},
    };
    // The heading follows the offset of point 1 from point 2: the last case has the offset (0, 1),
    // like the second, and gives the same 180. An offset of (0, -1) is reported as 360, not 0.
    for (const Case& c : cases) EXPECT_NEAR(HeadingDeg(c.x1, c.z1, c.x2, c.z2), c.heading, 1e-3) << c.x1 << "," << c.z1;
}

TEST(Maths, RandomIntStaysInRange) {
    std::srand(7);
    for (int i = 0; i < 200; i++) EXPECT_EQ(RandomInt(1), 1.0f);
    bool seen[7] = {};
    for (int i = 0; i < 2000; i++) {
        const float r = RandomInt(6);
        // These are ASSERTs because they leave the test before a value outside 1 to 6 could index
        // past the end of seen.
        ASSERT_GE(r, 1.0f);
        ASSERT_LE(r, 6.0f);
        ASSERT_EQ(r, std::floor(r));
        seen[static_cast<int>(r)] = true;
    }
    for (int v = 1; v <= 6; v++) EXPECT_TRUE(seen[v]) << v;
}

TEST(Maths, RotationRowsAndProducts) {
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    const Mat16 yaw = phYawMatrix(0.3f), roll = phRollMatrix(0.3f), pitch = phPitchMatrix(0.3f);
    const float yawRows[12] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0};
    const float rollRows[12] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0};
    const float pitchRows[12] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0};
    for (int i = 0; i < 12; i++) {
        EXPECT_FLOAT_EQ(yaw.e[i], yawRows[i]) << i;
        EXPECT_FLOAT_EQ(roll.e[i], rollRows[i]) << i;
        EXPECT_FLOAT_EQ(pitch.e[i], pitchRows[i]) << i;
    }
    for (const Mat16* m : {&yaw, &roll, &pitch}) {
        EXPECT_EQ(m->e[12], 0);
        EXPECT_EQ(m->e[15], 1);
    }

    // Identity leaves a matrix unchanged, on either side and in place.
    const Mat16 id = phYawMatrix(0);
    Mat16 out;
    Mat16 m = roll;
    m.e[12] = 3;
    m.e[13] = -2;
    m.e[14] = 7;
    MatrixMultiply(out.e, m.e, id.e);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out.e[i], m.e[i]);
    MatrixMultiply(out.e, id.e, m.e);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(out.e[i], m.e[i]);

    // The ball at a turn start: pitch -90 then roll 20 degrees, computed in place.
    Mat16 ball = phPitchMatrix(-1.5708f);
    const Mat16 r20 = phRollMatrix(0.349067f);
    // The expected product has to be finished before the call below, which writes its result over
    // its own left operand. A multiply that read elements it had already replaced would differ
    // from this loop.
    Mat16 expected;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += ball.e[i * 4 + k] * r20.e[k * 4 + j];
            expected.e[i * 4 + j] = sum;
        }
    MatrixMultiply(ball.e, ball.e, r20.e);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(ball.e[i], expected.e[i]) << i;
    // Pitch keeps the front row, so the product's front row is the roll's.
    EXPECT_NEAR(ball.e[0], std::cos(0.349067f), 1e-6);
}
