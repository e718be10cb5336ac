// The group drawers and UseShader against a real context: which groups a
// drawer culls and counts, and what UseShader binds in each state.
#include <gtest/gtest.h>

#include "HoleScene.h"
#include "render/DrawingHooks.h"
#include "render/GlExt.h"
#include "render/RenderTargets.h"
#include "support/TempDir.h"

namespace {

// Two one-quad groups far apart on the x axis, and a foliage group (kind 24)
// beside the first.
const char* kTwoGroups =
    "v -420 0 -20\nv -380 0 -20\nv -380 0 20\nv -420 0 20\n"
    "v 380 0 -20\nv 420 0 -20\nv 420 0 20\nv 380 0 20\n"
    "vt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\n"
    "g coli_shaded_left\nusemtl a\nf 1/1 2/2 3/3 4/4\n\n"
    "g coli_shaded_right\nusemtl a\nf 5/1 6/2 7/3 8/4\n\n"
    "g foliage_left\nusemtl a\nf 1/1 2/2 3/3 4/4\n\n";

class GroupDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        SetGlDefaults();
        gltest::InitGraphicsOnce();
        gObjLoaderHooks = kGameObjLoaderHooks;
        HoleCollision = nullptr;
        DeleteAllGroupLists();
        savedDetails_ = gamedetails;
    }
    void TearDown() override {
        gamedetails = savedDetails_;
        ShadingAllowed = 1;
        StopShader();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        DeleteAllGroupLists();
    }
    TempDir dir_{"zibro-groups"};
    int savedDetails_ = 0;
};

}  // namespace

TEST_F(GroupDrawTest, CourseAndPropsAreCulledTheSkyIsNot) {
    const std::string path = dir_.Write("two.obj", kTwoGroups);
    testing::internal::CaptureStdout();
    LoadObj(1, path.c_str(), "@", 0.25f, 0);
    LoadObj(2, path.c_str(), "@", 0.25f, 0);
    testing::internal::GetCapturedStdout();
    // Looking at the left group (x = -100) from above; the right one is behind.
    SCREENwidth = SCREENheight = gltest::kSize;
    glViewport(0, 0, gltest::kSize, gltest::kSize);
    SetViewCamera(-100, 0, 0, -100, 30, 1, 40);
    for (int slot : {1, 2}) {
        TrianglesDrawn = 0;
        DrawObject(slot);
        // Kind 24 is left to the course drawer.
        EXPECT_EQ(TrianglesDrawn, slot == 1 ? 2 : 4) << "slot " << slot;
    }
    TrianglesDrawn = 0;
    DrawCourse();
    EXPECT_EQ(TrianglesDrawn, 4) << "the left quad and the foliage over it";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GroupDrawTest, UseShaderBindsAProgramOnlyAtDetailTwoWhenAllowed) {
    ASSERT_EQ(ShadersEnabled(), 1);
    struct Case {
        int details, allowed;
        bool program;
    };
    for (const Case c : {Case{2, 1, true}, Case{4, 1, true}, Case{1, 1, false}, Case{4, 0, false}}) {
        gamedetails = c.details;
        ShadingAllowed = c.allowed;
        UseShader(2);
        const bool bound = glGetHandleARB(GL_PROGRAM_OBJECT_ARB) != 0;
        EXPECT_EQ(bound, c.program) << c.details << " " << c.allowed;
        // The substitute: sphere-map coordinates on unit 1, unit 0 active.
        glActiveTexture(GL_TEXTURE1);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_GEN_S) == GL_TRUE, !c.program);
        glActiveTexture(GL_TEXTURE0);
        StopShader();
        EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
        glActiveTexture(GL_TEXTURE1);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        glActiveTexture(GL_TEXTURE0);
    }
    // Detail 1 keeps the off-screen targets.
    gamedetails = 1;
    BindFramebuffer(3);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), RenderTargets[3].framebuffer);
    gamedetails = 0;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    BindFramebuffer(3);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0) << "detail 0 has no off-screen pass";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sea mirrors the reflection's target the right way up: with its upper
// half red and its lower half blue, the sea's upper rows on screen come out
// redder than its lower rows. Nothing copies the target for the water.
TEST_F(GroupDrawTest, TheSeaReadsTheReflectionUpright) {
    gamedetails = 4;
    ShadingAllowed = 1;
    ASSERT_EQ(UseFBO, 1);
    const int s = kRenderTargetSize;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, RenderTargets[3].framebuffer);
    glViewport(0, 0, s, s);
    glEnable(GL_SCISSOR_TEST);
    for (int half = 0; half < 2; half++) {
        glScissor(0, half * s / 2, s, s / 2);
        glClearColor(half == 1 ? 1.0f : 0.0f, 0, half == 0 ? 1.0f : 0.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    CopyReflectionTexture();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0) << "the pass ends on the window";

    // The sea, a screen-filling sheet seen edge-on, on a white water colour.
    SCREENwidth = SCREENheight = gltest::kSize;
    glViewport(0, 0, gltest::kSize, gltest::kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    UseShader(2);
    ASSERT_NE(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -0.5f);
    glVertex3f(1, -1, -0.5f);
    glVertex3f(1, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glEnd();
    StopShader();
    const int k = gltest::kSize;
    const std::array<int, 3> top = gltest::Pixel(k / 2, k * 7 / 8), bottom = gltest::Pixel(k / 2, k / 8);
    EXPECT_GT(top[0] - top[2], bottom[0] - bottom[2] + 40)
        << "top " << top[0] << "," << top[2] << " bottom " << bottom[0] << "," << bottom[2];
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
