#include "game/ObjLoader.h"

#include <cstdio>

int CylinderTexCoordMode = 0;

// Placeholder: the OBJ loader with its group keywords replaces this; until
// then no mesh is loaded.
void LoadObj(int, const char* path, const char*, float, int) { std::printf("OBJ file not found : %s\n", path); }
