// The interface's tree collision: a double-plane BSP polygon soup filled
// face by face through the polygon-soup builder, wrapped in a polygonal-soup
// shape whose three callbacks (collect the faces in a box, hit a segment,
// destroy) this file supplies.
#ifndef PH_WORLD_DYN_COLLISION_TREE_H
#define PH_WORLD_DYN_COLLISION_TREE_H

#include "Dyn.h"
#include "collision/phDoublePlaneBSPPolygonSoup.h"

class phWorld;
class phCollision;
class phCollisionPolygonalSoup;
class phPolygonSoupDatabaseBuilder;

class DynCollisionTree : public phDoublePlaneBSPPolygonSoup {
public:
    // The most vertices a face given to AddFace may have.
    enum { kMaxAddedFaceVertices = 1024 };

    DynCollisionTree(phWorld* world, DynTreeCollisionCallback faceCallback);
    ~DynCollisionTree() override;

    // A build: begin, faces, end. Faces outside a build, faces of fewer than
    // 3 vertices or a stride below 12 bytes, and a second end are ignored; a
    // face of more than kMaxAddedFaceVertices is refused with a message.
    void BeginBuild();
    void AddFace(int vertexCount, const float* vertices, int strideInBytes, int attribute);
    void EndBuild(bool optimize);

    // The tree behind a collision, or null when the collision is not a tree
    // collision.
    static DynCollisionTree* FromCollision(const phCollision* collision);
    // A new tree collision (its soup shape holds the tree's reference).
    static phCollisionPolygonalSoup* CreateCollision(phWorld* world, DynCollisionTree* tree);

    // The soup's callbacks.
    static void CollectFaces(DynUserMeshCollideDesc* request);
    static float RayHit(DynUserMeshRayHitDesc* request);
    static void Destroy(void* userData);

    // Whether the attribute word before faceIndices lies in this tree's
    // index array.
    bool OwnsFace(const int* faceIndices) const;

    phWorld* m_world;
    phPolygonSoupDatabaseBuilder* m_builder;
    DynTreeCollisionCallback m_faceCallback;
};

#endif
