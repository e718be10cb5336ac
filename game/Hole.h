// The in-memory hole: object slots, OBJ groups and the faces of the group
// being read.
//
// Every mesh the game loads from an OBJ file lives in these fixed tables for
// the whole run. A group's number is also the number of its GL display list.
// The OBJ loader (game/ObjLoader.h) is the only writer; the drawing code and
// the frustum test read them.
#ifndef ZIBRO_GAME_HOLE_H
#define ZIBRO_GAME_HOLE_H

#include "Dyn.h"
#include "game/TextureCache.h"

constexpr int kMaxObjectSlots = 500;
constexpr int kMaxGroups = 10000;       // group 0 is never used
constexpr int kMaxObjVertices = 10000;  // one-based: at most 9999 per file
constexpr int kMaxObjFaces = 10000;     // one-based: at most 9999 per group
constexpr int kMaxSortedGroups = 100;
constexpr int kMaxTreeBlobs = 600;
constexpr int kMaxHullFloats = 20000;  // 6666 points of x, y, z
constexpr int kHullPropKinds = 10;
constexpr int kHullPropBodies = 10;
constexpr int kObjNameSize = 200;

// Group kind of markers and placed items: never drawn.
constexpr int kKindNotDrawn = 1000;

// One loaded OBJ file; slot 1 is the course of the current hole.
struct ObjectSlot {
    int FirstGroup;  // the group counter plus one when the file was opened
    int LastGroup;   // the last group read from the file
    char FileName[kObjNameSize];
};

// One OBJ group; its index in GroupTable is its display list number.
struct ObjGroup {
    int Kind;      // from the group name's keyword; 1000 = not drawn
    int Collides;  // 1 when its triangles go to the hole's tree collision
    char Name[kObjNameSize];
    int FaceCount;
    int TriangleCount;                // triangles compiled into its display list
    float CentreX, CentreY, CentreZ;  // centre of the box around its triangles
    float Radius;                     // the box diagonal divided by 2.5
    float MaxY, MinY;
    TextureRecord Texture;
};

// One stored triangle, corners in the reverse order of the OBJ face line.
struct ObjFace {
    float Corner1[3], Corner2[3], Corner3[3];
    float Tex1[3], Tex2[3], Tex3[3];  // (u, 1 - v, w)
    int Index1, Index2, Index3;       // vertex indexes of the corners
    float Normal[3];                  // (Corner2 - Corner3) x (Corner1 - Corner3), not normalised
};

struct SortedGroup {
    int Group;
    int Key;
};

extern ObjectSlot ObjectTable[kMaxObjectSlots];
extern ObjGroup GroupTable[kMaxGroups];
// The course's groups in drawing order, ascending by key after loading.
extern SortedGroup SortedGroupList[kMaxSortedGroups];
extern int SortedGroupCount;
// The group counter: each new group takes the next number. Only the drawing
// code sets it back (to 1) when it deletes every display list.
extern int DisplayListCount;

// Scratch of the file being read, indexed by the file's own one-based
// indexes (entry 0 is never used).
extern float ObjPositions[kMaxObjVertices][3];      // scaled "v" positions
extern float ObjTexCoords[kMaxObjVertices][3];      // "vt" as (u, 1 - v, w)
extern float ObjVertexNormals[kMaxObjVertices][3];  // per vertex, summed face normals of the current group
extern ObjFace ObjFaces[kMaxObjFaces];              // triangles of the current group, from 1
extern int ObjVertexCount;
extern int ObjTexCoordCount;
extern int ObjFaceCount;
extern float ObjScale;
extern int ObjFaceAttribute;  // collision face attribute of the current group

// Corner collection for convex-hull props.
extern int HullPointCollect;
extern float HullPoints[kMaxHullFloats];
extern int HullPointCount;  // floats stored
// Ten shared compound collisions per convex-hull prop kind.
extern DynCollision* ConvexHullProps[kHullPropKinds][kHullPropBodies];
// Entry type * 10 + k of the convex-hull prop collisions.
DynCollision* GetHullCollision(int type, int k);

// Tree-shadow blobs of the course, in pixels of the 512-pixel ground-shadow
// texture whose centre is the world origin.
extern int TreeBlobCount;
extern float TreeBlob_U[kMaxTreeBlobs];      // x * 2.56 + 256
extern float TreeBlob_Y[kMaxTreeBlobs];      // the marker's height
extern float TreeBlob_V[kMaxTreeBlobs];      // z * -2.56 + 256
extern float TreeBlob_Angle[kMaxTreeBlobs];  // the blob's half-size in pixels (45)
extern float TreeBlob_Size[kMaxTreeBlobs];   // left texture column: 0 tree, 0.25 palm

#endif
