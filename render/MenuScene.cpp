/*
 * Loads what the menu screens need and draws their flat layers: image quads, waving side strips,
 * drifting decor and a rippling flag. LoadMenuAssets fills MenuTextures, whose names and sizes the
 * image drawers read, so it has to run before them. BeginMenu2D sets up a fixed canvas and
 * BeginMenu3D a perspective view; both replace the projection and clear depth but not colour, so a
 * new layer is painted over the earlier ones. The moving parts keep no state of their own: they
 * are computed afresh from shared phases and slides.
 */
#include "render/MenuScene.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include "frontend/Menu.h"
#include "frontend/MenuLogic.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/MainLoop.h"
#include "game/Sound.h"
#include "render/Characters.h"
#include "render/GroundShadow.h"
#include "render/PhotoSkins.h"

TextureRecord MenuTextures[kMenuTextureCount];
float CloudAtlasCells[16][2];
CloudCluster IntroClouds[kCloudClusters][kCloudClusters];

namespace {

struct MenuTextureFile {
    int slot;
    const char* path;
    int mode;
};
// The slot is used unchecked as an index into MenuTextures, so it must stay below
// kMenuTextureCount. Numbers 29 to 59 are not filled from here.
const MenuTextureFile kMenuTextureFiles[] = {
    {0, "./data/interface/menuside.tex", 4},      {1, "./data/textures/sky1.tex", 0},
    {2, "./data/interface/logo.tex", 4},          {3, "./data/interface/halo.tex", 4},
    {4, "./data/interface/korvat.tex", 4},        {5, "./data/interface/gametypeback.tex", 4},
    {6, "./data/textures/islands.tex", 4},        {7, "./data/interface/decor2.tex", 4},
    {8, "./data/interface/menubutton.tex", 4},    {9, "./data/interface/plus.tex", 4},
    {10, "./data/interface/moin.tex", 4},         {11, "./data/interface/camera.tex", 4},
    {12, "./data/interface/camera2.tex", 4},      {13, "./data/interface/photo.tex", 4},
    {14, "./data/interface/world1.tex", 4},       {15, "./data/interface/world2.tex", 4},
    {16, "./data/interface/world3.tex", 4},       {17, "./data/interface/world4.tex", 4},
    {18, "./data/interface/worldvideo.tex", 4},   {19, "./data/interface/pano.tex", 4},
    {20, "./data/interface/playerback.tex", 4},   {21, "./data/interface/camera3.tex", 4},
    {22, "./data/interface/gt1.tex", 4},          {23, "./data/interface/gt2.tex", 4},
    {24, "./data/interface/gt3.tex", 4},          {25, "./data/interface/gt4.tex", 4},
    {26, "./data/textures/mainflag.tex", 4},      {27, "./data/interface/back.tex", 4},
    {28, "./data/interface/photoshot.tex", 4},    {60, "./data/interface/icon1.tex", 4},
    {61, "./data/interface/icon2.tex", 4},        {62, "./data/interface/icon3.tex", 4},
    {63, "./data/interface/wavy.tex", 4},         {64, "./data/interface/clouds.tex", 4},
    {65, "./data/interface/decor1.tex", 4},       {66, "./data/interface/photos.tex", 4},
    {67, "./data/interface/world5.tex", 4},
};

struct MenuObjectFile {
    int slot;
    const char* path;
    float scale;
    int mode;
};
// Slots 0 and 1 stay out of this table: DrawObject culls those two against the view frustum, and
// slot 1 holds the course.
const MenuObjectFile kMenuObjectFiles[] = {
    {2, "./data/objects/scooter.obj", 1, 3},        {3, "./data/objects/menuworld.obj", 1, 0},
    {4, "./data/objects/scooterwheel1.obj", 1, 3},  {5, "./data/objects/scooterwheel2.obj", 1, 3},
    {6, "./data/objects/menu-hole-1.obj", 1, 3},    {7, "./data/objects/menu-hole-2.obj", 1, 3},
    {8, "./data/objects/menu-hole-4.obj", 1, 3},    {9, "./data/objects/menu-hole-3.obj", 1, 3},
    {10, "./data/objects/avion.obj", 1, 3},         {11, "./data/objects/water1.obj", 0.5f, 0},
    {12, "./data/objects/worldselect.obj", 1, 0},   {13, "./data/objects/insideplane.obj", 1, 0},
    {14, "./data/objects/avion2.obj", 1, 3},        {15, "./data/objects/avion3.obj", 1, 3},
    {16, "./data/objects/photo.obj", 1, 3},
};

void Quad2D(float x1, float y1, float x2, float y2, float u1, float v1, float u2, float v2) {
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

// A number outside the table binds name 0 instead of reading past its end. Unit 0 is left active.
void BindMenuTexture(int n) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, n >= 0 && n < kMenuTextureCount ? MenuTextures[n].id : 0);
}

}  // namespace

