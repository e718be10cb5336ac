// The top-level state machine: the state table with and without a saved
// game, what a paused step still does, the click that ends the wait after a
// hole, the values every step advances and the wraps of the tick counters.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/Headless.h"
#include "game/Hole.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/TempHome.h"
#include "program/GameStep.h"
#include "program/MainLoop.h"
#include "support/SavedGameText.h"

namespace {

// A state value with no meaning: a step does only its common work.
constexpr int kIdleState = 4242;

class GameStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreatePrefsFolder();  // in the fresh home, with the saved game's place
        GameState = kIdleState;
        QuitGame = 0;
        Pause = 0;
        PlayState = 1;
        MouseButtonDown = 0;
        LastKey = 0;
        GameType = 1;
        CurrentHOLE = 5;
        CurrentPlayer = 3;
        for (int p = 0; p <= kMaxPlayers; p++) Player_Strikes_Left[p] = 0;
        PanelTimer = 0;
        AnimAngle = 0;
        BlurAlpha = BlurAlphaGoal = 0;
        FlagLift = CloudShift = TransUniform = HoleCoverPulse = 0;
        ElementTick = FanSoundTick = FanPuffTick = 0;
        for (int k = 0; k < 3; k++) {
            CameraTarget[k] = CameraGoalTarget[k] = CameraEye[k] = CameraGoalEye[k] = 0;
            BallPosition[k] = HolePosition[k] = 0;
        }
        CameraFov = CameraGoalFov = 50;
    }
    void WriteSavedGame() { WriteFile(home_.prefsFolder() + ".0", SavedGameText(1, 1, 0, 5, 0)); }

    TempHome home_;
    HeadlessLoader loader_;
};

}  // namespace

TEST_F(GameStateTest, StartGoesToTheMenuOrStraightBackIntoASavedGame) {
    GameState = kStateStart;
    gamedetails = 3;
    GameStep();
    EXPECT_EQ(GameState, kStateLoadMenu);
    EXPECT_EQ(gamedetails, 0) << "a machine without shader programs plays at detail level 0";

    WriteSavedGame();
    GameState = kStateStart;
    GameStep();
    EXPECT_EQ(GameState, kStateStartGame) << "a saved game skips the menu";

    // One that fails its checks is set aside: the game starts as without one.
    std::string bad = SavedGameText(1, 1, 0, 5, 0);
    bad.replace(bad.find("BallPosition \t 0.000000"), 23, "BallPosition \t 1e30");
    WriteFile(home_.prefsFolder() + ".0", bad);
    GameState = kStateStart;
    GameStep();
    EXPECT_EQ(GameState, kStateLoadMenu);
    EXPECT_EQ(ReadFile(home_.prefsFolder() + ".0.refused"), bad) << "kept as it was, under another name";
}

TEST_F(GameStateTest, WalkThroughMenuGameAndBack) {
    GameState = kStateLoadMenu;
    GameStep();
    EXPECT_EQ(GameState, kStateMenu);
    for (int i = 0; i < 16; i++) {
        const float expected = (i % 5 == 0) ? (i == 15 ? 1.0f : 0.0001f) : 0.0f;
        EXPECT_FLOAT_EQ(ModelviewMatrix[i], expected) << i;
    }
    GameStep();
    EXPECT_EQ(GameState, kStateMenu) << "the menu logic decides when to leave";

    // The menu starts a game: one step loads everything and starts player 1
    // on the current hole's title card.
    GameState = kStateStartGame;
    DisplayListCount = 500;
    BallLostSteps = 7;
    PlayState = 3;
    GameStep();
    EXPECT_EQ(GameState, kStatePlaying);
    EXPECT_EQ(CurrentPlayer, 1);
    EXPECT_EQ(BallLostSteps, 0);
    EXPECT_EQ(PlayState, -1);
    EXPECT_EQ(ObjectTable[2].FirstGroup, 2) << "every old display list is gone: the sky's groups come first";
    GameStep();
    EXPECT_EQ(GameState, kStatePlaying);

    // Leaving play frees the lists and the world, then reloads the menu.
    DisplayListCount = 40;
    GameState = kStateLeaveGame;
    GameStep();
    EXPECT_EQ(GameState, kStateLoadMenu);
    EXPECT_EQ(DisplayListCount, 1);
    EXPECT_EQ(QuitGame, 0);
}

TEST_F(GameStateTest, QuitStatesEndTheMainLoop) {
    for (int state : {kStateQuit, kStateSaveAndQuit}) {
        QuitGame = 0;
        GameState = state;
        GameStep();
        EXPECT_EQ(QuitGame, 1) << state;
    }
    QuitGame = 0;
    GameState = kIdleState;
    GameStep();
    EXPECT_EQ(QuitGame, 0);
    EXPECT_EQ(GameState, kIdleState);
}

