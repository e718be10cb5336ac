// The saved game: every global round-trips, the prop keys and their
// matrices, the two read modes, and a table of crafted files that are either
// refused as a whole (set aside, nothing touched) or read in full; files from
// another system's line ends, aims of many turns, stars against the reloaded
// hole, and files that are there but cannot be read.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HoleFileFolder.h"
#include "PlayFixture.h"
#include "game/SaveGame.h"

namespace {

class SaveGameTest : public PlayFixture {
protected:
    void SetUp() override {
        PlayFixture::SetUp();
        Init_RiBody_Elements();
        box_ = DynCreateBox(PhysicsWorld, 1, 1, 1, nullptr);
    }
    void TearDown() override {
        DynReleaseCollision(PhysicsWorld, box_);
        Init_RiBody_Elements();
        PlayFixture::TearDown();
    }
    DynBody* Body(float x) {
        DynBody* b = DynCreateBody(PhysicsWorld, box_);
        const float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, x, 2.1234567f, -x, 1};
        DynBodySetMatrix(b, m);
        return b;
    }
    std::string SavePath() const { return home_.prefsFolder() + ".0"; }
    static float BodyX(DynBody* b) {
        float m[16];
        DynBodyGetMatrix(b, m);
        return m[12];
    }

    DynCollision* box_ = nullptr;
};

// 0 to one past the stroke cap, different for every player and hole.
int Strokes(int p, int h) { return (p * 7 + h) % (kStrokeCap + 2); }

void SetEveryGlobal() {
    Shoot_Angle = -123.25f;
    strokeforce = 42.5f;
    CurrentHOLE = 7;
    Current_theme = 4;
    GameType = 2;
    CurrentPlayer = 3;
    SetVector3(BallPosition, 1.5f, -2.25f, 3.125f);
    for (int p = 1; p <= kMaxPlayers; p++) {
        Player_Active[p] = p % 2;
        Player_Played[p] = p > 2;
        Player_Done[p] = p == 4;
        Player_Strikes[p] = p + 10;
        Player_Strikes_Left[p] = 7 - p;
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = Strokes(p, h);
        SetVector3(Player_PREV[p], p * 1.5f, p * -0.5f, p * 3.0f);
    }
    for (int i = 0; i < kMaxStars; i++) Star_a[i] = i % 3 == 0 ? 0 : 1 + i * 0.25f;
}

// The stars the reloaded hole sets waiting before the saved game is read
// over it: here every slot holds one.
void ReloadedHoleStars() {
    for (float& a : Star_a) a = 1;
}

}  // namespace

