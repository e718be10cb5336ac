#include "collision/phCollisionSphere.h"

#include "collision/phContactPoint.h"
#include "collision/phSphereTessellation.h"
#include "core/phMemory.h"
#include "core/phWeld.h"
#include "world/phBody.h"

#include <xmmintrin.h>
#include <algorithm>
#include <cmath>

int phCollisionSphere::s_instanceCount = 0;
phVector phCollisionSphere::s_unitVertex[18];
phConvexSimplexEdge phCollisionSphere::s_edges[96];

namespace {

const phVector kOctahedron[6] = {phVector(1.0f, 0.0f, 0.0f, 1.0f), phVector(-1.0f, 0.0f, 0.0f, 1.0f),
                                 phVector(0.0f, 1.0f, 0.0f, 1.0f), phVector(0.0f, -1.0f, 0.0f, 1.0f),
                                 phVector(0.0f, 0.0f, 1.0f, 1.0f), phVector(0.0f, 0.0f, -1.0f, 1.0f)};

// The octahedron's eight faces, wound outward: one per octant, the three
// axis vertices of that octant.
void OctahedronFace(int octant, int face[3]) {
    int sx = (octant & 1) ? -1 : 1, sy = (octant & 2) ? -1 : 1, sz = (octant & 4) ? -1 : 1;
    int x = sx > 0 ? 0 : 1, y = sy > 0 ? 2 : 3, z = sz > 0 ? 4 : 5;
    face[0] = x;
    if (sx * sy * sz > 0) {
        face[1] = y;
        face[2] = z;
    } else {
        face[1] = z;
        face[2] = y;
    }
}

// The shared skeleton: the octahedron split once (32 triangles), its
// vertices welded into 18.
void BuildUnitSphere(phVector* unitVertex, phConvexSimplexEdge* edges) {
    float points[32 * 3 * 3];
    int count = 0;
    auto collect = [&](const phVector& a, const phVector& b, const phVector& c) {
        for (const phVector* p : {&a, &b, &c}) {
            points[3 * count] = p->x;
            points[3 * count + 1] = p->y;
            points[3 * count + 2] = p->z;
            count++;
        }
    };
    for (int octant = 0; octant < 8; octant++) {
        int face[3];
        OctahedronFace(octant, face);
        phSubdivideOnSphere(kOctahedron[face[0]], kOctahedron[face[1]], kOctahedron[face[2]], 1, collect);
    }
    int indices[96];
    int unique = phVertexListToIndexList(points, 12, 12, 0, 96, indices, 0.001f);
    for (int i = 0; i < unique && i < 18; i++) unitVertex[i] = phVector(points + 3 * i, 1.0f);
    int sizes[32];
    std::fill(sizes, sizes + 32, 3);
    phBuildConvexEdgeTable(sizes, 32, indices, edges);
}

}  // namespace

// ---- the grid's table --------------------------------------------------------------

namespace {

// The cell's four corners, (lat0, lon0), (lat0 + step, lon0), (lat0, lon0 +
// step) and (lat0 + step, lon0 + step), from the first corner's sines and
// cosines and the step's; the corner furthest along dir wins, the first of
// equals. Shared by the table and the direct support so both stay bit equal.
phVector BestCellCorner(const phVector& dir, float radius, float sinLat0, float cosLat0, float sinLon0, float cosLon0,
                        float cosStep, float sinStep) {
    const float sinLat1 = sinLat0 * cosStep + cosLat0 * sinStep;
    const float cosLat1 = cosLat0 * cosStep - sinLat0 * sinStep;
    const float sinLon1 = sinLon0 * cosStep + cosLon0 * sinStep;
    const float cosLon1 = cosLon0 * cosStep - sinLon0 * sinStep;
    // Corner k in lane k (latitude k & 1, longitude k >> 1), each product
    // and sum in the order of the scalar formula: x = r sin(lat), y = (r
    // cos(lat)) sin(lon), z = (r cos(lat)) cos(lon), (x dx + y dy) + z dz.
    const __m128 r = _mm_set1_ps(radius);
    const __m128 x = _mm_mul_ps(r, _mm_setr_ps(sinLat0, sinLat1, sinLat0, sinLat1));
    const __m128 rc = _mm_mul_ps(r, _mm_setr_ps(cosLat0, cosLat1, cosLat0, cosLat1));
    const __m128 y = _mm_mul_ps(rc, _mm_setr_ps(sinLon0, sinLon0, sinLon1, sinLon1));
    const __m128 z = _mm_mul_ps(rc, _mm_setr_ps(cosLon0, cosLon0, cosLon1, cosLon1));
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(dir.x)), _mm_mul_ps(y, _mm_set1_ps(dir.y))),
                                _mm_mul_ps(z, _mm_set1_ps(dir.z)));
    // The corners in turn, a later one winning only when strictly further
    // (the first of equals; a corner that is not a number never wins, nor
    // loses its place to one that compares with it): without branches, a
    // turn the processor could not foresee.
    __m128 bestDot = d;
    __m128 best = _mm_setzero_ps();
    const __m128 later[3] = {_mm_shuffle_ps(d, d, _MM_SHUFFLE(1, 1, 1, 1)),
                             _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 2, 2, 2)),
                             _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3))};
    for (int k = 1; k < 4; k++) {
        const __m128 further = _mm_cmpgt_ss(later[k - 1], bestDot);
        bestDot = _mm_or_ps(_mm_and_ps(further, later[k - 1]), _mm_andnot_ps(further, bestDot));
        best = _mm_or_ps(_mm_and_ps(further, _mm_set_ss(static_cast<float>(k))), _mm_andnot_ps(further, best));
    }
    const int k = _mm_cvtt_ss2si(best);
    alignas(16) float xs[4], ys[4], zs[4];
    _mm_store_ps(xs, x);
    _mm_store_ps(ys, y);
    _mm_store_ps(zs, z);
    return phVector(xs[k], ys[k], zs[k], 0.0f);
}

}  // namespace

