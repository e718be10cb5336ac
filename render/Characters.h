// Animated golfer, parrot and crab characters.
#ifndef ZIBRO_RENDER_CHARACTERS_H
#define ZIBRO_RENDER_CHARACTERS_H

#include "render/Texture.h"

constexpr int kGolferInstances = 5;

// The golfer instance the operations act on (1 to 5), and the mesh number
// (1 to 21) attached to each instance, 0 before the first swap.
extern int CurrentCalModel;
extern int GolferMeshOf[kGolferInstances + 1];

// Builds the golfer core model and its instances, then the parrot and crab
// models; once per pass of the restart loop.
void LoadCharacters();
// Loads the golfer, parrot and crab skins.
void LoadCharacterTextures();
// Clears every animation cycle and action of the current golfer.
void ClearCharacterAnimations();
// Sets the aiming stance weights before an in-play update.
void BlendGolferStance();
// Advances the current instance by dt seconds and copies it for drawing.
void UpdateCharacter(float dt);
// Draws the golfer: mode 0 set up, draw and tear down; 3 set up and draw;
// 1 draw only; 2 draw and tear down.
void DrawCharacter(int mode);

// Makes player n's golfer instance current (CurrentPlayer follows it).
void SelectPlayerCharacter(int n);
// Swaps the current golfer's mesh (1..21).
void SetCharacterMesh(int mesh);
// Blends an animation cycle of the current golfer in.
void BlendCharacterCycle(int cycle, float weight, float delay);
// Plays an action of the current golfer once.
void PlayCharacterAction(int action, float fadeIn, float fadeOut);
// Gives every parrot a random skin (each hole).
void RandomizeParrotSkins();

// The golfer skins: slot m the skin of mesh m (1..21), slot 29 + p player
// p's photo skin (players 1..4).
constexpr int kGolferSkinSlots = 34;
extern TextureRecord GolferSkins[kGolferSkinSlots];
// Draws the current golfer without texture or lighting.
void DrawCharacterUntextured();

#endif
