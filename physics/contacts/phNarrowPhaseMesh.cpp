// A convex shape against a polygon soup: the soup's collide callback hands
// back the faces near the shape, and each face, loaded into the soup's
// scratch convex polygon, is met by the sphere's closed form or by the
// contact solver. Contacts whose normal is not the face's own (beyond
// rounding), and a ball's contacts whose closest point lies on a face's rim,
// are edge or corner contacts: they are flagged, and those near a face
// contact are dropped, so a ball rolls over the seams of a course's
// triangles without a bump and a cylinder lying over them stays put.
#include "contacts/phNarrowPhase.h"

#include "collision/phCollisionPolygonalSoup.h"
#include "collision/phCollisionSphere.h"
#include "contacts/phContactReduction.h"
#include "contacts/phContactSolver.h"
#include "core/phScratch.h"
#include "world/phBody.h"

#include <xmmintrin.h>
#include <algorithm>
#include <cmath>

namespace {

typedef phCollisionPolygonalSoup::phCollisionConvexPolygon phPolygon;

constexpr float kTouch = 1.0f / 256.0f;
constexpr float kSlack = 1.0f / 128.0f;
constexpr float kReduceTolerance = 0.01f;
// The contact solver's spacing of the points it writes (squared).
constexpr float kSpacing2 = 0.002f;
// Motion beyond this share of the shape's extent per step is fast.
constexpr float kFastMotion = 0.25f;
// Unit normals of faces of one plane agree to this cosine.
constexpr float kCoplanar = 0.99999f;

const phVector kOrigin(0.0f, 0.0f, 0.0f, 1.0f);

// The faces the soup's callback returned, checked before use: a user mesh
// callback may answer anything.
class FaceList {
public:
    FaceList(phCollisionPolygonalSoup* soup, phBody* convexBody, phBody* meshBody, const phVector& p0,
             const phVector& p1) {
        m_desc.m_boxP0 = p0;
        m_desc.m_boxP1 = p1;
        m_desc.m_userData = soup->GetUserData();
        m_desc.m_faceCount = 0;
        m_desc.m_vertex = nullptr;
        m_desc.m_vertexStrideInBytes = 0;
        m_desc.m_userAttribute = nullptr;
        m_desc.m_faceIndexCount = nullptr;
        m_desc.m_faceVertexIndex = nullptr;
        m_desc.m_objBody = convexBody->GetHandle();
        m_desc.m_polySoupBody = meshBody->GetHandle();
        m_desc.m_debugCallback = nullptr;
        m_desc.m_indexCount = 0;
        if (DynUserMeshCollisionCollideCallback collide = soup->GetCollideCallback()) collide(&m_desc);
        const bool usable = m_desc.m_faceCount > 0 && m_desc.m_vertex && m_desc.m_userAttribute &&
                            m_desc.m_faceIndexCount && m_desc.m_faceVertexIndex && m_desc.m_vertexStrideInBytes >= 12;
        m_count = usable ? m_desc.m_faceCount : 0;
    }
    int Count() const { return m_count; }
    // The vertex array the faces index, and its stride in floats.
    const float* Vertices() const { return m_desc.m_vertex; }
    int Stride() const { return m_desc.m_vertexStrideInBytes / 4; }
    // Walks the faces: f(polygon-ready face data, attribute).
    template <class F>
    void ForEach(phPolygon* polygon, F&& f) const {
        const int* indices = m_desc.m_faceVertexIndex;
        for (int i = 0; i < m_count; i++) {
            const int n = m_desc.m_faceIndexCount[i];
            if (n < 0) return;
            polygon->SetFace(m_desc.m_vertex, m_desc.m_vertexStrideInBytes / 4, indices, n);
            if (!f(static_cast<long long>(m_desc.m_userAttribute[i]))) return;
            indices += n;
        }
    }

    // Where a search over the faces last stopped: the face and where its
    // indices start.
    struct Hint {
        int face = 0;
        int start = 0;
    };

    // Whether every one of the points (world frame, on the plane of the
    // unit normal) lies on a face of the list in that plane.
    bool CoversAll(const phMatrix& meshMatrix, const phVector* points, int count, const phVector& normal) const {
        Hint hint;
        for (int i = 0; i < count; i++) {
            phVector q = meshMatrix.UntransformVector(points[i]);
            q.w = 0.0f;
            if (!Covers(q, normal, hint)) return false;
        }
        return true;
    }

    // Whether a point (mesh frame) on the plane of the unit normal lies on
    // a face of the list in that plane (an edge or a corner counts). The
    // search starts at the hint's face (the points asked in turn lie close
    // together) and leaves there the face found.
    bool Covers(const phVector& q, const phVector& normal, Hint& hint) const {
        if (hint.face < 0 || hint.face >= m_count) hint = Hint();
        // From the hint to the end of the list, then from its start.
        for (int pass = 0; pass < 2; pass++) {
            int i = pass == 0 ? hint.face : 0, start = pass == 0 ? hint.start : 0;
            const int end = pass == 0 ? m_count : hint.face;
            for (; i < end; i++) {
                const int n = m_desc.m_faceIndexCount[i];
                if (n < 0) break;
                if (OnFace(m_desc.m_faceVertexIndex + start, n, q, normal)) {
                    hint.face = i;
                    hint.start = start;
                    return true;
                }
                start += n;
            }
        }
        return false;
    }

    // The faces in list order: f(indices, count); stops when f says so.
    template <class F>
    void Scan(F&& f) const {
        const int* indices = m_desc.m_faceVertexIndex;
        for (int i = 0; i < m_count; i++) {
            const int n = m_desc.m_faceIndexCount[i];
            if (n < 0 || !f(indices, n)) return;
            indices += n;
        }
    }
    // The indices of the face a search stopped at.
    const int* FaceAt(const Hint& hint) const { return m_desc.m_faceVertexIndex + hint.start; }

private:
    // A point this far outside a face's edge (times the edge's length)
    // still lies on it: the faces on either side of a seam share it.
    static constexpr float kOnEdge = 1.0e-5f;

    phVector Vertex(int index, int stride) const {
        return phVector(m_desc.m_vertex + static_cast<std::ptrdiff_t>(index) * stride, 0.0f);
    }

    // Whether the face of n indices lies in the plane of the unit normal
    // and holds q.
    bool OnFace(const int* face, int n, const phVector& q, const phVector& normal) const {
        if (n < 3) return false;
        const int stride = Stride();
        const phVector v0 = Vertex(face[0], stride), v1 = Vertex(face[1], stride), v2 = Vertex(face[2], stride);
        const phVector m = (v1 - v0).Cross(v2 - v1);
        const float length2 = m.Dot(m);
        if (!(length2 > 1.0e-20f) || !(m.Dot(normal) > kCoplanar * std::sqrt(length2))) return false;
        if (!(std::fabs(normal.Dot(q - v0)) < kTouch)) return false;
        for (int k = 0; k < n; k++) {
            const phVector a = Vertex(face[k], stride);
            if (normal.Cross(Vertex(face[(k + 1) % n], stride) - a).Dot(q - a) < -kOnEdge) return false;
        }
        return true;
    }

