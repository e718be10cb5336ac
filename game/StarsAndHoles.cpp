/*
 * Runs the collectible stars and keeps the hole shut until they are gone. AddStar fills slots,
 * UpdateStars moves each star through the states held in Star_a, and Star_count falls only when a
 * star's rise ends, so the call that brings it to zero also opens the hole. UpdateHoleCover reads
 * the same count to sink the flag and send the ball back. Fake holes are only recorded here.
 */
#include "game/StarsAndHoles.h"

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Sound.h"

float Star_x[kMaxStars] = {}, Star_y[kMaxStars] = {}, Star_z[kMaxStars] = {}, Star_a[kMaxStars] = {};
int Star_count = 0;

int FakeHole_Count = 0;
float FakeHole_X[kMaxFakeHoles] = {}, FakeHole_Y[kMaxFakeHoles] = {}, FakeHole_Z[kMaxFakeHoles] = {};

namespace {

void OpenHole() {
    const float x = HolePosition[0], y = HolePosition[1], z = HolePosition[2];
    SpawnParticle(7, x, y + 1, z);
    SpawnParticle(1, x + 1, y + 2, z);
    AddEmitter(x, y, z, 7);
    Play_sound(kSfxExit, 250, 0, 18000);
    Play_sound(kSfxExit, 250, 250, 20000);
}

void StarGone(int i) {
    const float x = Star_x[i], y = Star_y[i], z = Star_z[i];
    Star_a[i] = 0;
    SpawnParticle(1, x, y + 1, z);
    SpawnParticle(8, x, y + 2, z);
    SpawnParticle(8, x, y + 3, z);
    SpawnParticle(8, x + 1, y + 2, z);
    SpawnParticle(8, x, y + 3, z + 1);
    Play_sound(kSfxPop, 150, 128, 25000);
    // Counting down here, not at the touch, keeps the hole closed while the last star still rises.
    if (--Star_count == 0) OpenHole();
}

void StarTouched(int i) {
    // Just above 1, so the exact test for 1 in UpdateStars cannot match again and the stroke comes
    // off once per star.
    Star_a[i] = 1.01f;
    if (CurrentPlayer >= 1 && CurrentPlayer <= kMaxPlayers) Player_Strikes[CurrentPlayer]--;
    SpawnParticle(7, Star_x[i], Star_y[i] + 1, Star_z[i]);
    Play_sound(kSfxStar, 50, 50, 45000);
    Play_sound(kSfxStar, 150, 200, 13000);
}

void ThrowBallBackToTee() {
    Play_sound(kSfxBoing, 200, 0, 20000);
    Play_sound(kSfxBoing, 200, 250, 25000);
    SpawnParticle(7, BallPosition[0], BallPosition[1], BallPosition[2]);
    for (int k = 1; k <= 5; k++)
        SpawnParticle(7, HolePosition[0], HolePosition[1] + static_cast<float>(k), HolePosition[2]);
    float m[16];
    BallPlacementMatrix(m, TeePosition[0], TeePosition[1] + BallRadius + 60, TeePosition[2]);
    DynBodySetMatrix(BallBody, m);
    const float zero[3] = {0, 0, 0};
    DynBodySetVelocity(BallBody, zero);
    DynBodySetOmega(BallBody, zero);
    ResetBallTrail(TeePosition[0], TeePosition[1], TeePosition[2]);
    for (int k = 0; k < 3; k++) CameraTarget[k] = TeePosition[k];
    CameraIdleSteps = 0;
    HoleCoverPulse = 10;
}

}  // namespace

void AddStar(float x, float y, float z) {
    if (GameType != kStarGame) return;
    // A slot whose star is still shown is never reused within a hole.
    int i = 0;
    while (i < kMaxStars && Star_a[i] > 0) i++;
    // With all 15 slots taken the new star is dropped and the count stays as it was.
    if (i == kMaxStars || Star_count >= kMaxStars) return;
    Star_x[i] = x;
    Star_y[i] = y;
    Star_z[i] = z;
    Star_a[i] = 1;
    Star_count++;
}

void AddFakeHole(float x, float y, float z) {
    // Keeps i within 0 to 15; a seventeenth fake hole is ignored.
    if (FakeHole_Count < 0 || FakeHole_Count >= kMaxFakeHoles) return;
    const int i = FakeHole_Count++;
    FakeHole_X[i] = x;
    FakeHole_Y[i] = y;
    FakeHole_Z[i] = z;
}

void UpdateStars() {
    for (int i = 0; i < kMaxStars; i++) {
        if (Star_a[i] <= 0) continue;
        if (Star_a[i] > 1) {
            // Going from 1.01 to past 5 takes about 400 calls, in which the star climbs about 8
            // units.
            Star_a[i] += 0.01f;
            Star_y[i] += 0.02f;
        }
        if (Star_a[i] > 5) {
            StarGone(i);
            continue;
        }
        if (Star_a[i] == 1 && BallDistanceTo(Star_x[i], Star_y[i], Star_z[i]) < kStarReach) StarTouched(i);
    }
}

void UpdateHoleCover() {
    if (Star_count <= 0) return;
    FlagLift = 200;  // sunk out of sight while the hole is closed
    // The body is tested first because the throw hands it straight to the physics calls.
    if (BallBody && BallDistanceTo(HolePosition[0], HolePosition[1], HolePosition[2]) < kCoverReach)
        ThrowBallBackToTee();
}
