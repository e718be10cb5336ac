// The sky drawn from its texture's base level where no pixel can minify it:
// the bound says so only where the mipmapped picture and the base-level one
// are the same, the drawing then gives that very picture, and the texture
// keeps its own filter afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "HoleScene.h"
#include "render/Texture.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

class MagnifiedSkyTest : public gltest::GeneratedHoleTest {
protected:
    // The eye over the tee looking along the course, the sky around it.
    static void Look(float fov, int width, int height) {
        glViewport(0, 0, width, height);
        SetViewCamera(TeePosition[0], TeePosition[1] + 20, TeePosition[2] + 40, TeePosition[0], TeePosition[1] + 25,
                      TeePosition[2], fov);
        glViewport(0, 0, width, height);
    }

    // The sky alone over a cleared frame, drawn by DrawObject (mipmapped),
    // by DrawObject with every group's texture forced to its base level, or
    // by DrawPlainObjectMagnified.
    enum class Way { Mipmapped, ForcedBaseLevel, Magnified };
    static std::vector<unsigned char> DrawSky(Way way, int width, int height) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glColor4f(1, 1, 1, 1);
        glPushMatrix();
        glTranslatef(SkyCenter[0], 0, SkyCenter[1]);
        std::vector<GLint> filters;
        if (way == Way::ForcedBaseLevel) {
            for (int g = ObjectTable[2].FirstGroup; g <= ObjectTable[2].LastGroup; g++) {
                glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
                GLint f = 0;
                glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &f);
                filters.push_back(f);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            }
        }
        if (way == Way::Magnified)
            DrawPlainObjectMagnified(2);
        else
            DrawObject(2);
        for (size_t k = 0; k < filters.size(); k++) {
            glBindTexture(GL_TEXTURE_2D, GroupTable[ObjectTable[2].FirstGroup + static_cast<int>(k)].Texture.id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filters[k]);
        }
        glPopMatrix();
        glFinish();
        return gltest::ReadFrame(width, height);
    }

    // Whether every drawn group of the sky passes the bound in the current view.
    static bool SkyMagnified() {
        glPushMatrix();
        glTranslatef(SkyCenter[0], 0, SkyCenter[1]);
        bool all = true;
        for (int g = ObjectTable[2].FirstGroup; g <= ObjectTable[2].LastGroup; g++) {
            glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
            GLint w = 0, h = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            all = all && GroupMagnified(g, w, h, 0.8f);
        }
        glPopMatrix();
        return all;
    }
};

}  // namespace

TEST_F(MagnifiedSkyTest, BaseLevelOnlyWhereThePictureIsTheSame) {
    gltest::LoadHoleScene(1, 3, kWidth, kHeight);
    ASSERT_GE(ObjectTable[2].LastGroup, ObjectTable[2].FirstGroup);
    struct Case {
        float fov;
        int width, height;
        bool magnified;  // what the bound must say
    };
    // A narrow view over the whole window magnifies the sky everywhere; a
    // wide view into a small corner minifies it near its poles.
    const Case cases[] = {{30, kWidth, kHeight, true}, {120, 128, 96, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fov " << c.fov << " at " << c.width << "x" << c.height);
        Look(c.fov, c.width, c.height);
        EXPECT_EQ(SkyMagnified(), c.magnified);
        const std::vector<unsigned char> mipmapped = DrawSky(Way::Mipmapped, c.width, c.height);
        const std::vector<unsigned char> forced = DrawSky(Way::ForcedBaseLevel, c.width, c.height);
        const std::vector<unsigned char> drawn = DrawSky(Way::Magnified, c.width, c.height);
        // Where the bound says yes, the base level changes nothing; where it
        // says no here, the base level would change the picture.
        EXPECT_EQ(mipmapped == forced, c.magnified);
        EXPECT_TRUE(drawn == mipmapped);
        EXPECT_GT(gltest::ColourCount(drawn), 1);
        // The sky's textures keep their mipmapped filter.
        for (int g = ObjectTable[2].FirstGroup; g <= ObjectTable[2].LastGroup; g++) {
            glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
            GLint f = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &f);
            EXPECT_NE(f, GL_LINEAR) << "group " << g;
        }
    }
}
