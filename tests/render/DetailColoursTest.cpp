// Detail 1 draws without the programs: their fixed-function stand-ins add a
// sphere map's shine onto the colours, which must keep those of detail 2. On
// a hole of every course, the same still frame drawn at both details; the
// fairway, the walls and the golfer are found by drawing them again in flat
// colours over the frame's depth, and each region's mean colour is compared.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HoleScene.h"
#include "game/Elements.h"
#include "game/Hole.h"
#include "render/Characters.h"
#include "render/PlayView.h"
#include "render/SceneParts.h"
#include "render/ViewCamera.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

bool HaveCharacters() { return std::filesystem::exists(gltest::BuildDir() + "/data/3dmodel/guss.csf"); }

enum Region { kFairway, kWalls, kGolfer, kRegions };
const char* const kRegionNames[kRegions] = {"fairway", "walls", "golfer"};
// How much brighter detail 1 may draw a region: the stand-ins have no sun
// term (the course's programs keep 0.65 to 1 of the colour by it, the
// golfer's 0.55 to 1) and the golfer's no hole shadow; their shine adds a
// few levels. Washed out, the regions came out 1.5 to 2.7 times as bright.
const double kMostBrighter[kRegions] = {1.25, 1.25, 1.5};
// The flat colours the regions are drawn in: one bright channel each.
const unsigned char kRegionColours[kRegions][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// The region of each pixel of the frame just drawn (-1 for none): the
// course's fairway (kind 9) and walls (kind 4) and the golfer drawn again,
// flat, where they passed the depth test of the frame.
std::vector<int> RegionsOfTheFrame() {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glClear(GL_COLOR_BUFFER_BIT);  // the depth stays
    ReapplyViewCamera();
    glViewport(0, 0, kWidth, kHeight);
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    const ObjectSlot& course = ObjectTable[1];
    for (int g = course.FirstGroup; g >= 1 && g <= course.LastGroup; g++) {
        const int kind = GroupTable[g].Kind;
        if (kind != 9 && kind != 4) continue;
        glColor3ubv(kRegionColours[kind == 9 ? kFairway : kWalls]);
        glCallList(g);
    }
    glColor3ubv(kRegionColours[kGolfer]);
    glPushMatrix();
    ApplyGolferTransform();
    DrawCharacterUntextured();
    glPopMatrix();
    glPopAttrib();
    glActiveTexture(GL_TEXTURE0);
    const std::vector<unsigned char> rgb = gltest::ReadFrame(kWidth, kHeight);
    std::vector<int> region(rgb.size() / 3, -1);
    for (size_t p = 0; p < region.size(); p++)
        for (int r = 0; r < kRegions; r++)
            if (rgb[3 * p] == kRegionColours[r][0] && rgb[3 * p + 1] == kRegionColours[r][1] &&
                rgb[3 * p + 2] == kRegionColours[r][2])
                region[p] = r;
    return region;
}

struct Mean {
    int pixels = 0;
    std::array<double, 3> rgb = {0, 0, 0};
};

std::array<Mean, kRegions> RegionMeans(const std::vector<unsigned char>& frame, const std::vector<int>& region) {
    std::array<Mean, kRegions> m;
    for (size_t p = 0; p < region.size(); p++) {
        if (region[p] < 0) continue;
        Mean& r = m[region[p]];
        r.pixels++;
        for (int c = 0; c < 3; c++) r.rgb[c] += frame[3 * p + c];
    }
    for (Mean& r : m)
        for (double& c : r.rgb) c /= r.pixels > 0 ? r.pixels : 1;
    return m;
}

class DetailColoursTest : public gltest::GeneratedHoleTest {
protected:
    void SetUp() override {
        gltest::GeneratedHoleTest::SetUp();
        if (IsSkipped()) return;
        if (!HaveCharacters()) GTEST_SKIP() << "the generated character set is missing";
    }
};

}  // namespace

TEST_F(DetailColoursTest, DetailOneKeepsTheColoursOfDetailTwoOnEveryCourse) {
    testing::internal::CaptureStdout();
    LoadCharacters();
    testing::internal::GetCapturedStdout();
    ShadersSupported = 1;
    ASSERT_EQ(ShadersEnabled(), 1);
    for (int course = 1; course <= 5; course++) {
        SCOPED_TRACE("course " + std::to_string(course));
        // No element of a scene drawn before (its bodies are gone with its
        // physics world).
        Init_RiBody_Elements();
        gltest::LoadHoleScene(course, 1, kWidth, kHeight);
        testing::internal::CaptureStdout();
        LoadCharacterTextures();
        testing::internal::GetCapturedStdout();
        SelectPlayerCharacter(1);
        SetCharacterMesh(2);
        ClearCharacterAnimations();
        BlendCharacterCycle(1, 1, 0);
        UpdateCharacter(0.3f);
        const float eye[3] = {TeePosition[0] + 7, TeePosition[1] + 5, TeePosition[2] + 7};
        const float target[3] = {TeePosition[0], TeePosition[1] + 1, TeePosition[2]};
        auto frame = [&](int details, std::vector<int>* regions) {
            gamedetails = details;
            gltest::StillFrame(eye, target, 50);
            for (int k = 0; k < 3; k++) GolferPosition[k] = TeePosition[k] + (k == 0 ? 1.2f : 0.0f);
            Shoot_Angle = 30;
            Pause = 1;  // the pose stays as it is
            BlurAlpha = BlurAlphaGoal = 0;
            for (int n = 0; n < 3; n++) RenderPlayView();
            const std::vector<unsigned char> rgb = gltest::ReadFrame(kWidth, kHeight);
            gltest::KeepScreenshot("detail" + std::to_string(details) + "-course" + std::to_string(course), kWidth,
                                   kHeight);
            if (regions) *regions = RegionsOfTheFrame();
            Pause = 0;
            return rgb;
        };
        std::vector<int> regions;
        const std::vector<unsigned char> two = frame(2, &regions);
        const std::vector<unsigned char> one = frame(1, nullptr);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const auto meansTwo = RegionMeans(two, regions);
        const auto meansOne = RegionMeans(one, regions);
        for (int r = 0; r < kRegions; r++) {
            SCOPED_TRACE(kRegionNames[r]);
            ASSERT_GT(meansTwo[r].pixels, 400) << "the region shows in the frame";
            char figures[160];
            std::snprintf(figures, sizeof figures, "%d px, detail 2 (%.1f %.1f %.1f), detail 1 (%.1f %.1f %.1f)",
                          meansTwo[r].pixels, meansTwo[r].rgb[0], meansTwo[r].rgb[1], meansTwo[r].rgb[2],
                          meansOne[r].rgb[0], meansOne[r].rgb[1], meansOne[r].rgb[2]);
            for (int c = 0; c < 3; c++) {
                EXPECT_GE(meansOne[r].rgb[c], meansTwo[r].rgb[c] - 4) << "channel " << c << ": " << figures;
                EXPECT_LE(meansOne[r].rgb[c], kMostBrighter[r] * meansTwo[r].rgb[c] + 4)
                    << "channel " << c << ": " << figures;
            }
        }
    }
    FreeCharacters();
}
