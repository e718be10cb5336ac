// Ball launchers: trampolines, bumpers, canons, fans and the wind.
//
// All four act on the ball body directly. Trampolines throw it up and along
// their heading when it lands on a trampoline face near them, bumpers knock
// it away whenever it comes near, canons catch it, let the player turn them
// and fire it with a click, and fans blow on it through the hole's wind,
// which the ball's force callback adds to gravity. Headings are degrees.
#ifndef ZIBRO_GAME_LAUNCHERS_H
#define ZIBRO_GAME_LAUNCHERS_H

#include "Dyn.h"

constexpr int kMaxElements = 16;  // room of every hole-element table

// Trampolines.
extern int Trampo_Count;
extern float Trampo_X[kMaxElements], Trampo_Y[kMaxElements], Trampo_Z[kMaxElements];
extern float Trampo_Heading[kMaxElements];
extern float Trampo_Bounce[kMaxElements];  // 8 when it fires, fading

// Bumpers.
extern int Bumper_Count;
extern float Bumper_X[kMaxElements], Bumper_Y[kMaxElements], Bumper_Z[kMaxElements];
extern float Bumper_Squash[kMaxElements];  // 1 when it hits, fading

// Canons: player-rotatable items.
extern int RotItem_Count;
extern int RotItem_Selected;               // the canon that holds the ball, -1 none
extern float RotItem_Angle[kMaxElements];  // heading, degrees
extern float RotItem_X[kMaxElements];
extern float RotItem_Y[kMaxElements];
extern float RotItem_Z[kMaxElements];
extern float Canon_Rest[kMaxElements];    // the heading it was loaded with
extern float Canon_Recoil[kMaxElements];  // barrel pitch, degrees

// Fans: mode 1 horizontal along the heading, 2 vertical blowing upward.
extern int Ventiloo_Count;
extern int Ventiloo_Mode[kMaxElements];
extern float Ventiloo_X[kMaxElements], Ventiloo_Y[kMaxElements], Ventiloo_Z[kMaxElements];
extern float Ventiloo_Heading[kMaxElements];

// A canon lets the player turn it this far either side of its rest heading.
constexpr float kCanonTurn = 75;

// Added by the hole loader from the course's marker groups; an element past
// its table's room is ignored.
void AddTrampoline(float x, float y, float z, float heading);
void AddBumper(float x, float y, float z);
void AddCanon(float x, float y, float z, float heading);
// Nothing in the game type without fans (4).
void AddFan(int mode, float x, float y, float z, float heading);

// Steps from UpdateProps, in this order.
void UpdateTrampolines();
void UpdateBumpers();
void UpdateCanons();
void UpdateFans();

// The ball's force callback: gravity of -25.8 times its mass plus the wind
// that the fans summed in the last logic step.
void BallForceCallback(const DynBody* body);

#endif
