#include "render/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/Prefs.h"

namespace {

// Room for a probed file name: the folder and base name of a path that fits
// a cache key, plus the extension.
constexpr int kFileNameSize = kTextureKeySize + 8;

int FolderLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? static_cast<int>(slash - path + 1) : 0;
}

// The highest slot whose key equals the given key, or -1.
int FindCached(const char* key) {
    int found = -1;
    for (int i = 0; i <= TextureCacheCount; i++)
        if (std::strcmp(TextureCacheKeys[i], key) == 0) found = i;
    return found;
}

// The first of "<folder><base>.jpg", ".png", ".tga" that opens for reading,
// written into file; 0 when none does. The last four characters of the path
// are dropped whatever they are.
int FindImageFile(const char* path, char* file) {
    const int folder = FolderLength(path);
    int base = static_cast<int>(std::strlen(path)) - 4 - folder;
    if (base < 0) base = 0;
    static const char* const kExtensions[] = {".jpg", ".png", ".tga"};
    for (const char* ext : kExtensions) {
        const int n = std::snprintf(file, kFileNameSize, "%.*s%.*s%s", folder, path, base, path + folder, ext);
        if (n < 0 || n >= kFileNameSize) return 0;
        if (FILE* f = std::fopen(file, "r")) {
            std::fclose(f);
            return 1;
        }
    }
    return 0;
}

// The decoded pixels, tightly packed rows of R, G, B (and A) bytes, top row
// first as the image file holds them.
struct Pixels {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    std::vector<unsigned char> data;
};

// Decodes the file and converts whatever surface SDL_image gives (paletted,
// grey, BGR...) into RGB or RGBA bytes: RGBA for images of more than 24 bits
// per pixel or with an alpha channel, else RGB.
bool DecodeImage(const char* file, Pixels* out) {
    SDL_Surface* image = IMG_Load(file);
    if (!image) return false;
    const bool alpha = image->format->BitsPerPixel > 24 || image->format->Amask != 0;
    const int bpp = alpha ? 32 : 24;
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
    const Uint32 r = 0x000000ff, g = 0x0000ff00, b = 0x00ff0000, a = alpha ? 0xff000000 : 0;
#else
    const Uint32 r = alpha ? 0xff000000 : 0xff0000, g = alpha ? 0x00ff0000 : 0x00ff00,
                 b = alpha ? 0x0000ff00 : 0x0000ff, a = alpha ? 0x000000ff : 0;
#endif
    SDL_Surface* shape = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, bpp, r, g, b, a);
    SDL_Surface* rgb = shape ? SDL_ConvertSurface(image, shape->format, SDL_SWSURFACE) : nullptr;
    SDL_FreeSurface(image);
    if (shape) SDL_FreeSurface(shape);
    if (!rgb) return false;
    bool ok = rgb->w > 0 && rgb->h > 0;
    if (ok) {
        out->width = rgb->w;
        out->height = rgb->h;
        out->bytesPerPixel = bpp / 8;
        const size_t row = static_cast<size_t>(rgb->w) * out->bytesPerPixel;
        out->data.resize(row * rgb->h);
        SDL_LockSurface(rgb);
        for (int y = 0; y < rgb->h; y++)
            std::memcpy(&out->data[row * y], static_cast<const unsigned char*>(rgb->pixels) + rgb->pitch * y, row);
        SDL_UnlockSurface(rgb);
    }
    SDL_FreeSurface(rgb);
    return ok;
}

// 1 when every pixel's alpha is full (an image without alpha always is).
int AllOpaque(const Pixels& p) {
    if (p.bytesPerPixel != 4) return 1;
    for (size_t i = 3; i < p.data.size(); i += 4)
        if (p.data[i] != 255) return 0;
    return 1;
}

GLint MipmapMinFilter() { return TextureFiltering ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST; }

// Sets the sampling parameters of the bound texture and uploads the pixels
// as the mode asks.
void Upload(const Pixels& p, int mode) {
    const GLenum format = p.bytesPerPixel == 4 ? GL_RGBA : GL_RGB;
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (mode == 3 || mode == 4 || mode == 6) {
        // One level, linear both ways; mode 3 repeats (set as float
        // parameters), modes 4 and 6 clamp.
        if (mode == 3) {
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        } else {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, format, p.width, p.height, 0, format, GL_UNSIGNED_BYTE, p.data.data());
    } else {
        // Mipmaps: mode 1 clamps and keeps the pixel format; mode 0 (and any
        // mode the game does not use) repeats with four components.
        const GLint wrap = mode == 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MipmapMinFilter());
        gluBuild2DMipmaps(GL_TEXTURE_2D, mode == 1 ? static_cast<GLint>(format) : 4, p.width, p.height, format,
                          GL_UNSIGNED_BYTE, p.data.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

}  // namespace

int TextureCacheKey(const char* path, char* key, int size) {
    const int n = std::snprintf(key, size, "%.*s-%s", FolderLength(path), path, path);
    return n >= 0 && n < size;
}

void LoadTexture(TextureRecord* record, const char* path, int mode) {
    glEnable(GL_TEXTURE_2D);
    char key[kTextureKeySize];
    const bool keyFits = TextureCacheKey(path, key, sizeof key);
    if (keyFits) {
        const int slot = FindCached(key);
        if (slot >= 0) {
            record->id = TextureCacheNames[slot];
            record->opaque = TextureCacheOpaque[slot];
            return;
        }
    }

    char file[kFileNameSize];
    Pixels pixels;
    if (!keyFits || !FindImageFile(path, file) || !DecodeImage(file, &pixels)) {
        std::printf("texture not found: %s\n", path);
        return;
    }

    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    Upload(pixels, mode);
    glDisable(GL_TEXTURE_2D);
    record->bpp = static_cast<unsigned>(pixels.bytesPerPixel * 8);
    record->width = pixels.width;
    record->height = pixels.height;
    record->id = name;
    record->opaque = AllOpaque(pixels);

    if (TextureCacheCount + 1 >= kTextureCacheSlots) {
        // The texture works but cannot be shared or freed with the cache.
        std::printf("texture cache full: %s\n", path);
        return;
    }
    TextureCacheCount++;
    TextureCacheNames[TextureCacheCount] = name;
    TextureCacheOpaque[TextureCacheCount] = record->opaque;
    std::memcpy(TextureCacheKeys[TextureCacheCount], key, std::strlen(key) + 1);
}

bool BoundTextureMagnified(float uSpan, float vSpan, float pixelsX, float pixelsY) {
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0) return false;
    return std::fabs(uSpan) * static_cast<float>(width) <= pixelsX &&
           std::fabs(vSpan) * static_cast<float>(height) <= pixelsY;
}

BaseLevelSampling::BaseLevelSampling() {
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    texture_ = static_cast<unsigned>(texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter_);
    if (filter_ != GL_LINEAR) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

BaseLevelSampling::~BaseLevelSampling() {
    if (filter_ == GL_LINEAR) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (static_cast<unsigned>(bound) != texture_) glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter_);
    if (static_cast<unsigned>(bound) != texture_) glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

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

void DeleteTextureIfAny(unsigned* textureName) {
    if (textureName) glDeleteTextures(1, textureName);
}
