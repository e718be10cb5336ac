// A hole of every course, loaded the way a game loads it (shared models,
// physics world, LoadHole) and drawn at the default detail: no GL error, a
// full picture, and one screenshot per course for a person to look at. On
// course 4 the scene texture takes the glow look; on course 5 the fog lies
// over the sea.
#include <gtest/gtest.h>

#include "HoleScene.h"
#include "game/CommonObjects.h"
#include "game/GameState.h"
#include "game/PhysicsSetup.h"
#include "game/TempHome.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

using CourseFrameTest = gltest::GeneratedHoleTest;

}  // namespace

TEST_F(CourseFrameTest, AHoleOfEveryCourseDrawsAtTheDefaultDetail) {
    TempHome home;  // no saved game to resume
    SCREENwidth = kWidth;
    SCREENheight = kHeight;
    SetGlDefaults();
    ShadersSupported = 1;
    gamedetails = 4;
    for (int course = 1; course <= 5; course++) {
        SCOPED_TRACE(course);
        testing::internal::CaptureStdout();
        DeleteAllGroupLists();
        FreeTextureCache();
        Current_theme = course;
        CurrentHOLE = 3;
        Player_Active[1] = 1;
        LoadShadowTextures();
        LoadEffectTextures();
        LoadCommonObjects();
        init_Dyn_physic();
        LoadHole(CurrentHOLE);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(PlayState, -1) << "the title card";
        // The title card's camera, taken at once instead of eased to, and
        // its fade from black over.
        RenderFrame();
        FadeAlpha = 0;
        for (int k = 0; k < 3; k++) {
            CameraEye[k] = CameraGoalEye[k];
            CameraTarget[k] = CameraGoalTarget[k];
        }
        CameraFov = CameraGoalFov;
        BlurAlpha = BlurAlphaGoal;
        while (glGetError() != GL_NO_ERROR) {}
        for (int frame = 0; frame < 2; frame++) RenderFrame();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (course == 4) {
            EXPECT_LT(BlurAlpha, 0) << "the glow look";
        }
        EXPECT_GT(TrianglesDrawn, 500);
        EXPECT_GT(gltest::ColourCount(gltest::ReadFrame(kWidth, kHeight)), 60);
        gltest::KeepScreenshot("course" + std::to_string(course), kWidth, kHeight);
        if (course == 1) {
            // Aiming: over the ball at the tee, along the aim.
            PlayState = 1;
            RenderFrame();
            for (int k = 0; k < 3; k++) {
                CameraEye[k] = CameraGoalEye[k];
                CameraTarget[k] = CameraGoalTarget[k];
            }
            CameraFov = CameraGoalFov;
            for (int frame = 0; frame < 2; frame++) RenderFrame();
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            gltest::KeepScreenshot("course1-aiming", kWidth, kHeight);
        }
        destroy_Dyn_physic();
    }
    BlurAlpha = BlurAlphaGoal = 0;
}
