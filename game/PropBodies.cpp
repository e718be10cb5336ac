/*
 * Builds the loose props of a hole as physics bodies, keeps them in fixed tables and steps them.
 * Each adding function checks game type, detail level and room, then has MakeBody create the body
 * and Place position it, and stores it in its table. From then on a force callback drives each
 * body, while the update functions read positions back to float props, make crabs scuttle or
 * destroy what sank. A destroyed body leaves a null slot, so loops test the pointer. PhysicsWorld
 * must exist before a prop is added.
 */
#include "game/PropBodies.h"

#include <cmath>

#include "game/Ball.h"
#include "game/DrawingHooks.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Sound.h"

// Crabs_Count does not shrink when a crab is lost; its slot goes null and the others keep their
// index, which the saved game uses to name each crab.
DynBody* Crabs_Body[kMaxCrabs] = {};
float Crabs_Timer[kMaxCrabs] = {};
int Crabs_Count = 0;
DynBody* Hull_Body[kMaxHulls] = {};
int Hull_Type[kMaxHulls] = {};
int Hull_Count = 0;
DynBody* BeachBall_Body[kMaxBeachBalls] = {};
int BeachBall_Count = 0;
DynBody* Tiki_Body[kMaxTikis] = {};
int Tiki_Count = 0;
DynBody* FloatBody_Body[kMaxLeaves] = {};
int FloatBody_Hidden[kMaxLeaves] = {};
int FloatBody_Count = 0;
DynBody* Boulder_Body[kMaxBoulders] = {};
// SpawnBoulder advances the cursor before using it, so from 0 the first boulder goes into slot 1,
// and slot 0 is reached after the wrap.
int Boulder_Cursor = 0;

namespace {

// Crabs are not passed to Float, so one that walks into the water sinks past level 0, splashing,
// until it is removed here.
constexpr float kLostCrabHeight = -3;
constexpr float kLostBoulderHeight = -1;
constexpr int kLowDetailProps = 3;  // hulls and beach balls at detail below 2

// Random orientations turn by whole degrees with the props' own factor.
float RandomTurn() { return RandomInt(360) * 3.1416f / 180; }

float Mass(const DynBody* body) {
    float m = 0, ixx = 0, iyy = 0, izz = 0;
    DynBodyGetMassMatrix(body, &m, &ixx, &iyy, &izz);
    return m;
}

void SetForce(const DynBody* body, float x, float y, float z) {
    const float f[3] = {x, y, z};
    DynBodySetForce(body, f);
}

// The body's matrix: the product of two rotations at a position.
void Place(DynBody* body, const Mat16& a, const Mat16& b, float x, float y, float z) {
    // The position goes in after the product, because MatrixMultiply writes the whole matrix.
    // Elements 12 to 14 are the translation.
    float m[16];
    MatrixMultiply(m, a.e, b.e);
    m[12] = x;
    m[13] = y;
    m[14] = z;
    m[15] = 1;
    DynBodySetMatrix(body, m);
}

// A turn by 0 leaves the other factor as it is, for props that need only one rotation in Place.
Mat16 NoTurn() { return phYawMatrix(0); }

// A body around the collision (whose reference the body takes over when
// `release` is set), with its callback, group and mass.
DynBody* MakeBody(DynCollision* collision, bool release, DynApplyForceAndTorque callback, DynMaterialGroupID* group,
                  float mass, float inertia) {
    // The body must exist before the collision is released, or nothing would hold the shape any
    // more. Hull shapes come from GetHullCollision rather than being created for the call, so they
    // are passed with release off. A null group leaves the body in the group it was created with.
    DynBody* body = DynCreateBody(PhysicsWorld, collision);
    if (release) DynReleaseCollision(PhysicsWorld, collision);
    DynBodySetForceAndTorqueCallback(body, callback);
    if (group) DynBodySetMaterialGroupID(body, *group);
    DynBodySetMassMatrix(body, mass, inertia, inertia, inertia);
    return body;
}

void Position(const DynBody* body, float* p) {
    float m[16];
    DynBodyGetMatrix(body, m);
    p[0] = m[12];
    p[1] = m[13];
    p[2] = m[14];
}

// A prop below the water is damped and lifted by its depth.
void Float(const DynBody* body) {
    float p[3];
    Position(body, p);
    if (p[1] >= kWaterLevel) return;
    float v[3];
    DynBodyGetVelocity(body, v);
    v[0] *= 0.99f;
    // Lift grows with depth: at p[1] = -1 a fall of -4 becomes -3.8 + 0.5 = -3.3. Using -p[1] as
    // the depth holds only while kWaterLevel is 0.
    v[1] = 0.95f * v[1] - 0.5f * p[1];
    v[2] *= 0.99f;
    DynBodySetVelocity(body, v);
    if (ElementTick == 0) SpawnParticle(3, p[0], 0.3f, p[2]);
}

bool NoLoosePropsInThisGame() { return GameType == kStarGame || GameType == kBareCourse; }

void CrabScuttles(int i, const float* p) {
    // Restarting at or below zero gives each crab a different wait until the next scuttle. From 0,
    // at 0.6 a call, it takes a little over 2500 calls to pass 1500.
    Crabs_Timer[i] = -RandomInt(1000);
    DynWorldUnfreezeBody(PhysicsWorld, Crabs_Body[i]);
    gDrawingHooks.playCrabAction(i % kAnimalInstances, 2, 0.1f, 0.4f);  // crabs past the fifth share an instance
    Play_sound_at(kSfxKwic, 20000, p[0], p[2]);
    SpawnParticle(8, p[0], p[1], p[2]);
    if (RandomInt(100) > 50) {
        // A jump: only upward; the crab keeps its own way along the ground.
        float v[3];
        DynBodyGetVelocity(Crabs_Body[i], v);
        // A draw of 20 gives an upward speed of 15; the smallest, with a draw of 0, is 5.
        // CrabForceCallback leaves this component alone, so the jump survives the walking.
        v[1] = (RandomInt(25) + 10) * 0.5f;
        DynBodySetVelocity(Crabs_Body[i], v);
        Play_sound_at(kSfxKwic, 18000 + static_cast<int>(RandomInt(2000)), p[0], p[2]);
    } else {
        Play_sound_at(kSfxClaclac, 20000, p[0], p[2]);
    }
}

}  // namespace

