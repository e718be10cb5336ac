/*
 * Builds and edits a polygon mesh of linked half edges, measures it, and writes packed vertices
 * and a face index order. AddFace links one loop without twins; EndFace then pairs opposite half
 * edges and closes what stays open, and the edits, quadrics and ring walks rely on both steps. An
 * edge stores its origin in its vertex field while its destination sits in the tree key, so
 * flipping, collapsing and packing must change the two together. Walks that must not repeat an
 * edge share its mark field: they take a fresh stamp from the mesh counter, while the summary
 * resets all marks and uses three bits.
 */
#include "mesh/phPolyhedra.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The index is widened before the multiplication, so a large index times the stride does not
// overflow an int. The caller subtracts any vertex base first.
inline const float* Point(const float* pool, int strideInFloats, int v) {
    return pool + static_cast<std::ptrdiff_t>(v) * strideInFloats;
}

inline phVector4d Cross(double ax, double ay, double az, double bx, double by, double bz) {
    return phVector4d{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0};
}

}  // namespace

// ---- edge handles ------------------------------------------------------------

namespace InternalPolyhedra {

// Non-zero user data is followed as the address of another handle, so an edge must not still carry
// a caller's own value when it is claimed here. The previous handle loses its edge pointer, which
// keeps its destructor from touching the edge.
EDGE_HANDLE::EDGE_HANDLE(const EDGE_HANDLE& source) : active(1), edge(source.edge) {
    if (edge) {
        if (edge->userData) reinterpret_cast<EDGE_HANDLE*>(static_cast<std::uintptr_t>(edge->userData))->edge = nullptr;
        edge->userData = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    }
}

EDGE_HANDLE::~EDGE_HANDLE() {
    // The address test keeps a handle from clearing a claim that now belongs to another one. An
    // inactive handle never claimed the edge and leaves its user data alone.
    if (active && edge && edge->userData == static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)))
        edge->userData = 0;
    edge = nullptr;
}

}  // namespace InternalPolyhedra

// ---- construction ------------------------------------------------------------

phPolyhedra::phPolyhedra() : phTree(), m_markBase(0), m_traversalMark(0), m_lastFaceId(0), m_edgeHandlesLive(false) {}

phPolyhedra::~phPolyhedra() { RemoveAll(); }

// With the face counter back at 0, the next face added gets id 1 again. Stamps restart as well,
// which is harmless because no edge with an old mark remains.
void phPolyhedra::DeleteAll() {
    m_markBase = 0;
    m_traversalMark = 0;
    m_lastFaceId = 0;
    RemoveAll();
}

// Works in two passes: the first only collects and checks keys, the second inserts, so a refusal
// leaves the tree and the face counter untouched. For indices 4, 7, 9 the sides are made in the
// order 9-4, 4-7, 7-9, and the returned edge is 4-7.
phEdge* phPolyhedra::AddFace(int count, const int* indices, const std::uint64_t* userData) {
    if (count < 1 || count > kMaxFaceSides) return nullptr;

    // Validation before anything changes: both keys of every side.
    long long keys[2 * kMaxFaceSides];
    int keyCount = 0;
    int p = indices[count - 1];
    for (int i = 0; i < count; i++) {
        int c = indices[i];
        // Also refuses a count of 1, where the last index and the first are the same.
        if (p == c) return nullptr;
        long long key = phEdgeKey(p, c);
        // Only the forward direction is looked up. The reverse one may well exist: it belongs to
        // the neighbouring face and becomes the twin in PairTwins.
        if (Find(key)) return nullptr;
        keys[keyCount++] = key;
        keys[keyCount++] = phEdgeKey(c, p);
        p = c;
    }
    // A side's key or reverse key met again: an undirected edge used twice.
    if (keyCount <= 16) {
        for (int i = 0; i < keyCount; i++)
            for (int j = i + 1; j < keyCount; j++)
                if (keys[i] == keys[j]) return nullptr;
    } else {
        std::sort(keys, keys + keyCount);
        for (int i = 1; i < keyCount; i++)
            if (keys[i] == keys[i - 1]) return nullptr;
    }

    int face = ++m_lastFaceId;
    bool existed;
    phEdge proto = {userData ? userData[count - 1] : 0, nullptr, nullptr, nullptr, 0, face, indices[count - 1]};
    // The closing side, from the last index to the first, goes in first so that the loop below has
    // a predecessor to link to. The existed flag needs no test, as the first pass ruled out every
    // clash.
    phEdge* first = &Insert(proto, phEdgeKey(indices[count - 1], indices[0]), existed)->GetInfo();
    phEdge* previous = first;
    for (int i = 1; i < count; i++) {
        proto.userData = userData ? userData[i - 1] : 0;
        proto.vertex = indices[i - 1];
        phEdge* edge = &Insert(proto, phEdgeKey(indices[i - 1], indices[i]), existed)->GetInfo();
        previous->next = edge;
        edge->prev = previous;
        previous = edge;
    }
    previous->next = first;
    first->prev = previous;
    return first->next;
}

