// Face triangulation by ear clipping inside the half-edge mesh. Corners are
// scored by the sine of their turn; a loop that is convex with margin loses
// its sharpest corner first, otherwise the best corner whose diagonal is new
// and whose triangle holds no other vertex of the loop.
#include "mesh/phPolyhedra.h"

#include <cmath>

namespace {

inline phVector Position(const float* pool, int strideInFloats, int v) {
    return phVector(pool + static_cast<std::ptrdiff_t>(v) * strideInFloats);
}

// A unit direction; below a length of 1e-10 the vector is scaled by 1e10.
inline phVector Direction(const phVector& d) {
    float length = d.Length();
    return d.Scale(length < 1e-10f ? 1e10f : 1.0f / length);
}

// Whether a vertex of the loop other than the ear's three lies inside the
// ear's triangle (prev, corner, next) or on its sides, or outside it by less
// than `margin` (in units of twice the area) beyond every side.
bool EarHolds(const phEdge* g, const float* pool, int strideInFloats, const phVector& normal, float margin) {
    const phVector b = Position(pool, strideInFloats, g->prev->vertex);
    const phVector p = Position(pool, strideInFloats, g->vertex);
    const phVector a = Position(pool, strideInFloats, g->next->vertex);
    for (const phEdge* x = g->next->next; x != g->prev; x = x->next) {
        const phVector v = Position(pool, strideInFloats, x->vertex);
        const float s1 = (v - b).Cross(p - b).Dot(normal);
        const float s2 = (v - p).Cross(a - p).Dot(normal);
        const float s3 = (v - a).Cross(b - a).Dot(normal);
        if (margin > 0.0f ? (s1 < margin && s2 < margin && s3 < margin) : (s1 <= 0.0f && s2 <= 0.0f && s3 <= 0.0f))
            return true;
    }
    return false;
}

}  // namespace

phEdge* phPolyhedra::TriangulateFace(phEdge* edge, const float* pool, int strideInFloats, phEarHeap& heap) {
    phVector4d nd = FaceNormalDouble(edge, pool, strideInFloats);
    float nx = static_cast<float>(nd.x), ny = static_cast<float>(nd.y), nz = static_cast<float>(nd.z);
    double n2 = static_cast<double>(nx) * nx + static_cast<double>(ny) * ny + static_cast<double>(nz) * nz;
    if (n2 < 1e-12) return edge;
    const phVector normal = phVector(nx, ny, nz).Normalized();

    phEdge* start = edge;
    for (;;) {
        if (start->next->next->next == start) return nullptr;

        float smallest = 10.0f;
        phEdge* g = start;
        do {
            phVector p = Position(pool, strideInFloats, g->vertex);
            phVector d0 = Direction(p - Position(pool, strideInFloats, g->prev->vertex));
            phVector d1 = Direction(Position(pool, strideInFloats, g->next->vertex) - p);
            float score = d0.Cross(d1).Dot(normal);
            if (score >= 0.0f) heap.Push(score, g);
            if (score < smallest) smallest = score;
            g = g->next;
        } while (g != start);
        if (heap.IsEmpty()) return start;

        phEdge* ear = nullptr;
        if (smallest > 0.1f) {
            ear = heap.TopValue();
        } else {
            // Corners whose diagonal is new, best first, for the exact test
            // below.
            phLocalStack<phEdge*, 64> candidates;
            while (!heap.IsEmpty() && !ear) {
                g = heap.TopValue();
                heap.Pop();
                if (FindEdge(g->prev->vertex, g->next->vertex)) continue;
                candidates.Push(g);
                // A vertex inside the ear's triangle, or outside it by less
                // than the margin, blocks the ear.
                if (!EarHolds(g, pool, strideInFloats, normal, 0.05f)) ear = g;
            }
            // No corner passed with the margin (it is absolute, and blocks
            // every ear of a small face): the first corner whose triangle
            // holds no other vertex at all is clipped. A corner whose triangle
            // does hold one would fold the face; when no corner is free the
            // face fails.
            for (int i = -1; i < candidates.GetCount() && !ear; i++) {
                phEdge* c = candidates[i < 0 ? candidates.GetCount() - 1 : i];
                if (!candidates.IsEmpty() && !EarHolds(c, pool, strideInFloats, normal, 0.0f)) ear = c;
            }
            if (!ear) {
                heap.Flush();
                return start;
            }
        }
        heap.Flush();

        g = ear;
        if (start == g || start == g->prev) start = g->prev->prev;
        phEdge* gp = g->prev;
        phEdge* gpp = gp->prev;
        phEdge* gn = g->next;
        const int vb = gp->vertex;
        const int va = gn->vertex;
        phEdge* h1 = AddHalfEdge(va, vb);
        if (!h1) return start;
        phEdge* h2 = AddHalfEdge(vb, va);
        if (!h2) {
            Remove(GetNode(h1));
            return start;
        }
        h1->mark = g->mark;
        h1->face = g->face;
        h1->userData = gn->userData;
        h2->mark = g->mark;
        h2->face = g->face;
        h2->userData = gp->userData;
        h1->twin = h2;
        h2->twin = h1;
        // The rest of the loop runs B to A directly...
        h2->prev = gpp;
        h2->next = gn;
        gpp->next = h2;
        gn->prev = h2;
        // ...and the ear is the triangle gp, g, h1.
        h1->next = gp;
        h1->prev = g;
        gp->prev = h1;
        g->next = h1;
    }
}

void phPolyhedra::Triangulate(const float* pool, int strideInBytes, phPolyhedra* leftOver) {
    phEarHeap heap;
    phLocalStack<int, 64> vertices;
    phLocalStack<std::uint64_t, 64> user;
    const int mark = IncrementMark();
    phEdgeNode* node = Minimum();
    while (node) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark != mark && edge->face >= 0) {
            if (StampLoop(edge, mark) > 3) {
                phEdge* rest = TriangulateFace(edge, pool, strideInBytes / 4, heap);
                heap.Flush();
                if (rest) {
                    if (leftOver) {
                        vertices.Clear();
                        user.Clear();
                        phEdge* x = rest;
                        do {
                            vertices.Push(x->vertex);
                            user.Push(x->userData);
                            x = x->next;
                        } while (x != rest);
                        leftOver->AddFace(vertices.GetCount(), vertices.GetData(), user.GetData());
                    }
                    DeleteFace(rest);
                    node = Minimum();
                    continue;
                }
            }
        }
        node = node->Next();
    }
}

void phPolyhedra::FindUntriangulableFaces(phList<phEdge*>& failed, const float* pool, int strideInBytes) {
    phEarHeap heap(19584);
    phPolyhedra copy(*this);
    const int mark = copy.IncrementMark();
    for (phEdgeNode* node = copy.Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark || edge->face < 0) continue;
        if (StampLoop(edge, mark) < 4) continue;
        const long long faceKey = node->GetKey();
        phEdge* rest = copy.TriangulateFace(edge, pool, strideInBytes / 4, heap);
        heap.Flush();
        if (!rest) continue;
        // The edge left over may be a diagonal that only the copy has; the
        // face's own first edge stands for it then.
        phEdgeNode* mine = Find(phPolyhedra::GetKey(rest));
        if (!mine) mine = Find(faceKey);
        if (mine) failed.Append(&mine->GetInfo());
    }
}
