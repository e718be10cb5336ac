// The HUD and 2D overlay of play: the interface images, the play panels, the
// pause menu, the score panel, the verdicts after a stroke, the end-of-course
// rolls and the photo card, drawn in a 900 by 500 screen over the 3D view.
#ifndef ZIBRO_FRONTEND_HUD_H
#define ZIBRO_FRONTEND_HUD_H

#include "render/HudImages.h"

void LoadHudTextures();
// The in-play 2D pass, after the main scene pass.
void DrawOverlay();
// Whether DrawOverlay, as things stand, reads the blurred scene (render
// targets 1 and 2): the blur or glow veil, or the effects view.
bool OverlayReadsBlurredScene();
// Before the main scene pass, on its cleared depth buffer: when the play HUD
// will be drawn, marks the pixels its panels will wholly cover (depth 0), so
// that the scene and the blur veil leave them out. The overlay of the same
// frame then draws the HUD. Leaves the GL state as it found it.
void MarkOverlayCover();
// The in-game menu drawn while Pause is 1.
void DrawPauseMenu();
// HUD texture n centred at (x, y), its half sizes scaled by s.
void DrawHudImageScaled(float x, float y, int n, float s);
// A player photo (HUD texture n) centred at (x, y) at half its pixel size,
// cropped to its middle and mirrored.
void DrawPlayerPhotoIcon(int x, int y, int n);
// Copies the 128 by 128 lower-left corner of the frame buffer into the photo
// texture of the HUD panel.
void CopyPhotoTexture();

#endif
