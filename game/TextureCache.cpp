#include "game/TextureCache.h"

#include <GL/gl.h>

char TextureCacheKeys[kTextureCacheSlots][kTextureKeySize] = {};
unsigned TextureCacheNames[kTextureCacheSlots] = {};
int TextureCacheOpaque[kTextureCacheSlots] = {};
int TextureCacheCount = 0;

void FreeTextureCache() {
    // Slots 1 to the count hold entries; slot 0 stays empty.
    for (int i = 0; i <= TextureCacheCount && i < kTextureCacheSlots; i++) {
        if (TextureCacheNames[i] != 0) {
            DeleteTextureIfAny(&TextureCacheNames[i]);
            TextureCacheNames[i] = 0;
            TextureCacheKeys[i][0] = 0;
        }
    }
    TextureCacheCount = 0;
}

void ForgetTextureCache() {
    for (int i = 0; i <= TextureCacheCount && i < kTextureCacheSlots; i++) {
        TextureCacheNames[i] = 0;
        TextureCacheKeys[i][0] = 0;
    }
    TextureCacheCount = 0;
}

void DeleteTextureIfAny(unsigned* textureName) {
    if (textureName) glDeleteTextures(1, textureName);
}