    DynUserMeshCollideDesc m_desc;
    int m_count;
};

// Edge flags ride in each contact's unused local point until the mesh
// routine ends, so that reductions keep them with their contacts.
void SetFlag(phContactPoint& contact, unsigned char flag) { contact.m_localPoint0.x = flag; }
unsigned char GetFlag(const phContactPoint& contact) { return contact.m_localPoint0.x != 0.0f ? 1 : 0; }
// A flat side's contacts (see FlatFaces) are marked the same way.
void SetFlatSide(phContactPoint& contact, bool flat) { contact.m_localPoint0.y = flat ? 1.0f : 0.0f; }
bool IsFlatSide(const phContactPoint& contact) { return contact.m_localPoint0.y != 0.0f; }

// Filters the new contacts of one face by its normal and flags the rest.
int FilterNew(const phPolygon* polygon, int count, phContactPoint* contacts, const phMatrix& meshMatrix) {
    phScratchArray<unsigned char, 16> flags(count);
    count = polygon->FilterContactsByNormal(count, contacts, meshMatrix, flags.Get());
    for (int i = 0; i < count; i++) SetFlag(contacts[i], flags[i]);
    return count;
}

// A convex shape's contacts on one face, once filtered: the face's corners
// and edges under a rounded side give normals that lean off the face's by
// a degree or two, too little for the filter to see. Such a contact, left
// among the face contacts, carries part of the shape's weight along its
// lean and rolls a resting cylinder or capsule away, so any lean beyond
// the solver's rounding makes it an edge contact. What leans less is the
// face's own contact and takes the face normal, so that no hair of lean is
// left in it either.
void SettleOnFace(const phPolygon* polygon, int count, phContactPoint* contacts, const phMatrix& meshMatrix) {
    const phVector f = meshMatrix.RotateVector(polygon->GetFaceNormal());
    const phVector face(f.x, f.y, f.z, 0.0f);
    constexpr float kLean = 1.0e-3f;
    for (int i = 0; i < count; i++) {
        phContactPoint& contact = contacts[i];
        if (GetFlag(contact)) continue;
        const phVector n(contact.m_normal.x, contact.m_normal.y, contact.m_normal.z, 0.0f);
        const phVector across = n - face.Scale(n.Dot(face));
        if (across.Dot(across) > kLean * kLean) {
            SetFlag(contact, 1);
        } else {
            contact.m_normal.x = face.x;
            contact.m_normal.y = face.y;
            contact.m_normal.z = face.z;
        }
    }
}

// Where a ball's closest point on a face lies. d runs from that point to the
// ball's centre: straight along the face normal when the point is inside the
// face, across it when the point is on an edge or a corner (the rim). The
// slack covers rounding on courses far from the origin; within it the ball
// counts as straight over the face.
bool OnTheRim(const phVector& d, const phVector& faceNormal, float radius) {
    const phVector across = d - faceNormal.Scale(d.Dot(faceNormal));
    const float slack = 1.0e-3f * radius;
    return across.Dot(across) > slack * slack;
}

int PruneEdges(int count, phContactPoint* contacts) {
    if (count < 2) return count;
    phScratchArray<unsigned char, 128> flags(count);
    for (int i = 0; i < count; i++) flags[i] = GetFlag(contacts[i]);
    return phWorldPruneEdgeContacts(nullptr, count, contacts, flags.Get());
}

int SphereMeshContacts(phBody* sphereBody, phBody* meshBody, phContactPoint* contacts, int maxContacts) {
    phCollisionPolygonalSoup* soup = static_cast<phCollisionPolygonalSoup*>(meshBody->m_collision);
    phPolygon* polygon = soup->GetPolygon();
    const phMatrix& meshMatrix = meshBody->m_collisionWorldMatrix;
    const float r = static_cast<const phCollisionSphere*>(sphereBody->m_collision)->GetRadius();
    phVector p = meshMatrix.UntransformVector(sphereBody->m_collisionWorldMatrix.m_posit);
    p.w = 1.0f;
    const phVector extent(r, r, r, 0.0f);
    FaceList faces(soup, sphereBody, meshBody, p - extent, p + extent);
    int count = 0;
    faces.ForEach(polygon, [&](long long attribute) {
        phVector q;
        if (!polygon->ClosestPointToSphere(p, r, q)) return true;
        phVector d = p - q;
        d.w = 0.0f;
        const float len = d.Length();
        const float s = len - r;
        if (!(s < -kTouch) || !(len > 0.0f)) return true;
        const phVector& f = polygon->GetFaceNormal();
        const phVector faceNormal(f.x, f.y, f.z, 0.0f);
        // A closest point on the face's rim (an edge or a corner) makes an
        // edge contact however little its normal leans: the ball just past
        // a seam leans on the neighbour's edge by a hair, and left as a face
        // contact that hair lifts it. A ball straight over the face (to
        // within the slack) takes the face's own normal, so that no hair of
        // lean is left in a face contact to push it along.
        const bool rim = OnTheRim(d, faceNormal, r);
        const phVector n = !rim && d.Dot(faceNormal) > 0.0f ? faceNormal : d.Scale(1.0f / len);
        phContactPoint& contact = contacts[count];
        contact.m_point = meshMatrix.TransformVector(p - n.Scale(r + 0.5f * s));
        contact.m_point.w = 1.0f;
        contact.m_normal = meshMatrix.RotateVector(n);
        contact.m_normal.w = 1.0f;
        contact.m_faceAttribute = attribute;
        contact.m_penetration = std::max(0.0f, std::fabs(s) - kSlack);
        const int kept = FilterNew(polygon, 1, &contact, meshMatrix);
        if (kept && rim) SetFlag(contact, 1);
        count += kept;
        // A ball over a dense patch of faces: thin the crowd and go on.
        if (count >= maxContacts)
            count = phWorldReduceContacts(nullptr, count, contacts, std::max(1, maxContacts / 4), kReduceTolerance);
        return true;
    });
    return PruneEdges(count, contacts);
}

// Directions that keep the convex shape off faces of the mesh. Neighbouring
// faces of a course mostly lie the same way, so a plane that kept one face
// off the shape often keeps the next one off too, and a shape that hardly
// moved is kept off its faces by last step's planes. A face wholly beyond
// the shape along any of these directions cannot touch it, and the search
// for its own separating plane is skipped; a face the directions do not
// clear goes the full way, so what they hold only decides how much work is
// saved, never which contacts come out.
//
// That needs the shape's true extent along a direction, and not every
// support mapping gives it (the rounded shapes answer from a grid of
// directions), so only hulls, measured over all their vertices, and boxes
// take part. Each direction keeps its form in the mesh's frame and the
// shape's extent along it, so that testing a face costs a dot product per
// vertex.
class SeparatingAxes {
public:
    enum { kMaxAxes = 2 * phMeshAxisMemory::kMaxAxes };

