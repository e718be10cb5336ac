// Vectors, matrices, quaternions and the geometric routines.
#include "core/phBuildThreads.h"
#include "core/phGeometry.h"
#include "core/phMatrix.h"
#include "core/phProcessor.h"
#include "core/phWeld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

void ExpectVectorNear(const phVector& a, const phVector& b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

void ExpectRotationNear(const phMatrix& a, const phMatrix& b, float tol) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(a[i][j], b[i][j], tol) << i << "," << j;
}

// Same rotation: q and -q are one rotation.
void ExpectSameQuaternion(const phQuaternion& a, const phQuaternion& b, float tol) {
    float sign = a.DotProduct(b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, tol);
    EXPECT_NEAR(a.y, sign * b.y, tol);
    EXPECT_NEAR(a.z, sign * b.z, tol);
    EXPECT_NEAR(a.w, sign * b.w, tol);
}

phQuaternion RandomRotation(std::mt19937& rng) {
    std::normal_distribution<float> n(0.0f, 1.0f);
    return phQuaternion(n(rng), n(rng), n(rng), n(rng)).Normalized();
}

const phVector kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

TEST(PhQuaternion, MatrixRoundTrips) {
    // Axes and angles that reach every branch of the matrix-to-quaternion
    // conversion: positive trace, and each diagonal element the largest.
    const struct {
        phVector axis;
        float degrees;
    } cases[] = {
        {phVector(0, 0, 1), 30.0f},        {phVector(0, 1, 0), 90.0f},          {phVector(1, 0, 0), 180.0f},
        {phVector(0, 1, 0), 180.0f},       {phVector(0, 0, 1), 180.0f},         {phVector(1, 0, 0), 170.0f},
        {phVector(0.6f, 0.8f, 0), 250.0f}, {phVector(0, 0.6f, -0.8f), -120.0f}, {phVector(1, 0, 0), 0.0f},
    };
    for (const auto& c : cases) {
        phQuaternion q(c.axis, c.degrees * phDegToRad);
        phMatrix m(q, kOrigin);
        ExpectSameQuaternion(phQuaternion(m), q, 1.0e-5f);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 200; i++) {
        phQuaternion q = RandomRotation(rng);
        phMatrix m(q, phVector(1, 2, 3, 1));
        phMatrix back(phQuaternion(m), m.m_posit);
        ExpectRotationNear(back, m, 1.0e-5f);
        EXPECT_EQ(m.m_posit.w, 1.0f);
        EXPECT_EQ(m.m_front.w, 0.0f);
    }
}

TEST(PhQuaternion, RotatesInTheRightSense) {
    // A quarter turn about z takes x onto y; the matrix's rows are the
    // images of the axes.
    phMatrix m(phQuaternion(phVector(0, 0, 1), 90.0f * phDegToRad), kOrigin);
    ExpectVectorNear(m.RotateVector(phVector(1, 0, 0)), phVector(0, 1, 0), 1e-5f);
    ExpectVectorNear(m.m_up, phVector(-1, 0, 0), 1e-5f);
    // About y by 90 degrees: m02 = -1.
    phMatrix my(phQuaternion(phVector(0, 1, 0), 90.0f * phDegToRad), kOrigin);
    EXPECT_NEAR(my[0][2], -1.0f, 1e-6f);
}

TEST(PhQuaternion, ProductComposesLikeMatrices) {
    std::mt19937 rng(11);
    for (int i = 0; i < 100; i++) {
        phQuaternion a = RandomRotation(rng);
        phQuaternion b = RandomRotation(rng);
        phMatrix product = phMatrix(a, kOrigin) * phMatrix(b, kOrigin);
        ExpectRotationNear(phMatrix(a * b, kOrigin), product, 1e-5f);
        ExpectSameQuaternion(a * a.Inverse(), phQuaternion(0, 0, 0, 1), 1e-6f);
    }
}

TEST(PhMatrix, ProductIsTheFull4x4) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    phMatrix a, b;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            a[i][j] = u(rng);
            b[i][j] = u(rng);
        }
    phMatrix c = a * b;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double sum = 0.0;
            for (int k = 0; k < 4; k++) sum += static_cast<double>(a[i][k]) * b[k][j];
            EXPECT_NEAR(c[i][j], sum, 1e-5);
        }
    // Row-vector order: a local frame times a body frame puts the local
    // point into the world.
    phMatrix local(phQuaternion(phVector(0, 0, 1), 0.5f), phVector(1, 0, 0, 1));
    phMatrix body(phQuaternion(phVector(0, 1, 0), 1.0f), phVector(0, 5, 0, 1));
    phVector p(0.3f, -0.2f, 0.7f, 1.0f);
    ExpectVectorNear((local * body).TransformVector(p), body.TransformVector(local.TransformVector(p)), 1e-5f);
    ExpectVectorNear(body.UntransformVector(body.TransformVector(p)), p, 1e-5f);
    ExpectVectorNear(body.Inverse().TransformVector(body.TransformVector(p)), p, 1e-5f);
}

