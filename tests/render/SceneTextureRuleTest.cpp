// The blurred scene (render targets 0 to 2) is drawn in a frame's turn for
// it only when something in the frame reads it: the veils, the effects view,
// a glass, river or lava program in view. Left out, the frame is the same
// picture; read again, it is drawn at once and its light trail starts from
// the current scene. A blur asked for its lowest rows only (the menu's
// reflection) gives those rows as the whole blur does. The ground shadow's
// clouds composed only where the play view reads the shadow give the frames
// of clouds composed everywhere.
#include <gtest/gtest.h>

#include <vector>

#include "HoleScene.h"
#include "frontend/Hud.h"
#include "frontend/HudLogic.h"
#include "render/GlExt.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "support/FixedTicks.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

constexpr int kPixels = kRenderTargetSize * kRenderTargetSize;

using SceneTextureRuleTest = gltest::GeneratedHoleTest;

std::vector<unsigned char> ReadTarget(int n) {
    std::vector<unsigned char> rgba(static_cast<size_t>(kPixels) * 4);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[n].framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kRenderTargetSize, kRenderTargetSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return rgba;
}

// Fills target n with one colour, so that a pass that draws into it shows.
void MarkTarget(int n, float r, float g, float b) {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[n].framebuffer);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
}

bool StillMarked(int n, unsigned char r) {
    const std::vector<unsigned char> rgba = ReadTarget(n);
    for (int i = 0; i < kPixels; i++)
        if (rgba[4 * i] != r || rgba[4 * i + 1] != 0 || rgba[4 * i + 2] != 0) return false;
    return true;
}

// The next frame's off-screen pass: the scene texture's turn (or the reflection's).
void NextTurn(OffscreenKind kind) { PassToggle = kind == OffscreenKind::SceneTexture ? 1 : 0; }

// Whether a frame in the scene texture's turn drew the scene texture.
bool SceneTextureDrawn() {
    MarkTarget(0, 1, 0, 0);
    NextTurn(OffscreenKind::SceneTexture);
    RenderFrame();
    return !StillMarked(0, 255);
}

void ViewOver(float dx, float dy, float dz, float fov) {
    const float eye[3] = {TeePosition[0] + dx, TeePosition[1] + dy, TeePosition[2] + dz};
    gltest::StillFrame(eye, TeePosition, fov);
}

void Quiet() {
    BlurAlpha = BlurAlphaGoal = 0;
    EffectsTex = 0;
}

struct HoleCase {
    int theme, hole;
};

// Frames at the default detail with programs, no veil, SDL's clock held.
void FixedDefaultFrames() {
    ShadersSupported = 1;
    gamedetails = 4;
    Quiet();
    gFixedTicks = 123456;
}

}  // namespace

