// phPolyhedra: the engine's editable polygon mesh, a half-edge structure over
// integer vertex indices. Vertex positions stay in float arrays owned by the
// caller and are passed, with their stride, to the geometric operations.
//
// Every half edge lives inside a node of the mesh's own red-black tree,
// keyed by (destination << 32) + origin, so a directed edge exists at most
// once, lookups by vertex pair cost one search, and walks in key order are
// deterministic (the convex shapes number their edges in that order). Nodes
// are relinked, never copied: an edge pointer stays valid until its own node
// leaves the tree, also across re-keying.
//
// A mesh is built with BeginFace, any number of AddFace (and AddHalfEdge),
// then EndFace, which pairs every half edge with its twin and closes open
// boundaries with loops of face id -1. The operations below expect that
// closed state and keep it. Operations that cannot be done report it by
// returning null or 0 and leave the mesh as it was; walks take a fresh
// traversal mark instead of clearing flags.
#ifndef PH_MESH_POLYHEDRA_H
#define PH_MESH_POLYHEDRA_H

#include "core/phList.h"
#include "core/phOrientedBox.h"
#include "core/phTree.h"
#include "core/phVector.h"
#include "mesh/phMeshScratch.h"

#include <cstdint>

// One half edge: a directed side of one face loop.
struct phEdge {
    // The per-side value given to AddFace (0 when none). While the
    // simplification keeps a candidate handle for the edge, it holds the
    // handle's address.
    std::uint64_t userData;
    phEdge* twin;  // same two vertices, other direction; null until paired
    phEdge* next;  // next half edge around the same loop
    phEdge* prev;  // previous half edge around the same loop
    int mark;      // traversal stamp, compared with the mesh's traversal mark
    int face;      // face id: 1 and up for faces, -1 for open loops and lone edges
    int vertex;    // origin vertex index
};

// The edge tree's nodes come from one pool of 16 KB blocks.
template <>
struct phTreePoolBlockKB<phEdge, long long> {
    static constexpr int value = 16;
};

// The key of the directed edge origin -> destination.
inline long long phEdgeKey(int origin, int destination) {
    return static_cast<long long>((static_cast<unsigned long long>(static_cast<long long>(destination)) << 32) +
                                  static_cast<unsigned long long>(static_cast<long long>(origin)));
}
// The destination vertex of a key.
inline int phEdgeKeyDestination(long long key) { return static_cast<int>(key >> 32); }

// Four doubles: the mesh's normals and planes are accumulated in double
// precision from float positions.
struct phVector4d {
    double x, y, z, w;

    double Dot3(const phVector4d& b) const { return x * b.x + y * b.y + z * b.z; }
    double Length2() const { return Dot3(*this); }
};

// Adds the plane (a, b, c, d) to an error quadric of ten doubles: a^2, b^2,
// c^2, d^2, 2ab, 2ac, 2ad, 2bc, 2bd, 2cd.
inline void phAddPlaneQuadric(double* q, const phVector4d& p) {
    q[0] += p.x * p.x;
    q[1] += p.y * p.y;
    q[2] += p.z * p.z;
    q[3] += p.w * p.w;
    q[4] += 2.0 * p.x * p.y;
    q[5] += 2.0 * p.x * p.z;
    q[6] += 2.0 * p.x * p.w;
    q[7] += 2.0 * p.y * p.z;
    q[8] += 2.0 * p.y * p.w;
    q[9] += 2.0 * p.z * p.w;
}

namespace InternalPolyhedra {
// The simplification's handle on one candidate edge, kept in a phList. An
// edge has at most one live handle; a handle may outlive its edge (its edge
// pointer is then null).
struct EDGE_HANDLE {
    // A handle made outside a list does not claim its edge.
    explicit EDGE_HANDLE(phEdge* e = nullptr) : active(0), edge(e) {}
    // Copying into a list claims the edge: the handle that held it lets go,
    // and the edge's user data becomes this handle's address.
    EDGE_HANDLE(const EDGE_HANDLE& source);
    // A live handle that still owns its edge clears the edge's user data.
    ~EDGE_HANDLE();

