#include "contacts/phContactSolver.h"

#include "collision/phCollision.h"
#include "collision/phCollisionBox.h"
#include "core/phGeometry.h"
#include "world/phBody.h"

#include <xmmintrin.h>
#include <algorithm>
#include <cmath>
#include <cstring>

// The convex shapes' own table: the same directions start the ray casts.
const phVector* const phContactSolver::s_searchDirections = phConvexCollision::kSearchDirections;

namespace {

// The start tetrahedron's faces and the vertex opposite each; every face
// normal (Q1 - Q0) x (Q2 - Q0) points away from its opposite vertex.
const int kTetraFaces[4][3] = {{0, 1, 2}, {1, 0, 3}, {0, 2, 3}, {2, 1, 3}};
// Half edge 3 f + k runs from kTetraFaces[f][k] to the next vertex of face
// f; its twin runs back along the same edge in the neighbouring face.
const int kTetraTwins[12] = {3, 9, 6, 0, 8, 10, 2, 11, 4, 1, 5, 7};

constexpr float kDegenerate = 1.0e-24f;
// Contact depth: points count from an overlap of 1/256, and the reported
// penetration leaves 1/128 of it to the solver's slack.
constexpr float kTouch = 1.0f / 256.0f;
constexpr float kSlack = 1.0f / 128.0f;
// The expansion has converged when the support point gains less than this.
constexpr float kClipTolerance = 1.0f / 2048.0f;
// The expansion's limits, checked before each expansion; past them the
// best face so far stands.
constexpr int kVertexLimit = 123;
constexpr int kEdgeLimit = 502;
constexpr int kPlaneLimit = 112;
constexpr int kQueueLimit = 232;
// Clipped points closer than sqrt(0.002) to a written contact are dropped.
constexpr float kContactSpacing2 = 0.002f;
// The depths of the two sections that judge a face flat (see FlatSection):
// the contact depth and half of it.
constexpr float kFlatDeep = kTouch;
constexpr float kFlatShallow = 0.5f * kTouch;

inline phVector Dir(const phVector& v) { return phVector(v.x, v.y, v.z, 0.0f); }
inline phVector Point(const phVector& v) { return phVector(v.x, v.y, v.z, 1.0f); }

// Signed distance of a point from a face plane.
inline float Distance(const phVector& plane, const phVector& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// A placement as a rigid matrix: axes with w 0, the position with w 1
// (whatever the w words carry, the relative placement stays rigid).
inline phMatrix Rigid(const phMatrix& m) {
    return phMatrix(phVector(m.m_front.x, m.m_front.y, m.m_front.z, 0.0f), phVector(m.m_up.x, m.m_up.y, m.m_up.z, 0.0f),
                    phVector(m.m_right.x, m.m_right.y, m.m_right.z, 0.0f),
                    phVector(m.m_posit.x, m.m_posit.y, m.m_posit.z, 1.0f));
}

inline bool Finite(const phVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The closest point of triangle (a, b, c) to the origin by Voronoi regions.
// weights receive its barycentric coordinates; returns a mask of the
// vertices it depends on (bit 0 a, bit 1 b, bit 2 c).
int ClosestOnTriangle(const phVector& a, const phVector& b, const phVector& c, float weights[3]) {
    const phVector ab = b - a, ac = c - a;
    const phVector ap = Dir(a).Scale(-1.0f), bp = Dir(b).Scale(-1.0f), cp = Dir(c).Scale(-1.0f);
    weights[0] = weights[1] = weights[2] = 0.0f;
    const float d1 = ab.Dot(ap), d2 = ac.Dot(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        weights[0] = 1.0f;
        return 1;
    }
    const float d3 = ab.Dot(bp), d4 = ac.Dot(bp);
    if (d3 >= 0.0f && d4 <= d3) {
        weights[1] = 1.0f;
        return 2;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float t = d1 / (d1 - d3);
        weights[0] = 1.0f - t;
        weights[1] = t;
        return 3;
    }
    const float d5 = ab.Dot(cp), d6 = ac.Dot(cp);
    if (d6 >= 0.0f && d5 <= d6) {
        weights[2] = 1.0f;
        return 4;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float t = d2 / (d2 - d6);
        weights[0] = 1.0f - t;
        weights[2] = t;
        return 5;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        weights[1] = 1.0f - t;
        weights[2] = t;
        return 6;
    }
    const float sum = va + vb + vc;
    const float inv = sum != 0.0f ? 1.0f / sum : 0.0f;
    weights[1] = vb * inv;
    weights[2] = vc * inv;
    weights[0] = 1.0f - weights[1] - weights[2];
    return 7;
}

// The closest-points search keeps its simplex apart from the hull: up to
// four difference points with their sums and the weights of the nearest
// point.
struct Simplex {
    phVector diff[4];
    phVector sum[4];
    float weight[4];
    int count;

    phVector Nearest() const {
        phVector v(0.0f, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < count; i++) v += Dir(diff[i]).Scale(weight[i]);
        return v;
    }
    void Keep(int mask, const float* w) {
        int n = 0;
        for (int i = 0; i < count; i++) {
            if (!(mask & (1 << i))) continue;
            diff[n] = diff[i];
            sum[n] = sum[i];
            weight[n] = w[i];
            n++;
        }
        count = n;
    }
    void ReduceSegment() {
        const phVector d = diff[1] - diff[0];
        float t = -Dir(diff[0]).Dot(d) / (d.Dot(d) + kDegenerate);
        const float w[2] = {1.0f - t, t};
        if (t <= 0.0f) {
            const float one[2] = {1.0f, 0.0f};
            Keep(1, one);
        } else if (t >= 1.0f) {
            const float one[2] = {0.0f, 1.0f};
            Keep(2, one);
        } else {
            Keep(3, w);
        }
    }
    void ReduceTriangle() {
        float w[3];
        int mask = ClosestOnTriangle(diff[0], diff[1], diff[2], w);
        Keep(mask, w);
    }
    // False when the origin lies inside the tetrahedron.
    bool ReduceTetrahedron() {
        float orient = (diff[3] - diff[0]).Dot((diff[1] - diff[0]).Cross(diff[2] - diff[0]));
        if (orient > 0.0f) {
            std::swap(diff[1], diff[2]);
            std::swap(sum[1], sum[2]);
        }
        float best = 1.0e20f;
        int bestFace = -1;
        float bestWeights[3] = {0.0f, 0.0f, 0.0f};
        for (int f = 0; f < 4; f++) {
            const phVector& q0 = diff[kTetraFaces[f][0]];
            const phVector& q1 = diff[kTetraFaces[f][1]];
            const phVector& q2 = diff[kTetraFaces[f][2]];
            phVector n = (q1 - q0).Cross(q2 - q0);
            if (!(Dir(q0).Scale(-1.0f).Dot(n) > 0.0f)) continue;
            float w[3];
            ClosestOnTriangle(q0, q1, q2, w);
            phVector p = Dir(q0).Scale(w[0]) + Dir(q1).Scale(w[1]) + Dir(q2).Scale(w[2]);
            float d2 = p.Dot(p);
            if (d2 < best) {
                best = d2;
                bestFace = f;
                std::memcpy(bestWeights, w, sizeof(w));
            }
        }
        if (bestFace < 0) return false;
        phVector d[3], s[3];
        for (int k = 0; k < 3; k++) {
            d[k] = diff[kTetraFaces[bestFace][k]];
            s[k] = sum[kTetraFaces[bestFace][k]];
        }
        for (int k = 0; k < 3; k++) {
            diff[k] = d[k];
            sum[k] = s[k];
        }
        count = 3;
        ReduceTriangle();
        return true;
    }
};

}  // namespace

phMatrix phContactSolver::RelativeMatrix(const phMatrix& placed, const phMatrix& frame) {
    return Rigid(placed) * Rigid(frame).Inverse();
}

phContactSolver::phContactSolver(phBody* body0, const phConvexCollision* shape0, phBody* body1,
                                 const phConvexCollision* shape1)
    : m_matrix(RelativeMatrix(body1->m_collisionWorldMatrix, body0->m_collisionWorldMatrix)),
      m_body0(body0),
      m_body1(body1),
      m_shape0(shape0),
      m_shape1(shape1),
      m_box0(shape0->GetTypeCode() == phCollision::kBox ? static_cast<const phCollisionBox*>(shape0) : nullptr),
      m_box1(shape1->GetTypeCode() == phCollision::kBox ? static_cast<const phCollisionBox*>(shape1) : nullptr),
      m_edgeCount(0),
      m_vertexCount(0),
      m_planeCount(0),
      m_queueCount(0),
      m_freePlaneCount(0),
      m_freeEdgeCount(0),
      m_freeEdges(nullptr),
      m_searchKnown(0),
      m_tetraKnown(0),
      m_tetraValid(false),
      m_apartMargin(0.0f) {
    SetFaceVertices(0, 1, 2);
}

void phContactSolver::Support(const phVector& dir, int index) {
    const phVector d = Dir(dir);
    SupportFrom(m_box0 ? m_box0->BoxSupport(d) : m_shape0->SupportVertex(d), m_matrix.UnrotateVector(d.Scale(-1.0f)),
                index);
}

bool phContactSolver::SearchSupport(int direction, int index, const phVector& origin) {
    // Shape 0 and the relative placement stay as they are while the solver
    // runs (shape 1 may change: a mesh's faces take turns), so shape 0's
    // point along a search direction and the direction seen from shape 1
    // are found once.
    const unsigned bit = 1u << direction;
    if (!(m_searchKnown & bit)) {
        const phVector& dir = s_searchDirections[direction];
        m_searchSupport[direction] = m_shape0->SearchSupport(direction);
        m_searchBack[direction] = m_matrix.UnrotateVector(Dir(dir).Scale(-1.0f));
        m_searchKnown |= bit;
    }
    SupportFrom(m_searchSupport[direction], m_searchBack[direction], index);
    return m_apartMargin > 0.0f && (m_diff[index] - origin).Dot(s_searchDirections[direction]) < -m_apartMargin;
}

void phContactSolver::SupportFrom(const phVector& a, const phVector& back, int index) {
    const phVector b =
        m_matrix.TransformVector(Point(m_box1 ? m_box1->BoxSupport(back) : m_shape1->SupportVertex(back)));
    m_diff[index] = phVector(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f);
    m_sum[index] = phVector(a.x + b.x, a.y + b.y, a.z + b.z, 0.0f);
}

float phContactSolver::Triple(int i0, int i1, int i2, int i3) const {
    const phVector e1 = m_diff[i1] - m_diff[i0];
    const phVector e2 = m_diff[i2] - m_diff[i0];
    return (m_diff[i3] - m_diff[i0]).Dot(e1.Cross(e2));
}

void phContactSolver::SwapVertices(int a, int b) {
    std::swap(m_diff[a], m_diff[b]);
    std::swap(m_sum[a], m_sum[b]);
}

void phContactSolver::BuildTetrahedronEdges() {
    for (int f = 0; f < 4; f++) {
        for (int k = 0; k < 3; k++) {
            phMinkEdge& e = m_edges[3 * f + k];
            e.m_face = static_cast<short>(f);
            e.m_vertex = static_cast<unsigned short>(kTetraFaces[f][k]);
            e.m_mark = 0;
            e.m_next = &m_edges[3 * f + (k + 1) % 3];
            e.m_prev = &m_edges[3 * f + (k + 2) % 3];
        }
    }
    for (int i = 0; i < 12; i++) m_edges[i].m_twin = &m_edges[kTetraTwins[i]];
    m_edgeCount = 12;
}

int phContactSolver::CalcSeparatingPlane(phMinkEdge*& plane, const phVector& origin) {
    plane = nullptr;
    if (SearchSupport(0, 0, origin)) return 0;

    int i = 1;
    bool found = false;
    for (; i < 14 && !found; i++) {
        if (SearchSupport(i, 1, origin)) return 0;
        const phVector d = m_diff[1] - m_diff[0];
        found = d.Dot(d) > 0.0078125f;
    }
    if (found) {
        found = false;
        for (; i < 14 && !found; i++) {
            if (SearchSupport(i, 2, origin)) return 0;
            const phVector n = (m_diff[1] - m_diff[0]).Cross(m_diff[2] - m_diff[0]);
            found = n.Dot(n) > 0.001953125f;
        }
    }
    if (found) {
        found = false;
        for (; i < 14 && !found; i++) {
            if (SearchSupport(i, 3, origin)) return 0;
            found = std::fabs(Triple(0, 1, 2, 3)) > 0.001953125f;
        }
    }
    if (!found) {
        // Flat or thin differences: take the most spread-out directions.
        float best = -1.0f;
        for (int k = 1; k < 14; k++) {
            if (SearchSupport(k, 4, origin)) return 0;
            const phVector d = m_diff[4] - m_diff[0];
            if (d.Dot(d) > best) {
                best = d.Dot(d);
                m_diff[1] = m_diff[4];
                m_sum[1] = m_sum[4];
            }
        }
        best = -1.0f;
        for (int k = 1; k < 14; k++) {
            if (SearchSupport(k, 4, origin)) return 0;
            const phVector n = (m_diff[1] - m_diff[0]).Cross(m_diff[4] - m_diff[0]);
            if (n.Dot(n) > best) {
                best = n.Dot(n);
                m_diff[2] = m_diff[4];
                m_sum[2] = m_sum[4];
            }
        }
        best = -1.0f;
        for (int k = 1; k < 14; k++) {
            if (SearchSupport(k, 4, origin)) return 0;
            const float t = std::fabs(Triple(0, 1, 2, 4));
            if (t > best) {
                best = t;
                m_diff[3] = m_diff[4];
                m_sum[3] = m_sum[4];
            }
        }
    }
    m_vertexCount = 4;
    if (Triple(0, 1, 2, 3) > 0.0f) SwapVertices(1, 2);
    BuildTetrahedronEdges();
    return UpdateSeparatingPlane(plane, origin);
}

inline bool phContactSolver::TetraFaceNormal(int f, phVector& n) const {
    const phVector& q0 = m_diff[kTetraFaces[f][0]];
    n = (m_diff[kTetraFaces[f][1]] - q0).Cross(m_diff[kTetraFaces[f][2]] - q0);
    const float len2 = n.Dot(n);
    if (!(len2 > kDegenerate)) return false;
    n = n.Scale(1.0f / std::sqrt(len2));
    return true;
}

void phContactSolver::TetraFaceNormals(const phVector& origin, phVector normals[4], bool usable[4],
                                       float distances[4]) const {
    // Lane f works face f as TetraFaceNormal does, each product, sum, root
    // and quotient in its order, so each lane's result is its bit for bit;
    // the distance is (origin - q0).Dot(n). A face too small to have a
    // normal keeps its cross product unscaled, as there.
    __m128 q[3][4];
    for (int k = 0; k < 3; k++)
        for (int f = 0; f < 4; f++) q[k][f] = _mm_load_ps(&m_diff[kTetraFaces[f][k]].x);
    for (int k = 0; k < 3; k++) _MM_TRANSPOSE4_PS(q[k][0], q[k][1], q[k][2], q[k][3]);
    // q[k][axis] now holds the faces' k-th corners' coordinate along axis.
    const __m128 ax = _mm_sub_ps(q[1][0], q[0][0]), ay = _mm_sub_ps(q[1][1], q[0][1]),
                 az = _mm_sub_ps(q[1][2], q[0][2]);
    const __m128 bx = _mm_sub_ps(q[2][0], q[0][0]), by = _mm_sub_ps(q[2][1], q[0][1]),
                 bz = _mm_sub_ps(q[2][2], q[0][2]);
    __m128 nx = _mm_sub_ps(_mm_mul_ps(ay, bz), _mm_mul_ps(az, by));
    __m128 ny = _mm_sub_ps(_mm_mul_ps(az, bx), _mm_mul_ps(ax, bz));
    __m128 nz = _mm_sub_ps(_mm_mul_ps(ax, by), _mm_mul_ps(ay, bx));
    const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz));
    const __m128 ok = _mm_cmpgt_ps(len2, _mm_set1_ps(kDegenerate));
    const __m128 scale = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(len2));
    nx = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(nx, scale)), _mm_andnot_ps(ok, nx));
    ny = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(ny, scale)), _mm_andnot_ps(ok, ny));
    nz = _mm_or_ps(_mm_and_ps(ok, _mm_mul_ps(nz, scale)), _mm_andnot_ps(ok, nz));
    const __m128 dx = _mm_sub_ps(_mm_set1_ps(origin.x), q[0][0]);
    const __m128 dy = _mm_sub_ps(_mm_set1_ps(origin.y), q[0][1]);
    const __m128 dz = _mm_sub_ps(_mm_set1_ps(origin.z), q[0][2]);
    _mm_storeu_ps(distances, _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, nx), _mm_mul_ps(dy, ny)), _mm_mul_ps(dz, nz)));
    __m128 w = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(nx, ny, nz, w);
    _mm_store_ps(&normals[0].x, nx);
    _mm_store_ps(&normals[1].x, ny);
    _mm_store_ps(&normals[2].x, nz);
    _mm_store_ps(&normals[3].x, w);
    const int lanes = _mm_movemask_ps(ok);
    for (int f = 0; f < 4; f++) usable[f] = (lanes >> f) & 1;
}

