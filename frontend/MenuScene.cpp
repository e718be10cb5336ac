/*
 * Loads the menu's textures and objects, and draws its 2D ornaments and 3D scenes with
 * fixed-function OpenGL and a few numbered shaders. LoadMenuAssets fills the slots that the
 * drawing code names by number, so it has to run first. A picture starts from BeginMenu2D,
 * BeginMenu3D or its own viewport and Perspective, then stacks scale, shift and turn calls ahead
 * of the objects. Movement comes from shared globals such as MenuSpin, MenuPhaseSlow, MenuSlide
 * and IntroTimer, which the drawing functions read but do not advance. While MenuReflectionPass is
 * set, the golfers are drawn without fur.
 */
#include "frontend/MenuScene.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>

#include <algorithm>

#include "frontend/FrontEndTextures.h"
#include "frontend/Menu.h"
#include "frontend/MenuLogic.h"
#include "frontend/PhotoSkins.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Sound.h"
#include "render/Characters.h"
#include "render/Flat2D.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/PlainTexture.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"

TextureRecord MenuTextures[kMenuTextureCount];
float CloudAtlasCells[16][2];
CloudCluster IntroClouds[kCloudClusters][kCloudClusters];

namespace {

struct MenuTextureFile {
    int slot;
    const char* path;
    int mode;
};
// Slots 29 to 59 have no entry here. The drawing code passes these numbers as literals, so moving
// a file to another slot means changing those calls too. A slot must stay below kMenuTextureCount,
// because the loader indexes MenuTextures without a check.
const MenuTextureFile kMenuTextureFiles[] = {
    {0, "./data/interface/menuside.tex", 4},    {1, "./data/textures/sky1.tex", 0},
    {2, "./data/interface/logo.tex", 4},        {3, "./data/interface/halo.tex", 4},
    {4, "./data/interface/korvat.tex", 4},      {5, "./data/interface/gametypeback.tex", 4},
    {6, "./data/textures/islands.tex", 4},      {7, "./data/interface/decor2.tex", 4},
    {8, "./data/interface/menubutton.tex", 4},  {9, "./data/interface/plus.tex", 4},
    {10, "./data/interface/moin.tex", 4},       {11, "./data/interface/camera.tex", 4},
    {12, "./data/interface/camera2.tex", 4},    {13, "./data/interface/photo.tex", 4},
    {14, "./data/interface/world1.tex", 4},     {15, "./data/interface/world2.tex", 4},
    {16, "./data/interface/world3.tex", 4},     {17, "./data/interface/world4.tex", 4},
    {18, "./data/interface/worldvideo.tex", 4}, {19, "./data/interface/pano.tex", 4},
    {20, "./data/interface/playerback.tex", 4}, {21, "./data/interface/camera3.tex", 4},
    {22, "./data/interface/gt1.tex", 4},        {23, "./data/interface/gt2.tex", 4},
    {24, "./data/interface/gt3.tex", 4},        {25, "./data/interface/gt4.tex", 4},
    {26, "./data/textures/mainflag.tex", 4},    {27, "./data/interface/back.tex", 4},
    {28, "./data/interface/photoshot.tex", 4},  {60, "./data/interface/icon1.tex", 4},
    {61, "./data/interface/icon2.tex", 4},      {62, "./data/interface/icon3.tex", 4},
    {63, "./data/interface/wavy.tex", 4},       {64, "./data/interface/clouds.tex", 4},
    {65, "./data/interface/decor1.tex", 4},     {66, "./data/interface/photos.tex", 4},
    {67, "./data/interface/world5.tex", 4},
};

struct MenuObjectFile {
    int slot;
    const char* path;
    float scale;
    int mode;
};
// DrawGameTypeCard reaches slots 6 to 9 as 5 + k, so their order here is the order of the cards: k
// = 3 gives slot 8, which holds menu-hole-4.
const MenuObjectFile kMenuObjectFiles[] = {
    {2, "./data/objects/scooter.obj", 1, 3},       {3, "./data/objects/menuworld.obj", 1, 0},
    {4, "./data/objects/scooterwheel1.obj", 1, 3}, {5, "./data/objects/scooterwheel2.obj", 1, 3},
    {6, "./data/objects/menu-hole-1.obj", 1, 3},   {7, "./data/objects/menu-hole-2.obj", 1, 3},
    {8, "./data/objects/menu-hole-4.obj", 1, 3},   {9, "./data/objects/menu-hole-3.obj", 1, 3},
    {10, "./data/objects/avion.obj", 1, 3},        {11, "./data/objects/water1.obj", 0.5f, 0},
    {12, "./data/objects/worldselect.obj", 1, 0},  {13, "./data/objects/insideplane.obj", 1, 0},
    {14, "./data/objects/avion2.obj", 1, 3},       {15, "./data/objects/avion3.obj", 1, 3},
    {16, "./data/objects/photo.obj", 1, 3},
};

}  // namespace

