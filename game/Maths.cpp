/*
 * Supplies the angle, random, matrix and vector helpers of the game. Headings are in degrees and
 * fit SinDeg for x and CosDeg for z, while the matrix builders take radians. Matrices are 16
 * floats with the translation in elements 12 to 14.
 */
#include "game/Maths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

float SinDeg(float angle) { return static_cast<float>(std::sin(angle * kDegToRad)); }

float CosDeg(float angle) { return static_cast<float>(std::cos(angle * kDegToRad)); }

float RandomInt(int n) {
    if (n < 1) n = 1;  // callers never pass less; keep a stray 0 from dividing by zero
    // Gives whole numbers from 1 to n, not from 0: n = 6 behaves like a die.
    return static_cast<float>(std::rand() % n + 1);
}

float HeadingDeg(float x1, float z1, float x2, float z2) {
    // From (0, 0) to (1, 0) the arctangent is 180 degrees and the heading 90. Results run from 90
    // to 450 unfolded, so fold differences before comparing them.
    return static_cast<float>(270.0 - std::atan2(z1 - z2, x1 - x2) * kRadToDeg);
}

namespace {
Mat16 Rotation(float r0a, float r0b, float r0c, float r1a, float r1b, float r1c, float r2a, float r2b, float r2c) {
    return Mat16{{r0a, r0b, r0c, 0, r1a, r1b, r1c, 0, r2a, r2b, r2c, 0, 0, 0, 0, 1}};
}
}  // namespace

Mat16 phYawMatrix(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Rotation(c, 0, -s, 0, 1, 0, s, 0, c);
}

Mat16 phRollMatrix(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Rotation(c, s, 0, -s, c, 0, 0, 0, 1);
}

Mat16 phPitchMatrix(float angle) {
    const float s = std::sin(angle), c = std::cos(angle);
    return Rotation(1, 0, 0, 0, c, s, 0, -s, c);
}

void MatrixMultiply(float* result, const float* a, const float* b) {
    // Collected apart from the inputs, so result may be the same array as a or b.
    float out[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float sum = 0;
            for (int k = 0; k < 4; k++) sum += a[i * 4 + k] * b[k * 4 + j];
            out[i * 4 + j] = sum;
        }
    std::memcpy(result, out, sizeof out);
}

void NormalizeVector(float* out, float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    // A zero vector comes out as zero instead of dividing by zero.
    if (length == 0) length = 1;
    out[0] = x / length;
    out[1] = y / length;
    out[2] = z / length;
}

void GetFaceNormal(float* out, const float* p1, const float* p2, const float* p3) {
    const float a[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
    const float b[3] = {p1[0] - p3[0], p1[1] - p3[1], p1[2] - p3[2]};
    // The cross product keeps its length, twice the triangle's area, and swapping two corners
    // flips its direction.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