void phContactSolver::TetraFacePlane(int f, const phVector& n) {
    m_plane[f] = phVector(n.x, n.y, n.z, -n.Dot(m_diff[kTetraFaces[f][0]]));
}

int phContactSolver::UpdateSeparatingPlane(phMinkEdge*& plane, const phVector& origin) {
    plane = nullptr;
    m_tetraValid = false;
    for (int iteration = 1; iteration <= 128; iteration++) {
        int face = -1;
        float bestDistance = 0.0f;
        phVector normal(0.0f, 0.0f, 0.0f, 0.0f);
        // The four normals first, one face a lane, and the origin's
        // distance from each face.
        phVector normals[4];
        bool usable[4];
        float distances[4];
        TetraFaceNormals(origin, normals, usable, distances);
        for (int f = 0; f < 4; f++) {
            if (!usable[f]) continue;
            const phVector& n = normals[f];
            const float distance = distances[f];
            if (distance > 0.0f && (face < 0 || distance > bestDistance)) {
                face = f;
                bestDistance = distance;
                normal = n;
            }
        }
        if (face < 0) {
            // The expansion starts from this tetrahedron: its normals are
            // kept for it.
            m_tetraKnown = 0;
            for (int f = 0; f < 4; f++) {
                m_tetraNormal[f] = normals[f];
                if (usable[f]) m_tetraKnown |= static_cast<unsigned char>(1u << f);
            }
            m_tetraValid = true;
            return 2;
        }
        if (!Finite(normal)) return 0;

        phMinkEdge* edge = &m_edges[3 * face];
        Support(normal, 4);
        if (m_apartMargin > 0.0f && (m_diff[4] - origin).Dot(normal) < -m_apartMargin) return 0;
        const phVector& q0 = m_diff[kTetraFaces[face][0]];
        const float progress = (m_diff[4] - q0).Dot(normal);
        if (progress < (iteration <= 16 ? 1.0e-6f : 1.0e-4f)) {
            TetraFacePlane(face, normal);
            plane = edge;
            return 1;
        }
        if (progress < 0.001f) {
            for (int k = 0; k < 4; k++) {
                const phVector d = m_diff[4] - m_diff[k];
                if (d.Dot(d) < 1.0e-6f) {
                    TetraFacePlane(face, normal);
                    plane = edge;
                    return 1;
                }
            }
        }
        if (iteration == 128) {
            // Out of iterations: the face stands when the support point
            // along its normal hardly passes it.
            phVector n;
            if (!TetraFaceNormal(face, n)) return 0;
            Support(n, 4);
            if ((m_diff[4] - m_diff[kTetraFaces[face][0]]).Dot(n) < 0.001f) {
                TetraFacePlane(face, n);
                plane = edge;
                return 1;
            }
            return 0;
        }
        // The new point replaces the vertex opposite the face; the face's
        // other two swap so the tetrahedron keeps its orientation.
        SwapVertices(edge->m_next->m_vertex, edge->m_prev->m_vertex);
        const int opposite = edge->m_twin->m_prev->m_vertex;
        m_diff[opposite] = m_diff[4];
        m_sum[opposite] = m_sum[4];
        if (Triple(0, 1, 2, 3) > 0.0f) SwapVertices(1, 2);
    }
    return 0;
}