TEST(PhMatrix, SharedIdentityAndZero) {
    EXPECT_EQ(&phGetIdentityMatrix(), &phGetIdentityMatrix());
    EXPECT_EQ(&phGetZeroMatrix(), &phGetZeroMatrix());
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            EXPECT_EQ(phGetIdentityMatrix()[i][j], i == j ? 1.0f : 0.0f);
            EXPECT_EQ(phGetZeroMatrix()[i][j], 0.0f);
        }
}

TEST(PhMatrix, EulerAnglesAtAndAwayFromGimbalLock) {
    // A quarter turn about y: m02 = -1, so y = asin(0.999999) and all of the
    // rotation goes into x.
    phMatrix quarterY(phQuaternion(phVector(0, 1, 0), 90.0f * phDegToRad), kOrigin);
    phVector angles = quarterY.GetEulerAngles();
    EXPECT_FLOAT_EQ(angles.y, std::asin(0.999999f));
    EXPECT_FLOAT_EQ(angles.x, std::atan2(quarterY[1][0], quarterY[1][1]));
    EXPECT_NEAR(angles.x, 0.0f, 1e-6f);
    EXPECT_EQ(angles.z, 0.0f);
    EXPECT_EQ(angles.w, 0.0f);

    // The other lock (m02 = +1) with a twist about x: x comes out negated
    // from atan2(m10, m11).
    phMatrix otherLock = phEulerMatrix(0.4f, -90.0f * phDegToRad, 0.0f);
    phVector lockAngles = otherLock.GetEulerAngles();
    EXPECT_FLOAT_EQ(lockAngles.y, std::asin(-0.999999f));
    EXPECT_FLOAT_EQ(lockAngles.x, -std::atan2(otherLock[1][0], otherLock[1][1]));
    EXPECT_EQ(lockAngles.z, 0.0f);

    // Away from the lock the three angles come back.
    const float cases[][3] = {{0.3f, 0.2f, 0.1f}, {-1.2f, 0.9f, 2.5f}, {3.0f, -1.4f, -3.0f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        phVector back = phEulerMatrix(c[0], c[1], c[2]).GetEulerAngles();
        EXPECT_NEAR(back.x, c[0], 1e-4f);
        EXPECT_NEAR(back.y, c[1], 1e-4f);
        EXPECT_NEAR(back.z, c[2], 1e-4f);
    }
}

TEST(PhMatrix, SymmetricInverse) {
    phMatrix m(phVector(4, 1, 0.5f, 0), phVector(1, 3, 0.25f, 0), phVector(0.5f, 0.25f, 2, 0), phVector(9, 9, 9, 1));
    phMatrix inv = m.SymmetricInverse3x3();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            float sum = 0.0f;
            for (int k = 0; k < 3; k++) sum += m[i][k] * inv[k][j];
            EXPECT_NEAR(sum, i == j ? 1.0f : 0.0f, 1e-5f);
        }
    ExpectVectorNear(inv.m_posit, phVector(0, 0, 0), 0.0f);
    EXPECT_EQ(inv.m_posit.w, 1.0f);
    EXPECT_EQ(inv[0][3], 0.0f);
}

TEST(PhMatrix, TransformTriplexArrayInPlaceAndAcrossStrides) {
    phMatrix m(phQuaternion(phVector(0, 0, 1), 90.0f * phDegToRad), phVector(10, 0, 0, 1));
    float points[3][4] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}};
    m.TransformTriplexArray(&points[0][0], 16, &points[0][0], 16, 3);
    const float expected[3][3] = {{10, 1, 0}, {9, 0, 0}, {10, 0, 1}};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) EXPECT_NEAR(points[i][j], expected[i][j], 1e-5f);
        EXPECT_EQ(points[i][3], -1.0f - i);  // bytes past the three floats are untouched
    }
    phTriplex packed[3];
    m.TransformTriplexArray(&packed[0].x, 12, &points[0][0], 16, 3);
    EXPECT_NEAR(packed[1].x, 10.0f, 1e-5f);  // (9, 0, 0) turned onto y, then moved
    EXPECT_NEAR(packed[1].y, 9.0f, 1e-5f);
    packed[0].x = 123.0f;
    m.TransformTriplexArray(&packed[0].x, 12, &points[0][0], 16, 0);
    EXPECT_EQ(packed[0].x, 123.0f);
}