TEST_F(SaveGameTest, EveryGlobalComesBackAndTheFileIsResumedOnce) {
    for (int i = 0; i < 12; i++) Hull_Body[i] = Body(static_cast<float>(i));
    Hull_Count = 12;
    Crabs_Body[0] = Body(50);
    Crabs_Body[1] = nullptr;  // an empty slot writes nothing
    Crabs_Body[2] = Body(52);
    Crabs_Count = 3;
    Tiki_Body[0] = Body(70);
    Tiki_Count = 1;
    SetEveryGlobal();
    SaveGame();

    const std::string text = ReadFile(SavePath());
    EXPECT_EQ(text.rfind("Zibro mini Zezu save file zivizaRavav \nCrabs00 \t 0.000000 0.000000 -1.000000", 0), 0u);
    for (const char* key :
         {"Hull00 \t", "Hull09 \t", "Hull10 \t", "Hull11 \t", "Crabs02 \t", "Tiki00 \t", "CurrentHOLE \t 7\n",
          "ScoreTable[2] \t 15 16", "Player_PREV4 \t 6.000000 -2.000000 12.000000\n", "Star_a14 \t 4.500000\n",
          "Player_Strikes_Left[4] \t 3\n"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_EQ(text.find("Crabs01"), std::string::npos);
    EXPECT_EQ(text.find("Hull12"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "\n \n");

    // Scramble everything, move the props, then resume.
    ResetPlayGlobals();
    for (int i = 0; i < 12; i++) {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 99, 99, 99, 1};
        DynBodySetMatrix(Hull_Body[i], m);
    }
    {
        HoleFileFolder holes;  // the saved hole's file, with a star for every slot
        holes.Hole(4, 7, kMaxStars);
        LoadSaveGame(0);
        EXPECT_EQ(CurrentHOLE, 7);
        EXPECT_EQ(Current_theme, 4);
        EXPECT_EQ(GameType, 2);
        EXPECT_EQ(CurrentPlayer, 1) << "the light read takes the course only";
        EXPECT_EQ(SaveGameExists(), 1) << "and keeps the file";
    }

    ReloadedHoleStars();
    LoadSaveGame(1);
    EXPECT_EQ(SaveGameExists(), 0) << "a saved game is resumed once";
    const float shoot = Shoot_Angle, force = strokeforce;
    EXPECT_EQ(shoot, 236.75f) << "-123.25 within one turn";
    EXPECT_EQ(force, 42.5f);
    EXPECT_EQ(CurrentPlayer, 3);
    EXPECT_EQ(BallPosition[2], 3.125f);
    for (int p = 1; p <= kMaxPlayers; p++) {
        EXPECT_EQ(Player_Active[p], p % 2);
        EXPECT_EQ(Player_Strikes[p], p + 10);
        EXPECT_EQ(ScoreTable[p][18], Strokes(p, 18));
    }
    for (int i = 0; i < 12; i++) {
        float m[16];
        DynBodyGetMatrix(Hull_Body[i], m);
        EXPECT_NEAR(m[12], static_cast<float>(i), 1e-6) << i;
        EXPECT_NEAR(m[13], 2.123457f, 1e-6) << "six decimals";
        EXPECT_NEAR(m[2], -1, 1e-6);
    }
}

TEST_F(SaveGameTest, StarsPlayersAndScoresRoundTripExactlyAsWritten) {
    SetEveryGlobal();
    SaveGame();
    ResetPlayGlobals();
    ReloadedHoleStars();
    LoadSaveGame(1);
    for (int i = 0; i < kMaxStars; i++) EXPECT_FLOAT_EQ(Star_a[i], i % 3 == 0 ? 0 : 1 + i * 0.25f) << i;
    for (int p = 1; p <= kMaxPlayers; p++) {
        EXPECT_EQ(Player_Played[p], p > 2 ? 1 : 0);
        EXPECT_EQ(Player_Done[p], p == 4 ? 1 : 0);
        EXPECT_EQ(Player_Strikes_Left[p], 7 - p);
        EXPECT_FLOAT_EQ(Player_PREV[p][1], p * -0.5f);
        for (int h = 1; h <= kHoles; h++) ASSERT_EQ(ScoreTable[p][h], Strokes(p, h));
    }
}

namespace {

// The file with the line of `key` replaced by `line` ("" drops it), or with
// `line` added before the closing line when no line has that key.
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
    const size_t at = key.empty() ? std::string::npos : text.find("\n" + key + " ");
    if (at == std::string::npos) return text.insert(text.size() - 2, line.empty() ? "" : line + "\n");
    const size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
}

}  // namespace

TEST_F(SaveGameTest, ACraftedFileIsRefusedWholeAndSetAside) {
    SetEveryGlobal();  // player 3 of 1 and 3 on hole 7 of course 4, in the star game
    SaveGame();
    const std::string good = ReadFile(SavePath());
    // The same game in stroke play, which has no stars.
    std::string strokePlay = WithLine(good, "GameType", "GameType \t 1");
    for (int i = 0; i < kMaxStars; i++) {
        char line[32];
        std::snprintf(line, sizeof line, "Star_a%02d \t 0.000000", i);
        strokePlay = WithLine(strokePlay, std::string(line, 8), line);
    }
    std::string nul = good;
    nul.replace(nul.find("CurrentHOLE \t 7\n"), 16, std::string("CurrentHOLE \t 3\0 junk 99\n", 26));
    const std::string rotated = " 0 0 -1 0 0 1 0 0 1 0 0 0 ";
    struct Case {
        const char* why;
        std::string text;
        const char* said = nullptr;  // what the message names, when the case is about it
    };
    const Case cases[] = {
        {"a game type the menu never starts", WithLine(good, "GameType", "GameType \t 4"), "GameType"},
        {"a NUL inside a line", nul, "line 4 holds a NUL byte"},
        {"a star in stroke play", WithLine(strokePlay, "Star_a05", "Star_a05 \t 1.000000"), "Star_a05"},
        {"strokes below 0 in stroke play", WithLine(strokePlay, "Player_Strikes[1]", "Player_Strikes[1] \t -1"),
         "below 0"},
        {"a hole below 0 in stroke play",
         WithLine(strokePlay, "ScoreTable[4]", "ScoreTable[4] \t -1 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4"), "below 0"},
        {"more stars off than a hole holds", WithLine(good, "Player_Strikes[3]", "Player_Strikes[3] \t -16"),
         "Player_Strikes[3]"},
        {"a hole more stars below 0 than it holds",
         WithLine(good, "ScoreTable[1]", "ScoreTable[1] \t 4 4 -16 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4"), "ScoreTable[1]"},
        {"a file larger than any saved game", good + std::string(1 << 20, '#'), "larger"},
        {"a star state far out of range", WithLine(good, "Star_a03", "Star_a03 \t 1e30")},
        {"a star state below none", WithLine(good, "Star_a03", "Star_a03 \t -1")},
        {"a ball far outside the world", WithLine(good, "BallPosition", "BallPosition \t 1e30 0 0")},
        {"a ball just outside the world", WithLine(good, "BallPosition", "BallPosition \t 0 0 300.5")},
        {"a player's last ball outside the world", WithLine(good, "Player_PREV2", "Player_PREV2 \t 0 -400 0")},
        {"nobody playing", WithLine(WithLine(good, "Player_Active[1]", "Player_Active[1] \t 0"), "Player_Active[3]",
                                    "Player_Active[3] \t 0")},
        {"a current player past the table", WithLine(good, "CurrentPlayer", "CurrentPlayer \t 9")},
        {"a hole past the course", WithLine(good, "CurrentHOLE", "CurrentHOLE \t 19")},
        {"no course", WithLine(good, "Current_theme", "Current_theme \t 0")},
        {"an unknown game type", WithLine(good, "GameType", "GameType \t 17")},
        {"a score two past the cap",
         WithLine(good, "ScoreTable[2]", "ScoreTable[2] \t 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 32"), nullptr},
        {"a score row cut short", WithLine(good, "ScoreTable[1]", "ScoreTable[1] \t 1 2 3")},
        {"strokes past any int", WithLine(good, "Player_Strikes[1]", "Player_Strikes[1] \t 99999999999999")},
        {"more strokes left than a round earns",
         WithLine(good, "Player_Strikes_Left[2]", "Player_Strikes_Left[2] \t 85")},
        {"an active flag that is no flag", WithLine(good, "Player_Active[2]", "Player_Active[2] \t 7")},
        {"a power past full", WithLine(good, "strokeforce", "strokeforce \t 100.5")},
        {"an aim that is no number", WithLine(good, "Shoot_Angle", "Shoot_Angle \t nan")},
        {"a line with more than its values", WithLine(good, "Shoot_Angle", "Shoot_Angle \t 12.5 junk")},
        {"a last ball that is not finite", WithLine(good, "Player_PREV1", "Player_PREV1 \t inf 0 0")},
        {"a prop far outside the world", WithLine(good, "Hull03", "Hull03 \t" + rotated + "1e30 0 0 1")},
        {"a prop matrix that is no rotation", WithLine(good, "Hull03", "Hull03 \t 0 0 -9 0 0 1 0 0 1 0 0 0 3 0 0 1")},
        {"a prop matrix cut short", WithLine(good, "Hull03", "Hull03 \t 1 0 0 0 0 1 0 0 0 0 1 0 66 0")},
        {"a missing line", WithLine(good, "Star_a14", "")},
        {"a missing current player", WithLine(good, "CurrentPlayer", "")},
        {"a file cut in the middle", good.substr(0, good.size() / 2)},
        {"another header", "Zibro mini Zezu scores" + good.substr(good.find('\n'))},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ResetPlayGlobals();
        CurrentHOLE = 2;
        SetVector3(BallPosition, 4, 5, 6);
        Star_a[3] = 1;
        WriteFile(SavePath(), c.text);
        std::remove((home_.prefsFolder() + ".0.refused").c_str());

        testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadSaveGame(1));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("The saved game was refused: "), std::string::npos) << said;
        if (c.said) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        EXPECT_EQ(CurrentHOLE, 2);
        EXPECT_EQ(Current_theme, 1);
        EXPECT_EQ(CurrentPlayer, 1);
        EXPECT_EQ(BallPosition[0], 4);
        EXPECT_EQ(Star_a[3], 1);
        EXPECT_EQ(ScoreTable[2][1], kStrokeCap);
        EXPECT_EQ(SaveGameExists(), 0) << "the game starts as if there were none";
        EXPECT_EQ(ReadFile(home_.prefsFolder() + ".0.refused"), c.text) << "kept unchanged under another name";

        // The light read at start-up and the check on its own refuse it alike.
        WriteFile(SavePath(), c.text);
        EXPECT_FALSE(LoadSaveGame(0));
        EXPECT_EQ(Current_theme, 1);
        WriteFile(SavePath(), c.text);
        EXPECT_EQ(SaveGameExists(), 0);
        EXPECT_EQ(ReadFile(home_.prefsFolder() + ".0.refused"), c.text);
    }
}

