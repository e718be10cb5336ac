// The decisions of the play overlay, apart from its drawing: the HUD
// buttons and the pause menu's actions, the score panel's rows and cells,
// the verdict after a stroke and the credit rolls' scroll.
#ifndef ZIBRO_FRONTEND_HUDLOGIC_H
#define ZIBRO_FRONTEND_HUDLOGIC_H

extern int HudHoverId;         // button under the pointer, 0 none
extern int HudClickId;         // button clicked this frame, 0 none
extern int StrokeVerdictPick;  // 1..5, drawn anew each time the play HUD is drawn
extern int EffectsTex;         // developer toggle: the render textures on screen

// The pointer in overlay units (900 by 500), whole-number arithmetic.
int HudPointerX();
int HudPointerY();
// Hit test of one button (strict edges): hover and leave sounds once each,
// a press consumed and remembered in HudClickId.
void HudButton(int id, int x1, int y1, int x2, int y2);

// The pause menu's optional buttons: the next hole before hole 18, save and
// quit while aiming.
bool PauseHasNextHole();
bool PauseHasSaveAndQuit();
// The pause menu's buttons and their actions (once per frame while Pause is 1).
void PauseMenuInput();

// Score panel: the active players in order, and their count.
int ScorePanelRows(int rows[4]);
// The text of player p's cell for a hole, and the row total up to the
// current hole (30 for each unplayed hole counted, as the table shows it).
void ScorePanelCell(int p, int hole, char* text, int size);
int ScorePanelTotal(int p);

// The verdict after a stroke: the text number and its style.
enum class VerdictStyle { Rainbow, Waving, Green };
struct Verdict {
    int text;
    VerdictStyle style;
};
Verdict StrokeVerdict(int strokes, int par, int pick);

// The hint in the corner of play: the key that switches to the free camera
// (C, as the main loop reads it), or why there is no island view on the
// holes that refuse it.
const char* CameraHint();
// The free camera's own hint, naming the same key.
const char* FreeCameraHint();

// The end-of-course rolls: the scroll of time T (and whether T restarts),
// and where credit line k (from 0) sits.
float CreditScroll(float* timer);
int CreditLineY(int k, float scroll);

#endif
