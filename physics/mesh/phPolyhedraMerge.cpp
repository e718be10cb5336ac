// Coplanar face merging: a welded triangle or polygon mesh becomes fewer,
// larger, convex faces. Triangulation, removal of tiny faces and the quadric
// simplification prepare the mesh; then groups of coplanar faces are grown
// by flooding and the edges inside a group are deleted wherever the merged
// face stays convex at both ends of the edge.
#include "mesh/phPolyhedra.h"

#include <algorithm>
#include <cmath>

namespace {

inline phVector4d RoundedNormal(const phEdge* edge, const float* pool, int strideInFloats) {
    phVector4d n = phPolyhedra::FaceNormalDouble(edge, pool, strideInFloats);
    return phVector4d{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z), 0.0};
}

}  // namespace

void phPolyhedra::MergeCoplanarFaces(const float* pool, int strideInBytes, phPolyhedra* leftOver) {
    if (!GetCount()) return;
    Triangulate(pool, strideInBytes, leftOver);
    DeleteSmallFaces(pool, strideInBytes, 0.0001f);
    SimplifyByQuadricError(pool, strideInBytes, 0.001f);
    DeleteSmallFaces(pool, strideInBytes, 0.0001f);
    if (!GetCount()) return;

    const int stride = strideInBytes / 4;
    const double kTiny = static_cast<double>(1e-12f);
    const double kCoplanarCosine = static_cast<double>(0.9999f);
    const double kPlaneDistance = 0.08;
    // Each group's starting node, held: an earlier group's merge may delete
    // its edge.
    phEdgeNodeList groups;
    phLocalStack<phEdge*, 64> interior;
    phLocalStack<phEdge*, 64> stack;

    for (int pass = 0; pass < 2; pass++) {
        groups.Clear();
        const int passMark = IncrementMark();
        for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
            phEdge* seed = &node->GetInfo();
            if (seed->face < 0 || seed->mark >= passMark) continue;
            // B - 1 stays free for the walk that collects the inner edges.
            m_traversalMark += 2;
            const int groupMark = m_traversalMark;
            phVector4d n = FaceNormalDouble(seed, pool, stride);
            if (n.Length2() < kTiny) {
                StampLoop(seed, groupMark);
                continue;
            }
            double length = std::sqrt(n.Length2());
            const phVector4d seedNormal = {n.x / length, n.y / length, n.z / length, 0.0};
            const float* p = pool + static_cast<std::ptrdiff_t>(seed->vertex) * stride;
            const double offset = -(seedNormal.x * p[0] + seedNormal.y * p[1] + seedNormal.z * p[2]);

            int faces = 0;
            stack.Clear();
            stack.Push(seed);
            while (!stack.IsEmpty()) {
                phEdge* face = stack.Pop();
                if (face->mark == groupMark) continue;
                phVector4d f = RoundedNormal(face, pool, stride);
                double scale = std::sqrt(std::max(f.Length2(), kTiny));
                if (f.Dot3(seedNormal) / scale < kCoplanarCosine) continue;
                bool onPlane = true;
                phEdge* x = face;
                do {
                    const float* v = pool + static_cast<std::ptrdiff_t>(x->vertex) * stride;
                    if (std::fabs(seedNormal.x * v[0] + seedNormal.y * v[1] + seedNormal.z * v[2] + offset) >
                        kPlaneDistance)
                        onPlane = false;
                    x = x->next;
                } while (x != face && onPlane);
                if (!onPlane) continue;
                StampLoop(face, groupMark);
                x = face;
                do {
                    if (x->twin->face >= 1 && x->twin->mark != groupMark) stack.Push(x->twin);
                    x = x->next;
                } while (x != face);
                faces++;
            }
            if (faces > 1) groups.Add(node);
        }
        if (!groups.GetCount()) break;

        for (int g = 0; g < groups.GetCount(); g++) {
            phEdgeNode* node = groups[g];
            if (!node->IsInTree()) continue;
            phEdge* start = &node->GetInfo();
            phVector4d nd = RoundedNormal(start, pool, stride);
            phVector groupNormal =
                phVector(static_cast<float>(nd.x), static_cast<float>(nd.y), static_cast<float>(nd.z)).Normalized();
            const int groupMark = start->mark;
            const int walked = groupMark - 1;

            // Every edge shared by two faces of the group, listed once from
            // the side reached first.
            interior.Clear();
            stack.Clear();
            stack.Push(start);
            while (!stack.IsEmpty()) {
                phEdge* face = stack.Pop();
                if (face->mark == walked) continue;
                phEdge* h = face;
                do {
                    if (h->mark == groupMark && h->twin->mark == groupMark) interior.Push(h);
                    h->mark = walked;
                    if (h->twin->mark == groupMark) stack.Push(h->twin);
                    h = h->next;
                } while (h != face);
            }
            for (int i = 0; i < interior.GetCount(); i++) {
                phEdge* h = interior[i];
                if (!IsReflexCorner(h, &groupNormal.x, pool, stride) &&
                    !IsReflexCorner(h->twin, &groupNormal.x, pool, stride))
                    RemovePair(h);
            }
        }
    }
}
