// Images for the texture set: an 8-bit RGB or RGBA raster, value noise for
// procedural patterns, and the PNG, JPEG and TGA writers.
#pragma once

#include "Common.h"

#include <cstdint>
#include <vector>

namespace datagen {

struct Color {
    float r = 0, g = 0, b = 0, a = 1;
};

Color mixColor(const Color& a, const Color& b, float t);

class Image {
public:
    Image(int w, int h, int channels) : w_(w), h_(h), c_(channels), px_(size_t(w) * size_t(h) * size_t(channels), 0) {}
    int width() const { return w_; }
    int height() const { return h_; }
    int channels() const { return c_; }
    void set(int x, int y, const Color& c);
    Color get(int x, int y) const;
    const std::vector<uint8_t>& pixels() const { return px_; }

private:
    int w_, h_, c_;
    std::vector<uint8_t> px_;
};

// Tileable value noise: `period` cells across the unit square, so a texture
// made of it repeats without seams. Result in [0, 1].
float tileNoise(float u, float v, int period, uint32_t seed);
// Sum of octaves of tileNoise.
float fractal(float u, float v, int period, int octaves, uint32_t seed);

std::vector<uint8_t> encodePng(const Image& img);
std::vector<uint8_t> encodeJpeg(const Image& img, int quality = 90);
std::vector<uint8_t> encodeTga(const Image& img);

}  // namespace datagen
