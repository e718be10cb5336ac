/*
 * Links the ball's physics body to the game. CreateBall builds the bodies and registers the
 * contact callback, which must happen before the ball can touch anything. Each contact is first
 * worked out as a plain BallContactEffect and then applied by BallContact to the body, the flags,
 * the sounds and the particles. UpdateBallPosition copies the body's pose into BallPosition, and
 * BallIsMoving sums the travel between those positions to decide whether the ball has stopped.
 * Lava goes the other way: it rewrites BallPosition and pushes it into the body.
 */
#include "game/Ball.h"

#include <algorithm>
#include <cmath>

#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/CustomJoints.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Sound.h"

DynBody* BallBody = nullptr;
DynBody* GolferBody = nullptr;
float BallMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
int BallBlobOn = 0;
int TrampolineContact = 0;
int BallMoving = 0;
int BallMotionTick = 0;
double BallTravel = 0;
float BallLastTravel = 0;

namespace {

// The ball's position at the last BallIsMoving call. ResetBallMotion leaves it alone, so a jump of
// the ball counts as travel on the next call.
float gPreviousBall[3] = {0, 0, 0};

// Volumes and rates come from the contact speed, which has no upper bound:
// clamp before converting so that a violent hit stays a loud sound, never an
// undefined conversion.
int ToInt(float value, float low, float high) { return static_cast<int>(std::min(high, std::max(low, value))); }
int Volume(float value) { return ToInt(value, 0, 255); }
int Rate(float value) { return ToInt(value, 0, 1000000); }

// Lava: after the pops, the ball comes back 60 above where the player last
// played from.
void SwallowBall() {
    // The camera target takes the spot where the ball sank, so this has to run before BallPosition
    // is overwritten.
    for (int k = 0; k < 3; k++) CameraTarget[k] = BallPosition[k];
    BallPosition[0] = Player_PREV[CurrentPlayer][0];
    BallPosition[1] = Player_PREV[CurrentPlayer][1] + 60;
    BallPosition[2] = Player_PREV[CurrentPlayer][2];
    float matrix[16];
    BallPlacementMatrix(matrix, BallPosition[0], BallPosition[1] + BallRadius, BallPosition[2]);
    const float zero[3] = {0, 0, 0};
    if (BallBody) {
        // The velocity and spin are cleared along with the move; otherwise the ball would carry
        // its speed into the new place.
        DynBodySetMatrix(BallBody, matrix);
        DynBodySetVelocity(BallBody, zero);
        DynBodySetOmega(BallBody, zero);
    }
    ResetBallTrail(BallPosition[0], BallPosition[1], BallPosition[2]);
    CameraIdleSteps = 0;
}

}  // namespace

void BallPlacementMatrix(float* matrix, float x, float y, float z) {
    const Mat16 pitch = phPitchMatrix(-1.5708f);
    const Mat16 roll = phRollMatrix(0.349067f);
    MatrixMultiply(matrix, pitch.e, roll.e);
    // Elements 12 to 14 are the translation, the same ones UpdateBallPosition reads. They are set
    // after the product so that it cannot overwrite them.
    matrix[12] = x;
    matrix[13] = y;
    matrix[14] = z;
    matrix[15] = 1;
}

void CreateBall() {
    DynCollision* sphere = DynCreateSphere(PhysicsWorld, BallRadius, BallRadius, BallRadius, nullptr);
    BallBody = DynCreateBody(PhysicsWorld, sphere);
    DynReleaseCollision(PhysicsWorld, sphere);
    DynBodySetForceAndTorqueCallback(BallBody, BallForceCallback);
    // A solid sphere of mass 1 and radius 0.3 would have an inertia of 0.4 * 0.09 = 0.036. The far
    // smaller 0.001 lets the ball gain and lose spin easily.
    DynBodySetMassMatrix(BallBody, 1.0f, 0.001f, 0.001f, 0.001f);
    DynBodySetMaterialGroupID(BallBody, MatGroupBall);
    DynMaterialSetCollisionCallback(PhysicsWorld, MatGroupBall, MatGroupCourse, nullptr, nullptr, BallContactCallback,
                                    nullptr);
    DynBodySetLinearDamping(BallBody, 0.05f);
    DynBodySetFreezeThreshold(BallBody, 0.1f, 0.1f, 10);
    // The joint object lives as long as its joint: the engine deletes it
    // with the ball.
    new CustomDryRollingFriction(BallBody, 6.0f, 5.0f);

    DynCollision* box = DynCreateBox(PhysicsWorld, 1.13f, 4.0f, 1.13f, nullptr);
    GolferBody = DynCreateBody(PhysicsWorld, box);
    DynReleaseCollision(PhysicsWorld, box);
    // With 500 times the ball's mass, the box hardly gives way when the ball hits it.
    DynBodySetMassMatrix(GolferBody, 500, 1, 1, 1);
    // The box starts at height 160 above the golfer's position.
    const float parked[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, GolferPosition[0], 160, GolferPosition[2], 1};
    DynBodySetMatrix(GolferBody, parked);
}

int BallContactCallback(const DynMaterial* material, const DynContact* contact) {
    BallContact(DynMaterialGetContactFaceAttribute(material), DynMaterialGetContactNormalSpeed(material, contact));
    return 1;
}

