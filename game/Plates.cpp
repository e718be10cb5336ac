/*
 * Creates the moving plates of a hole and keeps them in motion. AddMovingPlate picks shape, start
 * orientation, axis and callback by type, then joins the body to the world with a hinge or, for a
 * lift, a slider. From then on the callbacks steer by overwriting the turn or the vertical speed,
 * while UpdatePlates handles the creaks and bubbles. The parallel arrays share one slot number,
 * which also sets a plate's start angle or a lift's phase.
 */
#include "game/Plates.h"

#include "game/GameState.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Sound.h"

int Plate_Count = 0;
float Plate_X[kMaxPlates] = {}, Plate_Y[kMaxPlates] = {}, Plate_Z[kMaxPlates] = {};
int Plate_Type[kMaxPlates] = {};
float Plate_Phase[kMaxPlates] = {};
float Plate_BaseHeight[kMaxPlates] = {};
int Plate_Index[kMaxPlates] = {};
DynBody* Plate_Body[kMaxPlates] = {};
DynJoint* Plate_Joint[kMaxPlates] = {};

namespace {

float Radians(float degrees) { return static_cast<float>(degrees * kDegToRad); }

void SetOmega(const DynBody* body, float x, float y, float z) {
    const float w[3] = {x, y, z};
    DynBodySetOmega(body, w);
}

// What ShapeOf hands to AddMovingPlate. The collision carries a reference that the receiver must
// release.
struct PlateShape {
    DynCollision* collision;
    Mat16 first, second;  // the orientation is their product
    float lift;           // added to the given height
    float pin[3];
    DynApplyForceAndTorque callback;
};

// k is the plate's slot among plates of mixed types, so the start angle depends on how many were
// added before. A sail in slot 3 starts at 135 degrees, or at 270 on course 4.
PlateShape ShapeOf(int type, int k) {
    const float sail = Current_theme == 4 ? 90.0f : 45.0f;
    const float sailHeight = Current_theme == 5 ? 10.0f : 5.0f;
    const float kf = static_cast<float>(k);
    switch (type) {
        case 1:
            return {DynCreateBox(PhysicsWorld, 30, 2, 1, nullptr),
                    phYawMatrix(Radians(90 * kf)),
                    phYawMatrix(0),
                    1.1f,
                    {0, 360, 0},
                    PlateSpinY};
        case 2:
            return {DynCreateBox(PhysicsWorld, 30, 2, 30, nullptr),
                    phYawMatrix(1.5708f),
                    phRollMatrix(Radians(90 * kf)),
                    0,
                    {360, 0, 0},
                    PlateSpinX};
        case 3:
            return {DynCreateBox(PhysicsWorld, 30, sailHeight, 1, nullptr),
                    phYawMatrix(1.5708f),
                    phRollMatrix(Radians(sail * kf)),
                    0,
                    {360, 0, 0},
                    PlateSpinXFast};
        case 4:
            return {DynCreateBox(PhysicsWorld, 30, sailHeight, 1, nullptr),
                    phYawMatrix(0),
                    phRollMatrix(Radians(sail * kf)),
                    0,
                    {0, 0, 360},
                    PlateSpinZ};
        // Type 5, the lift; AddMovingPlate has already refused types outside 1 to 5.
        default:
            return {DynCreateCylinder(PhysicsWorld, 20, 4, nullptr),
                    phYawMatrix(1.5533466f),
                    phRollMatrix(1.5533466f),
                    0,
                    {0, 1, 0},
                    MovePlateForceCallback};
    }
}

}  // namespace

// Overwriting the angular velocity at each callback, instead of applying a torque, keeps the turn
// constant even after something pushes against the plate.
void PlateSpinY(const DynBody* body) { SetOmega(body, 0, 0.5f, 0); }
void PlateSpinX(const DynBody* body) { SetOmega(body, 0.2f, 0, 0); }
void PlateSpinXFast(const DynBody* body) { SetOmega(body, 0.4f, 0, 0); }
void PlateSpinZ(const DynBody* body) { SetOmega(body, 0, 0, 0.4f); }

