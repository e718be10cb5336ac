// The play overlay's decisions without a display: HUD buttons, the pause
// menu, score-panel cells and totals, verdicts and the credit roll.
#include <gtest/gtest.h>

#include <string>

#include "../game/TempHome.h"
#include "SoundRecorder.h"
#include "frontend/HudLogic.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "program/MainLoop.h"

namespace {

// Each test sets the game's global state by hand, calls one decision function from HudLogic.h and
// checks its return value, the globals it changed, the sounds recorded or the score file left
// behind. The fixture puts the globals the tests share back to a known start: paused on hole 5,
// aiming, with no input pending. Input is passed through globals too, so a test moves the mouse or
// sets a key before the call that reads it.
class HudLogic : public ::testing::Test {
protected:
    // The window is set to the HUD's own 900 by 500 size, so mouse positions in the tests equal
    // HUD coordinates unless a test changes the size.
    void SetUp() override {
        SCREENwidth = 900;
        SCREENheight = 500;
        MouseX = MouseY = 0;
        MouseButtonDown = 0;
        LastKey = 0;
        HudHoverId = HudClickId = 0;
        Pause = 1;
        GameState = kStatePlaying;
        PlayState = kPlayAiming;
        CurrentHOLE = 5;
        GameType = 1;
    }
    // Leaves the button at 1, a press nobody has handled yet; HudButton turns it to -1 when it
    // takes the click.
    void Click(int x, int y) {
        MouseX = x;
        MouseY = y;
        MouseButtonDown = 1;
    }
    TempHome home_;
    SoundRecorder sound_;
};

TEST_F(HudLogic, ButtonEnterClickLeave) {
    MouseX = 450;
    MouseY = 200;
    HudButton(1, 322, 169, 578, 230);
    // The pointer has not moved, so this second call must add no sound: effect 12 belongs to
    // entering, not to every frame of hovering.
    HudButton(1, 322, 169, 578, 230);
    EXPECT_EQ(sound_.effects(), std::vector<int>({12}));
    MouseButtonDown = 1;
    HudButton(1, 322, 169, 578, 230);
    EXPECT_EQ(HudClickId, 1);
    EXPECT_EQ(MouseButtonDown, -1);
    EXPECT_EQ(sound_.played.back(), (PlayedEffect{1, 128, 40000}));
    sound_.clear();
    MouseX = 322;  // the edge is outside
    HudButton(1, 322, 169, 578, 230);
    HudButton(1, 322, 169, 578, 230);
    EXPECT_EQ(sound_.effects(), std::vector<int>({13}));
    EXPECT_EQ(HudHoverId, 0);
    // Window pixels scale to the 900 by 500 screen: (646, 400) in a 1800 by
    // 1000 window is (323, 200).
    SCREENwidth = 1800;
    // Without scaling, (646, 400) would miss the button, whose far corner is (578, 230), so the
    // hover below proves the conversion.
    SCREENheight = 1000;
    MouseX = 646;
    MouseY = 400;
    HudButton(1, 322, 169, 578, 230);
    EXPECT_EQ(HudHoverId, 1);
}

TEST_F(HudLogic, PauseMenuByState) {
    struct Case {
        int hole, playState;
        int x, y;  // the click, or -1 for Esc
        int pause, gameState, wantPlayState;
        bool scoresWritten;
    };
    const Case cases[] = {
        {5, kPlayAiming, 450, 200, 0, kStatePlaying, kPlayAiming, false},      // resume
        {5, kPlayAiming, -1, -1, 0, kStatePlaying, kPlayAiming, false},        // Esc resumes
        {5, kPlayAiming, 450, 260, 0, kStatePlaying, kPlayNextHole, false},    // next hole
        {18, kPlayAiming, 450, 260, 1, kStatePlaying, kPlayAiming, false},     // no next hole on 18
        {5, kPlayAiming, 450, 320, 0, kStateLeaveGame, kPlayAiming, true},     // leave
        {5, kPlayAiming, 450, 380, 0, kStateSaveAndQuit, kPlayAiming, false},  // save and quit
        {5, kPlayRolling, 450, 380, 1, kStatePlaying, kPlayRolling, false},    // only while aiming
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once per test, not per case; without this call the Pause,
        // GameState, key and mouse values of one case would leak into the next.
        SetUp();
        CurrentHOLE = c.hole;
        PlayState = c.playState;
        Player_Active[1] = 1;
        Current_theme = 2;
        GameType = 1;
        CreatePrefsFolder();
        const std::string scores = home_.prefsFolder() + "2-1.score";
        // A score file left by an earlier case would make the existence check below pass or fail
        // wrongly.
        std::remove(scores.c_str());
        if (c.x < 0)
            LastKey = 27;
        else
            Click(c.x, c.y);
        PauseMenuInput();
        EXPECT_EQ(Pause, c.pause) << c.hole << " " << c.y;
        EXPECT_EQ(GameState, c.gameState) << c.y;
        EXPECT_EQ(PlayState, c.wantPlayState) << c.y;
        FILE* f = std::fopen(scores.c_str(), "r");
        EXPECT_EQ(f != nullptr, c.scoresWritten) << c.y;
        if (f) std::fclose(f);
    }
    // The comma operator sets the hole before the call, so 17 is checked as the last hole with a
    // successor.
    EXPECT_FALSE((CurrentHOLE = 18, PauseHasNextHole()));
    EXPECT_TRUE((CurrentHOLE = 17, PauseHasNextHole()));
}

TEST_F(HudLogic, ScorePanelCellsAndTotals) {
    for (int p = 1; p <= kMaxPlayers; p++) {
        Player_Active[p] = p != 2;
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = kStrokeCap;
    }
    int rows[4];
    // Player 2 is inactive, so the rows close up to players 1, 3 and 4, and the second row is
    // player 3.
    ASSERT_EQ(ScorePanelRows(rows), 3);
    EXPECT_EQ(rows[1], 3);
    CurrentHOLE = 3;
    ScoreTable[1][1] = 2;
    ScoreTable[1][2] = 4;
    struct Case {
        int gameType, strokesLeft, hole;
        const char* text;
    };
    const Case cases[] = {
        {1, 5, 1, "2"}, {1, 5, 3, "X"},  // this hole not yet scored
        {1, 5, 4, "-"}, {3, 5, 4, "-"},  // a later hole
        {3, 0, 4, "X"},                  // out of strokes: counted
        {2, 0, 4, "-"},                  // only the challenge counts it
    };
    char text[16];
    for (const Case& c : cases) {
        GameType = c.gameType;
        Player_Strikes_Left[1] = c.strokesLeft;
        ScorePanelCell(1, c.hole, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.gameType << " hole " << c.hole;
    }
    GameType = 1;
    // Holes 1 and 2 give 2 and 4, the current hole 3 still holds the cap of 30, and later holes
    // add nothing: 36.
    EXPECT_EQ(ScorePanelTotal(1), 2 + 4 + 30);
    GameType = 3;
    Player_Strikes_Left[1] = 0;
    // Out of strokes in game type 3, the 15 holes from 4 to 18 count at the cap as well: 36 + 450
    // = 486.
    EXPECT_EQ(ScorePanelTotal(1), 2 + 4 + 30 + 15 * 30);
    // A score of 30 entered on a played hole prints as X and counts 30.
    CurrentHOLE = 18;
    GameType = 1;
    EXPECT_EQ(ScorePanelTotal(3), 18 * 30);
}

TEST_F(HudLogic, StrokeVerdicts) {
    struct Case {
        // The pick matters from two over par on, where the cases follow text = 58 + pick: 5
        // strokes on par 3 with pick 3 gives 61, and pick 1 gives 59.
        int strokes, par, pick, text;
        VerdictStyle style;
    };
    const Case cases[] = {
        {1, 1, 3, 54, VerdictStyle::Rainbow},  // a hole in one beats par
        {1, 2, 3, 54, VerdictStyle::Rainbow}, {1, 4, 3, 54, VerdictStyle::Rainbow},
        {3, 3, 3, 55, VerdictStyle::Rainbow}, {2, 3, 3, 56, VerdictStyle::Waving},
        {3, 5, 3, 57, VerdictStyle::Waving},  {2, 5, 3, 57, VerdictStyle::Waving},  // three under
        {4, 3, 3, 58, VerdictStyle::Green},   {5, 3, 3, 61, VerdictStyle::Green},
        {9, 3, 5, 63, VerdictStyle::Green},   {9, 3, 1, 59, VerdictStyle::Green},
    };
    for (const Case& c : cases) {
        const Verdict v = StrokeVerdict(c.strokes, c.par, c.pick);
        EXPECT_EQ(v.text, c.text) << c.strokes << " on par " << c.par;
        EXPECT_EQ(v.style, c.style) << c.strokes << " on par " << c.par;
    }
}

TEST_F(HudLogic, CreditRollScrollsAndRestarts) {
    // The samples fit 20 pixels per unit of time after a wait of 6: 16 gives (16 - 6) * 20 = 200,
    // while 3 is held at 0.
    float t = 3;
    EXPECT_EQ(CreditScroll(&t), 0);
    t = 16;
    EXPECT_EQ(CreditScroll(&t), 200);
    EXPECT_EQ(CreditLineY(0, 200), 300);
    EXPECT_EQ(CreditLineY(4, 200), 400);
    t = 81.5f;
    // The call that resets the time still returns the old position, (81.5 - 6) * 20 = 1510; the
    // restart shows from the next call.
    EXPECT_EQ(CreditScroll(&t), 1510);
    EXPECT_EQ(t, 0) << "the roll starts again past 1500";
}

}  // namespace
