// A saved game refused at the start leaves the game exactly where it would
// be with no saved game (on its way to the menu, with every value of play as
// it was, and no score card to write), whatever check refuses it: the
// reproduction of a star-hunt save whose star the hole does not have, strokes
// taken off past the stars taken, and every other kind of bad file. A file
// refused only once the hole is loaded (it changed on disk meanwhile) sends
// the game back to the menu as well.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "HoleFileFolder.h"
#include "PlayFixture.h"
#include "game/SaveGame.h"
#include "game/StarsAndHoles.h"
#include "support/SavedGameText.h"

namespace {

// Every value of play a saved game sets, and the state of the game.
std::string PlayValues() {
    std::ostringstream s;
    s << "state " << GameState << " play " << PlayState << " hole " << CurrentHOLE << " course " << Current_theme
      << " type " << GameType << " player " << CurrentPlayer << " aim " << Shoot_Angle << " force " << strokeforce
      << " ball " << BallPosition[0] << "," << BallPosition[1] << "," << BallPosition[2] << "\n";
    for (int p = 1; p <= kMaxPlayers; p++) {
        s << "player " << p << ": " << Player_Active[p] << Player_Played[p] << Player_Done[p] << " strikes "
          << Player_Strikes[p] << " left " << Player_Strikes_Left[p] << " prev " << Player_PREV[p][0] << ","
          << Player_PREV[p][1] << "," << Player_PREV[p][2] << " holes";
        for (int h = 1; h <= kHoles; h++) s << " " << ScoreTable[p][h];
        s << "\n";
    }
    s << "stars";
    for (float a : Star_a) s << " " << a;
    return s.str();
}

// The line of key replaced (the key and the blank after it start the line).
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
    const size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
}

// A star-hunt game saved by player 1 on hole 10 of course 1 with the first
// of the hole's three stars still waiting and two taken off, after nine
// holes played (some below 0).
std::string StarHuntSave() {
    std::string s = SavedGameText(10, 1, 1, 2, 3);
    s = WithLine(s, "GameType", "GameType \t 2");
    s = WithLine(s, "Player_Strikes[1]", "Player_Strikes[1] \t -1");
    s = WithLine(s, "ScoreTable[1]", "ScoreTable[1] \t -2 -1 0 1 -3 2 -1 0 -2 30 30 30 30 30 30 30 30 30");
    s = WithLine(s, "Star_a00", "Star_a00 \t 1.000000");
    return s;
}

class RefusedSaveTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        CreatePrefsFolder();
        holes_.Hole(1, 10, 3);
    }
    std::string SavePath() const { return home_.prefsFolder() + ".0"; }
    std::string RefusedPath() const { return home_.prefsFolder() + ".0.refused"; }
    // The game as the menu left it before the last run, then one start.
    void StartFromTheMenusValues() {
        ResetPlayGlobals();
        Current_theme = 3;
        GameType = 3;
        CurrentHOLE = 1;
        GameState = kStateStart;
        GameStep();
    }
    bool AnyScoreFile() const {
        for (const auto& e : std::filesystem::directory_iterator(home_.prefsFolder()))
            if (e.path().extension() == ".score") return true;
        return false;
    }

    HoleFileFolder holes_;
};

}  // namespace

