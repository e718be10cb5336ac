// Animated golfer, parrot and crab characters on cal3d.
//
// The golfers share one core model (a skeleton, 39 animations and 21
// interchangeable meshes) under five instances, one per player and a fifth
// for the menu scene. Every operation acts on the instance chosen with
// SelectPlayerCharacter. UpdateCharacter poses that instance and copies its
// first submesh into the golfer arrays, which every golfer draw of the frame
// reuses (fur shells, reflection, main pass). The parrots and crabs are small
// models of their own with five instances each, posed and drawn at once.
#ifndef ZIBRO_RENDER_CHARACTERS_H
#define ZIBRO_RENDER_CHARACTERS_H

#include "game/DrawingHooks.h"  // kAnimalInstances, GolferAnimation
#include "render/Texture.h"

class CalCoreModel;
class CalModel;

constexpr int kGolferInstances = 5;
constexpr int kGolferAnimations = 48;  // the highest animation number
constexpr int kGolferMeshes = 21;
constexpr int kCharacterMaxVertices = 10000;
constexpr int kCharacterMaxTriangles = 10000;
constexpr int kParrotSlots = 10;  // parrot slots 1..10 choose a skin
constexpr int kParrotAnimations = 4;
constexpr int kCrabAnimations = 2;

extern CalCoreModel* GolferCoreModel;
extern CalModel* GolferInstances[kGolferInstances + 1];  // 1..5
// cal3d ids by the game's animation number (0 where a number has none) and
// by mesh number.
extern int GolferAnimIds[kGolferAnimations + 1];
extern int GolferAnimCount;
extern int GolferMeshIds[kGolferMeshes + 1];
// The instance the operations act on (1 to 5), and the mesh number (1 to 21)
// attached to each instance, 0 before the first swap.
extern int CurrentCalModel;
extern int GolferMeshOf[kGolferInstances + 1];
// Skins by mesh number 1..21; slots 30..33 hold the photo skins of players
// 1..4 (29 + player).
constexpr int kGolferSkinSlots = 34;
extern TextureRecord GolferSkins[kGolferSkinSlots];

// Composes the skin with the photo mirrored into its 128 by 128 corner and
// copies the 256 by 256 result into the target texture (GL names). Draws into
// the lower-left corner of the frame buffer and clears it afterwards.
void MakePhotoSkin(unsigned target, unsigned skin, unsigned photo);
// What composes a photo skin (MakePhotoSkin; tests watch the calls).
extern void (*PhotoSkinMaker)(unsigned target, unsigned skin, unsigned photo);

// The posed golfer, as the last UpdateCharacter left it.
extern float GolferVertices[3 * kCharacterMaxVertices];
extern float GolferNormals[3 * kCharacterMaxVertices];
extern float GolferTexCoords[2 * kCharacterMaxVertices];
extern int GolferFaces[3 * kCharacterMaxTriangles];
extern int GolferFaceCount;

extern CalCoreModel* ParrotCoreModel;
extern CalModel* ParrotInstances[kAnimalInstances];
extern int ParrotAnimIds[kParrotAnimations + 1];
extern int ParrotMeshId;
extern int ParrotSkinOf[kParrotSlots + 1];
extern TextureRecord ParrotSkins[6];  // 1..5; 5 is the theme-5 skin
extern CalCoreModel* CrabCoreModel;
extern CalModel* CrabInstances[kAnimalInstances];
extern int CrabAnimIds[kCrabAnimations + 1];
extern int CrabMeshId;
extern TextureRecord CrabSkin;
extern TextureRecord CrabSkinTheme5;

// An animal's posed arrays, as its last draw left them.
struct AnimalArrays {
    float vertices[3 * kCharacterMaxVertices];
    float normals[3 * kCharacterMaxVertices];
    float texCoords[2 * kCharacterMaxVertices];
    int faces[3 * kCharacterMaxTriangles];
    int faceCount;  // of the last submesh posed
};
extern AnimalArrays ParrotArrays;
extern AnimalArrays CrabArrays;

// Loads the parrot and crab skins, the 21 golfer skins and the four photo
// skins.
void LoadCharacterTextures();
// Builds the golfer core model and its instances, then the parrot and crab
// models. Models of an earlier pass of the restart loop are destroyed first.
void LoadCharacters();
// Destroys every character model (at exit, or before they are built again).
void FreeCharacters();

// Makes instance n (1..5) current; CurrentPlayer follows it.
void SelectPlayerCharacter(int n);
// Swaps the current golfer's mesh (1..21), with the player's photo skin on
// the framed characters 11 to 15.
void SetCharacterMesh(int mesh);
// Clears every animation cycle and action of the current golfer.
void ClearCharacterAnimations();
// Blends an animation cycle of the current golfer towards the weight.
void BlendCharacterCycle(int number, float weight, float delay);
// Plays an action of the current golfer once.
void PlayCharacterAction(int number, float fadeIn, float fadeOut);
// Sets the aiming stance weights before an in-play update.
void BlendGolferStance();
// Advances the current instance by dt seconds and copies it for drawing.
void UpdateCharacter(float dt);
// Draws the golfer arrays: mode 0 set up, draw and tear down; 3 set up and
// draw; 1 draw only; 2 draw and tear down.
void DrawCharacter(int mode);
// The GolferSkins slot the current golfer is drawn with: the player's photo
// skin on a framed character when the player has a photo, else its mesh's.
int GolferSkinSlot();
// The golfer arrays with vertices and normals only.
void DrawCharacterUntextured();
// A quaternion (x, y, z, w) of the angle in degrees about the axis, in a
// scratch array.
const float* AxisAngleToQuaternion(float x, float y, float z, float degrees);

void LoadParrotModel();
void LoadCrabModel();
// Gives every parrot slot a random skin 1..4 (each hole).
void RandomizeParrotSkins();
void PlayParrotAction(int instance, int number, float fadeIn, float fadeOut);
void PlayCrabAction(int instance, int number, float fadeIn, float fadeOut);
// Advances instance n by dt (when dt is not 0) and poses it into the
// animal's arrays; the draws below also send it to GL.
void PoseParrot(int n, float dt);
// The ParrotSkins number parrot n wears: 5 on theme 5, else its slot's.
int ParrotSkinNumber(int n);
void PoseCrab(int n, float dt);
void DrawParrot(int n, float dt);
void DrawCrab(int n, float dt);

// Draws the current golfer without texture or lighting.
void DrawCharacterUntextured();

#endif