TEST_F(SaveGameTest, AFileAtItsLimitsIsReadWholeAndUnknownLinesSkipped) {
    for (int i = 0; i < 3; i++) Crabs_Body[i] = Body(static_cast<float>(i));
    Crabs_Count = 3;
    Hull_Body[0] = Body(10);
    Hull_Body[1] = nullptr;
    Hull_Count = 2;
    SetEveryGlobal();
    SaveGame();
    const std::string m16 = " 1 0 0 0 0 1 0 0 0 0 1 0 77 0 0 1";
    std::string text = ReadFile(SavePath());
    text = WithLine(text, "Crabs01", "Crabs01 \t" + m16);
    text = WithLine(text, "Crabs02", "Crabs02 \t 0 0 -1 0 0 1 0 0 1 0 0 0 -400 -400 400 1");  // frozen past the edge
    for (const std::string& line : {"Crabs05 \t" + m16,                                       // past the hole's count
                                    "Hull01 \t" + m16,                                        // no body there
                                    "Tiki19 \t" + m16,                                        // no tiki at all
                                    "Crabs25 \t" + m16,  // past any table: no key of the file
                                    std::string(1000, 'k'), std::string("what \t 1")})
        text = WithLine(text, "", line);
    text = WithLine(text, "BallPosition", "BallPosition \t -300 300 300");
    text = WithLine(text, "Player_Strikes[1]", "Player_Strikes[1] \t 31");
    text = WithLine(text, "Player_Strikes[2]", "Player_Strikes[2] \t -15");  // every star of a full hole taken off
    text = WithLine(text, "ScoreTable[1]", "ScoreTable[1] \t -15 -2 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    text = WithLine(text, "Player_Strikes_Left[3]", "Player_Strikes_Left[3] \t 84");
    text = WithLine(text, "ScoreTable[3]", "ScoreTable[3] \t 31 0 31 0 31 0 31 0 31 0 31 0 31 0 31 0 31 0");
    text = WithLine(text, "Star_a02", "Star_a02 \t 5.010000");
    WriteFile(SavePath(), text);

    const float hull0 = BodyX(Hull_Body[0]);
    ResetPlayGlobals();
    ReloadedHoleStars();
    ASSERT_TRUE(LoadSaveGame(1));
    EXPECT_FLOAT_EQ(BodyX(Crabs_Body[1]), 77);
    EXPECT_FLOAT_EQ(BodyX(Crabs_Body[2]), -400);
    EXPECT_FLOAT_EQ(BodyX(Hull_Body[0]), hull0);
    EXPECT_EQ(BallPosition[0], -300);
    EXPECT_EQ(Player_Strikes[1], 31);
    EXPECT_EQ(Player_Strikes[2], -15);
    EXPECT_EQ(ScoreTable[1][1], -15);
    EXPECT_EQ(Player_Strikes_Left[3], 84);
    EXPECT_EQ(ScoreTable[3][17], 31);
    EXPECT_FLOAT_EQ(Star_a[2], 5.01f);
    EXPECT_EQ(CurrentPlayer, 3);
    EXPECT_EQ(CurrentHOLE, 7);
    EXPECT_EQ(SaveGameExists(), 0) << "resumed once";

    // Saved on a title card, the turn may rest on one who sits out: it goes
    // to the next player who plays (1 and 3 play here).
    for (const auto& turn : {std::pair<int, int>{2, 3}, {4, 1}}) {
        WriteFile(SavePath(), WithLine(text, "CurrentPlayer", "CurrentPlayer \t " + std::to_string(turn.first)));
        ReloadedHoleStars();
        ASSERT_TRUE(LoadSaveGame(1));
        EXPECT_EQ(CurrentPlayer, turn.second);
    }
}

// A file whose lines end in "\r\n" reads as the same file with "\n".
TEST_F(SaveGameTest, AFileWithCarriageReturnsReadsAsItsLines) {
    SetEveryGlobal();
    SaveGame();
    std::string crlf;
    for (char c : ReadFile(SavePath())) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteFile(SavePath(), crlf);
    ResetPlayGlobals();
    ReloadedHoleStars();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadSaveGame(1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(CurrentHOLE, 7);
    EXPECT_EQ(Current_theme, 4);
    EXPECT_EQ(CurrentPlayer, 3);
    EXPECT_EQ(BallPosition[2], 3.125f);
    for (int h = 1; h <= kHoles; h++) EXPECT_EQ(ScoreTable[2][h], Strokes(2, h));
    EXPECT_FLOAT_EQ(Star_a[14], 4.5f);
}

// Any finite aim comes back within one turn, where aiming by its small steps
// still turns the shot.
TEST_F(SaveGameTest, TheAimComesBackWithinOneTurn) {
    SetEveryGlobal();
    SaveGame();
    const std::string good = ReadFile(SavePath());
    const struct {
        const char* angle;
        float want;  // -1: anywhere in the turn
    } cases[] = {{"1e30", -1}, {"-1e30", -1}, {"725.5", 5.5f},   {"-90", 270},
                 {"360", 0},   {"-720", 0},   {"-0.0000001", 0}, {"359.5", 359.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        WriteFile(SavePath(), WithLine(good, "Shoot_Angle", std::string("Shoot_Angle \t ") + c.angle));
        ResetPlayGlobals();
        ReloadedHoleStars();
        ASSERT_TRUE(LoadSaveGame(1));
        EXPECT_GE(Shoot_Angle, 0.0f);
        EXPECT_LT(Shoot_Angle, 360.0f);
        if (c.want >= 0) {
            EXPECT_FLOAT_EQ(Shoot_Angle, c.want);
        }
        EXPECT_NE(Shoot_Angle + 0.2f, Shoot_Angle) << "the finest aiming step still turns it";
    }
}

// Stars come back only on stars the hole has: one saved where the hole has
// none would keep the cup covered for good. Before the hole is loaded the
// file is checked against the stars the hole's file places, and once it is
// loaded against the stars it holds.
TEST_F(SaveGameTest, StarsComeBackOnlyOnTheHolesStars) {
    SetEveryGlobal();
    for (float& a : Star_a) a = 0;
    Star_a[0] = 1;     // waiting
    Star_a[2] = 2.5f;  // touched, rising away
    SaveGame();        // Star_a01 is 0: taken
    const std::string text = ReadFile(SavePath());

    const auto holeWith = [](int stars) {
        ResetPlayGlobals();
        for (int i = 0; i < stars; i++) Star_a[i] = 1;
    };
    HoleFileFolder holes;
    holes.Hole(4, 7, 3, 2);  // two more markers without a triangle place no star
    ASSERT_EQ(SaveGameExists(), 1);
    holeWith(3);
    ASSERT_TRUE(LoadSaveGame(1));
    EXPECT_EQ(Star_a[0], 1);
    EXPECT_EQ(Star_a[1], 0);
    EXPECT_EQ(Star_a[2], 2.5f);

    // The same file over a hole with two stars: refused by its file, or by
    // the hole as it was loaded, and nothing of it is taken.
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "against the loaded hole" : "against the hole's file");
        WriteFile(SavePath(), text);
        holes.Hole(4, 7, loaded ? 3 : 2);
        holeWith(2);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loaded ? LoadSaveGame(1) : SaveGameExists() != 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("Star_a02 holds a star the hole does not have"), std::string::npos) << said;
        EXPECT_EQ(Star_a[2], 0);
        EXPECT_EQ(Star_a[1], 1) << "nothing of it is taken";
        EXPECT_EQ(CurrentPlayer, 1);
        EXPECT_EQ(Current_theme, 1);
        EXPECT_EQ(SaveGameExists(), 0);
        EXPECT_EQ(ReadFile(home_.prefsFolder() + ".0.refused"), text);
    }
}