TEST_F(RefusedSaveTest, EveryRefusedFileStartsTheGameAsWithNone) {
    ASSERT_TRUE(holes_.ok());
    StartFromTheMenusValues();
    ASSERT_EQ(GameState, kStateLoadMenu);
    const std::string none = PlayValues();

    const std::string good = StarHuntSave();
    WriteFile(SavePath(), good);
    StartFromTheMenusValues();
    ASSERT_EQ(GameState, kStateStartGame) << "the file the cases spoil is a good one";
    ASSERT_EQ(SaveGameExists(), 1);
    std::string strokePlay = WithLine(good, "GameType", "GameType \t 1");
    strokePlay = WithLine(strokePlay, "Star_a00", "Star_a00 \t 0.000000");
    strokePlay = WithLine(strokePlay, "Player_Strikes[1]", "Player_Strikes[1] \t 2");
    strokePlay = WithLine(strokePlay, "ScoreTable[1]", "ScoreTable[1] \t 2 3 4 1 3 2 5 3 2 30 30 30 30 30 30 30 30 30");
    WriteFile(SavePath(), strokePlay);
    ASSERT_EQ(SaveGameExists(), 1) << "and so is the same game in stroke play";

    // The tester's file: all three stars still on the green, yet strokes off.
    std::string allWaiting = good;
    for (const char* star : {"Star_a01", "Star_a02"})
        allWaiting = WithLine(allWaiting, star, std::string(star) + " \t 1.000000");

    struct Case {
        const char* why;
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        // The reproduction: the hole has three stars, in slots 0 to 2.
        {"a star the hole does not have", WithLine(good, "Star_a05", "Star_a05 \t 1.000000"),
         "Star_a05 holds a star the hole does not have"},
        // Strokes go below 0 only by stars taken: two here, the third waits.
        {"more strokes off than the hole has stars", WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t -4"),
         "player 1 has 4 strokes taken off, more than the 2 stars taken of the hole's 3"},
        {"strokes off by the most stars any hole holds",
         WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t -10"), "more than the 2 stars taken"},
        {"strokes off by every star while one still waits",
         WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t -3"), "3 strokes taken off, more than the 2"},
        {"strokes off with every star still waiting", allWaiting,
         "player 1 has 1 stroke taken off, more than the 0 stars taken of the hole's 3"},
        {"more off between two players than stars taken",
         WithLine(WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t -2"), "Player_Strikes[3]",
                  "Player_Strikes[3] \t -1"),
         "player 3 has 1 stroke taken off (3 with the players before), more than the 2 stars taken"},
        {"a star between gone and waiting", WithLine(good, "Star_a01", "Star_a01 \t 0.500000"),
         "Star_a01 holds a state between gone and waiting"},
        {"a star in stroke play", WithLine(strokePlay, "Star_a00", "Star_a00 \t 1.000000"), "only the star game has"},
        {"strokes below 0 in stroke play", WithLine(strokePlay, "Player_Strikes[1]", "Player_Strikes[1] \t -1"),
         "below 0"},
        {"another header", "Zibro mini Zezu scores" + good.substr(good.find('\n')), "header"},
        {"a NUL byte", WithLine(good, "GameType", std::string("GameType \t 2\0", 13)), "NUL"},
        {"a file larger than any save", good + std::string(1 << 20, '#'), "larger"},
        {"a value out of range", WithLine(good, "CurrentHOLE", "CurrentHOLE \t 19"), "out of range"},
        {"a line cut short", WithLine(good, "BallPosition", "BallPosition \t 1 2"), "fewer numbers"},
        {"a line with more than its numbers", WithLine(good, "strokeforce", "strokeforce \t 3 4"),
         "more than its numbers"},
        {"a missing line", WithLine(good, "Star_a14", ""), "no Star_a14 line"},
        {"nobody playing", WithLine(good, "Player_Active[1]", "Player_Active[1] \t 0"), "no player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::filesystem::remove_all(RefusedPath());
        WriteFile(SavePath(), c.text);
        testing::internal::CaptureStderr();
        StartFromTheMenusValues();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(PlayValues(), none);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("the game starts without it"), std::string::npos) << said;
        EXPECT_EQ(ReadFile(RefusedPath()), c.text) << "kept as it was";
        EXPECT_FALSE(std::filesystem::exists(SavePath()));
    }

    // Files that are no saved game's text at all.
    const struct {
        const char* why;
        std::function<void()> make;
        const char* said;
    } kinds[] = {
        {"a folder", [this] { std::filesystem::create_directories(SavePath() + "/inside"); }, "it is a directory"},
        {"a link to itself", [this] { ASSERT_EQ(symlink(".0", SavePath().c_str()), 0); }, "cannot be opened"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.why);
        std::filesystem::remove_all(RefusedPath());
        k.make();
        testing::internal::CaptureStderr();
        StartFromTheMenusValues();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(PlayValues(), none);
        EXPECT_NE(said.find(k.said), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(RefusedPath())));
    }
    EXPECT_FALSE(AnyScoreFile()) << "no game was played, so no card was written";

    // At the bounds the stars taken give, the file is taken: a star rising
    // away counts as taken, and the strokes off may be shared out.
    for (const std::string& fits : {WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t -2"),
                                    WithLine(good, "Star_a02", "Star_a02 \t 5.500000"),
                                    WithLine(WithLine(WithLine(good, "Star_a00", "Star_a00 \t 1.010000"),
                                                      "Player_Strikes[1]", "Player_Strikes[1] \t -2"),
                                             "Player_Strikes[2]", "Player_Strikes[2] \t -1"),
                                    WithLine(allWaiting, "Player_Strikes[1]", "Player_Strikes[1] \t 0")}) {
        WriteFile(SavePath(), fits);
        StartFromTheMenusValues();
        EXPECT_EQ(GameState, kStateStartGame);
    }
}

// The file passed every check at the start, but what the game finds when it
// loads the hole refuses it (it was changed on disk meanwhile): nothing of it
// stays, and the game goes back to the menu with the values it had.
TEST_F(RefusedSaveTest, AFileRefusedOnceTheHoleIsLoadedGoesBackToTheMenu) {
    InBuildFolder data;  // the real course and its hole of three stars
    ASSERT_TRUE(data.ok());
    const std::string good = StarHuntSave();
    WriteFile(SavePath(), good);
    StartFromTheMenusValues();
    ASSERT_EQ(GameState, kStateStartGame);

    WriteFile(SavePath(), WithLine(good, "Star_a05", "Star_a05 \t 1.000000"));
    testing::internal::CaptureStderr();
    GameStep();  // loads the course and the hole
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Star_a05 holds a star the hole does not have"), std::string::npos) << said;
    EXPECT_EQ(GameState, kStateLeaveGame);
    EXPECT_EQ(CurrentHOLE, 1);
    EXPECT_EQ(Current_theme, 3);
    EXPECT_EQ(GameType, 3);
    EXPECT_NE(PlayState, kPlayAiming) << "no saved ball was put back";
    GameStep();
    EXPECT_EQ(GameState, kStateLoadMenu);
    EXPECT_FALSE(AnyScoreFile());
}
