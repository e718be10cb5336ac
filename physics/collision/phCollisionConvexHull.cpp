/*
 * Turns a point cloud into a closed triangle hull and answers queries on it. Build filters,
 * normalises and welds the points, finds a first tetrahedron, and grows it on an index-based
 * HullMesh by replacing the faces a new point sees. It then renumbers the live edges into the
 * shape's vertex and half-edge arrays, and from those derives the face list and the face planes.
 * DebugCollision walks the face list and SegmentApart tests the planes four at a time. When Build
 * gives up early both stay empty, so nothing is drawn and no segment is reported apart.
 */
#include "collision/phCollisionConvexHull.h"

#include "core/phScratch.h"
#include "core/phWeld.h"
#include "world/phBody.h"

#include <xmmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The builder's half-edge mesh: array indices instead of pointers, so the
// arrays can grow.
struct HalfEdge {
    int origin;
    // The links are -1 until Link and Pair set them.
    int twin;
    int next;
    int prev;
    int face;
};

struct Face {
    int edge;     // one of its half edges
    int alive;    // 0 once the face was replaced
    // Starts at 0 while the growth steps count from 1, so a new face always counts as untested.
    int stamp;    // the growth step that last tested its visibility
    int visible;  // that test's answer
};

struct Vector3d {
    double x, y, z;
};

class HullMesh {
public:
    phLocalStack<HalfEdge, 256> edges;
    phLocalStack<Face, 128> faces;
    phLocalStack<phVector, 64> vertices;

    int AddEdge(int origin, int face) {
        edges.Push(HalfEdge{origin, -1, -1, -1, face});
        return edges.GetCount() - 1;
    }
    int AddFace(int edge) {
        faces.Push(Face{edge, 1, 0, 0});
        return faces.GetCount() - 1;
    }
    // A triangle a, b, c with its three half edges linked in a loop.
    int AddTriangle(int a, int b, int c) {
        int f = AddFace(-1);
        int e0 = AddEdge(a, f), e1 = AddEdge(b, f), e2 = AddEdge(c, f);
        Link(e0, e1);
        Link(e1, e2);
        Link(e2, e0);
        faces[f].edge = e0;
        return f;
    }
    void Link(int from, int to) {
        edges[from].next = to;
        edges[to].prev = from;
    }
    void Pair(int a, int b) {
        edges[a].twin = b;
        edges[b].twin = a;
    }
    int Destination(int e) { return edges[edges[e].next].origin; }

    // (P1 - P0) x (P2 - P0) of the face's vertices in loop order, in double.
    Vector3d Normal(int f) {
        int e = faces[f].edge;
        const phVector& p0 = vertices[edges[e].origin];
        const phVector& p1 = vertices[edges[edges[e].next].origin];
        const phVector& p2 = vertices[edges[edges[edges[e].next].next].origin];
        double ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        double bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
        return Vector3d{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    }
    // Positive means q is on the outer side of the face. The normal isn't normalised, so the value
    // is the distance times twice the triangle's area, and thresholds on it scale with the face.
    double Height(int f, const phVector& q) {
        Vector3d n = Normal(f);
        const phVector& p0 = vertices[edges[faces[f].edge].origin];
        return n.x * (static_cast<double>(q.x) - p0.x) + n.y * (static_cast<double>(q.y) - p0.y) +
               n.z * (static_cast<double>(q.z) - p0.z);
    }
};

// Takes point i out of the cloud: the last point fills its slot.
phVector Take(phVector* cloud, int& count, int i) {
    phVector p = cloud[i];
    // The order of the cloud changes, so indices found earlier no longer hold after this.
    cloud[i] = cloud[--count];
    return p;
}

phVector Cross(const phVector& a, const phVector& b) { return a.Cross(b); }

}  // namespace