// The eigen frame of random symmetric matrices: A v = lambda v for every row,
// orthonormal and right-handed.
TEST(PhMatrix, JacobiEigenFrameOfSymmetricMatrices) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    std::vector<phMatrix> inputs;
    for (int i = 0; i < 60; i++) {
        phMatrix a;
        for (int r = 0; r < 3; r++)
            for (int c = r; c < 3; c++) a[r][c] = a[c][r] = u(rng);
        inputs.push_back(a);
    }
    // Repeated eigenvalues: a rotated diag(2, 2, 5).
    phMatrix rot(phQuaternion(phVector(0.6f, 0.0f, 0.8f), 0.7f), kOrigin);
    phMatrix diag(phVector(2, 0, 0, 0), phVector(0, 2, 0, 0), phVector(0, 0, 5, 0), phVector(0, 0, 0, 1));
    inputs.push_back(rot.Transpose() * diag * rot);

    for (const phMatrix& a : inputs) {
        phMatrix frame = a;
        phVector values;
        frame.JacobiEigenFrame(values);
        EXPECT_EQ(values.w, 1.0f);
        for (int k = 0; k < 3; k++) {
            const phVector& v = frame[k];
            phVector av(a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z, a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z,
                        a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z);
            ExpectVectorNear(av, v.Scale(values[k]), 1e-4f * (1.0f + std::fabs(values[k])), "A v = lambda v");
            EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
            EXPECT_EQ(v.w, 0.0f);
        }
        EXPECT_NEAR(frame.m_front.Dot(frame.m_up), 0.0f, 1e-5f);
        EXPECT_NEAR(frame.m_front.Dot(frame.m_right), 0.0f, 1e-5f);
        EXPECT_NEAR(frame.m_front.Cross(frame.m_up).Dot(frame.m_right), 1.0f, 1e-5f);  // right-handed
        ExpectVectorNear(frame.m_posit, phVector(0, 0, 0), 0.0f);
        EXPECT_EQ(frame.m_posit.w, 1.0f);
    }
}

TEST(PhMatrix, JacobiOfADiagonalMatrixConvergesAtOnce) {
    phMatrix m(phVector(3, 0, 0, 1), phVector(0, -1, 0, 1), phVector(0, 0, 7, 1), phVector(0, 0, 0, 1));
    phVector values;
    m.JacobiEigenFrame(values);
    ExpectVectorNear(values, phVector(3, -1, 7), 0.0f);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) EXPECT_EQ(m[i][j], phGetIdentityMatrix()[i][j]);
}

TEST(PhGeometry, ClipSegmentToBox) {
    const phVector lo(-1, -1, -1, 1), hi(1, 1, 1, 1);
    const struct {
        phVector p0, p1;
        int result;
        phVector q0, q1;
    } cases[] = {
        // Through the box along x: both ends land on the faces.
        {phVector(-5, 0, 0, 1), phVector(5, 0, 0, 1), 1, phVector(-1, 0, 0), phVector(1, 0, 0)},
        // Entirely inside: unchanged.
        {phVector(-0.5f, 0.2f, 0, 1), phVector(0.5f, -0.2f, 0.3f, 1), 1, phVector(-0.5f, 0.2f, 0),
         phVector(0.5f, -0.2f, 0.3f)},
        // Diagonal, entering through the minimum z face, leaving through the
        // maximum y face.
        {phVector(0, -0.5f, -1.5f, 1), phVector(0, 1.5f, 0.5f, 1), 1, phVector(0, 0, -1), phVector(0, 1, 0)},
        // Lying in the maximum x face: on the plane counts as outside.
        {phVector(1, -0.5f, 0, 1), phVector(1, 0.5f, 0, 1), 0, phVector(), phVector()},
        // Passing beside the box.
        {phVector(-5, 2, 0, 1), phVector(5, 2, 0, 1), 0, phVector(), phVector()},
        // Missing a corner: the clipped ends leave the box on another axis.
        {phVector(0.5f, 3, 0, 1), phVector(3, 0.5f, 0, 1), 0, phVector(), phVector()},
    };
    for (const auto& c : cases) {
        phVector p0 = c.p0, p1 = c.p1;
        ASSERT_EQ(phClipSegmentToBox(p0, p1, lo, hi), c.result);
        if (c.result) {
            ExpectVectorNear(p0, c.q0, 1e-5f);
            ExpectVectorNear(p1, c.q1, 1e-5f);
        }
    }
}

TEST(PhGeometry, OverlapIsStrict) {
    const phVector lo(0, 0, 0), hi(1, 1, 1);
    EXPECT_EQ(phOverlapTest(lo, hi, phVector(1, 0, 0), phVector(2, 1, 1)), 0);  // sharing a face
    EXPECT_EQ(phOverlapTest(lo, hi, phVector(0.5f, 0.5f, 0.5f), phVector(2, 2, 2)), 1);
    EXPECT_EQ(phOverlapTest(lo, hi, phVector(0.2f, 1.5f, 0.2f), phVector(0.8f, 2, 0.8f)), 0);     // apart on y only
    EXPECT_EQ(phOverlapTest(lo, hi, phVector(0.2f, 0.2f, -3), phVector(0.8f, 0.8f, -0.1f)), 0);   // apart on z only
    EXPECT_EQ(phOverlapTest(lo, hi, phVector(0.4f, 0.4f, 0.4f), phVector(0.6f, 0.6f, 0.6f)), 1);  // contained
}

TEST(PhGeometry, ClosestPointOnSegment) {
    const phVector a(0, 0, 0, 7), b(10, 0, 0, 1);
    ExpectVectorNear(phClosestPointOnSegment(phVector(3, 4, 0), a, b), phVector(3, 0, 0), 1e-6f);
    ExpectVectorNear(phClosestPointOnSegment(phVector(-3, 4, 0), a, b), phVector(0, 0, 0), 1e-6f);
    ExpectVectorNear(phClosestPointOnSegment(phVector(13, 4, 0), a, b), phVector(10, 0, 0), 1e-6f);
    EXPECT_EQ(phClosestPointOnSegment(phVector(3, 4, 0), a, b).w, 7.0f);
    ExpectVectorNear(phClosestPointOnSegment(phVector(3, 4, 0), a, a), a, 0.0f);  // zero length
}