phEdge* phPolyhedra::AddFace(int count, const int* indices) { return AddFace(count, indices, nullptr); }

phEdge* phPolyhedra::AddFace(int a, int b, int c) {
    int indices[3] = {a, b, c};
    return AddFace(3, indices, nullptr);
}

phEdge* phPolyhedra::AddHalfEdge(int a, int b) {
    bool existed;
    // No link tells where this edge ends; only its key holds b. PairTwins and CloseOpenBoundaries
    // therefore read destinations from keys.
    phEdge proto = {0, nullptr, nullptr, nullptr, 0, -1, a};
    phEdgeNode* node = Insert(proto, phEdgeKey(a, b), existed);
    return existed ? nullptr : &node->GetInfo();
}

void phPolyhedra::EndFace() {
    PairTwins();
    CloseOpenBoundaries();
}

bool phPolyhedra::PairTwins() {
    bool allPaired = true;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge& edge = node->GetInfo();
        if (edge.twin) continue;
        // The destination comes from the key, so lone half edges pair too.
        phEdgeNode* twin = Find(phEdgeKey(phEdgeKeyDestination(node->GetKey()), edge.vertex));
        // Both halves are set at once, so the walk skips the second when it gets there. The test
        // against node itself matters for an edge from a vertex to itself, whose reverse key is
        // its own.
        if (twin && twin != node) {
            edge.twin = &twin->GetInfo();
            twin->GetInfo().twin = &edge;
        } else {
            allPaired = false;
        }
    }
    return allPaired;
}

// Works in two phases, because linking can only turn around a vertex once every inner edge has a
// twin. For a lone triangle 0, 1, 2 the first phase adds 1-0, 2-1 and 0-2. For 1-0 the second goes
// from 0-1 to 1-2, crosses to 2-1, finds no successor there and links 2-1 to 1-0.
void phPolyhedra::CloseOpenBoundaries() {
    phLocalStack<phEdge*, 64> added;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge& edge = node->GetInfo();
        if (edge.twin) continue;
        int destination = phEdgeKeyDestination(node->GetKey());
        bool existed;
        // The new edge gets its twin before the walk goes on, so if key order leads to it later it
        // is skipped and does not get a partner of its own.
        phEdge proto = {0, nullptr, nullptr, nullptr, 0, -1, destination};
        phEdgeNode* open = Insert(proto, phEdgeKey(destination, edge.vertex), existed);
        if (existed) continue;  // only when pairing was skipped; left as it is
        open->GetInfo().twin = &edge;
        edge.twin = &open->GetInfo();
        added.Push(&open->GetInfo());
    }
    // Link each new edge n (b to a) after the new edge that arrives at b: turn
    // around b through the inner faces until an edge without a successor.
    const int limit = GetCount();
    for (int i = 0; i < added.GetCount(); i++) {
        phEdge* open = added[i];
        phEdge* s = open->twin;
        phEdge* x = s->next;
        int steps = 0;
        while (x && s && steps++ < limit) {
            s = x->twin;
            x = s ? s->next : nullptr;
        }
        // The step count reaches limit + 1 only when the bound stopped the turn, so links are
        // written only after a turn that ended by itself at an edge with no successor.
        if (s && !s->next && steps <= limit) {
            s->next = open;
            open->prev = s;
        }
    }
}

