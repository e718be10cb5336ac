// GLSL programs, render targets and the capability probe.
#ifndef ZIBRO_RENDER_SHADERS_H
#define ZIBRO_RENDER_SHADERS_H

// Probes the GL capabilities and builds the shader programs and render
// targets; once per video mode.
void InitGraphics();
// 1 when shader programs are in use.
int ShadersEnabled();
// Loads the effect, golfer-mask and scooter-mask images the programs use.
void LoadEffectTextures();

#endif
