// The game's small maths: degrees on the ground plane (x, z; y up), a random
// whole number, the heading between two ground points, 4x4 row-vector
// matrices for physics bodies and the normals of the OBJ loader. No state.
#ifndef ZIBRO_GAME_MATHS_H
#define ZIBRO_GAME_MATHS_H

// Degrees to radians with the game's own short constant (not pi / 180): the
// edge values the game relies on come from it (cos of 90 degrees is about
// 1.8e-9, not 0).
constexpr double kDegToRad = 0.0174532925;
constexpr double kRadToDeg = 57.29578;

// 16 floats in four rows: front, up, right, position (1 in its last element).
struct Mat16 {
    float e[16];
};

float SinDeg(float angle);
float CosDeg(float angle);
// A whole number 1 to n from rand(); callers pass n of 1 or more.
float RandomInt(int n);
// Heading in degrees from point 2 to point 1 in the game's convention.
float HeadingDeg(float x1, float z1, float x2, float z2);
// Elementary rotations, angles in radians.
Mat16 phYawMatrix(float angle);
Mat16 phRollMatrix(float angle);
Mat16 phPitchMatrix(float angle);
// result = a times b; result may be a or b.
void MatrixMultiply(float* result, const float* a, const float* b);
// out = (x, y, z) / length, a zero length counting as 1.
void NormalizeVector(float* out, float x, float y, float z);
// out = (p2 - p3) x (p1 - p3), not normalised.
void GetFaceNormal(float* out, const float* p1, const float* p2, const float* p3);

#endif
