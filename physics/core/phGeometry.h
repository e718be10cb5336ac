// Free geometric routines of the engine: segment clipping against a box,
// box overlap, closest points on segments, a segment against a convex
// polygon, a sortable form of floats and bounds of a point array. Vertex
// welding is in core/phWeld.h, the processor probe in core/phProcessor.h.
#ifndef PH_CORE_GEOMETRY_H
#define PH_CORE_GEOMETRY_H

#include "core/phVector.h"

#include <cstdint>
#include <cstring>

// Clips segment p0-p1 against the axis-aligned box: 1 when part of the
// segment lies in the box (the ends are moved onto the box), 0 when none
// does. Faces are taken on x, z, then y, the maximum face first; an end on
// a face plane counts as outside.
int phClipSegmentToBox(phVector& p0, phVector& p1, const phVector& boxMin, const phVector& boxMax);

// 1 when the boxes overlap strictly on every axis (touching boxes do not).
// Inline: the broad phase asks it for every neighbour in its sorted lists.
inline int phOverlapTest(const phVector& minA, const phVector& maxA, const phVector& minB, const phVector& maxB) {
    if (!(minA.x < maxB.x && minB.x < maxA.x)) return 0;
    if (!(minA.z < maxB.z && minB.z < maxA.z)) return 0;
    if (!(minA.y < maxB.y && minB.y < maxA.y)) return 0;
    return 1;
}

// The closest point of segment a-b to the point, with the w of a. A
// zero-length segment gives a.
phVector phClosestPointOnSegment(const phVector& point, const phVector& a, const phVector& b);

// The closest points between segments p0-p1 and q0-q1 (with the w of p0 and
// of q0). Parallel segments (|det| < 1e-8) give their midpoints.
void phSegmentClosestPoints(const phVector& p0, const phVector& p1, const phVector& q0, const phVector& q1,
                            phVector& pointOnP, phVector& pointOnQ);

// Segment p0-p1 against the convex polygon named by `indices` in the
// strided vertex array. Front faces only (the face normal is
// (P1 - P0) x (P2 - P0)); a point on an edge counts within 1e-5. On a hit
// returns 1 with the segment parameter in t and the unnormalised face
// normal (w = 1); else 0. Fewer than three indices never hit.
int phRayPolygonIntersect(const phVector& p0, const phVector& p1, const float* vertices, int strideInBytes,
                          const int* indices, int indexCount, float& t, phVector& normal);

// Order-preserving map of a float onto an unsigned word, so that sorting
// words is a total order of the floats: -0 and +0 as one value, values that
// are not numbers last.
inline std::uint32_t phSortableBits(float value) {
    value += 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// Axis-aligned bounds (w = 1) of `count` strided float triples. A count
// below 1 gives zero bounds.
void phGetMinMax(phVector& minOut, phVector& maxOut, const float* points, int count, int strideInBytes);

#endif
