// The small rules behind the scene drawers: which ball model a colour
// draws, which program the water binds and which fur shells are drawn.
#include <gtest/gtest.h>

#include <vector>

#include "render/SceneParts.h"

TEST(SceneRulesTest, BallSlotByColour) {
    const int expect[] = {0, 10, 12, 13, 14, 15, 16, 0};
    for (int colour = 0; colour <= 7; colour++) EXPECT_EQ(BallSlotOfColour(colour), expect[colour]) << colour;
    EXPECT_EQ(BallSlotOfColour(-1), 0);
}

TEST(SceneRulesTest, WaterProgramByPassPhotoAndDetail) {
    struct Case {
        int mode, holeEnd, details, program;
    };
    const Case cases[] = {{0, 0, 2, 2}, {0, 1, 2, 15}, {1, 0, 2, 16}, {1, 1, 4, 16},
                          {2, 0, 2, 0}, {0, 0, 0, 0},  {0, 0, 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(WaterProgram(c.mode, c.holeEnd, c.details), c.program) << c.mode << c.holeEnd << c.details;
}

TEST(SceneRulesTest, FurShellsByPhotoAndEyeDistance) {
    struct Case {
        int holeEnd;
        float eye;
        std::vector<float> shells;
    };
    const Case cases[] = {
        {1, 20, {0.23f, 0.46f, 0.57f, 0.69f, 0.8f, 0.92f}},  // a photo up close: all six
        {0, 20, {0.46f, 0.69f, 0.92f}},
        {0, 32, {0.46f, 0.69f}},
        {0, 38, {0.46f}},
        {0, 40, {}},
        {1, 50, {0.23f, 0.57f, 0.8f}},
    };
    for (const Case& c : cases) {
        float sizes[6];
        const int n = FurShells(c.holeEnd, c.eye, sizes);
        EXPECT_EQ(std::vector<float>(sizes, sizes + n), c.shells) << c.holeEnd << " " << c.eye;
    }
}
