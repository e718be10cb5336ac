#include "render/Particles.h"

// Placeholder: the particle ring, the emitter table, the plant decals and
// their drawing replace these; until then no effect is shown.
void SpawnParticle(int, float, float, float) {}
void AddEmitter(float, float, float, int) {}
void AddPlantDecal(int, float, float, float) {}

// Placeholder: the particle ring, emitters and fireworks replace these.
void ResetParticles() {}
void UpdateParticles() {}
void SpawnFireworks() {}
