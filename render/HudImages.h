// The interface images by number (entry 63 is the photo frame, 6 to 9 the
// players' photos). The HUD loads them (frontend/Hud.h); the scene draws
// some of them too: the flag's cloth, a player's photo on the golfer.
#ifndef ZIBRO_RENDER_HUDIMAGES_H
#define ZIBRO_RENDER_HUDIMAGES_H

#include "render/Texture.h"

constexpr int kHudTextureCount = 100;
extern TextureRecord HudTextures[kHudTextureCount];

#endif