TEST(PhGeometry, SegmentClosestPoints) {
    phVector p, q;
    // Parallel segments give their midpoints.
    phSegmentClosestPoints(phVector(0, 0, 0, 2), phVector(4, 0, 0), phVector(1, 1, 0, 3), phVector(3, 1, 0), p, q);
    ExpectVectorNear(p, phVector(2, 0, 0), 1e-6f);
    ExpectVectorNear(q, phVector(2, 1, 0), 1e-6f);
    EXPECT_EQ(p.w, 2.0f);
    EXPECT_EQ(q.w, 3.0f);
    // Skew segments crossing over each other.
    phSegmentClosestPoints(phVector(-1, 0, 0), phVector(1, 0, 0), phVector(0.5f, -1, 1), phVector(0.5f, 1, 1), p, q);
    ExpectVectorNear(p, phVector(0.5f, 0, 0), 1e-6f);
    ExpectVectorNear(q, phVector(0.5f, 0, 1), 1e-6f);
    // The closest point lies before the start of p: p0 and q's point nearest it.
    phSegmentClosestPoints(phVector(2, 0, 0), phVector(3, 0, 0), phVector(0, -1, 1), phVector(0, 1, 1), p, q);
    ExpectVectorNear(p, phVector(2, 0, 0), 1e-6f);
    ExpectVectorNear(q, phVector(0, 0, 1), 1e-6f);
    // ... past the end of q: q1 and p's point nearest it.
    phSegmentClosestPoints(phVector(-1, 0, 0), phVector(1, 0, 0), phVector(0.5f, -3, 1), phVector(0.5f, -1, 1), p, q);
    ExpectVectorNear(q, phVector(0.5f, -1, 1), 1e-6f);
    ExpectVectorNear(p, phVector(0.5f, 0, 0), 1e-6f);
}

TEST(PhGeometry, RayAgainstPolygon) {
    // A unit square in the plane y = 0 facing up (its normal (P1 - P0) x
    // (P2 - P0) is +y), stride 16 bytes; its fan is (P0, P1, P2), (P0, P2, P3).
    const float square[] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0};
    const int quad[] = {0, 1, 2, 3};
    const phVector down0(0.25f, 1, 0.75f), down1(0.25f, -1, 0.75f);
    float t = -1.0f;
    phVector normal;

    ASSERT_EQ(phRayPolygonIntersect(down0, down1, square, 16, quad, 4, t, normal), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);
    ExpectVectorNear(normal, phVector(0, 1, 0), 1e-6f);
    EXPECT_EQ(normal.w, 1.0f);

    const struct {
        phVector p0, p1;
        int hit;
        const char* what;
    } cases[] = {
        {down1, down0, 0, "from behind"},
        {phVector(-1, 0.5f, 0.5f), phVector(2, 0.5f, 0.5f), 0, "parallel"},
        {phVector(0.25f, 3, 0.75f), phVector(0.25f, 1, 0.75f), 0, "stops short"},
        {phVector(1.5f, 1, 0.5f), phVector(1.5f, -1, 0.5f), 0, "beside"},
        {phVector(0.75f, 1, 0.25f), phVector(0.75f, -1, 0.25f), 1, "second fan triangle"},
        {phVector(1, 1, 0.5f), phVector(1, -1, 0.5f), 1, "on the far edge"},
        {phVector(-0.000001f, 1, 0.5f), phVector(-0.000001f, -1, 0.5f), 1, "just outside an edge at P0"},
        {phVector(-0.001f, 1, 0.5f), phVector(-0.001f, -1, 0.5f), 0, "beyond the tolerance"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(phRayPolygonIntersect(c.p0, c.p1, square, 16, quad, 4, t, normal), c.hit) << c.what;

    // A pentagon: the point lies in the last triangle of its fan.
    const float pentagon[] = {0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 3, 0, 3, 0, 1, 0, 1, 0, 0, 0};
    const int five[] = {0, 1, 2, 3, 4};
    EXPECT_EQ(
        phRayPolygonIntersect(phVector(1.4f, 1, 0.3f), phVector(1.4f, -1, 0.3f), pentagon, 16, five, 5, t, normal), 1);
    EXPECT_EQ(
        phRayPolygonIntersect(phVector(3.5f, 1, 0.3f), phVector(3.5f, -1, 0.3f), pentagon, 16, five, 5, t, normal), 0);
    EXPECT_EQ(phRayPolygonIntersect(down0, down1, square, 16, quad, 2, t, normal), 0);  // too few corners
}

namespace {

// Vertices of 16 bytes: x, y, z and a word compared exactly.
struct WeldVertex {
    float x, y, z;
    int tag;
};

}  // namespace

TEST(PhWeld, EightVerticesWithOnePair) {
    WeldVertex v[8] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
                       {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}};
    int index[8];
    int unique = phVertexListToIndexList(&v[0].x, 16, 12, 4, 8, index, 0.001f);
    ASSERT_EQ(unique, 7);
    EXPECT_EQ(index[2], index[6]);
    std::set<int> seen(index, index + 8);
    EXPECT_EQ(seen.size(), 7u);
    for (int i : seen) EXPECT_LT(i, 7);
    // Every input vertex is found again at its index in the compacted array.
    const WeldVertex original[8] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0},
                                    {0, 0, 1, 0}, {1, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(v[index[i]].x, original[i].x);
        EXPECT_EQ(v[index[i]].y, original[i].y);
        EXPECT_EQ(v[index[i]].z, original[i].z);
    }
}

