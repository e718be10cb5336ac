// The particle ring, the emitters, the plant sprites and the fireworks:
// spawning and the per-step rules. Drawing is in ParticleDraw.cpp.
#include "game/Particles.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/Camera.h"
#include "game/Elements.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "game/Sound.h"

// Runs the short-lived effects of the game: particles, the emitters that feed them, plant sprites
// and firework bursts, held in fixed global arrays. UpdateParticles first lets the emitters fill
// up and fire, then moves, ages and ends the particles, some of which spawn others as they end.
// Spawns go through TakeSlot, which may overwrite a live particle, so code that spawns while
// walking the ring must not assume its own slot is untouched. Kind 0 marks a free particle slot,
// and fireworks use size 0 instead. SpawnFireworks is a separate step that the caller runs beside
// UpdateParticles.
ParticleRing Particle = {};
int ParticleCursor = 0;
EmitterTable Emitter = {};
int EmitterCount = 0;
PlantDecalRing PlantDecal = {};
int PlantDecalCursor = 0;
FireworkRing FireworkBurst = {};
int FireworkCursor = 0;
int FireworkCountdown = 0;
float FireworkClock = 0;

namespace {

float R(int n) { return RandomInt(n); }

// The slot a spawn writes: the first free one of the six from the cursor,
// else the seventh whatever it holds. The cursor ends one past it.
int TakeSlot() {
    // From cursor 148 with slots 148 and 149 busy and slot 0 free, the cursor wraps, slot 0 is
    // returned and the cursor is left at 1. The bounded search keeps a spawn cheap when the ring
    // is crowded, at the price of cutting a live particle short.
    for (int tries = 0; tries < 6; tries++) {
        if (Particle.kind[ParticleCursor] == 0) break;
        ParticleCursor = (ParticleCursor + 1) % kMaxParticles;
    }
    const int slot = ParticleCursor;
    ParticleCursor = (ParticleCursor + 1) % kMaxParticles;
    return slot;
}

// The columns that differ by kind. Spawn copies them into the ring and adds the position, floor
// and age itself.
struct StartValues {
    float vx, vy, vz, ageRate, gravity, spin, spinRate;
};

// The start values of a kind, the random draws in column order; false for a
// kind SpawnParticle does not make.
bool StartOf(int kind, StartValues* s) {
    // Age ends a particle past 100, so ageRate fixes its life at about 100 / ageRate steps: 0.1
    // gives roughly 1000 steps, 0.6 about 167. Draws that share a row with later draws are named
    // first or stand in the braces, which evaluate left to right, so the random sequence stays
    // fixed.
    switch (kind) {
        case 1: *s = {0.01f, 0.02f, 0, 0.1f, 0, R(360), 0.001f * R(100)}; break;
        case 2: {
            const float vy = 0.01f + 0.0001f * R(10);
            *s = {0, vy, 0, 1 + 0.01f * R(100), 0, R(360), 0};
            break;
        }
        case 3:
        case 7: {
            const float vx = 0.0001f * R(50) - 0.0025f;
            const float vz = 0.0001f * R(50) - 0.0025f;
            *s = {vx, 0, vz, kind == 3 ? 0.2f : 0.6f, 0, R(360), 0};
            break;
        }
        case 4: {
            const float vx = 0.001f * R(50);
            const float vy = 0.5f + 0.001f * R(100);
            const float vz = 0.001f * R(50) - 0.025f;
            *s = {vx, vy, vz, 0.4f, 0.005f, R(360), 0.1f};
            break;
        }
        case 5:
        case 9: {
            const float vx = 0.0001f * R(50);
            const float spin = R(360);
            *s = {vx, 0.025f, 0, 0.15f, 0.00001f, spin, 0.001f * R(100)};
            break;
        }
        case 6: {
            const float vx = 0.0001f * R(50);
            const float vy = 0.045f + 0.001f * R(10);
            const float vz = 0.0001f * R(50);
            const float spin = R(360);
            *s = {vx, vy, vz, 0.2f, 0.001f, spin, 0.01f * R(20) - 0.1f};
            break;
        }
        case 8: {
            const float vx = 0.0001f * R(50) - 0.0025f;
            const float vz = 0.0001f * R(50) - 0.0025f;
            *s = {vx, 0.02f, vz, 0.8f, 0, R(360), 0.1f};
            break;
        }
        // With no speed and an age rate of 0 this kind does not age out. Above the water cut of
        // MoveParticles it stays until its slot is taken over or the ring is reset.
        case 10: *s = {0, 0, 0, 0, 0, 0, 0}; break;
        case 11: *s = {0, 0.001f, 0, 0.6f, 0.0001f, R(360), 0}; break;
        case 12: {
            const float vy = -0.0002f * R(30);
            *s = {0.0005f, vy, 0, 0.1f, 0, R(360), 0};
            break;
        }
        case 13: *s = {0.0005f, 0.03f, 0, 0.3f, 0.00003f, R(360), 0}; break;
        case 14: {
            const float vy = 0.00005f * R(30);
            *s = {0.0005f, vy, 0, 0.6f, 0.00005f, R(360), 0};
            break;
        }
        case 15: {
            const float vx = 0.02f * (0.03f * R(20) - 0.3f);
            const float vy = 0.07f + 0.001f * R(100);
            const float vz = 0.02f * (0.03f * R(20) - 0.3f);
            const float spin = R(360);
            *s = {vx, vy, vz, 0.3f, 0.0015f, spin, 0.03f * R(20) - 0.3f};
            break;
        }
        case 16: *s = {0, 0.000001f, 0, 0.6f, 0, R(360), 0}; break;
        // Falls at 1.5 or more per step from height 200, so it reaches height 0 within about 134
        // steps, at an age near 13, long before age could end it.
        case 18: {
            const float vy = -1.5f - 0.01f * R(100);
            *s = {0.0005f, vy, 0, 0.1f, 0, 45, 0};
            break;
        }
        case 19: {
            const float ageRate = 1 + 0.01f * R(100);
            *s = {0, 0, 0, ageRate, 0, R(360), 0.1f};
            break;
        }
        case 20: {
            const float vy = 0.0001f * R(30);
            *s = {0, vy, 0, 0.2f, 0.00001f, R(360), 0.1f};
            break;
        }
        // Kind 17 lands here too, since its motion needs a speed and a heading;
        // SpawnMovingParticle makes it.
        default: return false;
    }
    return true;
}

// Spawns and returns the slot written, -1 for a kind it does not make.
int Spawn(int kind, float x, float y, float z) {
    // Left unset until StartOf succeeds. An unknown kind returns before TakeSlot, so it neither
    // moves the cursor nor costs a live particle its slot.
    StartValues s;
    if (!StartOf(kind, &s)) return -1;
    // Replaces values already drawn, so the number of random draws is the same on that course. At
    // 0.05 per step the plume lives about 2000 steps, drifts some 200 units along -x and climbs
    // about 380, gravity taking 20 off the 400.
    if (kind == 5 && Current_theme == 4) {
        // The tall drifting plumes of that course.
        s.ageRate = 0.05f;
        s.vy = 0.2f;
        s.vx = -0.1f;
    }
    const int i = TakeSlot();
    Particle.kind[i] = kind;
    Particle.x[i] = x;
    Particle.y[i] = kind == 18 ? 200 : y;  // rain falls from high up onto the given height
    Particle.z[i] = z;
    // Keeps the requested height, which for kind 18 differs from the start height of 200.
    // MoveParticles compares y with it to bounce kind 15 and to land kind 18.
    Particle.floor[i] = y;
    Particle.age[i] = 0;
    Particle.vx[i] = s.vx;
    Particle.vy[i] = s.vy;
    Particle.vz[i] = s.vz;
    Particle.ageRate[i] = s.ageRate;
    Particle.gravity[i] = s.gravity;
    Particle.spin[i] = s.spin;
    Particle.spinRate[i] = s.spinRate;
    return i;
}

// What each emitter kind does when its accumulator passes the threshold.
struct EmitterRule {
    float rate;
    int reset;     // the accumulator after a shot: R(n) for n > 0, -R(-n) for n < 0, else 0
    int particle;  // the kind spawned; 0 throws a boulder
    float jitter;  // x and z spread: jitter R(100) - offset
    float offset;
    float dy;  // height of the spawn over the emitter
};
// Indexed by emitter kind, so row 0 is a filler. The offset is half of jitter x 100, which centres
// the spread on the emitter: 0.04 x 100 / 2 = 2 for kind 1.
const EmitterRule kEmitterRules[9] = {
    {0, 0, 0, 0, 0, 0},
    {0.5f, 80, 1, 0.04f, 2, 0},        // smoke
    {8, 0, 4, 0, 0, 0},                // water jet
    {2.5f, 0, 5, 0, 0, -0.5f},         // fire (0.25 on course 4)
    {5, 0, 6, 0, 0, -0.5f},            // waterfall
    {0.3f, -200, 0, 0, 0, 0.5f},       // boulders
    {0.5f, -50, 12, 0.08f, 4, -0.5f},  // glare motes
    {8, 0, 15, 0.02f, 1, -0.5f},       // the last star's confetti
    {1, -20, 16, 0.12f, 6, -0.5f},     // lava bubbles
};

// AddEmitter stores the result, so Current_theme must be set before the emitters are added; a
// later change does not reach them. From zero, fire passes 100 on step 41 at 2.5, and on step 401
// at 0.25.
float EmitterRate(int kind) {
    if (kind < 1 || kind > 8) return 0;
    if (kind == 3 && Current_theme == 4) return 0.25f;
    return kEmitterRules[kind].rate;
}

// Expects the step's rate to have been added already, and spawns at most one thing per call
// however far the threshold was passed.
void FireEmitter(int i) {
    const int kind = Emitter.kind[i];
    // Kind 0 is a burst that has ended. Its accumulator goes on growing, but this return keeps it
    // silent, and the range check also guards the table index.
    if (kind < 1 || kind > 8) return;
    const EmitterRule& rule = kEmitterRules[kind];
    float& acc = Emitter.accumulator[i];
    // Kind 7 fires past a rising threshold: 51 shots with growing gaps, then quiet.
    const float threshold = kind == 7 ? Emitter.burst[i] : 100;
    // The test is strict. Kind 7 gains 8 per step from zero: thresholds 0 to 7 fire on successive
    // steps, 8 to 15 take two steps, and 50 takes seven, so the whole burst lasts 189 steps.
    if (acc <= threshold) return;
    // Starts afresh instead of carrying the excess over. A negative start lengthens the gap: at
    // 0.3 per step a boulder emitter needs about 334 steps from 0 but about 1000 from -200.
    acc = rule.reset > 0 ? R(rule.reset) : rule.reset < 0 ? -R(-rule.reset) : 0;
    float x = Emitter.x[i], z = Emitter.z[i];
    if (rule.jitter > 0) {
        x += rule.jitter * R(100) - rule.offset;
        z += rule.jitter * R(100) - rule.offset;
    }
    const float y = Emitter.y[i] + rule.dy;
    if (rule.particle)
        SpawnParticle(rule.particle, x, y, z);
    else
        SpawnBoulder(x, y, z);
    // The kind is cleared but the table entry stays, so an ended burst still counts toward
    // kMaxEmitters until ResetParticles.
    if (kind == 7) {
        Emitter.burst[i] += 1;
        if (Emitter.burst[i] > 50) Emitter.kind[i] = 0;
    }
}

}  // namespace