    int active;
    phEdge* edge;

private:
    EDGE_HANDLE& operator=(const EDGE_HANDLE&) = delete;
};
}  // namespace InternalPolyhedra

class phPolyhedra;

// A census of one mesh: loops (faces and open loops alike), half edges,
// distinct origin vertices, the highest vertex index plus 1, and one half
// edge of every open loop.
struct phPolyhedraSummary {
    explicit phPolyhedraSummary(phPolyhedra& mesh) : faceCount(0), edgeCount(0), vertexCount(0), vertexIndexLimit(0) {
        Update(mesh);
    }
    ~phPolyhedraSummary() { openLoops.RemoveAll(); }

    // Recounts. Uses bits 1, 2 and 4 of every edge's mark and leaves the
    // mesh's traversal mark at 8 or more, so later stamps never equal them.
    void Update(phPolyhedra& mesh);

    int faceCount;
    int edgeCount;
    int vertexCount;
    int vertexIndexLimit;
    phList<phEdge*> openLoops;

private:
    phPolyhedraSummary(const phPolyhedraSummary&) = delete;
    phPolyhedraSummary& operator=(const phPolyhedraSummary&) = delete;
};

// The ear heap of the triangulation: corner scores with the edge that
// leaves the corner. Owned by the caller and reused for every face.
typedef phMaxHeap<float, phEdge*> phEarHeap;

class phPolyhedra : public phTree<phEdge, long long> {
public:
    typedef phTree<phEdge, long long>::phTreeNode phEdgeNode;

    // AddFace keeps its side keys in a fixed buffer of 2048: a face has at
    // most 1024 sides; a longer one is refused.
    enum { kMaxFaceSides = 1024 };

    phPolyhedra();
    // Rebuilds the source's faces in its key order (face ids renumbered from
    // 1, user data per corner kept), then closes the copy.
    phPolyhedra(const phPolyhedra& source);
    virtual ~phPolyhedra();

    static phEdgeNode* GetNode(phEdge* edge) { return GetNodeFromInfo(*edge); }
    static long long GetKey(const phEdge* edge) { return GetNodeFromInfo(*const_cast<phEdge*>(edge))->GetKey(); }
    int GetEdgeCount() const { return GetCount(); }
    // The half edge origin -> destination, or null.
    phEdge* FindEdge(int origin, int destination) const {
        phEdgeNode* node = Find(phEdgeKey(origin, destination));
        return node ? &node->GetInfo() : nullptr;
    }

    int GetMarkBase() const { return m_markBase; }
    // Threshold of ExtractConnectedPatch: edges marked below it count as not
    // yet handed out. Nothing here raises it; a caller sets it (for example
    // to GetTraversalMark() + 1) before the first extraction.
    void SetMarkBase(int markBase) { m_markBase = markBase; }
    int GetTraversalMark() const { return m_traversalMark; }
    // A fresh stamp for one walk.
    int IncrementMark() { return ++m_traversalMark; }
    int GetLastFaceId() const { return m_lastFaceId; }

    // Empties the mesh and sets its three counters to 0.
    void DeleteAll();

    // ---- building --------------------------------------------------------
    void BeginFace() {}
    // Adds the face indices[0..count) with one user value per corner (it
    // travels with the half edge that leaves that corner). Returns the half
    // edge leaving indices[0], or null (mesh unchanged) for a zero-length
    // side, an undirected edge used twice, a directed edge the mesh already
    // holds, or more than kMaxFaceSides sides.
    phEdge* AddFace(int count, const int* indices, const std::uint64_t* userData);
    phEdge* AddFace(int count, const int* indices);
    phEdge* AddFace(int a, int b, int c);
    // A lone half edge (face -1, no links), or null when it exists.
    phEdge* AddHalfEdge(int a, int b);
    // Pairs twins, then closes every open boundary with face -1 loops.
    void EndFace();
    // True when every half edge without a twin found one.
    bool PairTwins();
    void CloseOpenBoundaries();

