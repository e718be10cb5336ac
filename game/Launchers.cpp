/*
 * Moves the ball by writing its velocity, matrix or force whenever an element's distance test
 * finds it in range. The Add functions fill parallel arrays in which one index means one element,
 * and the Update functions walk them once per logic step, fading the animation values and testing
 * the ball. Trampolines, bumpers and canons set the ball's motion outright, while fans only add to
 * the shared Wind, which BallForceCallback later hands to the physics together with gravity. A
 * canon keeps the ball across steps through RotItem_Selected, so at most one canon holds it at a
 * time.
 */
#include "game/Launchers.h"

#include <cmath>

#include "game/Ball.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/Play.h"
#include "game/Sound.h"

int Trampo_Count = 0;
float Trampo_X[kMaxElements] = {}, Trampo_Y[kMaxElements] = {}, Trampo_Z[kMaxElements] = {};
float Trampo_Heading[kMaxElements] = {};
float Trampo_Bounce[kMaxElements] = {};

int Bumper_Count = 0;
float Bumper_X[kMaxElements] = {}, Bumper_Y[kMaxElements] = {}, Bumper_Z[kMaxElements] = {};
float Bumper_Squash[kMaxElements] = {};

int RotItem_Count = 0;
int RotItem_Selected = -1;
float RotItem_Angle[kMaxElements] = {};
float RotItem_X[kMaxElements] = {};
float RotItem_Y[kMaxElements] = {};
float RotItem_Z[kMaxElements] = {};
float Canon_Rest[kMaxElements] = {};
float Canon_Recoil[kMaxElements] = {};

int Ventiloo_Count = 0;
int Ventiloo_Mode[kMaxElements] = {};
float Ventiloo_X[kMaxElements] = {}, Ventiloo_Y[kMaxElements] = {}, Ventiloo_Z[kMaxElements] = {};
float Ventiloo_Heading[kMaxElements] = {};

