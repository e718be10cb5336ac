// Small meshes and read-outs shared by the half-edge mesh tests.
#ifndef TESTS_PHYSICS_MESH_MESH_FIXTURES_H
#define TESTS_PHYSICS_MESH_MESH_FIXTURES_H

#include "core/phMemory.h"
#include "mesh/phPolyhedra.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <vector>

namespace meshtest {

// A vertex pool of packed points (stride 12 bytes).
struct Pool {
    std::vector<float> xyz;

    int Add(float x, float y, float z) {
        xyz.push_back(x);
        xyz.push_back(y);
        xyz.push_back(z);
        return static_cast<int>(xyz.size() / 3) - 1;
    }
    const float* Data() const { return xyz.data(); }
    float* Data() { return xyz.data(); }
    int Count() const { return static_cast<int>(xyz.size() / 3); }
    const float* At(int v) const { return xyz.data() + 3 * v; }
};

typedef std::vector<std::vector<int>> FaceList;

// Adds the faces and closes the mesh; every face must be accepted.
inline void Build(phPolyhedra& mesh, const FaceList& faces) {
    mesh.BeginFace();
    for (const std::vector<int>& f : faces) mesh.AddFace(static_cast<int>(f.size()), f.data());
    mesh.EndFace();
}

// Vertex indices of the edge's loop along next.
inline std::vector<int> Loop(const phEdge* edge) {
    std::vector<int> v;
    const phEdge* x = edge;
    do {
        v.push_back(x->vertex);
        x = x->next;
    } while (x != edge && v.size() < 100000);
    return v;
}

// The loop rotated so that its smallest index comes first: two loops are the
// same face when these are equal.
inline std::vector<int> Canonical(std::vector<int> loop) {
    std::rotate(loop.begin(), std::min_element(loop.begin(), loop.end()), loop.end());
    return loop;
}

// Every loop with face id >= 0 (or < 0 when `open`), canonical, sorted.
inline std::vector<std::vector<int>> Loops(phPolyhedra& mesh, bool open = false) {
    std::vector<std::vector<int>> loops;
    const int mark = mesh.IncrementMark();
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
        phEdge* e = &node->GetInfo();
        if (e->mark == mark || (open ? e->face >= 0 : e->face < 0)) continue;
        phEdge* x = e;
        do {
            x->mark = mark;
            x = x->next;
        } while (x != e);
        loops.push_back(Canonical(Loop(e)));
    }
    std::sort(loops.begin(), loops.end());
    return loops;
}

// All keys in order: a snapshot of the mesh's edge set.
inline std::vector<long long> Keys(const phPolyhedra& mesh) {
    std::vector<long long> keys;
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) keys.push_back(node->GetKey());
    return keys;
}

// Gives every loop the face id of its first edge in key order, so that a
// mesh whose merged faces keep their old ids edge by edge can be checked.
inline void UnifyLoopIds(phPolyhedra& mesh) {
    const int mark = mesh.IncrementMark();
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
        phEdge* e = &node->GetInfo();
        if (e->mark == mark) continue;
        const int face = e->face;
        phEdge* x = e;
        do {
            x->face = face;
            x->mark = mark;
            x = x->next;
        } while (x != e);
    }
}

// Area vector length (area) of a loop over the pool.
inline double LoopArea(const std::vector<int>& loop, const float* pool, int strideInFloats = 3) {
    double sx = 0, sy = 0, sz = 0;
    const float* p0 = pool + loop[0] * strideInFloats;
    for (std::size_t i = 1; i + 1 < loop.size(); i++) {
        const float* a = pool + loop[i] * strideInFloats;
        const float* b = pool + loop[i + 1] * strideInFloats;
        double ux = a[0] - p0[0], uy = a[1] - p0[1], uz = a[2] - p0[2];
        double vx = b[0] - p0[0], vy = b[1] - p0[1], vz = b[2] - p0[2];
        sx += uy * vz - uz * vy;
        sy += uz * vx - ux * vz;
        sz += ux * vy - uy * vx;
    }
    return 0.5 * std::sqrt(sx * sx + sy * sy + sz * sz);
}

inline double TotalArea(phPolyhedra& mesh, const float* pool) {
    double area = 0;
    for (const std::vector<int>& loop : Loops(mesh)) area += LoopArea(loop, pool);
    return area;
}

// True when every corner of the loop turns left about the normal with a
// sine above `margin` and the loop turns once in all.
inline bool IsConvex(const std::vector<int>& loop, const float* pool, const double normal[3], double margin = 0.0,
                     int strideInFloats = 3) {
    const std::size_t n = loop.size();
    if (n < 3) return false;
    double turning = 0;
    for (std::size_t i = 0; i < n; i++) {
        const float* a = pool + loop[(i + n - 1) % n] * strideInFloats;
        const float* b = pool + loop[i] * strideInFloats;
        const float* c = pool + loop[(i + 1) % n] * strideInFloats;
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double w[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
        double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (lu == 0 || lw == 0) return false;
        double cr[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        double sine = (cr[0] * normal[0] + cr[1] * normal[1] + cr[2] * normal[2]) / (lu * lw);
        if (sine <= margin) return false;
        double cosine = (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw);
        turning += std::atan2(sine, cosine);
    }
    return std::fabs(turning - 2 * M_PI) < 1e-3;
}

// The unit normal of a loop (Newell's method).
inline void LoopNormal(const std::vector<int>& loop, const float* pool, double n[3], int strideInFloats = 3) {
    n[0] = n[1] = n[2] = 0;
    for (std::size_t i = 0; i < loop.size(); i++) {
        const float* a = pool + loop[i] * strideInFloats;
        const float* b = pool + loop[(i + 1) % loop.size()] * strideInFloats;
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0) {
        n[0] /= l;
        n[1] /= l;
        n[2] /= l;
    }
}

// A flat grid of (cells x cells) squares in the plane z = 0, each cut into
// two triangles, counterclockwise seen from +z. Vertex (i, j) is
// j * (cells + 1) + i at (i * size, j * size, 0).
inline FaceList FlatGrid(Pool& pool, int cells, float size = 1.0f) {
    for (int j = 0; j <= cells; j++)
        for (int i = 0; i <= cells; i++) pool.Add(i * size, j * size, 0.0f);
    FaceList faces;
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
            faces.push_back({a, b, d});
            faces.push_back({a, d, c});
        }
    return faces;
}

// The closed tetrahedron over vertices 0 to 3, faces facing outwards.
inline FaceList Tetrahedron(Pool& pool) {
    pool.Add(0, 0, 0);
    pool.Add(1, 0, 0);
    pool.Add(0, 1, 0);
    pool.Add(0, 0, 1);
    return {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
}

// The closed octahedron: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
inline FaceList Octahedron(Pool& pool) {
    pool.Add(1, 0, 0);
    pool.Add(-1, 0, 0);
    pool.Add(0, 1, 0);
    pool.Add(0, -1, 0);
    pool.Add(0, 0, 1);
    pool.Add(0, 0, -1);
    return {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
}

// Half edges in use in the shared edge pool, and candidate handles in use.
inline int EdgeNodesInUse() {
    return static_cast<phPoolBaseAllocator*>(phTree<phEdge, long long>::GetStaticAllocator())->GetUsed();
}
inline int HandleNodesInUse() {
    return static_cast<phPoolBaseAllocator*>(phList<InternalPolyhedra::EDGE_HANDLE>::GetStaticAllocator())->GetUsed();
}

}  // namespace meshtest

#endif
