#include "collision/phCollision.h"

#include "collision/phContactPoint.h"
#include "collision/phConvexMassData.h"
#include "collision/phSection.h"
#include "core/phCRC.h"
#include "core/phScratch.h"
#include "world/phBody.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

// ---- phCollision --------------------------------------------------------------

phCollision::phCollision(unsigned signature, const phMatrix& offset, unsigned char typeCode)
    : m_signature(signature), m_typeCode(typeCode), m_shapeFlags(0) {
    SetOffsetMatrix(offset);
}

unsigned char phCollision::SetOffsetMatrix(const phMatrix& matrix) {
    m_offset = matrix;
    bool identity = true;
    for (int i = 0; i < 4 && identity; i++)
        for (int j = 0; j < 4; j++)
            if (matrix[i][j] != (i == j ? 1.0f : 0.0f)) {
                identity = false;
                break;
            }
    if (identity)
        m_shapeFlags &= static_cast<unsigned char>(~kFlagOffset);
    else
        m_shapeFlags |= kFlagOffset;
    return m_shapeFlags;
}

int phCollision::Quantize(float x) {
    float v = x * 1024.0f;
    // The processor's 64-bit truncating conversion: NaN and values out of
    // range give 0x8000000000000000, whose low word is 0.
    long long q = LLONG_MIN;
    if (v > -9.2233720e18f && v < 9.2233720e18f) q = static_cast<long long>(v);
    return static_cast<int>(static_cast<unsigned>(static_cast<unsigned long long>(q) & 0xffffffffu));
}

unsigned phCollision::MakeCRC(const void* bytes, int length) { return phCRC(bytes, length, 0); }

unsigned phCollision::MakeSignature(unsigned char typeCode, const float* sizes, int sizeCount, const phMatrix& offset) {
    unsigned words[32] = {};
    words[0] = typeCode;
    for (int i = 0; i < sizeCount; i++) words[1 + i] = static_cast<unsigned>(Quantize(sizes[i]));
    std::memcpy(&words[1 + sizeCount], &offset[0][0], 16 * sizeof(float));
    return MakeCRC(words, static_cast<int>(sizeof(words)));
}

// ---- phConvexCollision: construction and set-up --------------------------------

// clang-format off
const phVector phConvexCollision::kSearchDirections[14] = {
    phVector(0.57735f, -0.57735f, 0.57735f, 0.0f),   phVector(-0.57735f, -0.57735f, -0.57735f, 0.0f),
    phVector(0.57735f, -0.57735f, -0.57735f, 0.0f),  phVector(-0.57735f, 0.57735f, 0.57735f, 0.0f),
    phVector(0.57735f, 0.57735f, -0.57735f, 0.0f),   phVector(-0.57735f, 0.57735f, -0.57735f, 0.0f),
    phVector(-0.57735f, -0.57735f, 0.57735f, 0.0f),  phVector(0.57735f, 0.57735f, 0.57735f, 0.0f),
    phVector(0.0f, -1.0f, 0.0f, 0.0f),               phVector(0.0f, 1.0f, 0.0f, 0.0f),
    phVector(1.0f, 0.0f, 0.0f, 0.0f),                phVector(-1.0f, 0.0f, 0.0f, 0.0f),
    phVector(0.0f, 0.0f, 1.0f, 0.0f),                phVector(0.0f, 0.0f, -1.0f, 0.0f),
};
// clang-format on

phConvexCollision::phConvexCollision(unsigned signature, const phMatrix& offset, unsigned char typeCode)
    : phCollision(signature, offset, typeCode),
      m_centreOfMass(0.0f, 0.0f, 0.0f, 1.0f),
      m_vertex(nullptr),
      m_simplex(nullptr),
      m_supportHint{},
      m_edgeCount(0),
      m_vertexCount(0),
      m_userId(0),
      m_boxSize(0.0f, 0.0f, 0.0f, 1.0f),
      m_boxOrigin(0.0f, 0.0f, 0.0f, 1.0f) {}

