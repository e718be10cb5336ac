/*
 * Loads the players' photos into HUD texture slots and draws the now-playing banner.
 * LoadPlayerPhoto marks a photo usable in CustomIcon once its texture is loaded. The banner's
 * state is TrackBannerY alone: DrawTrackBanner raises it when ItunesInfoChanged is 1, and
 * UpdateTrackBanner lowers it step by step.
 */
#include "frontend/PhotoSkins.h"

#include <GL/gl.h>

#include "frontend/Hud.h"
#include "frontend/Media.h"
#include "frontend/MusicPlayer.h"
#include "frontend/Text.h"
#include "game/Prefs.h"
#include "platform/ReadFile.h"

float TrackBannerY = 0;

const char* PlayerPhotoPath(int n, char* buffer, size_t size) {
    std::snprintf(buffer, size, "%spictures/photo%i.shot", PrefsFolderPath(), n);
    return buffer;
}

// Clears CustomIcon first, so a photo that has gone since the last load does not stay in use.
void LoadPlayerPhoto(int n) {
    if (n < 1 || n > 4) return;
    CustomIcon[n] = 0;
    char path[1200];
    PlayerPhotoPath(n, path, sizeof path);
    std::string why;
    // Opened only as a check; LoadShotTexture gets the path, not this handle.
    FILE* f = OpenRegularFile(path, &why);
    if (!f) {
        if (!why.empty()) std::fprintf(stderr, "The photo %s is not used: %s.\n", path, why.c_str());
        return;
    }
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

void UpdateTrackBanner() {
    // From 100 the banner rests for about 800 steps until 20, then slides for about 1000 more to
    // -80.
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
    // At rest (b = 20) the alphas are 0.29 and 0.67; both reach 0 at b = 0.
    glColor4f(0.4f, 0.4f, 0.4f, clamp01(b / 70));
    glVertex2f(0, 0);
    glVertex2f(900, 0);
    glColor4f(0, 0, 0, clamp01(b / 30));
    glVertex2f(900, b + 80);
    glVertex2f(0, b + 80);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    SetTtfAlignCenter();
    // Mode 14 adds the text's colour to the picture, so grey 0 makes the text vanish.
    const float grey = clamp01(b / 20);
    glColor4f(grey, grey, grey, 1);
    DrawTtfText(0.7f, ItunesTrackText[2], 450, static_cast<int>(b - 3), 14);
    DrawTtfText(0.6f, ItunesTrackText[1], 450, static_cast<int>(b + 23), 14);
    DrawTtfText(0.6f, ItunesTrackText[0], 450, static_cast<int>(b + 46), 14);
    // Texts found in the cache leave the grey and mode 14 set.
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void DrawHudImage(int x, int y, int n) {
    if (n < 0 || n >= kHudTextureCount) return;
    const TextureRecord& record = HudTextures[n];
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
