// phOrientedBox: a box of any orientation (a frame plus half extents), and
// its fit to a point cloud by principal-component analysis: the box axes are
// the eigenvectors of the points' covariance, nearly equal principal
// directions are told apart by stretching the cloud, and the extents are
// measured along the axes with a small margin.
#ifndef PH_CORE_ORIENTED_BOX_H
#define PH_CORE_ORIENTED_BOX_H

#include "core/phMatrix.h"

class alignas(16) phOrientedBox {
public:
    // Identity frame, zero size.
    phOrientedBox();
    // Frame from a unit quaternion and a position; size = |x|, |y|, |z| of
    // the given size and w = the length of the given size.
    phOrientedBox(const phQuaternion& rotation, const phVector& position, const phVector& size);
    phOrientedBox(const phMatrix& frame, const phVector& size);

    // Rows = the box axes, position row = the box centre (w 1).
    phMatrix m_frame;
    // Half extents along rows 0, 1, 2 (never negative); w = the radius, the
    // length of (x, y, z).
    phVector m_size;
};

// One shared box with identity frame and zero size.
const phOrientedBox& phGetEmptyOrientedBox();

// Covariance of the points, each first scaled component-wise by `scale`,
// accumulated in double precision; `frame` becomes its eigenvector frame
// (identity when the eigen-decomposition does not converge) and
// `eigenValues` its eigenvalues. Strides are in floats.
void BuildCovarianceFrame(phMatrix& frame, phVector& eigenValues, const phVector& scale, const float* points,
                          int strideInFloats, int count);
void BuildCovarianceFrameIndexed(phMatrix& frame, phVector& eigenValues, const phVector& scale, const float* points,
                                 const int* indices, int indexCount, int strideInFloats);

// Fits `box` to all points (strides in bytes). With a given frame its axes
// are used unchanged and only centre and extents are measured; otherwise the
// frame comes from the covariance. Half extents get a margin of 0.002. No
// points give the empty box.
void FitOrientedBoxToPoints(phOrientedBox& box, const float* points, int strideInBytes, int count,
                            const phMatrix* frame = nullptr);
// The same over the points named by the index list.
void FitOrientedBox(phOrientedBox& box, const float* points, int strideInBytes, const int* indices, int indexCount,
                    const phMatrix* frame = nullptr);

#endif
