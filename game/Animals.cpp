/*
 * Keeps the ambient life of a hole in fixed tables, each with its own count: the adders append an
 * entry while there is room, and the update steps then advance the entries below the count by one
 * step per call. Movement and timing mix random rolls with AnimAngle, shifted by the entry's index
 * so that neighbours do not act in unison. The results leave as particles, sounds placed at the
 * creature and animation requests. Wanderers alone also probe HoleCollision to find walls and
 * ground. Nothing here lowers a count, so a table stays filled until its count is set back.
 */
#include "game/Animals.h"

#include <cmath>

#include "game/DrawingHooks.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/SkinnedMesh.h"
#include "game/Sound.h"

int Poulpe_Count = 0;
float Poulpe_X[kMaxAnimals] = {}, Poulpe_Y[kMaxAnimals] = {}, Poulpe_Z[kMaxAnimals] = {},
      Poulpe_Heading[kMaxAnimals] = {};

int Ghost_Count = 0;
float Ghost_X[kMaxAnimals] = {}, Ghost_Y[kMaxAnimals] = {}, Ghost_Z[kMaxAnimals] = {}, Ghost_Heading[kMaxAnimals] = {};
int Ghost_Timer[kMaxAnimals] = {};

int Parrot_Count = 0;
float Parrot_X[kMaxAnimals] = {}, Parrot_Y[kMaxAnimals] = {}, Parrot_Z[kMaxAnimals] = {},
      Parrot_Heading[kMaxAnimals] = {};
int Parrot_Timer[kMaxAnimals] = {};

WandererTable Butterfly = {};
WandererTable Firefly = {};

int Flame_Count = 0;
float Flame_X[kMaxAnimals] = {}, Flame_Y[kMaxAnimals] = {}, Flame_Z[kMaxAnimals] = {};
int Flame_Frame[kMaxAnimals] = {};
int Flame_Tick[kMaxAnimals] = {};

float Plane_X = -1, Plane_Y = 0, Plane_Z = 0, Plane_Heading = 0;

