// The collision shapes' common bases. phCollision is a reference-counted
// shape placed in its body by an offset matrix, shared between bodies by its
// signature, and queried through a fixed set of virtual operations (box,
// faces, ray, mass). phConvexCollision holds a convex shape as a small
// polyhedron (vertices and half edges) and supplies the generic support
// mapping, plane section, ray cast, box and face enumeration that every
// convex shape can fall back on.
#ifndef PH_COLLISION_COLLISION_H
#define PH_COLLISION_COLLISION_H

#include "Dyn.h"
#include "core/phMatrix.h"
#include "core/phRef.h"
#include "core/phScratch.h"
#include "core/phVector.h"

#include <cstring>

class phBody;
struct phContactPoint;

// A convex shape's half edge: the origin vertex, the opposite half edge and
// the next and previous half edges of the same face. Faces wind
// counter-clockwise seen from outside; the edges around a vertex are
// e, e.twin.next, e.twin.next.twin.next, ...
struct phConvexSimplexEdge {
    int m_vertex;
    phConvexSimplexEdge* m_twin;
    phConvexSimplexEdge* m_next;
    phConvexSimplexEdge* m_prev;
};

class phCollision : public phRef {
    PH_DECLARE_TYPE_ID("phCollision", phRef)

public:
    // Type codes (m_typeCode).
    enum : unsigned char {
        kBox = 0,
        kCone = 1,
        kSphere = 2,
        kEllipse = 3,
        kCapsule = 4,
        kCylinder = 5,
        kCompound = 6,
        kConvexHull = 7,
        kConvexModifier = 8,
        kChamferCylinder = 9,
        kPolygonalSoup = 10,
        kNull = 11,
        kConvexPolygon = 12
    };
    // Flag bits (m_shapeFlags).
    enum : unsigned char { kFlagOffset = 1, kFlagChassis = 2, kFlagTire = 4 };

    // One reference, alive; the offset matrix sets flag bit 0 unless it is
    // exactly the identity.
    phCollision(unsigned signature, const phMatrix& offset, unsigned char typeCode);
    ~phCollision() override {}

    virtual void SetBoundingBox(const phVector& p0, const phVector& p1) = 0;
    virtual unsigned GetUserId() const { return 0; }
    virtual void SetUserId(unsigned) {}
    // The shape's box under a placement matrix (the shape's own frame to the
    // world).
    virtual void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const = 0;
    // Every face in world space (offset matrix times the body's matrix),
    // wound outward: callback(body, vertex count, packed x y z, 0).
    virtual void DebugCollision(const phBody& body, DynCollisionIterator callback) const = 0;
    // The segment p0-p1 in the shape's frame: the hit parameter in [0, 1]
    // (the contact's normal and user id written), or a value above 1 (1.2
    // for convex shapes) for no hit. A prefilter that returns 0 for (body,
    // shape, user data) skips the shape.
    virtual float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                          DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const = 0;
    virtual float GetVolume() const = 0;
    // Inertia per unit mass about the centre of mass on the body's axes, and
    // that centre (x, y, z of both written).
    virtual void CalculateInertia(phVector& inertia, phVector& origin) const = 0;
    // The part below the caller's plane: its world centre (x, y, z) and
    // volume (w).
    virtual phVector CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                               void* context) const = 0;
    virtual phMatrix ModifierGetMatrix() const { return phGetIdentityMatrix(); }
    virtual void ModifierSetMatrix(const phMatrix&) {}
    virtual unsigned CalculateSignature() const = 0;

    // Copies the matrix; flag bit 0 tells whether it differs from the
    // identity in any bit. Returns the new flag byte.
    unsigned char SetOffsetMatrix(const phMatrix& matrix);
    const phMatrix& GetOffsetMatrix() const { return m_offset; }
    bool HasOffset() const { return (m_shapeFlags & kFlagOffset) != 0; }
    unsigned GetSignature() const { return m_signature; }
    unsigned char GetTypeCode() const { return m_typeCode; }
    unsigned char GetShapeFlags() const { return m_shapeFlags; }
    void SetShapeFlags(unsigned char flags) { m_shapeFlags = flags; }

    // A size as it enters a signature: x times 1024 truncated toward zero
    // through a 64-bit conversion, low 32 bits kept (out of range and NaN
    // give 0, as the processor's conversion does).
    static int Quantize(float x);
    static unsigned MakeCRC(const void* bytes, int length);

    // The signature record: 32 words, word 0 the type code, then the given
    // quantised sizes, then the 16 floats of the offset matrix as raw bits.
    static unsigned MakeSignature(unsigned char typeCode, const float* sizes, int sizeCount, const phMatrix& offset);