void SpawnParticle(int kind, float x, float y, float z) { Spawn(kind, x, y, z); }

// The kind argument picks the motion and is not stored: 17 flies along the heading at four times
// the speed, another value rises straight up at that rate. Heading 0 points along +z and 90 along
// +x. The slot is written as kind 17 either way, and lives about 250 steps at an age rate of 0.4.
void SpawnMovingParticle(int kind, float x, float y, float z, float speed, float heading) {
    const int i = TakeSlot();
    const float jx = 0.5f * (0.1f * R(20) - 1);
    const float jz = 0.5f * (0.1f * R(20) - 1);
    Particle.x[i] = x + jx;
    Particle.z[i] = z + jz;
    Particle.y[i] = y;
    Particle.floor[i] = y;
    Particle.age[i] = 0;
    if (kind == 17) {
        Particle.vx[i] = SinDeg(heading) * speed * 4;
        Particle.vz[i] = CosDeg(heading) * speed * 4;
        Particle.vy[i] = 0.02f * (0.1f * R(20) - 1);
    } else {
        Particle.vx[i] = Particle.vz[i] = 0;
        Particle.vy[i] = speed * 4;
    }
    Particle.ageRate[i] = 0.4f;
    Particle.gravity[i] = 0;
    Particle.spin[i] = R(360);
    Particle.spinRate[i] = speed;
    Particle.kind[i] = 17;
}

