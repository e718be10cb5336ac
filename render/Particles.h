// Particles, emitters and effect sprites.
#ifndef ZIBRO_RENDER_PARTICLES_H
#define ZIBRO_RENDER_PARTICLES_H

// One particle of the kind (1 to 20) at the point.
void SpawnParticle(int kind, float x, float y, float z);
// Appends an emitter of the kind (1 to 8) at the point.
void AddEmitter(float x, float y, float z, int kind);
// Stores a plant sprite standing on the ground at the point.
void AddPlantDecal(int kind, float x, float y, float z);

// Frees every particle, emitter and plant decal (a new hole).
void ResetParticles();
// One step of the emitters and particles.
void UpdateParticles();
// One step of the end-of-round fireworks.
void SpawnFireworks();

#endif
