// Particles, emitters and effect sprites.
//
// Everything lives in fixed rings and tables: 150 particles of twenty kinds,
// 16 emitters that feed them, 150 plant sprites standing on the ground and 80
// firework bursts. Particles and emitters advance once per logic step
// (UpdateParticles), so speeds are per step; every render pass draws them
// (render/ParticleDraw.h).
#ifndef ZIBRO_GAME_PARTICLES_H
#define ZIBRO_GAME_PARTICLES_H

constexpr int kMaxParticles = 150;
constexpr int kMaxEmitters = 16;
constexpr int kMaxPlantDecals = 150;
constexpr int kMaxFireworks = 80;

// The particle ring; a slot of kind 0 is free.
struct ParticleRing {
    int kind[kMaxParticles];
    float x[kMaxParticles], y[kMaxParticles], z[kMaxParticles];
    float floor[kMaxParticles];  // the height at spawn: kind 15 bounces on it, kind 18 ends at it
    float vx[kMaxParticles], vy[kMaxParticles], vz[kMaxParticles];
    float age[kMaxParticles];  // 0 at spawn, dies past 100
    float ageRate[kMaxParticles];
    float gravity[kMaxParticles];
    float spin[kMaxParticles];  // degrees about the line of sight
    float spinRate[kMaxParticles];
};
extern ParticleRing Particle;
extern int ParticleCursor;

struct EmitterTable {
    float x[kMaxEmitters], y[kMaxEmitters], z[kMaxEmitters];
    int kind[kMaxEmitters];  // 1 to 8; 0 once a kind-7 emitter has ended
    float rate[kMaxEmitters];
    float accumulator[kMaxEmitters];
    float burst[kMaxEmitters];  // kind 7: the rising threshold
};
extern EmitterTable Emitter;
extern int EmitterCount;

struct PlantDecalRing {
    int kind[kMaxPlantDecals];
    float x[kMaxPlantDecals], y[kMaxPlantDecals], z[kMaxPlantDecals];
};
extern PlantDecalRing PlantDecal;
extern int PlantDecalCursor;

struct FireworkRing {
    int colour[kMaxFireworks];  // 1 to 10
    float size[kMaxFireworks];  // 0 free
    float x[kMaxFireworks], y[kMaxFireworks], z[kMaxFireworks];
};
extern FireworkRing FireworkBurst;
extern int FireworkCursor;
extern int FireworkCountdown;
extern float FireworkClock;

// One particle of the kind (1 to 16, 18 to 20) at the point; other kinds are
// ignored.
void SpawnParticle(int kind, float x, float y, float z);
// One kind-17 puff moving at speed along the heading (degrees).
void SpawnMovingParticle(int kind, float x, float y, float z, float speed, float heading);
// Appends an emitter of the kind (1 to 8); a full table or another kind is
// refused with a message.
void AddEmitter(float x, float y, float z, int kind);
// Stores a plant sprite standing on the ground at the point, over the oldest.
void AddPlantDecal(int kind, float x, float y, float z);
// Empties the emitters, particles and plant sprites (not the fireworks).
void ResetParticles();
// One logic step: the emitters, then the particles.
void UpdateParticles();
void UpdateEmitters();
void MoveParticles();
// One end-of-round step of the fireworks.
void SpawnFireworks();

// out = v cos a + (v x k) sin a + k (k . v)(1 - cos a), a in degrees.
void RotateAboutAxis(float* out, const float* v, const float* k, float angle);
void AddVectors(float* out, const float* a, const float* b);

#endif
