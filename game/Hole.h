// The in-memory hole: object slots, OBJ groups and the faces of the group
// being read.
#ifndef ZIBRO_GAME_HOLE_H
#define ZIBRO_GAME_HOLE_H

#include "render/Texture.h"

constexpr int kMaxObjectSlots = 500;
constexpr int kMaxGroups = 10000;
constexpr int kMaxObjVertices = 10000;
constexpr int kMaxObjFaces = 10000;
constexpr int kMaxSortedGroups = 100;

// One loaded OBJ file; slot 1 is the course of the current hole.
struct ObjectSlot {
    int FirstGroup;
    int LastGroup;
    char FileName[200];
};

// One OBJ group; its index in GroupTable is its display list number.
struct ObjGroup {
    int Kind;  // 1000 = not drawn
    int Collides;
    char Name[200];
    int FaceCount;
    int TriangleCount;
    float CentreX, CentreY, CentreZ;
    float Radius;
    float MaxY, MinY;
    TextureRecord Texture;
};

// One stored triangle (corners in the reverse order of the OBJ face line).
struct ObjFace {
    float Corner1[3], Corner2[3], Corner3[3];
    float Tex1[3], Tex2[3], Tex3[3];
    int Index1, Index2, Index3;
    float Normal[3];
};

struct SortedGroup {
    int Group;
    int Key;
};

extern ObjectSlot ObjectTable[kMaxObjectSlots];
extern ObjGroup GroupTable[kMaxGroups];
extern SortedGroup SortedGroupList[kMaxSortedGroups];
extern int SortedGroupCount;

// Deletes every cached texture and empties the texture cache.
void FreeTextureCache();
// Deletes the texture whose name is at the address, unless the address is null.
void DeleteTextureIfAny(unsigned* textureName);

#endif
