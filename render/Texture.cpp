#include "render/Texture.h"

#include <cstdio>

// Placeholder: the texture loader with its cache and sampling modes replaces
// this. Until then no image is loaded and the record stays as it was.
void LoadTexture(TextureRecord*, const char* path, int) { std::printf("texture not found: %s\n", path); }
