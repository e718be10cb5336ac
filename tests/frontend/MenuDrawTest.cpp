// Every menu page and sub-mode, and every panel of the play overlay, drawn
// with the generated data at detail levels 0, 2 and 4: no GL error, a full
// picture, and a screenshot of each page for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "MenuAssets.h"
#include "frontend/Hud.h"
#include "frontend/HudLogic.h"
#include "frontend/Media.h"
#include "frontend/Menu.h"
#include "frontend/MenuLogic.h"
#include "frontend/MenuScene.h"
#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "game/TempHome.h"
#include "platform/Movie.h"
#include "program/MainLoop.h"
#include "program/Startup.h"
#include "render/Characters.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/HoleScene.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"
#include "support/FixedTicks.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

class MenuDraw : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        if (!gltest::HaveGeneratedData()) GTEST_SKIP() << "no generated data";
        folder_ = std::make_unique<gltest::WorkingFolder>(gltest::BuildDir());
        gltest::InitGraphicsOnce();
        SCREENwidth = kWidth;
        SCREENheight = kHeight;
        SetGlDefaults();
        testing::internal::CaptureStdout();
        FreeTextureCache();
        LoadMenuForDrawing();
        output_ = testing::internal::GetCapturedStdout();
        for (int p = 1; p <= kMaxPlayers; p++) {
            Player_Active[p] = p <= 2;
            Player_Char[p] = p == 2 ? 12 : p;
            Player_Ball[p] = p;
            std::snprintf(Player_Name[p], kPlayerNameSize, "player%c", 'a' + p);
        }
    }
    // The window is shared with the other GL tests of this program: the
    // state the pages leave goes back to the defaults.
    void TearDown() override {
        folder_.reset();
        if (!SDL_GetVideoSurface()) return;
        StopShader();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        const SDL_Surface* window = SDL_GetVideoSurface();
        glViewport(0, 0, window->w, window->h);
        SetGlDefaults();
        for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
            glActiveTexture(unit);
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColor4f(1, 1, 1, 1);
    }

    // Draws two frames of the current state and checks them.
    void Frames(const std::string& what, bool menu, bool keep) {
        while (glGetError() != GL_NO_ERROR) {}
        for (int frame = 0; frame < 2; frame++) {
            if (menu) {
                UpdateMenu();
                DrawMenuPage();
            } else {
                glClearColor(0.2f, 0.5f, 0.3f, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                DrawOverlay();
            }
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        EXPECT_GT(gltest::ColourCount(gltest::ReadFrame(kWidth, kHeight)), 8) << what;
        if (keep) gltest::KeepScreenshot("menu-" + what, kWidth, kHeight);
    }

    TempHome home_;
    std::unique_ptr<gltest::WorkingFolder> folder_;
    std::string output_;
};

TEST_F(MenuDraw, EveryAssetOfTheMenuAndHudIsThere) {
    EXPECT_EQ(output_.find("not found"), std::string::npos) << output_;
    for (int slot : {0, 1, 2, 8, 13, 19, 20, 27, 28, 60, 63, 64, 67})
        EXPECT_GT(MenuTextures[slot].width, 0) << "menu texture " << slot;
    for (int slot : {1, 2, 10, 30, 40, 41, 55, 56, 57, 58, 59, 61, 62, 64, 65, 66, 70, 71, 74, 75})
        EXPECT_GT(HudTextures[slot].width, 0) << "HUD texture " << slot;
    // Every menu object loaded with its groups.
    for (int slot = 2; slot <= 16; slot++)
        EXPECT_GE(ObjectTable[slot].LastGroup, ObjectTable[slot].FirstGroup) << "object " << slot;
}

TEST_F(MenuDraw, EveryPageAndSubModeAtDetailsZeroTwoAndFour) {
    std::snprintf(ScoreNames[0], kScoreNameSize, "zoe");
    ScoreIcons[0] = 99;  // from a damaged score file: no icon, no crash
    for (int h = 1; h <= kHoles; h++) ScoreHoles[0][h] = h == 4 ? 30 : 3;
    GalleryPresent[3] = GalleryPresent[7] = 1;
    GalleryCurrent = 7;
    GalleryHasPhotos = 1;
    GallerySelected = 3;
    std::snprintf(GalleryCaption1[3], kGalleryCaptionSize, "zoe on sunny park");
    struct Case {
        const char* name;
        int page, subMode, introTimer;
    };
    const Case cases[] = {
        {"main", 1, 0, 0},       {"gametype", 2, 0, 0},   {"players", 3, 0, 0}, {"characters", 3, 1, 0},
        {"photobooth", 3, 2, 0}, {"course", 4, 0, 0},     {"gallery", 5, 0, 0}, {"photoview", 5, 1, 0},
        {"flight", 6, 0, 500},   {"golfers", 6, 0, 1500}, {"scores", 7, 0, 0},  {"network", 8, 0, 0},
    };
    for (int details : {0, 2, 4}) {
        ShadersSupported = 1;
        gamedetails = details;
        Current_theme = 1 + details;
        BuildIntroClouds();
        for (const Case& c : cases) {
            MenuPage = c.page;
            MenuSubMode = c.subMode;
            IntroTimer = c.introTimer;
            IntroLength = 2505;
            PhotoCountdown = c.subMode == 2 ? 4 : 0;
            MenuEditPlayer = 2;
            MouseX = MouseY = 0;
            Frames(std::string(c.name) + "-" + std::to_string(details), true, details == 2);
        }
    }
    MenuPage = -3;
    while (glGetError() != GL_NO_ERROR) {}
    DrawMenuPage();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "a set-up step draws only the banner";
}

namespace {

// Fills off-screen target n with one colour.
void MarkTarget(int n, float r, float g, float b) {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[n].framebuffer);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glClearColor(0, 0, 0, 0);
}

bool TargetMarkedRed(int n) {
    std::vector<unsigned char> rgba(static_cast<size_t>(kRenderTargetSize) * kRenderTargetSize * 4);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[n].framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kRenderTargetSize, kRenderTargetSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    for (size_t i = 0; i < rgba.size(); i += 4)
        if (rgba[i] != 255 || rgba[i + 1] != 0 || rgba[i + 2] != 0) return false;
    return true;
}

// The left three fifths of the frame: the course page's golfer preview,
// which moves at every draw, is to their right.
std::vector<unsigned char> LeftOfFrame() {
    const std::vector<unsigned char> rgb = gltest::ReadFrame(kWidth, kHeight);
    std::vector<unsigned char> left;
    const size_t row = static_cast<size_t>(kWidth) * 3, keep = row * 3 / 5;
    for (int y = 0; y < kHeight; y++) left.insert(left.end(), rgb.begin() + row * y, rgb.begin() + row * y + keep);
    return left;
}

}  // namespace

