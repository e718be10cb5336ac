// OBJ loader with the group keywords of the holes.
//
// Every mesh of the game is a text file in a subset of the OBJ format:
// positions ("v"), texture coordinates ("vt" with three numbers), faces of
// three or four vertex/texture-coordinate pairs, "usemtl" naming a texture,
// and named groups ("g") each closed by an empty line. A prefix of the group
// name says how the group is drawn and what the ball hears on it, or makes
// the group a marker whose first triangle only places an item (the tee, the
// cup, a trampoline, an emitter ...), which the loader then creates.
//
// The loader fills the tables of game/Hole.h, has each group compiled into
// its display list and, for the course (slot 1), hands the collidable
// triangles to the hole's tree collision with their face attribute and
// builds the draw order.
#ifndef ZIBRO_GAME_OBJLOADER_H
#define ZIBRO_GAME_OBJLOADER_H

#include <cstdio>

#include "Dyn.h"
#include "game/TextureCache.h"

// While 1, the second texture unit's coordinates come from the cylinder
// mapping of the menu world mesh.
extern int CylinderTexCoordMode;
// Set by a course group: 1 "hicamera", 2 "superhicamera". Reset by hole loading.
extern int HiCamera;

// Face attributes of the course mesh, read back by the ball's contact callback.
enum {
    kFacePlain = 0,
    kFaceSand = 1,
    kFaceGlass = 2,
    kFaceGreen = 3,
    kFaceBorder = 4,
    kFaceWall = 5,
    kFaceLava = 6,
    kFaceMetal = 7,
    kFaceLightGreen = 8,
    kFaceTrampoline = 9,
};

// What a group name makes of its group.
struct ObjGroupClass {
    int kind;           // 0 geometry that matched nothing ... 1039; -1 camera hint
    int faceAttribute;  // kFacePlain ... kFaceTrampoline
    int collides;       // 1 when its triangles go to the tree collision
    int hiCamera;       // 0 untouched, else the value for HiCamera
};
ObjGroupClass ClassifyObjGroup(const char* name);

// The outside calls of the loader. Tests and tools without a display replace
// them: compileGroup may be null (no display lists), and the tree-collision
// calls can go to a recording fake.
struct ObjLoaderHooks {
    void (*loadTexture)(TextureRecord* record, const char* path, int mode);
    // Compiles display list `group` from the triangles of the group just read.
    void (*compileGroup)(int group);
    // Creates the item of a marker group (kinds 1000 and above) at its
    // position with its heading in degrees.
    void (*placeItem)(int kind, float x, float y, float z, float heading);
    void (*beginBuild)(const DynCollision* tree);
    void (*addFace)(const DynCollision* tree, int vertexCount, const float* vertices, int strideInBytes,
                    int faceAttribute);
    void (*endBuild)(const DynCollision* tree, int optimize);
};
// The calls in use. Until the program installs the drawing side's
// (kGameObjLoaderHooks, render/DrawingHooks.h) at start-up they are
// kNoDrawingObjLoaderHooks: no texture and no display list, while the hole's
// items and the tree collision, the game's own, are made as in play.
extern ObjLoaderHooks gObjLoaderHooks;
extern const ObjLoaderHooks kNoDrawingObjLoaderHooks;

// Loads an OBJ file into ObjectTable at the slot with its groups. The texture
// override is empty for the groups' own materials, a texture path (more than
// one character) to give every group that texture, or "@" for no texture at
// all; textureMode is the loader mode of material textures. A missing file
// prints "OBJ file not found : %s\n".
void LoadObj(int slot, const char* path, const char* textureOverride, float scale, int textureMode);
// The same from an open stream (null: the file was not found); path is the
// name recorded in the slot and printed in messages.
void LoadObjFrom(int slot, FILE* file, const char* path, const char* textureOverride, float scale, int textureMode);
// Ends a group: creates the item of a marker group, or builds the geometry
// (display list, box and sphere, collision faces, hull points).
void FinishObjGroup(int slot, int group);
// Loads a prop mesh into the slot while collecting its corners, then makes
// ConvexHullProps[propIndex] ten compounds of one convex hull of them.
void LoadConvexHullProp(int slot, int propIndex, const char* path, const char* textureOverride, float scale,
                        int textureMode);

// How many items of a marker kind (1000 and up) loading the file places:
// its groups of that kind that end with at least one triangle the loader
// keeps. Read without touching any table, so that a file can be checked
// against a hole before the hole is loaded; -1 when the file cannot be read.
int CountObjItems(const char* path, int kind);

// The game's own item hook.
void PlaceHoleItem(int kind, float x, float y, float z, float heading);

#endif