// Returns -1 for an empty cloud, which Build uses to notice that it has run out of points. Among
// equal dot products the first index wins.
int phCollisionConvexHull::SupportIndex(const phVector& dir, const phVector* points, int count) {
    int best = -1;
    double bestDot = -1.0e10;
    for (int i = 0; i < count; i++) {
        float d = dir.x * points[i].x + dir.y * points[i].y + dir.z * points[i].z;
        if (static_cast<double>(d) > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return best;
}

phCollisionConvexHull::phCollisionConvexHull(unsigned signature, int count, int strideInBytes, const float* points,
                                             const phMatrix& offset)
    : phConvexCollision(signature, offset, kConvexHull),
      m_faceCount(0),
      m_faces(nullptr),
      m_planeBlocks(0),
      m_planes(nullptr) {
    m_fixedSupport = true;
    Build(count, strideInBytes, points);
}

phCollisionConvexHull::~phCollisionConvexHull() {
    phFree(m_faces);
    phFree(m_planes);
}

void phCollisionConvexHull::Build(int count, int strideInBytes, const float* points) {
    if (count <= 0 || strideInBytes < 12 || !points) return;
    const int stride = strideInBytes / 4;

    // The finite points, their bounds and the normalised frame.
    phScratchArray<phVector, 64> cloud(count);
    int n = 0;
    for (int i = 0; i < count; i++) {
        const float* p = points + static_cast<std::ptrdiff_t>(i) * stride;
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) cloud[n++] = phVector(p, 0.0f);
    }
    if (n == 0) return;
    phVector lo = cloud[0], hi = cloud[0];
    for (int i = 1; i < n; i++)
        for (int a = 0; a < 3; a++) {
            lo[a] = std::fmin(lo[a], cloud[i][a]);
            hi[a] = std::fmax(hi[a], cloud[i][a]);
        }
    float centre[3], scale[3];
    for (int a = 0; a < 3; a++) {
        centre[a] = (hi[a] + lo[a]) * 0.5f;
        float h = (hi[a] - lo[a]) * 0.5f;
        // The small term keeps the division finite for an axis without extent, whose coordinates
        // are then all 0.
        scale[a] = h < 1.0f ? 1.0f / (h + 1.0e-6f) : (h > 128.0f ? 128.0f / h : h);
    }
    // Snapping to multiples of 1/2048 means that hull vertices are rounded copies of the input.
    // With centre 0 and half extent 0.5, the coordinate 0.3 becomes 1228 / 2048 = 0.5996 and comes
    // back at the end as about 0.2998.
    for (int i = 0; i < n; i++) {
        for (int a = 0; a < 3; a++)
            cloud[i][a] = std::floor((cloud[i][a] - centre[a]) * scale[a] * 2048.0f) * (1.0f / 2048.0f);
        cloud[i].w = 0.0f;
    }
    {
        phScratchArray<int, 64> weld(n);
        n = phVertexListToIndexList(&cloud[0].x, 16, 12, 0, n, weld.Get(), 0.01f);
        for (int i = 0; i < n; i++) cloud[i].w = 0.0f;
    }

    // The first tetrahedron from the search directions.
    const phVector* dirs = kSearchDirections;
    phVector p[4];
    int i0 = SupportIndex(dirs[0], cloud.Get(), n);
    if (i0 < 0) return;
    p[0] = Take(cloud.Get(), n, i0);
    // d is carried across the stages, so a direction is tried once at most, and the three
    // remaining corners have to be found among directions 1 to 13.
    int d = 1;
    for (int stage = 1; stage < 4; stage++) {
        bool found = false;
        for (; d < 14 && !found; d++) {
            int i = SupportIndex(dirs[d], cloud.Get(), n);
            if (i < 0) return;
            const phVector& s = cloud[i];
            bool accept;
            if (stage == 1) {
                // The three tests ask in turn for distance, area and volume, so that the corners
                // don't coincide, line up or lie in one plane. A rejected point stays in the
                // cloud.
                accept = (s - p[0]).Length2() > 0.01f;
            } else if (stage == 2) {
                accept = Cross(p[1] - p[0], s - p[0]).Length2() > 0.01f;
            } else {
                phVector normal = Cross(p[1] - p[0], p[2] - p[0]);
                accept = std::fabs(normal.Dot(s - p[0])) > 0.01f;
            }
            if (accept) {
                p[stage] = Take(cloud.Get(), n, i);
                found = true;
            }
        }
        if (!found) return;  // too small, thin or flat: the empty hull
    }
    // A positive volume means p[3] is in front of face 0, 1, 2. Swapping two corners flips the
    // sign, and the faces of kTetra then all point outward. For p[0] at the origin and the others
    // at unit x, y and z the product is 1, so the swap happens.
    if (Cross(p[1] - p[0], p[2] - p[0]).Dot(p[3] - p[0]) > 0.0f) std::swap(p[0], p[1]);

    HullMesh mesh;
    for (int i = 0; i < 4; i++) mesh.vertices.Push(p[i]);
    static const int kTetra[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 1, 3}, {1, 0, 3}};
    for (const auto& t : kTetra) mesh.AddTriangle(t[0], t[1], t[2]);
    // Twins run between the same two vertices in opposite directions; with 12 half edges, trying
    // every pair is cheap.
    for (int a = 0; a < 12; a++)
        for (int b = 0; b < 12; b++)
            if (mesh.edges[a].origin == mesh.Destination(b) && mesh.Destination(a) == mesh.edges[b].origin)
                mesh.edges[a].twin = b;

    // Points well inside the tetrahedron can never be hull vertices.
    for (int i = 0; i < n;) {
        bool inside = true;
        for (int f = 0; f < 4 && inside; f++) inside = mesh.Height(f, cloud[i]) < -0.01;
        if (inside)
            Take(cloud.Get(), n, i);
        else
            i++;
    }

    // Growth: each pending face takes the cloud point farthest above it;
    // the faces that point sees are replaced by a cone from it.
    phLocalStack<int, 64> pending, stack, visible, horizon;
    phLocalStack<int, 64> horizonFrom;  // per hull vertex: the horizon edge leaving it (step-stamped)
    phLocalStack<int, 64> horizonStamp;
    for (int f = 0; f < 4; f++) pending.Push(f);
    int step = 0;
    int lastConeEdge = -1;
    while (!pending.IsEmpty()) {
        const int f = pending.Pop();
        if (!mesh.faces[f].alive || n == 0) continue;
        // At the vertex limit the remaining faces are popped and kept as they are, so points
        // beyond them stay outside the hull.
        if (mesh.vertices.GetCount() >= kMaxHullVertices) continue;
        Vector3d nd = mesh.Normal(f);
        double len = std::sqrt(nd.x * nd.x + nd.y * nd.y + nd.z * nd.z + 1.0e-16);
        phVector u(static_cast<float>(nd.x / len), static_cast<float>(nd.y / len), static_cast<float>(nd.z / len),
                   0.0f);
        const int qi = SupportIndex(u, cloud.Get(), n);
        const phVector q = cloud[qi];
        // u has unit length, so this is a distance in the normalised frame. It also ends the
        // growth: q is never taken out of the cloud, but it lies on the faces built from it and
        // fails this test there.
        if (u.Dot(q - mesh.vertices[mesh.edges[mesh.faces[f].edge].origin]) <= 0.001f) continue;

        // The faces q sees, flooded from this one, and the horizon around them.
        step++;
        stack.Clear();
        visible.Clear();
        horizon.Clear();
        mesh.faces[f].stamp = step;
        mesh.faces[f].visible = 1;
        stack.Push(f);
        while (!stack.IsEmpty()) {
            int g = stack.Pop();
            visible.Push(g);
            int e = mesh.faces[g].edge;
            for (int side = 0; side < 3; side++, e = mesh.edges[e].next) {
                int h = mesh.edges[mesh.edges[e].twin].face;
                // The reference holds only because no face is added during the flood; adding one
                // may move the array.
                Face& other = mesh.faces[h];
                if (other.stamp != step) {
                    other.stamp = step;
                    other.visible = mesh.Height(h, q) > 0.0;
                    if (other.visible) stack.Push(h);
                }
                // The edge is stored from the visible side; its twin belongs to a face that stays.
                if (!other.visible) horizon.Push(e);
            }
        }
        // The horizon must be one simple loop; rounding that breaks it
        // leaves this face as it is.
        const int k = mesh.vertices.GetCount();
        while (horizonFrom.GetCount() <= k) {
            horizonFrom.Push(-1);
            horizonStamp.Push(0);
        }
        // A simple loop has at least three edges, leaves each vertex once, and returns to edge 0
        // only after visiting all of them. Two separate triangles make six edges, but the walk is
        // back at 0 after three and is rejected.
        bool simple = horizon.GetCount() >= 3;
        for (int i = 0; i < horizon.GetCount() && simple; i++) {
            int a = mesh.edges[horizon[i]].origin;
            if (horizonStamp[a] == step) simple = false;
            horizonStamp[a] = step;
            horizonFrom[a] = i;
        }
        if (simple) {
            int i = 0, walked = 0;
            do {
                int b = mesh.Destination(horizon[i]);
                if (horizonStamp[b] != step) {
                    simple = false;
                    break;
                }
                i = horizonFrom[b];
                walked++;
            } while (i != 0 && walked <= horizon.GetCount());
            simple = simple && i == 0 && walked == horizon.GetCount();
        }
        // Up to here only stamps and visibility flags have changed, so giving up leaves the mesh
        // intact.
        if (!simple) continue;

        mesh.vertices.Push(q);
        // Replaced faces and their edges stay in the arrays; pending entries for them are skipped
        // by the alive test.
        for (int i = 0; i < visible.GetCount(); i++) mesh.faces[visible[i]].alive = 0;
        // One triangle (a, b, k) on every horizon edge a -> b, which stays.
        const int firstNew = mesh.edges.GetCount();
        for (int i = 0; i < horizon.GetCount(); i++) {
            const int e = horizon[i];
            // The horizon edge keeps its index and its outer twin and becomes the first edge of
            // the new triangle. Its destination must be read before Link changes its next edge,
            // and is the same afterwards since toApex starts at b.
            const int face = mesh.AddFace(e);
            const int toApex = mesh.AddEdge(mesh.Destination(e), face);  // b -> k
            const int fromApex = mesh.AddEdge(k, face);                  // k -> a
            mesh.edges[e].face = face;
            mesh.Link(e, toApex);
            mesh.Link(toApex, fromApex);
            mesh.Link(fromApex, e);
            pending.Push(face);
        }
        for (int i = 0; i < horizon.GetCount(); i++) {
            const int b = mesh.Destination(horizon[i]);
            const int j = horizonFrom[b];
            // Each triangle added two edges in a row, toApex at firstNew + 2 * i and fromApex
            // right after it. The edge b -> k therefore pairs with k -> b of the triangle j whose
            // horizon edge leaves b.
            mesh.Pair(firstNew + 2 * i, firstNew + 2 * j + 1);
        }
        // An edge of the newest cone is certain to be live, which makes it a valid start for the
        // numbering walk.
        lastConeEdge = firstNew;
    }

    // Numbering: vertices as the walk first meets them, half edges ring by
    // ring around each vertex.
    const int meshEdges = mesh.edges.GetCount(), meshVertices = mesh.vertices.GetCount();
    phScratchArray<int, 256> edgeNumber(meshEdges);
    phScratchArray<int, 64> vertexNumber(meshVertices);
    for (int i = 0; i < meshEdges; i++) edgeNumber[i] = -1;
    for (int i = 0; i < meshVertices; i++) vertexNumber[i] = -1;
    int edgeCount = 0, vertexCount = 0;
    phLocalStack<int, 64> walk;
    walk.Push(lastConeEdge >= 0 ? lastConeEdge : mesh.faces[0].edge);
    phLocalStack<int, 256> order;    // mesh edge of each output edge
    phLocalStack<int, 64> vertexOf;  // mesh vertex of each output vertex
    while (!walk.IsEmpty()) {
        int e = walk.Pop();
        if (edgeNumber[e] >= 0) continue;
        int v = mesh.edges[e].origin;
        if (vertexNumber[v] < 0) {
            vertexNumber[v] = vertexCount++;
            vertexOf.Push(v);
        }
        int x = e;
        // Twin then next gives the following half edge with the same origin, so the loop circles
        // one vertex. Pushing the twins leads to the neighbours, and edges of replaced faces are
        // never reached and keep -1.
        do {
            if (edgeNumber[x] >= 0) break;
            edgeNumber[x] = edgeCount++;
            order.Push(x);
            walk.Push(mesh.edges[x].twin);
            x = mesh.edges[mesh.edges[x].twin].next;
        } while (x != e);
    }

    m_vertex = static_cast<phVector*>(phMalloc(sizeof(phVector) * static_cast<std::size_t>(vertexCount)));
    m_simplex =
        static_cast<phConvexSimplexEdge*>(phMalloc(sizeof(phConvexSimplexEdge) * static_cast<std::size_t>(edgeCount)));
    for (int j = 0; j < vertexCount; j++) {
        const phVector& q = mesh.vertices[vertexOf[j]];
        m_vertex[j] = phVector(q.x * (1.0f / scale[0]) + centre[0], q.y * (1.0f / scale[1]) + centre[1],
                               q.z * (1.0f / scale[2]) + centre[2], q.w);
    }
    // The indices become pointers into m_simplex, so that array must not be moved from here on.
    for (int j = 0; j < edgeCount; j++) {
        const HalfEdge& h = mesh.edges[order[j]];
        phConvexSimplexEdge& e = m_simplex[j];
        e.m_vertex = vertexNumber[h.origin];
        e.m_twin = &m_simplex[edgeNumber[h.twin]];
        e.m_next = &m_simplex[edgeNumber[h.next]];
        e.m_prev = &m_simplex[edgeNumber[h.prev]];
    }
    // A closed triangle hull of V vertices has 6 * V - 12 half edges, and that number must fit in
    // 16 bits if kMaxHullVertices is raised.
    m_vertexCount = static_cast<unsigned short>(vertexCount);
    m_edgeCount = static_cast<unsigned short>(edgeCount);
    ConvexCollisionSetup();

    // One half edge per triangle, in edge order.
    phLocalStack<const phConvexSimplexEdge*, 64> faces;
    ForEachFace([&](const phConvexSimplexEdge* first) { faces.Push(first); });
    m_faceCount = faces.GetCount();
    m_faces = static_cast<const phConvexSimplexEdge**>(
        phMalloc(sizeof(const phConvexSimplexEdge*) * static_cast<std::size_t>(m_faceCount)));
    std::memcpy(static_cast<void*>(m_faces), faces.GetData(),
                sizeof(const phConvexSimplexEdge*) * static_cast<std::size_t>(m_faceCount));

    // Each block holds four x, four y and four z components, then four offsets. Six faces need two
    // blocks, and face 5 lands in block 1, lane 1, at floats 17, 21, 25 and 29.
    m_planeBlocks = (m_faceCount + 3) / 4;
    m_planes = static_cast<float*>(phMalloc(sizeof(float) * 16 * static_cast<std::size_t>(m_planeBlocks)));
    for (int f = 0; f < 4 * m_planeBlocks; f++) {
        float* block = m_planes + 16 * (f / 4);
        const int lane = f % 4;
        // An unused lane or a sliver: a plane no point is outside of.
        float n[3] = {0.0f, 0.0f, 0.0f}, offset = -1.0f;
        if (f < m_faceCount) {
            const phConvexSimplexEdge* e = m_faces[f];
            const phVector& a = m_vertex[e->m_vertex];
            // The normal is computed afresh because undoing a different scale on each axis changes
            // directions.
            const phVector c = (m_vertex[e->m_next->m_vertex] - a).Cross(m_vertex[e->m_prev->m_vertex] - a);
            const float len2 = c.Dot(c);
            if (len2 > 1.0e-12f && std::isfinite(len2)) {
                const float inv = 1.0f / std::sqrt(len2);
                n[0] = c.x * inv;
                n[1] = c.y * inv;
                n[2] = c.z * inv;
                // The plane is pushed out to the farthest of all vertices, not just the face's
                // own, so that rounding can't leave a vertex in front of it.
                float farthest = -std::numeric_limits<float>::infinity();
                for (int j = 0; j < vertexCount; j++) {
                    const phVector& v = m_vertex[j];
                    farthest = std::max(farthest, n[0] * v.x + n[1] * v.y + n[2] * v.z);
                }
                offset = -farthest;
            }
        }
        block[lane] = n[0];
        block[4 + lane] = n[1];
        block[8 + lane] = n[2];
        block[12 + lane] = offset;
    }
}