phConvexCollision::~phConvexCollision() {
    phFree(m_vertex);
    phFree(m_simplex);
    phFree(m_edgeEnds);
    phFree(m_scanVertices);
}

bool phConvexCollision::SegmentApart(const phVector&, const phVector&, float) const { return false; }

float phConvexCollision::CalculateArcStep(float size) {
    float steps = std::floor(256.0f * size);
    if (!(steps >= 128.0f)) steps = 128.0f;  // NaN too
    if (steps > 1024.0f) steps = 1024.0f;
    return phTwoPi / steps;
}

namespace {

// Hill-climbs from `start` to an edge whose origin is extreme along dir:
// around the best vertex, a neighbour that projects strictly further becomes
// the best and the ring walk starts again from it. At most maxTests
// neighbour tests.
const phConvexSimplexEdge* ClimbToSupport(const phVector* vertex, const phConvexSimplexEdge* start, const phVector& dir,
                                          int maxTests) {
    const phConvexSimplexEdge* best = start;
    float bestDot = vertex[best->m_vertex].Dot(dir);
    int tests = 0;
    for (bool arrived = false;; arrived = true) {
        bool moved = false;
        const phConvexSimplexEdge* e = best;
        if (arrived) {
            // The ring of a vertex just reached starts with the one left,
            // which lies lower: it counts as a test but needs no product.
            if (tests++ >= maxTests) return best;
            e = e->m_twin->m_next;
            if (e == best) return best;
        }
        do {
            if (tests++ >= maxTests) return best;
            const phConvexSimplexEdge* neighbour = e->m_twin;
            float d = vertex[neighbour->m_vertex].Dot(dir);
            if (d > bestDot) {
                best = neighbour;
                bestDot = d;
                moved = true;
                break;
            }
            e = e->m_twin->m_next;
        } while (e != best);
        if (!moved) return best;
    }
}

// Up to this many vertices, every vertex is tried: four products at a time
// take less than the climb's walk from edge to edge, each step waiting on
// the last and taking a turn the processor cannot foresee.
constexpr int kScannedVertices = 64;

int ScanStride(int count) { return (count + 3) & ~3; }

// The one vertex furthest along dir, or -1 when two or more are (the climb
// settles those: which of them it meets first is the answer the shape has
// always given) or when no product compares (a direction that is not a
// number). `packed` is the skeleton's x run, y run and z run, `stride`
// floats each; each product is summed as phVector::Dot sums it, (x + y) + z.
int ScanForSupport(const float* packed, int stride, const phVector& dir) {
    const __m128 dx = _mm_set1_ps(dir.x), dy = _mm_set1_ps(dir.y), dz = _mm_set1_ps(dir.z);
    __m128 best = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 tied = _mm_setzero_ps();
    __m128i bestIndex = _mm_set1_epi32(-1);
    __m128i index = _mm_set_epi32(3, 2, 1, 0);
    const __m128i four = _mm_set1_epi32(4);
    for (int i = 0; i < stride; i += 4) {
        const __m128 x = _mm_loadu_ps(packed + i), y = _mm_loadu_ps(packed + stride + i);
        const __m128 z = _mm_loadu_ps(packed + 2 * stride + i);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, dx), _mm_mul_ps(y, dy)), _mm_mul_ps(z, dz));
        // Strictly greater: a lane keeps the first of its equals, and notes
        // that it has one.
        const __m128 better = _mm_cmpgt_ps(d, best);
        tied = _mm_or_ps(_mm_andnot_ps(better, tied), _mm_cmpeq_ps(d, best));
        best = _mm_or_ps(_mm_and_ps(better, d), _mm_andnot_ps(better, best));
        const __m128i take = _mm_castps_si128(better);
        bestIndex = _mm_or_si128(_mm_and_si128(take, index), _mm_andnot_si128(take, bestIndex));
        index = _mm_add_epi32(index, four);
    }
    // The lanes holding the highest product: one lane, not tied within
    // itself, names the vertex.
    __m128 top = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(2, 3, 0, 1)));
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128 atTop = _mm_cmpeq_ps(best, top);
    const int lanes = _mm_movemask_ps(atTop);
    if ((lanes & (lanes - 1)) != 0 || (lanes & _mm_movemask_ps(tied)) != 0) return -1;
    if (!(_mm_cvtss_f32(top) > -std::numeric_limits<float>::infinity())) return -1;
    alignas(16) int laneIndex[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
    return laneIndex[__builtin_ctz(static_cast<unsigned>(lanes))];
}

}  // namespace

