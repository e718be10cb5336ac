/*
 * Answers box, ray and debug queries for a mesh by forwarding them to the owner's callbacks, and
 * runs the per-face tests of the narrow phase. The soup holds only a box, the user data and one
 * scratch polygon. SetFace points that polygon at a face, then a quick test or the sphere test
 * computes the normal and copies the vertices into m_localFace. Support, plane section and contact
 * filtering read this copied state rather than the caller's arrays, so they are meaningful only
 * after a test has returned 1.
 */
#include "collision/phCollisionPolygonalSoup.h"

#include "collision/phContactPoint.h"
#include "world/phBody.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// ---- the soup ---------------------------------------------------------------------

phCollisionPolygonalSoup::phCollisionPolygonalSoup(void* userData, DynUserMeshCollisionCollideCallback collideCallback,
                                                   DynUserMeshCollisionRayHitCallback rayHitCallback,
                                                   DynUserMeshCollisionDestroyCallback destroyCallback)
    : phCollision(0, phGetIdentityMatrix(), kPolygonalSoup),
      m_userData(userData),
      m_collideCallback(collideCallback),
      m_destroyCallback(destroyCallback),
      m_rayHitCallback(rayHitCallback),
      m_polygon(new phCollisionConvexPolygon()) {
    const phVector zero(0.0f, 0.0f, 0.0f, 1.0f);
    // Until the owner sets a real box, CalcAABB yields a single point at the transformed origin.
    SetBoundingBox(zero, zero);
}

phCollisionPolygonalSoup::~phCollisionPolygonalSoup() {
    m_polygon->Release();
    if (m_destroyCallback) m_destroyCallback(m_userData);
}

// The corners may come in any order, as each axis is sorted separately. Corners (4,0,0) and
// (-2,6,2) give min (-2,0,0), max (4,6,2), half size (3,3,1) and centre (1,3,1). The subtraction
// and sum disturb w, hence the resets to 1.
void phCollisionPolygonalSoup::SetBoundingBox(const phVector& p0, const phVector& p1) {
    m_boxMin = phVector(std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fmin(p0.z, p1.z), 1.0f);
    m_boxMax = phVector(std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y), std::fmax(p0.z, p1.z), 1.0f);
    m_boxSize = (m_boxMax - m_boxMin).Scale(0.5f);
    m_boxSize.w = 1.0f;
    m_boxOrigin = (m_boxMax + m_boxMin).Scale(0.5f);
    m_boxOrigin.w = 1.0f;
}

unsigned phCollisionPolygonalSoup::GetUserId() const {
    // With 64-bit pointers the upper half is dropped, so two different user data pointers can
    // share an id.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_userData));
}

void phCollisionPolygonalSoup::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    phVector c = m.TransformVector(m_boxOrigin);
    phVector e;
    // The world half extent on axis j sums the box's half sizes weighted by the absolute j
    // components of the matrix rows. A box with half sizes (1,1,1) turned 45 degrees about z gets
    // 0.707 + 0.707 = 1.414 in x and y, and 1 in z.
    for (int j = 0; j < 3; j++)
        e[j] = std::fabs(m[0][j]) * m_boxSize.x + std::fabs(m[1][j]) * m_boxSize.y + std::fabs(m[2][j]) * m_boxSize.z;
    p0 = phVector(c.x - e.x, c.y - e.y, c.z - e.z, m.m_posit.w);
    p1 = phVector(c.x + e.x, c.y + e.y, c.z + e.z, m.m_posit.w);
}

void phCollisionPolygonalSoup::DebugCollision(const phBody& body, DynCollisionIterator callback) const {
    if (!m_collideCallback || !callback) return;
    // The request is large (it carries face storage); keep it off the stack.
    DynUserMeshCollideDesc* request = static_cast<DynUserMeshCollideDesc*>(phMalloc(sizeof(DynUserMeshCollideDesc)));
    // Raw memory has no constructed fields; zeroing gives the callback null arrays and a face
    // count of 0 to start from.
    std::memset(static_cast<void*>(request), 0, sizeof(DynUserMeshCollideDesc));
    request->m_userData = m_userData;
    request->m_polySoupBody = body.GetHandle();
    request->m_debugCallback = callback;
    m_collideCallback(request);
    // The request dies here, so the callback must not keep its address.
    phFree(request);
}