TEST_F(SceneTextureRuleTest, DrawnInItsTurnOnlyWhenSomethingReadsIt) {
    gltest::LoadHoleScene(1, 3, kWidth, kHeight);  // no glass, river or lava
    ShadersSupported = 1;
    gamedetails = 4;
    ViewOver(14, 12, 10, 50);
    struct Case {
        const char* name;
        float blur, goal;
        int effectsTex, details;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing reads it", 0, 0, 0, 4, false},
        {"the blur veil", 0.4f, 0.4f, 0, 4, true},
        {"the blur veil fading out", 0.01f, 0, 0, 4, true},
        {"a veil on its way", 0, 0.4f, 0, 4, true},
        {"the glow veil", -1, -1, 0, 4, true},
        {"the effects view", 0, 0, 1, 4, true},
        {"no veil below detail 3", 0.4f, 0.4f, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlurAlpha = c.blur;
        BlurAlphaGoal = c.goal;
        EffectsTex = c.effectsTex;
        gamedetails = c.details;
        EXPECT_EQ(SceneTextureDrawn(), c.drawn);
    }
    Quiet();
}

TEST_F(SceneTextureRuleTest, AGlassOrRiverInViewReadsIt) {
    gltest::LoadHoleScene(2, 3, kWidth, kHeight);  // a river and a glass pane
    ShadersSupported = 1;
    gamedetails = 4;
    Quiet();
    // The whole hole from high above, and the sky with the course behind the eye.
    const float eye[3] = {0, 150, 1}, origin[3] = {0, 0, 0};
    gltest::StillFrame(eye, origin, 80);
    EXPECT_TRUE(SceneTextureDrawn());
    const float skyEye[3] = {0, 5, 150}, skyTarget[3] = {0, 60, 400};
    gltest::StillFrame(skyEye, skyTarget, 30);
    EXPECT_FALSE(SceneTextureDrawn());
}

TEST_F(SceneTextureRuleTest, AFrameWithoutItIsTheFrameWithIt) {
    FixedDefaultFrames();
    int skipped = 0;
    for (const HoleCase& c : {HoleCase{1, 3}, HoleCase{2, 3}, HoleCase{4, 3}, HoleCase{5, 1}}) {
        SCOPED_TRACE(testing::Message() << "course " << c.theme << " hole " << c.hole);
        gltest::LoadHoleScene(c.theme, c.hole, kWidth, kHeight);
        ViewOver(14, 12, 10, 50);
        BlurAlpha = BlurAlphaGoal = 0;  // courses 4 and 5 set their goal
        // The first frames of a hole differ from the next ones: two go first.
        for (int k = 0; k < 2; k++) RenderFrame();
        // Both turns, drawn as the frame decides and with the pass forced.
        // Where the pass is drawn in both, the two frames differ by the
        // light trail's step and are not compared.
        for (OffscreenKind turn : {OffscreenKind::SceneTexture, OffscreenKind::Reflection}) {
            BlurAlphaGoal = 0;
            MarkTarget(0, 1, 0, 0);
            NextTurn(turn);
            RenderFrame();
            if (!StillMarked(0, 255)) continue;
            skipped += turn == OffscreenKind::SceneTexture;
            const auto decided = gltest::ReadFrame(kWidth, kHeight);
            NextTurn(turn);
            OverlayReadsSceneTexture = 1;
            RenderPlayView();
            DrawOverlay();
            EXPECT_EQ(gltest::ReadFrame(kWidth, kHeight), decided);
        }
    }
    EXPECT_GE(skipped, 2);
    gFixedTicks = 0;
    Quiet();
}

TEST_F(SceneTextureRuleTest, ReadAgainItIsDrawnAtOnceWithAFreshTrail) {
    gltest::LoadHoleScene(1, 3, kWidth, kHeight);
    ShadersSupported = 1;
    gamedetails = 4;
    ViewOver(14, 12, 10, 50);
    Quiet();
    ASSERT_FALSE(SceneTextureDrawn());
    // The veil comes in the reflection's turn: both passes draw, and the
    // blurred scene owes nothing to the one left in the targets.
    std::vector<unsigned char> blurred[2];
    for (int k = 0; k < 2; k++) {
        RestartSceneTrail();
        MarkTarget(0, 1, 0, 0);
        MarkTarget(1, k, 0, 1 - k);
        MarkTarget(3, 1, 0, 0);
        BlurAlpha = BlurAlphaGoal = 0.4f;
        NextTurn(OffscreenKind::Reflection);
        RenderFrame();
        EXPECT_FALSE(StillMarked(0, 255)) << "the scene texture";
        EXPECT_FALSE(StillMarked(3, 255)) << "the reflection";
        EXPECT_FALSE(SceneTrailRestarts());
        blurred[k] = ReadTarget(1);
    }
    EXPECT_EQ(blurred[0], blurred[1]);
    // Drawn in its turn again, the trail mixes in the previous blurred scene.
    MarkTarget(1, 1, 0, 0);
    NextTurn(OffscreenKind::SceneTexture);
    RenderFrame();
    const std::vector<unsigned char> overRed = ReadTarget(1);
    MarkTarget(1, 0, 0, 1);
    NextTurn(OffscreenKind::SceneTexture);
    RenderFrame();
    EXPECT_NE(ReadTarget(1), overRed);
    // And the reflection's turn draws only the reflection.
    MarkTarget(0, 1, 0, 0);
    NextTurn(OffscreenKind::Reflection);
    RenderFrame();
    EXPECT_TRUE(StillMarked(0, 255));
    Quiet();
}

namespace {

// Fills rows from..255 of target n's colour with a seeded random picture.
void RandomRows(int n, int from, unsigned seed) {
    std::vector<unsigned char> rgba(static_cast<size_t>(kRenderTargetSize) * (kRenderTargetSize - from) * 4);
    for (unsigned char& c : rgba) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<unsigned char>(seed >> 16);
    }
    glBindTexture(GL_TEXTURE_2D, RenderTargets[n].colour);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, from, kRenderTargetSize, kRenderTargetSize - from, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<unsigned char> LowestRows(const std::vector<unsigned char>& rgba, int rows) {
    return std::vector<unsigned char>(rgba.begin(), rgba.begin() + static_cast<long>(rows) * kRenderTargetSize * 4);
}

}  // namespace

TEST_F(SceneTextureRuleTest, TheLowestRowsOfTheBlurredSceneComeOutAsFromTheWholeBlur) {
    ShadersSupported = 1;
    gamedetails = 4;
    ShadingAllowed = 1;
    Quiet();
    glViewport(0, 0, kRenderTargetSize, kRenderTargetSize);  // as the passes leave it
    glEnable(GL_BLEND);                                      // as the game draws
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.8f);  // as in the menu: the trail is dropped
    for (int rows : {1, 129, 200}) {
        SCOPED_TRACE(rows);
        RandomRows(0, 0, 7);
        BlurSceneTexture();
        const std::vector<unsigned char> whole = ReadTarget(1);
        // The rows of the scene texture past those the blur reads are left
        // as they were (another picture), the other targets too.
        RandomRows(0, SceneRowsForBlurredRows(rows), 99);
        MarkTarget(1, 1, 0, 0);
        MarkTarget(2, 0, 0, 1);
        BlurSceneTexture(rows);
        EXPECT_EQ(LowestRows(ReadTarget(1), rows), LowestRows(whole, rows));
        EXPECT_TRUE(SceneTrailRestarts()) << "the rows left out are not mixed into a trail";
        BlurSceneTexture();
        EXPECT_FALSE(SceneTrailRestarts());
    }
    // With a trail that carries every row into the next frames, all are drawn.
    glAlphaFunc(GL_GREATER, 0);
    MarkTarget(1, 1, 0, 0);
    BlurSceneTexture(129);
    EXPECT_FALSE(SceneTrailRestarts());
    const std::vector<unsigned char> trailed = ReadTarget(1);
    const size_t top = static_cast<size_t>(kPixels - 1) * 4;
    EXPECT_FALSE(trailed[top] == 255 && trailed[top + 1] == 0 && trailed[top + 2] == 0) << "the top row was drawn";
    glAlphaFunc(GL_GREATER, 0.6f);
}

