// The ground-shadow texture and the drawing of loaded objects by group.
#ifndef ZIBRO_RENDER_OBJECTDRAW_H
#define ZIBRO_RENDER_OBJECTDRAW_H

// Loads the shared shadow, blob, cloud and particle images.
void LoadShadowTextures();

// Deletes the display lists of the course's groups (object slot 1).
void DeleteHoleDisplayLists();
// Deletes display lists 1 to DisplayListCount and sets the counter back to 1.
void DeleteAllGroupLists();

// The texture-unit-1 coordinate of a vertex, sent while a display list is
// recorded: the ground-shadow mapping (x / 200 + 0.5, z / 200 + 0.5), or the
// cylinder mapping of the menu world mesh.
void ShadowTexCoord(float x, float y, float z);
void CylinderTexCoord(float x, float y, float z);

// out = (x, y, z) / length, a zero length counting as 1.
void NormalizeVector(float* out, float x, float y, float z);
// out = (p2 - p3) x (p1 - p3), not normalised.
void GetFaceNormal(float* out, const float* p1, const float* p2, const float* p3);

// 1: the next ground-shadow composition resets the golfer's tint.
extern int ShadowTextureDirty;
// Loads the hole's baked shadow and water-luminance images.
void LoadHoleShadowTextures(int hole, int theme);

#endif
