// Taking faces and edges out of the mesh while it stays a valid set of
// closed loops: opening a face, dropping faces below an area, and removing
// near-zero-area triangles.
#include "mesh/phPolyhedra.h"

void phPolyhedra::DeleteFace(phEdge* edge) {
    if (edge->face < 0) return;
    phEdgeNodeList doomed;
    phEdge* x = edge;
    do {
        x->face = -1;
        if (x->twin->face < 0) doomed.Add(GetNode(x));
        x = x->next;
    } while (x != edge);
    // Every edge now open on both halves goes with its twin.
    for (int i = 0; i < doomed.GetCount(); i++)
        if (doomed[i]->IsInTree()) RemovePair(&doomed[i]->GetInfo());
}

void phPolyhedra::DeleteSmallFaces(const float* pool, int strideInBytes, float areaTolerance) {
    if (!GetCount()) return;
    phEdgeNodeList faces;
    const int mark = IncrementMark();
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* edge = &node->GetInfo();
        if (edge->mark == mark || edge->face <= 0) continue;
        faces.Add(node);
        StampLoop(edge, mark);
    }
    // The normal's length is twice the area.
    const float toleranceSquared = areaTolerance * areaTolerance;
    const double threshold = 4.0 * static_cast<double>(toleranceSquared);
    for (int i = 0; i < faces.GetCount(); i++) {
        if (!faces[i]->IsInTree()) continue;
        phEdge* edge = &faces[i]->GetInfo();
        if (FaceNormalDouble(edge, pool, strideInBytes / 4).Length2() < threshold) DeleteFace(edge);
    }
}

void phPolyhedra::RemoveDegenerateTriangles(phPolyhedraSummary& summary, const float* pool, int strideInBytes,
                                            float tolerance) {
    struct Side {
        int origin;
        int destination;
    };
    const int stride = strideInBytes / 4;
    const float thresholdSquared = tolerance * tolerance;
    auto position = [&](int v) { return phVector(pool + static_cast<std::ptrdiff_t>(v) * stride); };
    phMaxHeap<float, Side> heap(summary.faceCount + 1);

    bool found = true;
    while (found) {
        found = false;
        const int mark = IncrementMark();
        for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
            phEdge* e = &node->GetInfo();
            if (e->mark == mark || e->face < 1) continue;
            // Only triangles: the area of three corners says nothing about a
            // larger face, which is left alone.
            if (e->next->next->next != e) {
                StampLoop(e, mark);
                continue;
            }
            e->mark = mark;
            e->next->mark = mark;
            e->prev->mark = mark;
            phVector p0 = position(e->vertex);
            phVector c = (position(e->next->vertex) - p0).Cross(position(e->prev->vertex) - p0);
            float doubledArea2 = c.Dot(c);
            if (thresholdSquared > doubledArea2) {
                heap.Push(thresholdSquared - doubledArea2, Side{e->vertex, e->twin->vertex});
                found = true;
            }
        }

        // Thinnest first: collapse the shortest side (or one of the other
        // five candidates), else open the triangle.
        while (!heap.IsEmpty()) {
            Side side = heap.TopValue();
            heap.Pop();
            phEdge* e = FindEdge(side.origin, side.destination);
            if (!e || e->face < 1) continue;
            float l0 = (position(e->next->vertex) - position(e->vertex)).Length2();
            float l1 = (position(e->next->next->vertex) - position(e->next->vertex)).Length2();
            float l2 = (position(e->vertex) - position(e->prev->vertex)).Length2();
            phEdge* c = e;
            if (l1 < l0 && l1 < l2)
                c = e->next;
            else if (l2 < l0 && l2 < l1)
                c = e->prev;
            phEdge* candidates[6] = {c, c->twin, c->next, c->next->twin, c->prev, c->prev->twin};
            bool collapsed = false;
            for (phEdge* candidate : candidates) {
                if (CollapseEdge(candidate)) {
                    collapsed = true;
                    break;
                }
            }
            if (!collapsed) DeleteFace(c);
        }
    }
    summary.Update(*this);
}
