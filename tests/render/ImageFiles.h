// Writers for the three image formats the texture loader looks for, so the
// tests make their own small files.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

namespace imgtest {

// Pixels are rows from the top, `channels` bytes each (1 grey, 3 RGB, 4 RGBA).
struct Image {
    // The writers index pixels as packed rows: row y starts at y * width * channels, with no
    // padding, so pixels must hold width * height * channels bytes.
    int width, height, channels;
    std::vector<unsigned char> pixels;
};

// Appends colour once per pixel, so it must hold exactly channels values. Solid(4, 4, 3, {255, 20,
// 20}) gives 16 pixels in 48 bytes.
inline Image Solid(int width, int height, int channels, std::vector<unsigned char> colour) {
    Image im{width, height, channels, {}};
    for (int i = 0; i < width * height; i++) im.pixels.insert(im.pixels.end(), colour.begin(), colour.end());
    return im;
}

// Returns false when the file can't be opened or libpng reports an error. Opening creates the file
// but not its folder, which must already exist.
inline bool WritePng(const std::string& path, const Image& im) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where setjmp then returns non-zero. Both the
    // structs and the file are released on that path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    const int type = im.channels == 1   ? PNG_COLOR_TYPE_GRAY
                     : im.channels == 3 ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, im.width, im.height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < im.height; y++)
        png_write_row(png, const_cast<unsigned char*>(&im.pixels[static_cast<size_t>(y) * im.width * im.channels]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Reads three bytes per pixel whatever channels says, so the image must be RGB. JPEG is lossy even
// at quality 100: pixels read back may differ slightly from those given.
inline bool WriteJpeg(const std::string& path, const Image& im) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = im.width;
    c.image_height = im.height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(&im.pixels[static_cast<size_t>(c.next_scanline) * im.width * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return true;
}

// Uncompressed true-colour TGA (BGR or BGRA), top row first.
inline bool WriteTga(const std::string& path, const Image& im) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    unsigned char header[18] = {};
    header[2] = 2;
    // Sizes are stored low byte first: a width of 640 becomes 128 and then 2.
    header[12] = static_cast<unsigned char>(im.width & 0xff);
    header[13] = static_cast<unsigned char>(im.width >> 8);
    header[14] = static_cast<unsigned char>(im.height & 0xff);
    header[15] = static_cast<unsigned char>(im.height >> 8);
    header[16] = static_cast<unsigned char>(im.channels * 8);
    // Bit 0x20 marks the top row as first, matching Image, and the low four bits give the alpha
    // depth: 0x28 for RGBA, 0x20 for RGB.
    header[17] = static_cast<unsigned char>(0x20 | (im.channels == 4 ? 8 : 0));
    std::fwrite(header, 1, sizeof header, f);
    // Red and blue swap places, so 255, 20, 20 is written as 20, 20, 255. With three channels the
    // fourth byte of bgra is filled but not written.
    for (size_t i = 0; i < im.pixels.size(); i += im.channels) {
        const unsigned char bgra[4] = {im.pixels[i + 2], im.pixels[i + 1], im.pixels[i],
                                       im.channels == 4 ? im.pixels[i + 3] : static_cast<unsigned char>(255)};
        std::fwrite(bgra, 1, im.channels, f);
    }
    std::fclose(f);
    return true;
}

}  // namespace imgtest
