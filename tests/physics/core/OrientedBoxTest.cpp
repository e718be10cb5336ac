// The oriented box fit.
#include "core/phOrientedBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The eight corners of a box of half extents h about centre c, rotated by
// `frame`'s axes.
std::vector<phVector> Corners(const phVector& c, const phVector& h, const phMatrix& frame) {
    std::vector<phVector> points;
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i pick the signs of x, y and z: i = 5 gives (h.x, -h.y, h.z).
        phVector local((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
        // Only the rotation of the frame is applied, so its position has no effect on the corners;
        // the centre comes from c alone.
        phVector p = frame.RotateVector(local) + c;
        p.w = 0.0f;
        points.push_back(p);
    }
    return points;
}

// For each of the box's rows, the expected axis (up to sign) and the half
// extent measured along it.
void ExpectAxesAndExtents(const phOrientedBox& box, const phVector axes[3], const float halves[3], float tol) {
    // Marks axes already matched, so that two rows cannot both claim the same one. The fit may
    // return its axes in any order and with either sign.
    bool used[3] = {false, false, false};
    for (int row = 0; row < 3; row++) {
        int match = -1;
        // For unit vectors the absolute dot product is 1 when they are parallel or opposite, which
        // is why the sign of a row does not matter here.
        for (int k = 0; k < 3; k++)
            if (!used[k] && std::fabs(std::fabs(box.m_frame[row].Dot(axes[k])) - 1.0f) < tol) match = k;
        // Stops the helper before match, still -1, would be used as an index below.
        ASSERT_GE(match, 0) << "row " << row << " is none of the expected axes";
        used[match] = true;
        // The fit adds a margin of 0.002 to each half extent, so a half extent of 4 comes back as
        // 4.002.
        EXPECT_NEAR(box.m_size[row], halves[match] + 0.002f, tol) << "row " << row;
    }
    // The w of the size carries the length of the half diagonal, margin included.
    float radius = std::sqrt(box.m_size.x * box.m_size.x + box.m_size.y * box.m_size.y + box.m_size.z * box.m_size.z);
    EXPECT_NEAR(box.m_size.w, radius, 1e-5f);
}

const phVector kAxes[3] = {phVector(1, 0, 0), phVector(0, 1, 0), phVector(0, 0, 1)};

}  // namespace

TEST(PhOrientedBox, BoxCornersWithDistinctSpreads) {
    // Half extents 1, 2 and 4 give variances 1, 4 and 16 along the axes. As no two are equal, the
    // principal axes are settled without any stretching.
    std::vector<phVector> points = Corners(phVector(10, 20, 30), phVector(1, 2, 4), phGetIdentityMatrix());
    phOrientedBox box;
    // The points are passed as a pointer to the first x and a stride in bytes, so the w of each
    // phVector is stepped over.
    FitOrientedBoxToPoints(box, &points[0].x, sizeof(phVector), 8);
    const float halves[3] = {1.0f, 2.0f, 4.0f};
    ExpectAxesAndExtents(box, kAxes, halves, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.x, 10.0f, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.y, 20.0f, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.z, 30.0f, 1e-4f);
    EXPECT_EQ(box.m_frame.m_posit.w, 1.0f);
}

