// Three-vectors and 3 x 3 matrices in double precision, as plain arrays:
// the joint closing solves build their small systems in doubles, so that
// the energy they hand back is not lost to single-precision rounding.
#ifndef PH_CORE_DOUBLE3_H
#define PH_CORE_DOUBLE3_H

#include "core/phVector.h"

namespace phDouble3 {

inline void ToDouble(const phVector& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

inline void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

inline double Dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void Mul3(const double m[3][3], const double v[3], double out[3]) {
    for (int r = 0; r < 3; r++) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

}  // namespace phDouble3

#endif