float phCollisionPolygonalSoup::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                                        DynWorldRayPrefilterCallback prefilter, const phBody* body,
                                        void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    if (!m_rayHitCallback) return kNoHit;
    DynUserMeshRayHitDesc request;
    request.m_p0 = p0;
    request.m_p1 = p1;
    // A callback that reports a hit without writing a normal leaves a zero vector, not stack
    // garbage.
    request.m_normalOut = phVector(0.0f, 0.0f, 0.0f, 0.0f);
    request.m_userIdOut = 0;
    request.m_userData = m_userData;
    float t = m_rayHitCallback(&request);
    // Only a hit within the segment is reported; an answer that is not a
    // finite number is a miss.
    if (!std::isfinite(t)) return kNoHit;
    if (t >= 0.0f && t <= 1.0f) {
        contact.m_normal = request.m_normalOut;
        // Going through unsigned stops sign extension: an attribute of -1 is stored as 4294967295,
        // with the high word 0.
        contact.m_faceAttribute = static_cast<long long>(static_cast<unsigned>(request.m_userIdOut));
    }
    // Values below 0 or above 1 are passed on as they are, with the contact untouched.
    return t;
}

void phCollisionPolygonalSoup::CalculateInertia(phVector& inertia, phVector& origin) const {
    inertia.x = inertia.y = inertia.z = 0.0f;
    origin.x = origin.y = origin.z = 0.0f;
}

// ---- the convex polygon ----------------------------------------------------------------

phCollisionPolygonalSoup::phCollisionConvexPolygon::phCollisionConvexPolygon()
    : phConvexCollision(kSignature, phGetIdentityMatrix(), kConvexPolygon),
      m_normal(0.0f, 1.0f, 0.0f, 1.0f),
      m_boxP0(0.0f, 0.0f, 0.0f, 1.0f),
      m_boxP1(0.0f, 0.0f, 0.0f, 1.0f),
      m_count(0),
      m_stride(3),
      m_indices(nullptr),
      m_faceArray(nullptr) {
    // SupportVertex reads entry 0 even when no face has been copied, so the array must hold
    // defined values from the start.
    std::memset(static_cast<void*>(m_localFace), 0, sizeof m_localFace);
}

void phCollisionPolygonalSoup::phCollisionConvexPolygon::CalculateInertia(phVector& inertia, phVector& origin) const {
    inertia.x = inertia.y = inertia.z = 0.0f;
    origin.x = origin.y = origin.z = 0.0f;
}

phVector phCollisionPolygonalSoup::phCollisionConvexPolygon::FaceVertex(int i) const {
    // The stride counts floats, not bytes: index 5 with stride 3 starts at float 15. Widening
    // before the multiplication keeps large meshes from overflowing int.
    return phVector(m_faceArray + static_cast<std::ptrdiff_t>(m_indices[i]) * m_stride, 1.0f);
}

phVector phCollisionPolygonalSoup::phCollisionConvexPolygon::FaceNormal() const {
    phVector q0 = FaceVertex(0), q1 = FaceVertex(1), q2 = FaceVertex(2);
    phVector n = (q1 - q0).Cross(q2 - q1);
    // The tiny bias avoids a division by zero: three collinear vertices give a zero normal instead
    // of NaN.
    n = n.Scale(1.0f / std::sqrt(n.Dot(n) + 1.0e-24f));
    n.w = 1.0f;
    return n;
}

bool phCollisionPolygonalSoup::phCollisionConvexPolygon::CopyFace(bool withW) {
    // The upper limit protects the fixed local array. On refusal the previous copy stays in place.
    if (m_count < 3 || m_count > kMaxVertices || !m_faceArray || !m_indices) return false;
    for (int i = 0; i < m_count; i++) {
        phVector v = FaceVertex(i);
        m_localFace[i].x = v.x;
        m_localFace[i].y = v.y;
        m_localFace[i].z = v.z;
        // Without withW, w keeps whatever an earlier copy left there, or the constructor's zero.
        if (withW) m_localFace[i].w = 1.0f;
    }
    return true;
}