protected:
    phMatrix m_offset;
    unsigned m_signature;
    unsigned char m_typeCode;
    unsigned char m_shapeFlags;
};

class phConvexCollision : public phCollision {
    PH_DECLARE_TYPE_ID("phConvexCollision", phCollision)

public:
    phConvexCollision(unsigned signature, const phMatrix& offset, unsigned char typeCode);
    // Frees the vertex and edge arrays when they are still attached.
    ~phConvexCollision() override;

    unsigned GetUserId() const override { return m_userId; }
    void SetUserId(unsigned id) override { m_userId = id; }
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    float GetVolume() const override;
    void CalculateInertia(phVector& inertia, phVector& origin) const override;
    phVector CalculateVolumeBelowPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback,
                                       void* context) const override;

    // The point of the shape farthest along the direction.
    virtual phVector SupportVertex(const phVector& dir) const;
    // The convex polygon in which the plane (normal, point on it) cuts the
    // shape, counter-clockwise about the normal: at most 12 points written,
    // their count returned (0 when the plane misses or only touches).
    virtual int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const;
    // True when every point within `reach` of the segment pq (the shape's
    // space; p = q for a point) lies outside one of the shape's face planes:
    // a ball or capsule that far off cannot touch the shape. False when it
    // cannot tell, and always for shapes that keep no face planes.
    virtual bool SegmentApart(const phVector& p, const phVector& q, float reach) const;

    // The faces' volume integrals through the shape's own face enumeration
    // in the body frame: returns the volume; inertia sums (yy + zz, xx + zz,
    // xx + yy), products (xy, yz, zx) and first moments, each as the
    // integrator accumulates them.
    float ConvexMassProperties(phVector& inertiaSums, phVector& crossSums, phVector& firstMoments) const;
    // The skeleton below the local plane n . p + d = 0 (negative side): its
    // first moments doubled (x, y, z) and its volume (w).
    phVector VolumeBelowPlaneKernel(const phVector& normal, float d) const;

    // The plane of a buoyancy query in the shape's frame: the callback's
    // world plane brought through the matrix, or, when there is no callback
    // or it declines, a plane high above everything. Returns whether the
    // callback gave one.
    bool LocalBuoyancyPlane(const phMatrix& matrix, DynGetBuoyancyPlane planeCallback, void* context, phVector& normal,
                            float& d) const;

    // 2 pi / clamp(floor(256 size), 128, 1024): the angle step of curved
    // shapes.
    static float CalculateArcStep(float size);

    // Centre of mass (x, y, z, shape frame) and volume (w) of the skeleton.
    const phVector& GetCentreOfMassAndVolume() const { return m_centreOfMass; }
    const phVector& GetBoxSize() const { return m_boxSize; }
    const phVector& GetBoxOrigin() const { return m_boxOrigin; }
    int GetVertexCount() const { return m_vertexCount; }
    int GetEdgeCount() const { return m_edgeCount; }
    const phVector* GetVertices() const { return m_vertex; }
    const phConvexSimplexEdge* GetEdges() const { return m_simplex; }
    const phConvexSimplexEdge* GetSupportHint(int i) const { return m_supportHint[i]; }

    // The 14 directions the generic ray cast builds its first tetrahedron
    // from (shared with the convex hull).
    static const phVector kSearchDirections[14];
    // The support along kSearchDirections[i]: the contact solver starts
    // every pair from them. A shape whose support never changes once built
    // finds each once (a pile asks for them pair after pair, step after
    // step); another finds it each time it is asked.
    phVector SearchSupport(int i) const;

