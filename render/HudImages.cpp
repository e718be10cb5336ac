/*
 * Gives the table of interface images its one definition and storage.
 */
#include "render/HudImages.h"

TextureRecord HudTextures[kHudTextureCount];
