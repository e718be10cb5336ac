// phMatrix (four phVector rows: the x axis, the y axis, the z axis, then the
// position) and phQuaternion (x, y, z, then w), in the row-vector
// convention: a point p maps to p.x row0 + p.y row1 + p.z row2 + row3, and
// A * B applies A first, then B. A rigid matrix has w = 0 in its axis rows
// and w = 1 in its position row. m[i][j] is component j of row i.
#ifndef PH_CORE_MATRIX_H
#define PH_CORE_MATRIX_H

#include "core/phVector.h"

class phMatrix;

class alignas(16) phQuaternion {
public:
    phQuaternion() = default;
    phQuaternion(float xIn, float yIn, float zIn, float wIn) : x(xIn), y(yIn), z(zIn), w(wIn) {}
    // Rotation about a unit axis by an angle in radians: w = cos(angle/2),
    // (x, y, z) = sin(angle/2) axis.
    phQuaternion(const phVector& unitAxis, float angle);
    // The rotation of the matrix's 3x3 part (same sense as the matrix: the
    // matrix made back from it is the same rotation).
    explicit phQuaternion(const phMatrix& matrix);

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    // Composition in the engine's convention: a * b is the rotation a
    // followed by b, so phMatrix(a * b) = phMatrix(a) * phMatrix(b).
    // (In Hamilton's notation this is b a.)
    phQuaternion operator*(const phQuaternion& b) const {
        return phQuaternion(b.w * x + w * b.x + (b.y * z - b.z * y), b.w * y + w * b.y + (b.z * x - b.x * z),
                            b.w * z + w * b.z + (b.x * y - b.y * x), w * b.w - (x * b.x + y * b.y + z * b.z));
    }
    phQuaternion operator+(const phQuaternion& b) const { return phQuaternion(x + b.x, y + b.y, z + b.z, w + b.w); }
    phQuaternion operator-(const phQuaternion& b) const { return phQuaternion(x - b.x, y - b.y, z - b.z, w - b.w); }
    phQuaternion Scale(float s) const { return phQuaternion(x * s, y * s, z * s, w * s); }
    float DotProduct(const phQuaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    // The opposite rotation of a unit quaternion (its conjugate).
    phQuaternion Inverse() const { return phQuaternion(-x, -y, -z, w); }
    // Scaled to unit length; a zero quaternion becomes the identity.
    phQuaternion Normalized() const {
        float len2 = DotProduct(*this);
        if (!(len2 > 0.0f)) return phQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        return Scale(1.0f / std::sqrt(len2));
    }

    float x, y, z, w;
};

class alignas(16) phMatrix {
public:
    // Not initialised (see phVector).
    phMatrix() = default;
    phMatrix(const phVector& front, const phVector& up, const phVector& right, const phVector& posit)
        : m_front(front), m_up(up), m_right(right), m_posit(posit) {}
    // Rotation rows from a unit quaternion, position row (p.x, p.y, p.z, 1).
    phMatrix(const phQuaternion& rotation, const phVector& position);
    // Sixteen floats, row by row.
    explicit phMatrix(const float* m16)
        : m_front(m16[0], m16[1], m16[2], m16[3]),
          m_up(m16[4], m16[5], m16[6], m16[7]),
          m_right(m16[8], m16[9], m16[10], m16[11]),
          m_posit(m16[12], m16[13], m16[14], m16[15]) {}

    phVector& operator[](int i) { return (&m_front)[i]; }
    const phVector& operator[](int i) const { return (&m_front)[i]; }

    // The full 4x4 product this x other (the w column included).
    phMatrix operator*(const phMatrix& other) const;

    // Directions through the 3x3 part (w of the result 0), and back through
    // its transpose.
    phVector RotateVector(const phVector& v) const {
        return phVector(v.x * m_front.x + v.y * m_up.x + v.z * m_right.x,
                        v.x * m_front.y + v.y * m_up.y + v.z * m_right.y,
                        v.x * m_front.z + v.y * m_up.z + v.z * m_right.z, 0.0f);
    }
    phVector UnrotateVector(const phVector& v) const {
        return phVector(v.Dot(m_front), v.Dot(m_up), v.Dot(m_right), 0.0f);
    }
    // Points: rotation and position (w of the result from the position row,
    // 1 for a rigid matrix), and back for a rigid matrix.
    phVector TransformVector(const phVector& v) const {
        return phVector(v.x * m_front.x + v.y * m_up.x + v.z * m_right.x + m_posit.x,
                        v.x * m_front.y + v.y * m_up.y + v.z * m_right.y + m_posit.y,
                        v.x * m_front.z + v.y * m_up.z + v.z * m_right.z + m_posit.z, m_posit.w);
    }
    phVector UntransformVector(const phVector& v) const {
        phVector local = UnrotateVector(v - m_posit);
        local.w = 1.0f;
        return local;
    }
    // Inverse of a rigid matrix: transposed rotation, position brought back.
    phMatrix Inverse() const;
    // The 3x3 part transposed; position row (0, 0, 0, 1).
    phMatrix Transpose() const;

    // Each source point (3 floats) is carried through rotation and position
    // and written as 3 floats; strides in bytes. Source and destination may
    // be the same array. Nothing happens for a count below 1.
    void TransformTriplexArray(float* dst, int dstStrideInBytes, const float* src, int srcStrideInBytes,
                               int count) const;

    // Angles about x, y and z in radians (w = 0). Near gimbal lock
    // (|m02| >= 0.99995) the whole rotation goes into x and z is 0.
    phVector GetEulerAngles() const;

    // Inverse of the symmetric 3x3 part; w column 0, position (0, 0, 0, 1).
    // A singular matrix is not detected.
    phMatrix SymmetricInverse3x3() const;

    // Cyclic Jacobi on the symmetric 3x3 part: this becomes the right-handed
    // orthonormal frame whose row k is the eigenvector of eigenvalue k
    // (position (0, 0, 0, 1)), and the eigenvalues are written with w = 1.
    // Without convergence after 50 sweeps this becomes the identity and the
    // eigenvalues are the current estimates.
    void JacobiEigenFrame(phVector& eigenValues);

    phVector m_front;
    phVector m_up;
    phVector m_right;
    phVector m_posit;
};

// One shared identity (zero) matrix, the same object on every call.
const phMatrix& phGetIdentityMatrix();
const phMatrix& phGetZeroMatrix();

// Rotation about x by ax, then about y by ay, then about z by az (row-vector
// convention: Rx * Ry * Rz), position (0, 0, 0, 1). GetEulerAngles gives the
// three angles back away from gimbal lock.
phMatrix phEulerMatrix(float ax, float ay, float az);

#endif