bool phContactSolver::Overlap(const phVector& origin, float margin) {
    m_apartMargin = margin;
    phMinkEdge* plane;
    const bool overlap = CalcSeparatingPlane(plane, origin) == 2;
    m_apartMargin = 0.0f;
    return overlap;
}

// ---- expansion of the difference --------------------------------------------------

phContactSolver::phMinkEdge* phContactSolver::AllocEdge() {
    phMinkEdge* edge;
    if (m_freeEdges) {
        edge = m_freeEdges;
        m_freeEdges = edge->m_next;
        m_freeEdgeCount--;
    } else if (m_edgeCount < kMaxEdges) {
        edge = &m_edges[m_edgeCount++];
    } else {
        return nullptr;
    }
    edge->m_mark = 0;
    return edge;
}

// An edge that a queue entry still refers to is released when the entry is
// popped, so a queued record never comes back as a live edge.
void phContactSolver::FreeEdge(phMinkEdge* edge) {
    if (edge->m_mark) return;
    edge->m_next = m_freeEdges;
    m_freeEdges = edge;
    m_freeEdgeCount++;
}

int phContactSolver::AllocPlane() {
    if (m_freePlaneCount > 0) return m_freePlanes[--m_freePlaneCount];
    if (m_planeCount < kMaxFacePlanes) return m_planeCount++;
    return -1;
}

