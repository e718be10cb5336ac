#include "collision/phCollisionBox.h"

#include "collision/phContactPoint.h"
#include "world/phBody.h"

#include <cmath>

const int phCollisionBox::kFaces[6][4] = {{0, 4, 5, 1}, {0, 1, 3, 2}, {1, 5, 7, 3},
                                          {5, 4, 6, 7}, {4, 0, 2, 6}, {6, 2, 3, 7}};
int phCollisionBox::s_instanceCount = 0;
phConvexSimplexEdge phCollisionBox::s_edges[24];

phCollisionBox::phCollisionBox(unsigned signature, float dx, float dy, float dz, const phMatrix& offset)
    : phConvexCollision(signature, offset, kBox) {
    m_fixedSupport = true;
    m_size = phVector(std::fabs(dx) * 0.5f, std::fabs(dy) * 0.5f, std::fabs(dz) * 0.5f, 1.0f);
    m_negSize = phVector(-m_size.x, -m_size.y, -m_size.z, 1.0f);
    for (int i = 0; i < 8; i++)
        m_corner[i] = phVector((i & 1) ? m_negSize.x : m_size.x, (i & 2) ? m_negSize.y : m_size.y,
                               (i & 4) ? m_negSize.z : m_size.z, 1.0f);
    AttachSharedSkeleton(m_corner, 8, s_edges, 24, s_instanceCount, [](phConvexSimplexEdge* table) {
        static const int sizes[6] = {4, 4, 4, 4, 4, 4};
        phBuildConvexEdgeTable(sizes, 6, &kFaces[0][0], table);
    });
}

phCollisionBox::~phCollisionBox() { DetachSharedSkeleton(s_instanceCount); }

unsigned phCollisionBox::CalculateSignature() const {
    const float sizes[3] = {m_size.x, m_size.y, m_size.z};
    return MakeSignature(kBox, sizes, 3, m_offset);
}

phVector phCollisionBox::SupportVertex(const phVector& dir) const { return BoxSupport(dir); }

void phCollisionBox::CalcAABB(const phMatrix& m, phVector& p0, phVector& p1) const {
    phVector extent;
    for (int i = 0; i < 3; i++)
        extent[i] =
            std::fabs(m.m_front[i]) * m_size.x + std::fabs(m.m_up[i]) * m_size.y + std::fabs(m.m_right[i]) * m_size.z;
    p0 = phVector(m.m_posit.x - extent[0], m.m_posit.y - extent[1], m.m_posit.z - extent[2], 1.0f);
    p1 = phVector(m.m_posit.x + extent[0], m.m_posit.y + extent[1], m.m_posit.z + extent[2], 1.0f);
}

float phCollisionBox::RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                              DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const {
    const float kNoHit = 1.2f;
    if (prefilter &&
        !prefilter(body ? body->GetHandle() : nullptr, reinterpret_cast<const DynCollision*>(this), userData))
        return kNoHit;
    // Planes x = +hx, x = -hx, z = +hz, z = -hz, y = +hy, y = -hy.
    static const int kAxis[6] = {0, 0, 2, 2, 1, 1};
    phVector q0 = p0, q1 = p1;
    phVector delta = p1 - p0;
    float best = 0.0f;
    bool entered = false;
    for (int plane = 0; plane < 6; plane++) {
        int axis = kAxis[plane];
        bool upper = (plane & 1) == 0;
        float h = upper ? m_size[axis] : m_negSize[axis];
        // Outside the plane at +h when h - c is not positive, at -h when
        // -h - c is not negative (a negative zero counts as outside).
        auto outside = [&](float c) { return upper ? !(h - c > 0.0f) : !(h - c < 0.0f); };
        bool out0 = outside(q0[axis]), out1 = outside(q1[axis]);
        if (out0 && out1) return kNoHit;
        if (!out0 && !out1) continue;
        float t = (h - p0[axis]) / delta[axis];
        phVector onPlane = p0 + delta.Scale(t);
        onPlane.w = p0.w;
        onPlane[axis] = h;
        if (out0) {
            if (t > best) {
                best = t;
                entered = true;
                phVector n(0.0f, 0.0f, 0.0f, 1.0f);
                n[axis] = upper ? 1.0f : -1.0f;
                contact.m_normal = n;
                contact.m_faceAttribute = static_cast<long long>(GetUserId());
            }
            q0 = onPlane;
        } else {
            q1 = onPlane;
        }
    }
    // No entry: the segment starts inside the box.
    return entered ? best : kNoHit;
}

