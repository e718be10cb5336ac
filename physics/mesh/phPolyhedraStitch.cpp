// Stitching of open boundary edges, appending meshes and splitting edges.
//
// Stitching closes cracks: two open edges that run between (nearly) the
// same two points in opposite directions are joined, so that the faces on
// their other sides become neighbours. A sweep along the axis of largest
// spread finds candidate pairs without comparing every open edge with every
// other.
#include "mesh/phPolyhedra.h"

#include <algorithm>
#include <cmath>

namespace {

// Heap entries hold one reference on their node.
typedef phMaxHeap<double, phPolyhedra::phEdgeNode*> NodeHeap;

// True when giving the vertex of the ring around ring->vertex the index
// `target` would turn one of its edges into an edge from a vertex to itself
// (the ring already reaches `target`: coincident copies of a surface).
bool RelabelFolds(const phEdge* ring, int target, int limit) {
    if (ring->vertex == target) return false;
    const phEdge* x = ring;
    do {
        if (x->twin->vertex == target) return true;
        x = x->twin->next;
    } while (x != ring && --limit > 0);
    return false;
}

void ReleaseAll(NodeHeap& heap) {
    for (int i = 1; i <= heap.GetCount(); i++) heap.At(i).value->Release();
    heap.Flush();
}

}  // namespace

void phPolyhedra::StitchOpenEdges(const float* pool, int strideInBytes, float tolerance) {
    const int stride = strideInBytes / 4;
    auto point = [&](int v) { return pool + static_cast<std::ptrdiff_t>(v) * stride; };
    const int edgeLimit = GetCount() + 1;

    // The sweep axis: the largest spread of the boundary vertices.
    int mark = IncrementMark();
    double sum[3] = {0.0, 0.0, 0.0}, squares[3] = {0.0, 0.0, 0.0};
    int boundaryVertices = 0;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->face >= 1 || edge->mark == mark) continue;
        ForRing(edge, edgeLimit, [mark](phEdge* x) { x->mark = mark; });
        const float* p = point(edge->vertex);
        for (int a = 0; a < 3; a++) {
            sum[a] += p[a];
            squares[a] += static_cast<double>(p[a]) * p[a];
        }
        boundaryVertices++;
    }
    double spread[3];
    for (int a = 0; a < 3; a++) spread[a] = boundaryVertices * squares[a] - sum[a] * sum[a];
    int axis = 0;
    if (spread[1] > spread[0] && spread[1] > spread[2])
        axis = 1;
    else if (spread[2] > spread[0] && spread[2] > spread[1])
        axis = 2;

    const float toleranceSquared = std::fabs(tolerance) >= 0.0001f ? tolerance * tolerance : 9.99999905e-9f;
    auto lowOf = [&](const phEdge* e) { return std::min(point(e->vertex)[axis], point(e->twin->vertex)[axis]); };
    auto highOf = [&](const phEdge* e) { return std::max(point(e->vertex)[axis], point(e->twin->vertex)[axis]); };
    auto distance2 = [&](int u, int v) {
        phVector d = phVector(point(u)) - phVector(point(v));
        return d.Dot(d);
    };

    NodeHeap pending(boundaryVertices + 16);
    NodeHeap active(boundaryVertices + 16);
    struct HeapScope {
        NodeHeap& a;
        NodeHeap& b;
        ~HeapScope() {
            ReleaseAll(a);
            ReleaseAll(b);
        }
    } heapScope{pending, active};

    mark = IncrementMark();
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->face >= 1 || edge->mark == mark) continue;
        ForRing(edge, edgeLimit, [&](phEdge* x) {
            x->mark = mark;
            if (x->face < 0) {
                GetNode(x)->AddRef();
                pending.Push(12500000.0 - lowOf(x), GetNode(x));
            }
        });
    }

    while (!pending.IsEmpty()) {
        phEdgeNode* edgeNode = pending.TopValue();
        if (edgeNode->IsInTree()) {
            phEdge* e = &edgeNode->GetInfo();
            const double sweep = static_cast<double>(lowOf(e)) - 0.5;
            while (!active.IsEmpty()) {
                phEdgeNode* top = active.TopValue();
                if (top->IsInTree() && !(highOf(&top->GetInfo()) < sweep)) break;
                active.Pop();
                top->Release();
            }
            phEdgeNode* matchNode = nullptr;
            for (int i = 1; i <= active.GetCount() && !matchNode; i++) {
                phEdgeNode* candidate = active.At(i).value;
                if (!candidate->IsInTree()) continue;
                phEdge* a = &candidate->GetInfo();
                if (a == e->twin) continue;
                if (distance2(e->vertex, a->twin->vertex) <= toleranceSquared &&
                    distance2(e->twin->vertex, a->vertex) <= toleranceSquared &&
                    !RelabelFolds(a->next, e->vertex, edgeLimit) && !RelabelFolds(a, e->twin->vertex, edgeLimit))
                    matchNode = candidate;
            }
            if (matchNode) {
                phEdge* a = &matchNode->GetInfo();
                const int origin = e->vertex;
                const int destination = e->twin->vertex;
                // A's ends take E's vertex indices.
                ForRing(a->next, edgeLimit, [origin](phEdge* x) { x->vertex = origin; });
                ForRing(a, edgeLimit, [destination](phEdge* x) { x->vertex = destination; });
                // Splice the two open loops and pair the faces behind them.
                SplicePair(e, a);
                e->twin->twin = a->twin;
                a->twin->twin = e->twin;
                RemoveEdgeNode(e);
                RemoveEdgeNode(a);
            } else {
                edgeNode->AddRef();
                active.Push(12500000.0 - highOf(e), edgeNode);
            }
        }
        pending.Pop();
        edgeNode->Release();
    }
    ReleaseAll(active);

    // Edges whose vertices were relabelled move to their new keys; an edge
    // that meets another one with the same key is merged away.
    phEdgeNodeList moved;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge& edge = node->GetInfo();
        if (node->GetKey() != phEdgeKey(edge.vertex, edge.twin->vertex)) moved.Add(node);
    }
    bool merged = false;
    for (int i = 0; i < moved.GetCount(); i++) {
        phEdgeNode* node = moved[i];
        if (node->IsInTree()) {
            phEdge& edge = node->GetInfo();
            const long long key = phEdgeKey(edge.vertex, edge.twin->vertex);
            phEdgeNode* other = Find(key);
            if (other && other != node) {
                RemovePair(&other->GetInfo());
                merged = true;
            }
            ReplaceKey(node, key);
        }
    }

    // Merged loops take one face id: that of their first edge in key order.
    if (merged) {
        mark = IncrementMark();
        for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
            phEdge* edge = &node->GetInfo();
            if (edge->mark == mark) continue;
            const int face = edge->face;
            ForLoop(edge, edgeLimit, [face, mark](phEdge* x) {
                x->face = face;
                x->mark = mark;
            });
        }
    }

    // Pairs open on both halves go.
    phEdgeNodeList open;
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge& edge = node->GetInfo();
        if (edge.face < 0 && edge.twin->face < 0) open.Add(node);
    }
    for (int i = 0; i < open.GetCount(); i++)
        if (open[i]->IsInTree()) RemovePair(&open[i]->GetInfo());
}