void LoadMenuAssets() {
    CurrentPlayer = 1;
    MenuPage = -1;
    // Through the object loader's texture call, which a run without a display replaces.
    for (const MenuTextureFile& t : kMenuTextureFiles)
        gObjLoaderHooks.loadTexture(&MenuTextures[t.slot], t.path, t.mode);
    for (const MenuObjectFile& o : kMenuObjectFiles) {
        // Only the menu world gets the cylinder mapping on its second unit.
        CylinderTexCoordMode = o.slot == 3 ? 1 : 0;
        LoadObj(o.slot, o.path, "", o.scale, o.mode);
    }
    // Back to 0, or lists recorded later would get cylinder coordinates on unit 1 instead of
    // ground-shadow ones.
    CylinderTexCoordMode = 0;
    ClearCharacterAnimations();
    // The baked shadow is drawn with the window's GL context; a run without a
    // display (the logic tests) has none.
    if (SDL_GetVideoSurface()) {
        ComposeMenuShadowTexture();
        ComposeShadowTexture();
    }
    FramesPerSecond = 300;
    MenuSpin = 145;
    MenuSlide = 200;
    MenuPendingMesh = Player_Char[1];
    LoadPlayerPhotos();
    // Counts down so that player 1 comes last, matching CurrentPlayer and MenuPendingMesh set
    // above.
    for (int n = 4; n >= 1; n--) {
        SelectPlayerCharacter(n);
        ClearCharacterAnimations();
        SetCharacterMesh(Player_Char[n]);
    }
    Play_music("menu", 150);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    // Unit 0 must end up active, since later enables and binds act on whichever unit is current.
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
}

void BuildIntroClouds() {
    for (int c = 0; c < 16; c++) {
        // The atlas is 4 by 4 cells, each a quarter of the image wide and high: cell 6 is column
        // 2, row 1, so its corner is (0.5, 0.25).
        CloudAtlasCells[c][0] = 0.25f * static_cast<float>(c % 4);
        CloudAtlasCells[c][1] = 0.25f * static_cast<float>(c / 4);
    }
    for (auto& row : IntroClouds) {
        for (CloudCluster& cluster : row) {
            cluster.puffs = static_cast<int>(RandomInt(19));
            cluster.spread = 80 + RandomInt(10);
            cluster.x = 1.5f * (RandomInt(100) - 50);
            cluster.y = 1.5f * (RandomInt(100) - 50);
            cluster.z = 1.5f * (RandomInt(100) - 50);
            // Here puffs is the last index, not a count: a value of 5 fills entries 0 to 5, so the
            // arrays need room for one more than puffs.
            for (int p = 0; p <= cluster.puffs; p++) {
                cluster.dx[p] = 2.5f * (RandomInt(100) - 50);
                cluster.dy[p] = 2.5f * (RandomInt(100) - 50);
                cluster.dz[p] = 2.5f * (RandomInt(100) - 50);
                cluster.cell[p] = static_cast<int>(RandomInt(16)) - 1;
            }
        }
    }
}

