// phCollisionConvexHull: the convex hull of a point cloud (the game's props
// are hulls of their meshes' corners). The constructor brings the points
// into a normalised frame, quantises and welds them, grows the hull from a
// tetrahedron one farthest point at a time over a half-edge mesh, and writes
// the convex base's vertex and edge arrays and a list of its triangles.
// Every query except face enumeration is the generic convex one.
//
// A cloud too small, flat or thin for a tetrahedron gives the empty hull (no
// vertices, edges or faces), which behaves as the null shape: it has no
// volume, never hits a ray and touches nothing.
#ifndef PH_COLLISION_CONVEX_HULL_H
#define PH_COLLISION_CONVEX_HULL_H

#include "collision/phCollision.h"

class phCollisionConvexHull : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionConvexHull", phConvexCollision)

public:
    enum {
        // Growth stops at this many hull vertices: the half-edge count of
        // the convex base is 16 bits (6 V - 12 half edges for V vertices).
        kMaxHullVertices = 10000
    };

    // `count` points of three floats, strideInBytes apart (whole floats;
    // below 12 bytes no point is read). Points that are not finite are left
    // out.
    phCollisionConvexHull(unsigned signature, int count, int strideInBytes, const float* points,
                          const phMatrix& offset);
    ~phCollisionConvexHull() override;

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // The triangles, wound outward.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    unsigned CalculateSignature() const override { return m_signature; }
    // By the triangles' planes, four at a time.
    bool SegmentApart(const phVector& p, const phVector& q, float reach) const override;

    bool IsEmpty() const { return m_vertexCount == 0; }
    int GetFaceCount() const { return m_faceCount; }
    // One half edge of each triangle.
    const phConvexSimplexEdge* GetFace(int i) const { return m_faces[i]; }

    // The index of the point of `points` (16 bytes each) farthest along the
    // direction (the first of equals), or -1 when there are none.
    static int SupportIndex(const phVector& dir, const phVector* points, int count);

private:
    void Build(int count, int strideInBytes, const float* points);

    int m_faceCount;
    const phConvexSimplexEdge** m_faces;
    // The triangles' outward unit normals and offsets, in blocks of four
    // (x, y, z and offset of four planes each; the block count is
    // m_planeBlocks). Each offset is taken from the vertex farthest along
    // the normal, not the triangle's own corner, so every vertex lies on
    // or inside every plane as the floats come out. Unused lanes never
    // separate.
    int m_planeBlocks;
    float* m_planes;
};

#endif