void DrawQuad2D(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2) {
    const PlainTexturing plain;
    glBegin(GL_QUADS);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glTexCoord2f(u2, v1);
    glVertex2f(x2, y1);
    glTexCoord2f(u2, v2);
    glVertex2f(x2, y2);
    glTexCoord2f(u1, v2);
    glVertex2f(x1, y2);
    glEnd();
}

namespace {

// An index outside the table binds texture 0 instead of reading past the array. Unit 0 is made
// active as well, so texture calls that follow act on that unit.
void BindMenuTexture(int n) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, n >= 0 && n < kMenuTextureCount ? MenuTextures[n].id : 0);
}

}  // namespace

void LoadMenuAssets() {
    CurrentPlayer = 1;
    MenuPage = -1;
    // Through the front end's texture call, which a run without a display replaces.
    for (const MenuTextureFile& t : kMenuTextureFiles) FrontEndLoadTexture(&MenuTextures[t.slot], t.path, t.mode);
    for (const MenuObjectFile& o : kMenuObjectFiles) {
        // Only the menu world gets the cylinder mapping on its second unit.
        CylinderTexCoordMode = o.slot == 3 ? 1 : 0;
        LoadObj(o.slot, o.path, "", o.scale, o.mode);
    }
    // Put back so that objects loaded later do not inherit the mapping.
    CylinderTexCoordMode = 0;
    ClearCharacterAnimations();
    // The baked shadow is drawn with the window's GL context; a run without a
    // display (the logic tests) has none.
    if (SDL_GetVideoSurface()) {
        ComposeMenuShadowTexture();
        ComposeShadowTexture();
    }
    // Starts high, so a time step taken as 1 / FramesPerSecond begins small: 1 / 300 is about
    // 0.0033.
    FramesPerSecond = 300;
    MenuSpin = 145;
    // At 200 the side strips begin out of view: DrawMenuSideStrips puts the left one's inner edge
    // near 125 - 3 * 200 = -475 and the right one's near 1375 on a screen 900 wide. They come in
    // as the value falls towards 0.
    MenuSlide = 200;
    MenuPendingMesh = Player_Char[1];
    LoadPlayerPhotos();
    // Counts down so that player 1, who is also CurrentPlayer, is the last one selected.
    for (int n = 4; n >= 1; n--) {
        SelectPlayerCharacter(n);
        ClearCharacterAnimations();
        SetCharacterMesh(Player_Char[n]);
    }
    Play_music("menu", 150);
    // Units 2 and 1 are switched off and unit 0 is left active and enabled, which is the state the
    // plain textured quads draw with.
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
}

void BuildIntroClouds() {
    for (int c = 0; c < 16; c++) {
        // The remainder picks the column and the whole division picks the row of the 4 by 4 atlas:
        // cell 6 gives u = 0.25 * 2 = 0.5 and v = 0.25 * 1 = 0.25.
        CloudAtlasCells[c][0] = 0.25f * static_cast<float>(c % 4);
        CloudAtlasCells[c][1] = 0.25f * static_cast<float>(c / 4);
    }
    for (auto& row : IntroClouds) {
        for (CloudCluster& cluster : row) {
            // This is the last index, not a count, so it must stay at or below kCloudPuffs - 1 for
            // the inclusive loop below to fit the arrays.
            cluster.puffs = static_cast<int>(RandomInt(19));
            cluster.spread = 80 + RandomInt(10);
            cluster.x = 1.5f * (RandomInt(100) - 50);
            cluster.y = 1.5f * (RandomInt(100) - 50);
            cluster.z = 1.5f * (RandomInt(100) - 50);
            for (int p = 0; p <= cluster.puffs; p++) {
                // Offsets are stored unscaled; DrawIntroClouds multiplies them by a tenth of the
                // spread. A draw of 80 gives a centre of 1.5 * 30 = 45 and an offset of 2.5 * 30 =
                // 75, which a spread of 80 turns into 600, so the puffs scatter far wider than the
                // centres.
                cluster.dx[p] = 2.5f * (RandomInt(100) - 50);
                cluster.dy[p] = 2.5f * (RandomInt(100) - 50);
                cluster.dz[p] = 2.5f * (RandomInt(100) - 50);
                cluster.cell[p] = static_cast<int>(RandomInt(16)) - 1;
            }
        }
    }
}