    SeparatingAxes(const phConvexCollision* shape, const phMatrix& meshInShape, const phBody* mesh,
                   const phMeshAxisMemory* memory)
        : m_shape(shape), m_matrix(meshInShape), m_mesh(mesh) {
        const unsigned char type = shape->GetTypeCode();
        m_hull = type == phCollision::kConvexHull && shape->GetVertexCount() > 0;
        m_enabled = m_hull || type == phCollision::kBox;
        // Faces closer than the margin to the shape along a direction go the
        // full way. It stands well above the rounding of the dot products
        // (a few parts in ten million of the coordinates) and grows with the
        // distance from the mesh's origin, as that rounding does.
        const phVector& p = meshInShape.m_posit;
        m_margin = 1.0f / 8192.0f + 2.0e-6f * (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z));
        m_lastNormal = phVector(0.0f, 0.0f, 0.0f, 0.0f);
        // Slots without a direction clear nothing.
        for (int a = 0; a < kMaxAxes; a++) {
            m_x[a] = m_y[a] = m_z[a] = 0.0f;
            m_lo[a] = -kFar;
            m_hi[a] = kFar;
            m_used[a] = false;
        }
        if (!m_enabled || !memory || memory->m_mesh != mesh) return;
        for (int i = 0; i < memory->m_count && i < phMeshAxisMemory::kMaxAxes; i++) {
            m_x[m_count] = memory->m_axis[i].x;
            m_y[m_count] = memory->m_axis[i].y;
            m_z[m_count] = memory->m_axis[i].z;
            m_count++;
        }
        m_recalled = m_next = m_count;
    }

    // Whether a direction already on the list clears the face.
    bool Separates(const float* vertices, int stride, const int* indices, int count) {
        if (!m_count) return false;
        // The remembered directions are measured on the first face.
        for (; m_measured < m_count; m_measured++) Measure(m_measured);
        if (count != 3) {
            for (int a = 0; a < m_count; a++)
                if (Clears(a, vertices, stride, indices, count)) return Use(a);
            return false;
        }
        // A triangle against four directions at a time: the same products
        // and sums as one at a time.
        __m128 c[9];
        for (int i = 0; i < 3; i++) {
            const float* v = vertices + static_cast<std::ptrdiff_t>(indices[i]) * stride;
            for (int k = 0; k < 3; k++) c[3 * i + k] = _mm_set1_ps(v[k]);
        }
        for (int a = 0; a < m_count; a += 4) {
            const __m128 x = _mm_load_ps(m_x + a), y = _mm_load_ps(m_y + a), z = _mm_load_ps(m_z + a);
            __m128 d[3];
            for (int i = 0; i < 3; i++)
                d[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, c[3 * i]), _mm_mul_ps(y, c[3 * i + 1])),
                                  _mm_mul_ps(z, c[3 * i + 2]));
            const __m128 low = _mm_min_ps(_mm_min_ps(d[0], d[1]), d[2]);
            const __m128 high = _mm_max_ps(_mm_max_ps(d[0], d[1]), d[2]);
            // A corner that is not a number clears nothing.
            const __m128 ordered = _mm_and_ps(_mm_cmpord_ps(d[0], d[1]), _mm_cmpord_ps(d[2], d[2]));
            const __m128 beyond =
                _mm_or_ps(_mm_cmpgt_ps(low, _mm_load_ps(m_hi + a)), _mm_cmplt_ps(high, _mm_load_ps(m_lo + a)));
            const int mask = _mm_movemask_ps(_mm_and_ps(ordered, beyond));
            if (mask) return Use(a + __builtin_ctz(static_cast<unsigned>(mask)));
        }
        return false;
    }

    // Whether the face's own normal (in the mesh's frame) clears it: the
    // polygon's quick test lets a band of 0.1 either side of the face's
    // plane through. A normal that does joins the list; one that did not
    // is not tried again on the next face.
    bool SeparatesAlongNormal(const phVector& normal, const float* vertices, int stride, const int* indices,
                              int count) {
        if (!m_enabled) return false;
        if (normal.x == m_lastNormal.x && normal.y == m_lastNormal.y && normal.z == m_lastNormal.z) return false;
        m_lastNormal = normal;
        return Offer(normal, vertices, stride, indices, count);
    }

    // A unit direction in the shape's space that the full search found to
    // separate a face.
    void Add(const phVector& n) {
        if (!m_enabled) return;
        const phVector dir(n.x, n.y, n.z, 0.0f);
        if (!(dir.Dot(dir) > 0.5f)) return;
        Offer(m_matrix.UnrotateVector(dir), nullptr, 0, nullptr, 0);
    }

    // Keeps the directions that served in this query for the next one.
    void Remember(phMeshAxisMemory* memory) const {
        if (!m_enabled || !memory) return;
        int n = 0;
        for (int a = 0; a < m_count && n < phMeshAxisMemory::kMaxAxes; a++)
            if (m_used[a]) memory->m_axis[n++] = phVector(m_x[a], m_y[a], m_z[a], 0.0f);
        memory->m_count = n;
        memory->m_mesh = m_mesh;
    }

private:
    static constexpr float kFar = 1.0e30f;

    bool Use(int a) {
        m_used[a] = true;
        return true;
    }

    // The shape's extent along a direction in the mesh's frame, with the
    // margin: hulls over all their vertices, boxes by their corners.
    void Extent(const phVector& meshDir, float& lo, float& hi) const {
        const phVector dir = m_matrix.RotateVector(meshDir);
        if (m_hull) {
            const phVector* vertex = m_shape->GetVertices();
            lo = hi = vertex[0].Dot(dir);
            for (int i = 1; i < m_shape->GetVertexCount(); i++) {
                const float d = vertex[i].Dot(dir);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        } else {
            hi = m_shape->SupportVertex(dir).Dot(dir);
            lo = m_shape->SupportVertex(dir.Scale(-1.0f)).Dot(dir);
        }
        const float offset = dir.Dot(m_matrix.m_posit);
        hi = hi - offset + m_margin;
        lo = lo - offset - m_margin;
    }
    void Measure(int a) { Extent(phVector(m_x[a], m_y[a], m_z[a], 0.0f), m_lo[a], m_hi[a]); }

    static bool Clears(float x, float y, float z, float lo, float hi, const float* vertices, int stride,
                       const int* indices, int count) {
        float low = kFar, high = -kFar;
        for (int i = 0; i < count; i++) {
            const float* v = vertices + static_cast<std::ptrdiff_t>(indices[i]) * stride;
            const float d = x * v[0] + y * v[1] + z * v[2];
            if (!(d == d)) return false;
            low = std::min(low, d);
            high = std::max(high, d);
        }
        return low > hi || high < lo;
    }
    bool Clears(int a, const float* vertices, int stride, const int* indices, int count) const {
        return Clears(m_x[a], m_y[a], m_z[a], m_lo[a], m_hi[a], vertices, stride, indices, count);
    }

    // A new direction (mesh frame) joins the list when it clears the face
    // given (always without a face); new directions take the slots after
    // the remembered ones in turn.
    bool Offer(const phVector& meshDir, const float* vertices, int stride, const int* indices, int count) {
        float lo, hi;
        Extent(meshDir, lo, hi);
        if (vertices && !Clears(meshDir.x, meshDir.y, meshDir.z, lo, hi, vertices, stride, indices, count))
            return false;
        if (m_next >= kMaxAxes) m_next = m_recalled < kMaxAxes ? m_recalled : 0;
        const int a = m_next++;
        m_x[a] = meshDir.x;
        m_y[a] = meshDir.y;
        m_z[a] = meshDir.z;
        m_lo[a] = lo;
        m_hi[a] = hi;
        m_used[a] = true;
        m_count = std::max(m_count, m_next);
        m_measured = std::max(m_measured, m_next);
        return true;
    }

    const phConvexCollision* m_shape;
    const phMatrix& m_matrix;
    const phBody* m_mesh;
    bool m_enabled;
    bool m_hull;
    float m_margin;
    phVector m_lastNormal;
    int m_count = 0;     // slots on the list
    int m_recalled = 0;  // slots holding remembered directions
    int m_next = 0;      // the slot the next new direction takes
    int m_measured = 0;  // slots below this one are measured
    // The directions (mesh frame) and the shape's extent along each, a
    // lane per slot.
    alignas(16) float m_x[kMaxAxes];
    alignas(16) float m_y[kMaxAxes];
    alignas(16) float m_z[kMaxAxes];
    alignas(16) float m_lo[kMaxAxes];
    alignas(16) float m_hi[kMaxAxes];
    bool m_used[kMaxAxes];
};

