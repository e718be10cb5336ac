// phCollisionPolygonalSoup: the shape of static, non-convex geometry (the
// tree collision of a course, a user mesh). The shape keeps no faces: a
// collide callback hands back the faces inside a query box, a ray-hit
// callback answers segments and a destroy callback lets the mesh's owner
// free it.
//
// Each soup owns one scratch phCollisionConvexPolygon that stands for one
// face at a time, so the narrow phase can run the convex machinery (support
// mapping, plane section, contact solver) on mesh faces; the polygon also
// supplies the face tests of the mesh contacts and the filter that drops
// contacts whose normal disagrees with the face.
#ifndef PH_COLLISION_POLYGONAL_SOUP_H
#define PH_COLLISION_POLYGONAL_SOUP_H

#include "collision/phCollision.h"

// The request a soup's collide callback answers. The narrow phase sets the
// box (in the soup's frame), the user data and the bodies; the callback
// fills the face count and the arrays, pointing them at its own storage or
// at the request's. A request whose debug callback is set asks for every
// face of the mesh instead, in world space through the mesh body's
// collision matrix, reported to that callback.
struct DynUserMeshCollideDesc {
    enum { kMaxFaces = 2048, kMaxIndices = 8191 };

    phVector m_boxP0;
    phVector m_boxP1;
    void* m_userData;
    int m_faceCount;
    const float* m_vertex;
    int m_vertexStrideInBytes;
    int* m_userAttribute;           // one per face
    int* m_faceIndexCount;          // vertex indices per face
    int* m_faceVertexIndex;         // the faces' indices one after another
    const DynBody* m_objBody;       // the convex body being tested
    const DynBody* m_polySoupBody;  // the body of the mesh
    DynCollisionIterator m_debugCallback;
    // Storage a callback may fill.
    int m_indexCount;
    int m_attributeStorage[kMaxFaces];
    int m_indexCountStorage[kMaxFaces];
    int m_indexStorage[kMaxIndices];
};

// The request a soup's ray-hit callback answers: the segment in the soup's
// frame; on a hit the callback writes the face normal and attribute and
// returns the parameter (above 1 for no hit).
struct DynUserMeshRayHitDesc {
    phVector m_p0;
    phVector m_p1;
    phVector m_normalOut;
    int m_userIdOut;
    void* m_userData;
};

class phCollisionPolygonalSoup : public phCollision {
    PH_DECLARE_TYPE_ID("phCollisionPolygonalSoup", phCollision)

public:
    class phCollisionConvexPolygon;

    phCollisionPolygonalSoup(void* userData, DynUserMeshCollisionCollideCallback collideCallback,
                             DynUserMeshCollisionRayHitCallback rayHitCallback,
                             DynUserMeshCollisionDestroyCallback destroyCallback);
    // Releases the scratch polygon and calls the destroy callback.
    ~phCollisionPolygonalSoup() override;

    void SetBoundingBox(const phVector& p0, const phVector& p1) override;
    // Returns the low word of the user data.
    unsigned GetUserId() const override;
    void CalcAABB(const phMatrix& matrix, phVector& p0, phVector& p1) const override;
    // One collide request in debug form: the callback reports the faces.
    void DebugCollision(const phBody& body, DynCollisionIterator callback) const override;
    // Through the ray-hit callback; no callback never hits (1.2). A hit
    // within the segment writes the normal and the attribute (low word,
    // high word 0) into the contact.
    float RayCast(const phVector& p0, const phVector& p1, phContactPoint& contact,
                  DynWorldRayPrefilterCallback prefilter, const phBody* body, void* userData) const override;
    float GetVolume() const override { return 0.0f; }
    void CalculateInertia(phVector& inertia, phVector& origin) const override;
    phVector CalculateVolumeBelowPlane(const phMatrix&, DynGetBuoyancyPlane, void*) const override {
        return phVector(0.0f, 0.0f, 0.0f, 0.0f);
    }
    unsigned CalculateSignature() const override { return 0; }

    void SetCollideCallback(DynUserMeshCollisionCollideCallback callback) { m_collideCallback = callback; }
    DynUserMeshCollisionCollideCallback GetCollideCallback() const { return m_collideCallback; }
    DynUserMeshCollisionRayHitCallback GetRayHitCallback() const { return m_rayHitCallback; }
    void* GetUserData() const { return m_userData; }
    phCollisionConvexPolygon* GetPolygon() const { return m_polygon; }
    const phVector& GetBoxMin() const { return m_boxMin; }
    const phVector& GetBoxMax() const { return m_boxMax; }

private:
    phVector m_boxMin;
    phVector m_boxMax;
    phVector m_boxSize;    // half size
    phVector m_boxOrigin;  // centre
    void* m_userData;
    DynUserMeshCollisionCollideCallback m_collideCallback;
    DynUserMeshCollisionDestroyCallback m_destroyCallback;
    DynUserMeshCollisionRayHitCallback m_rayHitCallback;
    phCollisionConvexPolygon* m_polygon;
};

