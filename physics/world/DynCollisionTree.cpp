/*
 * Fills a BSP polygon soup with faces and answers for it as a collision shape. Faces pass from
 * AddFace into a builder that exists only from BeginBuild to EndBuild, where the tree takes the
 * result. The shape made by CreateCollision calls back with the tree as its user data: a collide
 * request gathers faces into its own arrays or reports them for debugging, and a ray request keeps
 * the nearest hit. A face's attribute is the index word just before its first index.
 */
#include "world/DynCollisionTree.h"

#include "collision/phCollisionPolygonalSoup.h"
#include "contacts/phWorldCollision.h"
#include "core/phGeometry.h"
#include "core/phScratch.h"
#include "mesh/phPolygonSoupBuilder.h"
#include "world/phBody.h"

#include <cmath>
#include <cstdio>

namespace {

// Appends one face of a collide request; stops when the request is full.
phIntersectStatus CollectFace(void* context, const float* vertices, int strideInBytes, const int* indices,
                              int indexCount) {
    DynUserMeshCollideDesc& request = *static_cast<DynUserMeshCollideDesc*>(context);
    const DynCollisionTree& tree = *static_cast<const DynCollisionTree*>(request.m_userData);
    // Vertex array and stride are taken from the first face only, so the stored indices are right
    // only while each later face of the walk uses the same array.
    if (request.m_faceCount == 0) {
        request.m_vertex = vertices;
        request.m_vertexStrideInBytes = strideInBytes;
    }
    // Both limits are tested before anything is stored, so a face goes in whole or not at all. The
    // first one that does not fit ends the walk, even if a smaller one would follow.
    if (request.m_faceCount >= DynUserMeshCollideDesc::kMaxFaces ||
        request.m_indexCount + indexCount > DynUserMeshCollideDesc::kMaxIndices)
        return phStopSearch;
    if (tree.m_faceCallback)
        tree.m_faceCallback(request.m_polySoupBody, request.m_objBody, vertices, strideInBytes, indexCount, indices);
    request.m_userAttribute[request.m_faceCount] = indices[-1];
    request.m_faceIndexCount[request.m_faceCount] = indexCount;
    for (int i = 0; i < indexCount; i++) request.m_faceVertexIndex[request.m_indexCount + i] = indices[i];
    request.m_indexCount += indexCount;
    request.m_faceCount++;
    return phContinueSearch;
}

// Hands one face, in world space, to a debug request's callback.
phIntersectStatus ReportFace(void* context, const float* vertices, int strideInBytes, const int* indices,
                             int indexCount) {
    const DynUserMeshCollideDesc& request = *static_cast<const DynUserMeshCollideDesc*>(context);
    const phBody* body = phBody::FromHandle(request.m_polySoupBody);
    phScratchArray<float, 3 * 64> face(3 * indexCount);
    // Turns bytes into floats: a stride of 16 bytes is 4 floats, so vertex 5 starts at float 20.
    const int stride = strideInBytes / static_cast<int>(sizeof(float));
    for (int i = 0; i < indexCount; i++) {
        phVector p(vertices + static_cast<std::ptrdiff_t>(indices[i]) * stride, 1.0f);
        // Without a body the corners are reported in the tree's own space.
        if (body) p = body->m_collisionWorldMatrix.TransformVector(p);
        face[3 * i] = p.x;
        face[3 * i + 1] = p.y;
        face[3 * i + 2] = p.z;
    }
    request.m_debugCallback(request.m_polySoupBody, indexCount, face.Get(), 0);
    return phContinueSearch;
}

// The nearest face a segment crosses.
struct RayHitContext {
    const DynUserMeshRayHitDesc* request;
    float t;
    phVector normal;
    int attribute;
};

phIntersectStatus HitFace(void* context, const float* vertices, int strideInBytes, const int* indices, int indexCount) {
    RayHitContext& ray = *static_cast<RayHitContext*>(context);
    float t;
    phVector normal;
    // Only a strictly nearer hit replaces the kept one, so of two at the same t the first visited
    // stays. The walk goes on after a hit, since a later face may be nearer: hits at 0.6 and then
    // 0.3 leave 0.3.
    if (phRayPolygonIntersect(ray.request->m_p0, ray.request->m_p1, vertices, strideInBytes, indices, indexCount, t,
                              normal) &&
        t < ray.t) {
        ray.t = t;
        ray.normal = normal;
        ray.attribute = indices[-1];
    }
    return phContinueSearch;
}

}  // namespace

DynCollisionTree::DynCollisionTree(phWorld* world, DynTreeCollisionCallback faceCallback)
    : m_world(world), m_builder(nullptr), m_faceCallback(faceCallback) {}

// Drops a build that was begun and not ended; after EndBuild the pointer is null and the delete
// does nothing.
DynCollisionTree::~DynCollisionTree() { delete m_builder; }

void DynCollisionTree::BeginBuild() {
    if (!m_builder) m_builder = new phPolygonSoupDatabaseBuilder();
    m_builder->Begin();
}