    // ---- local edits -----------------------------------------------------
    // Removes a paired half edge and its twin; their two loops become one
    // (face ids are not rewritten).
    void DeleteEdge(phEdge* edge);
    // The same for the edge origin -> destination; nothing when it is absent.
    void DeleteEdge(int origin, int destination);
    // Turns the shared edge of two triangles into the other diagonal. 1 when
    // flipped, 0 (nothing changed) when either loop is not a triangle or the
    // new edge exists.
    int FlipEdge(phEdge* edge);
    // Moves the edge's origin onto its destination. Returns a half edge
    // leaving the kept vertex, or null (nothing changed) when the collapse
    // would join two edges between the same vertices.
    phEdge* CollapseEdge(phEdge* edge);

    // ---- counts ----------------------------------------------------------
    // Highest vertex index plus 1 (0 for an empty mesh).
    int GetVertexCount() const;
    // Loops with face id 0 or more / 0 or less.
    int GetFaceCount();
    int GetOpenFaceCount();

    // ---- geometry (positions accumulated in double) ------------------------
    // The unnormalised normal (twice the area vector) of the edge's loop,
    // w = 0. Stride in bytes.
    phVector FaceNormal(const phEdge* edge, const float* pool, int strideInBytes) const;
    // The same in double; stride in floats (vertex v at
    // pool[(v - vertexBase) * strideInFloats]).
    static phVector4d FaceNormalDouble(const phEdge* edge, const float* pool, int strideInFloats, int vertexBase = 0);
    // The plane (a, b, c, d) of three points of a pool of 3-float points
    // (index v at pool[(v - vertexBase) * 3]); normalised, or scaled by 1e12
    // when the normal is shorter than 1e-12.
    static phVector4d TrianglePlane(int i0, int i1, int i2, const float* pool, int vertexBase = 0);
    // The plane through the side p0-p1 perpendicular to the triangle,
    // facing p2, with a normal of length 10 (or scaled by 1e13 when tiny).
    static phVector4d EdgeConstraintPlane(int i0, int i1, int i2, const float* pool, int vertexBase = 0);
    // 1 when the corner that remains at the edge's origin once the edge and
    // its twin are deleted turns by a sine of 0.1 or less about the normal.
    static int IsReflexCorner(const phEdge* edge, const float* normal, const float* pool, int strideInFloats);
    // Fills the error quadric (ten doubles per vertex, vertex v at
    // quadrics[(v - vertexBase) * 10]) of the edge's origin from the planes
    // of the faces around it, and edge planes along open sides.
    static void CalculateVertexQuadric(double* quadrics, const float* pool, const phEdge* edge, int vertexBase = 0);

    // Copies the vertices the mesh uses, in order of first appearance in key
    // order, and renumbers them 0 to n-1. Returns n.
    int PackVertexArray(float* destination, const float* source, int strideInBytes);
    // Writes the vertices of every face (id 1 or more) face after face in an
    // order that reuses recently written vertices. Returns the count.
    int BuildCacheOrderedIndexList(int* out);
    static phOrientedBox DefaultBox();

    // ---- triangulation ---------------------------------------------------
    // Clips ears off one face. Null when the face is now all triangles, else
    // a half edge of what is left. The heap must be empty on entry.
    phEdge* TriangulateFace(phEdge* edge, const float* pool, int strideInFloats, phEarHeap& heap);
    // Every face becomes triangles; a face that cannot be finished is copied
    // into `leftOver` (when given) and deleted here.
    void Triangulate(const float* pool, int strideInBytes, phPolyhedra* leftOver);
    // Lists one half edge of this mesh for every face that would fail.
    void FindUntriangulableFaces(phList<phEdge*>& failed, const float* pool, int strideInBytes);

    // ---- deletion --------------------------------------------------------
    // The face becomes part of an open loop; edges open on both halves go.
    void DeleteFace(phEdge* edge);
    // Deletes every face whose area is below the tolerance.
    void DeleteSmallFaces(const float* pool, int strideInBytes, float areaTolerance);
    // Removes triangles whose doubled area is below the tolerance by
    // collapsing a side, or deleting them when no collapse is allowed.
    void RemoveDegenerateTriangles(phPolyhedraSummary& summary, const float* pool, int strideInBytes, float tolerance);