void MovePlateForceCallback(const DynBody* body) {
    const int* index = static_cast<const int*>(DynBodyGetUserData(body));
    // Rejects a body without a slot or with one outside the arrays before k is used as an index.
    if (!index || *index < 0 || *index >= kMaxPlates) return;
    const int k = *index;
    SetOmega(body, 0, 0, 0);
    float m[16], v[3];
    DynBodyGetMatrix(body, m);
    DynBodyGetVelocity(body, v);
    // Lifts share AnimAngle but are set 50 degrees apart per slot, so neighbours do not rise
    // together.
    const float target = Plate_BaseHeight[k] + kLiftTravel * SinDeg(50 * static_cast<float>(k) + 5 * AnimAngle);
    // The climbing speed equals the distance still to go: with base height 2 and the sine at 1 the
    // target is 10, and a lift at 9 moves at 1. It therefore trails the sine smoothly and slows as
    // it closes in.
    v[1] = target - m[13];
    DynBodySetVelocity(body, v);
}

void AddMovingPlate(float x, float y, float z, int type) {
    // A refused plate leaves the arrays and the count as they were, and no collision is created
    // for it.
    if (!PhysicsWorld || type < 1 || type > 5 || Plate_Count < 0 || Plate_Count >= kMaxPlates) return;
    const int k = Plate_Count;
    Plate_X[k] = x;
    Plate_Y[k] = y;
    Plate_Z[k] = z;
    // A random start spreads the creaks and bubbles of plates added together.
    Plate_Phase[k] = RandomInt(400);
    Plate_Type[k] = type;

    const PlateShape shape = ShapeOf(type, k);
    DynBody* body = DynCreateBody(PhysicsWorld, shape.collision);
    // Gives up the reference made in ShapeOf once the body has been built from the shape.
    DynReleaseCollision(PhysicsWorld, shape.collision);
    DynBodySetForceAndTorqueCallback(body, shape.callback);
    DynBodySetMassMatrix(body, 5000, 0, 0, 0);

    float m[16];
    MatrixMultiply(m, shape.first.e, shape.second.e);
    // The product supplies the orientation; the position is written over it afterwards, raised by
    // the lift that type 1 uses.
    m[12] = x;
    m[13] = y + shape.lift;
    m[14] = z;
    m[15] = 1;
    DynBodySetMatrix(body, m);
    DynBodySetMaterialGroupID(body, MatGroupCourse);
    // The plate must keep moving with nothing touching it, so it may not be put to rest
    // automatically.
    DynBodySetAutoFreeze(body, 0);

    const float pivot[4] = {m[12], m[13], m[14], 1};
    Plate_Joint[k] = type == 5 ? DynConstraintCreateSlider(PhysicsWorld, pivot, shape.pin, body, nullptr)
                               : DynConstraintCreateHinge(PhysicsWorld, pivot, shape.pin, body, nullptr);
    Plate_Body[k] = body;
    Plate_BaseHeight[k] = y;
    Plate_Index[k] = k;
    // Points into a global array, so the address stays valid after this function returns; the
    // address of the local k would not.
    DynBodySetUserData(body, &Plate_Index[k]);
    Plate_Count++;
}

void UpdatePlates() {
    for (int k = 0; k < kMaxPlates; k++) {
        if (!Plate_Body[k]) continue;
        Plate_Phase[k] += 1;
        const float phase = Plate_Phase[k];
        // These equality tests need the phase to stay a whole number, which stepping by 1
        // preserves.
        if (Plate_Type[k] == 5 && (phase == 100 || phase == 200 || phase == 400 || phase == 500))
            SpawnParticle(7, Plate_X[k], 0.3f, Plate_Z[k]);
        // Restarting at or a little below zero makes a full round last 501 steps or somewhat more,
        // so plates drift out of step with each other. Lifts restart silently.
        if (phase > 500) {
            Plate_Phase[k] = -RandomInt(20);
            if (Plate_Type[k] <= 4) Play_sound_at(kSfxStone, 15000, Plate_X[k], Plate_Z[k]);
        }
    }
}
