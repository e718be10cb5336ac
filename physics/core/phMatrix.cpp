/*
 * Converts rotations between quaternions, Euler angles and row-vector matrices, and supplies
 * matrix products, inverses, bulk point transforms and the eigen decomposition of a symmetric 3x3
 * part. The conversions share one sign convention, so a change of sign in one must be matched in
 * the others. The methods keep no state between calls apart from two constant matrices built on
 * first use; JacobiEigenFrame alone overwrites the matrix it is called on.
 */
#include "core/phMatrix.h"

#include <cmath>
#include <cstring>

// The axis length goes straight into the quaternion, so an axis that is not unit gives a
// quaternion that is not unit, which the matrix constructor below cannot turn into a pure
// rotation.
phQuaternion::phQuaternion(const phVector& unitAxis, float angle) {
    float s = std::sin(angle * 0.5f);
    x = unitAxis.x * s;
    y = unitAxis.y * s;
    z = unitAxis.z * s;
    w = std::cos(angle * 0.5f);
}

phQuaternion::phQuaternion(const phMatrix& m) {
    float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation, trace + 1 equals 4w², so a positive trace gives s > 1 and the division by s
    // stays well conditioned.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        w = 0.5f * s;
        float k = 0.5f / s;
        x = (m[2][1] - m[1][2]) * k;
        y = (m[0][2] - m[2][0]) * k;
        z = (m[1][0] - m[0][1]) * k;
    } else {
        // Here w may be near zero, so the largest diagonal element picks the component to divide
        // by. A half turn about x has diagonal (1, -1, -1): i = 0, s = 2, q[0] = 1 and w = 0.
        int i = m[1][1] > m[0][0] ? 1 : 0;
        if (m[2][2] > m[i][i]) i = 2;
        int j = (i + 1) % 3;
        int k = (j + 1) % 3;
        float q[3];
        float s = std::sqrt(1.0f + m[i][i] - m[j][j] - m[k][k]);
        q[i] = 0.5f * s;
        float t = 0.5f / s;
        w = (m[k][j] - m[j][k]) * t;
        q[j] = (m[j][i] + m[i][j]) * t;
        q[k] = (m[k][i] + m[i][k]) * t;
        x = q[0];
        y = q[1];
        z = q[2];
    }
    // The matrix is the transpose of the column-vector rotation that the
    // formulas above read, so the vector part comes out mirrored.
    x = -x;
    y = -y;
    z = -z;
}

phMatrix::phMatrix(const phQuaternion& q, const phVector& p) {
    float x2 = 2.0f * q.x * q.x, y2 = 2.0f * q.y * q.y, z2 = 2.0f * q.z * q.z, w2 = 2.0f * q.w * q.w;
    float xy = 2.0f * q.x * q.y, xz = 2.0f * q.x * q.z, yz = 2.0f * q.y * q.z;
    float wx = 2.0f * q.w * q.x, wy = 2.0f * q.w * q.y, wz = 2.0f * q.w * q.z;
    // The diagonal uses x² + y² + z² + w² = 1 to replace 1 - 2y² - 2z², so q must be unit. A
    // quarter turn about z (z = w = 0.7071) gives z2 = w2 = wz = 1 and the front row (0, 1, 0).
    m_front = phVector(x2 + w2 - 1.0f, xy + wz, xz - wy, 0.0f);
    m_up = phVector(xy - wz, y2 + w2 - 1.0f, yz + wx, 0.0f);
    m_right = phVector(xz + wy, yz - wx, z2 + w2 - 1.0f, 0.0f);
    m_posit = phVector(p.x, p.y, p.z, 1.0f);
}

namespace {
// One row of a product: the row (w included) times the whole of B.
inline phVector RowTimes(const phVector& a, const phMatrix& B) {
    return phVector(a.x * B[0].x + a.y * B[1].x + a.z * B[2].x + a.w * B[3].x,
                    a.x * B[0].y + a.y * B[1].y + a.z * B[2].y + a.w * B[3].y,
                    a.x * B[0].z + a.y * B[1].z + a.z * B[2].z + a.w * B[3].z,
                    a.x * B[0].w + a.y * B[1].w + a.z * B[2].w + a.w * B[3].w);
}
}  // namespace

phMatrix phMatrix::operator*(const phMatrix& B) const {
    return phMatrix(RowTimes(m_front, B), RowTimes(m_up, B), RowTimes(m_right, B), RowTimes(m_posit, B));
}

phMatrix phMatrix::Inverse() const {
    phMatrix R = Transpose();
    // The old position is projected on each axis and negated, which holds only for orthonormal
    // axes. With front (0, 1, 0), up (-1, 0, 0) and position (1, 2, 0), the new position is (-2,
    // 1, 0).
    R.m_posit = phVector(-m_posit.Dot(m_front), -m_posit.Dot(m_up), -m_posit.Dot(m_right), 1.0f);
    return R;
}

