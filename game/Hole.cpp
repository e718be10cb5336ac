#include "game/Hole.h"

#include <GL/gl.h>

ObjectSlot ObjectTable[kMaxObjectSlots] = {};
ObjGroup GroupTable[kMaxGroups] = {};
SortedGroup SortedGroupList[kMaxSortedGroups] = {};
int SortedGroupCount = 0;
int DisplayListCount = 0;

float ObjPositions[kMaxObjVertices][3] = {};
float ObjTexCoords[kMaxObjVertices][3] = {};
float ObjVertexNormals[kMaxObjVertices][3] = {};
ObjFace ObjFaces[kMaxObjFaces] = {};
int ObjVertexCount = 0;
int ObjTexCoordCount = 0;
int ObjFaceCount = 0;
float ObjScale = 1;
int ObjFaceAttribute = 0;

int HullPointCollect = 0;
float HullPoints[kMaxHullFloats] = {};
int HullPointCount = 0;
DynCollision* ConvexHullProps[kHullPropKinds][kHullPropBodies] = {};

int TreeBlobCount = 0;
float TreeBlob_U[kMaxTreeBlobs] = {};
float TreeBlob_Y[kMaxTreeBlobs] = {};
float TreeBlob_V[kMaxTreeBlobs] = {};
float TreeBlob_Angle[kMaxTreeBlobs] = {};
float TreeBlob_Size[kMaxTreeBlobs] = {};

void FreeTextureCache() {
    // Slots 1 to the count hold entries; slot 0 stays empty.
    for (int i = 0; i <= TextureCacheCount && i < kTextureCacheSlots; i++) {
        if (TextureCacheNames[i] != 0) {
            DeleteTextureIfAny(&TextureCacheNames[i]);
            TextureCacheNames[i] = 0;
            TextureCacheKeys[i][0] = 0;
        }
    }
    TextureCacheCount = 0;
}

void ForgetTextureCache() {
    for (int i = 0; i <= TextureCacheCount && i < kTextureCacheSlots; i++) {
        TextureCacheNames[i] = 0;
        TextureCacheKeys[i][0] = 0;
    }
    TextureCacheCount = 0;
}

void DeleteTextureIfAny(unsigned* textureName) {
    if (textureName) glDeleteTextures(1, textureName);
}