namespace {

// Comparisons closer than this (in sines, so in radians at least) are left
// to the arc functions: their results and the products with the step carry
// rounding of under 2e-6 rad.
constexpr float kSureMargin = 2.0e-5f;

// atan2(y, x) to within 2e-5 rad, for a first guess of the cell.
inline float RoughAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float a = std::min(ax, ay) / std::max(ax, ay);
    const float s = a * a;
    float r = ((-0.0464964749f * s + 0.15931422f) * s - 0.327622764f) * s * a + a;
    if (ay > ax) r = 1.57079637f - r;
    if (x < 0.0f) r = 3.14159274f - r;
    return y < 0.0f ? -r : r;
}

// asin(x) for x in [-1, 1] to within 1e-4 rad.
inline float RoughAsin(float x) {
    const float ax = std::fabs(x);
    const float r =
        1.57079637f - std::sqrt(1.0f - ax) * (1.5707288f + ax * (-0.2121144f + ax * (0.0742610f - ax * 0.0187293f)));
    return x < 0.0f ? -r : r;
}

}  // namespace

phArcGrid::phArcGrid(float step) {
    m_step = step;
    m_invStep = 1.0f / step;
    m_cosStep = std::cos(step);
    m_sinStep = std::sin(step);
    // atan2 reaches pi: cell floor(pi / step) and the next one's edge, and
    // a spare either side.
    m_half = static_cast<int>(std::min(std::max(3.14159274f * m_invStep, 0.0f), 4096.0f)) + 3;
    const int count = 2 * m_half + 1;
    m_block = static_cast<float*>(phMalloc(2 * static_cast<std::size_t>(count) * sizeof(float)));
    m_sin = m_block + m_half;
    m_cos = m_block + count + m_half;
    for (int k = -m_half; k <= m_half; k++) {
        // As FacetedSupport turns a cell number into its angle.
        const float angle = step * static_cast<float>(k);
        m_sin[k] = std::sin(angle);
        m_cos[k] = std::cos(angle);
    }
}

phArcGrid::~phArcGrid() { phFree(m_block); }

bool phArcGrid::LongitudeCell(float y, float z, int& k) const {
    // angle(y, z) - grid angle k has the sign of y cos - z sin while the
    // two are less than half a turn apart; the cells at the seam where
    // atan2 turns from pi to -pi go the long way.
    const float rho2 = y * y + z * z;
    if (!(rho2 > 1.0e-20f)) return false;
    const float guess = RoughAtan2(y, z) * m_invStep;
    if (!(std::fabs(guess) < static_cast<float>(m_half))) return false;  // not a number too
    k = static_cast<int>(std::floor(guess));
    if (k <= 2 - m_half || k >= m_half - 3) return false;
    const float margin2 = kSureMargin * kSureMargin * rho2;
    for (int tries = 0; tries < 3; tries++) {
        const float below = y * m_cos[k] - z * m_sin[k];
        const float above = y * m_cos[k + 1] - z * m_sin[k + 1];
        if (below > 0.0f && above < 0.0f) return below * below > margin2 && above * above > margin2;
        if (below <= 0.0f) {
            if (below * below <= margin2) return false;
            k--;
        } else {
            if (above * above <= margin2) return false;
            k++;
        }
        if (k <= 2 - m_half || k >= m_half - 3) return false;
    }
    return false;
}