// Both refusals come before the count is touched, so a rejected call leaves the table as it was.
// The accumulator starts at 0, which makes the first shot wait for a full climb to the threshold.
void AddEmitter(float x, float y, float z, int kind) {
    if (kind < 1 || kind > 8) {
        std::printf("particle emitter of unknown kind %d ignored\n", kind);
        return;
    }
    if (EmitterCount >= kMaxEmitters) {
        std::printf("no room for more than %d particle emitters\n", kMaxEmitters);
        return;
    }
    const int i = EmitterCount++;
    Emitter.x[i] = x;
    Emitter.y[i] = y;
    Emitter.z[i] = z;
    Emitter.kind[i] = kind;
    Emitter.rate[i] = EmitterRate(kind);
    Emitter.accumulator[i] = 0;
    Emitter.burst[i] = 0;
}

// Unlike particles, no free slot is looked for: the cursor's slot is overwritten, so the 151st
// sprite replaces the first.
void AddPlantDecal(int kind, float x, float y, float z) {
    const int i = PlantDecalCursor;
    PlantDecal.kind[i] = kind;
    PlantDecal.x[i] = x;
    PlantDecal.y[i] = y;
    PlantDecal.z[i] = z;
    PlantDecalCursor = (i + 1) % kMaxPlantDecals;
}

