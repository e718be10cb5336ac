// Texture loader and cache.
//
// Every image the game draws goes through LoadTexture: it finds the file
// under ".jpg", ".png" or ".tga", uploads it with one of the sampling modes
// and remembers the GL name under a key made of the folder and the whole
// path, so that a second request for the same path touches no file and
// shares the texture. The cache and the record are the game's
// (game/TextureCache.h).
#ifndef ZIBRO_RENDER_TEXTURE_H
#define ZIBRO_RENDER_TEXTURE_H

#include "game/TextureCache.h"

// Loads the image named by path (its last four characters, the extension,
// replaced by ".jpg", ".png" or ".tga", whichever exists first) into the
// record through the cache. Modes: 0 repeat and mipmaps (four components),
// 1 clamp and mipmaps, 3 repeat, 4 and 6 clamp (both linear, no mipmaps).
// A cache hit fills only the texture name and its opaque flag. A missing or
// undecodable file prints "texture not found: %s\n" and leaves the record as
// it was. Needs a current GL context.
void LoadTexture(TextureRecord* record, const char* path, int mode);

// Deletes every cached texture and empties the texture cache, so that every
// group texture is loaded afresh afterwards.
void FreeTextureCache();
// Deletes the texture whose name is at the address, unless the address is null.
void DeleteTextureIfAny(unsigned* textureName);

// The cache key of a path: its folder (up to and including the last "/"),
// "-", and the whole path. 0 when it does not fit in size bytes.
int TextureCacheKey(const char* path, char* key, int size);

// Whether the bound texture, its base level spread uSpan times across
// pixelsX pixels and vSpan times down pixelsY pixels of a screen-aligned
// rectangle, is magnified in both directions: no pixel then covers more than
// one texel, so a mipmapped texture is sampled from its base level by the
// magnifying filter alone.
bool BoundTextureMagnified(float uSpan, float vSpan, float pixelsX, float pixelsY);

// Where every pixel of a draw magnifies the bound texture, its base level
// filtered linearly gives the very picture its mipmapped filter gives,
// without the level of detail llvmpipe and other drivers work out for each
// group of pixels. BaseLevelSampling turns the bound texture's minifying
// filter to linear for the caller's draws and puts the one it found back
// when it goes out of scope. Needs a current GL context.
class BaseLevelSampling {
public:
    BaseLevelSampling();
    ~BaseLevelSampling();
    BaseLevelSampling(const BaseLevelSampling&) = delete;
    BaseLevelSampling& operator=(const BaseLevelSampling&) = delete;

private:
    unsigned texture_ = 0;
    int filter_ = 0;
};

#endif
