// Whole frames of a generated hole under Xvfb: every detail level with and
// without programs draws a full, error-free picture (kept as screenshots),
// and the programs the game builds all compile and link.
#include <gtest/gtest.h>

#include "HoleScene.h"
#include "render/GlExt.h"
#include "render/RenderTargets.h"
#include "support/TempDir.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

using FrameRenderTest = gltest::GeneratedHoleTest;

// Looks down the first hole from behind and above the tee.
void ViewFromTee() {
    const float eye[3] = {TeePosition[0] + 30, TeePosition[1] + 35, TeePosition[2] + 30};
    const float target[3] = {HolePosition[0] * 0.5f, 0, HolePosition[2] * 0.5f};
    gltest::StillFrame(eye, target, 60);
}

}  // namespace

TEST_F(FrameRenderTest, EveryProgramCompilesAndLinks) {
    gltest::InitGraphicsOnce();
    ASSERT_EQ(ShadersEnabled(), 1) << "Mesa offers the three GLSL extensions";
    for (int n = 1; n <= kShaderProgramCount; n++) {
        ASSERT_NE(ShaderPrograms[n], 0u) << n;
        GLint linked = 0;
        glGetObjectParameterivARB(ShaderPrograms[n], GL_OBJECT_LINK_STATUS_ARB, &linked);
        EXPECT_EQ(linked, 1) << "program " << n << " (" << kShaderFiles[n].vertex << ", " << kShaderFiles[n].fragment
                             << ")";
    }
    for (int n = 0; n < kRenderTargetCount; n++) EXPECT_NE(RenderTargets[n].framebuffer, 0u) << n;
    EXPECT_EQ(UseFBO, 1);
}

TEST_F(FrameRenderTest, HoleDrawsAtEveryDetailWithAndWithoutPrograms) {
    gltest::LoadHoleScene(1, 1, kWidth, kHeight);
    ASSERT_GT(SortedGroupCount, 0);
    ViewFromTee();
    struct Case {
        int shaders, details;
        const char* name;
    };
    const Case cases[] = {{1, 0, "hole-detail0"}, {1, 1, "hole-detail1"},   {1, 2, "hole-detail2"},
                          {1, 4, "hole-detail4"}, {0, 0, "hole-noshaders"}, {0, 4, "hole-noshaders-detail4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShadersSupported = c.shaders;
        gamedetails = c.details;
        while (glGetError() != GL_NO_ERROR) {}
        // Two frames: the off-screen passes alternate.
        for (int frame = 0; frame < 2; frame++) RenderFrame();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_GT(TrianglesDrawn, 100) << "the course was drawn";
        EXPECT_EQ(ShadingAllowed, 1);
        EXPECT_EQ(OffscreenPass, 0);
        EXPECT_EQ(MirrorFlag, 0);
        const auto rgb = gltest::ReadFrame(kWidth, kHeight);
        EXPECT_GT(gltest::ColourCount(rgb), 60) << "a picture, not a clear colour";
        gltest::KeepScreenshot(c.name, kWidth, kHeight);
    }
    // From high above, for a person to check the baked shadows against the course.
    ShadersSupported = 1;
    gamedetails = 4;
    const float eye[3] = {0, 90, 20}, target[3] = {0, 0, 0};
    gltest::StillFrame(eye, target, 45);
    RenderFrame();
    gltest::KeepScreenshot("hole-aerial", kWidth, kHeight);
}

TEST_F(FrameRenderTest, AMissingOrEmptyProgramFileLeavesOnlyThatProgramOut) {
    // A copy of the installed programs without glass.frag and with an empty
    // water.vert (shared by no other program).
    TempDir dir("zibro-programs");
    std::filesystem::create_directories(dir / "data/shaders");
    for (const auto& e : std::filesystem::directory_iterator(gltest::BuildDir() + "/data/shaders"))
        std::filesystem::copy_file(e.path(), dir / ("data/shaders/" + e.path().filename().string()));
    std::filesystem::remove(dir / "data/shaders/glass.frag");
    dir.Write("data/shaders/water.vert", "");
    {
        gltest::WorkingFolder there(dir.path());
        ASSERT_TRUE(there.ok());
        testing::internal::CaptureStdout();
        InitGraphics();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("data/shaders/glass.frag"), std::string::npos) << out;
        EXPECT_NE(out.find("data/shaders/water.vert"), std::string::npos) << out;
    }
    EXPECT_EQ(ShadersEnabled(), 1);
    EXPECT_EQ(ShaderPrograms[1], 0u);
    EXPECT_EQ(ShaderPrograms[2], 0u);
    for (int n = 3; n <= kShaderProgramCount; n++) EXPECT_NE(ShaderPrograms[n], 0u) << n;
    // Drawing with a program that is left out binds none.
    gamedetails = 4;
    ShadingAllowed = 1;
    UseShader(1);
    EXPECT_EQ(glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    StopShader();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The whole set again for the tests that follow.
    testing::internal::CaptureStdout();
    InitGraphics();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(ShaderPrograms[1], 0u);
}