// ---- local edits -------------------------------------------------------------

void phPolyhedra::RemoveEdgeNode(phEdge* edge) {
    if (m_edgeHandlesLive && edge->userData) {
        reinterpret_cast<InternalPolyhedra::EDGE_HANDLE*>(static_cast<std::uintptr_t>(edge->userData))->edge = nullptr;
        edge->userData = 0;
    }
    Remove(GetNode(edge));
}

void phPolyhedra::RemovePair(phEdge* edge) {
    phEdge* twin = edge->twin;
    // An edge without a twin is only cut out of its own loop, and missing neighbours are allowed,
    // so a lone half edge can be removed too.
    if (!twin || twin == edge) {
        if (edge->prev) edge->prev->next = edge->next;
        if (edge->next) edge->next->prev = edge->prev;
        RemoveEdgeNode(edge);
        return;
    }
    // Splicing reads the links of both halves, so it has to come before either node is removed.
    SplicePair(edge, twin);
    RemoveEdgeNode(edge);
    RemoveEdgeNode(twin);
}

void phPolyhedra::DeleteEdge(phEdge* edge) { RemovePair(edge); }

void phPolyhedra::DeleteEdge(int origin, int destination) {
    if (phEdge* edge = FindEdge(origin, destination)) RemovePair(edge);
}

// Keeps both edge nodes and turns them in place, so pointers to them stay valid. With faces 0, 1,
// 2 and 1, 0, 3 and the edge 0-1, the edge becomes 3-2, its twin 2-3, and the faces become 3, 2, 0
// and 2, 3, 1.
int phPolyhedra::FlipEdge(phEdge* e) {
    phEdge* t = e->twin;
    if (!t || e->next->next->next != e || t->next->next->next != t) return 0;
    // Both loops must be faces: turning an edge into a three-sided hole could
    // leave an edge open on both halves.
    if (e->face < 0 || t->face < 0) return 0;
    phEdge* en = e->next;  // b to c
    phEdge* ep = e->prev;  // c to a
    phEdge* tn = t->next;  // a to d
    phEdge* tp = t->prev;  // d to b
    int c = ep->vertex;
    int d = tp->vertex;
    // c == d would leave a zero-length edge (two triangles over the same
    // three vertices).
    if (c == d || Find(phEdgeKey(c, d)) || Find(phEdgeKey(d, c))) return 0;

    // The tree key and the origin must change together. Neither new key can clash, since both
    // directions were looked up just above.
    ReplaceKey(GetNode(e), phEdgeKey(d, c));
    ReplaceKey(GetNode(t), phEdgeKey(c, d));
    e->vertex = d;
    t->vertex = c;
    // User data belongs to the corner an edge leaves. The edge now leaves d and its twin leaves c,
    // so they take the values of the sides that already left those corners.
    std::uint64_t eUser = tp->userData;
    std::uint64_t tUser = ep->userData;
    e->userData = eUser;
    t->userData = tUser;

    // Triangle (d, c, a): e, ep, tn.
    e->next = ep;
    ep->next = tn;
    tn->next = e;
    e->prev = tn;
    ep->prev = e;
    tn->prev = ep;
    // Triangle (c, d, b): t, tp, en.
    t->next = tp;
    tp->next = en;
    en->next = t;
    t->prev = en;
    tp->prev = t;
    en->prev = tp;

    // Of the four outer sides only tn and en change loops; the other two stay in the loop they
    // were in.
    ep->face = e->face;
    tn->face = e->face;
    tp->face = t->face;
    en->face = t->face;
    return 1;
}

