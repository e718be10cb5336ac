// The game's own skinned meshes and skeletal animations (".rkm", ".rka").
//
// A skinned mesh moves every vertex rigidly with one bone. Its file gives the
// vertices in the frames of their bones, the bone hierarchy with each bone's
// frame relative to its parent, and the texture coordinates and triangles.
// An animation gives, for each key frame, each bone's relative frame; the
// player eases the pose towards the current key frame by a fixed amount per
// update and follows a chain of animations (an animation may name the one
// that plays after it).
//
// The loaders take the files as untrusted input: counts, indexes, bone
// numbers, names and frame lines are checked against the tables they fill,
// and a line that does not fit is skipped. The renderer draws them
// (render/SkinnedMeshDraw.h).
#ifndef ZIBRO_GAME_SKINNEDMESH_H
#define ZIBRO_GAME_SKINNEDMESH_H

#include <memory>

constexpr int kSkinnedMeshSlots = 16;          // the game uses slots 1 to 8
constexpr int kSkinnedAnimationSlots = 50;     // the game uses slots 1 to 4
constexpr int kSkinnedBones = 60;              // bone records 0..59; files number bones from 1
constexpr int kSkinnedMaxVertexCount = 65536;  // 16-bit triangle indexes
constexpr int kSkinnedMaxTriangles = 1 << 20;
constexpr int kSkinnedMaxFrames = 32767;
constexpr unsigned short kNoAnimation = 65535;

// One bone. Matrices are 4 by 4, column by column as GL takes them
// (elements 12, 13, 14 are the translation).
struct SkinnedBone {
    float length = 0;
    char name[64] = {};
    signed char parent = -1;       // -1 for a root
    float MatrixRela[16] = {};     // frame relative to the parent; animated
    float Matrix[16] = {};         // frame in model space; rebuilt by each update
    float MatrixInverse[16] = {};  // read and kept
};

struct SkinnedMesh {
    // Read from the file; a clone shares them with its source.
    std::shared_ptr<float[]> vertices;          // 3 per vertex, in the vertex's bone frame
    std::shared_ptr<float[]> normals;           // 3 per vertex
    std::shared_ptr<unsigned short[]> indices;  // 3 per triangle, zero-based
    std::shared_ptr<float[]> uvs;               // 2 per vertex
    std::shared_ptr<int[]> vertexBones;         // 1 per vertex: a bone number 1..59
    // Each mesh's own, rewritten by each update.
    std::unique_ptr<float[]> skinnedVertices;  // 3 per vertex
    std::unique_ptr<float[]> finalNormals;     // 3 per vertex
    std::unique_ptr<float[]> cellShadeUVs;     // 2 per vertex

    int vertexCount = 0;    // "Vertex_Count": the arrays' size; n - 1 vertices are skinned
    int triangleCount = 0;  // "Triangles_Count" minus one
    int extentXY = 0, extentZ = 0;
    char name[30] = {};

    // Playback.
    short currentAnimation = 0;
    int playing = 0;
    short frame = 0, nextFrame = 0;
    float fraction = 0, oneMinusFraction = 1, fractionCopy = 0;
    unsigned short queuedAnimation = kNoAnimation;
    short mode = 0;
    short cellShadeOn = 0;

    // Placement of the skeleton's roots.
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};  // degrees about x, y, z
    float scale[3] = {1, 1, 1};

    SkinnedBone bones[kSkinnedBones];
    unsigned char boneCount = 0;  // the highest bone number set
};

struct SkinnedAnimation {
    char name[30] = {};
    short fps = 0;
    short frames = 0;  // the last frame number: frames run 0..frames
    short boneCount = 0;
    float camera[16] = {};
    std::unique_ptr<float[]> data;  // 12 per bone per frame, (frames + 1) frames
    unsigned short follower = kNoAnimation;
    unsigned short followerStart = 0;
    unsigned short blendPartnerA = kNoAnimation, blendPartnerB = kNoAnimation;
    float blend = 0;
};

extern SkinnedMesh SkinnedMeshes[kSkinnedMeshSlots];
extern SkinnedAnimation SkinnedAnimations[kSkinnedAnimationSlots];
extern float CellShadeLight[3];
extern float ShadowLight[3];

// Loads the skinned mesh of that base name into the slot: the first of
// "./%s.rkm", "%s.rkm", "data/%s.rkm" and "data/rigkit/%s.rkm" that opens.
void LoadSkinnedMesh(int slot, const char* name);
// Makes the target slot a copy that shares the source's static arrays and
// owns its posed ones; the copy plays on its own.
void CloneSkinnedMesh(int source, int target);
// Loads "data/rigkit/%s.rka" into the animation slot.
void LoadSkinnedAnimation(int slot, const char* name);

// The animation continues with the follower from its start frame.
void LinkSkinnedAnimation(unsigned short animation, unsigned short follower, unsigned short startFrame);
// Starts the animation on the mesh from frame 0.
void PlaySkinnedAnimation(int mesh, int animation, short mode);
// Jumps within the mesh's current animation (percent above 100 counts as 100).
void SetSkinnedAnimationPercent(int mesh, float percent);
// Where the mesh stands in its current animation, in percent.
float GetSkinnedAnimationPercent(int mesh);
// One update: the animation advances, the bones follow, the vertices move.
void UpdateSkinnedMesh(int mesh, unsigned short cellShade);
// The three steps of an update, on their own.
void AdvanceSkinnedAnimation(int mesh);
void ComputeBoneMatrices(int mesh);
void SkinAllVertices(int mesh);

// The light point of the planar shadow.
void SetShadowLight(float x, float y, float z);

// A bone's model-space frame (null for no such bone) and position.
const float* SkinnedBoneMatrix(int mesh, int bone);
float GetBoneWorldX(int mesh, int bone);
float GetBoneWorldY(int mesh, int bone);
float GetBoneWorldZ(int mesh, int bone);

// Placement of a mesh.
void SetSkinnedMeshPosition(int mesh, float x, float y, float z);
void SetSkinnedMeshRotation(int mesh, float x, float y, float z);
void SetSkinnedMeshScale(int mesh, float x, float y, float z);
// Cross-fade partners of an animation (kNoAnimation for none) and the blend
// weight: below 0 towards partner A, above 0 towards partner B, within -1..1.
void SetSkinnedBlendPartners(int animation, unsigned short partnerA, unsigned short partnerB);
void SetSkinnedBlend(int animation, float blend);
// The light direction of the cell-shade coordinates, normalised ((0, 1, 0)
// for a zero vector).
void SetCellShadeLight(float x, float y, float z);
// A bone's relative frame turned to Euler angles in degrees (about x, then
// y, then z), its translation kept.
void SetBoneRotation(int mesh, int bone, float x, float y, float z);
// An animation's camera turned about the vertical through its position, or
// moved; the camera stays at least 8 high with its up axis vertical.
void TurnSkinnedCamera(int animation, float degrees);
void MoveSkinnedCamera(int animation, float dx, float dy, float dz);

#endif
