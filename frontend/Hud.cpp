/*
 * Draws the 2D layer over the game's view in coordinates of 900 by 500: veils, play HUD, title,
 * verdict, pause menu, score table, credits and photo card. DrawOverlay chooses among them from
 * the game's global state, and later panels lie over earlier ones. MarkOverlayCover can run before
 * the scene to mark the pixels that opaque HUD panels will hide; the next DrawOverlay then has to
 * draw those panels, and clears the mark. Pictures come from the shared HudTextures table, which
 * LoadHudTextures fills and CopyPhotoTexture updates with the hole photo.
 */
#include "frontend/Hud.h"

#include <GL/gl.h>
#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/FrontEndTextures.h"
#include "frontend/HudLogic.h"
#include "frontend/MenuScene.h"
#include "frontend/PhotoSkins.h"
#include "frontend/Text.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/SaveGame.h"
#include "render/Characters.h"
#include "render/Flat2D.h"
#include "render/PlainTexture.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"

namespace {

struct HudTextureFile {
    int index;
    const char* path;
    int mode;
};

// Through the front end's texture call, which a run without a display replaces.
void Load(TextureRecord* record, const char* path, int mode) { FrontEndLoadTexture(record, path, mode); }

// Entries 6..9 are the players' default icons until their photos replace them.
void LoadHudTextureTable() {
    // Indexes are fixed meeting points: the drawing code below uses the same numbers, directly or
    // as a base plus an offset, so moving an entry means changing its users too.
    static const HudTextureFile kFiles[] = {
        {1, "./data/interface/holepar.tex", 4},      {2, "./data/interface/nameback.tex", 4},
        {40, "./data/interface/strike/ball.tex", 4}, {56, "./data/interface/pausebutton.tex", 4},
        {57, "./data/interface/pausepano.tex", 4},   {58, "./data/interface/scoretop.png", 4},
        {59, "./data/interface/scoregrid.jpg", 4},   {60, "./data/textures/mainflag.jpg", 4},
        {61, "./data/interface/cliche.jpg", 4},      {62, "./data/interface/clichephoto.jpg", 4},
        {63, "./data/interface/photofilter.png", 4}, {64, "./data/interface/star.png", 4},
        {65, "./data/interface/score1.tex", 4},      {66, "./data/interface/score2.tex", 3},
        {71, "./data/interface/score3.tex", 3},      {74, "./data/interface/gameover.png", 4},
        {75, "./data/interface/cross.png", 4},       {76, "./data/textures/mainflag2.jpg", 4},
    };
    for (const HudTextureFile& f : kFiles) Load(&HudTextures[f.index], f.path, f.mode);
    char path[64];
    for (int k = 1; k <= 4; k++) {
        std::snprintf(path, sizeof path, "./data/interface/custom%d.tex", k);
        Load(&HudTextures[5 + k], path, 4);
    }
    for (int c = 1; c <= 21; c++) {
        std::snprintf(path, sizeof path, "./data/interface/photo%d.tex", c);
        // Character c lands in entry 9 + c, that is 10 to 30, where DrawPortrait looks it up.
        Load(&HudTextures[9 + c], path, 4);
    }
    for (int k = 0; k <= 14; k++) {
        std::snprintf(path, sizeof path, "./data/interface/strike/%d.tex", k);
        // Fifteen steps of the power gauge in entries 41 to 55; DrawPlayHud adds a step of 0 to 14
        // to 41.
        Load(&HudTextures[41 + k], path, 4);
    }
    for (int k = 1; k <= 4; k++) {
        std::snprintf(path, sizeof path, "./data/interface/gt%d.tex", k);
        // Entries 67 to 70, read by the score panel as GameType + 66.
        Load(&HudTextures[66 + k], path, 4);
    }
}

void Bind(int n) {
    glActiveTexture(GL_TEXTURE0);
    // An index outside the table binds texture 0 instead of reading past the array.
    glBindTexture(GL_TEXTURE_2D, n >= 0 && n < kHudTextureCount ? HudTextures[n].id : 0);
}

// An untextured quad in the current colour.
void FlatQuad(float x1, float y1, float x2, float y2) {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
    glEnable(GL_TEXTURE_2D);
}

void BlackVeil(float alpha) {
    glColor4f(0, 0, 0, alpha);
    FlatQuad(0, 0, 900, 500);
    glColor4f(1, 1, 1, 1);
}

void BlackBars() {
    glColor4f(0, 0, 0, 1);
    FlatQuad(0, 0, 900, 45);
    FlatQuad(0, 455, 900, 500);
    glColor4f(1, 1, 1, 1);
}

// Bitmap text in one call: size, alignment and style. The font's white
// glyphs on black are added onto the picture; dark text darkens it instead.
void Text(float x, float y, const char* s, float size, bool centre, TextStyle style = TextStyle::Plain,
          bool dark = false) {
    SetFontSize(size);
    if (centre)
        SetTextAlignCenter();
    else
        SetTextAlignLeft();
    // Dark text multiplies the picture by one minus the glyph colour: a glyph at 0.8 leaves 0.2 of
    // what is there, and the black around it leaves the picture alone.
    if (dark)
        glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    switch (style) {
        case TextStyle::Plain: DrawText(x, y, s); break;
        case TextStyle::Wavy: DrawWavyText(x, y, s); break;
        case TextStyle::Rainbow: DrawRainbowText(x, y, s); break;
    }
    // The panels drawn between texts count on ordinary alpha blending, so it is put back after
    // each text.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

const char* Line(int n) { return n >= 0 && n < kGlobalTextSlots ? GlobalText[n] : ""; }

const char* CourseName() { return Line(Current_theme - 1); }

int ParOf(int hole) {
    // A course number out of range reads the pars of course 1. The hole is not checked here:
    // callers pass 1 to kHoles.
    const int theme = Current_theme >= 1 && Current_theme <= kThemeCount ? Current_theme : 1;
    // Each course takes 19 entries so that holes can count from 1: course 2, hole 3 is entry 41.
    return ParTable[theme * 19 + hole];
}

// Whether MarkOverlayCover marked this frame's hidden pixels, which the
// overlay then covers with the play HUD whatever the state of play.
bool CoverMarked = false;

// A screen-sized veil's draws in its scope leave out the pixels
// MarkOverlayCover marked: at depth 0 with the depth test "less", they fail
// where the depth is 0 and pass everywhere else.
class CoveredLeftOut {
public:
    // Remembers the mark as it was on entry, so the destructor undoes the depth state exactly when
    // the constructor set it.
    CoveredLeftOut() : on_(CoverMarked) {
        if (!on_) return;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_FALSE);
        glDepthRange(0, 0);
    }
    ~CoveredLeftOut() {
        if (!on_) return;
        glDepthRange(0, 1);
        glDepthFunc(GL_LEQUAL);  // the game's (SetGlDefaults)
        glDepthMask(GL_TRUE);
        // The overlay is drawn without a depth test; leaving it on would let the scene's depth
        // hide later panels.
        glDisable(GL_DEPTH_TEST);
    }
    // A copy would run the destructor a second time and reset the depth state while the first
    // object is still in use.
    CoveredLeftOut(const CoveredLeftOut&) = delete;
    CoveredLeftOut& operator=(const CoveredLeftOut&) = delete;

private:
    bool on_;
};

// The play HUD over the blurred view while a player aims, no developer
// view, no pause, no free camera.
bool PlayHudShown() { return DebugMode == 0 && PlayState == kPlayAiming && Pause == 0 && FreeCamera == 0; }

void DrawBlurVeil() {
    if (!ShadersEnabled()) return;
    glActiveTexture(GL_TEXTURE0);
    BindSceneTexture(1);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    const PlainTexturing plain;  // the whole screen: the cheaper program counts
    const CoveredLeftOut leftOut;
    glBegin(GL_QUADS);
    // Two quads meet at x 450, so the veil is stronger and tinted at both edges: a BlurAlpha of
    // 0.4 gives 0.6 there and 0.4 in the middle. The halves wind in opposite directions, so face
    // culling would drop one of them.
    for (int side = 0; side < 2; side++) {
        const float outer = side == 0 ? 0.0f : 900.0f, ou = side == 0 ? 0.0f : 1.0f;
        glColor4f(0.8f, 1, 1, 1.5f * BlurAlpha);
        glTexCoord2f(ou, 1);
        glVertex2f(outer, 0);
        glColor4f(1, 1, 1, BlurAlpha);
        glTexCoord2f(0.5f, 1);
        glVertex2f(450, 0);
        glTexCoord2f(0.5f, 0);
        glVertex2f(450, 500);
        glColor4f(0.8f, 1, 1, 1.5f * BlurAlpha);
        glTexCoord2f(ou, 0);
        glVertex2f(outer, 500);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
}

void DrawGlowVeil() {
    if (!ShadersEnabled()) return;
    BindSceneTexture(1);
    glEnable(GL_ALPHA_TEST);
    // Set before the early return, so that what is drawn after the veil starts from a threshold of
    // 0 whether there is a glow or not.
    glAlphaFunc(GL_GREATER, 0);
    // Without glow the veil is wholly transparent and the alpha test drops
    // every pixel of it: the screen-sized quad is not sent at all.
    if (BlurAlpha == 0) return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // DrawOverlay comes here only with BlurAlpha at 0 or below; its size is the strength, so -0.3
    // adds 0.3 of the blurred scene onto the picture.
    glColor4f(1, 1, 1, std::fabs(BlurAlpha));
    {
        const CoveredLeftOut leftOut;
        DrawQuad2D(0, 0, 900, 500, 0, 1, 1, 0);
    }
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void DrawDebugReadouts() {
    char s[64];
    SetTtfAlignLeft();
    SetFontSize(25);
    std::snprintf(s, sizeof s, "Triangles %d", TrianglesDrawn);
    DrawTtfTextShadowed(0.5f, s, 50, 110 + 30 * PassToggle, 14);
    std::snprintf(s, sizeof s, "(+) (-) Game details %d", gamedetails);
    DrawTtfTextShadowed(0.25f, s, 50, 170, 14);
    DrawTtfText(0.25f, UseFBO ? "(f) FBO active" : "(f) FBO inactive", 50, 200, 14);
    DrawTtfText(0.25f, DebugBoxes ? "(b) Debug boxs active" : "(b) Debug boxs hidden", 50, 215, 14);
    DrawTtfText(0.25f, EffectsTex ? "(t) Effects tex active" : "(t) Effects tex hidden", 50, 230, 14);
    DrawTtfText(0.25f, DynDebug ? "(n) Dyn debug active" : "(n) Dyn debug hidden", 50, 245, 14);
}

void DrawEffectsDebug() {
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glActiveTexture(GL_TEXTURE0);
    BindSceneTexture(1);
    // Rendered textures have their first row at the bottom, so v runs from 1 down to 0 to show
    // them upright, unlike the HUD pictures loaded from files.
    DrawQuad2D(700, 300, 890, 490, 0, 1, 1, 0);
    BindReflectionTexture(3);
    DrawQuad2D(700, 100, 890, 290, 0, 1, 1, 0);
}

// Turns about the screen's z axis as the HUD's tilted panels do: a positive
// angle turns towards the negative z axis.
void TiltAt(float x, float y, float degrees) {
    glTranslatef(x, y, 0);
    glRotatef(degrees, 0, 0, -1);
}

void DrawScaledHud(float x, float y, int n, float sx, float sy) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(sx, sy, 1);
    // Drawn about the origin after the translation, so scaling keeps the centre at x, y; a
    // negative factor mirrors the picture in place.
    DrawHudImage(0, 0, n);
    glPopMatrix();
}

// The portrait of player p as character `character`, or the player's photo.
void DrawPortrait(float x, float y, int p, int character, float sx, float sy, float photoSx, float photoSy) {
    // Checking p first keeps CustomIcon's index in range. Player 2 as character 12 shows the photo
    // in entry 7 when it has one, otherwise the portrait in entry 21.
    if (p >= 1 && p <= 4 && CustomIcon[p] == 1 && character >= 11 && character <= 15) {
        glPushMatrix();
        TiltAt(x, y, 2.5f);
        glScalef(photoSx, photoSy, 1);
        DrawPlayerPhotoIcon(0, 0, p + 5);
        glPopMatrix();
    } else {
        DrawScaledHud(x, y, character + 9, sx, sy);
    }
}

void DrawScorePanel() {
    int rows[4];
    const int n = ScorePanelRows(rows);
    // The panel grows by 50 for each player row and stays centred on y 184: two rows span 134 to
    // 234, four span 84 to 284.
    const float top = 184.0f - 25 * n, bottom = top + 50.0f * n;
    glColor4f(1, 1, 1, 1);
    DrawHudImageScaled(775, top - 5, GameType + 66, 0.6f + 0.01f * SinDeg(20 * AnimAngle));
    DrawHudImage(250, static_cast<int>(top), 57);
    glColor4f(1, 1, 1, 0.8f);
    Bind(59);
    // Repeats a quarter of the grid texture for each row, so the grid lines keep their height
    // whatever the number of players.
    DrawQuad2D(37, top + 77, 863, bottom + 90, 0, 0, 1, n * 0.25f);
    glColor4f(1, 1, 1, 1);
    Bind(58);
    DrawQuad2D(30, top + 35, 870, top + 90, 0, 0, 1, 1);
    DrawQuad2D(30, bottom + 84, 870, bottom + 144, 0, 0, 1, 1);

    char s[32];
    Text(480, 470, Line(21), 20, true, TextStyle::Wavy);
    Text(60, top - 18, CourseName(), 32, false, TextStyle::Wavy);
    Text(70, top + 51, Line(22), 20, true);
    int parTotal = 0;
    for (int hole = 1; hole <= kHoles; hole++) {
        std::snprintf(s, sizeof s, "%d", hole);
        // Hole columns run from about 124 for hole 1 to 779 for hole 18, which leaves room for the
        // total at 828. The par row uses the same formula, and the strokes below nearly the same.
        Text(85 + 38.55f * hole, top + 51, s, 20, true);
    }
    Text(70, bottom + 104, Line(23), 20, true);
    for (int hole = 1; hole <= kHoles; hole++) {
        std::snprintf(s, sizeof s, "%d", ParOf(hole));
        parTotal += ParOf(hole);
        Text(85 + 38.55f * hole, bottom + 104, s, 20, true);
    }
    std::snprintf(s, sizeof s, "%d", parTotal);
    Text(828, bottom + 104, s, 20, true, TextStyle::Wavy);

    for (int i = 0; i < n; i++) {
        const int p = rows[i];
        const float y0 = top + 113 + 48.0f * i;
        DrawPortrait(75, y0, p, Player_Char[p], 0.44f, 0.32f, 0.21f, 0.15f);
        if (Player_Strikes_Left[p] < 1) DrawHudImage(75, static_cast<int>(y0), 75);
        SetTtfAlignCenter();
        for (int hole = 1; hole <= kHoles; hole++) {
            ScorePanelCell(p, hole, s, sizeof s);
            DrawTtfText(0.7f, s, static_cast<int>(95 + 38.8f * hole), static_cast<int>(top + 100 + 48.0f * i), 14);
        }
        std::snprintf(s, sizeof s, "%d", ScorePanelTotal(p));
        Text(828, top + 100 + 48.0f * i, s, 32, true, TextStyle::Wavy);
        // Balls 1 to 6 show as the letters A to F, so ball 3 gives C; a number out of range counts
        // as ball 1.
        const int ball = Player_Ball[p] >= 1 && Player_Ball[p] <= 6 ? Player_Ball[p] : 1;
        const char letter[2] = {static_cast<char>('A' + ball - 1), 0};
        Text(45, top + 118 + 48.0f * i, letter, 20, true);
    }
}

void DrawScoreTableView() {
    // Swings between 0 and 1 with AnimAngle: at 90 degrees the camera looks at the tee, at 270 at
    // the hole, and at 0 halfway between.
    const float t = (SinDeg(AnimAngle) + 1) * 0.5f;
    for (int k = 0; k < 3; k++) CameraTarget[k] = t * TeePosition[k] + (1 - t) * HolePosition[k];
    CameraTarget[1] += 5;
    const float a = CosDeg(AnimAngle) * 45 + OrbitAngle + 90;
    // This view moves the game's own camera while it draws: the eye stays 50 away and 30 above the
    // target and sways 45 degrees to either side of the orbit angle.
    CameraEye[0] = CameraTarget[0] + SinDeg(a) * 50;
    CameraEye[1] = CameraTarget[1] + 30;
    CameraEye[2] = CameraTarget[2] + CosDeg(a) * 50;
    CameraGoalFov = 90;
    BlackVeil(0.4f);
    DrawScorePanel();
}

void DrawHoleTitle() {
    BlackBars();
    char s[300];
    glPushMatrix();
    TiltAt(200, 50, 2.5f);
    glScalef(0.8f, 0.8f, 1);
    DrawHudImage(0, 0, 57);
    DrawHudImageScaled(-55, 60, 57, 0.7f);
    Text(0, -18, CourseName(), 35, true);
    std::snprintf(s, sizeof s, "%s %i", Line(22), CurrentHOLE);
    Text(-55, 40, s, 40, true);
    glPopMatrix();
    glColor4f(1, 1, 1, 0.5f);
    Text(450, 470, Line(21), 18, true, TextStyle::Wavy);
    glColor4f(1, 1, 1, 1);
    // Drawn last, so the fade darkens the title and the bars along with the view.
    if (FadeAlpha > 0) BlackVeil(FadeAlpha);
}

// The character whose name and portrait the play HUD shows for player p.
int PlayHudModel(int p) { return CurrentCalModel >= 1 && CurrentCalModel <= 4 ? CurrentCalModel : p; }

// The play HUD's first pictures, in white: the hole panel, the name panel
// and the portrait. Most of their pixels are fully opaque.
void DrawPlayHudPanels(int p) {
    // Used by both MarkOverlayCover and DrawPlayHud, which have to draw the same pixels: a panel
    // that moved or changed between the two calls would uncover places where the scene was left
    // out.
    DrawScaledHud(64, 64, 1, 1.5f, 1);
    DrawHudImageScaled(165, 443, 2, 1.3f);
    DrawPortrait(65, 443, p, Player_Char[PlayHudModel(p)], 0.9f, 0.7f, 0.45f, 0.35f);
}

void DrawPlayHud(int p) {
    // Picked anew each time the play HUD is drawn, from 1 to 5. Once the HUD stops being drawn the
    // last pick stays, so DrawStrokeVerdict shows one steady text instead of a new one each frame.
    StrokeVerdictPick = std::rand() % 5 + 1;
    char s[300];
    glColor4f(1, 1, 1, 1);
    DrawPlayHudPanels(p);
    // Selects the name, as it does the portrait; the stroke counts below go by p itself.
    const int model = PlayHudModel(p);

    glPushMatrix();
    TiltAt(20, 57, 2.5f);
    glColor4f(0.8f, 0.8f, 0.8f, 1);
    std::snprintf(s, sizeof s, "%s %i", Line(23), HolePar);
    Text(0, -18, s, 15, false, TextStyle::Plain, true);
    glColor4f(1, 1, 1, 1);
    std::snprintf(s, sizeof s, "%s %i", Line(22), CurrentHOLE);
    Text(0, 3, s, 33, false);
    glPopMatrix();
    glPushMatrix();
    TiltAt(130, 434, 2.5f);
    Text(0, 0, Player_Name[model], 45, false);
    glPopMatrix();

    // Turns the force into one of 15 gauge pictures: 50 * 0.17 is 8.5, cut to 8, so entry 49 is
    // shown. From 83 upwards the result is held at 14, and negative values are raised to 0 on the
    // next line, which keeps the entry within 41 to 55.
    const int power = std::min(14, static_cast<int>(static_cast<int>(strokeforce) * 0.17f));
    DrawHudImage(825, 430, 41 + std::max(0, power));
    // The ball swells with the force: 0.6 of its size at 0, 0.68 at 50 and 0.76 at 100.
    DrawHudImageScaled(868, 375, 40, 0.6f + 0.0016f * strokeforce);
    std::snprintf(s, sizeof s, "%i", Player_Strikes[p]);
    Text(805, 375, s, 60, true);
    Text(815, 435, "strikes", 12, true);

    if (GameType == kStrokeAllowance) {
        // The negative width mirrors the hole panel for the right-hand corner, so no second
        // picture is needed.
        DrawScaledHud(900 - 64, 64, 1, -1.5f, 1);
        glPushMatrix();
        glTranslatef(840, 50, 0);
        glRotatef(10, 0, 0, 1);
        // The counter pulses on the last stroke and at 0. The two axes use different rates, so the
        // shape wobbles rather than just growing and shrinking.
        if (Player_Strikes_Left[p] < 2)
            glScalef(1 + 0.03f * SinDeg(50 * AnimAngle), 1 + 0.03f * SinDeg(64 * AnimAngle), 1);
        std::snprintf(s, sizeof s, "%i", Player_Strikes_Left[p]);
        Text(-8, -34, s, 70, true);
        Text(0, 30, "remaining", 20, true);
        Text(0, 50, Player_Strikes_Left[p] < 2 ? "strike" : "strikes", 20, true);
        glPopMatrix();
    } else if (GameType == kStarGame) {
        glPushMatrix();
        glTranslatef(840, 50, 0);
        glRotatef(10, 0, 0, 1);
        if (Star_count == 0) glScalef(1 + 0.03f * SinDeg(50 * AnimAngle), 1 + 0.03f * SinDeg(64 * AnimAngle), 1);
        DrawHudImageScaled(0, 0, 64, 0.8f);
        if (Star_count < 1) {
            Text(-8, -5, "exit open", 20, true);
        } else {
            std::snprintf(s, sizeof s, "%i", Star_count);
            Text(-8, -15, s, 38, true);
        }
        glPopMatrix();
    }
    glColor4f(1, 1, 1, 0.8f);
    Text(10, 10, CameraHint(), 14, false);
    glColor4f(1, 1, 1, 1);
}

void DrawFreeCameraBars() {
    BlackBars();
    Text(450, 20, "use mouse or arrow keys to move the camera", 18, true);
    glColor4f(1, 1, 1, 0.8f);
    Text(450, 470, FreeCameraHint(), 18, true);
    glColor4f(1, 1, 1, 1);
}

void DrawStrokeVerdict(int p) {
    const Verdict v = StrokeVerdict(Player_Strikes[p], HolePar, StrokeVerdictPick);
    // Breathes between 65 and 75; the green style keeps a fixed size of 70.
    float size = 70 + 5 * CosDeg(30 * AnimAngle);
    switch (v.style) {
        case VerdictStyle::Rainbow: Text(450, 300, Line(v.text), size, true, TextStyle::Rainbow); break;
        case VerdictStyle::Waving: Text(450, 300, Line(v.text), size, true, TextStyle::Wavy); break;
        case VerdictStyle::Green:
            glColor4f(0, 0.8f, 0.2f, 1);
            Text(450, 300, Line(v.text), 70, true);
            glColor4f(1, 1, 1, 1);
            break;
    }
}

void DrawBallLostPanel() {
    glColor4f(0.8f, 1, 1, 0.5f);
    // Text adds its glyphs onto the picture, so this fainter, slightly smaller layer brightens the
    // one drawn over it where they overlap.
    Text(450, 200, Line(11), 32, true, TextStyle::Wavy);
    glColor4f(0.8f, 1, 1, 1);
    Text(450, 200, Line(11), 34, true, TextStyle::Wavy);
    glColor4f(1, 1, 1, 1);
}

void DrawPhotoCard() {
    // Above 1 the timer leaves the card at full size; over its last second v falls to 0 and the
    // card shrinks away, spinning.
    const float v = std::min(1.0f, PanelTimer);
    glPushMatrix();
    glTranslatef(770, 80, 0);
    // At v 1 this is one whole turn plus a tilt of 2.5 degrees, and the turn about y below ends
    // facing the viewer.
    glRotatef(v * 362.5f, 0, 0, 1);
    glRotatef(v * 360, 0, 1, 0);
    glScalef(1.45f * v, v, v);
    glColor4f(1, 1, 1, 1);
    DrawHudImage(0, 0, 61);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // The print develops slowly: alpha is 0 at timer 8, 0.5 at 7 and 1 at 6, and OpenGL clamps the
    // larger values that follow.
    glColor4f(1, 1, 1, 4 - 0.5f * PanelTimer);
    // The photo was copied from the framebuffer, bottom row first, so the negative height turns it
    // upright.
    glScalef(0.838f, -0.78f, 0.85f);
    DrawHudImage(0, 6, 62);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

// The credit lines of one roll: texts first..last centred on x.
void DrawCreditLines(int first, int last, int x, float scroll) {
    SetTtfAlignCenter();
    for (int n = first; n <= last; n++) {
        const int y = CreditLineY(n - first, scroll);
        const char* text = Line(n);
        // A text starting with "-" only marks the next line as a dim, smaller one. It is not drawn
        // itself but still takes up its row, as do lines off the screen.
        if (text[0] == '-' || y <= -30 || y >= 520) continue;
        // The test against first keeps the roll from looking at a text before its own range.
        if (n > first && Line(n - 1)[0] == '-') {
            glColor4f(0.6f, 0.6f, 0.5f, 0.6f);
            DrawTtfText(0.5f, text, x, y, 14);
        } else {
            glColor4f(1, 1, 1, 1);
            DrawTtfText(0.7f, text, x, y, 14);
        }
    }
    glColor4f(1, 1, 1, 1);
}

void DrawGameOverRoll() {
    const float scroll = CreditScroll(&EndRoundTimer);
    // Read after CreditScroll, which gets the timer by address and so may change it.
    const float t = std::min(1.0f, EndRoundTimer);
    BlackVeil(0.8f);
    glColor4f(1, 1, 1, t);
    DrawHudImageScaled(450, 200 - scroll, 74, 0.5f + 0.5f * t);
    DrawCreditLines(130, 168, 450, scroll);
    // A shade from clear at y 280 to black at 500 covers the credits, so lines appear gradually
    // out of the dark; the hint below is drawn after it to stay readable.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0);
    glVertex2f(0, 280);
    glVertex2f(900, 280);
    glColor4f(0, 0, 0, 1);
    glVertex2f(900, 500);
    glVertex2f(0, 500);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 0.5f);
    Text(450, 470, Line(21), 18, true, TextStyle::Wavy);
    glColor4f(1, 1, 1, 1);
}

void DrawCongratulationsRoll() {
    const float scroll = CreditScroll(&EndRoundTimer);
    Text(450, 200 - scroll, "congratulations", 70 * std::min(1.0f, EndRoundTimer), true, TextStyle::Rainbow);
    DrawCreditLines(130, 165, 200, scroll);
    // Drawn over the credits, so lines slide out from behind the bars instead of popping up at the
    // screen's edge.
    BlackBars();
    glColor4f(1, 1, 1, 0.5f);
    Text(450, 470, Line(21), 18, true, TextStyle::Wavy);
    glColor4f(1, 1, 1, 1);
}

void DrawPauseOverlay() {
    BlackVeil(0.4f);
    DrawPauseMenu();
}

}  // namespace

void LoadHudTextures() { LoadHudTextureTable(); }

void DrawHudImageScaled(float x, float y, int n, float s) {
    if (n < 0 || n >= kHudTextureCount) return;
    // Half sizes, because x, y is the centre: a picture of 100 by 60 at 0.7 reaches 35 to each
    // side and 21 up and down.
    const float w = HudTextures[n].width * 0.5f * s, h = HudTextures[n].height * 0.5f * s;
    Bind(n);
    DrawQuad2D(x - w, y - h, x + w, y + h, 0, 0, 1, 1);
}

void DrawPlayerPhotoIcon(int x, int y, int n) {
    if (n < 0 || n >= kHudTextureCount) return;
    const int w = HudTextures[n].width / 2, h = HudTextures[n].height / 2;
    Bind(n);
    // Shows the middle 60 percent of the photo's width and 80 percent of its height; u runs from
    // 0.8 to 0.2, which also mirrors it.
    DrawQuad2D(static_cast<float>(x - w), static_cast<float>(y - h), static_cast<float>(x + w),
               static_cast<float>(y + h), 0.8f, 0.1f, 0.2f, 0.9f);
}

void DrawPauseMenu() {
    // Handled before drawing, so whatever the input changes shows in this same frame.
    PauseMenuInput();
    // The menu may have just closed; it still shows for this frame.
    const bool next = PauseHasNextHole(), save = PauseHasSaveAndQuit();
    glColor4f(1, 1, 1, 1);
    DrawHudImageScaled(450, 150, 57, 0.7f);
    // Each button keeps its hover number and its place, so leaving out the second or fourth does
    // not shift the others.
    DrawHudImageScaled(450, 200, 56, HudHoverId == 1 ? 1.1f : 1.0f);
    if (next) DrawHudImageScaled(450, 260, 56, HudHoverId == 2 ? 1.1f : 1.0f);
    DrawHudImageScaled(450, 320, 56, HudHoverId == 3 ? 1.1f : 1.0f);
    if (save) DrawHudImageScaled(450, 380, 56, HudHoverId == 4 ? 1.1f : 1.0f);
    Text(450, 132, Line(9), 32, true, TextStyle::Wavy);
    Text(450, 192, Line(10), 20, true);
    if (next) Text(450, 252, Line(6), 20, true);
    Text(450, 312, Line(7), 20, true);
    if (save) Text(450, 372, Line(8), 20, true);
    if (!SaveGameError.empty()) Text(450, 440, SaveGameError.c_str(), 14, true);
}

void DrawOverlay() {
    // The blend function and the alpha test stay as the scene left them.
    BeginFlat2D({900, 500, true}, kFlatNoDepthTest | kFlatTextured | kFlatBlend);
    if (gamedetails > 2) {
        // The sign of BlurAlpha picks the veil: above 0 the blend over the view, otherwise the
        // added glow, which draws nothing at 0.
        if (BlurAlpha > 0)
            DrawBlurVeil();
        else
            DrawGlowVeil();
    }
    glColor4f(1, 1, 1, 1);
    if (DebugMode == 1) DrawDebugReadouts();
    // Set here for all that follows, since the veils are skipped at low detail and the scene's
    // blend function would still be in force.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (DebugMode == 0) {
        // Where MarkOverlayCover left pixels undrawn, the HUD must cover them.
        if (CoverMarked || PlayHudShown())
            DrawPlayHud(CurrentPlayer);
        else if (PlayState == kPlayAiming && Pause == 0)
            DrawFreeCameraBars();
        if (PlayState == kPlayCelebration && Pause == 0) DrawStrokeVerdict(CurrentPlayer);
        if (PlayState == kPlayTitleCard && Pause == 0) DrawHoleTitle();
    }
    if (EffectsTex == 1) DrawEffectsDebug();
    if (Pause == 1) DrawPauseOverlay();
    if (Pause == 2) DrawScoreTableView();
    if (PlayState == kPlayGameOver) DrawGameOverRoll();
    if (BallLostSteps > 300) DrawBallLostPanel();
    if (PlayState == kPlayPodium) DrawCongratulationsRoll();
    if (PanelTimer > 0.1f) DrawPhotoCard();
    DrawTrackBanner();
    // The mark holds for one overlay only; if it stayed, the next would force the play HUD and
    // leave holes in its veils without fresh marks.
    CoverMarked = false;
}

