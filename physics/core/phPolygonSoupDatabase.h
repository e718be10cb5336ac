// phPolygonSoupDatabase: the base of the engine's static polygon meshes. It
// owns a vertex array and answers box and segment queries face by face
// through a callback.
#ifndef PH_CORE_POLYGON_SOUP_DATABASE_H
#define PH_CORE_POLYGON_SOUP_DATABASE_H

#include "core/phRef.h"
#include "core/phVector.h"

#include <cstddef>

// What a face callback answers: go on with the walk, or stop it.
enum phIntersectStatus { phStopSearch = 0, phContinueSearch = 1 };

// One face handed to a query's callback: the soup's vertex array and its
// stride, the face's vertex indices and their count.
typedef phIntersectStatus (*phPolySoupFaceCallback)(void* context, const float* vertices, int strideInBytes,
                                                    const int* indices, int indexCount);
// Stream callbacks of Serialize and Deserialize (the same shape as the
// interface's own, so a caller's callback can be passed straight through).
typedef void (*phSerializeCallback)(void* context, const void* buffer, std::size_t size);
typedef void (*phDeserializeCallback)(void* context, void* buffer, std::size_t size);

class phPolygonSoupDatabase : public phRef {
    PH_DECLARE_TYPE_ID("phPolygonSoupDatabase", phRef)

public:
    phPolygonSoupDatabase() : m_vertexCount(0), m_strideInBytes(12), m_localVertex(nullptr) {}
    // The vertex array goes with the soup.
    ~phPolygonSoupDatabase() override { phFree(m_localVertex); }

    virtual void Serialize(phSerializeCallback callback, void* context) const = 0;
    virtual void Deserialize(phDeserializeCallback callback, void* context) = 0;
    // Bounds of the soup; the base writes nothing.
    virtual void GetAABB(phVector& /*boxMin*/, phVector& /*boxMax*/) const {}
    // Every face that may touch the box; the base calls nothing.
    virtual void ForAllSectors(const phVector& /*boxMin*/, const phVector& /*boxMax*/,
                               phPolySoupFaceCallback /*callback*/, void* /*context*/) const {}
    // Every face that the segment may cross; the base calls nothing.
    virtual void ForAllSectorsRayHit(const phVector& /*p0*/, const phVector& /*p1*/,
                                     phPolySoupFaceCallback /*callback*/, void* /*context*/) const {}

    int GetVertexCount() const { return m_vertexCount; }
    int GetStrideInBytes() const { return m_strideInBytes; }
    float* GetLocalVertex() const { return m_localVertex; }

protected:
    int m_vertexCount;
    int m_strideInBytes;   // 12 for packed phTriplex vertices
    float* m_localVertex;  // from phMalloc; owned
};

#endif