void phContactSolver::FreePlane(int index) {
    if (index >= 0 && m_freePlaneCount < kMaxFacePlanes) m_freePlanes[m_freePlaneCount++] = static_cast<short>(index);
}

bool phContactSolver::Push(float key, phMinkEdge* edge) {
    if (m_queueCount >= kMaxQueue) return false;
    int i = m_queueCount++;
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (m_queue[parent].m_key > key) break;
        m_queue[i] = m_queue[parent];
        i = parent;
    }
    m_queue[i].m_key = key;
    m_queue[i].m_edge = edge;
    edge->m_mark = 1;
    return true;
}

phContactSolver::phMinkEdge* phContactSolver::Pop() {
    phMinkEdge* top = m_queue[0].m_edge;
    const QueueEntry last = m_queue[--m_queueCount];
    int i = 0;
    for (;;) {
        int child = 2 * i + 1;
        if (child >= m_queueCount) break;
        if (child + 1 < m_queueCount && m_queue[child + 1].m_key > m_queue[child].m_key) child++;
        if (!(m_queue[child].m_key > last.m_key)) break;
        m_queue[i] = m_queue[child];
        i = child;
    }
    if (m_queueCount > 0) m_queue[i] = last;
    top->m_mark = 0;
    return top;
}

bool phContactSolver::MakeFace(phMinkEdge* edge, int plane) {
    const phVector& q0 = m_diff[edge->m_vertex];
    const phVector& q1 = m_diff[edge->m_next->m_vertex];
    const phVector& q2 = m_diff[edge->m_prev->m_vertex];
    phVector n = (q1 - q0).Cross(q2 - q0);
    const float len2 = n.Dot(n);
    edge->m_face = edge->m_next->m_face = edge->m_prev->m_face = static_cast<short>(plane);
    if (!(len2 > kDegenerate)) {
        m_plane[plane] = phVector(n.x, n.y, n.z, 0.0f);
        return true;
    }
    n = n.Scale(1.0f / std::sqrt(len2));
    m_plane[plane] = phVector(n.x, n.y, n.z, -n.Dot(q0));
    return Push(m_plane[plane].w, edge);
}

bool phContactSolver::MakeFace(phMinkEdge* edge, int plane, const phVector& n) {
    const phVector& q0 = m_diff[edge->m_vertex];
    edge->m_face = edge->m_next->m_face = edge->m_prev->m_face = static_cast<short>(plane);
    m_plane[plane] = phVector(n.x, n.y, n.z, -n.Dot(q0));
    return Push(m_plane[plane].w, edge);
}

void phContactSolver::SaveFace(const phMinkEdge* edge, Face& face) const {
    face.m_plane = m_plane[edge->m_face];
    const phMinkEdge* e = edge;
    for (int k = 0; k < 3; k++, e = e->m_next) {
        face.m_diff[k] = m_diff[e->m_vertex];
        face.m_sum[k] = m_sum[e->m_vertex];
    }
}

