/*
 * Holds the shared texture table and empties it without any GL call.
 */
#include "game/TextureCache.h"

char TextureCacheKeys[kTextureCacheSlots][kTextureKeySize] = {};
unsigned TextureCacheNames[kTextureCacheSlots] = {};
int TextureCacheOpaque[kTextureCacheSlots] = {};
int TextureCacheCount = 0;

void ForgetTextureCache() {
    // Inclusive because entries start at slot 1: a count of 2 clears slots 0 to 2.
    for (int i = 0; i <= TextureCacheCount && i < kTextureCacheSlots; i++) {
        TextureCacheNames[i] = 0;
        TextureCacheKeys[i][0] = 0;
    }
    TextureCacheCount = 0;
}
