#include "game/Launchers.h"

#include "game/GameState.h"

int RotItem_Selected = -1;
float RotItem_Angle[kMaxElements] = {};
float RotItem_X[kMaxElements] = {};
float RotItem_Y[kMaxElements] = {};
float RotItem_Z[kMaxElements] = {};

// Placeholder: the trampolines, bumpers, canons and fans with their tables,
// steps and drawing replace these; until then a hole has none.
void AddTrampoline(float, float, float, float) {}
void AddBumper(float, float, float) {}
void AddCanon(float, float, float, float) {}
void AddFan(int, float, float, float, float) {}

void BallForceCallback(const DynBody* body) {
    float mass = 0, ixx = 0, iyy = 0, izz = 0;
    DynBodyGetMassMatrix(body, &mass, &ixx, &iyy, &izz);
    const float force[3] = {Wind[0], Wind[1] - 25.8f * mass, Wind[2]};
    DynBodySetForce(body, force);
}