phContactSolver::phMinkEdge* phContactSolver::UseFallback(phMinkEdge* edge, const Face& face) {
    for (int k = 0; k < 3; k++) {
        m_diff[k] = face.m_diff[k];
        m_sum[k] = face.m_sum[k];
    }
    m_plane[0] = face.m_plane;
    // Only this edge is read from here on: its face plane and its origin.
    edge->m_face = 0;
    edge->m_vertex = 0;
    SetFaceVertices(0, 1, 2);
    return edge;
}

bool phContactSolver::Expand(phMinkEdge* popped, int vertex) {
    const phVector& point = m_diff[vertex];
    phMinkEdge* stack[kMaxEdges];
    phMinkEdge* deleted[kMaxEdges];
    int stackCount = 0, deletedCount = 0;

    auto deleteFace = [&](phMinkEdge* edge) -> bool {
        FreePlane(edge->m_face);
        phMinkEdge* e = edge;
        do {
            if (stackCount >= kMaxEdges || deletedCount >= kMaxEdges) return false;
            e->m_face = -1;
            stack[stackCount++] = e;
            deleted[deletedCount++] = e;
            e = e->m_next;
        } while (e != edge);
        return true;
    };
    if (!deleteFace(popped)) return false;
    while (stackCount > 0) {
        phMinkEdge* twin = stack[--stackCount]->m_twin;
        if (twin->m_face >= 0 && Distance(m_plane[twin->m_face], point) > 0.0f && !deleteFace(twin)) return false;
    }

    // What is left of the deleted region is its rim: the edges whose twin
    // lives on. The rest goes. The rim's edges by their origin go into
    // m_rimByOrigin, which is all null between expansions: the entries
    // set here are cleared on every way out.
    phMinkEdge** byOrigin = m_rimByOrigin;
    struct Clear {
        phMinkEdge** table;
        const unsigned short* set;
        int count = 0;
        ~Clear() {
            for (int i = 0; i < count; i++) table[set[i]] = nullptr;
        }
    };
    unsigned short origins[kMaxEdges];
    Clear clear{byOrigin, origins};
    phMinkEdge* horizon[kMaxEdges];
    int horizonCount = 0, markedOnRim = 0;
    for (int i = 0; i < deletedCount; i++) {
        phMinkEdge* e = deleted[i];
        if (e->m_twin->m_face >= 0) {
            if (byOrigin[e->m_vertex]) return false;  // the rim touches itself
            byOrigin[e->m_vertex] = e;
            origins[clear.count++] = e->m_vertex;
            horizon[horizonCount++] = e;
            if (e->m_mark) markedOnRim++;
        }
    }
    for (int i = 0; i < deletedCount; i++) {
        phMinkEdge* e = deleted[i];
        if (e->m_twin->m_face < 0) {
            e->m_face = -2;
            FreeEdge(e);
        }
    }
    if (horizonCount < 3) return false;
    if (m_freeEdgeCount + (kMaxEdges - m_edgeCount) < 2 * horizonCount + markedOnRim) return false;
    if (m_freePlaneCount + (kMaxFacePlanes - m_planeCount) < horizonCount) return false;
    if (m_queueCount + horizonCount > kMaxQueue) return false;

    // The rim in order: each edge's successor starts where it ends.
    phMinkEdge* start = horizon[0];
    phMinkEdge* cur = start;
    int ordered = 0;
    do {
        horizon[ordered++] = cur;
        cur = byOrigin[cur->m_twin->m_vertex];
    } while (cur && cur != start && ordered < horizonCount);
    if (cur != start || ordered != horizonCount) return false;

    // A fan of triangles from the new point over the rim.
    phMinkEdge* firstSpoke = nullptr;
    phMinkEdge* prevOut = nullptr;
    for (int i = 0; i < horizonCount; i++) {
        phMinkEdge* h = horizon[i];
        if (h->m_mark) {
            phMinkEdge* fresh = AllocEdge();
            fresh->m_vertex = h->m_vertex;
            fresh->m_twin = h->m_twin;
            h->m_twin->m_twin = fresh;
            h = fresh;
        }
        phMinkEdge* out = AllocEdge();  // from the rim edge's end to the new point
        phMinkEdge* in = AllocEdge();   // from the new point back to its start
        out->m_vertex = h->m_twin->m_vertex;
        in->m_vertex = static_cast<unsigned short>(vertex);
        h->m_next = out;
        out->m_next = in;
        in->m_next = h;
        h->m_prev = in;
        in->m_prev = out;
        out->m_prev = h;
        if (prevOut) {
            prevOut->m_twin = in;
            in->m_twin = prevOut;
        } else {
            firstSpoke = in;
        }
        prevOut = out;
        horizon[i] = h;
    }
    prevOut->m_twin = firstSpoke;
    firstSpoke->m_twin = prevOut;
    for (int i = 0; i < horizonCount; i++)
        if (!MakeFace(horizon[i], AllocPlane())) return false;
    return true;
}

phContactSolver::phMinkEdge* phContactSolver::CalculateClipPlane() {
    m_edgeCount = 12;
    m_planeCount = 0;
    m_queueCount = 0;
    m_freePlaneCount = 0;
    m_freeEdgeCount = 0;
    m_freeEdges = nullptr;
    // Only the entries of vertices that exist are read: they are cleared
    // here and as each vertex comes, not for every solver made (most pairs
    // of a mesh never expand).
    for (int v = 0; v < std::max(m_vertexCount, 4); v++) m_rimByOrigin[v] = nullptr;
    for (int f = 0; f < 4; f++) {
        int plane = AllocPlane();
        if (m_tetraValid && (m_tetraKnown & (1u << f)))
            MakeFace(&m_edges[3 * f], plane, m_tetraNormal[f]);
        else
            MakeFace(&m_edges[3 * f], plane);
    }
    m_tetraValid = false;
    // When the expansion runs out of room the deepest face expanded after
    // the 24th vertex stands (the nearest face only grows deeper as the
    // expansion goes on), or the start tetrahedron's first face.
    Face fallback;
    SaveFace(&m_edges[0], fallback);
    float best = 0.0f;

    while (m_queueCount > 0) {
        phMinkEdge* edge = Pop();
        if (edge->m_face < 0) {
            FreeEdge(edge);
            continue;
        }
        const phVector plane = m_plane[edge->m_face];
        if (m_vertexCount >= kMaxVertices) return UseFallback(edge, fallback);
        const int vertex = m_vertexCount++;
        m_rimByOrigin[vertex] = nullptr;
        Support(plane, vertex);
        const float distance = Distance(plane, m_diff[vertex]);
        if (!std::isfinite(distance)) return UseFallback(edge, fallback);

        if (m_vertexCount > 24 && plane.w < best) {
            best = plane.w;
            SaveFace(edge, fallback);
        }
        if (m_vertexCount > kVertexLimit || m_edgeCount > kEdgeLimit || m_planeCount > kPlaneLimit ||
            m_queueCount > kQueueLimit)
            return UseFallback(edge, fallback);
        if (distance < kClipTolerance) {
            SetFaceVertices(edge->m_vertex, edge->m_next->m_vertex, edge->m_prev->m_vertex);
            return edge;
        }
        if (!Expand(edge, vertex)) return UseFallback(edge, fallback);
    }
    return nullptr;
}

