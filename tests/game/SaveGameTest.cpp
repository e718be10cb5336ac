// The saved game: every global round-trips, the prop keys and their
// matrices, the two read modes, and hostile files that must load what is
// valid and touch nothing else.
#include <cmath>
#include <string>
#include <vector>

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
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = p * 100 + h;
        SetVector3(Player_PREV[p], p * 1.5f, p * -0.5f, p * 3.0f);
    }
    for (int i = 0; i < kMaxStars; i++) Star_a[i] = i % 3 == 0 ? 0 : 1 + i * 0.25f;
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
    for (const char* key : {"Hull00 \t", "Hull09 \t", "Hull10 \t", "Hull11 \t", "Crabs02 \t", "Tiki00 \t",
                            "CurrentHOLE \t 7\n", "ScoreTable[2] \t 201 202", "Player_PREV4 \t 6.000000 -2.000000 12.000000\n",
                            "Star_a14 \t 4.500000\n", "Player_Strikes_Left[4] \t 3\n"})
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
    LoadSaveGame(0);
    EXPECT_EQ(CurrentHOLE, 7);
    EXPECT_EQ(Current_theme, 4);
    EXPECT_EQ(GameType, 2);
    EXPECT_EQ(CurrentPlayer, 1) << "the light read takes the course only";
    EXPECT_EQ(SaveGameExists(), 1) << "and keeps the file";

    LoadSaveGame(1);
    EXPECT_EQ(SaveGameExists(), 0) << "a saved game is resumed once";
    const float shoot = Shoot_Angle, force = strokeforce;
    EXPECT_EQ(shoot, -123.25f);
    EXPECT_EQ(force, 42.5f);
    EXPECT_EQ(CurrentPlayer, 3);
    EXPECT_EQ(BallPosition[2], 3.125f);
    for (int p = 1; p <= kMaxPlayers; p++) {
        EXPECT_EQ(Player_Active[p], p % 2);
        EXPECT_EQ(Player_Strikes[p], p + 10);
        EXPECT_EQ(ScoreTable[p][18], p * 100 + 18);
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
    LoadSaveGame(1);
    for (int i = 0; i < kMaxStars; i++) EXPECT_FLOAT_EQ(Star_a[i], i % 3 == 0 ? 0 : 1 + i * 0.25f) << i;
    for (int p = 1; p <= kMaxPlayers; p++) {
        EXPECT_EQ(Player_Played[p], p > 2 ? 1 : 0);
        EXPECT_EQ(Player_Done[p], p == 4 ? 1 : 0);
        EXPECT_EQ(Player_Strikes_Left[p], 7 - p);
        EXPECT_FLOAT_EQ(Player_PREV[p][1], p * -0.5f);
        for (int h = 1; h <= kHoles; h++) ASSERT_EQ(ScoreTable[p][h], p * 100 + h);
    }
}

TEST_F(SaveGameTest, AHostileFileLoadsWhatIsValidAndNothingElse) {
    for (int i = 0; i < 3; i++) Crabs_Body[i] = Body(static_cast<float>(i));
    Crabs_Count = 3;
    Hull_Body[0] = Body(10);
    Hull_Body[1] = nullptr;
    Hull_Count = 2;
    const std::string m16 = " 1 0 0 0 0 1 0 0 0 0 1 0 77 0 0 1\n";
    const std::vector<std::string> lines = {
        "Zibro mini Zezu save file zivizaRavav \n",
        "Crabs01 \t" + m16,                      // valid
        "Crabs05 \t" + m16,                      // past the table's count
        "Crabs12 \t" + m16,                      // past its room
        "Hull01 \t" + m16,                       // no body there
        "Tiki19 \t" + m16,                       // no tiki at all
        "Hull00 \t 1 0 0 0 0 1 0 0 0 0 1 0 66 0\n",  // cut short
        "Hull00 \t 1 0 0 0 0 1 0 0 0 0 1 0 nan 0 0 1\n",
        "CurrentPlayer \t 9\n",
        "CurrentHOLE \t 99\n",
        "Current_theme \t 0\n",
        "GameType \t 17\n",
        "ScoreTable[1] \t 1 2 3\n",             // truncated
        "ScoreTable[5] \t 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
        "ScoreTable[2] \t 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4\n",  // valid
        "Player_PREV1 \t inf 0 0\n",
        "BallPosition \t 1 2\n",
        "Player_Strikes[1] \t 99999999999999\n",  // held to a size no total overflows with
        "Player_Done[0] \t 1\n",
        "Star_a15 \t 1\n",
        "Shoot_Angle \t 12.5 junk\n",
        std::string(1000, 'k') + "\n",
        "strokeforce \t",                          // the file ends here
    };
    std::string text;
    for (const std::string& l : lines) text += l;
    WriteFile(SavePath(), text);

    ResetPlayGlobals();
    SetVector3(Player_PREV[1], 1, 2, 3);
    SetVector3(BallPosition, 4, 5, 6);
    Shoot_Angle = 8;
    strokeforce = 9;
    const float crab2 = BodyX(Crabs_Body[2]), hull0 = BodyX(Hull_Body[0]);
    LoadSaveGame(1);

    EXPECT_FLOAT_EQ(BodyX(Crabs_Body[1]), 77);
    EXPECT_FLOAT_EQ(BodyX(Crabs_Body[2]), crab2);
    EXPECT_FLOAT_EQ(BodyX(Hull_Body[0]), hull0);
    EXPECT_EQ(CurrentPlayer, 1);
    EXPECT_EQ(CurrentHOLE, 1);
    EXPECT_EQ(Current_theme, 1);
    EXPECT_EQ(GameType, 1);
    EXPECT_EQ(ScoreTable[1][1], kStrokeCap);
    EXPECT_EQ(ScoreTable[2][18], 4);
    EXPECT_EQ(Player_PREV[1][0], 1);
    EXPECT_EQ(BallPosition[0], 4);
    EXPECT_EQ(Player_Strikes[1], 100000);
    EXPECT_EQ(Player_Done[0], 0);
    EXPECT_EQ(Shoot_Angle, 8) << "a line with more than its pattern is not used";
    EXPECT_EQ(strokeforce, 9);
    EXPECT_EQ(SaveGameExists(), 0);
}

TEST_F(SaveGameTest, NoFileChangesNothing) {
    CurrentHOLE = 4;
    LoadSaveGame(1);
    LoadSaveGame(0);
    EXPECT_EQ(CurrentHOLE, 4);
    EXPECT_EQ(SaveGameExists(), 0);
}
