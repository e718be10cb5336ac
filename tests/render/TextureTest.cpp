// The texture loader under a real GL context: the ".jpg", ".png", ".tga"
// lookup, one GL name per cache key, missing and broken files, the sampling
// modes, and the cache's release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlWindow.h"
#include "ImageFiles.h"
#include "game/Hole.h"
#include "game/Prefs.h"
#include "render/Texture.h"
#include "support/TempDir.h"

using imgtest::Solid;

namespace {

// What GL itself holds for one texture, read back from the driver, so the checks don't rest on the
// record the loader filled.
struct TexInfo {
    int width = 0, height = 0, internalFormat = 0, wrap = 0, minFilter = 0, magFilter = 0;
    bool mipmapped = false;
    std::vector<unsigned char> rgba;  // level 0 read back as RGBA
};

// Needs a current GL context, and leaves the texture bound. Sizes come from level 0, and only the
// S direction of the wrapping is read.
TexInfo Inspect(unsigned id) {
    TexInfo t;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &t.internalFormat);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &t.wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &t.minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &t.magFilter);
    // A level that was never given an image reports width 0, so a positive width here means a
    // mipmap chain was built. An 8x4 texture would report 4.
    GLint level1 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
    t.mipmapped = level1 > 0;
    t.rgba.resize(static_cast<size_t>(t.width) * t.height * 4);
    // The buffer holds rows without padding. An alignment of 8 left set elsewhere would stretch a
    // row of 3 texels from 12 to 16 bytes and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    return t;
}

class TextureTest : public ::testing::Test {
protected:
    // The cache and the filtering setting are globals that outlive a test, so both are reset here.
    // Without that, the exact cache counts and filter modes checked below would depend on which
    // tests ran before.
    void SetUp() override {
        REQUIRE_GL();
        FreeTextureCache();
        TextureFiltering = 0;
    }
    // Runs even when an ASSERT has ended the test body early, so its textures don't stay in the
    // cache.
    void TearDown() override { FreeTextureCache(); }
    std::string Path(const std::string& name) const { return dir_ / name; }

    TempDir dir_{"zibro-tex"};
};

}  // namespace