void MarkOverlayCover() {
    CoverMarked = false;
    if (!PlayHudShown()) return;
    // The panels as the HUD draws them, writing depth 0 alone, only where
    // their alpha is exactly 1: there they replace whatever lies under them.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT |
                 GL_CURRENT_BIT | GL_TEXTURE_BIT);
    // The attribute stack does not hold matrices, so both are pushed separately. The attributes
    // are saved first, which keeps the caller's matrix mode among them.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    BeginFlat2D({900, 500, true}, kFlatTextured);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    // Marks have to land whatever depth is already there. At depth 0, the nearest possible, they
    // then make scene pixels farther away fail the depth test, as long as depth is not cleared in
    // between.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glDepthRange(0, 0);
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    // Half-transparent edges are left out, because the scene still shows through them. The white
    // colour below has alpha 1, so the texture's own alpha decides.
    glAlphaFunc(GL_EQUAL, 1);
    glColor4f(1, 1, 1, 1);
    {
        // The inner scope ends the plain texturing before the saved state is put back.
        const PlainTexturing plain;
        DrawPlayHudPanels(CurrentPlayer);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Comes after the matrix pops, which change the matrix mode; this puts back the caller's mode
    // along with colour writes, blending and depth settings.
    glPopAttrib();
    CoverMarked = true;
}

bool OverlayReadsBlurredScene() {
    // The debug view samples the blurred scene at any detail level, so it is checked before the
    // veils' conditions.
    if (EffectsTex == 1) return true;
    // The veils, drawn while BlurAlpha is not 0; its goal other than 0 means
    // a veil is on its way, and the blurred scene is kept going for it.
    return gamedetails > 2 && (BlurAlpha != 0 || BlurAlphaGoal != 0);
}

void CopyPhotoTexture() {
    glBindTexture(GL_TEXTURE_2D, HudTextures[62].id);
    // Overwrites part of the existing texture without allocating any, so entry 62 must already be
    // loaded and at least 128 by 128. The pixels come from the lower left corner of the current
    // read buffer, so the thumbnail has to be there when this runs.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 128, 128);
}