namespace {

int R(int n) { return static_cast<int>(RandomInt(n)); }

// A segment against the course: true when it meets a face before its end.
bool CourseHit(float x0, float y0, float z0, float x1, float y1, float z1) {
    // Without a collision mesh every path counts as clear, so wanderers sink until the floor on
    // their goal height holds them.
    if (!HoleCollision) return false;
    const float p0[3] = {x0, y0, z0}, p1[3] = {x1, y1, z1};
    float normal[3];
    int attribute = 0;
    // A result below 1 means a face was met before p1. The normal and the attribute are filled in
    // but not used.
    return DynCollisionRayCast(HoleCollision, p0, p1, normal, &attribute) < 1;
}

void AddWanderer(WandererTable& t, float x, float y, float z) {
    if (GameType == kBareCourse || gamedetails < 2) return;
    // A negative count is refused as well, because it would index in front of the arrays.
    if (t.count < 0 || t.count >= kMaxAnimals) return;
    const int i = t.count++;
    t.x[i] = x;
    t.y[i] = y;
    t.z[i] = z;
    t.heading[i] = RandomInt(360);
    // Both goals start at the current pose, so a new wanderer keeps its height and only wobbles
    // until its first decision on the 11th step.
    t.goalHeight[i] = y;
    t.goalHeading[i] = t.heading[i];
    t.timer[i] = 0;
}

// Drifts toward its goals; now and then turns toward the ball (15 beyond
// it), away from a wall ahead, and up or down by what lies below.
void Wander(WandererTable& t, float speed, bool glows) {
    for (int i = 0; i < t.count; i++) {
        // Gives each entry its own phase of the wobble, 45 degrees apart; entries 0 and 8 share
        // one, since 8 * 45 is a full turn.
        const float q = 45 * static_cast<float>(i);
        t.x[i] += speed * SinDeg(t.heading[i]);
        t.z[i] += speed * CosDeg(t.heading[i]);
        // Closes 5 per cent of the gap per step, plus a sway of up to 3 degrees: a heading of 100
        // with a goal of 200 becomes 105 before the sway.
        t.heading[i] = 0.95f * t.heading[i] + 0.05f * t.goalHeading[i] + 3 * CosDeg(q + AnimAngle);
        t.y[i] = 0.99f * t.y[i] + 0.01f * t.goalHeight[i];
        // The rest is a decision, not movement, and runs only when the timer has passed 10. The
        // timer then restarts at or below zero by a random amount, so decisions come at uneven
        // intervals.
        if (++t.timer[i] <= 10) continue;
        const float x = t.x[i], y = t.y[i], z = t.z[i];
        if (glows && R(200) > 110) SpawnParticle(14, x, y, z);
        if (std::hypot(x - BallPosition[0], z - BallPosition[2]) > 10 && R(500) > 400)
            t.goalHeading[i] = HeadingDeg(x, z, BallPosition[0] + 15, BallPosition[2] + 15);
        t.timer[i] = -R(100);
        // Tested after the turn toward the ball so that a wall within 3 units ahead overrides it.
        // Subtracting 160 degrees and a random part sends the wanderer roughly back.
        if (CourseHit(x, y, z, x + 3 * SinDeg(t.heading[i]), y, z + 3 * CosDeg(t.heading[i])))
            t.goalHeading[i] = t.heading[i] - 160 - RandomInt(40);
        // Ground within 3 units below makes it climb, otherwise it sinks, so it hovers over the
        // course. At height 12 over nothing the goal would be 9.5, which the next line lifts to 10
        // or a little more.
        t.goalHeight[i] = CourseHit(x, y, z, x, y - 3, z) ? y + 2.5f : y - 2.5f;
        if (t.goalHeight[i] < kWandererFloor) t.goalHeight[i] = kWandererFloor + 0.5f * RandomInt(10);
    }
}

}  // namespace

void AddPoulpe(float x, float y, float z, float heading) {
    if (Poulpe_Count < 0 || Poulpe_Count >= kMaxPoulpes) return;
    const int i = Poulpe_Count++;
    Poulpe_X[i] = x;
    Poulpe_Y[i] = y;
    Poulpe_Z[i] = z;
    Poulpe_Heading[i] = heading;
}

void AddGhost(float x, float y, float z, float heading) {
    if (Ghost_Count < 0 || Ghost_Count >= kMaxGhosts) return;
    const int i = Ghost_Count++;
    Ghost_X[i] = x;
    Ghost_Y[i] = y;
    Ghost_Z[i] = z;
    Ghost_Heading[i] = heading;
    Ghost_Timer[i] = 0;
}

void AddParrot(float x, float y, float z, float heading) {
    if (Parrot_Count < 0 || Parrot_Count >= kMaxAnimals) return;
    const int i = Parrot_Count++;
    Parrot_X[i] = x;
    Parrot_Y[i] = y;
    Parrot_Z[i] = z;
    Parrot_Heading[i] = heading;
    // The random start spreads the first actions of parrots: one that starts at -500 acts on its
    // 1501st step.
    Parrot_Timer[i] = R(2000) - 1000;
}

void AddButterfly(float x, float y, float z) { AddWanderer(Butterfly, x, y, z); }
void AddFirefly(float x, float y, float z) { AddWanderer(Firefly, x, y, z); }

void AddFlame(float x, float y, float z) {
    if (Flame_Count < 0 || Flame_Count >= kMaxAnimals) return;
    const int i = Flame_Count++;
    Flame_X[i] = x;
    Flame_Y[i] = y;
    Flame_Z[i] = z;
    // A random first frame keeps flames that were added together from flickering alike.
    Flame_Frame[i] = R(5);
    Flame_Tick[i] = 0;
    SpawnParticle(10, x, y, z);
}