void phConvexCollision::ConvexCollisionSetup() {
    phFree(m_edgeEnds);
    m_edgeEnds = nullptr;
    phFree(m_scanVertices);
    m_scanVertices = nullptr;
    if (m_vertex && m_vertexCount > 0 && m_vertexCount <= kScannedVertices) {
        const int stride = ScanStride(m_vertexCount);
        m_scanVertices = static_cast<float*>(phMalloc(sizeof(float) * 3 * static_cast<std::size_t>(stride)));
        for (int k = 0; k < 3; k++)
            for (int i = 0; i < stride; i++)
                m_scanVertices[k * stride + i] =
                    i < m_vertexCount ? m_vertex[i][k] : std::numeric_limits<float>::quiet_NaN();
    }
    if (m_simplex && m_edgeCount) {
        m_edgeEnds = static_cast<unsigned short*>(phMalloc(sizeof(unsigned short) * m_edgeCount));
        int k = 0;
        for (int i = 0; i < m_edgeCount; i++) {
            const phConvexSimplexEdge& e = m_simplex[i];
            if (&e > e.m_twin) continue;
            m_edgeEnds[k++] = static_cast<unsigned short>(e.m_vertex);
            m_edgeEnds[k++] = static_cast<unsigned short>(e.m_twin->m_vertex);
        }
        m_edgeEndCount = static_cast<unsigned short>(k / 2);
    }

    // Volume and first moments of the skeleton's faces.
    phConvexMassData mass;
    phScratchArray<float, 3 * 64> face(3 * std::max<int>(m_edgeCount, 1));
    ForEachFace([&](const phConvexSimplexEdge* first) {
        int count = 0;
        const phConvexSimplexEdge* e = first;
        do {
            const phVector& v = m_vertex[e->m_vertex];
            face[3 * count] = v.x;
            face[3 * count + 1] = v.y;
            face[3 * count + 2] = v.z;
            count++;
            e = e->m_next;
        } while (e != first);
        mass.AddInertia(count, face.Get());
    });
    float volume = static_cast<float>(mass.m_T0);
    float scale = volume < 0.001f ? 499.99997f : 0.5f / volume;
    m_centreOfMass = phVector(static_cast<float>(mass.m_T1[0]) * scale, static_cast<float>(mass.m_T1[1]) * scale,
                              static_cast<float>(mass.m_T1[2]) * scale, volume);

    // Support hints: +x, -x, +y, -y, +z, -z.
    if (m_edgeCount) {
        for (int axis = 0; axis < 3; axis++) {
            for (int side = 0; side < 2; side++) {
                phVector dir(0.0f, 0.0f, 0.0f, 0.0f);
                dir[axis] = side ? -1.0f : 1.0f;
                m_supportHint[2 * axis + side] = ClimbToSupport(m_vertex, &m_simplex[0], dir, INT_MAX);
            }
        }
    }

    // The local box from the shape's own support mapping.
    float lo[3], hi[3];
    for (int axis = 0; axis < 3; axis++) {
        phVector dir(0.0f, 0.0f, 0.0f, 0.0f);
        dir[axis] = -1.0f;
        lo[axis] = SupportVertex(dir)[axis];
        dir[axis] = 1.0f;
        hi[axis] = SupportVertex(dir)[axis];
    }
    m_boxSize = phVector((hi[0] - lo[0]) * 0.5f, (hi[1] - lo[1]) * 0.5f, (hi[2] - lo[2]) * 0.5f, 0.0f);
    m_boxOrigin = phVector((hi[0] + lo[0]) * 0.5f, (hi[1] + lo[1]) * 0.5f, (hi[2] + lo[2]) * 0.5f, 0.0f);
}