// All 2D positions are in this 900 by 700 space, whatever the window's size. Depth is cleared but
// not tested, so 2D items cover each other in the order they are drawn.
void BeginMenu2D() {
    BeginFlat2D({900, 700, true},
                kFlatClearDepth | kFlatNoDepthTest | kFlatBlend | kFlatAlphaOver | kFlatAlphaTest | kFlatTextured);
}

// Starts a 3D layer on top of what is already drawn: depth is cleared, colour is kept. Both
// matrices are replaced, so a caller's transform is lost, and modelview is left current for the
// camera call that follows. The viewport is not touched.
void BeginMenu3D() {
    glClear(GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    // Set afresh each time: the layers keep no saved projection between them.
    glLoadIdentity();
    gluPerspective(40, static_cast<double>(SCREENwidth) / (SCREENheight > 0 ? SCREENheight : 1), 0.5, 2500);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha of 0.8 or less are dropped whole, so cut-out textures write no depth
    // where they are clear.
    glAlphaFunc(GL_GREATER, 0.8f);
}

// Centres the image on (x, y) at its own size. The half sizes are whole numbers, so an image 101
// wide is drawn 100 wide. A bad index draws nothing.
void DrawMenuImage(int x, int y, int n) {
    if (n < 0 || n >= kMenuTextureCount) return;
    const PlainTexturing plain;
    const int w = MenuTextures[n].width / 2, h = MenuTextures[n].height / 2;
    BindMenuTexture(n);
    DrawQuad2D(static_cast<float>(x - w), static_cast<float>(y - h), static_cast<float>(x + w),
               static_cast<float>(y + h), 0, 0, 1, 1);
}

void DrawMenuImageScaled(float x, float y, int n, float s) {
    if (n < 0 || n >= kMenuTextureCount) return;
    const PlainTexturing plain;
    // The half size is cut to a whole number after scaling: 256 * 0.5 * 0.4 = 51.2 becomes 51. The
    // centre stays a float, so a drifting image moves smoothly.
    const int w = static_cast<int>(MenuTextures[n].width * 0.5f * s);
    const int h = static_cast<int>(MenuTextures[n].height * 0.5f * s);
    BindMenuTexture(n);
    DrawQuad2D(x - w, y - h, x + w, y + h, 0, 0, 1, 1);
}

// Builds each strip from 11 pairs of points, the outer one on the screen's edge and the inner one
// waving. Both the height and the inner edge swing by up to 11 units, at different rates on the
// two sides so that they do not move as mirror images.
void DrawMenuSideStrips(int banner) {
    const PlainTexturing plain;
    glColor4f(1, 1, 1, 1);
    BindMenuTexture(63);
    const float P = MenuPhaseSlow;
    for (int side = 0; side < 2; side++) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= 10; j++) {
            // Points stand 70 apart and move by at most 11 each, so neighbours stay at least 48
            // apart and the strip never folds over itself.
            float y = 70.0f * j + 11 * CosDeg((side == 0 ? 13 : 19) * P + 93.0f * j);
            // The ends are pinned to 0 and 700, otherwise the wave would open gaps at the top and
            // bottom.
            if (j == 0) y = 0;
            if (j == 10) y = 700;
            const float inner = side == 0 ? 125 + 11 * CosDeg(20 * P + 100.0f * j) - 3 * MenuSlide
                                          : 775 - 11 * CosDeg(23 * P + 100.0f * j) + 3 * MenuSlide;
            glTexCoord2f(0, 0.1f * j);
            glVertex2f(side == 0 ? 0.0f : 900.0f, y);
            glTexCoord2f(1, 0.1f * j);
            glVertex2f(inner, y);
        }
        glEnd();
    }
    // The image is turned by a quarter: u runs across the banner's height of 156 and v runs from
    // right to left along its width.
    if (banner == 1) {
        BindMenuTexture(0);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(900, 0);
        glTexCoord2f(1, 0);
        glVertex2f(900, 156);
        glTexCoord2f(1, 1);
        glVertex2f(0, 156);
        glTexCoord2f(0, 1);
        glVertex2f(0, 0);
        glEnd();
    }
    glColor4f(1, 1, 1, 1);
}

// Three layers drift left at their own speeds, which gives a sense of depth. The last follows
// MenuSpin: over a turn from 0 to 360 its x goes from 1150 to 1150 - 1296 = -146.
void DrawMenuDecor() {
    glColor4f(1, 1, 1, 0.5f);
    DrawMenuImageScaled(950 - 3 * MenuPhaseSlow, 680, 7, 0.4f);
    glColor4f(1, 1, 1, 0.7f);
    DrawMenuImageScaled(950 - 3 * MenuPhaseFast, 665, 6, 0.7f);
    glColor4f(1, 1, 1, 1);
    DrawMenuImage(static_cast<int>(1150 - 3.6f * MenuSpin), 650, 7);
}