TEST(PhWeld, RefusedArgumentsChangeNothing) {
    WeldVertex v[2] = {{1, 2, 3, 4}, {1, 2, 3, 4}};
    int index[2] = {-7, -7};
    const struct { int stride, tolBytes, exactBytes; } refused[] = {{8, 8, 0}, {16, 8, 0}, {12, 12, 4}, {16, 4, 4}};
    for (const auto& r : refused) {
        EXPECT_EQ(phVertexListToIndexList(&v[0].x, r.stride, r.tolBytes, r.exactBytes, 2, index, 0.1f), 0);
        EXPECT_EQ(index[0], -7);
        EXPECT_EQ(v[1].tag, 4);
    }
}

TEST(PhWeld, ToleranceAndExactWords) {
    // At tolerance 0.001 (0.0011 once the weld's margin is added) 0 and
    // 0.0009 merge and 0.0015 stays apart; a differing exact word keeps apart
    // what the tolerance would merge.
    WeldVertex v[6] = {{0, 0, 0, 1}, {0.0009f, 0, 0, 1}, {0.0015f, 0, 0, 1},
                       {5, 0, 0, 1}, {5, 0, 0, 2},       {5.0005f, 0, 0, 1}};
    int index[6];
    int unique = phVertexListToIndexList(&v[0].x, 16, 12, 4, 6, index, 0.001f);
    EXPECT_EQ(unique, 4);
    EXPECT_EQ(index[0], index[1]);
    EXPECT_NE(index[0], index[2]);
    EXPECT_NE(index[3], index[4]);
    EXPECT_EQ(index[3], index[5]);
    // With no exact words the tags are ignored.
    WeldVertex w[2] = {{5, 0, 0, 1}, {5, 0, 0, 2}};
    EXPECT_EQ(phVertexListToIndexList(&w[0].x, 16, 12, 0, 2, index, 0.001f), 1);
}

TEST(PhWeld, TwoStepWeldGivesTheSameListAsTheWholeWeld) {
    // Clouds with copies and near copies, small and large enough to be split
    // into runs, in both strides: the same indices and the same compacted
    // list, and the list untouched until the second step.
    struct Case {
        int count, stride;
    };
    for (const Case c : {Case{1, 12}, Case{500, 16}, Case{120000, 12}}) {
        const int floats = c.stride / 4;
        std::mt19937 rng(7u + static_cast<unsigned>(c.count));
        std::uniform_int_distribution<int> cell(0, 40);
        std::uniform_real_distribution<float> jitter(-0.0004f, 0.0004f);
        std::vector<float> list(static_cast<std::size_t>(c.count) * floats, 1.0f);
        for (int i = 0; i < c.count; i++)
            for (int a = 0; a < 3; a++) list[static_cast<std::size_t>(i) * floats + a] = cell(rng) * 0.5f + jitter(rng);
        std::vector<float> whole = list, split = list;
        std::vector<int> wholeIndex(c.count), splitIndex(c.count), representative(c.count);
        const int unique = phVertexListToIndexList(whole.data(), c.stride, 12, 0, c.count, wholeIndex.data(), 0.001f);
        ASSERT_GT(unique, 0);
        EXPECT_EQ(
            phWeldVertexList(split.data(), c.stride, 12, 0, c.count, splitIndex.data(), 0.001f, representative.data()),
            unique);
        EXPECT_EQ(split, list);
        phGatherWeldedVertices(split.data(), c.stride, representative.data(), unique);
        EXPECT_EQ(splitIndex, wholeIndex);
        EXPECT_EQ(split, whole);
    }
    int index[1], representative[1];
    float bad[3] = {0, 0, 0};
    EXPECT_EQ(phWeldVertexList(bad, 8, 12, 0, 1, index, 0.001f, representative), 0);
}

TEST(PhWeld, UniqueOrderFollowsTheWidestAxis) {
    // Spread mostly along y, given in descending y: the unique vertices come
    // out in ascending y, ties in input order.
    WeldVertex v[5] = {{0, 9, 0, 0}, {0.1f, 6, 0, 0}, {0.2f, 3, 0, 0}, {0.3f, 3, 0, 0}, {0.1f, 6, 0, 0}};
    int index[5];
    ASSERT_EQ(phVertexListToIndexList(&v[0].x, 16, 12, 0, 5, index, 0.001f), 4);
    EXPECT_EQ(index[2], 0);
    EXPECT_EQ(index[3], 1);
    EXPECT_EQ(index[1], 2);
    EXPECT_EQ(index[4], 2);
    EXPECT_EQ(index[0], 3);
    EXPECT_EQ(v[0].y, 3.0f);
    EXPECT_EQ(v[0].x, 0.2f);
    EXPECT_EQ(v[3].y, 9.0f);
}