// ---- generic operations ---------------------------------------------------------

phVector phConvexCollision::SearchSupport(int i) const {
    const phVector& d = kSearchDirections[i];
    const phVector dir(d.x, d.y, d.z, 0.0f);
    if (!m_fixedSupport) return SupportVertex(dir);
    const unsigned short bit = static_cast<unsigned short>(1u << i);
    if (!(m_searchSupportsKnown & bit)) {
        m_searchSupports[i] = SupportVertex(dir);
        m_searchSupportsKnown = static_cast<unsigned short>(m_searchSupportsKnown | bit);
    }
    return m_searchSupports[i];
}

phVector phConvexCollision::SupportVertex(const phVector& dir) const {
    if (!m_vertexCount || !m_edgeCount) return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_scanVertices) {
        const int found = ScanForSupport(m_scanVertices, ScanStride(m_vertexCount), dir);
        if (found >= 0) return m_vertex[found];
    }
    const phConvexSimplexEdge* start = &m_simplex[0];
    float best = 0.0f;
    const float components[6] = {dir.x, -dir.x, dir.y, -dir.y, dir.z, -dir.z};
    for (int i = 0; i < 6; i++) {
        if (components[i] > best && m_supportHint[i]) {
            best = components[i];
            start = m_supportHint[i];
        }
    }
    return m_vertex[ClimbToSupport(m_vertex, start, dir, 128)->m_vertex];
}

void phConvexCollision::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    phVector centre = m.TransformVector(m_boxOrigin);
    phVector extent;
    for (int i = 0; i < 3; i++)
        extent[i] =
            std::fabs(m[0][i]) * m_boxSize.x + std::fabs(m[1][i]) * m_boxSize.y + std::fabs(m[2][i]) * m_boxSize.z;
    p0 = phVector(centre.x - extent[0], centre.y - extent[1], centre.z - extent[2], m.m_posit.w);
    p1 = phVector(centre.x + extent[0], centre.y + extent[1], centre.z + extent[2], m.m_posit.w);
}

void phConvexCollision::WorldVertices(const phBody& body, float* out) const {
    const phMatrix matrix = m_offset * body.m_matrix;
    for (int i = 0; i < m_vertexCount; i++) {
        const phVector p = matrix.TransformVector(m_vertex[i]);
        out[3 * i] = p.x;
        out[3 * i + 1] = p.y;
        out[3 * i + 2] = p.z;
    }
}

void phConvexCollision::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!m_vertexCount || !callback) return;
    phScratchArray<float, 3 * 256> world(3 * m_vertexCount);
    WorldVertices(body, world.Get());
    phScratchArray<float, 3 * 64> face(3 * std::max<int>(m_edgeCount, 1));
    ForEachFace([&](const phConvexSimplexEdge* first) {
        int count = 0;
        const phConvexSimplexEdge* e = first;
        do {
            std::memcpy(&face[3 * count], &world[3 * e->m_vertex], 3 * sizeof(float));
            count++;
            e = e->m_next;
        } while (e != first);
        callback(body.GetHandle(), count, face.Get(), 0);
    });
}

namespace {

// The faces of a tetrahedron (a, b, c, opposite vertex). With the
// tetrahedron oriented as the walk keeps it, (b - a) x (c - a) points away
// from the opposite vertex.
const int kTetraFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {2, 1, 3, 0}, {1, 0, 3, 2}};

// Whether face 0 of the tetrahedron faces away from vertex 3.
bool OrientedOutward(const phVector* t) { return (t[3] - t[0]).Dot((t[1] - t[0]).Cross(t[2] - t[0])) < 0.0f; }

enum WalkResult { kWalkInside, kWalkFace };