void SetPlane(float x, float y, float z, float heading) {
    Plane_X = x;
    Plane_Y = y;
    Plane_Z = z;
    Plane_Heading = heading;
}

void UpdatePoulpes() {
    // Each octopus emits at two ticks, 100 apart and staggered by index: octopus 2 at ticks 6 and
    // 106. The height is fixed at 0.3 whatever Poulpe_Y holds.
    for (int i = 0; i < Poulpe_Count; i++)
        if (ElementTick == 3 * i || ElementTick == 3 * i + 100) SpawnParticle(7, Poulpe_X[i], 0.3f, Poulpe_Z[i]);
}

void UpdateGhosts() {
    for (int i = 0; i < Ghost_Count; i++) {
        // Ghost i rolls after 26 + i steps, so the ghosts drift out of step with each other.
        if (++Ghost_Timer[i] > i + 25) {
            if (R(200) > 100)
                SpawnParticle(13, Ghost_X[i] - 2 + 0.01f * R(200), Ghost_Y[i] + 6, Ghost_Z[i] - 2 + 0.01f * R(200));
            Ghost_Timer[i] = 0;
            if (R(200) > 198) {
                PlaySkinnedAnimation(i + 5, 4, 0);
                // Replaces the zero set above and must stay after it: ghost 0 now waits 426 steps
                // for its next roll instead of 26.
                Ghost_Timer[i] = -400;
                Play_sound_at(kSfxGhost, 17000 + R(4000), Ghost_X[i], Ghost_Z[i]);
            }
        }
        Ghost_Heading[i] += 0.5f * SinDeg(50 * static_cast<float>(i) + AnimAngle);
        // Heading 0 moves a ghost along x, whereas Wander moves heading 0 along z; the two
        // headings are not interchangeable.
        Ghost_X[i] += 0.04f * CosDeg(Ghost_Heading[i]);
        Ghost_Z[i] += 0.04f * SinDeg(Ghost_Heading[i]);
    }
}

void UpdateButterflies() { Wander(Butterfly, 0.02f, false); }
void UpdateFireflies() { Wander(Firefly, 0.01f, true); }

void UpdateParrots() {
    for (int i = 0; i < Parrot_Count; i++) {
        if (++Parrot_Timer[i] <= 1000) continue;
        const int c = R(3);
        Parrot_Timer[i] = -R(1000);
        const int model = i % kAnimalInstances;  // parrots past the fifth share an instance
        // Action 2 is the one that comes with a cry; the other rolls play action c + 1 in silence.
        if (c == 1) {
            Play_sound_at(kSfxParrot, 25000 + R(3000), Parrot_X[i], Parrot_Z[i]);
            gDrawingHooks.playParrotAction(model, 2, 0.1f, 1.0f);
        } else {
            gDrawingHooks.playParrotAction(model, c + 1, 0.1f, 1.0f);
        }
    }
}

void UpdateFlames() {
    for (int i = 0; i < Flame_Count; i++) {
        if (++Flame_Tick[i] <= 10) continue;
        Flame_Tick[i] = 0;
        // A frame lasts 11 steps, so the nine frames take 99. Particles and sound come only when
        // the strip wraps to frame 0.
        if (++Flame_Frame[i] <= 8) continue;
        Flame_Frame[i] = 0;
        const float x = Flame_X[i], y = Flame_Y[i], z = Flame_Z[i];
        SpawnParticle(9, x, y, z);
        if (R(50) > 25) SpawnParticle(13, x + 0.02f * R(100) - 1, y + 0.02f * R(100) - 1, z + 0.02f * R(100) - 1);
        // Each flame is audible during half of the AnimAngle cycle, 150 degrees apart by index: at
        // angle 0 flame 0 may sound while flame 1 stays silent.
        if (CosDeg(150 * static_cast<float>(i) + AnimAngle) > 0) Play_sound_at(kSfxTorch, 15000 + R(5000), x, z);
    }
}