protected:
    // Run by each convex shape's constructor once its vertex and edge
    // arrays and counts are filled: skeleton volume and centre of mass, the
    // six support hints and the local box.
    void ConvexCollisionSetup();

    // For the shapes with vertices inside the object and an edge table that
    // all shapes of their class share: points the arrays at them, fills the
    // table (buildTable(table)) while no shape of the class is alive, counts
    // the shape and runs the set-up. Detach undoes it at destruction, so
    // the base frees neither array.
    template <class Build>
    void AttachSharedSkeleton(phVector* vertices, int vertexCount, phConvexSimplexEdge* table, int edgeCount,
                              int& instanceCount, Build&& buildTable) {
        m_vertex = vertices;
        m_vertexCount = static_cast<unsigned short>(vertexCount);
        m_edgeCount = static_cast<unsigned short>(edgeCount);
        if (instanceCount == 0) buildTable(table);
        instanceCount++;
        m_simplex = table;
        ConvexCollisionSetup();
    }
    void DetachSharedSkeleton(int& instanceCount) {
        instanceCount--;
        m_vertex = nullptr;
        m_simplex = nullptr;
    }

    // The vertices placed by the offset matrix times the body's matrix, as
    // packed x, y, z (room for 3 x vertex count floats).
    void WorldVertices(const phBody& body, float* out) const;

    // Faces of the polyhedron (each next loop once, in edge order):
    // callback(first edge of the face). Returns the number of faces.
    template <class F>
    int ForEachFace(F&& callback) const;

    phVector m_centreOfMass;
    phVector* m_vertex;
    phConvexSimplexEdge* m_simplex;
    const phConvexSimplexEdge* m_supportHint[6];  // +x, -x, +y, -y, +z, -z
    unsigned short m_edgeCount;
    unsigned short m_vertexCount;
    unsigned m_userId;
    phVector m_boxSize;
    phVector m_boxOrigin;
    // Each edge's two ends (the origin of its first half edge, then the
    // twin's), in table order: what a plane section walks, without the
    // half edges that repeat them.
    unsigned short* m_edgeEnds = nullptr;
    unsigned short m_edgeEndCount = 0;
    // A small skeleton's vertices for the support's scan: every x, then
    // every y, then every z, each run padded to a multiple of four with
    // NaN (null for a larger skeleton, which is climbed).
    float* m_scanVertices = nullptr;
    // Set by the shapes whose support is fixed once built: SearchSupport
    // keeps what it found.
    bool m_fixedSupport = false;

private:
    mutable phVector m_searchSupports[14];
    mutable unsigned short m_searchSupportsKnown = 0;
};

template <class F>
int phConvexCollision::ForEachFace(F&& callback) const {
    phScratchArray<unsigned char, 2048> marks(m_edgeCount);
    if (m_edgeCount) std::memset(marks.Get(), 0, m_edgeCount);
    int faces = 0;
    for (int i = 0; i < m_edgeCount; i++) {
        if (marks[i]) continue;
        const phConvexSimplexEdge* first = &m_simplex[i];
        const phConvexSimplexEdge* e = first;
        do {
            marks[static_cast<int>(e - m_simplex)] = 1;
            e = e->m_next;
        } while (e != first);
        callback(first);
        faces++;
    }
    return faces;
}

// Builds a closed convex polyhedron's half-edge table from its faces (vertex
// index loops, counter-clockwise from outside). Half edges are numbered in
// the order of their key (destination << 32) + origin, the order in which
// the engine's half-edge mesh visits them, so every shape built from the
// same faces gets the same table. `edges` must have room for every half
// edge (the sum of the face sizes); returns how many were written, or 0 when
// the faces do not close into a polyhedron (an edge without its twin or used
// twice).
int phBuildConvexEdgeTable(const int* faceSizes, int faceCount, const int* indices, phConvexSimplexEdge* edges);

#endif
