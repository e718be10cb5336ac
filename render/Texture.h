// Texture loader and cache.
//
// Every image the game draws goes through LoadTexture: it finds the file
// under ".jpg", ".png" or ".tga", uploads it with one of the sampling modes
// and remembers the GL name under a key made of the folder and the whole
// path, so that a second request for the same path touches no file and
// shares the texture. The cache is emptied by FreeTextureCache (game/Hole.h).
#ifndef ZIBRO_RENDER_TEXTURE_H
#define ZIBRO_RENDER_TEXTURE_H

// A loaded image: the loader fills the last four fields.
struct TextureRecord {
    unsigned bpp = 0;    // bits per pixel of the decoded image
    int width = 0;
    int height = 0;
    unsigned id = 0;     // GL texture name, 0 none
};

// Slots 1 to TextureCacheCount hold entries; slot 0 is never filled, so at
// most 1499 distinct textures are cached between two empties of the cache.
constexpr int kTextureCacheSlots = 1500;
constexpr int kTextureKeySize = 1500;
extern char TextureCacheKeys[kTextureCacheSlots][kTextureKeySize];
extern unsigned TextureCacheNames[kTextureCacheSlots];
extern int TextureCacheCount;

// Loads the image named by path (its last four characters, the extension,
// replaced by ".jpg", ".png" or ".tga", whichever exists first) into the
// record through the cache. Modes: 0 repeat and mipmaps (four components),
// 1 clamp and mipmaps, 3 repeat, 4 and 6 clamp (both linear, no mipmaps).
// A cache hit fills only the texture name. A missing or undecodable file
// prints "texture not found: %s\n" and leaves the record as it was. Needs a
// current GL context.
void LoadTexture(TextureRecord* record, const char* path, int mode);

// The cache key of a path: its folder (up to and including the last "/"),
// "-", and the whole path. 0 when it does not fit in size bytes.
int TextureCacheKey(const char* path, char* key, int size);

#endif