phVector phCollisionPolygonalSoup::phCollisionConvexPolygon::SupportVertex(const phVector& dir) const {
    int best = 0;
    float bestDot = m_localFace[0].Dot(dir);
    for (int i = 1; i < m_count && i < kMaxVertices; i++) {
        float d = m_localFace[i].Dot(dir);
        if (d > bestDot) {
            bestDot = d;
            best = i;
        }
    }
    return m_localFace[best];
}

// Walks the edges starting with the one from the last vertex to the first, and expects a unit n.
// Signed distances (2, 2, -1) give a crossing, two pushed vertices and another crossing: four
// points from a triangle. For a convex face, out therefore needs room for one point more than the
// face has vertices.
int phCollisionPolygonalSoup::phCollisionConvexPolygon::CalculatePlaneIntersection(const phVector& n, const phVector& p,
                                                                                   phVector* out) const {
    const int count = m_count < kMaxVertices ? m_count : kMaxVertices;
    if (count <= 0) return 0;
    // Within about 0.8 degrees of parallel the crossings would be ill-conditioned, so the vertices
    // are returned unprojected.
    if (std::fabs(n.Dot(m_normal)) > 0.9999f) {
        for (int i = 0; i < count; i++) out[i] = m_localFace[i];
        return count;
    }
    const float d = -n.Dot(p);
    int emitted = 0;
    auto emit = [&](const phVector& q) {
        // Points closer than 1e-4 to the previous one are dropped, for instance when a vertex on
        // the plane is reached from both of its edges.
        if (emitted && (q - out[emitted - 1]).Length2() < 1.0e-8f) return;
        out[emitted++] = q;
    };
    auto crossing = [&](const phVector& a, const phVector& b, float sa) {
        phVector ab = b - a;
        float denom = n.Dot(ab);
        // Keeps the sign while bounding the divisor away from zero. With distances 2 and -1, denom
        // is -3 and the point lies 2/3 of the way from a to b.
        if (std::fabs(denom) < 1.0e-8f) denom = denom < 0.0f ? -1.0e-8f : 1.0e-8f;
        phVector q = a - ab.Scale(sa / denom);
        q.w = a.w;
        return q;
    };
    const phVector* prev = &m_localFace[count - 1];
    float sPrev = n.Dot(*prev) + d;
    for (int i = 0; i < count; i++) {
        const phVector& cur = m_localFace[i];
        float sCur = n.Dot(cur) + d;
        if (sPrev > 0.0f) {
            phVector pushed = *prev - n.Scale(sPrev);
            pushed.w = prev->w;
            emit(pushed);
            if (sCur <= 0.0f) emit(crossing(*prev, cur, sPrev));
        } else if (sCur > 0.0f) {
            emit(crossing(*prev, cur, sPrev));
        }
        prev = &cur;
        sPrev = sCur;
    }
    // The emit check compares neighbours only, so the closing pair is compared here.
    if (emitted >= 2 && (out[emitted - 1] - out[0]).Length2() < 1.0e-8f) emitted--;
    return emitted;
}

int phCollisionPolygonalSoup::phCollisionConvexPolygon::QuickTest(const phConvexCollision& shape,
                                                                  const phMatrix& matrix, phSupportCache* cache) {
    if (m_count < 3 || m_count > kMaxVertices) return 0;
    const phVector n = FaceNormal();
    // Set even when the test then rejects, while m_localFace still holds an earlier face.
    m_normal = n;
    const phVector q0 = FaceVertex(0);
    phVector dir = matrix.RotateVector(n);
    const float key[3] = {dir.x, dir.y, dir.z};
    phVector low, high;
    // The key is the direction alone, compared bit for bit, so a cache must be reset when the
    // shape or its placement changes.
    if (cache && cache->m_valid && std::memcmp(cache->m_dir, key, sizeof key) == 0) {
        low = cache->m_low;
        high = cache->m_high;
    } else {
        low = shape.SupportVertex(phVector(-dir.x, -dir.y, -dir.z, 0.0f));
        high = shape.SupportVertex(dir);
        if (cache) {
            std::memcpy(cache->m_dir, key, sizeof key);
            cache->m_low = low;
            cache->m_high = high;
            cache->m_valid = true;
        }
    }
    phVector a = matrix.UntransformVector(low);
    phVector b = matrix.UntransformVector(high);
    float da = n.Dot(a - q0), db = n.Dot(b - q0);
    // As da is the lowest and db the highest distance, a negative product means da < 0.1 and db >
    // -0.1. Distances -0.5 and 1 give 0.6 * -1.1, accepted; 0.3 and 2 give -0.2 * -2.1, rejected.
    if ((0.1f - da) * (-db - 0.1f) >= 0.0f) return 0;
    return CopyFace(true) ? 1 : 0;
}

