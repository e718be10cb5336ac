#include "frontend/Menu.h"

#include <GL/gl.h>

#include "frontend/MenuLogic.h"
#include "frontend/Text.h"
#include "render/MenuScene.h"
#include "render/PhotoSkins.h"

namespace {

void DrawSky(float vBottom) {
    BeginMenu2D();
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, MenuTextures[1].id);
    const float u = MenuSpin / 360;
    glBegin(GL_QUADS);
    glTexCoord2f(u, 0);
    glVertex2f(0, 0);
    glTexCoord2f(u + 1, 0);
    glVertex2f(900, 0);
    glTexCoord2f(u + 1, vBottom);
    glVertex2f(900, 700);
    glTexCoord2f(u, vBottom);
    glVertex2f(0, 700);
    glEnd();
}

}  // namespace

void DrawMenuPage() {
    ResetTtfCacheCursor();
    if (MenuPage >= 1 && MenuPage <= 8) DrawSky(1);
    BeginMenu2D();
    DrawTrackBanner();
}