void BeginMenu2D() {
    glClear(GL_DEPTH_BUFFER_BIT);
    // The canvas has y pointing down, which reverses the winding of Quad2D's corners on screen;
    // with the default front face, culling would drop them.
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glViewport(0, 0, SCREENwidth, SCREENheight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The canvas is 900 by 700 units whatever the window's size, with (0, 0) at the top left. Menu
    // coordinates are in these units, not pixels.
    glOrtho(0, 900, 700, 0, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Viewport, blending and culling are left as found, so after BeginMenu2D culling is still off.
void BeginMenu3D() {
    glClear(GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    // Set afresh each time: the layers keep no saved projection between them.
    glLoadIdentity();
    // A height of 0 is replaced by 1 to avoid dividing by zero.
    gluPerspective(40, static_cast<double>(SCREENwidth) / (SCREENheight > 0 ? SCREENheight : 1), 0.5, 2500);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_ALPHA_TEST);
    // Much stricter than the 2D layer's test: pixels with alpha of 0.8 or less are dropped and
    // leave no depth behind.
    glAlphaFunc(GL_GREATER, 0.8f);
}

void DrawMenuImage(int x, int y, int n) {
    if (n < 0 || n >= kMenuTextureCount) return;
    // The image is centred on (x, y). Half-sizes are whole numbers, so a width of 255 gives 127
    // and is drawn 254 wide. The current colour tints it.
    const int w = MenuTextures[n].width / 2, h = MenuTextures[n].height / 2;
    BindMenuTexture(n);
    Quad2D(static_cast<float>(x - w), static_cast<float>(y - h), static_cast<float>(x + w),
           static_cast<float>(y + h), 0, 0, 1, 1);
}

void DrawMenuImageScaled(float x, float y, int n, float s) {
    if (n < 0 || n >= kMenuTextureCount) return;
    // Truncated after scaling: a width of 128 at scale 0.7 gives 44.8, hence 44, and is drawn 88
    // wide.
    const int w = static_cast<int>(MenuTextures[n].width * 0.5f * s);
    const int h = static_cast<int>(MenuTextures[n].height * 0.5f * s);
    BindMenuTexture(n);
    Quad2D(x - w, y - h, x + w, y + h, 0, 0, 1, 1);
}

void DrawMenuSideStrips(int banner) {
    glColor4f(1, 1, 1, 1);
    BindMenuTexture(63);
    const float P = MenuPhaseSlow;
    for (int side = 0; side < 2; side++) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= 10; j++) {
            // Eleven rows 70 apart span the 700 units of height. A row strays by at most 11, so
            // neighbours cannot cross; the first and last are pinned to the canvas edges so that
            // no gap opens there.
            float y = 70.0f * j + 11 * CosDeg((side == 0 ? 13 : 19) * P + 93.0f * j);
            if (j == 0) y = 0;
            if (j == 10) y = 700;
            // With MenuSlide at 0 the inner edges wave around 125 and 775. At 200, the value
            // LoadMenuAssets sets, they move by 600 to about -475 and 1375, which puts both strips
            // wholly outside the canvas.
            const float inner = side == 0 ? 125 + 11 * CosDeg(20 * P + 100.0f * j) - 3 * MenuSlide
                                          : 775 - 11 * CosDeg(23 * P + 100.0f * j) + 3 * MenuSlide;
            glTexCoord2f(0, 0.1f * j);
            glVertex2f(side == 0 ? 0.0f : 900.0f, y);
            glTexCoord2f(1, 0.1f * j);
            glVertex2f(inner, y);
        }
        glEnd();
    }
    if (banner == 1) {
        BindMenuTexture(0);
        glBegin(GL_QUADS);
        // The banner image is turned a quarter: its s runs down the screen and its t from right to
        // left.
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

void DrawMenuDecor() {
    glColor4f(1, 1, 1, 0.5f);
    // The three images are drawn from the faintest to the opaque one, each moving left as its own
    // counter grows, at different speeds.
    DrawMenuImageScaled(950 - 3 * MenuPhaseSlow, 680, 7, 0.4f);
    glColor4f(1, 1, 1, 0.7f);
    DrawMenuImageScaled(950 - 3 * MenuPhaseFast, 665, 6, 0.7f);
    glColor4f(1, 1, 1, 1);
    // At the MenuSpin of 145 set on loading, the centre is 1150 - 522 = 628. The cast makes it
    // move in whole units.
    DrawMenuImage(static_cast<int>(1150 - 3.6f * MenuSpin), 650, 7);
}

void DrawMenuFlag() {
    BindMenuTexture(26);
    const float P = MenuPhaseSlow;
    glBegin(GL_QUADS);
    // Six strips, each 1.4 wide, make a cloth 8.4 long. Neighbouring strips compute their shared
    // edge from the same j, so they meet without gaps.
    for (int k = 0; k < 6; k++) {
        for (int c = 0; c < 4; c++) {
            // Corners in order: (k, -2), (k + 1, -2), (k + 1, 2), (k, 2).
            const int j = k + (c == 1 || c == 2);
            const bool low = c < 2;
            // The low edge runs 45 degrees ahead of the high one, which slants the ripples across
            // the cloth.
            const float phase = low ? -80 * P + 45 + 60.0f * j : -80 * P + 60.0f * j;
            const float s = SinDeg(phase);
            // Shade follows the same wave as depth, and both grow with j: the edge at j = 0 stays
            // still at grey 0.8, while at j = 6 depth swings by 2.1 and grey from 0.5 to 1.1,
            // which shows as 1.
            const float grey = 0.8f + 0.05f * j * s;
            glColor4f(grey, grey, grey, 1);
            glTexCoord2f(low ? 0.0f : 1.0f, 0.1666f * j);
            glVertex3f(1.4f * j, low ? -2.0f : 2.0f, 0.35f * j * s);
        }
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
}
