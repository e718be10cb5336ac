/*
 * Turns player photos into textures and pastes them onto skins, and draws the sliding music banner
 * and centred HUD images. A photo is loaded into a HUD texture record and flagged; skins are
 * composed in a corner of the frame buffer and copied into a texture. The banner's step and its
 * drawing share one height, which the drawing resets when the track information changes.
 */
#include "render/PhotoSkins.h"

#include <GL/gl.h>

#include "frontend/Hud.h"
#include "frontend/Media.h"
#include "frontend/MusicPlayer.h"
#include "frontend/Text.h"
#include "game/Prefs.h"

// Indexed by player number, so entry 0 goes unused by the loader; 1 means the photo's texture was
// loaded.
int CustomIcon[5] = {0, 0, 0, 0, 0};
// Falls from 100 by 0.1 a step. Drawing caps it at 20, so the banner stands still for about 800
// steps, then slides out over about 1000.
float TrackBannerY = 0;

const char* PlayerPhotoPath(int n, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%spictures/photo%i.shot", PrefsFolderPath(), n);
    return buffer;
}

void LoadPlayerPhoto(int n) {
    if (n < 1 || n > 4) return;
    // Cleared first, so a photo file that has gone missing leaves the flag at 0.
    CustomIcon[n] = 0;
    char path[1200];
    PlayerPhotoPath(n, path, sizeof path);
    FILE* f = std::fopen(path, "r");
    if (!f) return;
    std::fclose(f);
    std::printf("Found Custom Icon %i\n", n);
    TextureRecord& record = HudTextures[5 + n];
    // A reload keeps the texture name it already has.
    if (record.id == 0) glGenTextures(1, &record.id);
    record.width = record.height = 256;
    record.bpp = 32;
    LoadShotTexture(path, record.id);
    CustomIcon[n] = 1;
}

void LoadPlayerPhotos() {
    for (int n = 1; n <= 4; n++) LoadPlayerPhoto(n);
}

namespace {

void TexturedQuad(const float* uv, const float* xy) {
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; k++) {
        glTexCoord2f(uv[2 * k], uv[2 * k + 1]);
        glVertex2f(xy[2 * k], xy[2 * k + 1]);
    }
    glEnd();
}

}  // namespace

// Overwrites the frame buffer's lower left 256 by 256 pixels and leaves depth test, blending,
// alpha test and culling off and both matrices replaced. The target needs storage of at least that
// size beforehand, as the copy only replaces texels.
void MakePhotoSkin(unsigned target, unsigned skin, unsigned photo) {
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 256, 0, 256, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    // The copy below puts the frame buffer's bottom row into the target's
    // first row, so the skin's first row goes at the bottom: the photo skin
    // then has the orientation of the plain skin, and the photo's top row
    // meets the skin's first rows as the golfer's texture coordinates expect.
    glBindTexture(GL_TEXTURE_2D, skin);
    const float skinUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float skinXy[8] = {0, 0, 256, 0, 256, 256, 0, 256};
    TexturedQuad(skinUv, skinXy);
    // The middle 80 % of the photo's width, mirrored like a looking glass.
    glBindTexture(GL_TEXTURE_2D, photo);
    const float photoUv[8] = {0.9f, 0, 0.1f, 0, 0.1f, 1, 0.9f, 1};
    // Covers a quarter of the skin, texture coordinates 0 to 0.5 both ways.
    const float photoXy[8] = {0, 0, 128, 0, 128, 128, 0, 128};
    TexturedQuad(photoUv, photoXy);
    glBindTexture(GL_TEXTURE_2D, target);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256);
    glViewport(0, 0, SCREENwidth, SCREENheight);
    glClear(GL_COLOR_BUFFER_BIT);
}

void UpdateTrackBanner() {
    if (TrackBannerY > -80) TrackBannerY -= 0.1f;
}

void DrawTrackBanner() {
    if (ItunesInfoChanged == 1) {
        ItunesInfoChanged = 0;
        TrackBannerY = 100;
    }
    SetTextAlignCenter();
    const float b = TrackBannerY < 20 ? TrackBannerY : 20;
    // Nothing of the banner shows once it has slid above the screen.
    if (b + 80 <= 0) return;
    auto clamp01 = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    // At rest b is 20: alpha is about 0.29 at the top and 0.67 at the bottom edge, y = 100.
    glColor4f(0.4f, 0.4f, 0.4f, clamp01(b / 70));
    glVertex2f(0, 0);
    glVertex2f(900, 0);
    glColor4f(0, 0, 0, clamp01(b / 30));
    glVertex2f(900, b + 80);
    glVertex2f(0, b + 80);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    SetTtfAlignCenter();
    const float grey = clamp01(b / 20);
    glColor4f(grey, grey, grey, 1);
    DrawTtfText(0.7f, ItunesTrackText[2], 450, static_cast<int>(b - 3), 14);
    DrawTtfText(0.6f, ItunesTrackText[1], 450, static_cast<int>(b + 23), 14);
    DrawTtfText(0.6f, ItunesTrackText[0], 450, static_cast<int>(b + 46), 14);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void DrawHudImage(int x, int y, int n) {
    if (n < 0 || n >= kHudTextureCount) return;
    const TextureRecord& record = HudTextures[n];
    // Half sizes, because x and y give the image's centre.
    const int w = record.width / 2, h = record.height / 2;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, record.id);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(x - w, y - h);
    glTexCoord2f(1, 0);
    glVertex2i(x + w, y - h);
    glTexCoord2f(1, 1);
    glVertex2i(x + w, y + h);
    glTexCoord2f(0, 1);
    glVertex2i(x - w, y + h);
    glEnd();
}

// Needs room for 250 bytes; keeps the newline and returns null at the end of the file.
char* ReadTextLine(FILE* file, char* buffer) { return std::fgets(buffer, 250, file); }
