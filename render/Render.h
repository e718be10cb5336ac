// The frame render of the play view and its passes.
#ifndef ZIBRO_RENDER_RENDER_H
#define ZIBRO_RENDER_RENDER_H

// Draws the 3D play view of one frame and its 2D overlay. Needs a current GL
// context of SCREENwidth by SCREENheight.
void RenderFrame();

// 0 or 1, flipped by every frame: the off-screen passes alternate with it.
extern int PassToggle;

#endif