// Bends a strip of six quads into a wave. Height and shade depend on j and the edge alone, so the
// corners shared by neighbouring quads match and no cracks appear.
void DrawMenuFlag() {
    BindMenuTexture(26);
    const float P = MenuPhaseSlow;
    glBegin(GL_QUADS);
    for (int k = 0; k < 6; k++) {
        for (int c = 0; c < 4; c++) {
            // Corners in order: (k, -2), (k + 1, -2), (k + 1, 2), (k, 2).
            const int j = k + (c == 1 || c == 2);
            const bool low = c < 2;
            // One long edge runs 45 degrees ahead of the other, so the ripples cross the cloth at
            // a slant.
            const float phase = low ? -80 * P + 45 + 60.0f * j : -80 * P + 60.0f * j;
            const float s = SinDeg(phase);
            const float grey = 0.8f + 0.05f * j * s;
            glColor4f(grey, grey, grey, 1);
            glTexCoord2f(low ? 0.0f : 1.0f, 0.1666f * j);
            // The swing grows with j: at j = 0 the edge is held still as if on a pole, at j = 6 it
            // reaches 0.35 * 6 = 2.1.
            glVertex3f(1.4f * j, low ? -2.0f : 2.0f, 0.35f * j * s);
        }
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
}

// ---- 3D pieces ------------------------------------------------------------------

namespace {

void LookAt(float ex, float ey, float ez, float tx, float ty, float tz, float ux = 0, float uy = 1, float uz = 0) {
    gluLookAt(ex, ey, ez, tx, ty, tz, ux, uy, uz);
}

// The golfer with its fur shells at the given sizes (only above detail 3 and
// never inside a reflection pass).
void DrawGolferWithFur(const float* shells, int count) {
    // Shader 9 draws the body, then shader 12 draws the same golfer again once for each shell
    // size, so four sizes cost five passes. StopShader sits outside the branch because shader 9
    // needs ending even when the fur is skipped.
    UseShader(9);
    DrawCharacter(0);
    if (gamedetails > 3 && MenuReflectionPass == 0) {
        UseShader(12);
        for (int k = 0; k < count; k++) {
            SetFurSize(shells[k]);
            DrawCharacter(0);
        }
    }
    StopShader();
}

// The scooter with its wheels and its rider in the current transform.
void DrawScooterAndRider(const float* shells, int count) {
    glDisable(GL_CULL_FACE);
    DrawObject(2);
    glPushMatrix();
    // The shift comes before the turn, so the wheel spins about its own axle. The sine adds a
    // bounce of up to 1 unit, and the rates of 100 and 90 keep the two wheels from bobbing
    // together.
    glTranslatef(0, 21 + SinDeg(100 * MenuSpin), 102);
    glRotatef(9 * MenuSpin, 1, 0, 0);
    DrawObject(4);
    glPopMatrix();
    glPushMatrix();
    glTranslatef(0, 21 + SinDeg(90 * MenuSpin), -12);
    glRotatef(9 * MenuSpin, 1, 0, 0);
    DrawObject(5);
    glPopMatrix();
    DrawGolferWithFur(shells, count);
}

// Replaces both matrices and leaves modelview current, like BeginMenu3D, but leaves depth and
// alpha state to the caller.
void Perspective(double fov, double aspect, double zNear, double zFar) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fov, aspect, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

}  // namespace

// A whole image width always spans the band, shifted by MenuSpin: at 90 u runs from 0.25 to 1.25,
// and at 360 the picture is back where it began. This relies on the texture repeating in u.
void DrawMenuSky(float y0, float y1, float v0, float v1) {
    BindMenuTexture(1);
    const PlainTexturing plain;
    GLint viewport[4] = {};
    // The size test uses the viewport current at this moment, so callers must set it before
    // drawing the sky.
    glGetIntegerv(GL_VIEWPORT, viewport);
    const float u = MenuSpin / 360;
    // The image's width spans the viewport's, |v1 - v0| of its height the
    // band's: on the screen it is magnified, on the 256 by 256 targets not.
    if (BoundTextureMagnified(1, v1 - v0, static_cast<float>(viewport[2]),
                              static_cast<float>(viewport[3]) * (y1 - y0) / 700)) {
        // The object holds for this block only, which is why the same quad call appears in both
        // branches.
        const BaseLevelSampling baseLevel;
        DrawQuad2D(0, y0, 900, y1, u, v0, u + 1, v1);
    } else {
        DrawQuad2D(0, y0, 900, y1, u, v0, u + 1, v1);
    }
}

void DrawMainMenuScene() {
    BeginMenu3D();
    const float P = MenuPhaseSlow;
    // The eye circles at radius 8 around the vertical axis, while MainMenuTilt raises or lowers
    // the point it looks at.
    LookAt(8 * SinDeg(-P), -1.5f, 8 * CosDeg(-P), 0, MainMenuTilt - 0.5f, 0);
    glPushMatrix();
    // Scaling comes first, so the shifts after it are in object units: -640 puts the world's
    // centre 6.4 scene units down. The world then rolls about x under a scooter that stays near
    // the middle.
    glScalef(0.01f, 0.01f, 0.01f);
    glTranslatef(0, -640, 0);
    glRotatef(-MenuSpin, 1, 0, 0);
    DrawObjectShadowed(3);
    glPopMatrix();
    glPushMatrix();
    glScalef(0.01f, 0.01f, 0.01f);
    glTranslatef(ScooterDrift, -250, -50);
    glRotatef(ScooterBank, 0, 0, 1);
    static const float kShells[] = {0.23f, 0.46f, 0.69f, 0.92f};
    DrawScooterAndRider(kShells, 4);
    glPopMatrix();
}

void DrawMainReflection() {
    // The page shows the lower half of the blurred scene (its reflection
    // reads v 0 to 0.5, rows 0 to 128): only that and what the blur reads
    // beside it is drawn.
    constexpr int kShownRows = kRenderTargetSize / 2 + 1;
    // Raised for the scene draw, where it makes DrawGolferWithFur skip the shells. It has to be
    // lowered at the end or the golfers on the screen would lose their fur too.
    MenuReflectionPass = 1;
    BindFramebuffer(0);
    glViewport(0, 0, 256, 256);
    glEnable(GL_SCISSOR_TEST);
    // The scissor also limits glClear, which the viewport does not. It is released before the blur
    // so that the blur's own drawing is not cut to these rows.
    glScissor(0, 0, kRenderTargetSize, SceneRowsForBlurredRows(kShownRows));
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    DrawMainMenuScene();
    glPopMatrix();
    glDisable(GL_SCISSOR_TEST);
    BlurSceneTexture(kShownRows);
    MenuReflectionPass = 0;
}

// x0 is the card's left edge in 900-unit screen space, k picks the object and g is how far the
// card has grown.
void DrawGameTypeCard(int x0, int k, int g) {
    const int W = SCREENwidth, H = SCREENheight;
    // Viewport y counts from the bottom: the lower edge is 250 - g and the height 400 + g, so the
    // top stays at 650 while the card grows downwards and to both sides. Multiplying before
    // dividing keeps the whole-number result useful: 1280 * 160 / 900 gives 227, while 160 / 900
    // alone would be 0.
    glViewport(W * (x0 + 10 - g) / 900, H * (250 - g) / 700, W * (160 + 2 * g) / 900, H * (400 + g) / 700);
    // glClear ignores the viewport, so this clears depth for the whole target and not just the
    // card's rectangle.
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    Perspective(60 - g, 0.475, 0.5, 250);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.8f);
    LookAt(0, 6, 9, 0, 0, -4);
    glScalef(0.015f, 0.015f, 0.015f);
    glRotatef(7, 0, 0, 1);
    glRotatef(MenuSpin - MenuSlide + 60.0f * k, 0, 1, 0);
    DrawObject(5 + k);
    // The flag shares the turning transform, 235 object units up, so it goes round with its
    // object. A card with k above 3 has none.
    glTranslatef(0, 235, 0);
    glRotatef(180, 0, 1, 0);
    glScalef(11, 11, 11);
    glDisable(GL_CULL_FACE);
    if (k <= 3) DrawMenuFlag();
    // Resets matrices and depth for what follows; the viewport is still the card's.
    BeginMenu3D();
}