// ---- contact points ------------------------------------------------------------------

namespace {

// The area of a section polygon about the normal; the sections of boxes and
// hulls come in order around their outline.
float SectionArea(const phVector* points, int count, const phVector& normal) {
    phVector sum(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0, prev = count - 1; i < count; prev = i++) sum += Dir(points[prev]).Cross(Dir(points[i]));
    return 0.5f * std::fabs(normal.Dot(sum));
}

}  // namespace

int phContactSolver::FlatSection(const phConvexCollision* shape, const phVector& toward, const phVector& cut,
                                 phVector* out) {
    // Only boxes and hulls have flat faces worth the test (and sections in
    // order around their outline).
    const unsigned char type = shape->GetTypeCode();
    if (type != phCollision::kBox && type != phCollision::kConvexHull) return 0;
    const phVector extreme = shape->SupportVertex(toward);
    const int count = shape->CalculatePlaneIntersection(cut, Point(extreme - toward.Scale(kFlatDeep)), out);
    if (count < 3 || count > kMaxPolygon / 2) return 0;
    phVector shallow[kMaxPolygon];
    const int shallowCount =
        shape->CalculatePlaneIntersection(cut, Point(extreme - toward.Scale(kFlatShallow)), shallow);
    if (shallowCount < 3 || shallowCount > kMaxPolygon / 2) return 0;
    const float deep = SectionArea(out, count, toward);
    if (!(deep > 0.0f) || SectionArea(shallow, shallowCount, toward) < 0.6f * deep) return 0;
    return count;
}

// Lays section points onto the plane through `onPlane` across `toward`.
static void LayOnPlane(phVector* points, int count, const phVector& toward, const phVector& onPlane) {
    for (int i = 0; i < count; i++) points[i] = Point(points[i] + toward.Scale(toward.Dot(onPlane - points[i])));
}

int phContactSolver::CalculateContacts(phMinkEdge* face, long long attribute, phContactPoint* contacts,
                                       int maxContacts) {
    if (!face || maxContacts < 1) return 0;
    const phVector plane = m_plane[face->m_face];
    const phVector n = Dir(plane);
    if (!Finite(n) || !(n.Dot(n) > 0.5f)) return 0;
    // The plane midway through the overlap, through n h.
    const float h = 0.5f * n.Dot(m_sum[face->m_vertex]);
    return ContactsAcross(n, plane.w, h, WitnessMidpoint(), attribute, contacts, maxContacts);
}

int phContactSolver::ContactsAcross(const phVector& n, float d, float h, const phVector& witness, long long attribute,
                                    phContactPoint* contacts, int maxContacts) {
    if (maxContacts < 1) return 0;
    const phVector negN = n.Scale(-1.0f);
    const phVector p0 = Point(n.Scale(h));

    // Shape 0's section (its own space) into the difference array; when the
    // plane misses the shape (it only touches), the section just inside its
    // extreme point, laid back onto the plane.
    phVector* polygon0 = m_diff;
    // A flat face within a hair of the cut plane stands whole (see
    // FlatSection): only while the plane cuts less than the contact depth
    // into the shape.
    int count0 = 0;
    if (n.Dot(m_shape0->SupportVertex(n) - p0) < kTouch) {
        count0 = FlatSection(m_shape0, n, negN, polygon0);
        LayOnPlane(polygon0, count0, n, p0);
    }
    if (count0 == 0) count0 = m_shape0->CalculatePlaneIntersection(negN, p0, polygon0);
    if (count0 == 0) {
        const phVector s = Point(m_shape0->SupportVertex(n) - n.Scale(kTouch));
        count0 = m_shape0->CalculatePlaneIntersection(negN, s, polygon0);
        for (int i = 0; i < count0; i++) polygon0[i] += n.Scale(n.Dot(p0 - polygon0[i]));
    }
    if (count0 == 0) return 0;

    // The same plane in shape 1's own space; its fallback is the section
    // just inside shape 1's extreme point towards shape 0.
    const phVector n1 = m_matrix.UnrotateVector(negN);
    const phVector q0 = Point(m_matrix.UntransformVector(p0));
    phVector* polygon1 = m_diff + count0;
    int count1 = 0;
    if (n1.Dot(m_shape1->SupportVertex(n1) - q0) < kTouch) {
        count1 = FlatSection(m_shape1, n1, n1, polygon1);
        LayOnPlane(polygon1, count1, n1, q0);
    }
    if (count1 == 0) count1 = m_shape1->CalculatePlaneIntersection(n1, q0, polygon1);
    if (count1 == 0) {
        const phVector s = Point(m_shape1->SupportVertex(n1) - n1.Scale(kTouch));
        count1 = m_shape1->CalculatePlaneIntersection(n1, s, polygon1);
        for (int i = 0; i < count1; i++) polygon1[i] += n1.Scale(n1.Dot(q0 - polygon1[i]));
    }
    if (count1 == 0) return 0;

    const float penetration = std::max(0.0f, -(d + kSlack));
    phVector normal = m_body0->m_collisionWorldMatrix.RotateVector(negN);
    normal.w = 1.0f;
    const phMatrix& world0 = m_body0->m_collisionWorldMatrix;
    const phMatrix& world1 = m_body1->m_collisionWorldMatrix;

    auto single = [&](const phVector& point) {
        contacts[0].m_point = Point(point);
        contacts[0].m_normal = normal;
        contacts[0].m_penetration = penetration;
        contacts[0].m_faceAttribute = attribute;
        return 1;
    };
    if (count0 == 1) return single(world0.TransformVector(Point(polygon0[0])));
    if (count1 == 1) return single(world1.TransformVector(Point(polygon1[0])));
    for (int i = 0; i < count0; i++) polygon0[i] = world0.TransformVector(Point(polygon0[i]));
    for (int i = 0; i < count1; i++) polygon1[i] = world1.TransformVector(Point(polygon1[i]));
    if (count0 == 2 && count1 == 2) {
        phVector a, b;
        phSegmentClosestPoints(polygon0[0], polygon0[1], polygon1[0], polygon1[1], a, b);
        return single((a + b).Scale(0.5f));
    }
    const int count = CalculateConvexShapeIntersection(normal, attribute, penetration, count0, polygon0, count1,
                                                       polygon1, contacts, maxContacts);
    // Deep in, the two sections at the middle plane may miss each other;
    // the shapes still overlap, so they get the point between the deepest
    // points of each.
    if (count == 0 && Finite(witness)) return single(world0.TransformVector(witness));
    return count;
}