TEST(PhOrientedBox, CubeCornersAreToldApartByStretching) {
    // Three equal spreads: the eigenvectors alone say nothing; stretching
    // still yields the coordinate axes.
    std::vector<phVector> points = Corners(phVector(-3, 0, 2), phVector(0.5f, 0.5f, 0.5f), phGetIdentityMatrix());
    phOrientedBox box;
    FitOrientedBoxToPoints(box, &points[0].x, sizeof(phVector), 8);
    const float halves[3] = {0.5f, 0.5f, 0.5f};
    ExpectAxesAndExtents(box, kAxes, halves, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.x, -3.0f, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.z, 2.0f, 1e-4f);

    // The covariance of the cube itself has three equal eigenvalues; with the
    // scale the fit ends on (x doubled twice, y once) they are all apart.
    phMatrix frame;
    phVector eigen;
    // The stride here counts floats, 4 to a phVector, whereas the fit above takes bytes. With unit
    // scale each axis has variance 0.5 * 0.5 = 0.25; the centre (-3, 0, 2) does not enter into it.
    BuildCovarianceFrame(frame, eigen, phVector(1, 1, 1, 1), &points[0].x, 4, 8);
    EXPECT_NEAR(eigen.x, eigen.y, 1e-5f);
    EXPECT_NEAR(eigen.y, eigen.z, 1e-5f);
    BuildCovarianceFrame(frame, eigen, phVector(4, 2, 1, 1), &points[0].x, 4, 8);
    // Scaling an axis by s multiplies its variance by s squared: scales 4, 2 and 1 turn 0.25 into
    // 4, 1 and 0.25.
    EXPECT_NEAR(eigen.x, 16.0f * 0.25f, 1e-4f);
    EXPECT_NEAR(eigen.y, 4.0f * 0.25f, 1e-4f);
    EXPECT_NEAR(eigen.z, 0.25f, 1e-4f);
}

TEST(PhOrientedBox, RotatedBoxIsFoundAlongItsAxes) {
    // The axis already has unit length (0.2304 + 0.36 + 0.4096 = 1), and the angle is in radians.
    phMatrix rotation(phQuaternion(phVector(0.48f, 0.6f, 0.64f), 0.9f), phVector(0, 0, 0, 1));
    std::vector<phVector> points = Corners(phVector(1, -2, 5), phVector(3, 1, 0.25f), rotation);
    // Points inside the box do not change it.
    points.push_back(phVector(1, -2, 5));
    phOrientedBox box;
    FitOrientedBoxToPoints(box, &points[0].x, sizeof(phVector), static_cast<int>(points.size()));
    // These rows are the rotated x, y and z axes, so they pair up with the half extents 3, 1 and
    // 0.25 in that order.
    const phVector axes[3] = {rotation.m_front, rotation.m_up, rotation.m_right};
    const float halves[3] = {3.0f, 1.0f, 0.25f};
    ExpectAxesAndExtents(box, axes, halves, 1e-3f);
    EXPECT_NEAR(box.m_frame.m_posit.x, 1.0f, 1e-3f);
    EXPECT_NEAR(box.m_frame.m_posit.y, -2.0f, 1e-3f);
    EXPECT_NEAR(box.m_frame.m_posit.z, 5.0f, 1e-3f);
    // The triple product is +1 for a right-handed frame and would be -1 for a mirrored one. The
    // axis check above ignores signs and could not tell them apart.
    EXPECT_NEAR(box.m_frame.m_front.Cross(box.m_frame.m_up).Dot(box.m_frame.m_right), 1.0f, 1e-5f);
}

TEST(PhOrientedBox, SinglePoint) {
    const float point[3] = {4, 5, 6};
    phOrientedBox box;
    // A stride of 12 bytes means packed triples with no w between them.
    FitOrientedBoxToPoints(box, point, 12, 1);
    // One point has no extent, so only the margin remains on each axis, and w becomes about
    // 0.00346.
    EXPECT_NEAR(box.m_size.x, 0.002f, 1e-7f);
    EXPECT_NEAR(box.m_size.y, 0.002f, 1e-7f);
    EXPECT_NEAR(box.m_size.z, 0.002f, 1e-7f);
    EXPECT_NEAR(box.m_size.w, std::sqrt(3.0f * 0.002f * 0.002f), 1e-7f);
    EXPECT_NEAR(box.m_frame.m_posit.x, 4.0f, 1e-5f);
    EXPECT_NEAR(box.m_frame.m_posit.y, 5.0f, 1e-5f);
    EXPECT_NEAR(box.m_frame.m_posit.z, 6.0f, 1e-5f);
}