// Merges a into b in three stages: refuse while nothing has changed, take out the edge with the
// triangles beside it, then re-key what still names a. The edge k, picked at the start, must
// survive the second stage, as the last one starts its turn from it and returns it.
phEdge* phPolyhedra::CollapseEdge(phEdge* e) {
    phEdge* t = e->twin;
    if (!t) return nullptr;
    const int a = e->vertex;
    const int b = t->vertex;
    if (a == b) return nullptr;

    // This twin leaves b across t's loop and outlives a triangle there. If it is e->next, which
    // goes when e's loop is a triangle, the twin of e->prev is used instead; that one leaves a and
    // is re-keyed to b below.
    phEdge* k = t->prev->twin;
    if (k == t->next || k == t) return nullptr;
    // A triangle that closes with the edge joins the twins of its two other
    // sides; when both are open, the pair left would be open on both halves
    // (a dangling edge to a vertex of no face).
    if (t->next == t->prev->prev && t->prev->twin->face < 0 && t->next->twin->face < 0) return nullptr;
    if (e->next == e->prev->prev && e->prev->twin->face < 0 && e->next->twin->face < 0) return nullptr;
    if (k == e->next) {
        k = e->prev->twin;
        if (k == t->next || k == t) return nullptr;
    }

    if (e->next->next == e || t->next->next == t) return nullptr;  // a loop of two sides

    // No neighbour w of a may already be a neighbour of b, except the far
    // vertices of the face triangles that collapse with the edge. (A face
    // of more sides only loses a corner: its neighbour of a is checked too.)
    const bool eTriangle = e->face >= 0 && e->next == e->prev->prev;
    const bool tTriangle = t->face >= 0 && t->next == t->prev->prev;
    phEdge* start = tTriangle ? t->next->twin->next : t->next;
    phEdge* end = eTriangle ? e->prev->twin : e;
    int steps = GetCount();
    // Turns around a from the side after t towards e. If a has the neighbours b, c, d, u and w,
    // and c and d are the far corners of the two triangles, only u and w are looked up. The step
    // budget ends a turn that never meets its end, still before any change.
    for (phEdge* x = start; x != end; x = x->twin->next) {
        if (--steps < 0) return nullptr;
        if (Find(phEdgeKey(b, x->twin->vertex))) return nullptr;
    }

    // Each loop loses its edge; a triangle closes by joining the twins of its
    // two other sides, which go too.
    for (phEdge* x : {t, e}) {
        // Once a and b are one, the two outer twins of a triangle run between the same two
        // vertices in opposite directions, so they become each other's twin. This must be done
        // before the sides that lead to them are removed.
        if (x->next == x->prev->prev) {
            phEdge* p = x->prev;
            phEdge* n = x->next;
            p->twin->twin = n->twin;
            n->twin->twin = p->twin;
            RemoveEdgeNode(p);
            RemoveEdgeNode(n);
        } else {
            x->next->prev = x->prev;
            x->prev->next = x->next;
        }
    }
    RemoveEdgeNode(t);
    RemoveEdgeNode(e);

    // Every edge that still leaves a now leaves b, and every edge that still
    // arrives at a now arrives at b. (An edge leaving b can arrive back at a
    // too: on t's side, the outer twin joined when the triangle closed.)
    phEdge* x = k;
    steps = GetCount() + 1;
    do {
        const int w = x->twin->vertex;
        if (x->vertex == a) {
            x->vertex = b;
            ReplaceKey(GetNode(x), phEdgeKey(b, w));
        }
        phEdgeNode* back = GetNode(x->twin);
        // An arriving edge keeps its own origin w, so only its key changes. An edge that did not
        // end at a is left as it is.
        if (back->GetKey() == phEdgeKey(w, a)) ReplaceKey(back, phEdgeKey(w, b));
        x = x->twin->next;
    } while (x != k && --steps > 0);
    return k;
}