TEST_F(MenuDraw, OnlyTheMainPageDrawsTheBlurredScene) {
    ShadersSupported = 1;
    gamedetails = 4;
    MenuSubMode = 0;
    MouseX = MouseY = 0;
    for (int i = 0; i < 20; i++) UpdateMenu();
    struct Case {
        int page;
        bool drawn;
    };
    for (const Case& c : {Case{1, true}, Case{2, false}, Case{4, false}}) {
        SCOPED_TRACE(c.page);
        MenuPage = c.page;
        MarkTarget(0, 1, 0, 0);
        DrawMenuPage();
        EXPECT_EQ(TargetMarkedRed(0), !c.drawn);
    }
    EXPECT_TRUE(SceneTrailRestarts()) << "the course page left the targets' blurred scene behind";
    // The course page is the same picture whatever the targets hold (with
    // its clock held and its golfers at a standstill).
    gFixedTicks = 4321;
    const int fps = FramesPerSecond;
    FramesPerSecond = 2000000000;
    // The water's reflection settles over a few frames first.
    for (int i = 0; i < 10; i++) DrawMenuPage();
    std::vector<unsigned char> frames[2];
    for (int k = 0; k < 2; k++) {
        for (int n : {0, 1, 2}) MarkTarget(n, k, 0, 1 - k);
        DrawMenuPage();
        frames[k] = LeftOfFrame();
    }
    gFixedTicks = 0;
    FramesPerSecond = fps;
    EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(MenuDraw, EveryOverlayPanel) {
    GameState = kStatePlaying;
    CurrentHOLE = 3;
    CurrentPlayer = 1;
    HolePar = 3;
    Player_Strikes[1] = 2;
    Player_Strikes_Left[1] = 1;
    strokeforce = 60;
    for (int h = 1; h <= kHoles; h++) ScoreTable[1][h] = ScoreTable[2][h] = h < 3 ? 3 : 30;
    struct Case {
        const char* name;
        int playState, pause, freeCamera, gameType, debug;
        float endTimer, panelTimer;
        int ballLost;
    };
    const Case cases[] = {
        {"aiming", kPlayAiming, 0, 0, 3, 0, 0, 0, 0},     {"stars", kPlayAiming, 0, 0, 2, 0, 0, 0, 0},
        {"freecamera", kPlayAiming, 0, 1, 1, 0, 0, 0, 0}, {"verdict", kPlayCelebration, 0, 0, 1, 0, 0, 0, 0},
        {"title", kPlayTitleCard, 0, 0, 1, 0, 0, 0, 0},   {"pause", kPlayAiming, 1, 0, 1, 0, 0, 0, 0},
        {"scoreview", kPlayRolling, 2, 0, 3, 0, 0, 0, 0}, {"gameover", kPlayGameOver, 0, 0, 1, 0, 7, 0, 0},
        {"podium", kPlayPodium, 0, 0, 1, 0, 9, 0, 0},     {"lostball", kPlayRolling, 0, 0, 1, 0, 0, 0, 400},
        {"photocard", kPlayRolling, 0, 0, 1, 0, 0, 5, 0}, {"debug", kPlayAiming, 0, 0, 1, 1, 0, 0, 0},
    };
    for (int details : {0, 4}) {
        ShadersSupported = 1;
        gamedetails = details;
        for (const Case& c : cases) {
            PlayState = c.playState;
            Pause = c.pause;
            FreeCamera = c.freeCamera;
            GameType = c.gameType;
            DebugMode = c.debug;
            EndRoundTimer = c.endTimer;
            PanelTimer = c.panelTimer;
            BallLostSteps = c.ballLost;
            FadeAlpha = 0;
            Frames(std::string("hud-") + c.name + "-" + std::to_string(details), false, details == 0);
        }
    }
    Pause = 0;
    DebugMode = 0;
    FreeCamera = 0;
    BallLostSteps = 0;
    PanelTimer = 0;
}

// The play HUD's cover: before the scene, its panels mark the pixels they
// will wholly replace; the scene and the blur veil leave those out and the
// frame comes out the very same. Nothing is marked where the HUD is not shown.
TEST_F(MenuDraw, TheHudCoverLeavesOutOnlyWhatThePanelsReplace) {
    GameState = kStatePlaying;
    CurrentPlayer = 1;
    GameType = 1;
    ShadersSupported = 1;
    gamedetails = 4;
    PlayState = kPlayAiming;
    // The blurred scene the veil lays over the frame: one colour, opaque.
    if (UseFBO == 1) {
        BindFramebuffer(1);
        glClearColor(0.5f, 0.7f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    // A frame: black, the cover perhaps, a depth-tested "scene" of colours
    // over the whole screen, then the overlay.
    auto frame = [](bool cover, size_t* marked) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (cover) MarkOverlayCover();
        std::vector<float> depth(static_cast<size_t>(kWidth) * kHeight);
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        *marked = static_cast<size_t>(std::count(depth.begin(), depth.end(), 0.0f));
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glBegin(GL_QUADS);
        glColor4f(1, 0.2f, 0.1f, 1);
        glVertex2f(0, 0);
        glColor4f(0.2f, 1, 0.4f, 1);
        glVertex2f(1, 0);
        glColor4f(0.9f, 0.9f, 1, 1);
        glVertex2f(1, 1);
        glColor4f(0.1f, 0.3f, 0.8f, 1);
        glVertex2f(0, 1);
        glEnd();
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glAlphaFunc(GL_GREATER, 0.3f);
        DrawOverlay();
        glFinish();
        return gltest::ReadFrame(kWidth, kHeight);
    };
    size_t marked = 0;
    // The blur veil, and the glow veil of the glow look.
    for (float veil : {0.4f, -0.4f}) {
        BlurAlpha = veil;
        const std::vector<unsigned char> plain = frame(false, &marked);
        EXPECT_EQ(marked, 0u);
        const std::vector<unsigned char> covered = frame(true, &marked);
        // The panels hide a good part of the screen, and what lies under them
        // (black here, the scene's colours without the cover) makes no
        // difference.
        EXPECT_GT(marked, static_cast<size_t>(kWidth) * kHeight / 20) << veil;
        EXPECT_TRUE(covered == plain) << veil;
    }
    // The depth state is the game's again.
    GLint func = 0;
    GLfloat range[2] = {-1, -1};
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetFloatv(GL_DEPTH_RANGE, range);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(func, GL_LEQUAL);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 1);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    // No HUD, no cover: pause, free camera, another state of play.
    struct Case {
        int playState, pause, freeCamera;
    };
    for (const Case& c : {Case{kPlayAiming, 1, 0}, Case{kPlayAiming, 0, 1}, Case{kPlayRolling, 0, 0}}) {
        PlayState = c.playState;
        Pause = c.pause;
        FreeCamera = c.freeCamera;
        frame(true, &marked);
        EXPECT_EQ(marked, 0u) << c.playState << " " << c.pause << " " << c.freeCamera;
    }
    PlayState = kPlayAiming;
    Pause = 0;
    FreeCamera = 0;
    BlurAlpha = 0;
}

// The course page plays the hovered course's movie on its card: the card's
// texture is the movie's picture of the moment, later pictures follow, and
// leaving the cards stops the movie with its last picture kept.
TEST_F(MenuDraw, TheHoveredCourseCardPlaysItsMovie) {
    double now = 50;
    SetMediaClock([&now] { return now; });
    std::string why;
    auto reference = MovieReader::Open("./data/video/3.mp4", 128, 512, &why);
    ASSERT_TRUE(reference) << why;
    std::vector<unsigned char> first(128 * 512 * 4);
    ASSERT_TRUE(reference->NextFrame(first.data(), nullptr));
    auto cardTexture = [] {
        glBindTexture(GL_TEXTURE_2D, MenuTextures[18].id);
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        std::vector<unsigned char> rgba(size_t(w) * size_t(h) * 4);
        if (!rgba.empty()) glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };

    gamedetails = 0;
    MenuPage = 4;
    MenuSubMode = 0;
    ShownCourse = -1;
    // The pointer over the third card (x 370 to 520 of the menu's 900).
    MouseX = 445 * kWidth / 900;
    MouseY = 300 * kHeight / 700;
    UpdateMenu();
    ASSERT_EQ(ShownCourse, 2);
    DrawMenuPage();
    const std::vector<unsigned char> shown = cardTexture();
    ASSERT_EQ(shown.size(), first.size()) << "the card's texture is the 128 by 512 movie picture";
    size_t differing = 0;
    for (size_t p = 0; p < shown.size(); p += 4) {
        // Texture R, G, B, A against the movie's A, R, G, B.
        differing += shown[p] != first[p + 1] || shown[p + 1] != first[p + 2] || shown[p + 2] != first[p + 3] ||
                     shown[p + 3] != first[p];
    }
    EXPECT_EQ(differing, 0u) << "the first picture of movie 3";

    now += 2;
    MovieFade = 2;
    for (float& edge : CourseCardEdge) edge = 500;  // the cards fully down
    DrawMenuPage();
    gltest::KeepScreenshot("menu-course-movie", kWidth, kHeight);
    const std::vector<unsigned char> later = cardTexture();
    EXPECT_NE(later, shown) << "two seconds on, the movie has moved";

    MouseY = 600 * kHeight / 700;
    UpdateMenu();
    ASSERT_EQ(ShownCourse, -1);
    now += 1;
    DrawMenuPage();
    EXPECT_EQ(cardTexture(), later) << "stopped: the last picture stays";
    SetMediaClock({});
    MouseX = MouseY = 0;
}

}  // namespace

