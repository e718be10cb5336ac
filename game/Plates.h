// Moving and rotating plates: heavy bodies jointed to the world that turn
// about an axis at a constant rate (walls, paddles, windmill sails) or slide
// up and down (lifts). The ball rides, is pushed or is blocked by them
// through ordinary contacts with the course's material.
#ifndef ZIBRO_GAME_PLATES_H
#define ZIBRO_GAME_PLATES_H

#include "Dyn.h"

constexpr int kMaxPlates = 10;

extern int Plate_Count;
extern float Plate_X[kMaxPlates], Plate_Y[kMaxPlates], Plate_Z[kMaxPlates];
extern int Plate_Type[kMaxPlates];     // 1 to 5, see AddMovingPlate
extern float Plate_Phase[kMaxPlates];  // steps toward the next creak
extern float Plate_BaseHeight[kMaxPlates];
extern int Plate_Index[kMaxPlates];  // the body's user data points here
extern DynBody* Plate_Body[kMaxPlates];
extern DynJoint* Plate_Joint[kMaxPlates];

// A lift moves this far above and below its base height.
constexpr float kLiftTravel = 8;

// type 1 wall turning about y, 2 plate turning about x, 3 and 4 small
// plates (sails) turning about x and z, 5 lift sliding along y. Successive
// plates of a hole start turned a quarter (types 1, 2) or, for the sails,
// 90 degrees on course 4 and 45 on the others.
void AddMovingPlate(float x, float y, float z, int type);

// Force callbacks: a constant turn, or the lift chasing its sine.
void PlateSpinY(const DynBody* body);
void PlateSpinX(const DynBody* body);
void PlateSpinXFast(const DynBody* body);
void PlateSpinZ(const DynBody* body);
void MovePlateForceCallback(const DynBody* body);

// From UpdateProps: the creaks and the lifts' bubbles.
void UpdatePlates();

#endif