// Works only from its two arguments and changes no game state, so the rules for each surface can
// be checked without a physics world.
BallContactEffect BallContactEffectFor(int a, float s) {
    BallContactEffect e = {};
    e.brake = s > 0.1f && a == kFaceSand;
    e.blob = a == kFaceLightGreen ? 0 : 1;
    e.trampoline = a == kFaceTrampoline ? 1 : 0;
    // Slower contacts set only the two flags above. This keeps a resting ball from sounding at
    // every contact, and it applies to lava too.
    if (s <= 0.1f) return e;
    if (s > 20) e.particles[e.particleCount++] = 8;
    auto sound = [&e](int effect, int volume, int pan, int rate) {
        e.sounds[e.soundCount++] = {effect, volume, pan, rate};
    };
    switch (a) {
        case kFacePlain: sound(kSfxCollide2, Volume(s * 10), 128, Rate(s * 100 + 20000)); break;
        case kFaceSand:
            sound(kSfxSand, Volume(s * 10), 128, Rate(s * 100 + 20000));
            e.particles[e.particleCount++] = 11;
            break;
        // At speed 10 this gives volume 80 and rate 25000; from about speed 32 the volume stays at
        // 255.
        case kFaceGlass: sound(kSfxGlass, Volume(s * 8), 128, Rate(s * 500 + 20000)); break;
        case kFaceGreen:
        case kFaceLightGreen: sound(kSfxCollide, Volume(s * 8), 128, Rate(s * 1000 + 30000)); break;
        case kFaceBorder:
        case kFaceWall: sound(kSfxWood, Volume(s * 8), 128, Rate(s * 100 + 20000)); break;
        case kFaceLava:
            // The two pops sit 100 to either side of the centre pan of 128 and differ in rate, so
            // they are heard as separate sounds.
            sound(kSfxPop, 200, 228, 18000);
            sound(kSfxPop, 200, 28, 22000);
            e.particles[e.particleCount++] = 1;
            e.particles[e.particleCount++] = 8;
            // A lava hit faster than 20 now holds kinds 8, 1, 8, 8 and two sounds, which fills
            // both arrays exactly. Another entry here needs larger arrays in BallContactEffect.
            e.particles[e.particleCount++] = 8;
            e.swallow = true;
            break;
        case kFaceMetal: sound(kSfxMetal, Volume(s * 10), 128, Rate(s * 30 + 13000)); break;
        default: break;  // a trampoline face, or no surface of ours, is silent
    }
    return e;
}

void BallContact(int a, float s) {
    const BallContactEffect e = BallContactEffectFor(a, s);
    if (e.brake && BallBody) {
        // Sand brakes hard: at every processed contact point.
        float v[3];
        DynBodyGetVelocity(BallBody, v);
        // The cut compounds: two contact points in one step leave 0.3 * 0.3 = 9 per cent of the
        // horizontal speed and 4 per cent of the vertical.
        v[0] *= 0.3f;
        v[1] *= 0.2f;
        v[2] *= 0.3f;
        DynBodySetVelocity(BallBody, v);
    }
    // Both flags are overwritten by every contact, so with several contact points the last one
    // processed decides.
    BallBlobOn = e.blob;
    TrampolineContact = e.trampoline;
    for (int i = 0; i < e.soundCount; i++)
        Play_sound(e.sounds[i].effect, e.sounds[i].volume, e.sounds[i].pan, e.sounds[i].rate);
    for (int i = 0; i < e.particleCount; i++)
        SpawnParticle(e.particles[i], BallPosition[0], BallPosition[1], BallPosition[2]);
    // Comes last because it moves BallPosition, where the particles above are spawned.
    if (e.swallow) SwallowBall();
}

void ResetBallMotion() {
    BallMoving = 1;
    BallMotionTick = 0;
    // Far above the 0.004 limit, so the first test after a reset reports motion even if the ball
    // has not yet stirred.
    BallTravel = 100.0;
}

int BallIsMoving() {
    BallMotionTick++;
    const float dx = BallPosition[0] - gPreviousBall[0];
    const float dy = BallPosition[1] - gPreviousBall[1];
    const float dz = BallPosition[2] - gPreviousBall[2];
    // Sums the length of each step rather than the net distance, so a ball rocking back and forth
    // still counts as moving.
    BallTravel += std::sqrt(dx * dx + dy * dy + dz * dz);
    for (int k = 0; k < 3; k++) gPreviousBall[k] = BallPosition[k];
    // The verdict changes only on every 11th call; the calls between return the previous one, so a
    // stop is noticed with a short delay.
    if (BallMotionTick < 11) return BallMoving;
    BallMotionTick = 0;
    BallMoving = BallTravel > 0.004 ? 1 : 0;
    BallLastTravel = static_cast<float>(BallTravel);
    BallTravel = 0;
    return BallMoving;
}

void UpdateBallPosition() {
    if (!BallBody) return;
    DynBodyGetMatrix(BallBody, BallMatrix);
    // Limits only the copy that was read. The body itself is not moved and may go on falling below
    // this height.
    if (BallMatrix[13] < kBallFloor) BallMatrix[13] = kBallFloor;
    for (int k = 0; k < 3; k++) BallPosition[k] = BallMatrix[12 + k];
}