phMatrix phMatrix::Transpose() const {
    return phMatrix(phVector(m_front.x, m_up.x, m_right.x, 0.0f), phVector(m_front.y, m_up.y, m_right.y, 0.0f),
                    phVector(m_front.z, m_up.z, m_right.z, 0.0f), phVector(0.0f, 0.0f, 0.0f, 1.0f));
}

void phMatrix::TransformTriplexArray(float* dst, int dstStrideInBytes, const float* src, int srcStrideInBytes,
                                     int count) const {
    const char* in = reinterpret_cast<const char*>(src);
    char* out = reinterpret_cast<char*>(dst);
    for (int i = 0; i < count; i++) {
        const float* p = reinterpret_cast<const float*>(in);
        // Read the whole point before writing: source and destination may
        // be the same array.
        float x = p[0], y = p[1], z = p[2];
        // Only three floats are written per point, so a 16-byte stride leaves the fourth one
        // untouched. In-place use needs a destination stride no larger than the source stride, or
        // points not yet read would be overwritten.
        float* q = reinterpret_cast<float*>(out);
        q[0] = x * m_front.x + y * m_up.x + z * m_right.x + m_posit.x;
        q[1] = x * m_front.y + y * m_up.y + z * m_right.y + m_posit.y;
        q[2] = x * m_front.z + y * m_up.z + z * m_right.z + m_posit.z;
        in += srcStrideInBytes;
        out += dstStrideInBytes;
    }
}

phVector phMatrix::GetEulerAngles() const {
    // In Rx * Ry * Rz this element is -sin(ay), hence the negated argument of asin below.
    float m02 = m_front.z;
    float a = m02;
    // Rounding can push the element past 1, where asin gives NaN. The clamp means that an exact 90
    // degrees about y reads back as about 89.92.
    if (a > 0.999999f) a = 0.999999f;
    if (a < -0.999999f) a = -0.999999f;
    float angleY = std::asin(-a);
    float angleX, angleZ;
    // Near the pole the x and z turns share one axis, and only their sum (here) or difference
    // (next branch) can be recovered from the up row.
    if (m02 >= 0.99995f) {
        angleX = -std::atan2(m_up.x, m_up.y);
        angleZ = 0.0f;
    } else if (m02 <= -0.99995f) {
        angleX = std::atan2(m_up.x, m_up.y);
        angleZ = 0.0f;
    } else {
        angleX = std::atan2(m_up.z, m_right.z);
        angleZ = std::atan2(m_front.y, m_front.x);
    }
    return phVector(angleX, angleY, angleZ, 0.0f);
}

phMatrix phMatrix::SymmetricInverse3x3() const {
    const phMatrix& m = *this;
    float det = m[0][0] * m[1][1] * m[2][2] + 2.0f * m[0][1] * m[0][2] * m[1][2] - m[1][1] * m[0][2] * m[0][2] -
                m[2][2] * m[0][1] * m[0][1] - m[0][0] * m[1][2] * m[1][2];
    float r = 1.0f / det;
    // Cofactors over the determinant. Diagonal terms read the upper triangle and the others also
    // the lower one, so both halves must agree. For diagonal (2, 4, 5), det is 40 and i00 is 20 /
    // 40 = 0.5.
    float i00 = (m[1][1] * m[2][2] - m[1][2] * m[1][2]) * r;
    float i11 = (m[0][0] * m[2][2] - m[0][2] * m[0][2]) * r;
    float i22 = (m[0][0] * m[1][1] - m[0][1] * m[0][1]) * r;
    float i01 = (m[1][2] * m[2][0] - m[2][2] * m[1][0]) * r;
    float i02 = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r;
    float i12 = (m[0][1] * m[2][0] - m[2][1] * m[0][0]) * r;
    return phMatrix(phVector(i00, i01, i02, 0.0f), phVector(i01, i11, i12, 0.0f), phVector(i02, i12, i22, 0.0f),
                    phVector(0.0f, 0.0f, 0.0f, 1.0f));
}

namespace {
// x' = x - s (y + x tau), y' = y + s (x - y tau) on a[i][j] and a[k][l].
inline void Rotate(float a[3][3], int i, int j, int k, int l, float s, float tau) {
    // Both elements are read before either is written. With tau = s / (1 + c) this equals c g - s
    // h and s g + c h, written as small corrections to the old values.
    float g = a[i][j];
    float h = a[k][l];
    a[i][j] = g - s * (h + g * tau);
    a[k][l] = h + s * (g - h * tau);
}
}  // namespace

