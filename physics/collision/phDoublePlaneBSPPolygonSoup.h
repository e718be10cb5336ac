// phDoublePlaneBSPPolygonSoup: the static polygon mesh behind the tree
// collision (a course is one). Faces are never split; a binary tree whose
// every node holds two parallel planes along one of 24 fixed directions
// keeps the faces of one child below the first plane and those of the other
// above the second, so the children may overlap. It answers every face that
// may touch a box and every face a segment may cross, and can be written to
// and read back from a caller's stream.
//
// The walks take a child whose planes the query only touches: a segment
// through a shared vertex or along a face's edge, or a box that just reaches
// a face, still meets that face.
#ifndef PH_COLLISION_DOUBLE_PLANE_BSP_POLYGON_SOUP_H
#define PH_COLLISION_DOUBLE_PLANE_BSP_POLYGON_SOUP_H

#include "core/phPolygonSoupDatabase.h"
#include "core/phVector.h"

class phPolygonSoupDatabaseBuilder;

// One tree node, 20 bytes in memory and in the stream. A child code with
// bit 0 clear is another node (index code / 2); with bit 0 set it is a face:
// bits 1-7 its vertex-index count, bits 8-31 the position of its first vertex
// index in the index array (its attribute is the entry before, its box
// corners the two before that).
struct phDoublePlaneBSPNode {
    float m_a;  // every face of child 1 has d . x >= a
    float m_b;  // every face of child 0 has d . x <= b
    int m_k;    // the direction d in kDirections
    unsigned m_child[2];
};

// The tree's own operations.
class phDoublePlaneBSPTree {
public:
    enum { kDirectionCount = 24 };
    static const float kDirections[kDirectionCount][3];

    // The faces a tree is built over: where each face's entries start in
    // the index array (its two box corners, attribute, vertex indices;
    // starts[count] is the end of the last face), and its extent along
    // directions 0 to 2 (minimum x, y, z, then maximum x, y, z). The extents
    // along the other directions come from the vertices when needed.
    struct Faces {
        int count;
        const int* starts;
        const float* extents;
        const int* indices;
        const float* vertices;
    };

    // Builds the tree over faces.count (at least 2) faces into `nodes`
    // (count - 1 of them, node 0 the root). A large tree is built on the
    // build threads (core/phBuildThreads.h). `alongside` (when given) runs
    // once with `context` on one of them meanwhile; it must not touch the
    // faces' arrays or the nodes.
    static void Build(const Faces& faces, phDoublePlaneBSPNode* nodes, void (*alongside)(void*) = nullptr,
                      void* context = nullptr);
    // Every face the segment may cross, no box test; a callback result of 0
    // ends the walk.
    static void ForAllSectorsRayHit(const phDoublePlaneBSPNode* nodes, const int* indices, const float* vertices,
                                    const phVector& p0, const phVector& p1, phPolySoupFaceCallback callback,
                                    void* context);
    // The number of levels below the root (a root alone is depth 1).
    static int Depth(const phDoublePlaneBSPNode* nodes);
};

class phDoublePlaneBSPPolygonSoup : public phPolygonSoupDatabase {
    PH_DECLARE_TYPE_ID("phDoublePlaneBSPPolygonSoup", phPolygonSoupDatabase)

public:
    enum {
        // The largest face the soup keeps whole; larger convex faces are cut
        // into fans of this size, so the narrow phase's face copy never
        // overflows.
        kMaxFaceVertices = 64,
        // Face positions must fit the 24 bits of a leaf code.
        kMaxIndexCount = 1 << 24,
        kMaxVertexCount = 1 << 24,
    };

    phDoublePlaneBSPPolygonSoup();
    ~phDoublePlaneBSPPolygonSoup() override;

    // Builds the arrays and the tree from the builder's faces; fewer than 2
    // faces leave the soup empty. Whatever the soup held before is dropped.
    void Create(const phPolygonSoupDatabaseBuilder& builder);
    // The same, taking the builder's vertex array over instead of copying
    // it (the builder is left with no vertices).
    void CreateTaking(phPolygonSoupDatabaseBuilder& builder);

    void Serialize(phSerializeCallback callback, void* context) const override;
    // Reads a stream written by Serialize. Every count, child code and index
    // is checked before use; a stream that fails a check leaves the soup
    // empty (a message names the fault on standard error). Returns whether
    // the stream was taken.
    bool Read(phDeserializeCallback callback, void* context);
    void Deserialize(phDeserializeCallback callback, void* context) override { Read(callback, context); }
    void GetAABB(phVector& boxMin, phVector& boxMax) const override;
    void ForAllSectors(const phVector& boxMin, const phVector& boxMax, phPolySoupFaceCallback callback,
                       void* context) const override;
    void ForAllSectorsRayHit(const phVector& p0, const phVector& p1, phPolySoupFaceCallback callback,
                             void* context) const override;

    int GetIndexCount() const { return m_indexCount; }
    const int* GetIndices() const { return m_indices; }
    int GetNodeCount() const { return m_nodeCount; }
    const phDoublePlaneBSPNode* GetNodes() const { return m_nodes; }
    bool IsEmpty() const { return m_nodes == nullptr; }

protected:
    // Gives the arrays back; counts and box to zero. The arrays (the vertex
    // array too) are kept blocks (core/phKeptBlocks.h): the next build
    // fills them again.
    void Clear();
    void Create(phPolygonSoupDatabaseBuilder& builder, bool takeVertices);

    int m_indexCount;
    int* m_indices;
    int m_nodeCount;
    phDoublePlaneBSPNode* m_nodes;
    phVector m_boxMin;
    phVector m_boxMax;
};

#endif
