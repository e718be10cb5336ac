// The balls and the golfer placed on the course.
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/Characters.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/PlayView.h"
#include "render/SceneParts.h"
#include "render/Shaders.h"

// Colour 1 gives object slot 10 and 2 to 6 give 12 to 16; 0 tells callers to draw no ball object.
int BallSlotOfColour(int colour) {
    if (colour == 1) return 10;
    if (colour >= 2 && colour <= 6) return colour + 10;
    return 0;
}

// Fills sizes in rising order and returns how many; the array needs room for six. At distance 32
// play gets 0.46 and 0.69, while the hole end screen gets five shells, up to 0.8. From 40 on, play
// gets none.
int FurShells(int holeEndScreen, float eyeDistance, float* sizes) {
    int n = 0;
    if (holeEndScreen == 1) sizes[n++] = 0.23f;
    if (eyeDistance < 40) sizes[n++] = 0.46f;
    if (holeEndScreen == 1) sizes[n++] = 0.57f;
    if (eyeDistance < 35) sizes[n++] = 0.69f;
    if (holeEndScreen == 1) sizes[n++] = 0.8f;
    if (eyeDistance < 30) sizes[n++] = 0.92f;
    return n;
}

int CurrentBallSlot() {
    const int player = CurrentPlayer >= 1 && CurrentPlayer <= kMaxPlayers ? CurrentPlayer : 1;
    return BallSlotOfColour(Player_Ball[player]);
}

void DrawBallModel() {
    const int slot = CurrentBallSlot();
    if (slot) DrawObject(slot);
}

void DrawOtherBalls() {
    // Translucent balls are still depth tested but write no depth, so they do not hide what is
    // drawn after them.
    glDepthMask(GL_FALSE);
    for (int p = 1; p <= kMaxPlayers; p++) {
        if (!Player_Played[p] || p == CurrentPlayer) continue;
        const float* at = Player_PREV[p];
        glColor4f(1, 1, 1, 0.3f);
        glPushMatrix();
        glTranslatef(at[0], at[1] + 0.03f, at[2]);
        glRotatef(3 * AnimAngle, 0, 1, 0);
        const int slot = BallSlotOfColour(Player_Ball[p]);
        if (slot) DrawObjectTextured(slot);
        glPopMatrix();
        glColor4f(1, 1, 1, 1);
        // Added even when the colour has no object slot.
        AddShadowBlob(at[0], at[1], at[2], 1);
    }
    glDepthMask(GL_TRUE);
}

// Draws the golfer once per shell size from the arrays UpdateCharacter last filled, without posing
// it again.
void DrawGolferFur() {
    if (Pause == 2 || gamedetails < 4 || !GolferVisible()) return;
    float sizes[6];
    const int n = FurShells(HoleEndScreen, GolferEyeDistance, sizes);
    glPushMatrix();
    ApplyGolferTransform();
    UseShader(12);
    for (int i = 0; i < n; i++) {
        SetFurSize(sizes[i]);
        DrawCharacter(0);
    }
    StopShader();
    glPopMatrix();
}

// Only mode 1 advances the animation, uses the shader and adds the shadow. Other modes redraw the
// last pose, so a further pass in the same frame does not speed the golfer up.
void DrawPlayerGolfer(int mode) {
    if (Pause == 2) return;
    if (GolferVisible()) {
        if (mode == 1) glDisable(GL_CULL_FACE);
        glColor4f(GolferTint[0], GolferTint[1], GolferTint[2], 1);
        glPushMatrix();
        ApplyGolferTransform();
        if (mode == 1) {
            BlendGolferStance();
            // The frame rate is counted before play starts; a 0 would stop
            // the animation rather than divide by zero.
            if (Pause == 0 && FramesPerSecond > 0) UpdateCharacter(1.0f / FramesPerSecond);
            UseShader(9);
        }
        DrawCharacter(0);
        if (mode == 1) StopShader();
        glPopMatrix();
        glColor4f(1, 1, 1, 1);
    }
    // Outside the visibility test: a hidden golfer still casts its shadow, except at Pause 2.
    if (mode == 1) AddShadowBlob(GolferPosition[0], GolferPosition[1], GolferPosition[2], 6);
}