namespace {

// A point of the menu's 900 by 700 screen (y down) in the frame read back
// (rows from the bottom).
size_t MenuPixel(float x, float y) {
    const int px = static_cast<int>(x * kWidth / 900), py = kHeight - 1 - static_cast<int>(y * kHeight / 700);
    return 3 * (static_cast<size_t>(py) * kWidth + px);
}

int Luminance(const std::vector<unsigned char>& rgb, size_t at) {
    return (rgb[at] * 3 + rgb[at + 1] * 6 + rgb[at + 2]) / 10;
}

// Whether two frames agree over a box of the menu's screen.
bool SameOver(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, float x1, float y1, float x2,
              float y2) {
    for (float y = y1; y <= y2; y += 0.5f)
        for (float x = x1; x <= x2; x += 0.5f) {
            const size_t at = MenuPixel(x, y);
            if (a[at] != b[at] || a[at + 1] != b[at + 1] || a[at + 2] != b[at + 2]) return false;
        }
    return true;
}

// How far the darkest pixel of a box lies below its brightest, in levels.
int ContrastOver(const std::vector<unsigned char>& rgb, float x1, float y1, float x2, float y2) {
    int lo = 255, hi = 0;
    for (float y = y1; y <= y2; y += 0.5f)
        for (float x = x1; x <= x2; x += 0.5f) {
            const int l = Luminance(rgb, MenuPixel(x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return hi - lo;
}

}  // namespace

// A crafted score table: the longest name a score file holds, totals of
// three and four characters, hole values of every width the files accept ("-15" beside "31"),
// and letters the bitmap font lacks. Every entry stays inside its cell (the
// same pixels as a short entry outside it) and stands out of its row.
TEST_F(MenuDraw, ScorePageKeepsEveryEntryReadableInItsCell) {
    FillParTable();
    gamedetails = 2;
    Current_theme = 1;
    MenuPage = 7;
    MenuSlide = 0;
    MouseX = MouseY = 0;
    for (int e = 0; e < kScoreEntries; e++) ScoreNames[e][0] = 0;
    struct Row {
        const char* name;
        int odd, even;  // the strokes on odd and even holes
    };
    auto table = [&](const std::vector<Row>& rows) {
        for (size_t e = 0; e < rows.size(); e++) {
            std::snprintf(ScoreNames[e], kScoreNameSize, "%s", rows[e].name);
            ScoreIcons[e] = static_cast<int>(e) + 1;
            for (int h = 1; h <= kHoles; h++) ScoreHoles[e][h] = h % 2 ? rows[e].odd : rows[e].even;
        }
        for (int frame = 0; frame < 2; frame++) DrawMenuPage();
        return gltest::ReadFrame(kWidth, kHeight);
    };
    const std::vector<unsigned char> shortEntries = table({{"ab", 3, 3}, {"max", 3, 3}, {"ZOE WU", 2, 2}, {"b", 2, 2}});
    // Row 1: the widest strokes a hole can hold, then the cap's "X";
    // row 2: a star hunt's best; row 3: a name typed in the game (Latin-1).
    const std::vector<unsigned char> crafted = table({{"abcdefghijklmnopqrs", 3, 3},
                                                      {"Zo\u00eb-\u00c5sa", -15, 31},
                                                      {"\u00c9LO\u00cfSE", -15, -15},
                                                      {"Ren\xe9", -10, 30}});
    gltest::KeepScreenshot("menu-scores-crafted", kWidth, kHeight);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const float row0 = 183, row1 = 183 + 47.5f, row2 = 183 + 95, row3 = 183 + 142.5f;
    EXPECT_TRUE(SameOver(crafted, shortEntries, 201, row0, 336, row0 + 24))
        << "the 19-letter name stays out of the hole-1 to hole-4 columns";
    for (float row : {row1, row2, row3})
        EXPECT_TRUE(SameOver(crafted, shortEntries, 871, row - 5, 899, row + 35))
            << "the total at row y " << row << " (144, -270, 180) stays inside the panel";
    for (float row : {row0, row1, row2, row3}) {
        EXPECT_GT(ContrastOver(crafted, 70, row + 2, 195, row + 20), 90) << "the name at row y " << row;
        EXPECT_GT(ContrastOver(crafted, 830, row + 2, 862, row + 24), 90) << "the total at row y " << row;
    }
    // Each hole's value keeps off the lines between the cells, where a
    // short value leaves the panel bare, and is drawn large enough to show
    // its first and last character ("-" and "5" of "-15").
    for (float row : {row1, row2, row3}) {
        for (int h = 0; h <= kHoles; h++) {
            const float edge = 217 + 34.7f * (h - 0.5f);
            EXPECT_TRUE(SameOver(crafted, shortEntries, edge - 1.5f, row + 1, edge + 1.5f, row + 23))
                << "the ink crosses the line before hole " << h + 1 << " at row y " << row;
        }
        for (int h = 1; h <= kHoles; h += 2) {
            const float centre = 217 + 34.7f * (h - 1);
            EXPECT_GT(ContrastOver(crafted, centre - 13, row + 2, centre - 6, row + 22), 60)
                << "the minus of hole " << h << " at row y " << row;
            EXPECT_GT(ContrastOver(crafted, centre + 6, row + 2, centre + 13, row + 22), 60)
                << "the last digit of hole " << h << " at row y " << row;
        }
    }

    // Names are read by characters: "\u00eb" draws as one "e", just as a name
    // written without the accents does, and never as "?" for each byte.
    const std::vector<unsigned char> plain =
        table({{"abcdefghijklmnopqrs", 3, 3}, {"Zoe-Asa", -15, 31}, {"ELOISE", -15, -15}, {"Rene", -10, 30}});
    for (float row : {row1, row2, row3})
        EXPECT_TRUE(SameOver(crafted, plain, 66, row - 2, 198, row + 24)) << "the name at row y " << row;
}
