// Display lists compiled by the OBJ loader, drawn under a real GL context:
// the texture on unit 0, the ground-shadow coordinates on unit 1, the stored
// winding that the game's front-face culling keeps, and the deletion of the
// course's lists and of all lists.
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
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/Prefs.h"
#include "render/DrawingHooks.h"
#include "render/ObjectDraw.h"
#include "render/Texture.h"
#include "render/ViewCamera.h"
#include "support/TempDir.h"

namespace {

class DisplayListTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        gObjLoaderHooks = kGameObjLoaderHooks;
        HoleCollision = nullptr;
        CylinderTexCoordMode = 0;
        DeleteAllGroupLists();
        FreeTextureCache();
    }
    void TearDown() override {
        DeleteAllGroupLists();
        FreeTextureCache();
    }
    std::string Write(const std::string& name, const std::string& text) { return dir_.Write(name, text); }

    TempDir dir_{"zibro-lists"};
};

// A wall of two quads in the plane z = 0, seen from +z: the upper one wound
// counter-clockwise (facing the viewer), the lower one clockwise (facing away).
const char* kWall =
    "v -400 0 0\nv 400 0 0\nv 400 400 0\nv -400 400 0\nv -400 -400 0\nv 400 -400 0\n"
    "vt 0 0 0\nvt 1 0 0\nvt 1 1 0\nvt 0 1 0\n"
    "g coli_front\nusemtl wall\nf 1/1 2/2 3/3 4/4\n\n"
    "g coli_back\nusemtl wall\nf 5/1 1/4 2/3 6/2\n\n";

}  // namespace

TEST_F(DisplayListTest, CompiledGroupsDrawTheirPixelsWithBothTextureUnits) {
    ASSERT_TRUE(imgtest::WriteTga(dir_ / "red.tga", imgtest::Solid(2, 2, 3, {255, 0, 0})));
    const std::string hole = Write("hole1.obj", kWall);
    LoadObj(1, hole.c_str(), (dir_ / "red.tex").c_str(), 0.25f, 0);
    const ObjectSlot& course = ObjectTable[1];
    ASSERT_EQ(course.LastGroup - course.FirstGroup, 1);
    for (int g = course.FirstGroup; g <= course.LastGroup; g++) {
        EXPECT_TRUE(glIsList(g)) << g;
        EXPECT_EQ(GroupTable[g].TriangleCount, 2);
        EXPECT_NE(GroupTable[g].Texture.id, 0u);
    }

    // The game's state: front faces culled. Unit 1 holds a two-texel ramp,
    // black then white, read through the ground-shadow mapping x / 200 + 0.5.
    glViewport(0, 0, gltest::kSize, gltest::kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-100, 100, -100, 100, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);

    GLuint ramp = 0;
    const unsigned char texels[6] = {0, 0, 0, 255, 255, 255};
    glActiveTexture(GL_TEXTURE1);
    glGenTextures(1, &ramp);
    glBindTexture(GL_TEXTURE_2D, ramp);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    for (int g = course.FirstGroup; g <= course.LastGroup; g++) {
        glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
        glCallList(g);
    }
    const auto red = gltest::Pixel(96, 96);
    const auto dark = gltest::Pixel(32, 96);
    const auto culled = gltest::Pixel(64, 32);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1] + red[2], 0);
    EXPECT_EQ(dark[0] + dark[1] + dark[2], 0) << "unit 1 darkens the left half";
    EXPECT_EQ(culled[2], 255) << "the face turned away is culled";
    EXPECT_EQ(culled[0] + culled[1], 0);

    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(1, &ramp);
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DisplayListTest, CourseListsAndAllListsAreDeleted) {
    const std::string prop = Write("prop.obj", kWall);
    LoadObj(2, prop.c_str(), "@", 1, 0);
    LoadObj(1, prop.c_str(), "@", 1, 0);
    const ObjectSlot course = ObjectTable[1];
    const ObjectSlot other = ObjectTable[2];
    ASSERT_TRUE(glIsList(course.FirstGroup));
    DeleteHoleDisplayLists();
    EXPECT_FALSE(glIsList(course.FirstGroup));
    EXPECT_FALSE(glIsList(course.LastGroup));
    EXPECT_TRUE(glIsList(other.FirstGroup)) << "other slots keep their lists";
    DeleteAllGroupLists();
    EXPECT_FALSE(glIsList(other.FirstGroup));
    EXPECT_EQ(DisplayListCount, 1);
    LoadObj(2, prop.c_str(), "@", 1, 0);
    EXPECT_EQ(ObjectTable[2].FirstGroup, 2) << "numbering starts again";
    EXPECT_TRUE(glIsList(2));
}

TEST_F(DisplayListTest, GeneratedHoleDrawsWithItsOwnTextures) {
    const std::string build = ZIBRO_BUILD_DIR;
    const std::string hole = build + "/data/objects/theme1/hole1.obj";
    if (FILE* f = std::fopen(hole.c_str(), "r"))
        std::fclose(f);
    else
        GTEST_SKIP() << "no generated hole at " << hole;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(build.c_str()), 0);  // material paths start with "./data/"
    testing::internal::CaptureStdout();
    LoadObj(1, "./data/objects/theme1/hole1.obj", "", 0.25f, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    ASSERT_GT(SortedGroupCount, 0);

    // Seen from above the way the game draws the course: its draw order,
    // each group's texture on unit 0, front faces culled.
    SCREENwidth = SCREENheight = gltest::kSize;
    glViewport(0, 0, gltest::kSize, gltest::kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SetViewCamera(0, 0, 0, 0, 50, 1, 60);  // the course spans about 60 units
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);
    glEnable(GL_TEXTURE_2D);
    int textured = 0;
    for (int i = 0; i < SortedGroupCount; i++) {
        const ObjGroup& g = GroupTable[SortedGroupList[i].Group];
        textured += g.Texture.id != 0;
        glBindTexture(GL_TEXTURE_2D, g.Texture.id);
        glCallList(SortedGroupList[i].Group);
    }
    glDisable(GL_CULL_FACE);
    EXPECT_EQ(textured, SortedGroupCount) << "every drawn group has its texture";
    int drawn = 0;
    std::vector<unsigned char> frame(gltest::kSize * gltest::kSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, gltest::kSize, gltest::kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    for (size_t p = 0; p < frame.size(); p += 4) drawn += (frame[p] | frame[p + 1] | frame[p + 2]) != 0;
    // About 28 % of the view; with the wrong faces culled, under 8 %.
    EXPECT_GT(drawn, gltest::kSize * gltest::kSize / 5) << "the course covers the view";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
