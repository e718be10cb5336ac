/*
 * Lets texture loading be swapped for a no-op through one pointer.
 */
#include "frontend/FrontEndTextures.h"

#include "render/Texture.h"

// Leaves the record untouched.
void LoadNoFrontEndTexture(TextureRecord*, const char*, int) {}

void (*FrontEndLoadTexture)(TextureRecord* record, const char* path, int mode) = LoadTexture;