TEST_F(SceneTextureRuleTest, CloudsComposedOnlyWhereTheViewReadsTheShadowGiveTheSameFrames) {
    FixedDefaultFrames();
    for (const HoleCase& c : {HoleCase{1, 1}, HoleCase{2, 3}, HoleCase{3, 2}, HoleCase{5, 1}}) {
        SCOPED_TRACE(testing::Message() << "course " << c.theme << " hole " << c.hole);
        gltest::LoadHoleScene(c.theme, c.hole, kWidth, kHeight);
        ViewOver(14, 12, 10, 50);
        Quiet();
        int box[4];
        // The hole's lists are new: what reads the shadow is not known yet.
        EXPECT_FALSE(PlayViewShadowReads(box));
        RenderFrame();
        ASSERT_TRUE(PlayViewShadowReads(box)) << "the frame noted what it drew";
        EXPECT_LT((box[2] - box[0]) * (box[3] - box[1]), kShadowTargetSize * kShadowTargetSize / 2);
        // Every drawn group of the course lies within the box.
        for (int g = ObjectTable[1].FirstGroup; g <= ObjectTable[1].LastGroup; g++) {
            const ObjGroup& group = GroupTable[g];
            if (group.Kind >= kKindNotDrawn || group.FaceCount < 1) continue;
            const float u = ShadowPixelU(group.CentreX), v = ShadowPixelV(group.CentreZ);
            EXPECT_TRUE(u >= box[0] && u <= box[2] && v >= box[1] && v <= box[3]) << "group " << g;
        }
        // The reflection's turn, each way (in the scene texture's, the light
        // trail steps on from frame to frame).
        auto frame = [] {
            NextTurn(OffscreenKind::Reflection);
            RenderFrame();
            return gltest::ReadFrame(kWidth, kHeight);
        };
        const auto bounded = frame();
        // The course as if never drawn: the composition leaves it without
        // clouds, which go in as its groups are about to be drawn.
        ForgetPlayViewSlot(1);
        const auto grown = frame();
        CloudsWhereRead = 0;
        const auto whole = frame();
        CloudsWhereRead = 1;
        EXPECT_TRUE(bounded == whole);
        EXPECT_TRUE(grown == whole);
    }
    gFixedTicks = 0;
    Quiet();
}