namespace {

// The weld's reference walk, written plainly: choose the sort axis by
// spread, sort stably, and let every unassigned vertex take the later
// unassigned ones within its window that match it (the first floatCount
// words within the tolerance, the next exactWords words bit for bit).
int ReferenceWeld(std::vector<WeldVertex>& v, std::vector<int>& index, float tolerance, int floatCount,
                  int exactWords) {
    const int n = static_cast<int>(v.size());
    double sum[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
    for (const WeldVertex& p : v) {
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            sum[a] += c[a];
            sumSq[a] += static_cast<double>(c[a]) * c[a];
        }
    }
    double spread[3];
    for (int a = 0; a < 3; a++) spread[a] = n * sumSq[a] - sum[a] * sum[a];
    int axis = spread[1] >= spread[0] && spread[1] >= spread[2] ? 1 : (spread[2] >= spread[0] ? 2 : 0);
    auto word = [&](int i, int k) { return reinterpret_cast<const float*>(&v[static_cast<std::size_t>(i)])[k]; };
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return word(a, axis) < word(b, axis); });
    float tol = tolerance + 0.0001f, window = 2.0f * tol + 0.0001f;
    auto same = [&](int a, int b) {
        for (int k = 0; k < floatCount; k++)
            if (!(std::fabs(word(a, k) - word(b, k)) < tol)) return false;
        for (int k = floatCount; k < floatCount + exactWords; k++) {
            float wa = word(a, k), wb = word(b, k);
            if (std::memcmp(&wa, &wb, 4) != 0) return false;
        }
        return true;
    };
    index.assign(static_cast<std::size_t>(n), -1);
    std::vector<WeldVertex> out;
    for (int p = 0; p < n; p++) {
        int i = order[static_cast<std::size_t>(p)];
        if (index[static_cast<std::size_t>(i)] >= 0) continue;
        int u = static_cast<int>(out.size());
        index[static_cast<std::size_t>(i)] = u;
        out.push_back(v[static_cast<std::size_t>(i)]);
        for (int q = p + 1; q < n; q++) {
            int j = order[static_cast<std::size_t>(q)];
            if (!(word(j, axis) < word(i, axis) + window)) break;
            if (index[static_cast<std::size_t>(j)] < 0 && same(i, j)) index[static_cast<std::size_t>(j)] = u;
        }
    }
    for (std::size_t u = 0; u < out.size(); u++) v[u] = out[u];
    return static_cast<int>(out.size());
}

// Clustered points with jitter of about the tolerance, so that results hang
// on the order of the walk (a chain a ~ b ~ c with a and c apart). A crowded
// cloud has its bulk flat on y with a few points far away on y: y is then
// the widest axis and every window holds most of the cloud.
std::vector<WeldVertex> ClusteredCloud(unsigned seed, bool crowded) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cell(0, 40);
    std::uniform_real_distribution<float> jitter(-0.008f, 0.008f);
    std::uniform_int_distribution<int> tag(0, 1);
    std::vector<WeldVertex> cloud;
    for (int i = 0; i < 3000; i++) {
        float y = crowded ? (i % 150 == 0 ? 1000.0f : 0.0f) : cell(rng) * 0.05f;
        float base[3] = {cell(rng) * 0.02f, y, (seed % 3) * cell(rng) * 0.01f};
        cloud.push_back(WeldVertex{base[0] + jitter(rng), base[1] + jitter(rng), base[2] + jitter(rng), tag(rng)});
    }
    return cloud;
}

}  // namespace

// The weld gives exactly the reference walk's answer, on clouds with spread-out
// windows and on crowded ones, for every way of comparing the words.
TEST(PhWeld, MatchesTheReferenceWalk) {
    const struct { int toleranceBytes, exactBytes; } comparisons[] = {{12, 0}, {12, 4}, {4, 12}, {8, 4}, {6, 6}};
    for (unsigned seed = 1; seed <= 8; seed++) {
        for (bool crowded : {false, true}) {
            const std::vector<WeldVertex> cloud = ClusteredCloud(seed, crowded);
            for (const auto& c : comparisons) {
                std::vector<WeldVertex> mine(cloud), reference(cloud);
                std::vector<int> myIndex(cloud.size()), referenceIndex;
                int unique = phVertexListToIndexList(&mine[0].x, 16, c.toleranceBytes, c.exactBytes,
                                                     static_cast<int>(cloud.size()), myIndex.data(), 0.005f);
                int expected = ReferenceWeld(reference, referenceIndex, 0.005f, c.toleranceBytes / 4, c.exactBytes / 4);
                SCOPED_TRACE(::testing::Message() << "seed " << seed << (crowded ? " crowded" : "") << " compared "
                                                  << c.toleranceBytes << "+" << c.exactBytes);
                ASSERT_EQ(unique, expected);
                ASSERT_EQ(myIndex, referenceIndex);
                ASSERT_EQ(
                    std::memcmp(mine.data(), reference.data(), static_cast<std::size_t>(unique) * sizeof(WeldVertex)),
                    0);
            }
        }
    }
}