void SquareAroundSection(const phMatrix& meshMatrix, const phVector& normal, const phVector* section, int sides,
                         phVector around[4], phVector& worldNormal);

// A flat face of the convex shape lying on a mesh face. Faces of one plane
// (most faces of a course) each meet the shape alone, and the contact
// solver makes a contact only where a face is overlapped: a cube on a
// course whose front hangs over the next triangle by a hair's tilt loses
// its front corners there, tips forward, and rocks down a slope. So a face
// that the shape's flat side (as the contact solver judges flatness) lies
// on, from a hair above it to the contact depth into it, takes that side
// clipped to itself as its contacts, the way one large face would; the
// shape's side is measured once for each face normal.
class FlatFaces {
public:
    FlatFaces(const phConvexCollision* shape, const phMatrix& meshInShape, const phMatrix& shapeMatrix,
              const phMatrix& meshMatrix, const FaceList& faces)
        : m_shape(shape),
          m_meshInShape(meshInShape),
          m_shapeMatrix(shapeMatrix),
          m_meshMatrix(meshMatrix),
          m_faces(faces) {
        const unsigned char type = shape->GetTypeCode();
        m_enabled = type == phCollision::kBox || type == phCollision::kConvexHull;
    }

    // The contacts of the face (at most room, in `out`), or -1 when the
    // shape does not lie flat on it and the face takes the general path.
    int Contacts(const phContactSolver& solver, const float* vertices, int stride, const int* indices, int count,
                 long long attribute, phContactPoint* out, int room) {
        if (!m_enabled || count < 3 || count > kMaxFace || room < 1) return -1;
        phVector face[kMaxFace];
        for (int i = 0; i < count; i++)
            face[i] = phVector(vertices + static_cast<std::ptrdiff_t>(indices[i]) * stride, 1.0f);
        phVector normal = (face[1] - face[0]).Cross(face[2] - face[1]);
        normal.w = 0.0f;
        const float length2 = normal.Dot(normal);
        if (!(length2 > 1.0e-20f) || !std::isfinite(length2)) return -1;
        normal = normal.Scale(1.0f / std::sqrt(length2));
        if (!m_valid || normal.x != m_key.x || normal.y != m_key.y || normal.z != m_key.z) Measure(normal);
        // The shape's depth below the face's plane, in the shape's space;
        // the side's section only for a face the shape lies on.
        const phVector onPlane = m_meshInShape.TransformVector(face[0]);
        const float depth = m_toward.Dot(m_low - onPlane);
        if (!(depth > -kHair && depth < kTouch)) return -1;
        if (m_count < 0) m_count = phContactSolver::FlatSection(m_shape, m_toward, m_up, m_section);
        if (m_count == 0) return -1;
        phVector side[phContactSolver::kMaxPolygon / 2];
        for (int i = 0; i < m_count; i++) {
            phVector p = m_section[i] + m_toward.Scale(m_toward.Dot(onPlane - m_section[i]));
            p.w = 1.0f;
            side[i] = m_shapeMatrix.TransformVector(p);
            side[i].w = 1.0f;
        }
        const float penetration = std::max(0.0f, depth - kSlack);
        // A side lying whole on faces of this plane meets it as one face:
        // the first of its faces gives the side, the others nothing.
        const float offset = normal.Dot(face[0]);
        for (int i = 0; i < m_planes; i++)
            if (m_planeNormal[i].Dot(normal) > kCoplanar && std::fabs(m_planeOffset[i] - offset) < kTouch)
                return m_planeWhole[i] ? 0
                                       : Clipped(solver, normal, face, count, side, attribute, penetration, out, room);
        bool whole = m_faces.CoversAll(m_meshMatrix, side, m_count, normal);
        if (m_planes < kMaxPlanes) {
            m_planeNormal[m_planes] = normal;
            m_planeOffset[m_planes] = offset;
            m_planeWhole[m_planes] = whole;
            m_planes++;
        } else {
            whole = false;
        }
        if (!whole) return Clipped(solver, normal, face, count, side, attribute, penetration, out, room);
        phVector around[4], worldNormal;
        SquareAroundSection(m_meshMatrix, normal, side, m_count, around, worldNormal);
        return solver.CalculateConvexShapeIntersection(worldNormal, attribute, penetration, 4, around, m_count, side,
                                                       out, room);
    }

private:
    enum { kMaxFace = 16, kMaxPlanes = 4 };
    // A shape this far above a face still lies on it: the tilt the flat
    // test lets through.
    static constexpr float kHair = 0.25f * kTouch;

    // The side clipped to the face alone (corners in the mesh's frame).
    int Clipped(const phContactSolver& solver, const phVector& normal, phVector* face, int count, const phVector* side,
                long long attribute, float penetration, phContactPoint* out, int room) const {
        for (int i = 0; i < count; i++) {
            face[i] = m_meshMatrix.TransformVector(face[i]);
            face[i].w = 1.0f;
        }
        phVector worldNormal = m_meshMatrix.RotateVector(normal);
        worldNormal.w = 1.0f;
        return solver.CalculateConvexShapeIntersection(worldNormal, attribute, penetration, count, face, m_count, side,
                                                       out, room);
    }

    void Measure(const phVector& meshNormal) {
        m_valid = true;
        m_key = meshNormal;
        const phVector up = m_meshInShape.RotateVector(meshNormal);
        m_up = phVector(up.x, up.y, up.z, 0.0f);
        m_toward = phVector(-up.x, -up.y, -up.z, 0.0f);
        m_low = m_shape->SupportVertex(m_toward);
        m_count = -1;
    }

    const phConvexCollision* m_shape;
    const phMatrix& m_meshInShape;
    const phMatrix& m_shapeMatrix;
    const phMatrix& m_meshMatrix;
    bool m_enabled;
    bool m_valid = false;
    phVector m_key;
    phVector m_up;      // the face normal in the shape's space
    phVector m_toward;  // into the face, in the shape's space
    phVector m_low;     // the shape's extreme point that way
    int m_count = 0;    // the flat side's section: 0 when not flat, -1 not yet cut
    phVector m_section[phContactSolver::kMaxPolygon];
    const FaceList& m_faces;
    // The planes met so far (mesh frame) and whether the side lay whole on
    // each.
    int m_planes = 0;
    phVector m_planeNormal[kMaxPlanes];
    float m_planeOffset[kMaxPlanes];
    bool m_planeWhole[kMaxPlanes];
};

