// phPolygonSoupDatabaseBuilder: collects the faces of a static mesh (the
// course mesh of a tree collision) one at a time, cleans every face as it
// arrives (repeated vertices, sides shorter than 0.001, collinear corners)
// and cuts non-convex faces into convex pieces. At the end of a build it
// welds vertices closer than 0.001 and cleans every face again; optimising
// also merges coplanar faces that share an attribute into larger convex
// polygons (large soups are halved along their widest axis first).
//
// What it leaves is three packed arrays, read by the double-plane BSP soup:
// per face the length of its record (vertex count + 1), the records back to
// back (the face's attribute, then its vertex indices), and the vertex
// positions.
#ifndef PH_MESH_POLYGON_SOUP_BUILDER_H
#define PH_MESH_POLYGON_SOUP_BUILDER_H

#include "core/phArray.h"
#include "core/phMatrix.h"
#include "core/phMemory.h"
#include "core/phPrefault.h"
#include "core/phVector.h"
#include "mesh/phPolyhedra.h"

// The node allocator of the face filters' scratch meshes: consecutive
// blocks of an arena of its own, one mesh node each, never given back one by
// one; everything goes with the allocator. The arena holds 408 nodes, which
// is what a closed face of 204 vertices needs (the filters refuse larger
// faces); should a mesh ever ask for more, further nodes come from the
// engine allocator and go back to it.
class phSharedJobs;

class phPolySoupFilterAllocator : public phMemoryAllocator {
public:
    enum { kNodeCount = 408 };

    phPolySoupFilterAllocator() : m_used(0) {}
    ~phPolySoupFilterAllocator() override {}
    void* malloc(unsigned long size) override;
    void free(void* ptr) override;

    int GetUsedBytes() const { return static_cast<int>(m_used); }

private:
    static constexpr std::size_t kNodeBytes = (sizeof(phPolyhedra::phEdgeNode) + 15) & ~static_cast<std::size_t>(15);

    std::size_t m_used;
    alignas(16) unsigned char m_arena[kNodeCount * kNodeBytes];
};

class phPolygonSoupDatabaseBuilder {
public:
    enum {
        kArrayGranularity = 0x40000,
        // Largest face the filters take (their arena holds 2 x 204 nodes).
        kMaxFilterVertices = 204,
        // Soups above this many faces are halved before they are optimised.
        kSplitFaceCount = 4096,
    };

    phPolygonSoupDatabaseBuilder();
    ~phPolygonSoupDatabaseBuilder();

    // Counts to 0; the array buffers are kept.
    void Begin();
    // Appends `vertexCount` vertices (strideInBytes apart) carried through
    // the matrix, then the faces: face i has faceIndexCount[i] indices into
    // the given vertices (taken from faceIndices right after the previous
    // face's) and the attribute faceAttributes[i]. Every face is cleaned and
    // cut into convex pieces on arrival, but for triangles of three distinct
    // vertices, which wait in their records (count -4) and are filtered
    // together at End, on the build threads; a face that cannot be made
    // valid is dropped. A face with more than kMaxFilterVertices vertices, or with an
    // index outside the given vertices, is refused: it is left out, counted
    // (GetRefusedFaceCount) and named on standard error.
    void AddMesh(const float* vertices, int vertexCount, int strideInBytes, int faceCount, const int* faceIndexCount,
                 const int* faceIndices, const int* faceAttributes, const phMatrix& matrix);
    // AddMesh of one triangle, its three corners given in order (finite:
    // the caller has checked them), under the identity matrix: the soup
    // gains what AddMesh gives it, bit for bit, without the general steps.
    void AddTriangle(const float* vertices, int strideInBytes, int attribute);
    // Finishes the soup: welds, cleans, and with `optimize` merges faces.
    void End(bool optimize);
    // A soup of exactly one face gets a copy of it (the BSP soup needs two).
    void DuplicateSingleFace();

    // Cleans one face and cuts it into convex pieces. `indices` (in and
    // out) must have room for 3 x count entries and `outCounts` for count
    // entries; the pieces are written back to back. Returns the number of
    // pieces (0: the face is dropped).
    int FilterFace(int count, int* indices, int* outCounts);
    // Cleans one face and drops its reflex and flat corners; the face then
    // starts at its most nearly square corner. Returns the new count (0:
    // dropped).
    int CleanFace(int count, int* indices);

    void CompactFaces();
    // Filters the triangles waiting since AddMesh, in place; the soup is as
    // if each had been filtered on arrival. `alongside` (when given) runs
    // beside the filtering, on another build thread where there is one; it
    // may read the points, which the filter leaves as they are. The threads
    // done with the filter help with the jobs it lists in `helpers` (when
    // given), which it must list or close.
    void FilterWaitingTriangles(void (*alongside)(void*) = nullptr, void* context = nullptr,
                                phSharedJobs* helpers = nullptr);
    void Pack(bool optimize);
    void OptimizeByAttribute();
    // Adds to `result` the faces of `source` with the attribute of its face
    // `firstFace` (whose record starts at `firstRecord`), from that face on,
    // merged; faces the merge mesh refuses go to `leftOver`.
    static void MergeAttributeFaces(phPolygonSoupDatabaseBuilder& result, phPolygonSoupDatabaseBuilder& source,
                                    int firstFace, int firstRecord, phPolygonSoupDatabaseBuilder& leftOver);

    int GetRefusedFaceCount() const { return m_refusedFaceCount; }

    // Hands the vertex array (a kept block, core/phKeptBlocks.h, with room for at least
    // `room` vertices, the first vertexCount of them the soup's) to the
    // caller; the builder is left with no vertices.
    phTriplex* TakeVertices(int room);
    // Hands the record array (a kept block with room for at least
    // `room` entries, the records still in it) to the caller; the builder is
    // left with no faces.
    int* TakeIndices(int room);

    int faceCount;
    int indexCount;
    int vertexCount;
    phArray<int> faceVertexCount;     // per face: its vertex count + 1
    phArray<int> faceVertexIndex;     // per face: attribute, then vertex indices
    phArray<phTriplex> vertexPoints;  // vertex positions

private:
    phPolygonSoupDatabaseBuilder(const phPolygonSoupDatabaseBuilder&) = delete;
    phPolygonSoupDatabaseBuilder& operator=(const phPolygonSoupDatabaseBuilder&) = delete;

    // Adds one face given by its own positions (indices 0 to k-1) through
    // AddMesh, so that it is filtered once more.
    void AddFacePoints(const float* points, int count, int attribute);
    // Adds the face whose record starts at `record` in `source`.
    void AddFaceOf(const phPolygonSoupDatabaseBuilder& source, int record, int count);
    // Becomes a copy of `source` (counts and array contents).
    void CopyFrom(const phPolygonSoupDatabaseBuilder& source);
    // Keeps room for one element past each array's used end.
    void ReserveTail();

    int m_refusedFaceCount;
    int m_waitingTriangles;
    // The vertex, record and count arrays' fronts.
    phPrefaultedFront m_prefault[3];
};

#endif