// Scaling by mass gives every heavy prop the same fall: a boulder of mass 100 gets -2580 and a
// tiki of mass 3 gets -77.4, both an acceleration of 25.8.
void HeavyPropForceCallback(const DynBody* body) { SetForce(body, 0, -25.8f * Mass(body), 0); }

void LightPropForceCallback(const DynBody* body) { SetForce(body, 0, -10.8f * Mass(body), 0); }

// Overwriting the spin at each call cancels any tipping and leaves a slow turn about the vertical.
// With a walking speed of 0.7 and a turn of 0.25 the path is a circle of radius about 2.8. The
// vertical speed is left as it is, so falls and jumps still work.
void CrabForceCallback(const DynBody* body) {
    SetForce(body, 0, -15.8f * Mass(body), 0);
    const float spin[3] = {0, 0.25f, 0};
    DynBodySetOmega(body, spin);
    // The crab walks sideways along its third axis.
    float m[16], v[3];
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    v[0] = 0.7f * m[8];
    v[2] = 0.7f * m[10];
    DynBodySetVelocity(body, v);
}

void LeafForceCallback(const DynBody* body) {
    // The push along x acts only while the sine is positive, half of each cycle, and is not scaled
    // by mass. On a leaf of mass 0.001 its peak is an acceleration of 0.4, against a fall of 0.5.
    SetForce(body, std::fmax(0.0f, 0.0004f * SinDeg(AnimAngle)), -0.5f * Mass(body), 0);
}

void AddHullBody(float x, float y, float z, int type) {
    if (NoLoosePropsInThisGame() || !PhysicsWorld) return;
    if (type < 1 || type > 4 || Hull_Count < 0 || Hull_Count >= kMaxHulls) return;
    if (gamedetails < 2 && Hull_Count >= kLowDetailProps) return;
    // Each body of a type takes the next of the type's own shapes.
    int sameType = 0;
    // With types 1, 2 and 1 already placed, a new hull of type 1 counts two and takes shape 2. An
    // eleventh of one type finds no shape and is not added.
    for (int i = 0; i < Hull_Count; i++) sameType += Hull_Type[i] == type;
    DynCollision* shape = sameType < kMaxHullsPerType ? GetHullCollision(type, sameType) : nullptr;
    if (!shape) return;
    const bool light = type <= 2;
    DynMaterialGroupID group = light ? MatGroupLightProp : MatGroupHeavyProp;
    const float mass = type == 4 ? 2.0f : light ? 0.01f : 0.05f;
    const float inertia = type == 4 ? 0.5f : 0.1f;
    DynBody* body =
        MakeBody(shape, false, light ? LightPropForceCallback : HeavyPropForceCallback, &group, mass, inertia);
    // Only volcano parts are also rolled by a random angle; the other types just turn about the
    // vertical.
    Place(body, phYawMatrix(RandomTurn()), type == 3 ? phRollMatrix(RandomTurn()) : NoTurn(), x, y + 1.6f, z);
    float inertiaOut[3], centre[3];
    // Only the centre is used. The computed inertia is dropped, and the fixed one given to
    // MakeBody stays in force.
    DynConvexCollisionCalculateInertia(shape, inertiaOut, centre);
    DynBodySetCentreOfMass(body, centre);
    Hull_Body[Hull_Count] = body;
    Hull_Type[Hull_Count] = type;
    Hull_Count++;
}