void DrawGameTypeScooter() {
    const int W = SCREENwidth, H = SCREENheight;
    glViewport(0, 0, W, H / 2);
    glClear(GL_DEPTH_BUFFER_BIT);
    // The viewport is the lower half of the window, so the aspect is twice W / H. A height of 0
    // divides by 1 instead.
    Perspective(20, 2.0 * W / (H > 0 ? H : 1), 0.5, 2500);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.8f);
    glEnable(GL_DEPTH_TEST);
    LookAt(0, 0, 11, 0, 0, 0);
    glScalef(0.013f, 0.013f, 0.013f);
    glTranslatef(200 * SinDeg(MenuPhaseSlow), -185, 0);
    glRotatef(70, 0, 1, 0);
    glTranslatef(0.5f * ScooterDrift, 0, -ScooterDrift);
    glRotatef(ScooterBank, 0, 0, 1);
    // Leaves out the smallest shell of the main menu's set, which saves one pass over the golfer.
    static const float kShells[] = {0.46f, 0.69f, 0.92f};
    DrawScooterAndRider(kShells, 3);
}

void DrawWorldSelect(int mirror) {
    BeginMenu3D();
    const float P = MenuPhaseSlow;
    LookAt(0, -2, 9, 0, 0, -2);
    glTranslatef(-0.5f, -3, 0);
    glPushMatrix();
    // Applied after the shift to y = -3, so that height is the plane of the mirror and the flipped
    // scene hangs below it.
    if (mirror) glScalef(1, -1, 1);
    glScalef(0.0026f, 0.0026f, 0.0026f);
    glRotatef(-35, 0, 1, 0);
    DrawObject(12);
    glPushMatrix();
    glTranslatef(-550, 26, 800);
    glRotatef(90, 0, 1, 0);
    glScalef(1.7f, 1.7f, 1.7f);
    SelectPlayerCharacter(1);
    // Half a step per call: a frame that draws both the page and its mirrored copy comes through
    // here twice and advances the golfer by one whole step.
    UpdateCharacter(0.5f / (FramesPerSecond > 0 ? FramesPerSecond : 1));
    UseShader(9);
    DrawCharacter(0);
    StopShader();
    glPopMatrix();
    // The golfer's matrix has been popped, so this sway moves object 10 but neither the golfer nor
    // object 12. Three unrelated rates keep the movement from looking like a short loop.
    glRotatef(1.5f * SinDeg(9 * P), 1, 0, 0);
    glRotatef(1.5f * SinDeg(13 * P), 0, 0, 1);
    glRotatef(0.9f * SinDeg(17 * P), 0, 1, 0);
    DrawObject(10);
    glPopMatrix();
    glScalef(0.4f, 0.1f, 0.3f);
    glTranslatef(0, 1, 0);
    // Left out of the mirrored pass, which draws what the surface reflects and not the surface
    // itself.
    if (!mirror) DrawObject(11);
    BeginMenu3D();
}