    // ---- simplification --------------------------------------------------
    void SimplifyByQuadricError(const float* pool, int strideInBytes, float tolerance);
    // 1 when moving the edge's origin onto its destination would fold, flip
    // or badly shrink a face, or pull a boundary vertex inwards. Positions
    // are 3-float points (vertex v at packed[(v - vertexBase) * 3]).
    int IsCollapseRefused(const phEdge* edge, const float* packed, int vertexBase = 0) const;

    // ---- coplanar merge --------------------------------------------------
    void MergeCoplanarFaces(const float* pool, int strideInBytes, phPolyhedra* leftOver);

    // ---- whole-mesh services ---------------------------------------------
    void ReverseWinding();
    bool SanityCheck() const;
    bool ExtractConnectedPatch(phPolyhedra& destination);
    void CollectFlatRegion(phList<phEdge*>& region, phEdge* start, const float* pool, int strideInBytes,
                           float minCosine);

    // ---- stitching, appending, splitting ---------------------------------
    void StitchOpenEdges(const float* pool, int strideInBytes, float tolerance);
    void AppendMesh(phPolyhedraSummary& summary, float* pool, int strideInBytes, phPolyhedra& source,
                    const float* sourcePool, int sourceStrideInBytes);
    // Both refuse (do nothing) when v is an end of the edge or already has
    // an edge to one of its ends; SplitEdge then returns false.
    bool SplitEdge(int v, phEdge* edge);
    void SplitEdgeAndTriangulate(int v, phEdge* edge);

protected:
    // Calls fn(edge) for every half edge of the loop (along next), or around
    // the edge's origin (rotation by twin.next), at most `limit` of them; a
    // missing link ends the walk.
    template <class Fn>
    static void ForLoop(phEdge* start, int limit, Fn fn) {
        phEdge* x = start;
        do {
            fn(x);
            x = x->next;
        } while (x && x != start && --limit > 0);
    }
    template <class Fn>
    static void ForRing(phEdge* start, int limit, Fn fn) {
        phEdge* x = start;
        do {
            fn(x);
            x = x->twin ? x->twin->next : nullptr;
        } while (x && x != start && --limit > 0);
    }
    // Joins the loops of e and of a (an edge running the other way between
    // the same places, usually e's twin) across the pair, which leaves both.
    static void SplicePair(phEdge* e, phEdge* a) {
        e->prev->next = a->next;
        a->next->prev = e->prev;
        e->next->prev = a->prev;
        a->prev->next = e->next;
    }

    // Stamps the edge's loop with the mark; returns its number of sides.
    static int StampLoop(phEdge* edge, int mark) {
        int sides = 0;
        phEdge* x = edge;
        do {
            x->mark = mark;
            sides++;
            x = x->next;
        } while (x != edge);
        return sides;
    }

    // Takes a node out of the tree, first letting go of the simplification's
    // handle on its edge while handles are live.
    void RemoveEdgeNode(phEdge* edge);
    // Unlinks the pair edge/twin from their loops and removes both nodes.
    void RemovePair(phEdge* edge);

private:
    phPolyhedra& operator=(const phPolyhedra&) = delete;

    int m_markBase;
    int m_traversalMark;
    int m_lastFaceId;
    // True while the simplification keeps handles in the edges' user data;
    // otherwise user data is the caller's own value and never a handle.
    bool m_edgeHandlesLive;

    friend struct phPolyhedraSummary;
};

// Edge nodes kept for the length of one operation, each with a reference of
// its own: a node that leaves the tree meanwhile stays readable (IsInTree
// tells), and the references go on every exit.
class phEdgeNodeList {
public:
    phEdgeNodeList() {}
    ~phEdgeNodeList() { Clear(); }
    void Add(phPolyhedra::phEdgeNode* node) {
        node->AddRef();
        m_nodes.Push(node);
    }
    void Clear() {
        for (int i = 0; i < m_nodes.GetCount(); i++) m_nodes[i]->Release();
        m_nodes.Clear();
    }
    int GetCount() const { return m_nodes.GetCount(); }
    phPolyhedra::phEdgeNode* operator[](int i) const { return m_nodes[i]; }

private:
    phEdgeNodeList(const phEdgeNodeList&) = delete;
    phEdgeNodeList& operator=(const phEdgeNodeList&) = delete;

    phLocalStack<phPolyhedra::phEdgeNode*, 64> m_nodes;
};

#endif