// A shape reaching into a plane of the mesh (its normal and a point on it,
// in the mesh's frame), measured in the shape's space.
struct PlaneOverlap {
    phVector up, toward;  // the plane's normal, and into the plane
    phVector low;         // the shape's deepest point
    phVector onPlane;     // the plane's point
    float depth;          // of the deepest point below the plane
};

// Whether the shape reaches into the plane by more than `shallowest` while
// its middle stays above it; `overlap` says how.
bool ReachesIntoPlane(const phConvexCollision* shape, const phMatrix& meshInShape, const phVector& normal,
                      const phVector& corner, float shallowest, PlaneOverlap& overlap) {
    const phVector r = meshInShape.RotateVector(normal);
    overlap.up = phVector(r.x, r.y, r.z, 0.0f);
    overlap.toward = phVector(-r.x, -r.y, -r.z, 0.0f);
    overlap.low = shape->SupportVertex(overlap.toward);
    overlap.onPlane = meshInShape.TransformVector(phVector(corner.x, corner.y, corner.z, 1.0f));
    overlap.depth = overlap.toward.Dot(overlap.low - overlap.onPlane);
    return overlap.depth > shallowest &&
           overlap.depth < 0.5f * overlap.up.Dot(shape->SupportVertex(overlap.up) - overlap.low);
}

// The shape's section midway through its overlap with the plane, laid on
// the plane, in the world (`section`, room for the contact solver's
// largest polygon); its number of sides, 0 when it has fewer than 3 or more
// than maxSides.
int MidSection(const phConvexCollision* shape, const PlaneOverlap& overlap, const phMatrix& shapeMatrix, int maxSides,
               phVector* section) {
    phVector cut = overlap.low - overlap.toward.Scale(0.5f * overlap.depth);
    cut.w = 1.0f;
    const int sides = shape->CalculatePlaneIntersection(overlap.up, cut, section);
    if (sides < 3 || sides > maxSides) return 0;
    for (int i = 0; i < sides; i++) {
        phVector p = section[i] + overlap.toward.Scale(overlap.toward.Dot(overlap.onPlane - section[i]));
        p.w = 1.0f;
        section[i] = shapeMatrix.TransformVector(p);
        section[i].w = 1.0f;
    }
    return sides;
}

// One square face in the plane of mesh normal `normal`, around a section
// laid on that plane and large enough to hold it: what one large face would
// offer the section. Also gives the plane's normal in the world.
void SquareAroundSection(const phMatrix& meshMatrix, const phVector& normal, const phVector* section, int sides,
                         phVector around[4], phVector& worldNormal) {
    phVector n = meshMatrix.RotateVector(normal);
    n.w = 0.0f;
    const phVector u = (std::fabs(n.x) < 0.57735f ? phVector(1.0f, 0.0f, 0.0f, 0.0f) : phVector(0.0f, 1.0f, 0.0f, 0.0f))
                           .Cross(n)
                           .Normalized();
    const phVector v = n.Cross(u);
    float reach = 0.0f;
    for (int i = 1; i < sides; i++) {
        phVector d = section[i] - section[0];
        d.w = 0.0f;
        reach = std::max(reach, d.Length());
    }
    reach += 1.0f;
    const phVector ru = u.Scale(reach), rv = v.Scale(reach);
    around[0] = section[0] - ru - rv;
    around[1] = section[0] + ru - rv;
    around[2] = section[0] + ru + rv;
    around[3] = section[0] - ru + rv;
    for (int i = 0; i < 4; i++) around[i].w = 1.0f;
    worldNormal = n;
    worldNormal.w = 1.0f;
}

// A rounded shape (capsule, cylinder, cone, chamfer cylinder; a ball has
// its own closed form) on a plane of the mesh made of several faces, as a
// course's cells of two triangles each are. Each face meets the shape
// alone, and the contact solver sees the rounded shapes faceted (their
// support steps over a grid of directions a degree or more apart): where a
// face ends at a seam under the shape, the nearest way out of that face
// alone leans across the seam, by up to a facet's angle under a side lying
// on it and by ten degrees and more under a shape landing on it, and each
// face keeps its own sliver of the shape's section, whose corners near the
// seam are merged face by face. A shape landing tilted there is pushed and
// turned off the line it lands on, and rolls away where on one large face
// it stops. So the first face of a plane that the shape reaches into takes
// the shape's section midway through its overlap with the plane, as one
// large face would, when every corner of that section lies on faces of the
// plane; the plane's other faces then give nothing. A section reaching
// past the plane's faces (over a rim, or onto a face at an angle) leaves
// every face to the general path.
class RoundOnPlane {
public:
    RoundOnPlane(const phConvexCollision* shape, const phMatrix& meshInShape, const phMatrix& shapeMatrix,
                 const phMatrix& meshMatrix)
        : m_shape(shape), m_meshInShape(meshInShape), m_shapeMatrix(shapeMatrix), m_meshMatrix(meshMatrix) {
        const unsigned char type = shape->GetTypeCode();
        m_enabled = type == phCollision::kCapsule || type == phCollision::kCylinder || type == phCollision::kCone ||
                    type == phCollision::kChamferCylinder;
    }

    // The contacts of the face (at most room, in `out`): the whole section
    // for the first face of a plane it lies on, none for the plane's other
    // faces; -1 when the face takes the general path.
    int Contacts(const phContactSolver& solver, const FaceList& faces, const phPolygon* polygon, const float* vertices,
                 int stride, long long attribute, phContactPoint* out, int room) {
        if (!m_enabled || room < 1) return -1;
        const int* indices = polygon->GetFaceIndices();
        if (polygon->GetFaceVertexCount() < 3) return -1;
        const phVector& f = polygon->GetFaceNormal();
        const phVector normal(f.x, f.y, f.z, 0.0f);
        const phVector corner(vertices + static_cast<std::ptrdiff_t>(indices[0]) * stride, 0.0f);
        const float offset = normal.Dot(corner);
        for (int i = 0; i < m_count; i++)
            if (m_normal[i].Dot(normal) > kCoplanar && std::fabs(m_offset[i] - offset) < kTouch)
                return m_whole[i] ? 0 : -1;

        // The section midway through the shape's overlap with the plane.
        PlaneOverlap overlap;
        if (!ReachesIntoPlane(m_shape, m_meshInShape, normal, corner, 0.0f, overlap)) return -1;
        phVector section[phContactSolver::kMaxPolygon];
        const int sides = MidSection(m_shape, overlap, m_shapeMatrix, phContactSolver::kMaxPolygon, section);
        if (sides == 0) return -1;

        const bool whole = faces.CoversAll(m_meshMatrix, section, sides, normal);
        // A plane that cannot be remembered would give the section again
        // at each of its faces: its faces take the general path.
        if (m_count == kMaxPlanes) return -1;
        m_normal[m_count] = normal;
        m_offset[m_count] = offset;
        m_whole[m_count] = whole;
        m_count++;
        if (!whole) return -1;

        phVector around[4], worldNormal;
        SquareAroundSection(m_meshMatrix, normal, section, sides, around, worldNormal);
        const float penetration = std::max(0.0f, overlap.depth - kSlack);
        return solver.CalculateConvexShapeIntersection(worldNormal, attribute, penetration, 4, around, sides, section,
                                                       out, room);
    }

private:
    enum { kMaxPlanes = 4 };
    const phConvexCollision* m_shape;
    const phMatrix& m_meshInShape;
    const phMatrix& m_shapeMatrix;
    const phMatrix& m_meshMatrix;
    bool m_enabled;
    // The planes met so far (mesh frame) and whether the section lay whole
    // on each.
    int m_count = 0;
    phVector m_normal[kMaxPlanes];
    float m_offset[kMaxPlanes];
    bool m_whole[kMaxPlanes];
};