TEST(PhWeld, LargeCloudsAreSplitAndStillWeldExactDuplicates) {
    // 60000 distinct points, each given twice: 120000 vertices, more
    // than one run can hold, so the cloud is split; exact duplicates always
    // fall on the same side and weld.
    const int distinct = 60000;
    std::vector<phTriplex> points;
    for (int i = 0; i < distinct; i++)
        points.push_back(
            phTriplex{static_cast<float>(i) * 0.01f, static_cast<float>(i % 7), static_cast<float>(i % 13)});
    std::vector<phTriplex> input(points);
    input.insert(input.end(), points.rbegin(), points.rend());
    std::vector<phTriplex> welded(input);
    std::vector<int> index(input.size());
    int unique = phVertexListToIndexList(&welded[0].x, 12, 12, 0, static_cast<int>(input.size()), index.data(), 0.001f);
    ASSERT_EQ(unique, distinct);
    for (std::size_t i = 0; i < input.size(); i++) {
        ASSERT_GE(index[i], 0);
        ASSERT_LT(index[i], unique);
        ASSERT_EQ(welded[static_cast<std::size_t>(index[i])].x, input[i].x);
        ASSERT_EQ(welded[static_cast<std::size_t>(index[i])].y, input[i].y);
        ASSERT_EQ(welded[static_cast<std::size_t>(index[i])].z, input[i].z);
    }
}

TEST(PhWeld, PartsOfASplitNeverMerge) {
    // The integers -49152 .. 49152 along x and the pair -0.002, +0.002: more
    // points than one run, split at their mean 0. The point -0.002 is within
    // the tolerance of 0 but on the other side of the split, so it stays
    // apart; +0.002 welds with 0 on its own side.
    std::vector<phTriplex> cloud;
    for (int i = -49152; i <= 49152; i++) cloud.push_back(phTriplex{static_cast<float>(i), 0.0f, 0.0f});
    cloud.push_back(phTriplex{-0.002f, 0.0f, 0.0f});
    cloud.push_back(phTriplex{0.002f, 0.0f, 0.0f});
    const std::size_t zero = 49152, below = 98305, above = 98306;
    std::vector<int> index(cloud.size());
    int unique = phVertexListToIndexList(&cloud[0].x, 12, 12, 0, static_cast<int>(cloud.size()), index.data(), 0.01f);
    EXPECT_EQ(unique, 98305 + 1);
    EXPECT_EQ(index[above], index[zero]);
    EXPECT_NE(index[below], index[zero]);
    // The first part's unique vertices come first.
    EXPECT_LT(index[below], index[zero]);
}

namespace {

// A cloud of `count` vertices of `floats` floats (x, y, z, then a tag that
// is compared exactly when asked), each point given `copies` times.
struct PieceCloud {
    const char* name;
    int count, floats, copies;
    bool cut;                                // whether gaps to cut at are found (none between near pairs)
    std::function<void(int, float*)> point;  // point i's floats
};

}  // namespace

