// Edge-collapse simplification by quadric error: vertices move onto a
// neighbour, cheapest first, while the surface moves by less than the
// tolerance and no face folds, flips, shrinks badly or leaves an open
// boundary.
#include "mesh/phPolyhedra.h"

#include <cmath>

namespace {

typedef InternalPolyhedra::EDGE_HANDLE Handle;
typedef phList<Handle> HandleList;
typedef phMaxHeap<double, HandleList::phListNode*> CandidateHeap;

// The sum of squared distances of the point to the quadric's planes. The
// expanded form can round below zero for a point on every plane; a sum of
// squares is never negative, and a negative error would let a refused
// collapse (error plus the full threshold) pass under the threshold.
double QuadricError(const double* q, const float* point) {
    double x = point[0], y = point[1], z = point[2];
    double error = x * x * q[0] + y * y * q[1] + z * z * q[2] + x * y * q[4] + x * z * q[5] + y * z * q[7] + x * q[6] +
                   y * q[8] + z * q[9] + q[3];
    return error > 0.0 ? error : 0.0;
}

}  // namespace

int phPolyhedra::IsCollapseRefused(const phEdge* e, const float* packed, int vertexBase) const {
    auto point = [&](int v) { return packed + static_cast<std::ptrdiff_t>(v - vertexBase) * 3; };
    const float* origin = point(e->vertex);
    const float* destination = point(e->twin->vertex);
    double dx = static_cast<double>(destination[0]) - origin[0];
    double dy = static_cast<double>(destination[1]) - origin[1];
    double dz = static_cast<double>(destination[2]) - origin[2];
    if (dx * dx + dy * dy + dz * dz < 1e-6) return 1;

    if (e->face > 0 && e->twin->face > 0) {
        phVector4d a = FaceNormalDouble(e, packed, 3, vertexBase);
        phVector4d b = FaceNormalDouble(e->twin, packed, 3, vertexBase);
        phVector na(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z));
        phVector nb(static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z));
        if (static_cast<double>(na.Length2()) < 1e-24 || static_cast<double>(nb.Length2()) < 1e-24) return 1;
        na = na.Normalized();
        nb = nb.Normalized();
        if (na.Dot(nb) < -0.999f) return 1;  // the two faces lie back to back
        // An inner edge may not pull a boundary vertex inwards.
        const phEdge* r = e;
        do {
            if (r->face <= 0 || r->twin->face <= 0) return 1;
            r = r->twin->next;
        } while (r != e);
    }

    // The two faces that vanish with the edge are skipped by their loops:
    // triangles cut from one face share its id, so an id would also skip
    // their siblings, whose folds would then go unseen.
    const float* v = origin;
    int result = 1;
    const phEdge* r = e;
    do {
        const phEdge* t = r->twin;
        const int f = t->face;
        const bool vanishes = t == e->twin || t == e->prev;
        if (!vanishes && f >= 0 && t->next->face == f && t->prev->face == f) {
            const float* u = point(t->vertex);
            const float* w = point(t->prev->vertex);
            // Differences in single precision, products in double.
            double m[3], k[3];
            {
                float ux = u[0] - v[0], uy = u[1] - v[1], uz = u[2] - v[2];
                float wx = w[0] - v[0], wy = w[1] - v[1], wz = w[2] - v[2];
                m[0] = static_cast<double>(uy) * wz - static_cast<double>(uz) * wy;
                m[1] = static_cast<double>(uz) * wx - static_cast<double>(ux) * wz;
                m[2] = static_cast<double>(ux) * wy - static_cast<double>(uy) * wx;
            }
            {
                float ux = u[0] - destination[0], uy = u[1] - destination[1], uz = u[2] - destination[2];
                float wx = w[0] - destination[0], wy = w[1] - destination[1], wz = w[2] - destination[2];
                k[0] = static_cast<double>(uy) * wz - static_cast<double>(uz) * wy;
                k[1] = static_cast<double>(uz) * wx - static_cast<double>(ux) * wz;
                k[2] = static_cast<double>(ux) * wy - static_cast<double>(uy) * wx;
            }
            double mLength = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
            double kLength = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
            double dot = m[0] * k[0] + m[1] * k[1] + m[2] * k[2];
            // Turned by about 89 degrees or more, flipped, or shrunk more
            // than sixteenfold.
            if (mLength * kLength * 0.015625 >= dot || mLength > 16.0 * kLength) return 1;
            result = 0;
        }
        r = r->twin->next;
    } while (r != e);
    return result;
}

