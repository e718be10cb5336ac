// One frame of play: the 3D view (render/PlayView.h) with the HUD over it.
#ifndef ZIBRO_FRONTEND_PLAYFRAME_H
#define ZIBRO_FRONTEND_PLAYFRAME_H

#include "render/PlayView.h"

// Draws the 3D play view of one frame and its 2D overlay, then places the
// golfer's body for the next physics step. Needs a current GL context of
// SCREENwidth by SCREENheight.
void RenderFrame();

#endif