TEST_F(GameStateTest, PausedStepsFreezeTheWorld) {
    for (int pause : {1, 2}) {
        Pause = pause;
        GameState = kStateQuit;  // not even the dispatch runs
        Wind[0] = Wind[1] = Wind[2] = 3;
        PanelTimer = 1;
        AnimAngle = 10;
        CameraGoalTarget[0] = 100;
        CameraGoalFov = 80;
        BlurAlphaGoal = 1;
        ElementTick = 5;
        GameStep();
        EXPECT_EQ(Wind[0] + Wind[1] + Wind[2], 0) << pause;
        EXPECT_FLOAT_EQ(PanelTimer, 0.99f) << pause;
        EXPECT_FLOAT_EQ(AnimAngle, 10.1f) << pause;
        EXPECT_EQ(CameraTarget[0], 0) << pause;
        EXPECT_EQ(CameraFov, 50) << pause;
        EXPECT_EQ(BlurAlpha, 0) << pause;
        EXPECT_EQ(ElementTick, 5) << pause;
        EXPECT_EQ(QuitGame, 0) << pause;
        EXPECT_EQ(Pause, pause);
    }
}

TEST_F(GameStateTest, ClickAfterEveryPlayerFinishedMovesOnOrEndsTheGame) {
    struct Case {
        int pause, hole, type, strokesLeft, button;
        unsigned char key;
        int wantPause, wantPlayState;
    };
    const Case cases[] = {
        {2, 5, 1, 0, 1, 0, 0, 4},                                 // a click: next hole
        {2, 17, 1, 0, 0, 27, 0, 4},                               // Esc does the same
        {2, 18, 1, 0, 1, 0, 0, 100},                              // after hole 18: the end of the game, no hole 19
        {2, 5, 3, 0, 1, 0, 0, 100},                               // nobody has a stroke left
        {2, 5, 3, 2, 1, 0, 0, 4},    {2, 5, 1, 0, -1, 32, 2, 1},  // a held button or another key changes nothing
        {1, 5, 1, 0, 1, 27, 1, 1},                                // the in-game menu is not this wait
    };
    for (const Case& c : cases) {
        Pause = c.pause;
        PlayState = 1;
        CurrentHOLE = c.hole;
        GameType = c.type;
        Player_Strikes_Left[2] = c.strokesLeft;
        MouseButtonDown = c.button;
        LastKey = c.key;
        ElementTick = 0;
        GameStep();
        EXPECT_EQ(Pause, c.wantPause) << c.hole << " " << c.type;
        EXPECT_EQ(PlayState, c.wantPlayState) << c.hole << " " << c.type;
        if (c.wantPause == 0) {
            EXPECT_EQ(MouseButtonDown, -1);
            EXPECT_EQ(LastKey, 0);
            EXPECT_EQ(ElementTick, 1) << "the rest of the step runs at once";
        }
    }
}

TEST_F(GameStateTest, EveryStepEasesTheCameraAndAdvancesTheWorld) {
    CameraTarget[0] = 10;
    CameraGoalTarget[0] = 20;
    CameraEye[0] = 100;
    CameraGoalEye[0] = 200;
    CameraEye[1] = 100;
    CameraGoalEye[1] = 200;
    CameraEye[2] = -100;
    CameraGoalEye[2] = 0;
    CameraFov = 40;
    CameraGoalFov = 60;
    BlurAlpha = 1;
    BlurAlphaGoal = 0;
    PanelTimer = 0;
    AnimAngle = 359.95f;
    CloudShift = 0.99999f;
    TransUniform = 359.995f;
    HoleCoverPulse = 10;
    BallPosition[0] = 3;
    BallPosition[1] = 50;  // height does not count
    BallPosition[2] = 4;
    FlagLift = 5;
    GameStep();
    EXPECT_FLOAT_EQ(CameraTarget[0], 11);
    EXPECT_FLOAT_EQ(CameraEye[0], 104);
    EXPECT_FLOAT_EQ(CameraEye[1], 102);
    EXPECT_FLOAT_EQ(CameraEye[2], -96);
    EXPECT_FLOAT_EQ(CameraFov, 42);
    EXPECT_FLOAT_EQ(BlurAlpha, 0.99f);
    EXPECT_EQ(PanelTimer, 0) << "the panel timer stops at 0";
    EXPECT_NEAR(AnimAngle, 0.05f, 1e-3);
    EXPECT_NEAR(CloudShift, 0.00001f, 1e-5);
    EXPECT_NEAR(TransUniform, 0.003f, 1e-3);
    EXPECT_FLOAT_EQ(HoleCoverPulse, 9.5f);
    EXPECT_FLOAT_EQ(BallHoleDistance, 5);
    EXPECT_FLOAT_EQ(FlagLift, 5 + 10 * 0.015f) << "near the hole the flag rises toward 15";
    BallPosition[0] = 30;
    GameStep();
    EXPECT_FLOAT_EQ(FlagLift, (5 + 10 * 0.015f) * 0.9f) << "away from it the flag sinks";
}

TEST_F(GameStateTest, TickCountersWrap) {
    int maxElement = 0, maxSound = 0, maxPuff = 0;
    for (int n = 1; n <= 1000; n++) {
        GameStep();
        ASSERT_EQ(ElementTick, n % 201);
        ASSERT_EQ(FanSoundTick, n % 26);
        ASSERT_EQ(FanPuffTick, n % 16);
        maxElement = std::max(maxElement, ElementTick);
        maxSound = std::max(maxSound, FanSoundTick);
        maxPuff = std::max(maxPuff, FanPuffTick);
    }
    EXPECT_EQ(maxElement, 200);
    EXPECT_EQ(maxSound, 25);
    EXPECT_EQ(maxPuff, 15);
}
