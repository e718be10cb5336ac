/*
 * Gives the fixed mesh tables and their counters zeroed storage for the whole run, and hands out
 * convex-hull prop collisions through a bounds-checked lookup.
 */
#include "game/Hole.h"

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

DynCollision* GetHullCollision(int type, int k) {
    // Null also comes back for a valid pair whose entry is empty, as after ReleaseHullProps, so a
    // caller has to test the result in both cases.
    if (type < 0 || type >= kHullPropKinds || k < 0 || k >= kHullPropBodies) return nullptr;
    return ConvexHullProps[type][k];
}