// ---- counts --------------------------------------------------------------------

int phPolyhedra::GetVertexCount() const {
    int largest = -1;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) largest = std::max(largest, node->GetInfo().vertex);
    return largest + 1;
}

namespace {
// Counts the loops whose face id passes the test, stamping each loop once.
template <class Test>
int CountLoops(phPolyhedra& mesh, Test test) {
    int mark = mesh.IncrementMark();
    int count = 0;
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark || !test(edge->face)) continue;
        count++;
        phEdge* x = edge;
        do {
            x->mark = mark;
            // A lone half edge has no next, so its walk stops after one step and it counts as a
            // loop of its own.
            x = x->next;
        } while (x && x != edge);
    }
    return count;
}
}  // namespace

int phPolyhedra::GetFaceCount() {
    return CountLoops(*this, [](int face) { return face >= 0; });
}

int phPolyhedra::GetOpenFaceCount() {
    // Face id 0 passes this test and the one in GetFaceCount, so the two counts overlap for such
    // loops. AddFace itself hands out ids from 1.
    return CountLoops(*this, [](int face) { return face <= 0; });
}

void phPolyhedraSummary::Update(phPolyhedra& mesh) {
    int remembered = mesh.m_traversalMark;
    mesh.m_traversalMark = 8;

    edgeCount = 0;
    int largest = -1;
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
        phEdge& edge = node->GetInfo();
        // Old stamps may hold any bits, so every mark is cleared before the second walk tests
        // single bits. Stamps that another walk left on the edges are lost.
        edge.mark = 0;
        edgeCount++;
        largest = std::max(largest, edge.vertex);
    }
    openLoops.RemoveAll();

    int loops = 0;
    int vertices = 0;
    const int limit = edgeCount + 1;
    for (phPolyhedra::phEdgeNode* node = mesh.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->face < 0 && !(edge->mark & 1)) {
            openLoops.Append(edge);
            phPolyhedra::ForLoop(edge, limit, [](phEdge* x) { x->mark |= 1; });
        }
        // Counts turns around an origin, not indices. Two triangles that touch only at one vertex
        // have five indices, but the shared one has two separate fans, so the count is 6.
        if (!(edge->mark & 2)) {
            vertices++;
            phPolyhedra::ForRing(edge, limit, [](phEdge* x) { x->mark |= 2; });
        }
        // Open loops get this bit too and so add to faceCount. A lone triangle after EndFace gives
        // 2 loops, 6 half edges and 3 vertices.
        if (!(edge->mark & 4)) {
            loops++;
            phPolyhedra::ForLoop(edge, limit, [](phEdge* x) { x->mark |= 4; });
        }
    }
    faceCount = loops;
    vertexCount = vertices;
    vertexIndexLimit = largest + 1;
    mesh.m_traversalMark = std::max(remembered, 8);
}

// ---- geometry ------------------------------------------------------------------

phVector phPolyhedra::FaceNormal(const phEdge* edge, const float* pool, int strideInBytes) const {
    phVector4d n = FaceNormalDouble(edge, pool, strideInBytes / 4);
    return phVector(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z), 0.0f);
}

