// The polygon in which a plane cuts a convex polyhedron, shared by the plane
// section of convex shapes and the cap of the volume below a plane.
#ifndef PH_COLLISION_SECTION_H
#define PH_COLLISION_SECTION_H

#include "core/phVector.h"

struct phConvexSimplexEdge;

// The point where the plane crosses a-b, given a's signed distance sa from
// the plane (w from a).
inline phVector phPlaneCrossing(const phVector& a, const phVector& b, const phVector& normal, float sa) {
    phVector ab = b - a;
    phVector p = a - ab.Scale(sa / normal.Dot(ab));
    p.w = a.w;
    return p;
}

// The section polygon: every edge whose ends lie strictly on opposite sides
// (distance[i] is vertex i's signed distance) gives its crossing point,
// every vertex at distance exactly 0 gives itself; the points go
// counter-clockwise about the normal, with repeats (closer than 1e-4)
// dropped. `out` needs room for edgeCount / 2 + vertexCount points. Returns
// the count.
// Writes into order (count entries) the indexes of the points (x, y)
// (xy[2 i], xy[2 i + 1]) by increasing atan2(y, x), points of equal angle
// in their given order: the order phPlaneSection puts its points in,
// reached without atan2 for all but near ties.
void phSortByAngle(const float* xy, int count, int* order);

int phPlaneSection(const phVector* vertices, int vertexCount, const phConvexSimplexEdge* edges, int edgeCount,
                   const float* distance, const phVector& normal, phVector* out);
// The same over a table of edges as pairs of vertex indexes (edgeCount
// pairs, each edge once, the origin of its first half edge first, in the
// half edge table's order): the same points in the same order. `out`
// needs room for edgeCount + vertexCount points.
int phPlaneSection(const phVector* vertices, int vertexCount, const unsigned short* edgeEnds, int edgeCount,
                   const float* distance, const phVector& normal, phVector* out);

#endif