void DynCollisionTree::AddFace(int vertexCount, const float* vertices, int strideInBytes, int attribute) {
    if (!m_builder || !vertices || vertexCount < 3 || strideInBytes < 12) return;
    if (vertexCount > kMaxAddedFaceVertices) {
        std::fprintf(stderr, "Tree collision: a face of %d vertices is more than %d; it is left out\n", vertexCount,
                     static_cast<int>(kMaxAddedFaceVertices));
        return;
    }
    // A face with a corner that is not finite would put NaN into every
    // contact and ray on it: it is left out whole, its corners too, so the
    // mesh is the one built without it.
    for (int i = 0; i < vertexCount; i++) {
        // The stride counts bytes, so the step is made on a char pointer: with a stride of 16,
        // corner 2 starts 32 bytes in.
        const float* v = reinterpret_cast<const float*>(reinterpret_cast<const char*>(vertices) + i * strideInBytes);
        if (!(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))) {
            std::fprintf(stderr, "Tree collision: a face has a corner that is not finite; it is left out\n");
            return;
        }
    }
    // A triangle, as the game hands a course over: straight into its record.
    if (vertexCount == 3) {
        m_builder->AddTriangle(vertices, strideInBytes, attribute);
        return;
    }
    // The builder refuses (and names) faces larger than it can clean.
    phScratchArray<int, 64> indices(vertexCount);
    // The indices 0, 1, 2 and so on make AddMesh see one face with its corners in the order given.
    for (int i = 0; i < vertexCount; i++) indices[i] = i;
    m_builder->AddMesh(vertices, vertexCount, strideInBytes, 1, &vertexCount, indices.Get(), &attribute,
                       phGetIdentityMatrix());
}

void DynCollisionTree::EndBuild(bool optimize) {
    if (!m_builder) return;
    m_builder->End(optimize);
    m_builder->DuplicateSingleFace();
    // The tree takes its data from the builder here, so the builder can only be deleted
    // afterwards. The null pointer then marks the build as over for AddFace and the end calls.
    CreateTaking(*m_builder);
    delete m_builder;
    m_builder = nullptr;
}

bool DynCollisionTree::OwnsFace(const int* faceIndices) const {
    // The word before the pointer is what must lie in the array: with 100 indices, pointers to
    // elements 1 to 100 pass and one to element 0 fails. Passing does not prove that a face starts
    // there.
    return faceIndices && m_indices && faceIndices - 1 >= m_indices && faceIndices - 1 < m_indices + m_indexCount;
}

DynCollisionTree* DynCollisionTree::FromCollision(const phCollision* collision) {
    if (!collision || !collision->IsType(phCollisionPolygonalSoup::kTypeId)) return nullptr;
    const phCollisionPolygonalSoup* soup = static_cast<const phCollisionPolygonalSoup*>(collision);
    // User meshes are polygonal soups too, so the type is not enough. The RayHit callback marks
    // the soups made by CreateCollision, whose user data is a tree and may be cast to one.
    if (soup->GetRayHitCallback() != RayHit) return nullptr;
    return static_cast<DynCollisionTree*>(soup->GetUserData());
}

phCollisionPolygonalSoup* DynCollisionTree::CreateCollision(phWorld* world, DynCollisionTree* tree) {
    phCollisionPolygonalSoup* soup = phWorldCreatePolygonalSoup(world, tree, CollectFaces, RayHit, Destroy);
    phVector boxMin, boxMax;
    tree->GetAABB(boxMin, boxMax);
    boxMin.w = boxMax.w = 1.0f;
    soup->SetBoundingBox(boxMin, boxMax);
    return soup;
}

void DynCollisionTree::CollectFaces(DynUserMeshCollideDesc* request) {
    const DynCollisionTree* tree = static_cast<const DynCollisionTree*>(request->m_userData);
    // A debug request walks the tree's whole box, not the request's, and leaves the arrays
    // unfilled.
    if (request->m_debugCallback) {
        tree->ForAllSectors(tree->m_boxMin, tree->m_boxMax, ReportFace, request);
        return;
    }
    // CollectFace appends, so counts must start at zero and the arrays must point at the request's
    // own storage before the walk.
    request->m_faceCount = 0;
    request->m_indexCount = 0;
    request->m_vertex = nullptr;
    request->m_vertexStrideInBytes = 0;
    request->m_userAttribute = request->m_attributeStorage;
    request->m_faceIndexCount = request->m_indexCountStorage;
    request->m_faceVertexIndex = request->m_indexStorage;
    tree->ForAllSectors(request->m_boxP0, request->m_boxP1, CollectFace, request);
}

float DynCollisionTree::RayHit(DynUserMeshRayHitDesc* request) {
    const DynCollisionTree* tree = static_cast<const DynCollisionTree*>(request->m_userData);
    // Starting at 2, past the segment's end at 1, lets any hit on the segment count as nearer, and
    // is returned as it is on a miss.
    RayHitContext ray{request, 2.0f, phVector(0.0f, 0.0f, 0.0f, 0.0f), 0};
    tree->ForAllSectorsRayHit(request->m_p0, request->m_p1, HitFace, &ray);
    if (ray.t <= 1.0f) {
        // Scales the normal to about unit length; the small term keeps a zero normal from dividing
        // by zero, and it stays zero.
        request->m_normalOut = ray.normal.Scale(1.0f / std::sqrt(ray.normal.Dot(ray.normal) + 1.0e-8f));
        request->m_userIdOut = ray.attribute;
    }
    return ray.t;
}

void DynCollisionTree::Destroy(void* userData) { static_cast<DynCollisionTree*>(userData)->Release(); }
