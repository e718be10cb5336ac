// Value types of the engine's maths: phVector (four floats, 16-byte aligned,
// so that the vector solver can load it with aligned 16-byte operations) and
// phTriplex (three packed floats, the vertex arrays' element). All arithmetic
// is single precision.
#ifndef PH_CORE_VECTOR_H
#define PH_CORE_VECTOR_H

#include <cmath>

// The engine takes pi as 3.14159 (not the full-precision value); every angle
// constant derives from it.
constexpr float phPi = 3.14159f;
constexpr float phTwoPi = 6.28318f;
constexpr float phDegToRad = 3.14159f / 180.0f;
constexpr float phRadToDeg = 180.0f / 3.14159f;

struct phTriplex {
    float x, y, z;
};

class alignas(16) phVector {
public:
    // Not initialised: vectors are built in bulk inside arrays and records.
    phVector() = default;
    phVector(float xIn, float yIn, float zIn, float wIn = 0.0f) : x(xIn), y(yIn), z(zIn), w(wIn) {}
    // A point read from a float array (x, y, z), with the given w.
    explicit phVector(const float* p, float wIn = 0.0f) : x(p[0]), y(p[1]), z(p[2]), w(wIn) {}
    explicit phVector(const phTriplex& p, float wIn = 0.0f) : x(p.x), y(p.y), z(p.z), w(wIn) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    // Component-wise on all four components.
    phVector operator+(const phVector& b) const { return phVector(x + b.x, y + b.y, z + b.z, w + b.w); }
    phVector operator-(const phVector& b) const { return phVector(x - b.x, y - b.y, z - b.z, w - b.w); }
    phVector operator-() const { return phVector(-x, -y, -z, -w); }
    phVector& operator+=(const phVector& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        w += b.w;
        return *this;
    }
    phVector& operator-=(const phVector& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        w -= b.w;
        return *this;
    }
    // x, y and z scaled; w kept.
    phVector Scale(float s) const { return phVector(x * s, y * s, z * s, w); }
    // All four scaled.
    phVector Scale4(float s) const { return phVector(x * s, y * s, z * s, w * s); }
    phVector CompProduct(const phVector& b) const { return phVector(x * b.x, y * b.y, z * b.z, w * b.w); }

    // Over x, y, z only.
    float Dot(const phVector& b) const { return x * b.x + y * b.y + z * b.z; }
    // x, y, z of the cross product; w = 0.
    phVector Cross(const phVector& b) const {
        return phVector(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x, 0.0f);
    }
    float Length2() const { return Dot(*this); }
    float Length() const { return std::sqrt(Dot(*this)); }
    // The direction of x, y, z (w kept); a zero vector stays zero.
    phVector Normalized() const {
        float len2 = Dot(*this);
        return len2 > 0.0f ? Scale(1.0f / std::sqrt(len2)) : *this;
    }

    float x, y, z, w;
};

#endif
