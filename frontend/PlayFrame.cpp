/*
 * Draws the 3D view, then the overlay; the TTF cursor restarts first so that each text finds its
 * cached texture.
 */
#include "frontend/PlayFrame.h"

#include <GL/gl.h>

#include "frontend/Hud.h"
#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/PropBodies.h"

void RenderFrame() {
    ResetTtfCacheCursor();
    OverlayReadsSceneTexture = OverlayReadsBlurredScene() ? 1 : 0;
    RenderPlayView(MarkOverlayCover);
    DrawOverlay();
    glDepthMask(GL_TRUE);
    if (Pause == 0) UpdateGolferBody();
}