// Clearing the kinds is enough, because the loops test the kind or the count before reading the
// other columns. The cursors stay where they are, which a ring tolerates.
void ResetParticles() {
    EmitterCount = 0;
    std::memset(Emitter.kind, 0, sizeof Emitter.kind);
    std::memset(Particle.kind, 0, sizeof Particle.kind);
    std::memset(PlantDecal.kind, 0, sizeof PlantDecal.kind);
}

void UpdateParticles() {
    // Emitters go first, so a particle they spawn is moved and aged in this same step.
    UpdateEmitters();
    MoveParticles();
}

void UpdateEmitters() {
    for (int i = 0; i < EmitterCount && i < kMaxEmitters; i++) {
        Emitter.accumulator[i] += Emitter.rate[i];
        FireEmitter(i);
    }
}

void MoveParticles() {
    ParticleRing& p = Particle;
    // A particle spawned during this walk into a higher slot is moved in the same pass; one in a
    // lower slot waits for the next step.
    for (int i = 0; i < kMaxParticles; i++) {
        if (p.kind[i] == 0) continue;
        p.x[i] += p.vx[i];
        p.y[i] += p.vy[i];
        p.z[i] += p.vz[i];
        p.age[i] += p.ageRate[i];
        p.vy[i] -= p.gravity[i];
        p.spin[i] += p.spinRate[i];
        // Copies, because a Spawn below may take slot i and overwrite the ring's values while the
        // old position is still needed.
        const float x = p.x[i], y = p.y[i], z = p.z[i];
        bool alive = true;
        if (p.age[i] > 100) {
            // Slot i still counts as busy while the bubble spawns its puff and spark, yet TakeSlot
            // can hand it out as its forced seventh choice. The flag then prevents the new
            // particle from being wiped by the clearing below.
            bool reused = false;
            if (p.kind[i] == 16) {
                // A lava bubble bursts with a puff, a spark and a plop.
                reused |= Spawn(8, x, y, z) == i;
                reused |= Spawn(2, x, y + 1, z) == i;
                Play_sound_at(kSfxTorch, static_cast<int>(20000 - R(5000)), x, z);
            }
            if (!reused) p.kind[i] = 0;
            alive = false;
        }
        if (y < -1) {
            // Whatever sinks below the water leaves a ring on it, but rain.
            const bool rain = alive && p.kind[i] == 18;
            if (alive) p.kind[i] = 0;
            if (!rain) Spawn(7, x, 0, z);
            continue;
        }
        if (!alive) continue;
        if (p.kind[i] == 12) {
            // Two sines of different speed make the mote wander instead of circling. The slot
            // number shifts the phase, so motes of equal age do not sway together.
            p.vx[i] = 0.003f * SinDeg(5 * p.age[i] + 153.0f * i);
            p.vz[i] = 0.003f * SinDeg(2 * p.age[i] + 45.0f * i);
        }
        // Clamped to the floor first, then sent up with 40 percent of its speed: hitting at -0.05
        // leaves at 0.02. The absolute value makes the result point upward.
        if (p.kind[i] == 15 && p.floor[i] > p.y[i]) {
            p.y[i] = p.floor[i];
            p.vy[i] = 0.4f * std::fabs(p.vy[i]);
        }
        // Freed before the splash is spawned, so the splash may reuse the slot. Rain whose floor
        // lies below -1 does not get here, as the water test above ends it first.
        if (p.kind[i] == 18 && p.floor[i] > p.y[i]) {
            p.kind[i] = 0;
            Spawn(19, x, p.floor[i], z);
        }
    }
}