// A weld that build threads help with is cut into pieces where no weld
// crosses: on any number of threads, and when no other thread turns up, it
// gives the single thread's indices and unique vertices exactly.
TEST(PhWeld, PiecesOnThreadsGiveTheSingleThreadWeld) {
    std::mt19937 rng(5u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> noise(300000);
    for (float& v : noise) v = unit(rng);
    const PieceCloud clouds[] = {
        // A course: lanes on a grid (each corner shared by six triangles,
        // whole lines of them on one x), with scattered small triangles.
        {"course", 60000, 3, 6, true,
         [&](int i, float* p) {
             if (i % 4 == 3) {
                 p[0] = noise[static_cast<std::size_t>(i)] * 46.0f;
                 p[1] = 1.0f;
                 p[2] = noise[static_cast<std::size_t>(i) + 1] * 46.0f;
             } else {
                 p[0] = (i % 93) * 0.5f;
                 p[1] = (i / 93 % 3) * 0.25f;
                 p[2] = (i / 93) * 0.5f;
             }
         }},
        // Jittered across the tolerance, so that chains of near points hang
        // on the walk's order, with an exactly compared tag.
        {"jittered, tagged", 40000, 4, 2, true,
         [&](int i, float* p) {
             for (int a = 0; a < 3; a++)
                 p[a] = (i * (a + 7) % 61) * 0.05f + noise[static_cast<std::size_t>(3 * i + a)] * 0.003f;
             const int tag = i % 3 == 0 ? 1 : 0;
             std::memcpy(p + 3, &tag, sizeof tag);
         }},
        // Pairs 0.0008 apart along x (within the tolerance), scattered over
        // a short stretch: a cut between the two of a pair would part them.
        {"near pairs", 20000, 3, 1, false,
         [&](int i, float* p) {
             const std::size_t pair = static_cast<std::size_t>(i / 2);
             p[0] = noise[pair] * 2.0f + (i % 2) * 0.0008f;
             p[1] = noise[pair + 100000];
             p[2] = noise[pair + 200000];
         }},
        // More than one run: split at the mean (exactly 0 on x), with points
        // on the mean itself, then each part cut.
        {"split at the mean", 121000, 3, 2, true,
         [&](int i, float* p) {
             p[0] = (i % 6001 - 3000) * 0.01f;
             p[1] = (i % 7) * 0.3f;
             p[2] = i % 5 == 0 ? 0.0f : noise[static_cast<std::size_t>(i)] * 0.2f;
         }},
        // Flat: the bulk on y = 0 and a few points far up, so y sorts and
        // every window holds most of the cloud (the grid walk).
        {"flat", 30000, 3, 3, true,
         [&](int i, float* p) {
             p[0] = noise[static_cast<std::size_t>(i)] * 20.0f;
             p[1] = i % 1000 == 0 ? 500.0f : 0.0f;
             p[2] = noise[static_cast<std::size_t>(i) + 7] * 20.0f;
         }},
    };
    for (const PieceCloud& c : clouds) {
        SCOPED_TRACE(c.name);
        const int distinct = c.count / c.copies;
        std::vector<float> list(static_cast<std::size_t>(c.count) * c.floats);
        for (int i = 0; i < c.count; i++) {
            // Copies spread over the list, not side by side.
            const int point = (i * 7919) % distinct;
            c.point(point, &list[static_cast<std::size_t>(i) * c.floats]);
        }
        const int stride = 4 * c.floats;
        const int exactBytes = c.floats > 3 ? 4 : 0;
        std::vector<int> index(c.count), representative(c.count);
        const int unique =
            phWeldVertexList(list.data(), stride, 12, exactBytes, c.count, index.data(), 0.001f, representative.data());
        ASSERT_GT(unique, 0);
        for (int threads : {2, 3, 4}) {
            for (bool helped : {true, false}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads" << (helped ? "" : ", nobody helping"));
                phSharedJobs helpers;
                helpers.SetThreads(threads);
                std::vector<std::thread> others;
                for (int t = 1; helped && t < threads; t++) others.emplace_back([&helpers] { helpers.Help(); });
                std::vector<int> pieceIndex(c.count, -7), pieceRepresentative(c.count, -7);
                const int pieceUnique =
                    phWeldVertexList(list.data(), stride, 12, exactBytes, c.count, pieceIndex.data(), 0.001f,
                                     pieceRepresentative.data(), &helpers);
                for (std::thread& other : others) other.join();
                if (c.cut) {
                    EXPECT_GE(helpers.JobCount(), 2);  // (the flat cloud only below its far points)
                }
                ASSERT_EQ(pieceUnique, unique);
                ASSERT_EQ(pieceIndex, index);
                ASSERT_TRUE(
                    std::equal(representative.begin(), representative.begin() + unique, pieceRepresentative.begin()));
            }
        }
    }
    // A refused layout closes the list: helpers waiting on it return.
    phSharedJobs helpers;
    helpers.SetThreads(2);
    std::thread other([&helpers] { helpers.Help(); });
    int index[1], representative[1];
    float bad[3] = {0, 0, 0};
    EXPECT_EQ(phWeldVertexList(bad, 8, 12, 0, 1, index, 0.001f, representative, &helpers), 0);
    other.join();
}

TEST(PhWeld, DegenerateCloudsEndWithoutCrashing) {
    // More points than one run, all equal: they cannot be split around their
    // mean and weld into one.
    std::vector<phTriplex> same(100000, phTriplex{1.5f, -2.0f, 3.0f});
    std::vector<int> index(same.size());
    EXPECT_EQ(phVertexListToIndexList(&same[0].x, 12, 12, 0, static_cast<int>(same.size()), index.data(), 0.001f), 1);
    EXPECT_EQ(index[99999], 0);

    // Values that are not numbers sort last and weld with nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    phTriplex odd[4] = {{nan, 0, 0}, {1, 2, 3}, {nan, 0, 0}, {1, 2, 3}};
    int oddIndex[4];
    EXPECT_EQ(phVertexListToIndexList(&odd[0].x, 12, 12, 0, 4, oddIndex, 0.001f), 3);
    EXPECT_EQ(oddIndex[1], oddIndex[3]);
}

TEST(PhGeometry, MinMaxOfPoints) {
    const float one[] = {1, -2, 3};
    phVector lo, hi;
    phGetMinMax(lo, hi, one, 1, 12);
    ExpectVectorNear(lo, phVector(1, -2, 3), 0.0f);
    ExpectVectorNear(hi, phVector(1, -2, 3), 0.0f);
    EXPECT_EQ(lo.w, 1.0f);
    EXPECT_EQ(hi.w, 1.0f);
    const float several[] = {1, -2, 3, 99, -4, 0, 5, 99, 2, 7, -1, 99};
    phGetMinMax(lo, hi, several, 3, 16);
    ExpectVectorNear(lo, phVector(-4, -2, -1), 0.0f);
    ExpectVectorNear(hi, phVector(2, 7, 5), 0.0f);
}

TEST(PhGeometry, ProcessorProbeReportsSse2) { EXPECT_EQ(phHasSse2(), 1); }
