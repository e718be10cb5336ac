/*
 * Fits an oriented box to a cloud of points, and offers the covariance step on its own. The public
 * functions wrap their arguments in a PointSource, so the same code serves plain and indexed
 * points; the covariance pair converts float strides to bytes, while the fitting pair passes bytes
 * through. Fit takes its axes from the caller or from CovarianceFrame, then projects the points on
 * those axes to get centre and half extents.
 */
#include "core/phOrientedBox.h"

#include <algorithm>
#include <cmath>

namespace {

// The incoming w is ignored and recomputed: (3, -4, 0) gives (3, 4, 0) with w = 5.
phVector SizeFrom(const phVector& size) {
    return phVector(std::fabs(size.x), std::fabs(size.y), std::fabs(size.z),
                    std::sqrt(size.x * size.x + size.y * size.y + size.z * size.z));
}

// Points of a strided array, optionally through an index list.
struct PointSource {
    const char* base;
    std::ptrdiff_t stride;  // bytes
    const int* indices;     // null: every point in order
    int count;

    const float* operator[](int i) const {
        return reinterpret_cast<const float*>(base + (indices ? indices[i] : i) * stride);
    }
};

// One pass gathers sums and products, and the covariance follows as mean(ab) - mean(a) * mean(b).
// Scaled x values 0 and 2 give 4 / 2 - 1 * 1 = 1.
void CovarianceFrame(phMatrix& frame, phVector& eigenValues, const phVector& scale, const PointSource& points) {
    double sum[3] = {0.0, 0.0, 0.0};
    double prod[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int n = 0; n < points.count; n++) {
        const float* p = points[n];
        double q[3] = {static_cast<double>(scale.x * p[0]), static_cast<double>(scale.y * p[1]),
                       static_cast<double>(scale.z * p[2])};
        for (int i = 0; i < 3; i++) {
            sum[i] += q[i];
            // Only the upper triangle is summed; the min/max below mirrors it into the full
            // symmetric matrix.
            for (int j = i; j < 3; j++) prod[i][j] += q[i] * q[j];
        }
    }
    // With no points the divisor is 1, so the matrix comes out as zeros rather than NaN.
    double n = points.count > 0 ? points.count : 1;
    double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            int a = std::min(i, j), b = std::max(i, j);
            frame[i][j] = static_cast<float>(prod[a][b] / n - mean[a] * mean[b]);
        }
        frame[i][3] = 1.0f;
    }
    frame.m_posit = phVector(0.0f, 0.0f, 0.0f, 1.0f);
    // The frame goes in holding the covariance and is overwritten with the axes.
    frame.JacobiEigenFrame(eigenValues);
}