// Moves the tetrahedron over the shape's surface towards q: reports that q
// is inside it, or the face of the shape's surface that q lies beyond and
// q's distance from it (1e10 when the walk did not settle).
WalkResult SimplexWalk(const phConvexCollision& shape, phVector* t, const phVector& q, int& face, float& distance) {
    for (int iteration = 0; iteration < 128; iteration++) {
        int best = -1;
        float bestDistance = 0.0f;
        phVector bestNormal(0.0f, 0.0f, 0.0f, 0.0f);
        for (int f = 0; f < 4; f++) {
            const phVector& a = t[kTetraFaces[f][0]];
            phVector n = (t[kTetraFaces[f][1]] - a).Cross(t[kTetraFaces[f][2]] - a);
            float n2 = n.Dot(n);
            if (!(n2 > 1.0e-24f)) continue;
            n = n.Scale(1.0f / std::sqrt(n2));
            float s = (q - a).Dot(n);
            if (s > bestDistance) {
                best = f;
                bestDistance = s;
                bestNormal = n;
            }
        }
        if (best < 0) {
            distance = 0.0f;
            return kWalkInside;
        }
        const phVector& a = t[kTetraFaces[best][0]];
        phVector support = shape.SupportVertex(bestNormal);
        if (iteration == 127) {
            // Not settled: report the face only when the surface is close.
            distance = 1.0e10f;
            face = best;
            return std::fabs((support - a).Dot(bestNormal)) < 0.001f ? kWalkFace : kWalkInside;
        }
        if ((support - a).Dot(bestNormal) < 1.0e-6f) {
            face = best;
            distance = bestDistance;
            return kWalkFace;
        }
        t[kTetraFaces[best][3]] = support;
        std::swap(t[kTetraFaces[best][0]], t[kTetraFaces[best][1]]);
        if (!OrientedOutward(t)) std::swap(t[1], t[2]);
    }
    distance = 1.0e10f;
    return kWalkInside;
}

// The slab test of a segment against a box given by centre and half size.
bool SegmentTouchesBox(const phVector& p0, const phVector& p1, const phVector& centre, const phVector& half) {
    float tMin = 0.0f, tMax = 1.0f;
    for (int i = 0; i < 3; i++) {
        float lo = centre[i] - half[i], hi = centre[i] + half[i];
        float d = p1[i] - p0[i];
        if (std::fabs(d) < 1.0e-8f) {
            if (p0[i] < lo || p0[i] > hi) return false;
            continue;
        }
        float ta = (lo - p0[i]) / d, tb = (hi - p0[i]) / d;
        if (ta > tb) std::swap(ta, tb);
        tMin = std::max(tMin, ta);
        tMax = std::min(tMax, tb);
        if (tMin > tMax) return false;
    }
    return true;
}

}  // namespace

float phConvexCollision::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                 DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    if (!m_vertexCount) return kNoHit;
    if (!SegmentTouchesBox(p0, p1, m_boxOrigin, m_boxSize)) return kNoHit;

    phVector delta = p1 - p0;
    phVector dir = delta.Scale(1.0f / std::sqrt(delta.Dot(delta) + 1.0e-24f));

    // A starting tetrahedron of support points.
    phVector t[4];
    t[0] = SupportVertex(phVector(-dir.x, -dir.y, -dir.z, 0.0f));
    t[1] = SupportVertex(dir);
    int next = 1;
    if ((t[1] - t[0]).Length2() < 0.01f) {
        int i = 0;
        for (; i < 14; i++) {
            t[1] = SupportVertex(kSearchDirections[i]);
            if ((t[1] - t[0]).Length2() > 0.0001f) break;
        }
        if (i == 14) return kNoHit;
        next = i + 1;
    }
    phVector normal;
    int i = next;
    for (; i < 14; i++) {
        t[2] = SupportVertex(kSearchDirections[i]);
        normal = (t[1] - t[0]).Cross(t[2] - t[0]);
        if (normal.Dot(normal) > 0.0001f) break;
    }
    if (i >= 14) return kNoHit;
    for (i++; i < 14; i++) {
        t[3] = SupportVertex(kSearchDirections[i]);
        if (std::fabs((t[3] - t[0]).Dot(normal)) > 0.0001f) break;
    }
    if (i >= 14) return kNoHit;
    if (!OrientedOutward(t)) std::swap(t[0], t[1]);

    int face = 0;
    float distance = 0.0f;
    if (SimplexWalk(*this, t, p0, face, distance) == kWalkInside) return kNoHit;

    float param = 0.0f;
    phVector faceNormal(0.0f, 0.0f, 0.0f, 0.0f);
    float faceW = 0.0f;
    for (int step = 0; step < 128; step++) {
        const phVector& a = t[kTetraFaces[face][0]];
        const phVector& b = t[kTetraFaces[face][1]];
        faceNormal = (b - a).Cross(t[kTetraFaces[face][2]] - a);
        faceW = b.w;
        float denom = delta.Dot(faceNormal);
        distance = 1.0e10f;
        if (denom == 0.0f) break;
        float next = (a - p0).Dot(faceNormal) / denom;
        if (!(next >= param) || next > 1.0f) break;
        param = next;
        phVector q = p0 + delta.Scale(param);
        q.w = p0.w;
        if (SimplexWalk(*this, t, q, face, distance) != kWalkFace || !(distance > 1.0e-5f)) break;
    }
    if (!(distance < 0.0001f)) return kNoHit;
    phVector n = faceNormal.Normalized();
    n.w = faceW;
    contact.m_normal = n;
    contact.m_faceAttribute = static_cast<long long>(GetUserId());
    return param;
}