bool phArcGrid::LatitudeCell(float x, int& k) const {
    // asin grows with x: the cell is the last grid angle whose sine is at
    // most x.
    if (!(x > -0.9999f && x < 0.9999f)) return false;
    k = static_cast<int>(std::floor(RoughAsin(x) * m_invStep));
    for (int tries = 0; tries < 3; tries++) {
        if (k <= -m_half || k + 1 >= m_half) return false;
        const float below = x - m_sin[k], above = m_sin[k + 1] - x;
        if (below > kSureMargin && above > kSureMargin) return true;
        if (below >= -kSureMargin && above >= -kSureMargin) return false;
        k += below < 0.0f ? -1 : 1;
    }
    return false;
}

phVector phArcGrid::Support(const phVector& dir, float radius) const {
    if (dir.x > 0.9998f) return phVector(radius, 0.0f, 0.0f, 0.0f);
    if (dir.x < -0.9998f) return phVector(-radius, 0.0f, 0.0f, 0.0f);
    int lon, lat;
    if (!LatitudeCell(dir.x, lat) || !LongitudeCell(dir.y, dir.z, lon))
        return phCollisionSphere::FacetedSupport(dir, radius, m_step, m_invStep, m_cosStep, m_sinStep);
    // From here as FacetedSupport, with the table's sines and cosines.
    return BestCellCorner(dir, radius, m_sin[lat], m_cos[lat], m_sin[lon], m_cos[lon], m_cosStep, m_sinStep);
}

// ---- sphere ---------------------------------------------------------------------------

phCollisionSphere::phCollisionSphere(unsigned signature, float radius, const phMatrix& offset)
    : phConvexCollision(signature, offset, kSphere), m_grid(CalculateArcStep(radius)) {
    // The ellipse and the point, made as spheres, have fixed supports too.
    m_fixedSupport = true;
    m_radius = radius;
    m_step = CalculateArcStep(radius);
    m_invStep = 1.0f / m_step;
    m_cosStep = std::cos(m_step);
    m_sinStep = std::sin(m_step);
    m_edgeCount = 96;
    m_vertexCount = 18;
    m_vertex = m_scaled;
    if (s_instanceCount == 0) BuildUnitSphere(s_unitVertex, s_edges);
    for (int i = 0; i < 18; i++) {
        m_scaled[i] = s_unitVertex[i].Scale(radius);
        m_scaled[i].w = s_unitVertex[i].w;
    }
    s_instanceCount++;
    m_simplex = s_edges;
    ConvexCollisionSetup();
}

phCollisionSphere::~phCollisionSphere() {
    s_instanceCount--;
    m_vertex = nullptr;
    m_simplex = nullptr;
}

unsigned phCollisionSphere::CalculateSignature() const { return MakeSignature(kSphere, &m_radius, 1, m_offset); }

phVector phCollisionSphere::SupportVertex(const phVector& dir) const { return m_grid.Support(dir, m_radius); }

phVector phCollisionSphere::FacetedSupport(const phVector& dir, float radius, float step, float invStep, float cosStep,
                                           float sinStep) {
    if (dir.x > 0.9998f) return phVector(radius, 0.0f, 0.0f, 0.0f);
    if (dir.x < -0.9998f) return phVector(-radius, 0.0f, 0.0f, 0.0f);
    float lon = std::atan2(dir.y, dir.z);
    float lat = std::asin(std::max(-1.0f, std::min(1.0f, dir.x)));
    float lon0 = step * std::floor(lon * invStep);
    float lat0 = step * std::floor(lat * invStep);
    return BestCellCorner(dir, radius, std::sin(lat0), std::cos(lat0), std::sin(lon0), std::cos(lon0), cosStep,
                          sinStep);
}

void phCollisionSphere::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    p0 = phVector(m.m_posit.x - m_radius, m.m_posit.y - m_radius, m.m_posit.z - m_radius, 1.0f);
    p1 = phVector(m.m_posit.x + m_radius, m.m_posit.y + m_radius, m.m_posit.z + m_radius, 1.0f);
}

float phCollisionSphere::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                 DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    phVector d = p1 - p0;
    float a = d.Dot(d);
    float b = 2.0f * p0.Dot(d);
    float c = p0.Dot(p0) - m_radius * m_radius;
    float disc = b * b - 4.0f * a * c;
    if (!(disc > 0.0f)) return kNoHit;
    float t = (-b - std::sqrt(disc)) / (2.0f * a);
    if (t < 0.0f) return kNoHit;  // also a start inside the sphere
    if (t >= 1.0f) return t;      // the segment ends short: no contact written
    phVector n = (p0 + d.Scale(t)).Normalized();
    n.w = p0.w;
    contact.m_normal = n;
    contact.m_faceAttribute = static_cast<long long>(GetUserId());
    return t;
}