// A hull or a box on a plane of the mesh made of several faces, as a
// course's cells of two triangles each are. Met face by face, a hull landing across
// a seam is pushed sideways over the seam by the faces beside the one it
// lands on (the nearest way out of each alone), and each face costs an
// overlap test, an expansion and a clip: most of a falling prop's time.
// On one large face it meets the plane: the section midway through its
// overlap with the plane, laid on the plane, pushed out along the plane's
// normal. So when every corner of that section lies on faces of the plane,
// the face under the hull's deepest point gives that section and the
// plane's other faces give nothing; a section reaching past the plane's
// faces (over a rim, onto a face at an angle), a hull deeper than its
// middle or barely in, or a deepest point off the plane's faces leave
// every face to the general path. A box sliding down a plane of small
// faces, a little deeper than FlatFaces takes, met them one by one too:
// each face's nearest way out and its own clip gave it a dozen points and
// more, some leaning on the seams, and it slid up to a tenth slower or
// faster than the friction allows. The plane is measured from its first face in the list, so
// each face's answer depends on the list alone, not on the faces met or
// passed over before it (remembered separating directions skip faces).
class HullOnPlane {
public:
    HullOnPlane(const phConvexCollision* shape, const phMatrix& meshInShape, const phMatrix& shapeMatrix,
                const phMatrix& meshMatrix, const FaceList& faces, const float* vertices, int stride)
        : m_shape(shape),
          m_meshInShape(meshInShape),
          m_shapeMatrix(shapeMatrix),
          m_meshMatrix(meshMatrix),
          m_faces(faces),
          m_vertices(vertices),
          m_stride(stride) {
        const unsigned char type = shape->GetTypeCode();
        m_enabled = type == phCollision::kConvexHull || type == phCollision::kBox;
    }

    // The contacts of the face (at most room, in `out`): the plane's section
    // from the face under the deepest point, none from the plane's other
    // faces; -1 when the face takes the general path.
    int Contacts(const phContactSolver& solver, const phPolygon* polygon, long long attribute, phContactPoint* out,
                 int room) {
        if (!m_enabled || room < 1) return -1;
        const int* indices = polygon->GetFaceIndices();
        phVector normal;
        if (!FaceNormal(indices, polygon->GetFaceVertexCount(), normal)) return -1;
        const phVector corner = Corner(indices);
        // The plane's first face in the list.
        const int* first = nullptr;
        m_faces.Scan([&](const int* face, int n) {
            phVector m;
            if (FaceNormal(face, n, m) && m.Dot(normal) > kCoplanar &&
                std::fabs(normal.Dot(Corner(face) - corner)) < kTouch)
                first = face;
            return first == nullptr;
        });
        if (!first) return -1;
        Plane* plane = nullptr;
        for (int i = 0; i < m_count && !plane; i++)
            if (m_planes[i].first == first) plane = &m_planes[i];
        Plane measured;
        if (!plane) {
            plane = m_count < kMaxPlanes ? &m_planes[m_count++] : &measured;
            Measure(first, *plane);
        }
        if (!plane->whole) return -1;
        if (plane->under != indices) return 0;
        return solver.CalculateConvexShapeIntersection(plane->worldNormal, attribute, plane->penetration, 4,
                                                       plane->around, plane->sides, plane->section, out, room);
    }

private:
    enum { kMaxPlanes = 4, kMaxSides = 12 };
    static constexpr float kShallowest = 1.5f * kTouch;
    struct Plane {
        const int* first = nullptr;  // the plane's first face
        const int* under = nullptr;  // the face under the deepest point
        bool whole = false;
        int sides = 0;
        float penetration = 0.0f;
        phVector worldNormal;
        phVector around[4];
        phVector section[kMaxSides];
    };

    phVector Corner(const int* face) const {
        return phVector(m_vertices + static_cast<std::ptrdiff_t>(face[0]) * m_stride, 0.0f);
    }
    bool FaceNormal(const int* face, int n, phVector& normal) const {
        if (n < 3) return false;
        const phVector v0 = Corner(face), v1 = Corner(face + 1), v2 = Corner(face + 2);
        normal = (v1 - v0).Cross(v2 - v1);
        normal.w = 0.0f;
        const float length2 = normal.Dot(normal);
        if (!(length2 > 1.0e-20f) || !std::isfinite(length2)) return false;
        normal = normal.Scale(1.0f / std::sqrt(length2));
        return true;
    }

    // The plane of face `first`: the face under the hull's deepest point,
    // and the section when it lies whole on the plane's faces.
    void Measure(const int* first, Plane& plane) const {
        plane.first = first;
        phVector normal;
        int n = 0;
        m_faces.Scan([&](const int* face, int count) {
            n = count;
            return face != first;
        });
        if (!FaceNormal(first, n, normal)) return;
        // A hull barely in may lie flat on the faces, which FlatFaces meets
        // face by face (up to a contact depth in): such a plane stays with
        // it and the general path, clear of where the two would disagree.
        PlaneOverlap overlap;
        if (!ReachesIntoPlane(m_shape, m_meshInShape, normal, Corner(first), kShallowest, overlap)) return;
        // The deepest point's foot on the plane, and the face it stands on.
        FaceList::Hint hint;
        phVector foot = overlap.low - overlap.toward.Scale(overlap.depth);
        foot.w = 1.0f;
        foot = m_meshInShape.UntransformVector(foot);
        foot.w = 0.0f;
        if (!m_faces.Covers(foot, normal, hint)) return;
        plane.under = m_faces.FaceAt(hint);

        phVector section[phContactSolver::kMaxPolygon];
        const int sides = MidSection(m_shape, overlap, m_shapeMatrix, kMaxSides, section);
        if (sides == 0) return;
        for (int i = 0; i < sides; i++) {
            plane.section[i] = section[i];
            phVector q = m_meshMatrix.UntransformVector(section[i]);
            q.w = 0.0f;
            if (!m_faces.Covers(q, normal, hint)) return;
        }
        plane.sides = sides;
        SquareAroundSection(m_meshMatrix, normal, plane.section, sides, plane.around, plane.worldNormal);
        plane.penetration = std::max(0.0f, overlap.depth - kSlack);
        plane.whole = true;
    }

    const phConvexCollision* m_shape;
    const phMatrix& m_meshInShape;
    const phMatrix& m_shapeMatrix;
    const phMatrix& m_meshMatrix;
    const FaceList& m_faces;
    const float* m_vertices;
    int m_stride;
    bool m_enabled;
    int m_count = 0;
    Plane m_planes[kMaxPlanes];
};