// One face of a soup at a time. The narrow phase points it at a face (count,
// stride, indices, vertex array) before each face test; the tests fill the
// unit face normal and the local copy of the vertices.
class phCollisionPolygonalSoup::phCollisionConvexPolygon : public phConvexCollision {
    PH_DECLARE_TYPE_ID("phCollisionPolygonalSoup::phCollisionConvexPolygon", phConvexCollision)

public:
    enum { kMaxVertices = 64 };
    static constexpr unsigned kSignature = 0x12341234u;

    phCollisionConvexPolygon();

    // The face the next test reads: `count` indices into `vertices`, whose
    // vertices lie strideInFloats floats apart.
    void SetFace(const float* vertices, int strideInFloats, const int* indices, int count) {
        m_faceArray = vertices;
        m_stride = strideInFloats;
        m_indices = indices;
        m_count = count;
    }
    void SetQueryBox(const phVector& p0, const phVector& p1) {
        m_boxP0 = p0;
        m_boxP1 = p1;
    }

    void SetBoundingBox(const phVector&, const phVector&) override {}
    // A face is not a solid: segments never hit it here (1.2).
    float RayCast(const phVector&, const phVector&, phContactPoint&, DynWorldRayPrefilterCallback, const phBody*,
                  void*) const override {
        return 1.2f;
    }
    float GetVolume() const override { return 0.0f; }
    void CalculateInertia(phVector& inertia, phVector& origin) const override;
    unsigned CalculateSignature() const override { return kSignature; }
    // The face vertex farthest along the direction (the first of equals).
    phVector SupportVertex(const phVector& dir) const override;
    // The part of the face on the plane's positive side pushed onto the
    // plane, with the crossings; the whole face for a parallel plane.
    int CalculatePlaneIntersection(const phVector& normal, const phVector& point, phVector* contacts) const override;

    // The shape's two points along the last face normal a quick test met,
    // kept by the caller for one shape in one placement: the faces of one
    // plane (most faces of a course) share them.
    struct phSupportCache {
        float m_dir[3];
        phVector m_low;
        phVector m_high;
        bool m_valid = false;
    };
    // Whether the convex shape reaches into the band of 0.1 around the face
    // plane; `matrix` carries the face's frame into the shape's. Accepting
    // sets the face normal and copies the face.
    int QuickTest(const phConvexCollision& shape, const phMatrix& matrix, phSupportCache* cache = nullptr);
    // Continuous form: whether any of the shape lies on the face's front.
    int QuickTestContinue(const phConvexCollision& shape, const phMatrix& matrix);
    // The face point closest to the sphere's centre when it lies within the
    // radius (1, the point written with w = 1), else 0.
    int ClosestPointToSphere(const phVector& centre, float radius, phVector& out);
    // Drops contacts whose normal is more than about 84 degrees off the
    // face normal carried by the matrix's rows, flags (1) those that differ
    // at all. Returns the new count.
    int FilterContactsByNormal(int count, phContactPoint* contacts, const phMatrix& matrix,
                               unsigned char* edgeFlags) const;

    const phVector& GetFaceNormal() const { return m_normal; }
    int GetFaceVertexCount() const { return m_count; }
    const phVector* GetFaceVertices() const { return m_localFace; }
    const int* GetFaceIndices() const { return m_indices; }

private:
    // Face vertex i from the caller's array (w = 1).
    phVector FaceVertex(int i) const;
    // The unit normal of the face's first three vertices.
    phVector FaceNormal() const;
    // Copies the face into the local array; false when it has too few or
    // too many vertices to be used.
    bool CopyFace(bool withW);

    phVector m_normal;
    phVector m_boxP0;
    phVector m_boxP1;
    phVector m_localFace[kMaxVertices];
    int m_count;
    int m_stride;
    const int* m_indices;
    const float* m_faceArray;
};

// The closest point of triangle abc to p by Voronoi regions.
phVector phClosestPointOnTriangle(const phVector& p, const phVector& a, const phVector& b, const phVector& c);

#endif
