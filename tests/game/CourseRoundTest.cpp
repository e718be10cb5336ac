// Every hole of every course can be holed: two players play each course
// through the game loop without a display, the scripted shooter aiming
// along the hole's way as a sensible player would. Both hole out on every
// hole below the stroke cap, the course's mean stays within par + 3, every
// stroke is counted and the score table is written once with both cards.
// One case per course, so that the courses run side by side.
#include <algorithm>
#include <cstdio>
#include <string>

#include "CourseShooter.h"
#include "PlayFixture.h"
#include "game/Scores.h"

using namespace shooter;

namespace {

class CourseRoundTest : public PlayFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        PlayFixture::SetUp();
    }
    InBuildFolder folder_;
};

TEST_P(CourseRoundTest, TwoPlayersHoleEveryHoleBelowTheCap) {
    REQUIRE_COLLIDING_ENGINE();
    const int course = GetParam();
    int par[19] = {}, parTotal = 0;
    for (int h = 1; h <= 18; h++) parTotal += par[h] = ParTable[course * 19 + h];
    StartCourse(course, 3500u + static_cast<unsigned>(course));
    Driver d;
    ASSERT_TRUE(d.Run([] { return GameState == kStateMenu; }, 400000))
        << "stuck on hole " << CurrentHOLE << " in play state " << PlayState << " after " << d.shots[1][CurrentHOLE]
        << " and " << d.shots[2][CurrentHOLE] << " shots";
    EXPECT_EQ(CurrentHOLE, 18);

    int total[3] = {0, 0, 0};
    std::string card;
    for (int h = 1; h <= 18; h++) {
        char line[64];
        std::snprintf(line, sizeof line, "hole %2d par %d: %2d %2d\n", h, par[h], ScoreTable[1][h], ScoreTable[2][h]);
        card += line;
        for (int p = 1; p <= 2; p++) {
            total[p] += ScoreTable[p][h];
            // Holed out below the cap, and every stroke counted.
            EXPECT_LT(ScoreTable[p][h], kStrokeCap) << "course " << course << " hole " << h << " player " << p;
            EXPECT_EQ(ScoreTable[p][h], std::min(d.shots[p][h], kStrokeCap + 1))
                << "course " << course << " hole " << h;
        }
    }
    std::printf("course %d, par %d: alice %d, bob %d\n%s", course, parTotal, total[1], total[2], card.c_str());
    for (int p = 1; p <= 2; p++)
        EXPECT_LE(total[p], parTotal + 3 * 18) << "player " << p << " over par + 3 per hole on course " << course;
    EXPECT_GE(d.turnChanges, 36) << "the turn passes between the players on every hole";

    // The score table is written once, with both cards, whether the round
    // ended on the podium or without a winner.
    const std::string scores = ReadFile(home_.prefsFolder() + std::to_string(course) + "-1.score");
    size_t cards = 0;
    for (size_t at = scores.find("Name \t"); at != std::string::npos; at = scores.find("Name \t", at + 1)) cards++;
    EXPECT_EQ(cards, 2u) << scores;
    EXPECT_NE(scores.find("Name \t alice\n"), std::string::npos) << scores;
    EXPECT_NE(scores.find("Name \t bob\n"), std::string::npos) << scores;
    EXPECT_EQ(d.podium, std::min(total[1], total[2]) <= kWinnerBound);
}

INSTANTIATE_TEST_SUITE_P(Course, CourseRoundTest, ::testing::Range(1, 6),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