// Sums cross products of a triangle fan from the edge's origin; on a concave face the parts that
// lie outside cancel by sign. A unit square, counterclockwise in the xy plane, gives (0, 0, 1)
// twice, so (0, 0, 2). The loop must be closed and have at least two sides.
phVector4d phPolyhedra::FaceNormalDouble(const phEdge* edge, const float* pool, int strideInFloats, int vertexBase) {
    phVector4d sum = {0.0, 0.0, 0.0, 0.0};
    const float* p0 = Point(pool, strideInFloats, edge->vertex - vertexBase);
    const float* p1 = Point(pool, strideInFloats, edge->next->vertex - vertexBase);
    double d1x = static_cast<double>(p1[0]) - p0[0];
    double d1y = static_cast<double>(p1[1]) - p0[1];
    double d1z = static_cast<double>(p1[2]) - p0[2];
    for (const phEdge* x = edge->next->next; x != edge; x = x->next) {
        const float* p = Point(pool, strideInFloats, x->vertex - vertexBase);
        double d2x = static_cast<double>(p[0]) - p0[0];
        double d2y = static_cast<double>(p[1]) - p0[1];
        double d2z = static_cast<double>(p[2]) - p0[2];
        phVector4d c = Cross(d1x, d1y, d1z, d2x, d2y, d2z);
        sum.x += c.x;
        sum.y += c.y;
        sum.z += c.z;
        d1x = d2x;
        d1y = d2y;
        d1z = d2z;
    }
    return sum;
}

// The offset is computed from the unscaled normal and then scaled along with it, so p0 still
// satisfies the plane. The two scales meet at a length of 1e-12, and three points on a line give a
// plane near zero that adds almost nothing to a quadric.
phVector4d phPolyhedra::TrianglePlane(int i0, int i1, int i2, const float* pool, int vertexBase) {
    const float* p0 = Point(pool, 3, i0 - vertexBase);
    const float* p1 = Point(pool, 3, i1 - vertexBase);
    const float* p2 = Point(pool, 3, i2 - vertexBase);
    phVector4d n = Cross(static_cast<double>(p1[0]) - p0[0], static_cast<double>(p1[1]) - p0[1],
                         static_cast<double>(p1[2]) - p0[2], static_cast<double>(p2[0]) - p0[0],
                         static_cast<double>(p2[1]) - p0[1], static_cast<double>(p2[2]) - p0[2]);
    n.w = -(n.x * p0[0] + n.y * p0[1] + n.z * p0[2]);
    double length = std::sqrt(n.Length2());
    double scale = length >= 1e-12 ? 1.0 / length : 1e12;
    return phVector4d{n.x * scale, n.y * scale, n.z * scale, n.w * scale};
}

// Crossing the face normal with the side gives a direction in the face that points towards p2. For
// (0,0,0), (1,0,0), (0,1,0) the result is (0, 10, 0, 0). As quadrics square the plane, the length
// of 10 makes a shift off this plane weigh 100 times as much as one off a face plane.
phVector4d phPolyhedra::EdgeConstraintPlane(int i0, int i1, int i2, const float* pool, int vertexBase) {
    const float* p0 = Point(pool, 3, i0 - vertexBase);
    const float* p1 = Point(pool, 3, i1 - vertexBase);
    const float* p2 = Point(pool, 3, i2 - vertexBase);
    double ex = static_cast<double>(p1[0]) - p0[0];
    double ey = static_cast<double>(p1[1]) - p0[1];
    double ez = static_cast<double>(p1[2]) - p0[2];
    phVector4d n = Cross(ex, ey, ez, static_cast<double>(p2[0]) - p0[0], static_cast<double>(p2[1]) - p0[1],
                         static_cast<double>(p2[2]) - p0[2]);
    phVector4d m = Cross(n.x, n.y, n.z, ex, ey, ez);
    m.w = -(m.x * p0[0] + m.y * p0[1] + m.z * p0[2]);
    double length = std::sqrt(m.Length2());
    double scale = length >= 1e-12 ? 10.0 / length : 1e13;
    return phVector4d{m.x * scale, m.y * scale, m.z * scale, m.w * scale};
}

