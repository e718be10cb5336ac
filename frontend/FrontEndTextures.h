// The front end's "no display" switch: every texture of the menus and the
// HUD loads through FrontEndLoadTexture, the drawing side's loader
// (render/Texture.h) unless a run without a display puts
// LoadNoFrontEndTexture in its place.
#ifndef ZIBRO_FRONTEND_FRONTENDTEXTURES_H
#define ZIBRO_FRONTEND_FRONTENDTEXTURES_H

#include "game/TextureCache.h"

extern void (*FrontEndLoadTexture)(TextureRecord* record, const char* path, int mode);
// Loads nothing and leaves the record as it was.
void LoadNoFrontEndTexture(TextureRecord* record, const char* path, int mode);

#endif
