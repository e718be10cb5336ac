// TrueType text under the test run's X server: the cache refilled in drawing
// order, its bounds, the font set-up, and pixels where the text is drawn.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/Text.h"
#include "support/TempDir.h"

namespace {

const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kW = 320, kH = 240;

class TrueType : public ::testing::Test {
protected:
    // One window for the whole test program, left open at exit: unloading the
    // GL driver would hide where its own allocations come from.
    static void SetUpTestSuite() {
        if (SDL_WasInit(SDL_INIT_VIDEO)) return;
        if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(kW, kH, 0, SDL_OPENGL) || TTF_Init() != 0)
            std::fprintf(stderr, "no window: %s\n", SDL_GetError());
    }
    void SetUp() override {
        ASSERT_NE(SDL_GetVideoSurface(), nullptr) << SDL_GetError();
        TtfFont = TTF_OpenFont(kFont, 35);
        ASSERT_NE(TtfFont, nullptr);
        for (TtfCacheEntry& e : TtfCache) {
            std::strcpy(e.key, "void");
            e.texture = 0;
        }
        TtfAlign = 0;
        ResetTtfCacheCursor();
        // The 2D screen of the overlays: y downwards, in the lower-left kW by
        // kH of the window (another test of this program may have opened it
        // larger).
        glViewport(0, 0, kW, kH);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kW, kH, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }
    void TearDown() override {
        // The GL driver is unloaded with SDL: free what it holds for us first.
        for (TtfCacheEntry& e : TtfCache) {
            if (e.texture) glDeleteTextures(1, &e.texture);
            e.texture = 0;
        }
        if (TtfFont) TTF_CloseFont(TtfFont);
        TtfFont = nullptr;
    }

    // Bright pixels of the back buffer, in the overlay's coordinates.
    std::vector<std::pair<int, int>> BrightPixels() {
        std::vector<unsigned char> rgb(kW * kH * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        std::vector<std::pair<int, int>> bright;
        for (int row = 0; row < kH; row++)
            for (int x = 0; x < kW; x++)
                if (rgb[(row * kW + x) * 3] > 128) bright.emplace_back(x, kH - 1 - row);
        return bright;
    }
};

}  // namespace

TEST_F(TrueType, TextAppearsWhereItIsDrawn) {
    DrawTtfText(1.0f, "MMM", 40, 50, 14);
    const TtfCacheEntry& e = TtfCache[1];
    ASSERT_STREQ(e.key, "MMM");
    ASSERT_NE(e.texture, 0u);
    EXPECT_EQ(e.width % 32, 0);
    EXPECT_EQ(e.height % 32, 0);
    int w = 0, h = 0;
    TTF_SizeUTF8(TtfFont, "MMM", &w, &h);
    EXPECT_GT(e.width, w) << "the padded texture is larger than the text";
    EXPECT_GT(e.height, h);

    auto bright = BrightPixels();
    ASSERT_GT(bright.size(), 200u) << "the glyphs are drawn";
    for (auto [x, y] : bright) {
        ASSERT_GE(x, 40);
        ASSERT_LT(x, 40 + w + 1);
        ASSERT_GE(y, 50);
        ASSERT_LT(y, 50 + h + 1);
    }

    // Centred text: its box is centred on x (here at half scale).
    glClear(GL_COLOR_BUFFER_BIT);
    SetTtfAlignCenter();
    ResetTtfCacheCursor();
    DrawTtfText(0.5f, "MMM", 160, 120, 14);
    bright = BrightPixels();
    ASSERT_GT(bright.size(), 50u);
    const int left = static_cast<int>(160 - e.width * 0.5f / 2);
    for (auto [x, y] : bright) {
        ASSERT_GE(x, left);
        ASSERT_LT(x, left + w / 2 + 2);
        ASSERT_GE(y, 120);
    }
    SetTtfAlignLeft();
}

TEST_F(TrueType, StringsDrawnInTheSameOrderRenderOnce) {
    const long before = TtfRenderCount;
    for (int frame = 0; frame < 5; frame++) {
        ResetTtfCacheCursor();
        for (const char* s : {"Hole 1", "Par 3", "", "Strokes"}) DrawTtfText(0.5f, s, 10, 10, 14);
        EXPECT_EQ(TtfCursor, 4) << "an empty text still takes its turn";
    }
    EXPECT_EQ(TtfRenderCount - before, 3);

    // A string pushed further down the order than the window is rendered again.
    ResetTtfCacheCursor();
    for (int i = 0; i < 20; i++) DrawTtfText(0.5f, ("filler " + std::to_string(i)).c_str(), 10, 10, 14);
    DrawTtfText(0.5f, "Strokes", 10, 10, 14);
    EXPECT_EQ(TtfRenderCount - before, 3 + 21);
}

TEST_F(TrueType, CursorStaysWithinTheCache) {
    for (int i = 0; i < 1200; i++) {
        DrawTtfText(0.1f, ("s" + std::to_string(i)).c_str(), 0, 0, 3);
        ASSERT_GE(TtfCursor, 0);
        ASSERT_LT(TtfCursor, kTtfCacheSize);
    }
    // A string longer than a key is cut, never written past it.
    const std::string huge(2000, 'w');
    DrawTtfText(0.1f, huge.c_str(), 0, 0, 3);
    EXPECT_EQ(std::strlen(TtfCache[(TtfCursor) % kTtfCacheSize].key), size_t(kTtfKeySize - 1));
}

TEST_F(TrueType, FontSetUpWarmsTheCacheAndSurvivesAMissingFont) {
    TempDir tmp("zibro-font");
    const std::string& dir = tmp.path();
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // No font file: a message, and drawing does nothing.
    TTF_CloseFont(TtfFont);
    TtfFont = nullptr;
    testing::internal::CaptureStderr();
    InitTtfFonts();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Impossible de charger police : "), std::string::npos);
    EXPECT_EQ(TtfFont, nullptr);
    DrawTtfText(1.0f, "nothing", 0, 0, 14);
    EXPECT_TRUE(BrightPixels().empty());

    // With the font: the cache is warmed with "t0".."t579" and the cursor rewound.
    ASSERT_EQ(system(("mkdir -p data/fonts && cp " + std::string(kFont) + " data/fonts/font.ttf").c_str()), 0);
    testing::internal::CaptureStdout();
    InitTtfFonts();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "init TTF fonts \n");
    EXPECT_NE(TtfFont, nullptr);
    EXPECT_EQ(TtfCursor, 0);
    int warmed = 0;
    for (const TtfCacheEntry& e : TtfCache)
        if (e.key[0] == 't' && e.texture != 0) warmed++;
    EXPECT_EQ(warmed, kTtfCacheSize);

    ASSERT_EQ(chdir(old), 0);
}

TEST_F(TrueType, BlendModes) {
    struct Case {
        int n;
        GLint src, dst;
    } cases[] = {
        {14, GL_ONE, GL_ONE_MINUS_SRC_COLOR},
        {3, GL_ZERO, GL_ONE_MINUS_SRC_COLOR},
        {113, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_COLOR},
        {6 * 11 + 7, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {121, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},  // out of range: unchanged
        {-1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const Case& c : cases) {
        SetBlendMode(c.n);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        EXPECT_EQ(src, c.src) << c.n;
        EXPECT_EQ(dst, c.dst) << c.n;
    }
}