void DrawCourseReflection() {
    // Only the reflection: nothing on the course page reads a blurred scene.
    // The one in the targets stays as it was; the next blur starts its trail
    // afresh.
    RestartSceneTrail();
    BindFramebuffer(3);
    BeginMenu2D();
    glViewport(0, 0, 256, 256);
    // The sky is drawn with v from 1 to 0, upside down to match the flipped scene. It goes first
    // because DrawWorldSelect clears depth but keeps colour, and the copy comes last to take both.
    DrawMenuSky(450, 700, 1, 0);
    DrawWorldSelect(1);
    CopyReflectionTexture();
}

// No character is selected or advanced here, so the golfer appears as the preceding calls left it,
// in the same transform as object 16.
void DrawGalleryCamera() {
    BeginMenu3D();
    LookAt(8, -2, 8, 0, 0, 0);
    glTranslatef(4.5f, -3.4f, -0.5f);
    glScalef(0.013f, 0.013f, 0.013f);
    glRotatef(20, 0, 1, 0);
    DrawObject(16);
    UseShader(9);
    DrawCharacter(0);
    StopShader();
}

void DrawCharacterPreview(int x, int n) {
    const int W = SCREENwidth, H = SCREENheight;
    SelectPlayerCharacter(n);
    // A column 370 units wide, centred on x, over the full window height. With W = 1280 and x =
    // 450 it starts at 376 and is 526 wide.
    glViewport(W * (x - 185) / 900, 0, W * 370 / 900, H);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    Perspective(40, 370.0 / 700.0, 3, 100);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    LookAt(0, 0, -46, 0, 0, 46);
    // The player page shows the golfer smaller, raised and turned; the other pages use the larger
    // scale and their own turns. DrawCharacterGlow repeats the player page's scale, shifts and
    // turns, so the two must change together.
    const bool playerPage = (MenuPage == 3 || MenuPage == 8) && MenuSubMode == 0;
    const float s = playerPage ? 0.06f : 0.1f;
    glScalef(s, s, s);
    glTranslatef(-20, -105, 0);
    glRotatef(140 + 0.4f * PreviewSpin, 0, 1, 0);
    if (MenuSubMode == 2) glRotatef(60, 0, 1, 0);
    if (playerPage) {
        glTranslatef(0, 42, 0);
        glRotatef(45, 0, 1, 0);
    }
    if (MenuPage == 4) {
        glTranslatef(0, -100, 0);
        glRotatef(45, 0, 1, 0);
    }
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.8f);
    UseShader(9);
    DrawCharacter(0);
    if (gamedetails > 3 && MenuReflectionPass == 0) {
        // A lower threshold than the body's, so that thinner parts of the fur texture survive the
        // test.
        glAlphaFunc(GL_GREATER, 0.4f);
        UseShader(12);
        const float shells[] = {0.23f, 0.46f, 0.69f, 0.92f};
        for (int k = 0; k < 4; k++) {
            // Page 3 keeps only the shells 0.23 and 0.69, three passes per golfer instead of five.
            if (MenuPage == 3 && (k == 1 || k == 3)) continue;
            SetFurSize(shells[k]);
            DrawCharacter(0);
        }
    }
    StopShader();
    BeginMenu2D();
}