namespace {

constexpr float kTrampolineReach = 5;
constexpr float kBumperReach = 5;
constexpr float kCanonReach = 3.5f;
constexpr float kFanCone = 30;   // degrees either side of the fan's axis
constexpr float kFanReach = 30;  // a horizontal fan's wind ends there
constexpr float kVerticalFanReach = 7.5f;
// The fall-offs divide by the distance: a ball on the fan's own point must
// not get an infinite wind.
constexpr float kMinFanDistance = 0.1f;

// The launchers' points lie 3 above the ground they stand on.
float BallDistanceToBase(float x, float y, float z) { return BallDistanceTo(x, y - 3, z); }

// Heading difference folded into -180..180.
float AngleBetween(float a, float b) {
    // The remainder keeps the sign of a - b and stays within 360 either way, so one correction is
    // enough: 350 against 10 gives 340, which folds to -20.
    float d = std::fmod(a - b, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

void SetBallVelocity(float x, float y, float z) {
    if (!BallBody) return;
    const float v[3] = {x, y, z};
    DynBodySetVelocity(BallBody, v);
}

void StopBallSpin() {
    if (!BallBody) return;
    const float zero[3] = {0, 0, 0};
    DynBodySetOmega(BallBody, zero);
}

// Needs a ball body, which UpdateTrampolines tests before the call.
void FireTrampoline(int i) {
    Trampo_Bounce[i] = 8;
    float v[3] = {0, 0, 0};
    DynBodyGetVelocity(BallBody, v);
    const float a = 180 + Trampo_Heading[i];
    // A tenth of the incoming horizontal speed survives, and the vertical speed is replaced. The
    // half turn in the angle means heading 0 throws towards negative z: a ball arriving at x 10, z
    // 0 leaves with (1, 60, -14).
    SetBallVelocity(v[0] * 0.1f + 14 * SinDeg(a), 60, v[2] * 0.1f + 14 * CosDeg(a));
    // The ball leaves from the trampoline's middle, at the height it has.
    DynBodyGetMatrix(BallBody, BallMatrix);
    BallMatrix[12] = Trampo_X[i];
    BallMatrix[14] = Trampo_Z[i];
    DynBodySetMatrix(BallBody, BallMatrix);
    Play_sound(kSfxBoing, 100, 0, 40000);
    SpawnParticle(3, BallPosition[0], BallPosition[1], BallPosition[2]);
    SpawnParticle(8, BallPosition[0], BallPosition[1], BallPosition[2]);
    SpawnParticle(8, BallPosition[0], BallPosition[1], BallPosition[2]);
    // Uses up the contact, so neither the remaining trampolines of this pass nor the next step
    // fires again until a new contact is reported.
    TrampolineContact = 0;
}

void HoldBallInCanon(int i) {
    float m[16];
    // A quarter turn about the x axis, in radians; the position is then written into elements 12
    // to 14.
    const Mat16 pitch = phPitchMatrix(-1.5708f);
    for (int k = 0; k < 16; k++) m[k] = pitch.e[k];
    m[12] = RotItem_X[i];
    m[13] = RotItem_Y[i] + 4;
    m[14] = RotItem_Z[i];
    m[15] = 1;
    DynBodySetMatrix(BallBody, m);
    // Repeated in each step of the hold, because gravity gives the ball new speed between steps.
    SetBallVelocity(0, 0, 0);
    StopBallSpin();
    // The held ball does not move, but its shot is not over: the motion test
    // must not end the turn before the player fires.
    ResetBallMotion();
}

void FireCanon(int i) {
    Play_sound(kSfxPop, 250, 250, 10000);
    Play_sound(kSfxPop, 250, 0, 15000);
    Play_sound(kSfxPop, 250, 128, 5000);
    const float a = RotItem_Angle[i] + 180;
    const float sa = SinDeg(a), ca = CosDeg(a);
    SetBallVelocity(80 * sa, 45, 80 * ca);
    // Frees the canon for the next catch. The ball leaves from 4 above the canon's point, which is
    // 7 above the base that the catch measures from, so at a reach of 3.5 it is not caught again
    // straight away.
    RotItem_Selected = -1;
    Canon_Recoil[i] = 45;
    CameraIdleSteps = 50;
    const float x = RotItem_X[i], y = RotItem_Y[i], z = RotItem_Z[i];
    SpawnParticle(1, x, y + 4, z);
    // Each row is a distance along the firing line and a height above the canon's point, so the
    // puffs run from 4 to 11 ahead of it and rise slightly.
    static const float kSmoke[4][2] = {{4, 4.0f}, {6, 4.2f}, {8, 4.3f}, {11, 4.4f}};
    for (const auto& s : kSmoke) SpawnParticle(1, x + s[0] * sa, y + s[1], z + s[0] * ca);
}

// The rush of air near a fan: louder the nearer the ball.
void FanRush(float d) { Play_sound(kSfxTorch, SoundInt(700 / d), 128, 45000 + static_cast<int>(RandomInt(5000))); }

}  // namespace

void AddTrampoline(float x, float y, float z, float heading) {
    if (Trampo_Count < 0 || Trampo_Count >= kMaxElements) return;
    const int i = Trampo_Count++;
    Trampo_X[i] = x;
    Trampo_Y[i] = y;
    Trampo_Z[i] = z;
    Trampo_Heading[i] = heading;
    Trampo_Bounce[i] = 0;
}

void AddBumper(float x, float y, float z) {
    if (Bumper_Count < 0 || Bumper_Count >= kMaxElements) return;
    const int i = Bumper_Count++;
    Bumper_X[i] = x;
    Bumper_Y[i] = y;
    Bumper_Z[i] = z;
    Bumper_Squash[i] = 0;
}

void AddCanon(float x, float y, float z, float heading) {
    if (RotItem_Count < 0 || RotItem_Count >= kMaxElements) return;
    const int i = RotItem_Count++;
    RotItem_X[i] = x;
    RotItem_Y[i] = y;
    RotItem_Z[i] = z;
    RotItem_Angle[i] = heading;
    Canon_Rest[i] = heading;
    Canon_Recoil[i] = 0;
}

void AddFan(int mode, float x, float y, float z, float heading) {
    if (GameType == kBareCourse) return;
    if (Ventiloo_Count < 0 || Ventiloo_Count >= kMaxElements) return;
    const int i = Ventiloo_Count++;
    Ventiloo_Mode[i] = mode;
    Ventiloo_X[i] = x;
    Ventiloo_Y[i] = y;
    Ventiloo_Z[i] = z;
    Ventiloo_Heading[i] = heading;
}

void UpdateTrampolines() {
    for (int i = 0; i < Trampo_Count; i++) {
        // Fades whether or not the trampoline fires: the 8 set at firing is down to about 4 after
        // 138 steps.
        Trampo_Bounce[i] *= 0.995f;
        // The contact flag does not tell which trampoline was touched; the distance test picks it
        // out.
        if (TrampolineContact == 1 && BallBody &&
            BallDistanceToBase(Trampo_X[i], Trampo_Y[i], Trampo_Z[i]) < kTrampolineReach)
            FireTrampoline(i);
    }
}

void UpdateBumpers() {
    for (int i = 0; i < Bumper_Count; i++) {
        Bumper_Squash[i] *= 0.9f;
        const float x = Bumper_X[i], y = Bumper_Y[i], z = Bumper_Z[i];
        if (!BallBody || BallDistanceToBase(x, y, z) >= kBumperReach) continue;
        // Away from the bumper's middle, flat along the ground.
        const float h = HeadingDeg(x, z, BallPosition[0], BallPosition[2]);
        // Replaces the ball's whole velocity, so its incoming speed has no influence and any fall
        // stops. A ball straight along positive z from the bumper gets heading 360 and leaves with
        // (0, 0, 30).
        SetBallVelocity(30 * SinDeg(h), 0, 30 * CosDeg(h));
        StopBallSpin();
        Bumper_Squash[i] = 1;
        Play_sound(kSfxBumper, 100, 128, 30000 + static_cast<int>(RandomInt(2000)));
        SpawnParticle(7, x, y + 1, z);
    }
}

// The order inside the loop matters: a canon catches the ball, holds it, has its angle limited and
// only then may fire, so a shot cannot leave outside the allowed turn.
void UpdateCanons() {
    for (int i = 0; i < RotItem_Count; i++) {
        Canon_Recoil[i] *= 0.99f;
        // An idle canon closes a thousandth of the gap to its rest heading per step: 75 degrees
        // off becomes 74.925. The selected one is left out, or it would drift against the player's
        // aim.
        if (i != RotItem_Selected) RotItem_Angle[i] = RotItem_Angle[i] * 0.999f + Canon_Rest[i] * 0.001f;
        // Only a free selection allows a catch, which keeps a second canon nearby from taking a
        // ball that is already held.
        if (RotItem_Selected == -1 && BallBody &&
            BallDistanceToBase(RotItem_X[i], RotItem_Y[i], RotItem_Z[i]) < kCanonReach) {
            RotItem_Selected = i;
            Canon_Recoil[i] = -30;
            Play_sound(kSfxCannon, 250, 128, 15000);
        }
        if (i != RotItem_Selected || !BallBody) continue;
        HoldBallInCanon(i);
        // The limits are plain numbers without wrapping at 360: a rest heading of 90 allows 15 to
        // 165.
        if (RotItem_Angle[i] < Canon_Rest[i] - kCanonTurn) RotItem_Angle[i] = Canon_Rest[i] - kCanonTurn;
        if (RotItem_Angle[i] > Canon_Rest[i] + kCanonTurn) RotItem_Angle[i] = Canon_Rest[i] + kCanonTurn;
        // The value is 1 only in the frame of the press and -1 while held, so a button kept down
        // since before the catch does not fire.
        if (MouseButtonDown == 1) FireCanon(i);
    }
}

void UpdateFans() {
    const float power = FanPower;
    for (int k = 0; k < Ventiloo_Count; k++) {
        const float px = Ventiloo_X[k], py = Ventiloo_Y[k], pz = Ventiloo_Z[k], a = Ventiloo_Heading[k];
        const int mode = Ventiloo_Mode[k];
        // Each fan has its own tick, which spreads the sounds out: the first plays at tick 5 and
        // the sixteenth at 20, within the counter's range of 0 to 25.
        if (FanSoundTick == k + 5 && power > 0) Play_sound_at(kSfxFan, SoundInt(30000 + power * 20000), px, pz);
        if (FanPuffTick == k + 1 && power > 0)
            SpawnMovingParticle(mode == 1 ? 17 : 18, px, py, pz, power * 0.1f, a + 180);
        const float bx = BallPosition[0], by = BallPosition[1], bz = BallPosition[2];
        if (mode == 1) {
            // The cone's tip lies 3 behind the fan: the ball must lie within
            // 30 degrees of the fan's axis, seen from there.
            const float qx = px + 3 * SinDeg(a), qz = pz + 3 * CosDeg(a);
            // Measured from the ball to the tip, so it equals the fan's heading when the ball is
            // straight in front. With heading 0 and the fan at the origin, the tip is at z 3, and
            // a ball at z -10 has bearing 360, which folds to a difference of 0.
            const float bearing = HeadingDeg(bx, bz, qx, qz);
            if (std::fabs(AngleBetween(bearing, a)) >= kFanCone || by <= py - 6 || by >= py + 6) continue;
            const float d = std::fmax(kMinFanDistance, BallDistanceTo(px, py, pz));
            if (FanPuffTick == 0 && power > 0) FanRush(d);
            if (d < kFanReach) {
                // Falls off with distance: at power 1 the push is 125 at distance 10 and about 42
                // near the end of the reach.
                const float push = 500 / (0.4f * d) * power;
                // Added rather than assigned, so overlapping fans combine; blowing at heading plus
                // 180 drives the ball away from the fan.
                Wind[0] += SinDeg(a + 180) * push;
                Wind[2] += CosDeg(a + 180) * push;
            }
        } else if (mode == 2) {
            // Horizontal distance only: height is limited separately, from 3 below to 15 above the
            // fan, and does not weaken the lift.
            const float d = std::fmax(kMinFanDistance, std::hypot(bx - px, bz - pz));
            if (d >= kVerticalFanReach || by <= py - 3 || by >= py + 15) continue;
            if (FanPuffTick == 0 && power > 0) FanRush(d);
            Wind[1] += power * 100;
        }
    }
}

void BallForceCallback(const DynBody* body) {
    float mass = 0, ixx = 0, iyy = 0, izz = 0;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    // Gravity is scaled by the mass because this is a force, which makes the fall independent of
    // the ball's weight. The wind is not scaled, so a heavier ball would be moved less by the same
    // fan.
    const float force[3] = {Wind[0], Wind[1] - 25.8f * mass, Wind[2]};
    DynBodySetForce(body, force);
}