// The countdown restarts at or below zero and fires past 10: from -5 the next burst comes 16 steps
// later.
void SpawnFireworks() {
    FireworkClock += 1;
    if (FireworkClock > 3600) FireworkClock -= 3600;
    FireworkCountdown += 1;
    if (FireworkCountdown > 10) {
        FireworkCountdown = static_cast<int>(-R(10));
        const int i = FireworkCursor;
        FireworkBurst.colour[i] = static_cast<int>(R(10));
        // Beyond the course centre as seen from the camera.
        const float h = HeadingDeg(0, 0, CameraEye[0], CameraEye[2]);
        const float a = std::trunc(h + 180 + R(100) - 50);
        const float d = std::trunc(R(600) + 60);
        FireworkBurst.x[i] = SinDeg(a) * d;
        FireworkBurst.y[i] = R(100) + 10;
        FireworkBurst.z[i] = CosDeg(a) * d;
        FireworkBurst.size[i] = 4;
        SpawnParticle(9, FireworkBurst.x[i], FireworkBurst.y[i], FireworkBurst.z[i]);
        FireworkCursor = (FireworkCursor + 1) % kMaxFireworks;
    }
    // A burst grows from 4 to 40 at 0.1 per step, about 360 steps, and then frees itself. With at
    // least 11 steps between bursts some 33 live at once, well under the 80 slots.
    for (int i = 0; i < kMaxFireworks; i++) {
        if (FireworkBurst.size[i] == 0) continue;
        FireworkBurst.size[i] += 0.1f;
        if (FireworkBurst.size[i] > 40) FireworkBurst.size[i] = 0;
    }
}

// The axis k must have unit length, or the result is scaled and skewed. With v = (1, 0, 0), k =
// (0, 1, 0) and 90 degrees the result is (0, 0, 1), the opposite sense to the usual right-hand
// rule.
void RotateAboutAxis(float* out, const float* v, const float* k, float angle) {
    const float c = CosDeg(angle), s = SinDeg(angle);
    const float vxk[3] = {v[1] * k[2] - v[2] * k[1], v[2] * k[0] - v[0] * k[2], v[0] * k[1] - v[1] * k[0]};
    const float kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    // Built aside so that out may be the same array as v or k.
    float r[3];
    for (int j = 0; j < 3; j++) r[j] = v[j] * c + vxk[j] * s + k[j] * kv * (1 - c);
    for (int j = 0; j < 3; j++) out[j] = r[j];
}

// Each component depends on its own index alone, so out may be a or b.
void AddVectors(float* out, const float* a, const float* b) {
    for (int j = 0; j < 3; j++) out[j] = a[j] + b[j];
}