namespace {

// The crossing edges of a box section in the order the edge walk below
// takes them, for one pattern of corner sides: the corners above the
// plane (from) and below it (to). A plane cuts at most six edges.
struct SectionPath {
    int count;
    unsigned char from[6], to[6];
};

// The walk of CalculatePlaneIntersection on corner sides alone: bit i of
// `above` set for corner i above the plane, clear for below. Returns false
// when the walk would not close within six edges (it always closes).
bool WalkSides(const phConvexSimplexEdge* edges, unsigned above, SectionPath& path) {
    auto up = [above](const phConvexSimplexEdge* e) { return ((above >> e->m_vertex) & 1u) != 0; };
    path.count = 0;
    const phConvexSimplexEdge* first = nullptr;
    for (int i = 0; i < 24 && !first; i++)
        if (up(&edges[i]) != up(edges[i].m_twin)) first = &edges[i];
    if (!first) return true;
    if (up(first->m_twin)) first = first->m_twin;
    const phConvexSimplexEdge* e = first;
    for (;;) {
        if (path.count == 6) return false;
        path.from[path.count] = static_cast<unsigned char>(e->m_vertex);
        path.to[path.count] = static_cast<unsigned char>(e->m_twin->m_vertex);
        path.count++;
        const phConvexSimplexEdge* g = e->m_next;
        while (g != e && !up(g->m_twin)) g = g->m_next;
        if (g == e) return false;
        e = g->m_twin;
        if (e == first) return true;
    }
}

}  // namespace

int phCollisionBox::CalculatePlaneIntersection(const phVector& normal, const phVector& point,
                                               phVector* contacts) const {
    float d = -normal.Dot(point);
    float s[8];
    for (int i = 0; i < 8; i++) s[i] = normal.Dot(m_corner[i]) + d;

    // Every corner clearly on one side (no zero, no product of two sides
    // that could round to zero, no NaN): the walk depends on the sides
    // alone, and its path for each pattern of sides is worked out once.
    // The points come from the same corners by the same arithmetic.
    bool clear = true;
    unsigned above = 0;
    for (int i = 0; i < 8; i++) {
        clear = clear && std::fabs(s[i]) >= 1.0e-18f;
        above |= static_cast<unsigned>(s[i] > 0.0f) << i;
    }
    if (clear) {
        struct Paths {
            SectionPath path[256];
            bool usable[256];
        };
        static const Paths paths = [] {
            Paths p;
            for (unsigned m = 0; m < 256; m++) p.usable[m] = WalkSides(s_edges, m, p.path[m]);
            return p;
        }();
        if (paths.usable[above]) {
            const SectionPath& path = paths.path[above];
            int count = 0;
            for (int k = 0; k < path.count; k++) {
                const phVector& a = m_corner[path.from[k]];
                const phVector& b = m_corner[path.to[k]];
                phVector ab = b - a;
                phVector p = a - ab.Scale(s[path.from[k]] / normal.Dot(ab));
                p.w = a.w;
                if (count == 0 || (p - contacts[count - 1]).Length2() >= 1.0e-8f) contacts[count++] = p;
            }
            if (count > 1 && (contacts[count - 1] - contacts[0]).Length2() < 1.0e-8f) count--;
            return count;
        }
    }

    const phConvexSimplexEdge* first = nullptr;
    for (int i = 0; i < 24 && !first; i++) {
        const phConvexSimplexEdge& e = s_edges[i];
        if (s[e.m_vertex] * s[e.m_twin->m_vertex] < 0.0f) first = &e;
    }
    if (!first) return 0;
    if (s[first->m_twin->m_vertex] > 0.0f) first = first->m_twin;

    int count = 0;
    const phConvexSimplexEdge* e = first;
    // A box section has at most six corners; the bound only guards against
    // a plane whose crossings are not consistent in floating point.
    for (int step = 0; step < 24; step++) {
        const phVector& a = m_corner[e->m_vertex];
        const phVector& b = m_corner[e->m_twin->m_vertex];
        phVector ab = b - a;
        phVector p = a - ab.Scale(s[e->m_vertex] / normal.Dot(ab));
        p.w = a.w;
        if (count == 0 || (p - contacts[count - 1]).Length2() >= 1.0e-8f) contacts[count++] = p;
        // Around the face to the edge that comes back above the plane; its
        // twin crosses downwards in the next face.
        const phConvexSimplexEdge* g = e->m_next;
        while (g != e && !(s[g->m_twin->m_vertex] > 0.0f)) g = g->m_next;
        if (g == e) break;
        e = g->m_twin;
        if (e == first || count == 6) break;
    }
    if (count > 1 && (contacts[count - 1] - contacts[0]).Length2() < 1.0e-8f) count--;
    return count;
}
