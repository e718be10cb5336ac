/*
 * Turns pointer, key and score state held in the game's globals into button hits, state changes,
 * table text and text positions. PauseMenuInput clears HudClickId, offers its buttons to
 * HudButton, then acts on the id a press left behind. HudHoverId lasts between frames, so the
 * hover sound marks entry and does not repeat while the pointer rests.
 */
#include "frontend/HudLogic.h"

#include <SDL/SDL.h>

#include <cstdio>

#include "game/GameState.h"
#include "game/Input.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/SaveGame.h"
#include "game/Scores.h"
#include "game/Sound.h"

int HudHoverId = 0;
int HudClickId = 0;
int StrokeVerdictPick = 1;
int EffectsTex = 0;

// Multiplying before dividing keeps precision: pointer 600 in a window 1200 wide gives 600 * 900 /
// 1200 = 450. A size of zero divides by 1 instead.
int HudPointerX() { return MouseX * 900 / (SCREENwidth > 0 ? SCREENwidth : 1); }
int HudPointerY() { return MouseY * 500 / (SCREENheight > 0 ? SCREENheight : 1); }

void HudButton(int id, int x1, int y1, int x2, int y2) {
    const int px = HudPointerX(), py = HudPointerY();
    if (x1 < px && px < x2 && y1 < py && py < y2) {
        if (HudHoverId != id) Play_sound(kSfxButton1, 100, 128, 20000);
        HudHoverId = id;
        if (MouseButtonDown == 1) {
            Play_sound(kSfxWhoosh, 100, 128, 40000);
            // Marks the press as used, so a button tested later in the frame cannot take it too.
            MouseButtonDown = -1;
            HudClickId = id;
        }
    } else if (HudHoverId == id) {
        Play_sound(kSfxButton2, 100, 128, 20000);
        HudHoverId = 0;
    }
}

bool PauseHasNextHole() { return CurrentHOLE < 18; }
bool PauseHasSaveAndQuit() { return PlayState == kPlayAiming; }

void PauseMenuInput() {
    HudClickId = 0;
    // The boxes overlap by one unit because the edges are strict: y 229 belongs to button 1, y 230
    // to button 2.
    HudButton(1, 322, 169, 578, 230);
    if (PauseHasNextHole()) HudButton(2, 322, 229, 578, 290);
    HudButton(3, 322, 289, 578, 350);
    if (PauseHasSaveAndQuit()) HudButton(4, 322, 349, 578, 410);
    if (HudClickId != 0 || LastKey == 27) SaveGameError.clear();  // a failed save's reason shows until then
    if (HudClickId == 1 || LastKey == 27) {
        LastKey = 0;
        Pause = 0;
        SDL_ShowCursor(0);
    } else if (HudClickId == 2 && PauseHasNextHole()) {
        Pause = 0;
        PlayState = kPlayNextHole;
        SDL_ShowCursor(0);
    } else if (HudClickId == 3) {
        Pause = 0;
        GameState = kStateLeaveGame;
        SDL_ShowCursor(0);
        SaveScoreTable();
    } else if (HudClickId == 4 && PauseHasSaveAndQuit()) {
        Pause = 0;
        GameState = kStateSaveAndQuit;
    }
}

int ScorePanelRows(int rows[4]) {
    int n = 0;
    for (int p = 1; p <= kMaxPlayers; p++)
        if (Player_Active[p] == 1) rows[n++] = p;
    return n;
}

namespace {

// A hole marked unplayed that still counts: one the player could not play
// for want of strokes in the challenge game.
bool OutOfStrokes(int p, int hole) {
    return GameType == kStrokeAllowance && hole > CurrentHOLE && ScoreTable[p][hole] == kStrokeCap &&
           Player_Strikes_Left[p] == 0;
}

}  // namespace

void ScorePanelCell(int p, int hole, char* text, int size) {
    const int s = ScoreTable[p][hole];
    if (s != kStrokeCap)
        std::snprintf(text, static_cast<size_t>(size), "%i", s);
    else if (hole <= CurrentHOLE || OutOfStrokes(p, hole))
        std::snprintf(text, static_cast<size_t>(size), "X");
    else
        std::snprintf(text, static_cast<size_t>(size), "-");
}

// Agrees with the cells: a later hole shown as "-" adds nothing, one shown as "X" adds kStrokeCap.
int ScorePanelTotal(int p) {
    int total = 0;
    for (int hole = 1; hole <= kHoles; hole++) {
        if (hole <= CurrentHOLE)
            total += ScoreTable[p][hole];
        else if (OutOfStrokes(p, hole))
            total += kStrokeCap;
    }
    return total;
}

const char* CameraHint() {
    const bool noIslandView = Current_theme == 4 && (CurrentHOLE == 4 || CurrentHOLE == 9 || CurrentHOLE == 14);
    return noIslandView ? "island view not available" : FreeCameraHint();
}

const char* FreeCameraHint() { return "C change camera view"; }

// The order matters: one stroke gives 54 even on a par 2, where it is also one under. On a par 4,
// strokes 2, 3, 4 and 5 give 57, 56, 55 and 58; 6 or more give 59 to 63 by pick, and a pick out of
// range counts as 1.
Verdict StrokeVerdict(int k, int par, int pick) {
    if (k < 2) return {54, VerdictStyle::Rainbow};
    if (k == par) return {55, VerdictStyle::Rainbow};
    if (k == par - 1) return {56, VerdictStyle::Waving};
    // Two or more under par: the best of the named verdicts (there is no
    // text for three under, which a long hole allows).
    if (k <= par - 2) return {57, VerdictStyle::Waving};
    if (k == par + 1) return {58, VerdictStyle::Green};
    return {58 + (pick >= 1 && pick <= 5 ? pick : 1), VerdictStyle::Green};
}

// Holds at 0 until the timer passes 6, then moves 20 units per timer unit. Past 1500 (timer 81)
// the timer restarts, but this call still returns the old scroll.
float CreditScroll(float* timer) {
    float scroll = (*timer - 6) * 20;
    if (scroll < 0) scroll = 0;
    if (scroll > 1500) *timer = 0;
    return scroll;
}

int CreditLineY(int k, float scroll) { return static_cast<int>(500 - scroll + 25.0f * k); }