// A saved game that is there but cannot be read is refused with a message
// and kept aside, never taken for no save and replaced by the next one.
TEST_F(SaveGameTest, ASaveThatCannotBeReadIsRefusedAndKept) {
    const std::string refused = home_.prefsFolder() + ".0.refused";
    struct Case {
        const char* why;
        std::function<void()> make;
        const char* said;
    };
    const Case cases[] = {
        {"a link to itself", [this] { ASSERT_EQ(symlink(".0", SavePath().c_str()), 0); }, "cannot be opened"},
        {"a folder", [this] { ASSERT_EQ(mkdir(SavePath().c_str(), 0755), 0); }, "it is a directory"},
        {"no permission to read",
         [this] {
             WriteFile(SavePath(), "the player's own save\n");
             ASSERT_EQ(chmod(SavePath().c_str(), 0), 0);
         },
         "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.why) == "no permission to read" && geteuid() == 0) continue;  // root reads anything
        std::filesystem::remove_all(refused);
        c.make();
        testing::internal::CaptureStderr();
        EXPECT_EQ(SaveGameExists(), 0);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find(".0.refused"), std::string::npos) << said;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(refused))) << "kept";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(SavePath())));

        SetEveryGlobal();
        SaveGame();
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(refused))) << "the next save leaves it";
        ResetPlayGlobals();
        ReloadedHoleStars();
        EXPECT_TRUE(LoadSaveGame(1));
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(refused))) {
            EXPECT_EQ(chmod(refused.c_str(), 0600), 0);
        }
    }
}

