/*
 * Renders a framed picture of the golfer in the lower left corner of the framebuffer and hands it
 * on with two caption lines. TakeHolePhoto picks a random view, draws the scene at full photo
 * size, lays the blur and the frame over it and calls savePhoto, then draws the same view at
 * thumbnail size and calls copyThumbnail. Both pictures use the same corner, so each hook has to
 * run before the next drawing there. The camera values are copied at the start and written back at
 * the end.
 */
#include "frontend/HolePhoto.h"

#include <cstdio>
#include <cstring>

#include "frontend/Hud.h"
#include "frontend/Media.h"
#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Sound.h"
#include "render/GlExt.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"
#include "render/ViewCamera.h"

HolePhotoHooks gHolePhotoHooks = {SavePhotoToGallery, CopyPhotoTexture};

void HolePhotoCaptions(const char* courseName, int hole, int gameType, int strokes, int par, int podium, int total,
                       char* line1, char* line2) {
    const size_t n = kPhotoCaptionSize;
    // Printing a null pointer with %s is undefined, so a missing name becomes an empty one.
    if (!courseName) courseName = "";
    if (podium) {
        std::snprintf(line1, n, "%s cleared", courseName);
        std::snprintf(line2, n, "Finished with %i strikes", total);
        return;
    }
    std::snprintf(line1, n, "%s, hole %i", courseName, hole);
    // Stays when no case below matches, such as one stroke under par: 3 strokes on a par 4 fail
    // the test 3 + 1 < 4, while 2 strokes pass it.
    std::snprintf(line2, n, "Playing Zezu");
    const int s = strokes, p = par;
    if (gameType == kStrokePlay) {
        if (s > p)
            std::snprintf(line2, n, "%i strokes for %i par !!", s, p);
        else if (s == p)
            std::snprintf(line2, n, "Made a PAR !");
        else if (s + 1 < p)
            std::snprintf(line2, n, "Its ammmazzzing");
    } else if (gameType == kStarGame) {
        if (s > p)
            std::snprintf(line2, n, "Good star catcher !!");
        else if (s == p)
            std::snprintf(line2, n, "Catch some stars!");
        else if (s + 1 < p)
            std::snprintf(line2, n, "Run after some stars");
    } else if (gameType == kStrokeAllowance) {
        std::snprintf(line2, n, "good challenger\n");
    }
}

namespace {

struct PhotoCamera {
    float target[3], eye[3], fov, roll;
};

void ApplyPhotoCamera(const PhotoCamera& c) {
    SetPhotoCamera(c.target[0], c.target[1], c.target[2], c.eye[0], c.eye[1], c.eye[2], c.fov, c.roll);
}

// A 2D screen of size by size, y downwards, on texture unit 0.
void PhotoScreen(float size) {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, size, size, 0, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    BindSceneTexture(1);
    // The blur's vertex alpha runs from 0 to 0.8; under the 0.6 threshold set at the end of
    // TakeHolePhoto, the upper three quarters of that fade would be dropped.
    glAlphaFunc(GL_GREATER, 0);
}

// The blurred scene over the lower half, fading in towards the bottom; on
// course 4 a glow over the whole picture instead.
void BlurOverlay(float size) {
    if (Current_theme != 4) {
        glBegin(GL_QUADS);
        glColor4f(1, 1, 1, 0);
        // Texture rows count from the bottom but the screen's y from the top, so the lower half of
        // the picture takes v from 0.5 down to 0.
        glTexCoord2f(0, 0.5f);
        glVertex2f(0, size / 2);
        glTexCoord2f(1, 0.5f);
        glVertex2f(size, size / 2);
        glColor4f(1, 1, 1, 0.8f);
        glTexCoord2f(1, 0);
        glVertex2f(size, size);
        glTexCoord2f(0, 0);
        glVertex2f(0, size);
        glEnd();
    } else {
        glColor4f(1, 1, 1, 1);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex2f(0, 0);
        glTexCoord2f(1, 1);
        glVertex2f(size, 0);
        glTexCoord2f(1, 0);
        glVertex2f(size, size);
        glTexCoord2f(0, 0);
        glVertex2f(0, size);
        glEnd();
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4f(1, 1, 1, 1);
}

void PhotoFrame(float size) {
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, HudTextures[63].id);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(size, 0);
    glTexCoord2f(1, 1);
    glVertex2f(size, size);
    glTexCoord2f(0, 1);
    glVertex2f(0, size);
    glEnd();
}

int TotalStrokes(int player) {
    int total = 0;
    for (int h = 1; h <= 18; h++) total += ScoreTable[player][h];
    return total;
}

}  // namespace

