// Drawing the particles, plant sprites and fireworks (game/Particles.h).
#ifndef ZIBRO_RENDER_PARTICLEDRAW_H
#define ZIBRO_RENDER_PARTICLEDRAW_H

#include "game/Particles.h"

void DrawParticles();
void DrawPlantDecals();
// With mainPass 1 the bursts also light the ground shadow.
void DrawFireworks(int mainPass);
void DrawGlowSprite(float x, float y, float z, float size);

#endif
