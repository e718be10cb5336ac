// The photo skin under a real GL context: the composed skin keeps the plain
// skin's orientation, and the photo lands upright and mirrored in its corner.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <vector>

#include "frontend/PhotoSkins.h"
#include "game/Prefs.h"
#include "render/GlWindow.h"

namespace {

using Rgb = std::array<unsigned char, 3>;

// A 256 by 256 texture whose rows (from the first) and columns take the
// colour the function gives.
unsigned MakeTexture(Rgb (*colour)(int x, int row)) {
    std::vector<unsigned char> pixels(256 * 256 * 4);
    for (int row = 0; row < 256; row++)
        for (int x = 0; x < 256; x++) {
            const Rgb c = colour(x, row);
            unsigned char* p = &pixels[(row * 256 + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    unsigned name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

Rgb At(const std::vector<unsigned char>& rgba, int x, int row) {
    const unsigned char* p = &rgba[(row * 256 + x) * 4];
    return {p[0], p[1], p[2]};
}

TEST(PhotoSkin, ComposedSkinKeepsThePlainSkinsOrientation) {
    REQUIRE_GL();
    SCREENwidth = SCREENheight = gltest::kWindowSize;
    // Skin: red first rows, blue last rows. Photo: green top rows, and a white
    // left half so that the mirror shows.
    const unsigned skin = MakeTexture([](int, int row) { return row < 128 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; });
    const unsigned photo = MakeTexture([](int x, int row) {
        if (row < 128) return Rgb{0, 255, 0};
        return x < 128 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    });
    const unsigned target = MakeTexture([](int, int) { return Rgb{0, 0, 0}; });
    MakePhotoSkin(target, skin, photo);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<unsigned char> out(256 * 256 * 4);
    glBindTexture(GL_TEXTURE_2D, target);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // Outside the photo's corner the skin is as it was.
    EXPECT_EQ(At(out, 200, 10), (Rgb{255, 0, 0})) << "the skin's first rows stay first";
    EXPECT_EQ(At(out, 200, 250), (Rgb{0, 0, 255}));
    // The corner: the photo's top in the first rows, its left half on the right.
    EXPECT_EQ(At(out, 64, 10), (Rgb{0, 255, 0})) << "the photo stands upright";
    EXPECT_EQ(At(out, 10, 120), (Rgb{0, 0, 0})) << "mirrored: the photo's right half on the left";
    EXPECT_EQ(At(out, 118, 120), (Rgb{255, 255, 255}));
    const unsigned names[3] = {skin, photo, target};
    glDeleteTextures(3, names);
}

}  // namespace