int phCollisionPolygonalSoup::phCollisionConvexPolygon::QuickTestContinue(const phConvexCollision& shape,
                                                                          const phMatrix& matrix) {
    if (m_count < 3 || m_count > kMaxVertices) return 0;
    const phVector n = FaceNormal();
    m_normal = n;
    phVector b = matrix.UntransformVector(shape.SupportVertex(matrix.RotateVector(n)));
    // There is no upper limit: a shape wholly 5 units in front passes here but fails QuickTest.
    // The negated form also rejects NaN.
    if (!(n.Dot(b - FaceVertex(0)) >= 0.0f)) return 0;
    return CopyFace(false) ? 1 : 0;
}

int phCollisionPolygonalSoup::phCollisionConvexPolygon::ClosestPointToSphere(const phVector& centre, float radius,
                                                                             phVector& out) {
    if (m_count <= 2 || m_count > kMaxVertices) return 0;
    float best = 1.0e20f;
    phVector closest(0.0f, 0.0f, 0.0f, 1.0f);
    const phVector q0 = FaceVertex(0);
    phVector prev = FaceVertex(1);
    // Splits the face into a fan around vertex 0, which relies on it being convex; a pentagon
    // gives three triangles.
    for (int i = 2; i < m_count; i++) {
        phVector cur = FaceVertex(i);
        phVector q = phClosestPointOnTriangle(centre, q0, prev, cur);
        float d2 = (q - centre).Length2();
        if (d2 < best) {
            best = d2;
            closest = q;
        }
        prev = cur;
    }
    // Squared distances are compared, and exact touch counts as a hit. A miss leaves the normal,
    // the copy and out unchanged.
    if (best > radius * radius) return 0;
    m_normal = FaceNormal();
    CopyFace(true);
    out = closest;
    out.w = 1.0f;
    return 1;
}

int phCollisionPolygonalSoup::phCollisionConvexPolygon::FilterContactsByNormal(int count, phContactPoint* contacts,
                                                                               const phMatrix& matrix,
                                                                               unsigned char* edgeFlags) const {
    const phVector nw = matrix.RotateVector(m_normal);
    int i = 0;
    while (i < count) {
        float dot = nw.Dot(contacts[i].m_normal);
        if (dot < 0.1f) {
            // The last contact fills the gap and i stays put so that it is tested too. The order
            // of contacts is not kept, and edgeFlags matches the final positions.
            contacts[i] = contacts[count - 1];
            count--;
            continue;
        }
        edgeFlags[i] = dot < 0.999f ? 1 : 0;
        i++;
    }
    return count;
}

// Each region test relies on the earlier ones having failed, so their order matters. The dot
// products are projections of p on ab and ac, measured from each corner in turn.
phVector phClosestPointOnTriangle(const phVector& p, const phVector& a, const phVector& b, const phVector& c) {
    const phVector ab = b - a, ac = c - a;
    const float d1 = ab.Dot(p - a), d2 = ac.Dot(p - a);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const float d3 = ab.Dot(p - b), d4 = ac.Dot(p - b);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    auto withW = [](phVector q, float w) {
        q.w = w;
        return q;
    };
    // For a=(0,0,0), b=(4,0,0), c=(0,4,0) and p=(1,-2,0), d1 is 4 and d3 is -12, so the point lies
    // 4/16 along ab, at (1,0,0).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return withW(a + ab.Scale(d1 / (d1 - d3)), a.w);
    const float d5 = ab.Dot(p - c), d6 = ac.Dot(p - c);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return withW(a + ac.Scale(d2 / (d2 - d6)), a.w);
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return withW(b + (c - b).Scale((d4 - d3) / ((d4 - d3) + (d5 - d6))), b.w);
    // Inside the triangle, va, vb and vc are barycentric weights before scaling. With the same
    // corners and p=(1,1,5) they are 128, 64 and 64, giving (1,1,0).
    const float sum = va + vb + vc;
    return withW(a + ab.Scale(vb / sum) + ac.Scale(vc / sum), a.w);
}
