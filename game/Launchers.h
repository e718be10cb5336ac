// Ball launchers: trampolines, bumpers, canons, fans and the wind.
#ifndef ZIBRO_GAME_LAUNCHERS_H
#define ZIBRO_GAME_LAUNCHERS_H

#include "Dyn.h"

constexpr int kMaxElements = 16;  // room of every hole-element table

extern int RotItem_Selected;               // the canon that holds the ball, -1 none
extern float RotItem_Angle[kMaxElements];  // degrees per canon
extern float RotItem_X[kMaxElements];      // canon positions
extern float RotItem_Y[kMaxElements];
extern float RotItem_Z[kMaxElements];

// Added by the hole loader from the course's marker groups; headings in degrees.
void AddTrampoline(float x, float y, float z, float heading);
void AddBumper(float x, float y, float z);
void AddCanon(float x, float y, float z, float heading);
// mode 1 horizontal fan along the heading, 2 vertical fan blowing upward.
void AddFan(int mode, float x, float y, float z, float heading);

// The ball's force callback: gravity of -25.8 times its mass plus the wind
// that the fans summed in the last logic step.
void BallForceCallback(const DynBody* body);

#endif