int phConvexCollision::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                  phVector* contacts) const {
    if (!m_vertexCount || !m_edgeCount) return 0;
    float d = -normal.Dot(point);
    phScratchArray<float, 256> distance(m_vertexCount);
    bool above = false, below = false;
    for (int i = 0; i < m_vertexCount; i++) {
        distance[i] = normal.Dot(m_vertex[i]) + d;
        above |= distance[i] > 0.0f;
        below |= distance[i] < 0.0f;
    }
    // A plane that misses or only touches the shape cuts no polygon.
    if (!above || !below) return 0;
    phScratchArray<phVector, 64> polygon(m_edgeCount / 2 + m_vertexCount + 1);
    int n =
        m_edgeEnds
            ? phPlaneSection(m_vertex, m_vertexCount, m_edgeEnds, m_edgeEndCount, distance.Get(), normal, polygon.Get())
            : phPlaneSection(m_vertex, m_vertexCount, m_simplex, m_edgeCount, distance.Get(), normal, polygon.Get());

    // At most 12: remove the point whose triangle with its neighbours has
    // the smallest area along the normal, again and again.
    while (n > 12) {
        int victim = 0;
        float smallest = 0.0f;
        for (int i = 0; i < n; i++) {
            const phVector& prev = polygon[(i + n - 1) % n];
            const phVector& next = polygon[(i + 1) % n];
            float area = std::fabs(normal.Dot((prev - polygon[i]).Cross(next - polygon[i])));
            if (i == 0 || area < smallest) {
                smallest = area;
                victim = i;
            }
        }
        for (int i = victim; i < n - 1; i++) polygon[i] = polygon[i + 1];
        n--;
    }
    for (int i = 0; i < n; i++) contacts[i] = polygon[i];
    return n;
}

namespace {

// A number that grows with the angle of (x, y) as atan2 does, over the same
// range and with the same answers on signed zeros (-2 for atan2's -pi, 2
// for pi), cheap to compute; not a number where both are zero or either
// is not finite.
inline float PseudoAngle(float x, float y) {
    const float p = y / (std::fabs(x) + std::fabs(y));
    if (!std::signbit(x)) return p;
    return std::signbit(y) ? -2.0f - p : 2.0f - p;
}

}  // namespace

