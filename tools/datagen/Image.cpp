/*
 * Stores float colours as 8-bit RGB or RGBA pixels, generates repeating value noise, and encodes
 * finished images as PNG, JPEG or TGA bytes in memory. Colours pass through one clamping
 * conversion on their way to bytes. The PNG path hands stored rows straight to libpng, while the
 * JPEG and TGA paths read pixels back as colours and reorder or drop channels. The noise is a pure
 * function of its arguments, so equal seeds reproduce equal values.
 */
#include "Image.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

namespace datagen {

namespace {

// Clamping comes first so out-of-range values saturate instead of wrapping in the cast: 1.2 gives
// 255, and 0.5 gives 127.5, which rounds to 128.
uint8_t toByte(float v) { return uint8_t(std::lround(std::max(0.0f, std::min(1.0f, v)) * 255.0f)); }

// Relies on unsigned wraparound; changing a constant or shift changes all noise derived from a
// given seed.
uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Wraps coordinates so opposite tile edges share values. The second modulo handles negatives: with
// period 4, -1 becomes 3 and 4 becomes 0. The period must be positive.
float lattice(int x, int y, int period, uint32_t seed) {
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // 24 bits fit a float exactly, so the result spans 0 to 1 inclusive.
    return float(hash3(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF);
}

}  // namespace

// t is not clamped: 0 yields a, 1 yields b, and values outside that range extrapolate.
Color mixColor(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Coordinates are not checked, so the caller must keep them inside the image. Alpha is discarded
// for three-channel images.
void Image::set(int x, int y, const Color& c) {
    uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * size_t(c_)];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    if (c_ == 4) p[3] = toByte(c.a);
}

Color Image::get(int x, int y) const {
    const uint8_t* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * size_t(c_)];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, c_ == 4 ? p[3] / 255.0f : 1.0f};
}

float tileNoise(float u, float v, int period, uint32_t seed) {
    float x = u * float(period), y = v * float(period);
    int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    // Smoothstep flattens the slope at cell borders, hiding creases between cells; 0.25 becomes
    // 0.15625.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    float c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fractal(float u, float v, int period, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Doubling the integer period keeps every octave tileable, and the seed offset
        // decorrelates the layers.
        sum += amp * tileNoise(u, v, period << o, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= 0.5f;
    }
    // Dividing by the summed weights restores the 0 to 1 range; three octaves sum to 0.875. At
    // least one octave is required.
    return sum / norm;
}

std::vector<uint8_t> encodePng(const Image& img) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) throw std::runtime_error("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> out;
    // libpng reports errors by jumping back here, so cleanup for later failures happens in this
    // branch.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t len) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + len);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8,
                 img.channels() == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    const size_t stride = size_t(img.width()) * size_t(img.channels());
    for (int y = 0; y < img.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(img.pixels().data() + size_t(y) * stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
// mgr must stay the first member, because the error handler casts its address back to JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
}  // namespace

std::vector<uint8_t> encodeJpeg(const Image& img, int quality) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Replaces libjpeg's default handler, which exits the process.
    err.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(mem);
        throw std::runtime_error("JPEG encoding failed");
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = JDIMENSION(img.width());
    cinfo.image_height = JDIMENSION(img.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults depend on in_color_space, so it must be set beforehand; quality then adjusts those
    // defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(img.width()) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = int(cinfo.next_scanline);
        for (int x = 0; x < img.width(); ++x) {
            Color c = img.get(x, y);
            row[size_t(x) * 3] = toByte(c.r);
            row[size_t(x) * 3 + 1] = toByte(c.g);
            row[size_t(x) * 3 + 2] = toByte(c.b);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. libjpeg allocated the memory,
    // so it is copied and then freed here.
    std::vector<uint8_t> out(mem, mem + memSize);
    std::free(mem);
    return out;
}

std::vector<uint8_t> encodeTga(const Image& img) {
    // Uncompressed true-colour TGA, rows from the top (descriptor bit 5).
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;
    // Sizes are 16-bit little-endian, limiting each side to 65535; 300 is stored as 0x2C, 0x01.
    out[12] = uint8_t(img.width() & 0xFF);
    out[13] = uint8_t(img.width() >> 8);
    out[14] = uint8_t(img.height() & 0xFF);
    out[15] = uint8_t(img.height() >> 8);
    out[16] = uint8_t(img.channels() * 8);
    // The low bits give the alpha depth, so RGBA yields 0x28 and RGB 0x20.
    out[17] = uint8_t(0x20 | (img.channels() == 4 ? 8 : 0));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            Color c = img.get(x, y);
            // TGA stores blue first.
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
            if (img.channels() == 4) out.push_back(toByte(c.a));
        }
    return out;
}

}  // namespace datagen
