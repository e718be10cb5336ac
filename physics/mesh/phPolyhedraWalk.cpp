// Whole-mesh services that rebuild or inspect the mesh face by face: the
// copy, winding reversal, the consistency check, and the walks that gather
// faces connected through their edges.
#include "mesh/phPolyhedra.h"

#include <cmath>

namespace {

// Collects the origins (and user data) of a loop along next or prev.
// Returns the side count, or 0 when the loop has more than `limit` sides
// (such a face cannot be added again).
template <bool kForward>
int CollectLoop(const phEdge* start, int limit, phGrowableStack<int>& vertices, phGrowableStack<std::uint64_t>* user,
                int mark = 0, bool stamp = false) {
    vertices.Clear();
    if (user) user->Clear();
    const phEdge* x = start;
    int count = 0;
    do {
        // Counted before the push, so a loop of exactly `limit` sides passes and the next one
        // gives 0. The stacks then hold a partial loop, which callers must not use.
        if (++count > limit) return 0;
        if (stamp) const_cast<phEdge*>(x)->mark = mark;
        vertices.Push(x->vertex);
        if (user) user->Push(x->userData);
        x = kForward ? x->next : x->prev;
    } while (x != start);
    return count;
}

// Rounds the normal to float and widens it again, the same rounding TriangulateFace applies before
// its own size test.
inline phVector4d RoundedNormal(const phEdge* edge, const float* pool, int strideInFloats) {
    phVector4d n = phPolyhedra::FaceNormalDouble(edge, pool, strideInFloats);
    return phVector4d{static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z), 0.0};
}

}  // namespace

phPolyhedra::phPolyhedra(const phPolyhedra& source)
    : phTree(), m_markBase(0), m_traversalMark(0), m_lastFaceId(0), m_edgeHandlesLive(false) {
    phLocalStack<int, 64> vertices;
    phLocalStack<std::uint64_t, 64> user;
    for (phEdgeNode* node = source.Minimum(); node; node = node->Next()) {
        const phEdge* edge = &node->GetInfo();
        // The key is looked up in the new mesh: once a face is added, its other sides are found
        // here and skipped. That adds a face once without stamping the const source.
        if (edge->face < 0 || Find(node->GetKey())) continue;
        int count = CollectLoop<true>(edge, kMaxFaceSides, vertices, &user);
        if (count) AddFace(count, vertices.GetData(), user.GetData());
    }
    EndFace();
}

void phPolyhedra::ReverseWinding() {
    phPolyhedra copy(*this);
    RemoveAll();  // the counters are kept
    phLocalStack<int, 64> vertices;
    phLocalStack<std::uint64_t, 64> user;
    // The mark comes from the copy, whose edges are the ones stamped. A key lookup, as in the copy
    // constructor, would not do here: the reversed neighbour across a->b already holds a->b, so a
    // face not yet added could be passed over.
    const int mark = copy.IncrementMark();
    for (phEdgeNode* node = copy.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->face < 0 || edge->mark == mark) continue;
        // Along prev: each corner keeps its vertex and user data while the
        // order of the corners turns around.
        int count = CollectLoop<false>(edge, kMaxFaceSides, vertices, &user, mark, true);
        if (count) AddFace(count, vertices.GetData(), user.GetData());
    }
    EndFace();
}

bool phPolyhedra::SanityCheck() const {
    enum { kMaxLoop = 65536 };
    // No ring or loop can have more edges than the mesh, so this bound ends a walk whose damaged
    // links never return to their start.
    const int limit = GetCount();
    phLocalStack<int, 64> origins;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        if (!node->IsInTree()) return false;
        const phEdge* e = &node->GetInfo();
        if (!e->twin || !e->next || !e->prev) return false;
        // Links lead only to edges that are in the mesh.
        if (!GetNode(e->twin)->IsInTree() || !GetNode(e->next)->IsInTree() || !GetNode(e->prev)->IsInTree())
            return false;
        if (e->face < 0 && e->twin->face < 0) return false;
        // A mark ahead of the counter could match that of a later traversal, which would then skip
        // the edge as visited.
        if (e->mark > m_traversalMark) return false;
        if (node->GetKey() != phEdgeKey(e->vertex, e->twin->vertex)) return false;

        // The ring around the origin.
        const phEdge* x = e;
        int steps = 0;
        do {
            if (x->vertex != e->vertex || !x->twin || !x->twin->next) return false;
            // The twin ends at this origin, so its next edge starts there again.
            x = x->twin->next;
            if (++steps > limit) return false;
        } while (x != e);

        // The loop along next, then back along prev.
        origins.Clear();
        x = e;
        do {
            if (x->face != e->face || origins.GetCount() >= kMaxLoop || origins.GetCount() >= limit) return false;
            origins.Push(x->vertex);
            x = x->next;
            if (!x) return false;
        } while (x != e);
        // For origins A, B, C the walk back starts at C with i = 2 and must match C, B, A, leaving
        // i at -1. Any other value means prev closes a shorter loop than next.
        int i = origins.GetCount() - 1;
        x = e->prev;
        do {
            if (!x || x->face != e->face || i < 0 || origins[i] != x->vertex) return false;
            i--;
            x = x->prev;
        } while (x != e->prev);
        if (i != -1) return false;

        if (e->twin->twin != e || e->prev->next != e || e->next->prev != e) return false;
    }
    return phTree::SanityCheck();
}

