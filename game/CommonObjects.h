// The models shared by every hole of a course.
#ifndef ZIBRO_GAME_COMMONOBJECTS_H
#define ZIBRO_GAME_COMMONOBJECTS_H

#include "game/TextureCache.h"

// Textures every hole of a course draws with.
extern TextureRecord PoulpeSkin;    // the octopus skinned meshes
extern TextureRecord GhostSkin;     // the ghost skinned meshes
extern TextureRecord FlameTexture;  // nine frames side by side
extern TextureRecord SimpleWaterTexture;
extern TextureRecord FogTexture;

// Strokes per hole of the game with an allowance, by course (0 for any other).
int StrokeAllowance(int course);

// Prepares a game on a course: stroke allowances, the score table, the sky,
// water and prop models, the skinned meshes and the effect textures.
void LoadCommonObjects();

#endif