int phPolyhedra::IsReflexCorner(const phEdge* edge, const float* normal, const float* pool, int strideInFloats) {
    phVector p(Point(pool, strideInFloats, edge->vertex));
    // The twin ends at the edge's origin, so the side after it is the one that follows this corner
    // once the pair is gone.
    phVector q(Point(pool, strideInFloats, edge->twin->next->twin->vertex));
    phVector r(Point(pool, strideInFloats, edge->prev->vertex));
    phVector u = q - p;
    phVector w = r - p;
    float uu = u.Dot(u);
    float ww = w.Dot(w);
    if (uu < 1e-12f || ww < 1e-12f) return 0;
    u = u.Scale(1.0f / std::sqrt(uu));
    w = w.Scale(1.0f / std::sqrt(ww));
    phVector n(normal);
    // The normal must have unit length for 0.1 to be a sine. A right-angled corner gives 1 and
    // returns 0; a straight one gives 0 and returns 1, and so does a very sharp one below about
    // 5.7 degrees.
    return u.Cross(w).Dot(n) > 0.1f ? 0 : 1;
}

void phPolyhedra::CalculateVertexQuadric(double* quadrics, const float* pool, const phEdge* edge, int vertexBase) {
    const int v = edge->vertex;
    double* q = quadrics + static_cast<std::ptrdiff_t>(v - vertexBase) * 10;
    for (int i = 0; i < 10; i++) q[i] = 0.0;
    const phEdge* x = edge;
    do {
        // An open loop has no surface to measure, so planes are set on its two sides at this
        // vertex, each taking its third point from the face across the side. Id 0 counts as open
        // here.
        if (x->face < 1) {
            phAddPlaneQuadric(q, EdgeConstraintPlane(v, x->twin->vertex, x->twin->prev->vertex, pool, vertexBase));
            phAddPlaneQuadric(q,
                              EdgeConstraintPlane(v, x->prev->vertex, x->prev->twin->prev->vertex, pool, vertexBase));
        } else {
            // Uses only this corner and its two neighbours, so on a face of more than three sides
            // the plane is that of the corner, not of the whole face.
            phAddPlaneQuadric(q, TrianglePlane(v, x->next->vertex, x->prev->vertex, pool, vertexBase));
        }
        x = x->twin->next;
    } while (x != edge);
}

// ---- packing and ordering ------------------------------------------------------

int phPolyhedra::PackVertexArray(float* destination, const float* source, int strideInBytes) {
    const int mark = IncrementMark();
    const std::size_t stride = static_cast<std::size_t>(strideInBytes / 4) * 4;
    // Every node is held while it is out of the tree below.
    phEdgeNodeList nodes;
    int count = 0;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        nodes.Add(node);
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark) continue;
        const int old = edge->vertex;
        std::memcpy(reinterpret_cast<char*>(destination) + static_cast<std::size_t>(count) * stride,
                    reinterpret_cast<const char*>(source) + static_cast<std::size_t>(old) * stride, stride);
        // Renumbers one fan of edges at a time. A vertex shared by two fans that do not connect is
        // copied once for each and gets two numbers, so the destination may need more slots than
        // there are distinct indices.
        ForRing(edge, GetCount() + 1, [mark, count](phEdge* x) {
            x->mark = mark;
            x->vertex = count;
        });
        count++;
    }
    // Relink every node under its new key.
    for (int i = 0; i < nodes.GetCount(); i++) Remove(nodes[i]);
    for (int i = 0; i < nodes.GetCount(); i++) {
        phEdgeNode* node = nodes[i];
        phEdge& edge = node->GetInfo();
        // The key still holds the old destination number, so the new one is read from the twin, or
        // from the next edge when there is no twin.
        int destinationVertex = edge.twin ? edge.twin->vertex : (edge.next ? edge.next->vertex : edge.vertex);
        node->Unkill();
        Insert(node, phEdgeKey(edge.vertex, destinationVertex));
    }
    return count;
}