// The flat side's contacts of several faces of one plane, each clipped to
// its face, meet again along the seams: the points there lie inside the
// side's outline and only crowd the solver (whose friction then holds less
// than the side's). Of the contacts marked as a flat side's, those of one
// plane keep the corners of their outline only. Returns the new count.
int KeepFlatOutline(int count, phContactPoint* contacts) {
    if (count < 4) return count;
    phScratchArray<unsigned char, 128> done(count);
    phScratchArray<unsigned char, 128> keep(count);
    phScratchArray<int, 128> group(count);
    phScratchArray<int, 128> order(count);
    phScratchArray<int, 256> hull(2 * count + 1);
    phScratchArray<float, 128> pu(count);
    phScratchArray<float, 128> pv(count);
    for (int i = 0; i < count; i++) {
        done[i] = !IsFlatSide(contacts[i]);
        keep[i] = 1;
    }
    for (int i = 0; i < count; i++) {
        if (done[i]) continue;
        const phVector n(contacts[i].m_normal.x, contacts[i].m_normal.y, contacts[i].m_normal.z, 0.0f);
        const float offset = n.Dot(contacts[i].m_point);
        int members = 0;
        for (int j = i; j < count; j++) {
            if (done[j]) continue;
            const phVector m(contacts[j].m_normal.x, contacts[j].m_normal.y, contacts[j].m_normal.z, 0.0f);
            if (n.Dot(m) < 0.99999f || std::fabs(n.Dot(contacts[j].m_point) - offset) > kTouch) continue;
            done[j] = 1;
            group[members++] = j;
        }
        if (members < 4) continue;
        const phVector u =
            (std::fabs(n.x) < 0.57735f ? phVector(1.0f, 0.0f, 0.0f, 0.0f) : phVector(0.0f, 1.0f, 0.0f, 0.0f))
                .Cross(n)
                .Normalized();
        const phVector v = n.Cross(u);
        // Measured from the first point, so that rounding stays small on a
        // course far from the origin.
        const phVector origin = contacts[group[0]].m_point;
        for (int k = 0; k < members; k++) {
            const phVector d = contacts[group[k]].m_point - origin;
            pu[k] = u.Dot(d);
            pv[k] = v.Dot(d);
            order[k] = k;
        }
        // Points of neighbouring faces at one corner of the side, closer
        // than the contact solver's spacing, count once, and the one kept
        // is the one furthest out: a face's clip ends where its seam
        // crosses the side, and that point can lie within the spacing of
        // the side's true corner on the next face. Kept in list order, the
        // seam's point could stand in for the corner and pull the outline
        // in by up to the spacing, a quarter of a small base, which then
        // tips forward over its shortened front edge.
        float cu = 0.0f, cv = 0.0f;
        for (int k = 0; k < members; k++) {
            cu += pu[k];
            cv += pv[k];
        }
        cu /= static_cast<float>(members);
        cv /= static_cast<float>(members);
        auto reach = [&](int k) { return (pu[k] - cu) * (pu[k] - cu) + (pv[k] - cv) * (pv[k] - cv); };
        std::sort(order.Get(), order.Get() + members, [&](int a, int b) {
            const float ra = reach(a), rb = reach(b);
            return ra > rb || (ra == rb && a < b);
        });
        int distinct = 0;
        for (int k = 0; k < members; k++) {
            bool near = false;
            for (int q = 0; q < distinct && !near; q++) {
                const float du = pu[order[k]] - pu[order[q]], dv = pv[order[k]] - pv[order[q]];
                near = du * du + dv * dv < kSpacing2;
            }
            if (!near) order[distinct++] = order[k];
        }
        std::sort(order.Get(), order.Get() + distinct,
                  [&](int a, int b) { return pu[a] < pu[b] || (pu[a] == pu[b] && pv[a] < pv[b]); });
        // A monotone chain; points on the outline's straight edges go too.
        // The sine of the turn at a point of the outline, below which the
        // point lies on a straight edge.
        constexpr float kStraight = 0.01f;
        auto turn = [&](int o, int a, int b) {
            const float au = pu[a] - pu[o], av = pv[a] - pv[o], bu = pu[b] - pu[o], bv = pv[b] - pv[o];
            return (au * bv - av * bu) / std::sqrt((au * au + av * av) * (bu * bu + bv * bv) + 1.0e-30f);
        };
        if (distinct < 3) continue;
        int h = 0;
        for (int k = 0; k < distinct; k++) {
            while (h >= 2 && turn(hull[h - 2], hull[h - 1], order[k]) <= kStraight) h--;
            hull[h++] = order[k];
        }
        for (int k = distinct - 2, lower = h + 1; k >= 0; k--) {
            while (h >= lower && turn(hull[h - 2], hull[h - 1], order[k]) <= kStraight) h--;
            hull[h++] = order[k];
        }
        // A degenerate outline (all in a line) keeps everything.
        if (h - 1 < 3) continue;
        for (int k = 0; k < members; k++) keep[group[k]] = 0;
        for (int k = 0; k < h - 1; k++) keep[group[hull[k]]] = 1;
    }
    int written = 0;
    for (int i = 0; i < count; i++)
        if (keep[i]) contacts[written++] = contacts[i];
    return written;
}