// If both ends are more than reach in front of one plane, so is everything between them. For a
// face at x = 1 and reach 0.1, ends at x = 1.2 and 1.5 are apart. False proves no contact: the
// ends may lie outside different faces.
bool phCollisionConvexHull::SegmentApart(const phVector& p, const phVector& q, float reach) const {
    const __m128 r = _mm_set1_ps(reach);
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    const __m128 qx = _mm_set1_ps(q.x), qy = _mm_set1_ps(q.y), qz = _mm_set1_ps(q.z);
    for (int b = 0; b < m_planeBlocks; b++) {
        const float* block = m_planes + 16 * b;
        const __m128 nx = _mm_loadu_ps(block), ny = _mm_loadu_ps(block + 4), nz = _mm_loadu_ps(block + 8);
        const __m128 d = _mm_loadu_ps(block + 12);
        const __m128 dp =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, px), _mm_mul_ps(ny, py)), _mm_mul_ps(nz, pz)), d);
        const __m128 dq =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, qx), _mm_mul_ps(ny, qy)), _mm_mul_ps(nz, qz)), d);
        // Not-a-number compares false: such a lane never separates.
        if (_mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(dp, r), _mm_cmpgt_ps(dq, r)))) return true;
    }
    return false;
}

void phCollisionConvexHull::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!m_faceCount || !callback) return;
    phScratchArray<float, 3 * 64> world(3 * m_vertexCount);
    WorldVertices(body, world.Get());
    for (int f = 0; f < m_faceCount; f++) {
        const phConvexSimplexEdge* e = m_faces[f];
        float face[9];
        // Previous, own and next vertex follow the loop order, so the triangle keeps the hull's
        // winding.
        const int corners[3] = {e->m_prev->m_vertex, e->m_vertex, e->m_next->m_vertex};
        for (int c = 0; c < 3; c++) std::memcpy(&face[3 * c], &world[3 * corners[c]], 3 * sizeof(float));
        callback(body.GetHandle(), 3, face, 0);
    }
}