// Grows the list greedily: it takes a vertex that still has an unwritten face, oldest recent one
// first, and writes the best face around it. The output needs one slot for every half edge whose
// face id is 1 or more, and no side counts are written between faces.
int phPolyhedra::BuildCacheOrderedIndexList(int* out) {
    enum { kRecent = 16 };
    const int written = IncrementMark();
    int outCount = 0;

    // One edge per vertex index, and the recently written vertices (newest
    // first), each as an edge leaving it.
    phTree<phEdge*, int> vertices;
    bool existed;
    for (phEdgeNode* node = Minimum(); node; node = node->Next())
        vertices.Insert(&node->GetInfo(), node->GetInfo().vertex, existed);
    phList<phEdge*> recent;

    const int limit = GetCount() + 1;
    // The first unwritten face (id 1 or more) around the edge's origin: the
    // edge of that face leaving the vertex, or null.
    auto unwrittenAround = [&](phEdge* start) -> phEdge* {
        phEdge* x = start;
        int steps = limit;
        do {
            if (x->face >= 1 && x->mark != written) return x;
            x = x->twin ? x->twin->next : nullptr;
        } while (x && x != start && --steps > 0);
        return nullptr;
    };
    // With three recent vertices the oldest scores 5, the next 4 and the newest 3; an absent one
    // scores 0. Faces that use vertices about to drop out of the list are thus preferred.
    auto standing = [&](int vertex) -> int {
        int value = recent.GetCount() + 2;
        int found = 0;
        // Oldest entry (the last) stands highest.
        for (phList<phEdge*>::phListNode* node = recent.GetLast(); node; node = node->GetPrev()) {
            if (node->GetInfo()->vertex == vertex) {
                found = value;
                break;
            }
            value--;
        }
        return found;
    };
    auto inRecent = [&](int vertex) {
        for (phList<phEdge*>::phListNode* node = recent.GetFirst(); node; node = node->GetNext())
            if (node->GetInfo()->vertex == vertex) return true;
        return false;
    };

    while (vertices.GetCount() > 0) {
        phEdge* around = nullptr;
        for (phList<phEdge*>::phListNode* node = recent.GetLast(); node && !around; node = node->GetPrev())
            around = unwrittenAround(node->GetInfo());
        while (!around && vertices.GetCount() > 0) {
            phTree<phEdge*, int>::phTreeNode* node = vertices.Minimum();
            around = unwrittenAround(node->GetInfo());
            // A vertex is dropped only once no unwritten face is left around its edge, so the
            // outer loop can come back to it until then.
            if (!around) vertices.Remove(node);
        }
        if (!around) break;

        // Score every unwritten face around that vertex; the first best wins.
        phEdge* best = nullptr;
        int bestScore = -1;
        phEdge* x = around;
        int steps = limit;
        do {
            if (x->face >= 1 && x->mark != written) {
                // All candidates leave the same vertex, so only the other two corners of a
                // triangle can tell them apart. Starting from -1 lets a face with score 0 win.
                int score = standing(x->next->vertex) + standing(x->prev->vertex);
                if (score > bestScore) {
                    bestScore = score;
                    best = x;
                }
            }
            x = x->twin ? x->twin->next : nullptr;
        } while (x && x != around && --steps > 0);

        phEdge* y = best;
        do {
            y->mark = written;
            out[outCount++] = y->vertex;
            // A vertex that is already listed keeps its place and is not moved to the front, so
            // entries leave in the order they came in, once a 17th is added.
            if (!inRecent(y->vertex)) {
                recent.Addtop(y);
                if (recent.GetCount() > kRecent) recent.Remove(recent.GetLast());
            }
            y = y->next;
        } while (y != best);
    }

    // Picks up faces the greedy part did not reach. It keeps one edge per vertex index and turns
    // only around that edge, so a face in another fan at the same vertices can be left over.
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->face < 1 || edge->mark == written) continue;
        phEdge* y = edge;
        do {
            y->mark = written;
            out[outCount++] = y->vertex;
            y = y->next;
        } while (y != edge);
    }
    return outCount;
}

phOrientedBox phPolyhedra::DefaultBox() { return phOrientedBox(); }