TEST_F(TextureTest, LooksForJpgThenPngThenTgaAndUploadsEveryPixelLayout) {
    ASSERT_TRUE(imgtest::WritePng(Path("a.png"), Solid(4, 2, 3, {0, 200, 0})));
    ASSERT_TRUE(imgtest::WriteJpeg(Path("b.jpg"), Solid(8, 8, 3, {255, 0, 0})));
    ASSERT_TRUE(imgtest::WritePng(Path("b.png"), Solid(2, 2, 3, {0, 0, 255})));
    ASSERT_TRUE(imgtest::WriteTga(Path("c.tga"), Solid(3, 5, 3, {250, 10, 0})));
    ASSERT_TRUE(imgtest::WritePng(Path("d.png"), Solid(2, 2, 4, {10, 20, 30, 40})));
    ASSERT_TRUE(imgtest::WritePng(Path("e.png"), Solid(3, 3, 1, {77})));
    // An alpha channel that is full everywhere but in one pixel.
    imgtest::Image oneClear = Solid(3, 2, 4, {9, 9, 9, 255});
    // Pixel 4 of 6, alpha byte: 4 * 4 + 3 = 19. The first pixel keeps alpha 255, so the texel
    // compared below looks full and only a scan of the whole image can find the 254.
    oneClear.pixels[4 * 4 + 3] = 254;
    ASSERT_TRUE(imgtest::WritePng(Path("f.png"), oneClear));
    ASSERT_TRUE(imgtest::WritePng(Path("g.png"), Solid(2, 2, 4, {10, 20, 30, 255})));
    struct Case {
        const char* name;
        int width, height;
        unsigned bpp;
        int internalFormat;
        // The first texel as RGBA. For a GL_RGB texture, GL supplies the alpha on readback, hence
        // 255.
        std::vector<int> texel;
        // 1 when no pixel has an alpha below 255, which includes images without an alpha channel.
        int opaque;
    };
    const Case cases[] = {
        {"a.tex", 4, 2, 24, GL_RGB, {0, 200, 0, 255}, 1},    // only the PNG exists
        {"b.tex", 8, 8, 24, GL_RGB, {255, 0, 0, 255}, 1},    // the JPEG wins over the PNG
        {"c.tex", 3, 5, 24, GL_RGB, {250, 10, 0, 255}, 1},   // a TGA is BGR on disk
        {"d.tex", 2, 2, 32, GL_RGBA, {10, 20, 30, 40}, 0},   // 32 bits: RGBA
        {"e.tex", 3, 3, 24, GL_RGB, {77, 77, 77, 255}, 1},   // grey becomes RGB
        {"f.tex", 3, 2, 32, GL_RGBA, {9, 9, 9, 255}, 0},     // one pixel short of full alpha
        {"g.tex", 2, 2, 32, GL_RGBA, {10, 20, 30, 255}, 1},  // an alpha channel, all full
    };
    for (const Case& c : cases) {
        TextureRecord r;
        // No file ends in ".tex"; the loader swaps the extension for the ones it looks for. Mode 3
        // keeps the RGB or RGBA layout of the image, where mode 0 would give an internal format of
        // 4 even for a JPEG.
        LoadTexture(&r, Path(c.name).c_str(), 3);
        // Has to stop the test: without a texture the readback could be empty, and indexing its
        // texels below would run out of range.
        ASSERT_NE(r.id, 0u) << c.name;
        EXPECT_EQ(r.width, c.width) << c.name;
        EXPECT_EQ(r.height, c.height) << c.name;
        EXPECT_EQ(r.bpp, c.bpp) << c.name;
        EXPECT_EQ(r.opaque, c.opaque) << c.name;
        // The same key again, so no file is decoded. The opaque flag therefore has to be kept with
        // the cache entry.
        TextureRecord hit;
        LoadTexture(&hit, Path(c.name).c_str(), 3);
        EXPECT_EQ(hit.opaque, c.opaque) << c.name << ", from the cache";
        const TexInfo t = Inspect(r.id);
        EXPECT_EQ(t.width, c.width) << c.name;
        EXPECT_EQ(t.internalFormat, c.internalFormat) << c.name;
        // The tolerance of 3 allows for JPEG, which doesn't keep colours exactly.
        for (int k = 0; k < 4; k++) EXPECT_NEAR(t.rgba[k], c.texel[k], 3) << c.name << " channel " << k;
    }
}

TEST_F(TextureTest, OneGlNamePerCacheKey) {
    ASSERT_TRUE(imgtest::WritePng(Path("a.png"), Solid(4, 2, 3, {0, 200, 0})));
    TextureRecord first, other;
    LoadTexture(&first, Path("a.tex").c_str(), 0);
    ASSERT_NE(first.id, 0u);
    EXPECT_EQ(TextureCacheCount, 1);
    // Another spelling of the same file is another key: a second upload.
    LoadTexture(&other, Path("a.png").c_str(), 0);
    EXPECT_NE(other.id, first.id);
    EXPECT_EQ(TextureCacheCount, 2);

    // A hit touches no file and fills only the name.
    std::remove(Path("a.png").c_str());
    TextureRecord again;
    // The mode differs from the 0 of the first load, yet the same name comes back: the mode is not
    // part of the key.
    LoadTexture(&again, Path("a.tex").c_str(), 4);
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.width, 0);
    EXPECT_EQ(TextureCacheCount, 2);

    // The key is the folder part up to and including the last slash, then "-", then the whole
    // path. With no slash the folder part is empty, so "x.tex" gives "-x.tex".
    struct KeyCase {
        const char* path;
        const char* key;
    };
    const KeyCase keys[] = {
        {"./data/textures/guss1.png", "./data/textures/-./data/textures/guss1.png"},
        {"x.tex", "-x.tex"},
        {"a/b/c.tex", "a/b/-a/b/c.tex"},
    };
    for (const KeyCase& k : keys) {
        char key[kTextureKeySize];
        ASSERT_TRUE(TextureCacheKey(k.path, key, sizeof key));
        EXPECT_STREQ(key, k.key);
    }
    // The path alone is longer than the key buffer, so no key can be built. LoadTexture then
    // reports it like a missing file.
    const std::string tooLong = "./" + std::string(kTextureKeySize, 'x') + ".tex";
    char key[kTextureKeySize];
    EXPECT_FALSE(TextureCacheKey(tooLong.c_str(), key, sizeof key));
    TextureRecord r;
    testing::internal::CaptureStdout();
    LoadTexture(&r, tooLong.c_str(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("texture not found"), std::string::npos);
}