void TakeHolePhoto() {
    const float a = static_cast<float>(static_cast<int>(RandomInt(50) - 25 + Shoot_Angle - 100));
    PhotoCamera photo;
    // A draw of 0 gives a roll of -50, a draw of 200 a level picture.
    photo.roll = (RandomInt(400) - 200) * 0.25f;
    Play_sound(kSfxPhoto, 250, 0, 20000);
    Play_sound(kSfxPhoto, 250, 250, 18000);

    float keptEye[3], keptTarget[3];
    std::memcpy(keptEye, CameraEye, sizeof keptEye);
    std::memcpy(keptTarget, CameraTarget, sizeof keptTarget);
    const float keptFov = CameraFov;

    const float* g = GolferPosition;
    if (PlayState == 3) {
        photo.eye[0] = g[0] + 10 * SinDeg(a);
        photo.eye[1] = g[1] + 6;
        photo.eye[2] = g[2] + 10 * CosDeg(a);
        photo.fov = 30 + RandomInt(30);
    } else {
        const float b = 145 - a;
        photo.eye[0] = g[0] + 7 * SinDeg(b);
        photo.eye[1] = g[1] + 5;
        photo.eye[2] = g[2] + 7 * CosDeg(b);
        photo.fov = 70 + RandomInt(10);
    }
    // A player number out of range falls back to 1, since it indexes the character, name and score
    // arrays below.
    const int player = CurrentPlayer >= 1 && CurrentPlayer <= kMaxPlayers ? CurrentPlayer : 1;
    const int character = Player_Char[player];
    photo.target[0] = g[0];
    photo.target[1] = g[1] + (character >= 11 && character <= 15 ? 4 : 6);
    photo.target[2] = g[2];

    glClear(GL_DEPTH_BUFFER_BIT);
    ApplyPhotoCamera(photo);
    const bool effects = ShadersEnabled() && gamedetails > 1;
    if (effects) {
        // The blurred scene mixes with its previous result: a few passes let
        // it settle on the new view.
        for (int i = 0; i < 5; i++) {
            glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
            RenderSceneTexture();
            // Set again after each pass, so that the next one starts from the photo's view
            // whatever camera the pass left behind.
            ApplyPhotoCamera(photo);
        }
        glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
        RenderReflection();
        ApplyPhotoCamera(photo);
    }

    glClear(GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kPhotoSize, kPhotoSize);
    RenderScene();
    PhotoScreen(kPhotoSize);
    if (effects) BlurOverlay(kPhotoSize);
    PhotoFrame(kPhotoSize);

    char line1[kPhotoCaptionSize], line2[kPhotoCaptionSize];
    // Course numbers start at 1 and the text table at 0: course 4 reads entry 3. An index outside
    // the table gives an empty name.
    const int course = Current_theme - 1;
    const char* courseName = course >= 0 && course < GlobalTextCount ? GlobalText[course] : "";
    HolePhotoCaptions(courseName, CurrentHOLE, GameType, Player_Strikes[player], HolePar, PlayState == 103,
                      TotalStrokes(player), line1, line2);
    // Has to come before the thumbnail, which is drawn over the lower left corner of this picture.
    gHolePhotoHooks.savePhoto(Player_Name[player], line1, line2);

    glClear(GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, kPhotoThumbSize, kPhotoThumbSize);
    ApplyPhotoCamera(photo);
    RenderScene();
    PhotoScreen(kPhotoThumbSize);
    if (effects) BlurOverlay(kPhotoThumbSize);
    // The default hook copies 128 by 128 pixels from the framebuffer's origin, exactly the
    // viewport set above.
    gHolePhotoHooks.copyThumbnail();

    // Starts the HUD's photo card, where a timer of 8 means a print that is still fully
    // transparent.
    PanelTimer = 8.0f;
    HoleEndScreen = 0;
    std::memcpy(CameraEye, keptEye, sizeof keptEye);
    std::memcpy(CameraTarget, keptTarget, sizeof keptTarget);
    CameraFov = keptFov;
    glEnable(GL_DEPTH_TEST);
    glAlphaFunc(GL_GREATER, 0.6f);
}