// ---- appending -------------------------------------------------------------------

void phPolyhedra::AppendMesh(phPolyhedraSummary& summary, float* pool, int strideInBytes, phPolyhedra& source,
                             const float* sourcePool, int sourceStrideInBytes) {
    phPolyhedraSummary sourceSummary(source);
    const int stride = strideInBytes / 4;
    const int sourceStride = sourceStrideInBytes / 4;
    const int sourceLimit = std::max(sourceSummary.vertexIndexLimit, 0);
    phScratchArray<int, 64> remap(sourceLimit + 1);
    for (int i = 0; i < sourceLimit; i++) remap[i] = -1;

    // Vertices: the source's, in key order, under new indices.
    int mark = source.IncrementMark();
    int nextVertex = summary.vertexIndexLimit;
    int copied = 0;
    const int sourceEdgeLimit = source.GetCount() + 1;
    for (phEdgeNode* node = source.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark) continue;
        const float* from = sourcePool + static_cast<std::ptrdiff_t>(edge->vertex) * sourceStride;
        float* to = pool + static_cast<std::ptrdiff_t>(nextVertex) * stride;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        remap[edge->vertex] = nextVertex++;
        copied++;
        ForRing(edge, sourceEdgeLimit, [mark](phEdge* x) { x->mark = mark; });
    }

    // Faces.
    mark = source.IncrementMark();
    phLocalStack<phEdge*, 64> added;
    phLocalStack<int, 64> corners;
    int faceLoops = 0;
    int halfEdges = 0;
    bool complete = true;
    for (phEdgeNode* node = source.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark || edge->face <= 0) continue;
        corners.Clear();
        phEdge* x = edge;
        do {
            x->mark = mark;
            corners.Push(remap[x->vertex]);
            x = x->next;
        } while (x != edge);
        if (phEdge* face = AddFace(corners.GetCount(), corners.GetData())) {
            added.Push(face);
            faceLoops++;
            halfEdges += corners.GetCount();
        } else {
            complete = false;
        }
    }

    // Pairing among the new faces.
    for (int i = 0; i < added.GetCount(); i++) {
        phEdge* x = added[i];
        do {
            if (!x->twin) {
                if (phEdge* twin = FindEdge(x->next->vertex, x->vertex)) {
                    x->twin = twin;
                    twin->twin = x;
                }
            }
            x = x->next;
        } while (x != added[i]);
    }

    // The source's open loops are rebuilt only when every open edge faces a
    // real side that was added; otherwise (a source face was refused) the new
    // part is closed afresh and the census recounted.
    for (phList<phEdge*>::phListNode* loop = sourceSummary.openLoops.GetFirst(); loop && complete;
         loop = loop->GetNext()) {
        phEdge* g = loop->GetInfo();
        do {
            phEdge* side = FindEdge(remap[g->twin->vertex], remap[g->vertex]);
            if (!side || side->twin) complete = false;
            g = g->next;
        } while (g != loop->GetInfo() && complete);
    }

    if (complete) {
        phLocalStack<phEdge*, 64> made;
        for (phList<phEdge*>::phListNode* loop = sourceSummary.openLoops.GetFirst(); loop; loop = loop->GetNext()) {
            faceLoops++;
            phEdge* g = loop->GetInfo();
            do {
                phEdge* side = FindEdge(remap[g->twin->vertex], remap[g->vertex]);
                phEdge* open = AddHalfEdge(remap[g->vertex], remap[g->twin->vertex]);
                side->twin = open;
                open->twin = side;
                made.Push(open);
                halfEdges++;
                g = g->next;
            } while (g != loop->GetInfo());
        }
        const int limit = GetCount() + 1;
        int index = 0;
        for (phList<phEdge*>::phListNode* loop = sourceSummary.openLoops.GetFirst(); loop; loop = loop->GetNext()) {
            phEdge* g = loop->GetInfo();
            phEdge* last = nullptr;
            do {
                phEdge* open = made[index++];
                if (!open->prev) {
                    // The new open edge that arrives at this one's origin.
                    phEdge* t = open->twin;
                    int steps = limit;
                    while (t && t->next && --steps > 0) t = t->next->twin;
                    if (t && !t->next) {
                        t->next = open;
                        open->prev = t;
                    }
                }
                last = open;
                g = g->next;
            } while (g != loop->GetInfo());
            summary.openLoops.Append(last);
        }
        summary.faceCount += faceLoops;
        summary.edgeCount += halfEdges;
        summary.vertexCount += copied;
        summary.vertexIndexLimit += copied;
    } else {
        CloseOpenBoundaries();
        summary.Update(*this);
    }
}