// Builds the glow in steps through the scene image: a dimmed copy of the old image, the golfer's
// flat silhouette over it, then two enlarged yellow copies added on top. The result is copied back
// for the caller to use. The first quad sets up no projection, so the 2D space must already be in
// place.
void DrawCharacterGlow() {
    if (HoveredPreview < 1 || HoveredPreview > 4) return;
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    glViewport(0, 0, 256, 256);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0.3f, 0.3f, 0.3f, 1);
    BindSceneImage();
    // Slightly larger than the screen, so the old picture spreads a little on each call. v runs
    // from 1 to 0 because copied pixels have their first row at the bottom.
    DrawQuad2D(-16, -2, 912, 702, 0, 1, 1, 0);
    glDisable(GL_TEXTURE_2D);
    SelectPlayerCharacter(HoveredPreview);
    // A step of 0 does not move the animation on.
    UpdateCharacter(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    Perspective(40, 900.0 / 700.0, 0.5, 2500);
    LookAt(0, 2, -36, 0, 2, 36);
    glScalef(0.06f, 0.06f, 0.06f);
    glTranslatef(-20, -105, 0);
    glRotatef(140 + 0.4f * PreviewSpin, 0, 1, 0);
    glTranslatef(0, 42, 0);
    glRotatef(45, 0, 1, 0);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glColor4f(1, 1, 1, 0.7f);
    DrawCharacterUntextured();
    glEnable(GL_TEXTURE_2D);
    BindSceneImage();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256);
    glClear(GL_DEPTH_BUFFER_BIT);
    BeginMenu2D();
    glViewport(0, 0, 256, 256);
    // Adds light instead of covering: at alpha 0.3 a white texel adds 0.3 to red and green and
    // nothing to blue, and two quads add up to 0.6. The normal blend is put back below, since
    // later drawing counts on it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glColor4f(1, 1, 0, 0.3f);
    BindSceneImage();
    DrawQuad2D(-30, -10, 930, 710, 0, 1, 1, 0);
    DrawQuad2D(-15, -5, 915, 705, 0, 1, 1, 0);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    BindSceneImage();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256);
}

void DrawIntroFlyover() {
    BeginMenu3D();
    const float P = MenuPhaseSlow, T = static_cast<float>(IntroTimer);
    LookAt(-8, -2, 9, 0, 0, -2);
    switch (Current_theme) {
        case 3: glColor4f(0.25f, 0.25f, 0.6f, 1); break;
        case 4: glColor4f(1, 0.9f, 0.7f, 1); break;
        case 5: glColor4f(0.2f, 0.4f, 0.2f, 1); break;
        default: glColor4f(1, 1, 1, 1); break;
    }
    glPushMatrix();
    glScalef(0.0026f, 0.0026f, 0.0026f);
    if (Current_theme == 5) glRotatef(0.25f * T, 0, 0, 1);
    glRotatef(2.5f * SinDeg(22 * P), 1, 0, 0);
    glRotatef(2.5f * SinDeg(13 * P), 0, 0, 1);
    glRotatef(1.9f * SinDeg(17 * P), 0, 1, 0);
    // The flight path in object units: at T = 0 the plane is at depth -9000, or -23.4 scene units,
    // and at T = 750 both 1500 - 2 * T and 12 * T - 9000 reach 0. The sines add a slow weave.
    glTranslatef(100 * SinDeg(3 * P), 1500 - 2 * T + 300 * SinDeg(10 * P), 12 * T - 9000);
    // A global is lowered for these draws and must be put back, or the rest of the game would run
    // at detail 0.
    const int details = gamedetails;
    gamedetails = 0;
    DrawObject(14);
    glAlphaFunc(GL_GREATER, 0.3f);
    glTranslatef(0, 300, 0);
    glRotatef(600 * P, 0, 0, -1);
    DrawObjectTextured(15);
    gamedetails = details;
    glPopMatrix();
    glPushMatrix();
    // The plane's transform is gone, so this is in scene units, and the clouds move away as the
    // timer runs.
    glTranslatef(0, 0, -100 - T);
    DrawIntroClouds();
    glPopMatrix();
}

