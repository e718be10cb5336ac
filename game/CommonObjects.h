// The models shared by every hole of a course.
#ifndef ZIBRO_GAME_COMMONOBJECTS_H
#define ZIBRO_GAME_COMMONOBJECTS_H

// Prepares a game on a course: stroke allowances, the score table, the sky,
// water and prop models, the skinned meshes and the effect textures.
void LoadCommonObjects();

#endif
