// Loaded images as the game's tables hold them, and the cache that shares a
// texture between requests for the same file.
//
// The loader that decodes and uploads images and fills the cache is the
// drawing side's (render/Texture.h), and so is the call that deletes the
// cached textures with the cache (FreeTextureCache).
#ifndef ZIBRO_GAME_TEXTURECACHE_H
#define ZIBRO_GAME_TEXTURECACHE_H

// A loaded image: the loader fills the fields.
struct TextureRecord {
    unsigned bpp = 0;  // bits per pixel of the decoded image
    int width = 0;
    int height = 0;
    unsigned id = 0;  // GL texture name, 0 none
    int opaque = 0;   // 1 when no pixel of the image is translucent
};

// Slots 1 to TextureCacheCount hold entries; slot 0 is never filled, so at
// most 1499 distinct textures are cached between two empties of the cache.
constexpr int kTextureCacheSlots = 1500;
constexpr int kTextureKeySize = 1500;
extern char TextureCacheKeys[kTextureCacheSlots][kTextureKeySize];
extern unsigned TextureCacheNames[kTextureCacheSlots];
extern int TextureCacheOpaque[kTextureCacheSlots];  // the images' opaque flags
extern int TextureCacheCount;

// Empties the texture cache without deleting anything: for when its GL
// context is gone, and a new context may already use the same names.
void ForgetTextureCache();

#endif