void phMatrix::JacobiEigenFrame(phVector& eigenValues) {
    float a[3][3];
    float v[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // d holds the current eigenvalue estimates, b their values at the start of the sweep and z the
    // changes gathered during it. The diagonal of a is not updated after loading.
    float d[3], b[3], z[3];
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) a[i][j] = (*this)[i][j];
        b[i] = d[i] = a[i][i];
        z[i] = 0.0f;
    }

    for (int sweep = 1; sweep <= 50; sweep++) {
        float sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sm < 1.0e-10f) {
            eigenValues = phVector(d[0], d[1], d[2], 1.0f);
            // Eigenvectors build up as columns of v, so they are transposed into rows here.
            for (int k = 0; k < 3; k++) (*this)[k] = phVector(v[0][k], v[1][k], v[2][k], 0.0f);
            m_posit = phVector(0.0f, 0.0f, 0.0f, 1.0f);
            // The rows must form a right-handed frame; flipping one
            // eigenvector keeps it an eigenvector.
            if (m_front.Cross(m_up).Dot(m_right) < 0.0f) m_right = -m_right;
            return;
        }
        // The first three sweeps rotate only the larger elements: a sum of 0.9 gives a threshold
        // of 0.02.
        float threshold = sweep < 4 ? sm * 0.022222223f : 0.0f;
        for (int p = 0; p < 2; p++) {
            for (int q = p + 1; q < 3; q++) {
                float g = 100.0f * std::fabs(a[p][q]);
                // True when even 100 times the element vanishes in float addition to both
                // eigenvalues, so it can be dropped without a rotation.
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0f;
                } else if (std::fabs(a[p][q]) > threshold) {
                    float h = d[q] - d[p];
                    float t;
                    // When h dwarfs the element, theta squared could overflow, so t is taken as
                    // the plain ratio.
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        float theta = 0.5f * h / a[p][q];
                        // The smaller root of t² + 2 theta t - 1 = 0 keeps the turn within 45
                        // degrees. For d[p] = d[q] = 2 and an element of 1, theta = 0 and t = 1,
                        // giving eigenvalues 1 and 3.
                        t = 1.0f / (std::fabs(theta) + std::sqrt(1.0f + theta * theta));
                        if (theta < 0.0f) t = -t;
                    }
                    float c = 1.0f / std::sqrt(1.0f + t * t);
                    float s = t * c;
                    float tau = s / (1.0f + c);
                    h = t * a[p][q];
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a[p][q] = 0.0f;
                    // The three ranges keep every access in the upper triangle, the only half
                    // maintained after loading.
                    for (int j = 0; j < p; j++) Rotate(a, j, p, j, q, s, tau);
                    for (int j = p + 1; j < q; j++) Rotate(a, p, j, j, q, s, tau);
                    for (int j = q + 1; j < 3; j++) Rotate(a, p, j, q, j, s, tau);
                    for (int j = 0; j < 3; j++) Rotate(v, j, p, j, q, s, tau);
                }
            }
        }
        for (int i = 0; i < 3; i++) {
            // Rebuilding d from the sweep's summed changes limits the rounding error gathered by
            // the single updates.
            b[i] += z[i];
            d[i] = b[i];
            z[i] = 0.0f;
        }
    }
    eigenValues = phVector(d[0], d[1], d[2], 1.0f);
    *this = phGetIdentityMatrix();
}

const phMatrix& phGetIdentityMatrix() {
    // A function-local static is built on first call, so static initialisers in other files can
    // use it too.
    static const phMatrix identity(phVector(1.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, 1.0f, 0.0f, 0.0f),
                                   phVector(0.0f, 0.0f, 1.0f, 0.0f), phVector(0.0f, 0.0f, 0.0f, 1.0f));
    return identity;
}

const phMatrix& phGetZeroMatrix() {
    static const phMatrix zero(phVector(0.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, 0.0f, 0.0f, 0.0f),
                               phVector(0.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, 0.0f, 0.0f, 0.0f));
    return zero;
}

phMatrix phEulerMatrix(float ax, float ay, float az) {
    float ca = std::cos(ax), sa = std::sin(ax);
    float cb = std::cos(ay), sb = std::sin(ay);
    float cc = std::cos(az), sc = std::sin(az);
    phMatrix rx(phVector(1.0f, 0.0f, 0.0f, 0.0f), phVector(0.0f, ca, sa, 0.0f), phVector(0.0f, -sa, ca, 0.0f),
                phVector(0.0f, 0.0f, 0.0f, 1.0f));
    phMatrix ry(phVector(cb, 0.0f, -sb, 0.0f), phVector(0.0f, 1.0f, 0.0f, 0.0f), phVector(sb, 0.0f, cb, 0.0f),
                phVector(0.0f, 0.0f, 0.0f, 1.0f));
    phMatrix rz(phVector(cc, sc, 0.0f, 0.0f), phVector(-sc, cc, 0.0f, 0.0f), phVector(0.0f, 0.0f, 1.0f, 0.0f),
                phVector(0.0f, 0.0f, 0.0f, 1.0f));
    // The order must match the formulas in GetEulerAngles. Angles (0, 0, pi/2) give the front row
    // (0, 1, 0), so the x axis turns to y.
    return rx * ry * rz;
}