TEST_F(TextureTest, MissingOrBrokenFilesLeaveTheRecordAndTheCacheAlone) {
    // The file exists and opens, so this case fails in decoding, while "none" fails in the lookup.
    FILE* f = std::fopen(Path("bad.png").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not an image at all", f);
    std::fclose(f);
    for (const char* name : {"none.tex", "bad.tex"}) {
        TextureRecord r;
        // Marker values that a failed load must not overwrite.
        r.id = 99;
        r.width = 7;
        const std::string path = Path(name);
        testing::internal::CaptureStdout();
        LoadTexture(&r, path.c_str(), 0);
        LoadTexture(&r, path.c_str(), 0);
        const std::string message = "texture not found: " + path + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), message + message) << "searched again every time";
        EXPECT_EQ(r.id, 99u);
        EXPECT_EQ(r.width, 7);
        EXPECT_EQ(TextureCacheCount, 0);
    }
}

TEST_F(TextureTest, ModesSetWrappingFilteringAndMipmaps) {
    struct Case {
        int mode, filtering, wrap, minFilter;
        bool mipmapped;
        int internalFormat;
    };
    const Case cases[] = {
        {0, 0, GL_REPEAT, GL_LINEAR_MIPMAP_NEAREST, true, 4},  // four components even for a JPEG
        {0, 1, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, true, 4},
        {1, 0, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_NEAREST, true, GL_RGB},
        {3, 0, GL_REPEAT, GL_LINEAR, false, GL_RGB},
        {4, 0, GL_CLAMP_TO_EDGE, GL_LINEAR, false, GL_RGB},
        {6, 0, GL_CLAMP_TO_EDGE, GL_LINEAR, false, GL_RGB},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs a file name of its own. As the mode isn't in the key, a shared name
        // would hit the cache and return the texture made for the first case.
        const std::string name = "m" + std::to_string(n++);
        ASSERT_TRUE(imgtest::WriteJpeg(Path(name + ".jpg"), Solid(8, 4, 3, {90, 90, 90})));
        // Has to be set before the load, which fixes the minification filter of the new texture.
        TextureFiltering = c.filtering;
        TextureRecord r;
        LoadTexture(&r, Path(name + ".tex").c_str(), c.mode);
        const TexInfo t = Inspect(r.id);
        EXPECT_EQ(t.wrap, c.wrap) << c.mode;
        EXPECT_EQ(t.minFilter, c.minFilter) << c.mode;
        EXPECT_EQ(t.magFilter, GL_LINEAR) << c.mode;
        EXPECT_EQ(t.mipmapped, c.mipmapped) << c.mode;
        EXPECT_EQ(t.internalFormat, c.internalFormat) << c.mode;
    }
}

TEST_F(TextureTest, FreeingTheCacheDeletesEveryTextureAndLoadsAfresh) {
    ASSERT_TRUE(imgtest::WritePng(Path("a.png"), Solid(2, 2, 3, {1, 2, 3})));
    ASSERT_TRUE(imgtest::WritePng(Path("b.png"), Solid(2, 2, 3, {4, 5, 6})));
    TextureRecord a, b;
    LoadTexture(&a, Path("a.tex").c_str(), 4);
    LoadTexture(&b, Path("b.tex").c_str(), 4);
    ASSERT_TRUE(glIsTexture(a.id));
    ASSERT_TRUE(glIsTexture(b.id));
    FreeTextureCache();
    EXPECT_FALSE(glIsTexture(a.id));
    EXPECT_FALSE(glIsTexture(b.id));
    EXPECT_EQ(TextureCacheCount, 0);
    // Two textures were loaded, so three slots include at least one this test didn't fill. An
    // empty key marks a free slot.
    for (int i = 0; i < 3; i++) EXPECT_EQ(TextureCacheKeys[i][0], 0) << i;

    // With the file gone, a key that survived the release would still hit and print nothing, so
    // the message proves the lookup went back to disk.
    std::remove(Path("a.png").c_str());
    TextureRecord again;
    testing::internal::CaptureStdout();
    LoadTexture(&again, Path("a.tex").c_str(), 4);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("texture not found"), std::string::npos)
        << "after the release the file is read again";
}