TEST_F(SaveGameTest, NoFileChangesNothing) {
    CurrentHOLE = 4;
    EXPECT_FALSE(LoadSaveGame(1));
    EXPECT_FALSE(LoadSaveGame(0));
    EXPECT_EQ(CurrentHOLE, 4);
    EXPECT_EQ(SaveGameExists(), 0);
}

// A save that cannot be written is never lost in silence: the pause menu's
// "save and quit" keeps the game, paused, with the reason for the screen and
// a line on stderr naming the file; once the way is clear it saves and quits.
// The ways are blocked so that root is stopped as well.
TEST_F(SaveGameTest, ASaveThatCannotBeWrittenKeepsTheGameAndSaysWhy) {
    const struct {
        const char* why;
        std::function<void()> block, clear;
        const char* error;
    } cases[] = {
        {"a folder in the file's place", [this] { std::filesystem::create_directories(SavePath() + "/holding"); },
         [this] { std::filesystem::remove_all(SavePath()); }, std::strerror(EISDIR)},
        {"a file in the folder's place",
         [this] {
             std::filesystem::remove_all(home_.path() + "/.config");
             WriteFile(home_.path() + "/.config", "a file");
         },
         [this] { std::filesystem::remove(home_.path() + "/.config"); }, std::strerror(ENOTDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.block();
        SetEveryGlobal();
        Player_Active[1] = 1;
        GameState = kStateSaveAndQuit;  // as the pause menu's button leaves it
        Pause = 0;
        QuitGame = 0;
        testing::internal::CaptureStderr();
        GameStep();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(QuitGame, 0) << "the game goes on";
        EXPECT_EQ(GameState, kStatePlaying);
        EXPECT_EQ(Pause, 1) << "back in the pause menu";
        EXPECT_EQ(CurrentHOLE, 7) << "with the game as it was";
        EXPECT_NE(SaveGameError.find(c.error), std::string::npos) << SaveGameError;
        EXPECT_NE(said.find(SavePath()), std::string::npos) << said;
        EXPECT_NE(said.find(c.error), std::string::npos) << said;

        c.clear();
        GameState = kStateSaveAndQuit;
        Pause = 0;
        GameStep();
        EXPECT_EQ(QuitGame, 1);
        EXPECT_EQ(SaveGameError, "");
        ResetPlayGlobals();
        ReloadedHoleStars();
        EXPECT_TRUE(LoadSaveGame(1)) << "saved once the way was clear";
        EXPECT_EQ(CurrentHOLE, 7);
    }
}
