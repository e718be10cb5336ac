// The frame render of the play view and its passes.
#ifndef ZIBRO_RENDER_RENDER_H
#define ZIBRO_RENDER_RENDER_H

// Draws the 3D play view of one frame and its 2D overlay. Needs a current GL
// context of SCREENwidth by SCREENheight.
void RenderFrame();

#endif
