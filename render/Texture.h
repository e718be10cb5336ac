// Texture loader and cache.
#ifndef ZIBRO_RENDER_TEXTURE_H
#define ZIBRO_RENDER_TEXTURE_H

// A loaded image: the loader fills the last four fields.
struct TextureRecord {
    unsigned bpp = 0;    // bits per pixel of the decoded image
    int width = 0;
    int height = 0;
    unsigned id = 0;     // GL texture name, 0 none
};

// Loads the image named by path (its four-character extension replaced by
// ".jpg", ".png" or ".tga", whichever exists) into the record with the
// sampling mode 0, 1, 3, 4 or 6, through the cache. A missing file prints
// "texture not found: %s\n" and leaves the record as it was.
void LoadTexture(TextureRecord* record, const char* path, int mode);

#endif