// Needs BuildIntroClouds first: a zeroed table would put 49 puffs on one spot.
void DrawIntroClouds() {
    // Puffs are not sorted, so they are tested against the scene's depth but write none and cannot
    // cut holes in each other.
    glDepthMask(GL_FALSE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    switch (Current_theme) {
        case 2: glColor4f(0.9f, 1, 0.9f, 1); break;
        case 3: glColor4f(0, 0.1f, 0.2f, 0.5f); break;
        case 4: glColor4f(1, 0.95f, 0.9f, 1); break;
        case 5: glColor4f(0, 0.2f, 0, 0.7f); break;
        default: glColor4f(1, 1, 1, 1); break;
    }
    BindMenuTexture(64);
    glBegin(GL_QUADS);
    for (const auto& row : IntroClouds)
        for (const CloudCluster& c : row)
            for (int p = 0; p <= c.puffs && p < kCloudPuffs; p++) {
                const float k = 0.1f * c.spread;
                const float cx = c.x + k * c.dx[p], cy = c.y + k * c.dy[p], cz = c.z + k * c.dz[p];
                // A cell outside 0 to 15, such as -1, falls back to cell 0.
                const int cell = c.cell[p] >= 0 && c.cell[p] < 16 ? c.cell[p] : 0;
                const float u = CloudAtlasCells[cell][0], v = CloudAtlasCells[cell][1];
                glTexCoord2f(u, v);
                glVertex3f(cx - 130, cy - 130, cz);
                glTexCoord2f(u + 0.25f, v);
                glVertex3f(cx + 130, cy - 130, cz);
                glTexCoord2f(u + 0.25f, v + 0.25f);
                glVertex3f(cx + 130, cy + 130, cz);
                glTexCoord2f(u, v + 0.25f);
                glVertex3f(cx - 130, cy + 130, cz);
            }
    glEnd();
    // Must be on again before the next layer, because glClear does not clear depth while the mask
    // is off.
    glDepthMask(GL_TRUE);
}

void DrawIntroGolfers() {
    BeginMenu3D();
    const float P = MenuPhaseSlow;
    // Turned before the camera is set, so these roll or shake the whole picture about the line of
    // sight.
    if (Current_theme == 5) glRotatef(17 * P, 0, 0, 1);
    if (Current_theme == 2) glRotatef(0.6f * SinDeg(220 * P), 0, 0, 1);
    LookAt(0.5f * SinDeg(5 * P), 5.5f, 16, 0, 2 * SinDeg(14 * P), -16, 0.02f * SinDeg(3 * P), 1, 0);
    switch (Current_theme) {
        case 3: glColor4f(0.7f, 0.8f, 1, 1); break;
        case 5: glColor4f(0.3f, 0.8f, 0.6f, 1); break;
        case 2: {
            // The sine spans -1 to 1, so the sum is clamped to 1 for most of the cycle and dips to
            // 0.7 at the lowest point, a short pulse towards red.
            const float q = std::min(1.0f, 1.7f + SinDeg(100 * P));
            glColor4f(1, q, q, 1);
            break;
        }
        default: glColor4f(1, 1, 1, 1); break;
    }
    glPushMatrix();
    glScalef(0.026f, 0.026f, 0.026f);
    const int details = gamedetails;
    gamedetails = 0;
    DrawObject(13);
    gamedetails = details;
    for (int k = 1; k <= 4; k++)
        if (Player_Active[k] == 1) DrawIntroGolfer(k);
    DrawIntroGolfer(5);
    glPopMatrix();
}

// Advances the animation as well as drawing, so a second call for the same golfer in a frame would
// play it at double speed.
void DrawIntroGolfer(int n) {
    static const float kPlaces[6][3] = {{0, 0, 0},    {-65, 2, 180}, {41, 2, -8},
                                        {65, 2, 180}, {-41, 2, -8},  {65, 0, 335}};
    if (n < 1 || n > 5) return;
    SelectPlayerCharacter(n);
    UpdateCharacter(1.0f / (FramesPerSecond > 0 ? FramesPerSecond : 1));
    glPushMatrix();
    glTranslatef(kPlaces[n][0], kPlaces[n][1], kPlaces[n][2]);
    glRotatef(SinDeg(9 * MenuPhaseSlow), 0, 0, 1);
    UseShader(9);
    DrawCharacter(0);
    if (gamedetails > 3 && n != 5 && MenuReflectionPass == 0) {
        UseShader(12);
        const float shells[] = {0.45f, 0.62f, 0.7f};
        for (int k = 0; k < 3; k++) {
            // Golfers 2 and 4 sit at depth -8, farther from the eye than 1 and 3 at 180, and make
            // do with two shells.
            if (k == 1 && (n == 2 || n == 4)) continue;
            SetFurSize(shells[k]);
            DrawCharacter(0);
        }
    }
    StopShader();
    glPopMatrix();
}
