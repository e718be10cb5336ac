// The two caption lines of the hole photo by game type and score.
#include <gtest/gtest.h>

#include <string>

#include "frontend/HolePhoto.h"

TEST(HolePhotoCaptionTest, SecondLineByGameTypeAndScore) {
    struct Case {
        int type, strokes, par;
        const char* line2;
    };
    const Case cases[] = {
        {1, 5, 3, "5 strokes for 3 par !!"}, {1, 3, 3, "Made a PAR !"},
        {1, 2, 3, "Playing Zezu"},  // one under par keeps the opening words
        {1, 1, 3, "Its ammmazzzing"},        {2, 4, 3, "Good star catcher !!"},
        {2, 3, 3, "Catch some stars!"},      {2, 2, 3, "Playing Zezu"},
        {2, 1, 3, "Run after some stars"},   {3, 9, 3, "good challenger\n"},  // whatever the score
        {3, 1, 3, "good challenger\n"},      {4, 9, 3, "Playing Zezu"},
    };
    for (const Case& c : cases) {
        char line1[kPhotoCaptionSize], line2[kPhotoCaptionSize];
        HolePhotoCaptions("Sunny Park", 7, c.type, c.strokes, c.par, 0, 0, line1, line2);
        EXPECT_STREQ(line1, "Sunny Park, hole 7");
        EXPECT_STREQ(line2, c.line2) << c.type << " " << c.strokes << "/" << c.par;
    }
}

TEST(HolePhotoCaptionTest, PodiumAndBoundedCourseName) {
    char line1[kPhotoCaptionSize], line2[kPhotoCaptionSize];
    HolePhotoCaptions("Fire Mountain", 18, 1, 4, 3, 1, 61, line1, line2);
    EXPECT_STREQ(line1, "Fire Mountain cleared");
    EXPECT_STREQ(line2, "Finished with 61 strikes");
    // A course name as long as a text slot still fits, cut.
    const std::string name(249, 'x');
    HolePhotoCaptions(name.c_str(), 12, 1, 3, 3, 0, 0, line1, line2);
    EXPECT_EQ(std::string(line1), name + ", hole 12");
    const std::string longer(400, 'y');
    HolePhotoCaptions(longer.c_str(), 12, 1, 3, 3, 1, 0, line1, line2);
    EXPECT_EQ(std::string(line1).size(), kPhotoCaptionSize - 1);
    HolePhotoCaptions(nullptr, 2, 1, 3, 3, 0, 0, line1, line2);
    EXPECT_STREQ(line1, ", hole 2");
}
