// The main pass's drawing order: the sky drawn after the ball and the
// course's covering groups (where its hidden pixels fail the depth test,
// drawn without blending) gives the very picture of the sky drawn first.
#include <gtest/gtest.h>

#include <vector>

#include "HoleScene.h"
#include "render/PlayView.h"
#include "render/SceneParts.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

class SceneOrderTest : public gltest::GeneratedHoleTest {
protected:
    void TearDown() override {
        SkyAfterCourse = 1;
        gltest::GeneratedHoleTest::TearDown();
    }

    // The main pass alone over a cleared frame, the sky first or late.
    static std::vector<unsigned char> DrawScene(int skyAfterCourse) {
        SkyAfterCourse = skyAfterCourse;
        glViewport(0, 0, kWidth, kHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ComposeShadowTexture();
        SetViewCamera(CameraTarget[0], CameraTarget[1], CameraTarget[2], CameraEye[0], CameraEye[1], CameraEye[2],
                      CameraFov);
        glViewport(0, 0, kWidth, kHeight);
        glColor4f(1, 1, 1, 1);
        RenderScene();
        glFinish();
        return gltest::ReadFrame(kWidth, kHeight);
    }

    static int DifferentBytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
        int n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++) n += a[i] != b[i];
        return n;
    }
};

}  // namespace

TEST_F(SceneOrderTest, TheSkyAfterTheCoveringCourseDrawsThePictureOfTheSkyFirst) {
    for (int theme : {1, 2}) {
        SCOPED_TRACE(theme);
        gltest::LoadHoleScene(theme, 3, kWidth, kHeight);
        ASSERT_GT(SortedGroupCount, 0);
        // Over the tee, looking down at it: course, sky and sea in view.
        const float eye[3] = {TeePosition[0] + 14, TeePosition[1] + 12, TeePosition[2] + 10};
        gltest::StillFrame(eye, TeePosition, 50);
        // The sea's waves follow the clock; without it two draws can match.
        const ObjectSlot sea = ObjectTable[3];
        ObjectTable[3].LastGroup = ObjectTable[3].FirstGroup - 1;
        struct Case {
            int shaders, details;
            bool oneTranslucent;  // a visible course group's texture counts as translucent
        };
        const Case cases[] = {{1, 4, false}, {1, 1, false}, {0, 4, false}, {1, 4, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "programs " << c.shaders << " detail " << c.details
                                            << (c.oneTranslucent ? " one group translucent" : ""));
            ShadersSupported = c.shaders;
            gamedetails = c.details;
            int changed = -1, savedOpaque = 0;
            SetViewCamera(CameraTarget[0], CameraTarget[1], CameraTarget[2], CameraEye[0], CameraEye[1], CameraEye[2],
                          CameraFov);
            const int covering = CoveringCoursePrefix();
            if (c.oneTranslucent) {
                // The last visible group of the run stops it there.
                for (int i = covering - 1; i >= 0 && changed < 0; i--) {
                    const int g = SortedGroupList[i].Group;
                    if (SphereInFrustum(FrustumPlanes, GroupTable[g].CentreX, GroupTable[g].CentreY,
                                        GroupTable[g].CentreZ, GroupTable[g].Radius))
                        changed = g;
                }
                ASSERT_GE(changed, 0);
                savedOpaque = GroupTable[changed].Texture.opaque;
                GroupTable[changed].Texture.opaque = 0;
                EXPECT_LT(CoveringCoursePrefix(), covering);
            } else if (c.shaders == 1 && c.details == 4) {
                EXPECT_GT(covering, 0) << "the course hides part of the sky";
            }
            // The drawers add the shadow blobs the next composition draws:
            // one draw first, so that both compared draws see the same blobs.
            DrawScene(1);
            const std::vector<unsigned char> first = DrawScene(0);
            const std::vector<unsigned char> late = DrawScene(1);
            if (changed >= 0) GroupTable[changed].Texture.opaque = savedOpaque;
            EXPECT_EQ(DifferentBytes(first, late), 0);
            EXPECT_GT(gltest::ColourCount(late), 20);
        }
        ObjectTable[3] = sea;
    }
}
