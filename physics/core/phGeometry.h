// Free geometric routines of the engine: segment clipping against a box,
// box overlap, closest points on segments, a segment against a convex
// polygon, vertex welding, bounds of a point array, and the processor probe
// that chooses the vector solver.
#ifndef PH_CORE_GEOMETRY_H
#define PH_CORE_GEOMETRY_H

#include "core/phVector.h"

#include <cstdint>
#include <cstring>

class phSharedJobs;

// Clips segment p0-p1 against the axis-aligned box: 1 when part of the
// segment lies in the box (the ends are moved onto the box), 0 when none
// does. Faces are taken on x, z, then y, the maximum face first; an end on
// a face plane counts as outside.
int phClipSegmentToBox(phVector& p0, phVector& p1, const phVector& boxMin, const phVector& boxMax);

// 1 when the boxes overlap strictly on every axis (touching boxes do not).
int phOverlapTest(const phVector& minA, const phVector& maxA, const phVector& minB, const phVector& maxB);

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

// Welds a vertex array in place. Each vertex is strideInBytes bytes; its
// first toleranceBytes are floats compared within `tolerance`, the next
// exactBytes are words compared exactly. The unique vertices are compacted
// at the start of the array, indexListOut[i] receives the unique index of
// input vertex i, and the number of unique vertices is returned. Refused
// (0, nothing changed) unless the stride is at least 12 bytes, the compared
// bytes are at least 12 and the stride holds them.
//
// Vertices are sorted along the axis of largest spread and compared within
// a window, so the unique order follows that sort (ties keep input order).
// Runs over 98304 vertices are split at the mean of their widest axis and
// welded part by part. When most of a run shares one coordinate on its sort
// axis (a flat mesh with a few far points), the matches within each window
// are looked up through a grid on the other two axes: same result, without
// comparing every pair of the window.
int phVertexListToIndexList(float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes,
                            int vertexCount, int* indexListOut, float tolerance);

// phVertexListToIndexList in two steps, so that the list may still be read
// while it is welded: the first finds the unique vertices and moves none
// (representativeOut[u], vertexCount entries of room, receives the input
// vertex that unique vertex u is), the second moves them to the front.
// The same result as phVertexListToIndexList.
//
// Given helpers (other threads that call helpers->Help() meanwhile, see
// core/phBuildThreads.h), the first step cuts its runs where no weld crosses
// and welds the pieces on those threads too: the same result on any number
// of them, or when none helps. It lists or closes the helpers' jobs
// whatever happens, and takes the pieces' scratch beforehand: a piece
// welded on another thread never allocates.
int phWeldVertexList(const float* vertexList, int strideInBytes, int toleranceBytes, int exactBytes, int vertexCount,
                     int* indexListOut, float tolerance, int* representativeOut, phSharedJobs* helpers = nullptr);
void phGatherWeldedVertices(float* vertexList, int strideInBytes, const int* representative, int unique);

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

// 1 when the processor has SSE2 (always on x86-64).
int phHasSse2();

#endif