// ---- splitting -------------------------------------------------------------------

bool phPolyhedra::SplitEdge(int v, phEdge* e) {
    phEdge* t = e->twin;
    const int a = e->vertex;
    const int b = t->vertex;
    // A vertex already on the edge or joined to one of its ends would give
    // an edge twice.
    if (v == a || v == b || FindEdge(a, v) || FindEdge(v, a) || FindEdge(b, v) || FindEdge(v, b)) return false;
    if (e->next == t || t->next == e) return false;
    phEdge* ep = e->prev;
    phEdge* en = e->next;
    phEdge* tp = t->prev;
    phEdge* tn = t->next;
    const int eFace = e->face;
    const int tFace = t->face;
    RemovePair(e);

    phEdge* h1 = AddHalfEdge(a, v);
    phEdge* h2 = AddHalfEdge(v, b);
    phEdge* h3 = AddHalfEdge(v, a);
    phEdge* h4 = AddHalfEdge(b, v);
    h1->twin = h3;
    h3->twin = h1;
    h2->twin = h4;
    h4->twin = h2;
    ep->next = h1;
    h1->prev = ep;
    h1->next = h2;
    h2->prev = h1;
    h2->next = en;
    en->prev = h2;
    tp->next = h4;
    h4->prev = tp;
    h4->next = h3;
    h3->prev = h4;
    h3->next = tn;
    tn->prev = h3;
    h1->face = eFace;
    h2->face = eFace;
    h3->face = tFace;
    h4->face = tFace;
    return true;
}

void phPolyhedra::SplitEdgeAndTriangulate(int v, phEdge* e) {
    phEdge* after = e->next;
    if (!SplitEdge(v, e)) return;
    phEdge* start = after->prev;  // leaves v

    // Cut triangles off the faces around v until only triangles touch it.
    phEdge* r = start;
    int steps = 4 * GetCount() + 8;
    do {
        phEdge* d = r->twin;  // arrives at v
        if (d->face > 0 && d->next->next->next != d) {
            phEdge* dp = d->prev;
            phEdge* dpp = dp->prev;
            phEdge* dn = d->next;
            const int w = dp->vertex;
            phEdge* x = AddHalfEdge(v, w);
            phEdge* y = x ? AddHalfEdge(w, v) : nullptr;
            if (x && y) {
                y->face = d->face;
                // A face id of its own for the new triangle.
                const int face = ++m_lastFaceId;
                dp->face = face;
                d->face = face;
                x->face = face;
                x->twin = y;
                y->twin = x;
                y->prev = dpp;
                dpp->next = y;
                y->next = dn;
                dn->prev = y;
                d->next = x;
                x->prev = d;
                x->next = dp;
                dp->prev = x;
                r = x;
                continue;
            }
            if (x) Remove(GetNode(x));
        }
        r = r->twin->next;
    } while (r != start && --steps > 0);
}