void phSortByAngle(const float* xy, int count, int* order) {
    for (int i = 0; i < count; i++) order[i] = i;
    // Beyond 16 points std::sort stops being an insertion sort, and points
    // that are not numbers compare as nothing else does: there the order
    // is the one std::sort makes of atan2's angles, as it always was.
    auto asEver = [&] {
        phScratchArray<float, 64> angle(count);
        for (int i = 0; i < count; i++) angle[i] = std::atan2(xy[2 * i + 1], xy[2 * i]);
        std::sort(order, order + count, [&](int a, int b) { return angle[a] < angle[b]; });
    };
    if (count > 16) return asEver();
    float key[16];
    for (int i = 0; i < count; i++) {
        const float x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y) || (x == 0.0f && y == 0.0f)) return asEver();
        key[i] = PseudoAngle(x, y);
    }
    // Insertion sorts: stable, as std::sort is on so few.
    auto insertion = [](float* keys, int* items, int n) {
        for (int i = 1; i < n; i++) {
            const float k = keys[i];
            const int item = items[i];
            int j = i;
            for (; j > 0 && k < keys[j - 1]; j--) {
                keys[j] = keys[j - 1];
                items[j] = items[j - 1];
            }
            keys[j] = k;
            items[j] = item;
        }
    };
    insertion(key, order, count);
    // The pseudo-angle grows at least half and at most as fast as the
    // angle, and it and atan2 each carry under 1e-6 of rounding: keys
    // further apart than kTie stand in atan2's order. A run of keys closer
    // than that goes back to its given order and is sorted by atan2 itself.
    constexpr float kTie = 1.0e-5f;
    for (int i = 0; i < count;) {
        int j = i + 1;
        while (j < count && key[j] - key[j - 1] <= kTie) j++;
        if (j - i > 1) {
            std::sort(order + i, order + j);
            float angle[16];
            for (int k = i; k < j; k++) angle[k - i] = std::atan2(xy[2 * order[k] + 1], xy[2 * order[k]]);
            insertion(angle, order + i, j - i);
        }
        i = j;
    }
}

namespace {

// The section's points (count of them, in `points`) counter-clockwise
// about the normal, repeats dropped, into `out`.
int OrderSection(phVector* points, int count, const phVector& normal, phVector* out) {
    if (!count) return 0;

    // Counter-clockwise about the normal, around the points' mean.
    phVector centre(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; i++) centre += points[i];
    centre = centre.Scale4(1.0f / static_cast<float>(count));
    phVector u = std::fabs(normal.x) < 0.57735f ? phVector(1.0f, 0.0f, 0.0f, 0.0f).Cross(normal)
                                                : phVector(0.0f, 1.0f, 0.0f, 0.0f).Cross(normal);
    u = u.Normalized();
    phVector v = normal.Cross(u);
    phScratchArray<float, 64> across(2 * count);
    phScratchArray<int, 64> order(count);
    for (int i = 0; i < count; i++) {
        phVector r = points[i] - centre;
        across[2 * i] = r.Dot(u);
        across[2 * i + 1] = r.Dot(v);
    }
    phSortByAngle(across.Get(), count, order.Get());

    int n = 0;
    for (int i = 0; i < count; i++) {
        const phVector& p = points[order[i]];
        if (n && (p - out[n - 1]).Length2() < 1.0e-8f) continue;
        out[n++] = p;
    }
    if (n > 1 && (out[n - 1] - out[0]).Length2() < 1.0e-8f) n--;
    return n;
}

// Each vertex's side as a bit (1 above, 2 below, none on the plane or not a
// number): an edge crosses when its ends hold both bits.
void SideBits(const float* distance, int vertexCount, unsigned char* side) {
    for (int i = 0; i < vertexCount; i++)
        side[i] = static_cast<unsigned char>((distance[i] > 0.0f ? 1 : 0) | (distance[i] < 0.0f ? 2 : 0));
}

}  // namespace