// The faces through the contact solver, the convex shape at the identity
// and each face placed by the inverse relative matrix. With `continuous`
// the time of impact along the motion is searched instead.
int ConvexMeshContacts(phBody* convexBody, phBody* meshBody, phContactPoint* contacts, int maxContacts,
                       const phVector& p0, const phVector& p1, float* timeOfImpact, phMeshAxisMemory* memory) {
    phCollisionPolygonalSoup* soup = static_cast<phCollisionPolygonalSoup*>(meshBody->m_collision);
    phPolygon* polygon = soup->GetPolygon();
    const phConvexCollision* shape = static_cast<const phConvexCollision*>(convexBody->m_collision);
    const phMatrix& meshMatrix = meshBody->m_collisionWorldMatrix;
    FaceList faces(soup, convexBody, meshBody, p0, p1);
    if (faces.Count() == 0) return 0;

    phVector box0, box1;
    shape->CalcAABB(phGetIdentityMatrix(), box0, box1);
    polygon->SetQueryBox(box0, box1);
    phContactSolver solver(convexBody, shape, meshBody, polygon);
    SeparatingAxes separating(shape, solver.GetMatrix(), meshBody, memory);
    phPolygon::phSupportCache planeSupports;
    FlatFaces flat(shape, solver.GetMatrix(), convexBody->m_collisionWorldMatrix, meshMatrix, faces);
    RoundOnPlane round(shape, solver.GetMatrix(), convexBody->m_collisionWorldMatrix, meshMatrix);
    const float* vertices = faces.Vertices();
    const int stride = faces.Stride();
    HullOnPlane hullPlane(shape, solver.GetMatrix(), convexBody->m_collisionWorldMatrix, meshMatrix, faces, vertices,
                          stride);
    int count = 0;
    faces.ForEach(polygon, [&](long long attribute) {
        const int room = maxContacts - count;
        phContactPoint* out = contacts + count;
        int n = 0;
        if (timeOfImpact) {
            if (!polygon->QuickTestContinue(*shape, solver.GetMatrix())) return true;
            // The limit is the earliest impact so far: a face met later
            // gives nothing, one met earlier replaces what came before.
            float t = *timeOfImpact;
            n = solver.HullHullContinueContacts(t, out, attribute, room);
            if (n > 0 && t < *timeOfImpact) {
                for (int i = 0; i < n; i++) contacts[i] = out[i];
                out = contacts;
                count = 0;
                *timeOfImpact = t;
            }
            for (int i = 0; i < n; i++) SetFlag(out[i], 0);
        } else {
            const int* indices = polygon->GetFaceIndices();
            const int faceCount = polygon->GetFaceVertexCount();
            if (separating.Separates(vertices, stride, indices, faceCount)) return true;
            if (!polygon->QuickTest(*shape, solver.GetMatrix(), &planeSupports)) return true;
            n = flat.Contacts(solver, vertices, stride, indices, faceCount, attribute, out, room);
            if (n >= 0) {
                n = FilterNew(polygon, n, out, meshMatrix);
                for (int i = 0; i < n; i++) SetFlatSide(out[i], GetFlag(out[i]) == 0);
                count += n;
                if (maxContacts - count < 2)
                    count =
                        phWorldReduceContacts(nullptr, count, contacts, std::max(1, maxContacts / 4), kReduceTolerance);
                return true;
            }
            n = round.Contacts(solver, faces, polygon, vertices, stride, attribute, out, room);
            if (n < 0) n = hullPlane.Contacts(solver, polygon, attribute, out, room);
            if (n >= 0) {
                n = FilterNew(polygon, n, out, meshMatrix);
                for (int i = 0; i < n; i++) SetFlatSide(out[i], false);
                count += n;
                if (maxContacts - count < 2)
                    count =
                        phWorldReduceContacts(nullptr, count, contacts, std::max(1, maxContacts / 4), kReduceTolerance);
                return true;
            }
            n = 0;
            if (separating.SeparatesAlongNormal(polygon->GetFaceNormal(), vertices, stride, indices, faceCount))
                return true;
            phContactSolver::phMinkEdge* plane;
            const int found = solver.CalcSeparatingPlane(plane, kOrigin);
            if (found == 1) separating.Add(solver.GetFacePlane(plane));
            if (found != 2) return true;
            n = solver.CalculateContacts(solver.CalculateClipPlane(), attribute, out, room);
            n = FilterNew(polygon, n, out, meshMatrix);
            SettleOnFace(polygon, n, out, meshMatrix);
            for (int i = 0; i < n; i++) SetFlatSide(out[i], false);
        }
        count += n;
        if (maxContacts - count < 2)
            count = phWorldReduceContacts(nullptr, count, contacts, std::max(1, maxContacts / 4), kReduceTolerance);
        return true;
    });
    separating.Remember(memory);
    if (timeOfImpact) return count;
    if (phIsAxialRoundShape(shape)) {
        // Face contacts only: an edge's contact has no plane to mirror in.
        phScratchArray<unsigned char, 128> edges(count);
        for (int i = 0; i < count; i++) edges[i] = GetFlag(contacts[i]);
        phCentreOnAxisPlane(convexBody->m_collisionWorldMatrix, count, contacts, edges.Get());
    }
    return KeepFlatOutline(count, contacts);
}

// The convex shape's box in the mesh's frame.
void QueryBox(const phBody* convexBody, const phBody* meshBody, phVector& p0, phVector& p1) {
    const phMatrix relative =
        phContactSolver::RelativeMatrix(convexBody->m_collisionWorldMatrix, meshBody->m_collisionWorldMatrix);
    convexBody->m_collision->CalcAABB(relative, p0, p1);
}

int ContinuousMeshContacts(phBody* convexBody, phBody* meshBody, phContactPoint* contacts, int maxContacts,
                           float& timeOfImpact, phMeshAxisMemory* memory) {
    const float t = std::min(1.0f, timeOfImpact);
    phVector p0, p1;
    QueryBox(convexBody, meshBody, p0, p1);
    phVector v, omega;
    convexBody->PredictVelocity(t, v, omega);
    v.w = 0.0f;
    const float speed2 = v.Dot(v);
    if (speed2 > 0.5f && std::isfinite(speed2)) {
        const phConvexCollision* shape = static_cast<const phConvexCollision*>(convexBody->m_collision);
        const float speed = std::sqrt(speed2);
        const phVector u = convexBody->m_collisionWorldMatrix.UnrotateVector(v.Scale(1.0f / speed));
        const float extent = (shape->SupportVertex(u) - shape->SupportVertex(u.Scale(-1.0f))).Dot(u);
        if (speed * t > kFastMotion * extent) {
            convexBody->m_omega.x *= 0.9f;
            convexBody->m_omega.y *= 0.9f;
            convexBody->m_omega.z *= 0.9f;
            convexBody->m_flags &= static_cast<unsigned char>(~phBody::kAtRest);
            // The query box reaches along the motion (taken into the mesh's
            // frame, so a turned mesh is swept the right way).
            const phVector m = meshBody->m_collisionWorldMatrix.UnrotateVector(v.Scale(t));
            for (int i = 0; i < 3; i++) {
                const float reach = 0.3f * (p1[i] - p0[i]);
                if (std::fabs(m[i]) <= reach) continue;
                if (m[i] > 0.0f)
                    p1[i] += m[i] - reach;
                else
                    p0[i] += m[i] + reach;
            }
            float time = timeOfImpact;
            const int count = ConvexMeshContacts(convexBody, meshBody, contacts, maxContacts, p0, p1, &time, nullptr);
            timeOfImpact = time;
            return count;
        }
    }
    timeOfImpact = 0.0f;
    return PruneEdges(ConvexMeshContacts(convexBody, meshBody, contacts, maxContacts, p0, p1, nullptr, memory),
                      contacts);
}

}  // namespace

int phWorldCalculateMeshContacts(phWorld*, float& timeOfImpact, phBody* convexBody, phBody* meshBody,
                                 phContactPoint* contacts, int maxContacts, phMeshAxisMemory* memory) {
    if (maxContacts < 1) return 0;
    const unsigned char type = convexBody->m_collision->GetTypeCode();
    int count = 0;
    if ((convexBody->m_flags | meshBody->m_flags) & phBody::kContinuous) {
        if (type == phCollision::kNull) return 0;
        count = ContinuousMeshContacts(convexBody, meshBody, contacts, maxContacts, timeOfImpact, memory);
    } else {
        if (type == phCollision::kSphere) {
            count = SphereMeshContacts(convexBody, meshBody, contacts, maxContacts);
        } else if (type != phCollision::kNull) {
            phVector p0, p1;
            QueryBox(convexBody, meshBody, p0, p1);
            count = PruneEdges(ConvexMeshContacts(convexBody, meshBody, contacts, maxContacts, p0, p1, nullptr, memory),
                               contacts);
        }
        if (count > 0) timeOfImpact = 0.0f;
    }
    for (int i = 0; i < count; i++) {
        contacts[i].m_body0 = convexBody;
        contacts[i].m_body1 = meshBody;
        contacts[i].m_collision0 = convexBody->m_collision;
        contacts[i].m_collision1 = meshBody->m_collision;
    }
    return count;
}