void phPolyhedra::SimplifyByQuadricError(const float* pool, int strideInBytes, float tolerance) {
    if (!GetCount()) return;
    phPolyhedraSummary summary(*this);
    const int stride = strideInBytes / 4;

    // The scratch arrays cover the vertex indices the mesh uses, from its
    // smallest index on: a small mesh over a large pool costs only its own
    // vertices.
    int base = summary.vertexIndexLimit;
    for (phEdgeNode* node = Minimum(); node; node = node->Next())
        if (node->GetInfo().vertex < base) base = node->GetInfo().vertex;
    const int span = summary.vertexIndexLimit - base;
    phScratchArray<float, 48> packed(span * 3 + 3);
    for (int v = 0; v < span; v++) {
        const float* p = pool + static_cast<std::ptrdiff_t>(v + base) * stride;
        packed[3 * v] = p[0];
        packed[3 * v + 1] = p[1];
        packed[3 * v + 2] = p[2];
    }
    const float* points = packed.Get();
    const int quadricCount = (span + 512) * 10;
    phScratchArray<double, 16> quadricStore(quadricCount);
    double* quadrics = quadricStore.Get();
    for (int i = 0; i < quadricCount; i++) quadrics[i] = 0.0;
    auto quadricOf = [&](int v) { return quadrics + static_cast<std::ptrdiff_t>(v - base) * 10; };
    auto pointOf = [&](int v) { return points + static_cast<std::ptrdiff_t>(v - base) * 3; };

    int mark = IncrementMark();
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* e = &node->GetInfo();
        if (e->mark == mark) continue;
        if (e->face < 1) {
            e->mark = mark;
            const phEdge* t = e->twin;
            phVector4d plane = EdgeConstraintPlane(t->vertex, t->next->vertex, t->prev->vertex, points, base);
            phAddPlaneQuadric(quadricOf(e->vertex), plane);
            phAddPlaneQuadric(quadricOf(t->vertex), plane);
        } else {
            phVector4d plane = TrianglePlane(e->vertex, e->next->vertex, e->prev->vertex, points, base);
            phEdge* x = e;
            do {
                x->mark = mark;
                phAddPlaneQuadric(quadricOf(x->vertex), plane);
                x = x->next;
            } while (x != e);
        }
    }

    const float threshold = tolerance * tolerance * 10.0f;
    // The cost of moving the edge's origin onto its destination, with the
    // refusal penalty when the error alone is below the threshold.
    auto cost = [&](const phEdge* e) {
        double error = QuadricError(quadricOf(e->vertex), pointOf(e->twin->vertex));
        if (error < threshold) error += IsCollapseRefused(e, points, base) * static_cast<double>(threshold);
        return error;
    };

    HandleList handles;
    CandidateHeap heap(GetCount() * 4 + 64);
    // Handles live in the edges' user data from here on; whatever happens,
    // they are all gone again (user data cleared) when this call ends.
    struct HandleScope {
        phPolyhedra& mesh;
        HandleList& handles;
        HandleScope(phPolyhedra& m, HandleList& h) : mesh(m), handles(h) { mesh.m_edgeHandlesLive = true; }
        ~HandleScope() {
            handles.RemoveAll();
            mesh.m_edgeHandlesLive = false;
        }
    } scope(*this, handles);

    auto offer = [&](phEdge* e, double c) {
        HandleList::phListNode* node = handles.Addtop(Handle(e));
        heap.Push(1024.0 - c, node);
    };
    for (phEdgeNode* node = Minimum(); node; node = node->Next()) {
        phEdge* e = &node->GetInfo();
        e->userData = 0;
        double c = cost(e);
        if (c < threshold) offer(e, c);
    }

    auto reevaluate = [&](phEdge* e) {
        double c = cost(e);
        if (c < threshold) {
            offer(e, c);
        } else if (e->userData) {
            reinterpret_cast<Handle*>(static_cast<std::uintptr_t>(e->userData))->edge = nullptr;
            e->userData = 0;
        }
    };

    const double drift = static_cast<double>(1e-5f);
    while (!heap.IsEmpty()) {
        double stored = 1024.0 - heap.TopKey();
        HandleList::phListNode* top = heap.TopValue();
        heap.Pop();
        phEdge* e = top->GetInfo().edge;
        handles.Remove(top);
        if (!e) continue;

        CalculateVertexQuadric(quadrics, points, e, base);
        if (std::fabs(cost(e) - stored) >= drift) continue;
        phEdge* kept = CollapseEdge(e);
        if (!kept) continue;

        CalculateVertexQuadric(quadrics, points, kept, base);
        phEdge* x = kept;
        do {
            CalculateVertexQuadric(quadrics, points, x->twin, base);
            x = x->twin->next;
        } while (x != kept);

        mark = IncrementMark();
        x = kept;
        do {
            x->mark = mark;
            reevaluate(x);
            x = x->twin->next;
        } while (x != kept);
        x = kept;
        do {
            phEdge* ringStart = x->twin;
            phEdge* y = ringStart;
            do {
                if (y->mark != mark) {
                    y->mark = mark;
                    reevaluate(y);
                }
                if (y->twin->mark != mark) {
                    y->twin->mark = mark;
                    reevaluate(y->twin);
                }
                y = y->twin->next;
            } while (y != ringStart);
            x = x->twin->next;
        } while (x != kept);
    }
}