int phPlaneSection(const phVector* vertices, int vertexCount, const phConvexSimplexEdge* edges, int edgeCount,
                   const float* distance, const phVector& normal, phVector* out) {
    phScratchArray<phVector, 64> points(edgeCount / 2 + vertexCount + 1);
    int count = 0;
    // Few edges cross: that test first, then each edge once (at its first
    // half edge).
    phScratchArray<unsigned char, 64> side(vertexCount);
    SideBits(distance, vertexCount, side.Get());
    for (int i = 0; i < edgeCount; i++) {
        const phConvexSimplexEdge& e = edges[i];
        const int v0 = e.m_vertex, v1 = e.m_twin->m_vertex;
        if ((side[v0] | side[v1]) != 3 || &e > e.m_twin) continue;
        if (side[v0] == 1)
            points[count++] = phPlaneCrossing(vertices[v0], vertices[v1], normal, distance[v0]);
        else
            points[count++] = phPlaneCrossing(vertices[v1], vertices[v0], normal, distance[v1]);
    }
    for (int i = 0; i < vertexCount; i++)
        if (distance[i] == 0.0f) points[count++] = vertices[i];
    return OrderSection(points.Get(), count, normal, out);
}

int phPlaneSection(const phVector* vertices, int vertexCount, const unsigned short* edgeEnds, int edgeCount,
                   const float* distance, const phVector& normal, phVector* out) {
    phScratchArray<phVector, 64> points(edgeCount + vertexCount + 1);
    int count = 0;
    phScratchArray<unsigned char, 64> side(vertexCount);
    SideBits(distance, vertexCount, side.Get());
    for (int i = 0; i < edgeCount; i++) {
        const int v0 = edgeEnds[2 * i], v1 = edgeEnds[2 * i + 1];
        if ((side[v0] | side[v1]) != 3) continue;
        if (side[v0] == 1)
            points[count++] = phPlaneCrossing(vertices[v0], vertices[v1], normal, distance[v0]);
        else
            points[count++] = phPlaneCrossing(vertices[v1], vertices[v0], normal, distance[v1]);
    }
    for (int i = 0; i < vertexCount; i++)
        if (distance[i] == 0.0f) points[count++] = vertices[i];
    return OrderSection(points.Get(), count, normal, out);
}

// ---- edge tables ---------------------------------------------------------------

int phBuildConvexEdgeTable(const int* faceSizes, int faceCount, const int* indices, phConvexSimplexEdge* edges) {
    struct HalfEdge {
        long long key;
        int origin, destination;
        int face, position;  // face number and the index of its origin in the face
    };
    int total = 0;
    for (int f = 0; f < faceCount; f++) total += faceSizes[f];
    phScratchArray<HalfEdge, 128> half(total);
    phScratchArray<int, 32> faceStart(faceCount);
    int k = 0;
    for (int f = 0; f < faceCount; f++) {
        faceStart[f] = k;
        for (int i = 0; i < faceSizes[f]; i++) {
            int origin = indices[k];
            int destination = indices[faceStart[f] + (i + 1) % faceSizes[f]];
            half[k] = HalfEdge{(static_cast<long long>(destination) << 32) + origin, origin, destination, f, i};
            k++;
        }
    }
    // Edge order: ascending key.
    phScratchArray<int, 128> order(total);
    for (int i = 0; i < total; i++) order[i] = i;
    std::sort(order.Get(), order.Get() + total, [&](int a, int b) { return half[a].key < half[b].key; });
    phScratchArray<int, 128> number(total);  // input half edge -> table index
    for (int i = 0; i < total; i++) {
        if (i && half[order[i]].key == half[order[i - 1]].key) return 0;  // an edge used twice
        number[order[i]] = i;
    }
    auto find = [&](long long key) {
        int lo = 0, hi = total - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            long long k2 = half[order[mid]].key;
            if (k2 == key) return mid;
            if (k2 < key)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    };
    for (int i = 0; i < total; i++) {
        const HalfEdge& h = half[i];
        int twin = find((static_cast<long long>(h.origin) << 32) + h.destination);
        if (twin < 0) return 0;  // open mesh
        int size = faceSizes[h.face];
        int next = faceStart[h.face] + (h.position + 1) % size;
        int prev = faceStart[h.face] + (h.position + size - 1) % size;
        phConvexSimplexEdge& e = edges[number[i]];
        e.m_vertex = h.origin;
        e.m_twin = &edges[twin];
        e.m_next = &edges[number[next]];
        e.m_prev = &edges[number[prev]];
    }
    return total;
}