void phContactSolver::SetFaceVertices(int v0, int v1, int v2) {
    m_faceVertex[0] = v0;
    m_faceVertex[1] = v1;
    m_faceVertex[2] = v2;
}

// The midpoint of the two shapes' witness points for the face nearest the
// origin (shape 0's space): the sums weighted as the origin projects onto
// the face.
phVector phContactSolver::WitnessMidpoint() const {
    float w[3];
    ClosestOnTriangle(m_diff[m_faceVertex[0]], m_diff[m_faceVertex[1]], m_diff[m_faceVertex[2]], w);
    phVector mid(0.0f, 0.0f, 0.0f, 1.0f);
    for (int k = 0; k < 3; k++) mid += Dir(m_sum[m_faceVertex[k]]).Scale(0.5f * w[k]);
    return mid;
}

int phContactSolver::CalculateConvexShapeIntersection(const phVector& normal, long long attribute, float penetration,
                                                      int count0, const phVector* polygon0, int count1,
                                                      const phVector* polygon1, phContactPoint* contacts,
                                                      int maxContacts) const {
    if (count0 < 3) {
        if (count1 < 3) return 0;
        std::swap(count0, count1);
        std::swap(polygon0, polygon1);
    }
    if (count1 < 2 || maxContacts < 1) return 0;
    count0 = std::min(count0, static_cast<int>(kMaxPolygon) / 2);
    count1 = std::min(count1, static_cast<int>(kMaxPolygon) / 2);
    const phVector n = Dir(normal);

    // The clipped polygon starts as polygon 1 itself: an edge that keeps
    // every point copies nothing, and the first that cuts writes the first
    // buffer.
    phVector buffers[2][kMaxPolygon];
    int count = count1;
    const phVector* in = polygon1;
    int dst = 0;
    if (count1 >= 3) {
        for (int j = 0, prev = count0 - 1; j < count0 && count > 0; prev = j++) {
            const phVector edgeStart = polygon0[prev];
            const phVector inward = n.Cross(polygon0[j] - edgeStart);
            phVector* out = buffers[dst];
            int outCount = 0;
            // Each point's side measured once. An edge with every point on
            // its inner side would copy them as they are: the copy is
            // skipped.
            float side[kMaxPolygon];
            bool inside = count < kMaxPolygon - 1;
            for (int k = 0; k < count; k++) {
                side[k] = inward.Dot(in[k] - edgeStart);
                inside = inside && side[k] >= 0.0f;
            }
            if (inside) continue;
            for (int k = 0, kp = count - 1; k < count && outCount < kMaxPolygon - 1; kp = k++) {
                const float sa = side[kp], sb = side[k];
                if ((sa >= 0.0f) != (sb >= 0.0f)) {
                    float den = sa - sb;
                    if (std::fabs(den) < 1.0e-10f) den = den < 0.0f ? -1.0e-10f : 1.0e-10f;
                    out[outCount++] = in[kp] + (in[k] - in[kp]).Scale(sa / den);
                }
                if (sb >= 0.0f) out[outCount++] = in[k];
            }
            count = outCount;
            in = out;
            dst = 1 - dst;
        }
    } else {
        // A segment: both ends clipped by every edge plane.
        phVector a = polygon1[0], b = polygon1[1];
        for (int j = 0, prev = count0 - 1; j < count0; prev = j++) {
            const phVector edgeStart = polygon0[prev];
            const phVector inward = n.Cross(polygon0[j] - edgeStart);
            const float sa = inward.Dot(a - edgeStart);
            const float sb = inward.Dot(b - edgeStart);
            if (sa < 0.0f && sb < 0.0f) return 0;
            float den = sa - sb;
            if (std::fabs(den) < 1.0e-10f) den = den < 0.0f ? -1.0e-10f : 1.0e-10f;
            const phVector cross = a + (b - a).Scale(sa / den);
            if (sa < 0.0f)
                a = cross;
            else if (sb < 0.0f)
                b = cross;
        }
        buffers[0][0] = a;
        buffers[0][1] = b;
        count = 2;
        in = buffers[0];
    }
    if (count == 0) return 0;

    // Points closer than the spacing are merged into their mean rather than
    // the first one kept: the thin section of a round side lying on a face
    // comes in pairs either side of the line it rests on, and keeping one
    // of each pair would put the support off that line and roll the shape.
    int merged[kMaxPolygon];
    int written = 0;
    for (int i = 0; i < count; i++) {
        const phVector p = Point(in[i]);
        if (!Finite(p)) continue;
        int near = -1;
        for (int k = 0; k < written && near < 0; k++) {
            const phVector d = p - contacts[k].m_point;
            if (d.Dot(d) < kContactSpacing2) near = k;
        }
        if (near >= 0) {
            merged[near]++;
            contacts[near].m_point += (p - contacts[near].m_point).Scale(1.0f / static_cast<float>(merged[near]));
            contacts[near].m_point.w = 1.0f;
            continue;
        }
        if (written >= maxContacts) continue;
        merged[written] = 1;
        contacts[written].m_point = p;
        contacts[written].m_normal = normal;
        contacts[written].m_penetration = penetration;
        contacts[written].m_faceAttribute = attribute;
        written++;
    }
    return written;
}

// ---- time of impact ---------------------------------------------------------------------

