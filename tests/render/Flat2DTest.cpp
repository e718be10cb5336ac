// The flat set-up the menus, the HUD and the loading picture share: the box's
// corner lands where its flip says, a viewport of its own stays in the
// window's corner, and state the caller did not ask for is left as it was.
#include <gtest/gtest.h>

#include <array>

#include "GlWindow.h"
#include "game/Prefs.h"
#include "render/Flat2D.h"

namespace {

// A red square over the box's first tenth in x and y.
void RedCorner(const FlatBox& box) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 0, 0, 1);
    const float w = float(box.width) / 10, h = float(box.height) / 10;
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(w, 0);
    glVertex2f(w, h);
    glVertex2f(0, h);
    glEnd();
}

GLint Integer(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

}  // namespace

TEST(Flat2D, TheBoxFillsItsViewportTheRightWayUp) {
    REQUIRE_GL();
    const int oldWidth = SCREENwidth, oldHeight = SCREENheight;
    SCREENwidth = SCREENheight = gltest::kSize;
    const std::array<int, 3> red = {255, 0, 0}, black = {0, 0, 0};
    const int far = gltest::kSize - 2;
    struct Case {
        const char* what;
        FlatBox box;
        bool redAtBottom;  // the box's origin is the window's lower-left corner
        int side;          // the viewport's side in pixels
    } cases[] = {
        {"y downwards from the top", {900, 700, true}, false, gltest::kSize},
        {"y upwards from the bottom", {900, 500, false}, true, gltest::kSize},
        {"a viewport of its own", {550, 590, true, 64, 64}, false, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glViewport(0, 0, gltest::kWindowSize, gltest::kWindowSize);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        BeginFlat2D(c.box, kFlatNoDepthTest);
        EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
        RedCorner(c.box);
        const int low = 1, high = c.side - 2;
        EXPECT_EQ(gltest::Pixel(1, c.redAtBottom ? low : high), red);
        EXPECT_EQ(gltest::Pixel(1, c.redAtBottom ? high : low), black);
        EXPECT_EQ(gltest::Pixel(c.side - 2, low), black);
        // Nothing is drawn outside the viewport.
        if (c.side < gltest::kSize) {
            EXPECT_EQ(gltest::Pixel(1, far), black);
        }
    }
    SCREENwidth = oldWidth;
    SCREENheight = oldHeight;
}

TEST(Flat2D, OnlyTheStateAskedForChanges) {
    REQUIRE_GL();
    // The state a 3D pass may leave behind.
    auto dirty = [] {
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.8f);
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
    };
    dirty();
    BeginFlat2D({900, 500, true}, kFlatNoDepthTest | kFlatTextured | kFlatBlend);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE) << "the blend function is the caller's";
    EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    GLfloat ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_FLOAT_EQ(ref, 0.8f) << "the alpha test is the caller's";
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

    dirty();
    BeginFlat2D({900, 700, true}, kFlatBlend | kFlatAlphaOver | kFlatAlphaTest | kFlatTextured);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "left on when not asked";
    EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_FLOAT_EQ(ref, 0);

    dirty();
    BeginFlat2D({900, 500, false}, 0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