// Adds the faces reachable from one seed to `destination`, without their user data. Their stamps
// stay, so a later call seeds from another patch as long as those marks are not below m_markBase;
// false means no seed was left.
bool phPolyhedra::ExtractConnectedPatch(phPolyhedra& destination) {
    if (!GetCount()) return false;
    phEdge* seed = nullptr;
    for (phEdgeNode* node = Minimum(); node && !seed; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark < m_markBase && edge->face > 0) seed = edge;
    }
    if (!seed) return false;

    phLocalStack<int, 64> vertices;
    phLocalStack<phEdge*, 64> stack;
    const int mark = IncrementMark();
    stack.Push(seed);
    while (!stack.IsEmpty()) {
        phEdge* edge = stack.Pop();
        // A face can be pushed by several neighbours before it is popped; only the first pop adds
        // it.
        if (edge->mark == mark) continue;
        vertices.Clear();
        phEdge* x = edge;
        do {
            x->mark = mark;
            vertices.Push(x->vertex);
            x = x->next;
        } while (x != edge);
        // A second walk, after the whole loop is stamped, so a twin lying in this same face is not
        // pushed.
        x = edge;
        do {
            if (x->twin->face >= 1 && x->twin->mark != mark) stack.Push(x->twin);
            x = x->next;
        } while (x != edge);
        destination.AddFace(vertices.GetCount(), vertices.GetData());
    }
    destination.EndFace();
    return true;
}

// Flood fill that appends one edge per accepted face. Each face is compared with the seed's
// normal, not its neighbour's, so a gentle curve cannot drift on: with minCosine 0.99, faces
// turning 5 degrees each pass at 5 (0.996) and stop at 10 (0.985).
void phPolyhedra::CollectFlatRegion(phList<phEdge*>& region, phEdge* start, const float* pool, int strideInBytes,
                                    float minCosine) {
    if (!GetCount()) return;
    const int stride = strideInBytes / 4;
    phLocalStack<phEdge*, 64> stack;
    if (start->face < 0) start = start->twin;
    const int mark = IncrementMark();

    const double kTiny = static_cast<double>(1e-12f);
    phVector4d n = RoundedNormal(start, pool, stride);
    // The limit applies to the squared length, so it means a length of 1e-6. Such a seed has no
    // usable direction, and the region is that face alone.
    if (n.Length2() < kTiny) {
        StampLoop(start, mark);
        region.Append(start);
        return;
    }
    double length = std::sqrt(n.Length2());
    const phVector4d seedNormal = {n.x / length, n.y / length, n.z / length, 0.0};

    stack.Push(start);
    while (!stack.IsEmpty()) {
        phEdge* face = stack.Pop();
        if (face->mark == mark) continue;
        phVector4d f = RoundedNormal(face, pool, stride);
        double f2 = f.Length2();
        // A degenerate face stays unscaled; its dot product is then at most about 1e-6, so any
        // larger minCosine refuses it.
        if (f2 > kTiny) {
            double fl = std::sqrt(f2);
            f = phVector4d{f.x / fl, f.y / fl, f.z / fl, 0.0};
        }
        // A refused face is left unstamped and may be tested again from another side, with the
        // same result. The fill does not cross it.
        if (f.Dot3(seedNormal) < static_cast<double>(minCosine)) continue;
        StampLoop(face, mark);
        phEdge* x = face;
        do {
            if (x->twin->face > 0 && x->twin->mark != mark) stack.Push(x->twin);
            x = x->next;
        } while (x != face);
        region.Append(face);
    }
}
