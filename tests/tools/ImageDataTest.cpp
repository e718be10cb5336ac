// Every image decodes through SDL_image (the texture loader's decoder), and
// the images with a required shape have it.
#include "DataFiles.h"

#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace datatest;
namespace fs = std::filesystem;

namespace {

// Decodes the generated pictures with IMG_Load and checks their depth, proportions and pixel
// values. Surface loads in its constructor and frees in its destructor, so a picture lasts as long
// as the scope that holds it. A failed load leaves s null, which the tests check before they read
// pixels. alphaAt locks the surface for one pixel, while the font test holds one lock around its
// whole scan.
struct Surface {
    SDL_Surface* s = nullptr;
    explicit Surface(const fs::path& p) : s(IMG_Load(p.string().c_str())) {}
    ~Surface() {
        if (s) SDL_FreeSurface(s);
    }
    // Needs a loaded surface and a point inside it. SDL_GetRGBA reports 255 for a format without
    // an alpha channel, so a result of 255 alone doesn't prove that the picture has one.
    uint8_t alphaAt(int x, int y) const {
        SDL_LockSurface(s);
        // Rows are pitch bytes apart, which may be more than the width times the pixel size
        // because of padding.
        const uint8_t* px = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
        Uint32 v = 0;
        std::memcpy(&v, px, s->format->BytesPerPixel);
        Uint8 r, g, b, a;
        SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
        SDL_UnlockSurface(s);
        return a;
    }
};

}  // namespace

TEST(ImageData, EveryImageDecodes) {
    int count = 0;
    for (const char* folder : {"textures", "interface", "shadows"})
        for (const auto& e : fs::recursive_directory_iterator(dataDir() / folder)) {
            std::string ext = e.path().extension().string();
            if (ext != ".jpg" && ext != ".png" && ext != ".tga") continue;
            Surface img(e.path());
            EXPECT_NE(img.s, nullptr) << e.path() << ": " << IMG_GetError();
            if (img.s) {
                EXPECT_GE(img.s->format->BitsPerPixel, 24) << e.path();
                ++count;
            }
        }
    // Only decoded pictures are counted, so nearly empty folders fail here even though the loop
    // itself would report nothing.
    EXPECT_GT(count, 100);
}

TEST(ImageData, ShapedImages) {
    Surface frame(dataDir() / "interface" / "photofilter.png");
    ASSERT_NE(frame.s, nullptr);
    EXPECT_EQ(frame.s->format->BitsPerPixel, 32);
    EXPECT_EQ(frame.alphaAt(frame.s->w / 2, frame.s->h / 2), 0) << "the photo shows through the centre";
    EXPECT_EQ(frame.alphaAt(2, 2), 255) << "the frame itself is opaque";

    Surface flame(dataDir() / "textures" / "flame.jpg");
    ASSERT_NE(flame.s, nullptr);
    // For example, a strip 64 pixels high must be 576 wide.
    EXPECT_EQ(flame.s->w, 9 * flame.s->h) << "nine square frames side by side";

    for (int k = 1; k <= 6; ++k) {
        Surface ball(dataDir() / "textures" / ("ball" + std::to_string(k) + ".jpg"));
        EXPECT_NE(ball.s, nullptr) << "ball skin " << k;
    }
}

// The bitmap font's atlas: 8 x 8 square cells, ink in every cell the bitmap
// text uses and none in the others.
TEST(ImageData, FontAtlasHasAGlyphInEveryUsedCell) {
    Surface atlas(dataDir() / "textures" / "fonts.jpg");
    ASSERT_NE(atlas.s, nullptr) << IMG_GetError();
    ASSERT_EQ(atlas.s->w, atlas.s->h);
    ASSERT_EQ(atlas.s->w % 8, 0);
    // A 256-pixel atlas gives 32-pixel cells. A remainder would shift the later cells, hence the
    // check above.
    const int cell = atlas.s->w / 8;
    // A space marks a cell that must stay dark: columns 2, 4 and 6 of row 6 and columns 6 and 7 of
    // row 7, counted from 0.
    const char* const rows[8] = {"abcdefgh", "ijklmnop", "qrstuvwx", "yz012345",
                                 "6789%()!", "?.&:/=-+", "<> @ N *", "ABCDEF  "};
    SDL_LockSurface(atlas.s);
    auto brightness = [&](int x, int y) {
        const uint8_t* px =
            static_cast<const uint8_t*>(atlas.s->pixels) + y * atlas.s->pitch + x * atlas.s->format->BytesPerPixel;
        Uint32 v = 0;
        std::memcpy(&v, px, atlas.s->format->BytesPerPixel);
        Uint8 r, g, b;
        SDL_GetRGB(v, atlas.s->format, &r, &g, &b);
        return (r + g + b) / 3;
    };
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            int brightest = 0, inked = 0;
            for (int y = row * cell; y < (row + 1) * cell; ++y)
                for (int x = col * cell; x < (col + 1) * cell; ++x) {
                    const int b = brightness(x, y);
                    brightest = std::max(brightest, b);
                    inked += b > 128;
                }
            const char ch = rows[row][col];
            if (ch == ' ') {
                EXPECT_LT(brightest, 40) << "cell " << col << "," << row << " should be empty";
            } else {
                EXPECT_GT(brightest, 200) << "'" << ch << "'";
                // With 32-pixel cells, 1024 / 100 is 10, so at least 11 pixels must be brighter
                // than 128; a single bright speck doesn't pass as a glyph.
                EXPECT_GT(inked, cell * cell / 100) << "'" << ch << "'";
            }
        }
    SDL_UnlockSurface(atlas.s);
}