void Fit(phOrientedBox& box, const PointSource& points, const phMatrix* givenFrame) {
    if (points.count < 1) {
        // This comes before the frame test, so without points a given frame is dropped too.
        box = phGetEmptyOrientedBox();
        return;
    }
    if (givenFrame) {
        box.m_frame = *givenFrame;
    } else {
        // The scale only steers the choice of axes; the extents below are measured on the unscaled
        // points.
        phVector scale(1.0f, 1.0f, 1.0f, 1.0f);
        phVector eigen;
        CovarianceFrame(box.m_frame, eigen, scale, points);
        // Two nearly equal principal spreads leave their directions
        // ill-defined: stretch the cloud along one of them and try again.
        static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (int pass = 0; pass < 6; pass++) {
            bool stretched = false;
            for (const auto& pair : kPairs) {
                float a = std::fabs(eigen[pair[0]]);
                float b = std::fabs(eigen[pair[1]]);
                // The floor keeps two zero eigenvalues from dividing zero by zero: their ratio
                // becomes 0 and they do not count as nearly equal.
                float largest = std::max(std::max(a, b), 1.0e-12f);
                // Spreads of 1.0 and 0.95 have the ratio 0.95 and trigger a stretch; 1.0 and 0.8
                // do not.
                if (std::min(a, b) / largest > 0.9f) {
                    scale[pair[0]] *= 2.0f;
                    CovarianceFrame(box.m_frame, eigen, scale, points);
                    stretched = true;
                    // The eigenvalues have just changed, so the next pass tests the pairs from the
                    // first again. The factors build up over the passes, of which there are at
                    // most six.
                    break;
                }
            }
            if (!stretched) break;
        }
    }

    const phMatrix& frame = box.m_frame;
    // The bounds start inside out, so that the first point sets both of them.
    phVector low(1.0e10f, 1.0e10f, 1.0e10f, 0.0f);
    phVector high(-1.0e10f, -1.0e10f, -1.0e10f, 0.0f);
    for (int n = 0; n < points.count; n++) {
        // Measured from the frame's own position, so that a given frame
        // placed away from the origin keeps its centre right.
        phVector p = phVector(points[n]) - frame.m_posit;
        for (int k = 0; k < 3; k++) {
            float d = p.Dot(frame[k]);
            low[k] = std::min(low[k], d);
            high[k] = std::max(high[k], d);
        }
    }
    // These are coordinates along the axes; the next step turns them back into a world offset.
    // Bounds of -1 and 3 on an axis give centre 1 and half extent 2, or 2.002 with the margin.
    phVector centre = (low + high).Scale(0.5f);
    phVector position = frame.m_front.Scale(centre.x) + frame.m_up.Scale(centre.y) + frame.m_right.Scale(centre.z);
    // The local frame refers to box.m_frame itself, so the old position is read here before the
    // assignment replaces it.
    box.m_frame.m_posit =
        phVector(position.x + frame.m_posit.x, position.y + frame.m_posit.y, position.z + frame.m_posit.z, 1.0f);
    phVector half = (high - low).Scale(0.5f);
    half = phVector(half.x + 0.002f, half.y + 0.002f, half.z + 0.002f, 0.0f);
    box.m_size = SizeFrom(half);
}

}  // namespace

phOrientedBox::phOrientedBox() : m_frame(phGetIdentityMatrix()), m_size(0.0f, 0.0f, 0.0f, 0.0f) {}

phOrientedBox::phOrientedBox(const phQuaternion& rotation, const phVector& position, const phVector& size)
    : m_frame(rotation, position), m_size(SizeFrom(size)) {}

phOrientedBox::phOrientedBox(const phMatrix& frame, const phVector& size) : m_frame(frame), m_size(SizeFrom(size)) {}

const phOrientedBox& phGetEmptyOrientedBox() {
    static const phOrientedBox empty;
    return empty;
}

void BuildCovarianceFrame(phMatrix& frame, phVector& eigenValues, const phVector& scale, const float* points,
                          int strideInFloats, int count) {
    // The stride is widened before the multiplication by 4, the bytes of a float, so the product
    // is not formed in int.
    PointSource source{reinterpret_cast<const char*>(points), static_cast<std::ptrdiff_t>(strideInFloats) * 4, nullptr,
                       count};
    CovarianceFrame(frame, eigenValues, scale, source);
}

void BuildCovarianceFrameIndexed(phMatrix& frame, phVector& eigenValues, const phVector& scale, const float* points,
                                 const int* indices, int indexCount, int strideInFloats) {
    PointSource source{reinterpret_cast<const char*>(points), static_cast<std::ptrdiff_t>(strideInFloats) * 4, indices,
                       indexCount};
    CovarianceFrame(frame, eigenValues, scale, source);
}

void FitOrientedBoxToPoints(phOrientedBox& box, const float* points, int strideInBytes, int count,
                            const phMatrix* frame) {
    Fit(box, PointSource{reinterpret_cast<const char*>(points), strideInBytes, nullptr, count}, frame);
}

void FitOrientedBox(phOrientedBox& box, const float* points, int strideInBytes, const int* indices, int indexCount,
                    const phMatrix* frame) {
    Fit(box, PointSource{reinterpret_cast<const char*>(points), strideInBytes, indices, indexCount}, frame);
}
