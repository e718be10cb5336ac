// OBJ loader with the group keywords of the holes.
#ifndef ZIBRO_GAME_OBJLOADER_H
#define ZIBRO_GAME_OBJLOADER_H

// While 1, the second texture unit's coordinates come from the cylinder
// mapping of the menu world mesh.
extern int CylinderTexCoordMode;

// Loads an OBJ file into ObjectTable at the slot with its groups, display
// lists and textures; an empty texture override keeps the file's materials.
void LoadObj(int slot, const char* path, const char* textureOverride, float scale, int textureMode);

#endif
