// The tessellation of round shapes' face enumerations: a spherical triangle
// split into four at its edges' midpoints pushed out onto the unit sphere,
// again and again.
#ifndef PH_COLLISION_SPHERE_TESSELLATION_H
#define PH_COLLISION_SPHERE_TESSELLATION_H

#include "core/phVector.h"

// The unit vector halfway between a and b, with a's w.
inline phVector phSphereMidpoint(const phVector& a, const phVector& b) {
    phVector m = (a + b).Normalized();
    m.w = a.w;
    return m;
}

// Splits the triangle abc `levels` times (each triangle into (a, ab, ca),
// (b, bc, ab), (c, ca, bc), (ab, bc, ca)) and hands every final triangle to
// emit(a, b, c), wound as abc.
template <class F>
void phSubdivideOnSphere(const phVector& a, const phVector& b, const phVector& c, int levels, F& emit) {
    if (levels == 0) {
        emit(a, b, c);
        return;
    }
    const phVector ab = phSphereMidpoint(a, b), bc = phSphereMidpoint(b, c), ca = phSphereMidpoint(c, a);
    phSubdivideOnSphere(a, ab, ca, levels - 1, emit);
    phSubdivideOnSphere(b, bc, ab, levels - 1, emit);
    phSubdivideOnSphere(c, ca, bc, levels - 1, emit);
    phSubdivideOnSphere(ab, bc, ca, levels - 1, emit);
}

#endif