TEST(PhOrientedBox, GivenFrameKeepsItsAxesAndPlacesTheCentre) {
    // A frame turned 45 degrees about z, placed away from the origin: the
    // box keeps its axes exactly and is centred on the points.
    phMatrix frame(phQuaternion(phVector(0, 0, 1), 45.0f * phDegToRad), phVector(5, 0, 0, 1));
    std::vector<phVector> points = Corners(phVector(7, 1, -1), phVector(2, 0.5f, 1), frame);
    phOrientedBox box;
    // With a frame passed in, the fit keeps its axes instead of searching for some. The frame's
    // own position (5, 0, 0) is replaced by the centre of the points.
    FitOrientedBoxToPoints(box, &points[0].x, sizeof(phVector), 8, &frame);
    for (int row = 0; row < 3; row++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(box.m_frame[row][j], frame[row][j]);
    EXPECT_NEAR(box.m_frame.m_posit.x, 7.0f, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.y, 1.0f, 1e-4f);
    EXPECT_NEAR(box.m_frame.m_posit.z, -1.0f, 1e-4f);
    // The rows are in the order of the given frame, so each size can be compared directly, without
    // matching axes first.
    EXPECT_NEAR(box.m_size.x, 2.002f, 1e-4f);
    EXPECT_NEAR(box.m_size.y, 0.502f, 1e-4f);
    EXPECT_NEAR(box.m_size.z, 1.002f, 1e-4f);
}

TEST(PhOrientedBox, IndexedFitUsesOnlyTheNamedPoints) {
    std::vector<phVector> points = Corners(phVector(0, 0, 0), phVector(1, 2, 4), phGetIdentityMatrix());
    points.push_back(phVector(100, 100, 100));  // not named
    std::vector<int> indices;
    // Filled from 7 down to 0, so the result cannot depend on the points being named in ascending
    // order.
    for (int i = 7; i >= 0; i--) indices.push_back(i);
    phOrientedBox box;
    // The count of 8 is the number of indices, not of points in the array, which holds nine.
    FitOrientedBox(box, &points[0].x, sizeof(phVector), indices.data(), 8);
    const float halves[3] = {1.0f, 2.0f, 4.0f};
    ExpectAxesAndExtents(box, kAxes, halves, 1e-4f);
}

TEST(PhOrientedBox, DefaultAndEmptyBoxes) {
    phOrientedBox box;
    const phOrientedBox& empty = phGetEmptyOrientedBox();
    // Both calls return the same object, so callers share one empty box.
    EXPECT_EQ(&empty, &phGetEmptyOrientedBox());
    const phOrientedBox* boxes[] = {&box, &empty};
    for (const phOrientedBox* b : boxes) {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++) EXPECT_EQ(b->m_frame[i][j], i == j ? 1.0f : 0.0f);
        EXPECT_EQ(b->m_size.x, 0.0f);
        EXPECT_EQ(b->m_size.w, 0.0f);
    }
    // No points at all: the empty box.
    phOrientedBox none(phGetIdentityMatrix(), phVector(1, 1, 1));
    // Null is accepted because the count is 0. The box starts with sizes of 1 so that the reset
    // shows, and the result is 0, without the 0.002 margin.
    FitOrientedBoxToPoints(none, nullptr, 12, 0);
    EXPECT_EQ(none.m_size.x, 0.0f);

    // The arguments are rotation, position and half extents. Negative half extents lose their
    // sign, and w is the length: (-3, 4, 0) becomes (3, 4, 0) with w = 5.
    phOrientedBox fromQuaternion(phQuaternion(0, 0, 0, 1), phVector(1, 2, 3), phVector(-3, 4, 0));
    EXPECT_EQ(fromQuaternion.m_size.x, 3.0f);
    EXPECT_EQ(fromQuaternion.m_size.y, 4.0f);
    EXPECT_EQ(fromQuaternion.m_size.w, 5.0f);
    EXPECT_EQ(fromQuaternion.m_frame.m_posit.z, 3.0f);
    EXPECT_EQ(fromQuaternion.m_frame.m_posit.w, 1.0f);
}