void AddBeachBall(float x, float y, float z) {
    if (NoLoosePropsInThisGame() || !PhysicsWorld) return;
    if (BeachBall_Count < 0 || BeachBall_Count >= kMaxBeachBalls) return;
    if (gamedetails < 2 && BeachBall_Count >= kLowDetailProps) return;
    DynMaterialGroupID group = MatGroupLightProp;
    DynBody* body = MakeBody(DynCreateSphere(PhysicsWorld, 1.5f, 1.5f, 1.5f, nullptr), true, LightPropForceCallback,
                             &group, 0.1f, 0.1f);
    // The roll is a fixed 20 degrees (20 * 3.1416 / 180); only the pitch is random.
    Place(body, phPitchMatrix(RandomTurn()), phRollMatrix(0.34906664f), x, y + 1.6f, z);
    BeachBall_Body[BeachBall_Count++] = body;
}

// Unlike hulls and beach balls, tikis are not limited at low detail, and they start at y itself
// without the lift of 1.6.
void AddTiki(float x, float y, float z) {
    if (NoLoosePropsInThisGame() || !PhysicsWorld) return;
    if (Tiki_Count < 0 || Tiki_Count >= kMaxTikis) return;
    const bool big = Current_theme == 5;
    DynMaterialGroupID group = MatGroupTiki;
    DynBody* body = MakeBody(DynCreateCylinder(PhysicsWorld, big ? 2.25f : 1.5f, big ? 6.0f : 3.0f, nullptr), true,
                             HeavyPropForceCallback, &group, big ? 3.0f : 1.0f, 0.1f);
    Place(body, phYawMatrix(RandomTurn()), phRollMatrix(1.5708f), x, y, z);
    Tiki_Body[Tiki_Count++] = body;
}

void AddCrab(float x, float y, float z) {
    if (NoLoosePropsInThisGame() || gamedetails < 2 || !PhysicsWorld) return;
    if (Crabs_Count < 0 || Crabs_Count >= kMaxCrabs) return;
    const bool big = Current_theme == 5;
    DynMaterialGroupID group = MatGroupHeavyProp;
    DynCollision* shape =
        big ? DynCreateSphere(PhysicsWorld, 2, 0.6f, 2, nullptr) : DynCreateSphere(PhysicsWorld, 1, 0.5f, 1, nullptr);
    DynBody* body = MakeBody(shape, true, CrabForceCallback, &group, 0.05f, 0.01f);
    Place(body, phYawMatrix(RandomTurn()), NoTurn(), x, y + 0.4f, z);
    // The centre of mass lies below the flattened ball, whose half height is 0.5 or 0.6, so a
    // tilted crab swings back upright.
    const float centre[3] = {0, -1.5f, 0};
    DynBodySetCentreOfMass(body, centre);
    // A crab must stay awake, as its walking comes from its force callback.
    DynBodySetAutoFreeze(body, 0);
    Crabs_Timer[Crabs_Count] = RandomInt(2000) - 1000;
    Crabs_Body[Crabs_Count++] = body;
}

void AddLeaf(float x, float y, float z) {
    if (GameType == kBareCourse || gamedetails < 2 || !PhysicsWorld) return;
    if (FloatBody_Count < 0 || FloatBody_Count >= kMaxLeaves) return;
    DynBody* body = MakeBody(DynCreateCylinder(PhysicsWorld, 0.6f, 0.2f, nullptr), true, LeafForceCallback, nullptr,
                             0.001f, 0.001f);
    Place(body, phRollMatrix(RandomTurn()), phPitchMatrix(RandomTurn()), x, y + 1.6f, z);
    // A centre of mass off to one side makes the leaf tumble instead of falling evenly.
    const float centre[3] = {0.4f, 0, 0};
    DynBodySetCentreOfMass(body, centre);
    FloatBody_Hidden[FloatBody_Count] = 0;
    FloatBody_Body[FloatBody_Count++] = body;
}