int phContactSolver::HullHullContinueContacts(float& timestep, phContactPoint* contacts, long long attribute,
                                              int maxContacts) {
    phMinkEdge* plane;
    const int result = CalcSeparatingPlane(plane, phVector(0.0f, 0.0f, 0.0f, 1.0f));
    if (result == 2) {
        const int count = CalculateContacts(CalculateClipPlane(), attribute, contacts, maxContacts);
        timestep = 0.0f;
        return count;
    }
    if (result != 1) return 0;

    phVector v0, w0, v1, w1;
    m_body0->PredictVelocity(timestep, v0, w0);
    m_body1->PredictVelocity(timestep, v1, w1);
    const phVector v = m_body0->m_collisionWorldMatrix.UnrotateVector(Dir(v1 - v0));
    const float speed = v.Length();
    if (!(speed > 0.0f) || !std::isfinite(speed)) return 0;

    // Conservative advancement: the origin moves along the motion to the
    // plane of the face that separates it from the difference, which it
    // cannot pass without touching; a new separating face from there, until
    // the origin reaches the difference. A face the motion does not
    // approach separates for good: no impact.
    Face face;
    float lambda = 0.0f;
    for (int i = 0; i < 32; i++) {
        SaveFace(plane, face);
        const phVector origin = Point(v.Scale(lambda));
        const float distance = Distance(face.m_plane, origin);
        const float approach = -Dir(face.m_plane).Dot(v);
        if (!(approach > 1.0e-12f)) return 0;
        const float step = std::max(0.0f, distance) / approach;
        if (!std::isfinite(step)) return 0;
        lambda += step;
        if (!(lambda < timestep)) return 0;
        if (step <= 1.0e-6f * (1.0f + lambda)) break;
        const int result = UpdateSeparatingPlane(plane, Point(v.Scale(lambda)));
        if (result == 2) break;
        if (result != 1) return 0;
    }
    if (!(lambda < timestep) || !(lambda > 0.0f)) return 0;

    // Bring the shapes 1/256 into touching along the motion and take the
    // contacts of the face there.
    const phVector shift = v.Scale(lambda + kTouch / speed);
    for (int k = 0; k < 3; k++) {
        m_diff[k] = face.m_diff[k] - shift;
        m_sum[k] = face.m_sum[k] + shift;
        m_diff[k].w = m_sum[k].w = 0.0f;
    }
    phMinkEdge* only = &m_edges[0];
    only->m_vertex = 0;
    only->m_face = 0;
    SetFaceVertices(0, 1, 2);
    const phVector n = Dir(face.m_plane);
    m_plane[0] = phVector(n.x, n.y, n.z, -n.Dot(m_diff[0]));

    const phMatrix savedMatrix = m_matrix;
    const phVector savedPosit = m_body1->m_collisionWorldMatrix.m_posit;
    const phVector worldShift = m_body0->m_collisionWorldMatrix.RotateVector(shift);
    m_matrix.m_posit += shift;
    m_body1->m_collisionWorldMatrix.m_posit += worldShift;
    const int count = CalculateContacts(only, attribute, contacts, maxContacts);
    m_matrix = savedMatrix;
    m_body1->m_collisionWorldMatrix.m_posit = savedPosit;
    const phVector half = worldShift.Scale(0.5f);
    for (int i = 0; i < count; i++) {
        contacts[i].m_point -= half;
        contacts[i].m_point.w = 1.0f;
    }
    timestep = lambda;
    return count;
}

// ---- closest points ----------------------------------------------------------------------

int phContactSolver::CalculateClosetPoints(phTriplex& point0, phTriplex& point1, phTriplex& normal) {
    phMinkEdge* plane;
    if (CalcSeparatingPlane(plane, phVector(0.0f, 0.0f, 0.0f, 1.0f)) != 1) return 0;

    Simplex simplex;
    simplex.count = 3;
    const phMinkEdge* e = plane;
    for (int k = 0; k < 3; k++, e = e->m_next) {
        simplex.diff[k] = m_diff[e->m_vertex];
        simplex.sum[k] = m_sum[e->m_vertex];
    }
    simplex.ReduceTriangle();

    phVector direction(0.0f, 0.0f, 0.0f, 0.0f);
    bool haveDirection = false;
    for (int iteration = 0; iteration < 256; iteration++) {
        const phVector v = simplex.Nearest();
        const float len = v.Length();
        if (!(len > 1.0e-12f) || !std::isfinite(len)) return 0;
        const phVector dir = v.Scale(-1.0f / len);
        const bool sameDirection = haveDirection && dir.Dot(direction) >= 0.9995f;
        direction = dir;
        haveDirection = true;
        Support(dir, 4);
        const float progress = (m_diff[4] - v).Dot(dir);
        if (progress < 0.0005f) break;
        // A direction that hardly turned ends the search only when it finds
        // nothing new: on the broad facets of curved shapes the nearest
        // point creeps while the bound is still far.
        if (sameDirection) {
            bool known = false;
            for (int k = 0; k < simplex.count && !known; k++)
                known = (simplex.diff[k] - m_diff[4]).Length2() < 1.0e-12f;
            if (known) break;
        }
        const int k = simplex.count;
        simplex.diff[k] = m_diff[4];
        simplex.sum[k] = m_sum[4];
        simplex.count = k + 1;
        if (simplex.count == 2)
            simplex.ReduceSegment();
        else if (simplex.count == 3)
            simplex.ReduceTriangle();
        else if (!simplex.ReduceTetrahedron())
            return 0;
    }
    if (!haveDirection) return 0;

    phVector a(0.0f, 0.0f, 0.0f, 1.0f), b(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < simplex.count; i++) {
        a += Dir(simplex.sum[i] + simplex.diff[i]).Scale(0.5f * simplex.weight[i]);
        b += Dir(simplex.sum[i] - simplex.diff[i]).Scale(0.5f * simplex.weight[i]);
    }
    const phMatrix& world = m_body0->m_collisionWorldMatrix;
    const phVector wa = world.TransformVector(a), wb = world.TransformVector(b), wn = world.RotateVector(direction);
    if (!Finite(wa) || !Finite(wb) || !Finite(wn)) return 0;
    point0 = {wa.x, wa.y, wa.z};
    point1 = {wb.x, wb.y, wb.z};
    normal = {wn.x, wn.y, wn.z};
    return 1;
}