int phCollisionSphere::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                  phVector* contacts) const {
    contacts[0] = normal.Scale(normal.Dot(point));
    return 1;
}

void phCollisionSphere::DebugTessellation(const phBody& body, const phMatrix& offset,
                                          DynCollisionIterator callback) const {
    if (!callback) return;
    phMatrix matrix = offset * body.m_matrix;
    auto emit = [&](const phVector& a, const phVector& b, const phVector& c) {
        float face[9];
        int k = 0;
        for (const phVector* p : {&a, &b, &c}) {
            phVector q = matrix.TransformVector(p->Scale(m_radius));
            face[k++] = q.x;
            face[k++] = q.y;
            face[k++] = q.z;
        }
        callback(body.GetHandle(), 3, face, 0);
    };
    for (int octant = 0; octant < 8; octant++) {
        int face[3];
        OctahedronFace(octant, face);
        phSubdivideOnSphere(kOctahedron[face[0]], kOctahedron[face[1]], kOctahedron[face[2]], 3, emit);
    }
}

void phCollisionSphere::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    DebugTessellation(body, m_offset, callback);
}

// ---- ellipse --------------------------------------------------------------------

phCollisionEllipse::phCollisionEllipse(unsigned signature, float rx, float ry, float rz, const phMatrix& offset)
    : phCollisionSphere(signature, 1.0f, offset) {
    m_radii = phVector(rx, ry, rz, 1.0f);
    m_invRadii = phVector(1.0f / rx, 1.0f / ry, 1.0f / rz, 1.0f);
    m_typeCode = kEllipse;
}

unsigned phCollisionEllipse::CalculateSignature() const {
    const float sizes[3] = {m_radii.x, m_radii.y, m_radii.z};
    return MakeSignature(kEllipse, sizes, 3, m_offset);
}

phMatrix phCollisionEllipse::Stretch(const phMatrix& m) const {
    return phMatrix(m.m_front.Scale4(m_radii.x), m.m_up.Scale4(m_radii.y), m.m_right.Scale4(m_radii.z), m.m_posit);
}

phVector phCollisionEllipse::SupportVertex(const phVector& dir) const {
    phVector d = phVector(dir.x * m_radii.x, dir.y * m_radii.y, dir.z * m_radii.z, 0.0f).Normalized();
    phVector s = phCollisionSphere::SupportVertex(d);
    return phVector(s.x * m_radii.x, s.y * m_radii.y, s.z * m_radii.z, 1.0f);
}

void phCollisionEllipse::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    phConvexCollision::CalcAABB(Stretch(m), p0, p1);
}

void phCollisionEllipse::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    DebugTessellation(body, Stretch(m_offset), callback);
}

float phCollisionEllipse::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return 1.2f;
    phVector u0(p0.x * m_invRadii.x, p0.y * m_invRadii.y, p0.z * m_invRadii.z, 1.0f);
    phVector u1(p1.x * m_invRadii.x, p1.y * m_invRadii.y, p1.z * m_invRadii.z, 1.0f);
    float t = phCollisionSphere::RayCast(u0, u1, contact, nullptr, body, userData);
    if (t >= 0.0f && t < 1.0f) {
        // The unit sphere's normal carried to the ellipsoid's surface.
        const phVector& n = contact.m_normal;
        phVector e = phVector(n.x * m_invRadii.x, n.y * m_invRadii.y, n.z * m_invRadii.z, 0.0f).Normalized();
        e.w = n.w;
        contact.m_normal = e;
    }
    return t;
}

int phCollisionEllipse::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                                   phVector* contacts) const {
    phVector stretched(normal.x * m_radii.x, normal.y * m_radii.y, normal.z * m_radii.z, 0.0f);
    float k = normal.Dot(point) / stretched.Dot(stretched);
    contacts[0] = phVector(m_radii.x * m_radii.x * normal.x * k, m_radii.y * m_radii.y * normal.y * k,
                           m_radii.z * m_radii.z * normal.z * k, 1.0f);
    return 1;
}

// ---- point --------------------------------------------------------------------------

phCollisionPoint::phCollisionPoint(unsigned signature) : phCollisionSphere(signature, 1.0f, phGetIdentityMatrix()) {}

void phCollisionPoint::CalculateInertia(phVector& inertia, phVector& origin) const {
    inertia.x = inertia.y = inertia.z = 0.0f;
    origin.x = origin.y = origin.z = 0.0f;
}