void SpawnBoulder(float x, float y, float z) {
    if (GameType == kBareCourse || !PhysicsWorld) return;
    // Only the next slot is looked at. If it is taken, no boulder appears and no sound plays, but
    // the cursor stays advanced, so the next call tries the following slot.
    if (++Boulder_Cursor > kMaxBoulders - 1) Boulder_Cursor = 0;
    if (Boulder_Body[Boulder_Cursor]) return;  // all ten are in flight
    Play_sound_at(kSfxCollide, 8500, x, z);
    Play_sound_at(kSfxCollide, 10000, x, z);
    Play_sound_at(kSfxCollide, 15000, x, z);
    DynMaterialGroupID group = MatGroupHeavyProp;
    DynBody* body =
        MakeBody(DynCreateSphere(PhysicsWorld, 5, 5, 5, nullptr), true, HeavyPropForceCallback, &group, 100, 1);
    Place(body, phPitchMatrix(RandomTurn()), phRollMatrix(RandomTurn()), x, y + 1.6f, z);
    DynBodySetAutoFreeze(body, 0);
    Boulder_Body[Boulder_Cursor] = body;
}

void UpdateCrabs() {
    for (int i = 0; i < Crabs_Count; i++) {
        if (!Crabs_Body[i]) continue;
        float p[3];
        Position(Crabs_Body[i], p);
        Crabs_Timer[i] += 0.6f;
        if (Crabs_Timer[i] > 1500) CrabScuttles(i, p);
        if (p[1] < kLostCrabHeight) {
            DynDestroyBody(PhysicsWorld, Crabs_Body[i]);
            Crabs_Body[i] = nullptr;
            continue;
        }
        if (p[1] < 0.3f && ElementTick == 0) SpawnParticle(3, p[0], 0.3f, p[2]);
    }
}

void UpdateBeachBallFloat() {
    for (int i = 0; i < BeachBall_Count; i++)
        if (BeachBall_Body[i]) Float(BeachBall_Body[i]);
}

// Float changes the velocity rather than adding a force, so the box of mass 2 rises like a ring of
// mass 0.01.
void UpdateHullFloat() {
    for (int i = 0; i < Hull_Count; i++)
        if (Hull_Body[i] && Hull_Type[i] != 0) Float(Hull_Body[i]);
}

void UpdateBoulders() {
    // Goes over all slots, as boulders are stored by cursor and have no count.
    for (int i = 0; i < kMaxBoulders; i++) {
        if (!Boulder_Body[i]) continue;
        float p[3];
        Position(Boulder_Body[i], p);
        if (p[1] >= kLostBoulderHeight) continue;
        DynDestroyBody(PhysicsWorld, Boulder_Body[i]);
        // A null slot is what lets SpawnBoulder use it again. The splash below works from the
        // position read before the body was destroyed.
        Boulder_Body[i] = nullptr;
        SpawnParticle(1, p[0], 0, p[2]);
        SpawnParticle(1, p[0], 5, p[2]);
        SpawnParticle(4, p[0] + 1, 0, p[2]);
        SpawnParticle(4, p[0], 2, p[2]);
        SpawnParticle(4, p[0], 5, p[2] + 1);
        Play_sound_at(kSfxWater, 10000 + static_cast<int>(RandomInt(5000)), p[0], p[2]);
        Play_sound_at(kSfxWater, 5000, p[0], p[2]);
    }
}

void RecycleLeaf(int i) {
    if (i < 0 || i >= FloatBody_Count || !FloatBody_Body[i]) return;
    // With the ball at x = 100, a draw of 15 puts the leaf at 95; its height starts at least 20
    // above the ball.
    const float x = BallPosition[0] - 20 + RandomInt(40);
    const float y = BallPosition[1] + 20 + RandomInt(50);
    const float z = BallPosition[2] - 20 + RandomInt(40);
    Place(FloatBody_Body[i], phRollMatrix(RandomTurn()), phPitchMatrix(RandomTurn()), x, y, z);
    // A leaf that had come to rest may be frozen and would hang in the air at its new place.
    DynWorldUnfreezeBody(PhysicsWorld, FloatBody_Body[i]);
    FloatBody_Hidden[i] = 0;
}

void UpdateGolferBody() {
    if (!GolferBody || !PhysicsWorld) return;
    // The half turn puts the box 0.2 behind the golfer, opposite to the aim. Each coordinate draws
    // its own few degrees of jitter, so the box shifts slightly from call to call.
    const float a = Shoot_Angle + 180;
    // Upright, as the ball's creation left it.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    m[12] = GolferPosition[0] + 0.2f * CosDeg(a + RandomInt(5));
    m[13] = GolferPosition[1] + 2.5f;
    m[14] = GolferPosition[2] + 0.2f * SinDeg(a + RandomInt(5));
    DynBodySetMatrix(GolferBody, m);
    // Sideways speed only: a draw of 0 gives -5.5 and one of 80 gives 3.3. The next call sets the
    // position afresh, so the box does not drift away.
    const float v[3] = {(RandomInt(100) - 50) * 0.11f, 0, (RandomInt(100) - 50) * 0.11f};
    DynBodySetVelocity(GolferBody, v);
    DynWorldUnfreezeBody(PhysicsWorld, GolferBody);
}
