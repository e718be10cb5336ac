/*
 * Draws the front end's current page straight to GL, in a flat space 900 units wide and 700 high
 * with y growing downwards. DrawMenuPage picks the page function by MenuPage, and a page paints
 * back to front, so the order of its calls decides what covers what. Some input is read in the
 * middle of drawing, through calls such as PlayerPanelInput and GalleryPhotoInput, whose results
 * enlarge or brighten what is drawn next. The helpers share GL's current colour, blend mode and
 * bound texture; those that change the blend put ordinary alpha blending back. Pages call
 * BeginMenu2D again after drawing golfers or scenes, before further flat drawing.
 */
#include "frontend/Menu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/Hud.h"
#include "frontend/Media.h"
#include "frontend/MenuLogic.h"
#include "frontend/MenuScene.h"
#include "frontend/PhotoSkins.h"
#include "frontend/Presence.h"
#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "render/Characters.h"
#include "render/Flat2D.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"

namespace {

// The value MenuButtonHovered has while the back button is hovered, well apart from the small
// numbers, from 1 up, that the pages give their own buttons.
constexpr int kBack = 100;

// An index outside the table gives an empty string, so indexes computed from a hover or theme
// number can't read past GlobalText.
const char* Line(int n) { return n >= 0 && n < kGlobalTextSlots ? GlobalText[n] : ""; }

// A photo on (-200, -150)-(200, 200) with v from v0 down, mirrored left to
// right when asked, and its reflection fading out below it.
void PhotoWithReflection(float v0, bool mirrored, float reflectionAlpha) {
    // Swapping the two u values is all the mirroring takes: mirrored runs u from 1 to 0, otherwise
    // from 0 to 1.
    const float uLeft = mirrored ? 1.0f : 0.0f, uRight = 1 - uLeft;
    DrawQuad2D(-200, -150, 200, 200, uLeft, v0, uRight, 1);
    glBegin(GL_QUADS);
    glColor4f(1, 1, 1, reflectionAlpha);
    // The reflection starts at the photo's last row (v 1) and runs back up to v 0.5, so the lower
    // half appears upside down. It begins at y 196, four units above the photo's bottom edge at
    // 200, so no gap shows, and its alpha falls to 0 at y 400.
    glTexCoord2f(uLeft, 1);
    glVertex2f(-200, 196);
    glTexCoord2f(uRight, 1);
    glVertex2f(200, 196);
    glColor4f(1, 1, 1, 0);
    glTexCoord2f(uRight, 0.5f);
    glVertex2f(200, 400);
    glTexCoord2f(uLeft, 0.5f);
    glVertex2f(-200, 400);
    glEnd();
    // The GL colour outlives this call; without the reset the next textured quad would be drawn
    // with alpha 0.
    glColor4f(1, 1, 1, 1);
}

// A number outside the table binds texture 0, GL's default texture object, instead of reading past
// the array.
void BindMenu(int n) { glBindTexture(GL_TEXTURE_2D, n >= 0 && n < kMenuTextureCount ? MenuTextures[n].id : 0); }
void BindHud(int n) { glBindTexture(GL_TEXTURE_2D, n >= 0 && n < kHudTextureCount ? HudTextures[n].id : 0); }

// An untextured quad with a top and a bottom colour.
void Gradient(float x1, float y1, float x2, float y2, const float* top, const float* bottom) {
    // With texturing left on, the quad's colours would be multiplied by whatever picture was bound
    // last. It is switched on again without asking the earlier state, so callers must want it on
    // afterwards.
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // A colour holds for the vertices after it: the two upper corners take top, the two lower ones
    // bottom, and GL blends between them.
    glColor4fv(top);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glColor4fv(bottom);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

// Bitmap text: the font's white glyphs on black are added onto the picture.
void Text(float x, float y, const char* s, float size, bool centre, bool wavy = false) {
    SetFontSize(size);
    if (centre)
        SetTextAlignCenter();
    else
        SetTextAlignLeft();
    // Black texels add nothing, so the box around a glyph vanishes without an alpha channel. The
    // current colour tints the text and its alpha sets the strength, so callers choose the colour
    // beforehand.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    if (wavy)
        DrawWavyText(x, y, s);
    else
        DrawText(x, y, s);
    // Put back because quads drawn after the text count on ordinary alpha blending.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Bitmap text darkened into a light picture: where a glyph is white the
// picture keeps 1 - ink of its colour, so the ink reads on the score
// table's nearly white rows, where added white would not show.
void InkText(float x, float y, const char* s, float size, bool centre, const float* ink) {
    SetFontSize(size);
    if (centre)
        SetTextAlignCenter();
    else
        SetTextAlignLeft();
    // The blend keeps 1 - source of the picture. A white texel times this colour is 1 - ink, so
    // ink is the share of the picture that remains: with red ink 0.1 the source is 0.9 and a white
    // row keeps 0.1 red. Black texels have source 0 and leave the picture as it was.
    glColor4f(1 - ink[0], 1 - ink[1], 1 - ink[2], 1);
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    DrawText(x, y, s);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

// One frame's worth of animation: 1/60 at 60 frames per second. A rate of zero or below is
// replaced by 1, which avoids dividing by zero. Callers that want a particular golfer call
// SelectPlayerCharacter first.
void AdvanceGolfer() { UpdateCharacter(1.0f / (FramesPerSecond > 0 ? FramesPerSecond : 1)); }

// ---- common elements ---------------------------------------------------------------

void Sky(float vBottom = 1) {
    BeginMenu2D();
    glColor4f(1, 1, 1, 1);
    // An opaque picture replaces what it covers: blending and the alpha
    // test would change nothing, and the plain copy costs much less.
    const bool opaque = MenuTextures[1].opaque == 1;
    if (opaque) {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    DrawMenuSky(0, 700, 0, vBottom);
    // Only undone when it was done above; the pictures and text that follow need both blending and
    // the alpha test.
    if (opaque) {
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    }
}

void TitleSign(const char* text) {
    glPushMatrix();
    // At MenuSlide 0 the sign rests at (255, 80), tilted by -6 degrees. Larger values lift and
    // turn it: at 10 it is at y 30 and -16 degrees. The text is drawn under the same matrix and so
    // moves with the picture.
    glTranslatef(255, 80 - 5 * MenuSlide, 0);
    glRotatef(-6 - MenuSlide, 0, 0, 1);
    glColor4f(1, 1, 1, 1);
    DrawMenuImage(0, 0, 19);
    Text(0, -15, text, 26, true);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

void BackButton() {
    glColor4f(1, 1, 1, 1);
    // Picture and label move left by the same MenuSlide, so they stay together while the page
    // slides.
    DrawMenuImage(static_cast<int>(64 - MenuSlide), 668, 27);
    Text(40 - MenuSlide, 678, Line(74), MenuButtonHovered == kBack ? 22 : 18, true);
}

void IdleCycles() {
    // Entry 0 is a filler because golfers are numbered from 1. Neighbours get different cycles, so
    // they don't all move alike. The loop counts down, which makes player 1 the last one selected
    // here.
    static const int kCycles[5] = {0, kAnimWaitMenu2, kAnimWaitMenu, kAnimWaitMenu2, kAnimWaitMenu};
    for (int n = 4; n >= 1; n--) {
        SelectPlayerCharacter(n);
        BlendCharacterCycle(kCycles[n], 0.1f, 1.0f);
    }
}

// ---- page 1 ----------------------------------------------------------------------

void DrawMainMenuPage() {
    // The page's one animation step comes before both the reflection and the scene, so the golfer
    // isn't advanced between the two.
    AdvanceGolfer();
    if (gamedetails > 1) DrawMainReflection();
    Sky();
    DrawMenuSideStrips(0);
    glColor4f(1, 1, 1, 1);
    DrawMenuImageScaled(450, 250 - MenuSlide, 2, 1.25f);
    // Pass flag and viewport are set outright before the main scene, so it is drawn as the normal
    // pass over the whole window whatever the reflection step left behind.
    MenuReflectionPass = 0;
    glViewport(0, 0, SCREENwidth, SCREENheight);
    DrawMainMenuScene();
    BeginMenu2D();
    // Lays scene texture 1 over the lower half of the page. It is invisible at y 350 and reaches
    // full strength at 700, while v runs from 0.5 down to 0.
    if (ShadersEnabled() && gamedetails >= 2) {
        BindSceneTexture(1);
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 0);
        glTexCoord2f(0, 0.5f);
        glVertex2f(0, 350);
        glTexCoord2f(1, 0.5f);
        glVertex2f(900, 350);
        glColor4f(1, 1, 1, 1);
        glTexCoord2f(1, 0);
        glVertex2f(900, 700);
        glTexCoord2f(0, 0);
        glVertex2f(0, 700);
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
    DrawMenuImage(850, static_cast<int>(40 - MenuSlide), 4);
    glColor4f(1, 1, 1, 0.95f);
    BindMenu(0);
    // The strip's picture is turned by a quarter: u runs along the strip's height and v along its
    // width.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 700);
    glTexCoord2f(0, 0);
    glVertex2f(900, 700);
    glTexCoord2f(1, 0);
    glVertex2f(900, 550);
    glTexCoord2f(1, 1);
    glVertex2f(0, 550);
    glEnd();
    for (int k = 1; k <= 4; k++) {
        glPushMatrix();
        glTranslatef(150 + 200.0f * (k - 1), 662 + 0.3f * MenuSlide, 0);
        glScalef(0.65f, 0.65f, 1);
        glColor4f(1, 1, 1, 0.9f);
        if (MenuButtonHovered == k) {
            // Multiplies the 0.65 already set, giving 0.715, and the label grows along because it
            // is drawn under the same matrix.
            glScalef(1.1f, 1.1f, 1);
            glColor4f(1, 1, 1, 1);
        }
        DrawMenuImage(0, 0, 8);
        Text(0, -14, Line(69 + k), 30, true);
        glPopMatrix();
    }
    glColor4f(1, 1, 1, 1);
}

// ---- page 2 ----------------------------------------------------------------------

void DrawGameTypePage() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(0.0001f, 0.0001f, 0.0001f);
    // Copies the matrix just built into the shared ModelviewMatrix: a plain scale of 0.0001
    // without turn or shift, in place before AdvanceGolfer runs.
    glGetFloatv(GL_MODELVIEW_MATRIX, ModelviewMatrix);
    AdvanceGolfer();
    Sky();
    DrawMenuDecor();
    for (int k = 1; k <= 4; k++) {
        // Cards start at x 82, 267, 452 and 637 and are 180 wide, leaving gaps of 5. A hovered
        // card grows by 5 on each side, so card 1 then ends at 267, just touching card 2.
        const int x0 = 82 + 185 * (k - 1);
        const int g = MenuButtonHovered == k ? 5 : 0;
        glColor4f(1, 1, 1, g ? 1.0f : 0.9f);
        BindMenu(5);
        DrawQuad2D(static_cast<float>(x0 - g), static_cast<float>(77 - g), static_cast<float>(x0 + g + 180),
                   static_cast<float>(512 + g), 0, 0, 1, 1);
        DrawGameTypeCard(x0, k, g);
        // Flat drawing is set up again after the card's own drawing, before its icon is placed.
        BeginMenu2D();
        // The icon fades as the page slides: at MenuSlide 100 its alpha is 0.5, at 200 it is 0.
        glColor4f(1, 1, 1, 1 - 0.005f * MenuSlide);
        BindHud(66 + k);
        DrawQuad2D(static_cast<float>(x0 - g + 25), static_cast<float>(405 - g), static_cast<float>(x0 + g + 155),
                   static_cast<float>(495 + g), 0, 0, 1, 1);
    }
    DrawGameTypeScooter();
    BeginMenu2D();
    SetFontSize(22);
    SetTextAlignCenter();
    // Narrowed to the four cards, since the back button's 100 would otherwise bring up the help
    // panel and pick text lines far from the cards' own.
    const int hovered = MenuButtonHovered >= 1 && MenuButtonHovered <= 4 ? MenuButtonHovered : 0;
    if (hovered) {
        const float top[4] = {0.5f, 0.5f, 0.5f, 0.5f}, bottom[4] = {0, 0, 0, 0.6f};
        Gradient(0, 600 + MenuHelpOffset, 900, 700 + MenuHelpOffset, top, bottom);
    }
    SetTtfAlignCenter();
    if (!hovered) {
        // Parks the panel out of view: its top would be at 600 + 150 = 750, below the page's edge
        // at 700, so the next hover starts from there.
        MenuHelpOffset = 150;
    } else {
        DrawTtfText(0.7f, Line(76 + 2 * hovered), 450, static_cast<int>(622 + MenuHelpOffset), 14);
        DrawTtfText(0.7f, Line(77 + 2 * hovered), 450, static_cast<int>(650 + MenuHelpOffset), 14);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    DrawMenuSideStrips(1);
    TitleSign(Line(86));
    BackButton();
}

// ---- pages 3 and 8 -------------------------------------------------------------------

bool SlotActive(int n, bool network) { return network ? NetworkPeers[n].active != 0 : Player_Active[n] == 1; }

int ActiveCount(bool network) {
    int count = 0;
    // Each true slot adds 1. Slots are numbered from 1, so entry 0 is never looked at.
    for (int n = 1; n <= kMaxPlayers; n++) count += SlotActive(n, network);
    return count;
}

void DrawPlayerPanel(int x, int y, int n, bool network) {
    // A local panel handles its input here, before its slot is read, so a change made by that call
    // already shows in this frame. A network panel takes no input and has a default hover.
    const PanelHover hover = network ? PanelHover{} : PlayerPanelInput(x, y, n);
    const bool active = SlotActive(n, network);
    const float a = active && MenuSubMode == 0 ? 1.0f : 0.2f;
    const int character = network ? NetworkPeers[n].character : Player_Char[n];
    if (!network) {
        // The last remaining player gets no button, so the offer to leave appears only with at
        // least two active. Empty slots show picture 21 in the same place, and both brighten
        // through hover.join.
        if (active && ActiveCount(false) > 1) {
            glColor4f(1, 1, 1, hover.join ? 1.0f : 0.7f);
            DrawMenuImage(x, y + 150, 12);
        } else if (!active) {
            glColor4f(1, 1, 1, hover.join ? 1.0f : 0.7f);
            DrawMenuImage(x, y + 150, 21);
        }
        if (active && character >= 11 && character <= 15) {
            // Unhovered, the icon pulses. With a at 1 its alpha swings between 0.6 and 1, and 45
            // degrees per player keeps the panels out of step.
            glColor4f(1, 1, 1, hover.camera ? a : 0.8f * a + 0.2f * CosDeg(20 * MenuSpin + 45.0f * n));
            DrawMenuImage(x + 50, y + 55, 11);
        }
    }
    glColor4f(1, 1, 1, a);
    const char* name = network ? NetworkPeers[n].name : Player_Name[n];
    char shown[128];
    // While the name is edited the asterisk blinks, shown for the half of the cosine's turn that
    // is positive. The leading space balances it, so the centred name doesn't jump sideways.
    // snprintf cuts a name that is too long for the buffer.
    if (!network && NameEditPlayer == n && CosDeg(30 * MenuSpin) > 0)
        std::snprintf(shown, sizeof shown, " %s*", name);
    else
        std::snprintf(shown, sizeof shown, "%s", name);
    Text(static_cast<float>(x - 5), static_cast<float>(y + 97), shown, hover.name ? 29 : 27, true);
    const int ball = network ? NetworkPeers[n].ball : Player_Ball[n];
    // Balls 1 to 6 become A to F, and a number outside that range shows A. The second element ends
    // the string.
    const char letter[2] = {static_cast<char>('A' + (ball >= 1 && ball <= 6 ? ball - 1 : 0)), 0};
    Text(static_cast<float>(x - 57), static_cast<float>(y + 23), letter, hover.ball ? 38 : 34, false);
    glColor4f(1, 1, 1, 1);
}

void DrawCharacterChoice() {
    // Selected up front so that the animation step and the preview at the end act on the golfer
    // being edited.
    SelectPlayerCharacter(MenuEditPlayer);
    BeginMenu2D();
    BindMenu(1);
    glBegin(GL_QUADS);
    // The sky picture serves as backdrop, dark and opaque at the top, lighter and slightly
    // see-through at the bottom, where the page beneath shows faintly.
    glColor4f(0.2f, 0.2f, 0.2f, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(900, 0);
    glColor4f(0.8f, 0.8f, 0.8f, 0.8f);
    glTexCoord2f(1, 1);
    glVertex2f(900, 700);
    glTexCoord2f(0, 1);
    glVertex2f(0, 700);
    glEnd();
    glColor4f(1, 1, 1, 1);
    const int hovered = CharacterChoiceInput();
    for (int p = 1; p <= 20; p++) {
        int x, y;
        CharacterCell(p, &x, &y);
        // The hovered portrait swells by 12 to 18 units on each side; the others stay at 115 by
        // 115.
        const float grow = p == hovered ? 15 + 3 * CosDeg(50 * MenuPhaseSlow) : 0;
        BindHud(9 + p);
        DrawQuad2D(x - grow, y - grow, x + 115 + grow, y + 115 + grow, 0, 0, 1, 1);
    }
    Text(450, 610, Line(112), 40, true);
    AdvanceGolfer();
    DrawCharacterPreview(static_cast<int>(770 + PreviewSpin), MenuEditPlayer);
}

void DrawPhotoBooth() {
    BeginMenu2D();
    const float t = PhotoFlashTimer;
    float g1 = 0, g2 = 0.4f;
    // The flash after the picture is taken: just after 0 both ends are white (GL clamps 1.4 to 1),
    // at 50 they are 0.5 and 0.9, and at 100 they meet the resting 0 and 0.4 without a jump.
    if (PhotoCountdown == 0 && t > 0 && t < 100) {
        g1 = 1 - 0.01f * t;
        g2 = 1.4f - 0.01f * t;
    }
    const float top[4] = {g1, g1, g1, 1}, bottom[4] = {g2, g2, g2, 0.7f};
    Gradient(0, 0, 900, 700, top, bottom);
    glPushMatrix();
    glTranslatef(450, 300, 0);
    // The photo turns and grows slowly with the timer: at 100 it is tilted by 1.5 degrees and 4
    // percent larger. Both happen about its own origin because the shift to (450, 300) comes
    // first.
    glRotatef(0.015f * t, 0, 0, 1);
    glScalef(1 + 0.0004f * t, 1 + 0.0004f * t, 1);
    BindMenu(13);
    // Mirrored, so that players see themselves as in a mirror.
    PhotoWithReflection(0, true, 0.5f);
    glPopMatrix();
    if (t == 0) Text(450, 610, Line(PhotoCountdown < 3 ? 114 : 113), 30, true);
    // Only 1 to 5 are shown as digits, and only until the flash timer starts.
    if (PhotoCountdown >= 1 && PhotoCountdown <= 5 && t == 0) {
        char s[8];
        std::snprintf(s, sizeof s, "%i", PhotoCountdown);
        Text(450, 510, s, 80, true);
    }
    AdvanceGolfer();
    DrawCharacterPreview(static_cast<int>(700 + PreviewSpin), MenuEditPlayer);
}

void DrawPlayersPage(bool network) {
    // The range test guards the indexes below: player n's photo skin is GolferSkins[29 + n], so
    // players 1 to 4 use 30 to 33.
    if (MenuSubMode == 2 && MenuEditPlayer >= 1 && MenuEditPlayer <= kMaxPlayers) {
        // The booth's logic runs before the page draws; while the countdown
        // runs the live picture dresses the edited golfer.
        if (PhotoBoothInput() == 1 && GolferSkins[29 + MenuEditPlayer].id != 0) {
            // The grab comes before the skin is made, so the skin is built from the newest picture
            // in menu texture 13.
            GrabCameraFrame(&MenuTextures[13]);
            MakePhotoSkin(GolferSkins[29 + MenuEditPlayer].id, GolferSkins[Player_Char[MenuEditPlayer]].id,
                          MenuTextures[13].id);
        }
    }
    // Must come before Sky, which paints over the window. The highlight appears further down, from
    // the image BindSceneImage binds.
    if (HoveredPreview > 0) DrawCharacterGlow();
    IdleCycles();
    Sky();
    if (MenuSubMode == 0) {
        // Active slots get picture 20 before the golfers, so the golfers stand in front of it.
        // Empty slots get theirs after the golfers, in dim half-transparent grey.
        for (int k = 1; k <= 4; k++) {
            if (!SlotActive(k, network)) continue;
            glPushMatrix();
            glTranslatef(180.0f * k, 300, 0);
            glScalef(1.3f, 1, 1.3f);
            DrawMenuImage(0, 0, 20);
            glPopMatrix();
        }
        if (HoveredPreview > 0 && HoveredPreview <= 4) {
            glColor4f(1, 1, 1, 0.5f);
            BindSceneImage();
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            glPushMatrix();
            glTranslatef(160 + 180.0f * (HoveredPreview - 1), 10, 0);
            // v runs from 1 at the top to 0 at the bottom, because an image taken from the frame
            // buffer has its lowest row first. Only the middle, u 0.2 to 0.8, is used.
            DrawQuad2D(-210, 29, 190, 564, 0.2f, 1, 0.8f, 0);
            glPopMatrix();
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Used up once drawn: the highlight goes out in the next frame unless the hover is set
            // again.
            HoveredPreview = 0;
        }
        glColor4f(1, 1, 1, 1);
        // On the local page player 1 is drawn last and so lies over the others where they overlap;
        // the network page goes in plain order.
        static const int kOrder[2][4] = {{2, 3, 4, 1}, {1, 2, 3, 4}};
        for (int k : kOrder[network ? 1 : 0]) {
            if (!SlotActive(k, network)) continue;
            // Selecting must come before the step, or the step would go to the golfer chosen in
            // the previous round.
            SelectPlayerCharacter(k);
            AdvanceGolfer();
            DrawCharacterPreview(150 + 180 * (k - 1), k);
        }
        glColor4f(0.4f, 0.4f, 0.4f, 0.5f);
        for (int k = 1; k <= 4; k++) {
            if (SlotActive(k, network)) continue;
            glPushMatrix();
            glTranslatef(180.0f * k, 300, 0);
            glScalef(1.3f, 1, 1.3f);
            DrawMenuImage(0, 0, 20);
            glPopMatrix();
        }
        glColor4f(1, 1, 1, 1);
        // Empty local slots still get a panel, since it carries the button to join. On the network
        // page only connected slots have one.
        for (int k = 1; k <= 4; k++)
            if (!network || SlotActive(k, true)) DrawPlayerPanel(180 * k, 400, k, network);
    }
    DrawMenuDecor();
    DrawMenuSideStrips(1);
    if (MenuSubMode == 0) {
        if (!network) {
            glPushMatrix();
            glTranslatef(450, 630, 0);
            if (MenuButtonHovered == 3) glScalef(1.1f, 1.1f, 1);
            DrawMenuImage(0, 0, 8);
            Text(0, -14, Line(111), 30, true, true);
            glPopMatrix();
        } else {
            Text(450, 640, Line(116), 28, true, true);
        }
        TitleSign(Line(network ? 115 : 110));
        BackButton();
    }
    // MenuSubMode is read afresh, so if a panel's input changed it above, the overlay already
    // appears in this frame, over the golfers and decor.
    if (MenuSubMode == 1) DrawCharacterChoice();
    if (MenuSubMode == 2) DrawPhotoBooth();
}

// ---- page 4 --------------------------------------------------------------------------

void DrawCourseSelectPage() {
    if (gamedetails > 1) DrawCourseReflection();
    // Refreshes menu texture 18 with the movie's current frame before the hovered card draws it.
    UpdateMovieTexture(&MenuTextures[18]);
    Sky(0.72f);
    static const int kCards[5] = {14, 15, 16, 17, 67};
    glColor4f(1, 1, 1, 1);
    // Cards are 150 wide and start 155 apart: 60, 215, 370, 525 and 680. The upper edge is fixed
    // at 79, while each lower corner has its own height in CourseCardEdge, the right one at 2k and
    // the left one at 2k + 1, so the lower edge can slant.
    for (int k = 0; k < 5; k++) {
        const float x1 = 60 + 155.0f * k, x2 = x1 + 150;
        BindMenu(kCards[k]);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(x1, 79);
        glTexCoord2f(1, 0);
        glVertex2f(x2, 79);
        glTexCoord2f(1, 1);
        glVertex2f(x2, CourseCardEdge[2 * k]);
        glTexCoord2f(0, 1);
        glVertex2f(x1, CourseCardEdge[2 * k + 1]);
        glEnd();
    }
    const int h = HoveredCourse;
    // Courses count from 0 here, unlike players and buttons. The movie lies inside its card, 8
    // units in on the left, 7 on the right and 16 above the lower edge, whose slant it follows.
    if (h >= 0 && h < 5) {
        const float x1 = 155.0f * h + 68, x2 = 155.0f * h + 203;
        BindMenu(18);
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, MovieFade);
        glTexCoord2f(0.08f, 0);
        glVertex2f(x1, 79);
        glTexCoord2f(1, 0);
        glVertex2f(x2, 79);
        glColor4f(1, 1, 1, 0.5f * MovieFade);
        glTexCoord2f(1, 1);
        glVertex2f(x2, CourseCardEdge[2 * h] - 16);
        glTexCoord2f(0.08f, 1);
        glVertex2f(x1, CourseCardEdge[2 * h + 1] - 16);
        glEnd();
        glColor4f(1, 1, 1, 1);
    }
    DrawWorldSelect(0);
    BeginMenu2D();
    DrawMenuSideStrips(1);
    TitleSign(Line(120));
    SelectPlayerCharacter(2);
    AdvanceGolfer();
    DrawCharacterPreview(790, 2);
    BeginMenu2D();
    BackButton();
}

// ---- page 5 --------------------------------------------------------------------------

void PrintGalleryPhoto() {
    // The printed page is drawn at its own size in the window's corner.
    BeginFlat2D({550, 590, true, 550, 590},
                kFlatClearDepth | kFlatBlend | kFlatAlphaOver | kFlatAlphaTest | kFlatTextured);
    // A white page first, so paper not covered by photo or text prints white.
    const float white[4] = {1, 1, 1, 1};
    Gradient(0, 0, 550, 590, white, white);
    const int id = GallerySelected >= 1 && GallerySelected < kGalleryIds ? GallerySelected : 1;
    glPushMatrix();
    glTranslatef(275, 160, 0);
    BindMenu(30 + id);
    // Starting at v 0.1 leaves the top tenth of the picture off the page.
    DrawQuad2D(-200, -150, 200, 200, 0, 0.1f, 1, 1);
    glPopMatrix();
    SetTtfAlignCenter();
    glColor4f(1, 1, 1, 1);
    DrawTtfText(1.4f, GalleryCaption1[id], 275, 375, 3);
    glColor4f(0.6f, 0.6f, 0.6f, 1);
    DrawTtfText(0.9f, GalleryCaption2[id], 275, 440, 3);
    DrawTtfText(0.9f, GalleryCaption3[id], 275, 480, 3);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    // PrintPhoto takes what is on screen, so it must follow the last text and come before the
    // gallery's sky paints over the page.
    PrintPhoto();
    // Moves on from 1, the state that asks for a print, so the page isn't printed again next
    // frame.
    PrintState = 2;
}

void DrawGalleryPhotoView() {
    const float top[4] = {0.3f, 0.3f, 0.3f, 0.8f}, bottom[4] = {0, 0, 0, 0.8f};
    Gradient(0, 0, 900, 700, top, bottom);
    const int id = GallerySelected >= 1 && GallerySelected < kGalleryIds ? GallerySelected : 1;
    glPushMatrix();
    glTranslatef(450, 300, 0);
    BindMenu(30 + id);
    glColor4f(1, 1, 1, 1);
    PhotoWithReflection(0.05f, false, 0.3f);
    glPopMatrix();
    // While an upload runs, the button turns reddish and faint.
    if (GalleryUploadBusy)
        glColor4f(1, 0.5f, 0.5f, 0.4f);
    else
        glColor4f(1, 1, 1, 1);
    DrawMenuImageScaled(680, 170, 60, MenuButtonHovered == 1 ? 1.1f : 1.0f);
    glColor4f(1, 1, 1, 1);
    DrawMenuImageScaled(680, 250, 62, MenuButtonHovered == 3 ? 1.1f : 1.0f);
    SetTtfAlignCenter();
    DrawTtfText(1, GalleryCaption1[id], 450, 500, 14);
    glColor4f(0.7f, 0.7f, 0.7f, 1);
    DrawTtfText(0.6f, GalleryCaption2[id], 450, 540, 14);
    DrawTtfText(0.6f, GalleryCaption3[id], 450, 565, 14);
    glColor4f(1, 1, 1, 1);
    if (MenuButtonHovered == 1) {
        DrawTtfText(0.5f, Line(93), 450, 650, 14);
        DrawTtfText(0.5f, Line(94), 450, 670, 14);
    }
    if (MenuButtonHovered == 3) DrawTtfText(0.5f, Line(PrintState == 0 ? 96 : 97), 450, 650, 14);
}

void DrawGalleryPage() {
    AdvanceGolfer();
    // Done before Sky, so the white print page is painted over within the same frame.
    if (PrintState == 1 && MenuSubMode == 1) PrintGalleryPhoto();
    Sky();
    DrawMenuDecor();
    // The walk starts at GalleryCurrent and goes backwards, wrapping from 1 to the highest number:
    // from 3 it visits 3, 2, 1, kGalleryGridSize and so on. A start out of range becomes
    // kGalleryGridSize, which keeps the index valid.
    int id = GalleryCurrent >= 1 && GalleryCurrent <= kGalleryGridSize ? GalleryCurrent : kGalleryGridSize;
    int placed = 0;
    for (int k = 0; k < kGalleryGridSize; k++) {
        if (GalleryPresent[id]) {
            int px, py;
            // The place advances only for photos that exist, so missing numbers leave no holes in
            // the grid.
            GalleryGridPlace(placed++, &px, &py);
            glPushMatrix();
            glTranslatef(static_cast<float>(px), static_cast<float>(py), 0);
            glRotatef(GalleryWobble(px, py), 0, 0, 1);
            if (id == GalleryCurrent) {
                const float s = 0.9f + 0.05f * SinDeg(29 * MenuPhaseSlow);
                glScalef(s, s, s);
            }
            // Input is handled while drawing, with the same centre the photo is drawn at. The
            // growth multiplies the pulse of the current photo.
            if (GalleryPhotoInput(id, px, py)) glScalef(1.1f, 1.1f, 1);
            glColor4f(1, 1, 1, 1);
            DrawMenuImage(0, 0, 28);
            // The photo is added onto the frame picture 28, so its dark parts let that picture
            // show through.
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            BindMenu(30 + id);
            DrawQuad2D(-48, -45, 48, 50, 0, 0, 1, 1);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glPopMatrix();
        }
        id = id - 1 == 0 ? kGalleryGridSize : id - 1;
    }
    DrawMenuSideStrips(1);
    TitleSign(Line(90));
    if (GalleryHasPhotos == 0) {
        SetTtfAlignCenter();
        DrawTtfText(1.0f, Line(91), 450, 300, 3);
        DrawTtfText(0.6f, Line(92), 450, 340, 3);
    }
    // The single view is laid over the grid, and the back button is drawn after it so that it
    // stays visible in both.
    if (MenuSubMode == 1) DrawGalleryPhotoView();
    BackButton();
    DrawGalleryCamera();
    BeginMenu2D();
}

// ---- page 6 --------------------------------------------------------------------------

void DrawCourseIntroPage() {
    BeginMenu2D();
    // Rows follow the theme number; row 0 repeats row 1 and serves for a theme outside 1 to 5.
    static const float kTop[6][3] = {{0.4961f, 0.6328f, 0.9961f}, {0.4961f, 0.6328f, 0.9961f},
                                     {0.875f, 0.9453f, 0.7891f},  {0.2422f, 0.2695f, 0.4492f},
                                     {0.9219f, 0.9141f, 0.7266f}, {0, 0.1f, 0}};
    static const float kBottom[6][3] = {{0.6523f, 0.875f, 0.9922f}, {0.6523f, 0.875f, 0.9922f},
                                        {0.6523f, 0.875f, 0.9922f}, {0, 0, 0.1f},
                                        {0.9844f, 0.9609f, 0.125f}, {0, 0.2f, 0}};
    const int c = Current_theme >= 1 && Current_theme <= 5 ? Current_theme : 0;
    const float top[4] = {kTop[c][0], kTop[c][1], kTop[c][2], 1};
    const float bottom[4] = {kBottom[c][0], kBottom[c][1], kBottom[c][2], 1};
    Gradient(0, 0, 900, 700, top, bottom);
    if (IntroTimer <= 999)
        DrawIntroFlyover();
    else
        DrawIntroGolfers();
    BeginMenu2D();
    glColor4f(0, 0, 0, 1);
    const float black[4] = {0, 0, 0, 1};
    // Bars of 60 units at top and bottom, drawn after the scene so that they cover its edges.
    Gradient(0, 0, 900, 60, black, black);
    Gradient(0, 640, 900, 700, black, black);
    float fade = 0;
    // Fades in over the first 100 units of the timer, then out again from IntroLength: at 25 the
    // veil is 0.75, and 40 past the length it is 0.4. In between it stays 0 and nothing is drawn.
    if (IntroTimer < 100) fade = 1 - 0.01f * IntroTimer;
    if (IntroTimer > IntroLength) fade = (IntroTimer - IntroLength) * 0.01f;
    if (fade > 0) {
        const float veil[4] = {0, 0, 0, fade};
        Gradient(0, 0, 900, 700, veil, veil);
    }
}

// ---- page 7 --------------------------------------------------------------------------

// The cells of a row of the score table, in the menu's units: the name from
// the portrait to the first hole's column, the total from the last hole's
// column to the panel's right edge.
constexpr float kNameCellLeft = 66, kNameCellRight = 198;
constexpr float kTotalCellLeft = 826, kTotalCellRight = 866;
// Both inks give, per channel, the share of the row's colour that a white glyph leaves standing.
const float kNameInk[3] = {0.1f, 0.16f, 0.42f};
const float kTotalInk[3] = {0.45f, 0.08f, 0.05f};
// The hole columns: hole 1's centre and the step to the next. A value is
// drawn at kHoleTextScale, smaller when it would come nearer to the next
// cell's than kHoleCellGap ("-15" beside "31" must not read "-1531").
constexpr float kHoleCentre = 217, kHoleStep = 34.7f;
// Together with the column step this allows a value 34.7 - 6 = 28.7 units of width.
constexpr float kHoleTextScale = 0.6f, kHoleCellGap = 6;

// A value of hole h's column centred on its ink (not on the padded
// texture, which would pull it left) at the row's y; a smaller value keeps
// the row's middle.
void DrawHoleCell(const char* text, int h, float y, int blend) {
    // Holes count from 1: hole 1 is centred on 217, hole 2 on 251.7.
    const float centre = kHoleCentre + kHoleStep * static_cast<float>(h - 1);
    int width = 0, height = 0;
    // Stays at 0.6 for narrow text or when no size is to be had. Ink 40 wide would fit at 0.72 and
    // so keeps 0.6; ink 60 wide is reduced to 28.7 / 60, about 0.48.
    float scale = kHoleTextScale;
    if (TtfTextSize(text, &width, &height) && width > 0)
        scale = std::min(kHoleTextScale, (kHoleStep - kHoleCellGap) / static_cast<float>(width));
    // Left alignment, because the start is worked out here from the ink's width; this setting
    // remains after the call.
    SetTtfAlignLeft();
    DrawTtfText(scale, text, static_cast<int>(std::lround(centre - 0.5f * scale * static_cast<float>(width))),
                static_cast<int>(std::lround(y + 0.5f * (kHoleTextScale - scale) * static_cast<float>(height))), blend);
}

void DrawScoreTablePage() {
    Sky();
    DrawMenuSideStrips(0);
    glColor4f(1, 1, 1, 1);
    BindHud(71);
    // One corner picture drawn four times, mirrored by swapping its u or v ends.
    DrawQuad2D(250, 15, 420, 105, 0, 0, 1, 1);
    DrawQuad2D(480, 15, 650, 105, 1, 0, 0, 1);
    DrawQuad2D(230, 615, 400, 705, 0, 1, 1, 0);
    DrawQuad2D(500, 615, 670, 705, 1, 1, 0, 0);
    const float wobble = 2 * SinDeg(40 * MenuPhaseSlow);
    struct Arrow {
        int id;
        float x, y, dx, s;
    };
    // A negative scale turns the arrow picture the other way. Partners wobble in opposite
    // directions, and a hovered arrow stands still, 10 percent larger.
    const Arrow arrows[] = {
        {1, 350, 60, wobble, -1}, {2, 550, 60, -wobble, 1}, {3, 300, 650, wobble, -1}, {4, 600, 650, -wobble, 1}};
    for (const Arrow& a : arrows) {
        const bool hovered = MenuButtonHovered == a.id;
        DrawMenuImageScaled(hovered ? a.x : a.x + a.dx, a.y, 65, hovered ? 1.1f * a.s : a.s);
    }
    BindHud(66 + (GameType >= kStrokePlay && GameType <= kBareCourse ? GameType : kStrokePlay));
    DrawQuad2D(385, 15, 515, 105, 0, 0, 1, 1);
    glPushMatrix();
    // Shifting to the page's centre and back makes the panel turn about (450, 350) instead of the
    // page's corner.
    glTranslatef(450, 350, 0);
    glRotatef(5 * MenuSlide, 0, 0, 1);
    glTranslatef(-450, -350, 0);
    BindHud(65);
    DrawQuad2D(30, 100, 870, 170, 0, 0, 1, 1);
    DrawQuad2D(30, 550, 870, 620, 0, 0, 1, 1);
    BindHud(66);
    // v runs to 2, so the body picture repeats twice down the panel.
    DrawQuad2D(30, 170, 870, 550, 0, 0, 1, 2);
    glPopMatrix();

    char s[32];
    int r = 0;
    // e walks the entries and r the rows drawn: empty entries take no row, and after eight rows
    // the last starts at y 515.5, within the panel that ends at 550.
    for (int e = 0; e < kScoreEntries && r < 8; e++) {
        if (ScoreNames[e][0] == 0) continue;
        const float y = 183 + 47.5f * r;
        // Icons come from the score file: one outside the portraits shows none.
        const int icon = ScoreIcons[e];
        if (icon >= 1 && icon <= 21) {
            glColor4f(1, 1, 1, 1);
            BindHud(9 + icon);
            DrawQuad2D(20, y - 10, 60, y + 30, 0, 0, 1, 1);
        }
        char name[kScoreNameSize + 1];
        // The precision stops the read after kScoreNameSize characters, so a name that fills its
        // field without a terminating zero is still copied properly.
        std::snprintf(name, sizeof name, "%.*s", kScoreNameSize, ScoreNames[e]);
        // The name fills the cell between the portrait and the first hole,
        // smaller or cut when it is long, centred on the row.
        const FittedText fitName = FitBitmapText(name, kNameCellRight - kNameCellLeft, 22, 14);
        // Half the lost size is added to y: at size 18 the text moves down by 2.
        InkText(kNameCellLeft, y + 0.5f * (22 - fitName.size), fitName.text.c_str(), fitName.size, false, kNameInk);
        glColor4f(0.7f, 0.7f, 0.7f, 1);
        int total = 0;
        for (int h = 1; h <= kHoles; h++) {
            const int strokes = ScoreHoles[e][h];
            total += strokes;
            // A hole at the cap shows X, yet its strokes have already gone into the total.
            if (strokes == kStrokeCap)
                std::snprintf(s, sizeof s, "X");
            else
                std::snprintf(s, sizeof s, "%i", strokes);
            DrawHoleCell(s, h, y, 3);
        }
        std::snprintf(s, sizeof s, "%i", total);
        const FittedText fitTotal = FitBitmapText(s, kTotalCellRight - kTotalCellLeft, 30, 12);
        const float totalWidth = BitmapTextWidth(fitTotal.text.size(), fitTotal.size);
        // Centred by hand in the 40 unit cell, from the width BitmapTextWidth gives, and therefore
        // drawn with left alignment.
        InkText(0.5f * (kTotalCellLeft + kTotalCellRight - totalWidth), y + 0.5f * (30 - fitTotal.size) - 2,
                fitTotal.text.c_str(), fitTotal.size, false, kTotalInk);
        r++;
    }
    SetTtfAlignCenter();
    DrawTtfText(0.6f, "Hole", 170, 140, 14);
    for (int h = 1; h <= kHoles; h++) {
        std::snprintf(s, sizeof s, "%i", h);
        DrawHoleCell(s, h, 140, 14);
    }
    // DrawHoleCell has left the alignment at left, so it is set to centre again before the label,
    // and once more before the par total.
    SetTtfAlignCenter();
    DrawTtfText(0.6f, "Par", 170, 560, 14);
    const int theme = Current_theme >= 1 && Current_theme <= kThemeCount ? Current_theme : 1;
    int parTotal = 0;
    for (int h = 1; h <= kHoles; h++) {
        // A theme has 19 entries, with entry 0 of each unused so that holes count from 1: theme 2,
        // hole 5 is entry 43. The fallback to theme 1 above keeps the index inside the table.
        const int par = ParTable[theme * 19 + h];
        parTotal += par;
        std::snprintf(s, sizeof s, "%i", par);
        DrawHoleCell(s, h, 560, 14);
    }
    SetTtfAlignCenter();
    std::snprintf(s, sizeof s, "%i", parTotal);
    DrawTtfText(0.62f, s, 844, 560, 14);
    Text(450, 630, Line(theme - 1), 30, true, true);
    BackButton();
}

}  // namespace

// Draws one frame of the current page. The text cache cursor is reset once, before any page draws
// text. Pages 3 and 8 share one function, with the flag choosing between local and network
// players. An unknown page number draws nothing but the banner, which comes last, over the page,
// once BeginMenu2D has set up flat drawing again.
void DrawMenuPage() {
    ResetTtfCacheCursor();
    switch (MenuPage) {
        case 1: DrawMainMenuPage(); break;
        case 2: DrawGameTypePage(); break;
        case 3: DrawPlayersPage(false); break;
        case 4: DrawCourseSelectPage(); break;
        case 5: DrawGalleryPage(); break;
        case 6: DrawCourseIntroPage(); break;
        case 7: DrawScoreTablePage(); break;
        case 8: DrawPlayersPage(true); break;
        default: break;
    }
    BeginMenu2D();
    DrawTrackBanner();
}
