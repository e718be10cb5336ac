// The hole elements: every kind lives in a fixed table of its own (a count
// and parallel arrays), filled by the hole loader from the course's marker
// groups, stepped once per logic step by UpdateProps and drawn by the frame
// (render/ElementDraw.h). The kinds are declared by family:
//   game/Launchers.h      trampolines, bumpers, canons, fans and the wind
//   game/StarsAndHoles.h  stars, fake holes and the hole's cover
//   game/PropBodies.h     hulls, beach balls, tikis, crabs, leaves, boulders
//   game/Plates.h         turning and lifting plates
//   game/Animals.h        octopuses, ghosts, parrots, butterflies, fireflies,
//                         flames and the aeroplane
#ifndef ZIBRO_GAME_ELEMENTS_H
#define ZIBRO_GAME_ELEMENTS_H

#include "game/Animals.h"
#include "game/Launchers.h"
#include "game/Plates.h"
#include "game/PropBodies.h"
#include "game/StarsAndHoles.h"

// Empties every element table (between holes and when play ends): every
// count to 0, the boulder cursor to 0, no aeroplane, the plate bodies and
// joints cleared. The canon holding the ball is left alone.
void ResetElementCounters();
// Empties the tables and clears the prop bodies and star states before a
// hole file is read.
void Init_RiBody_Elements();
// One logic step of every element and prop, in a fixed order (the fans add
// to the wind after the step cleared it and before the next physics update
// reads it). Runs nothing while the game is paused.
void UpdateProps();

// Shared by the element steps.
// 3D distance between the ball and a point.
float BallDistanceTo(float x, float y, float z);
// A volume or rate that may come from a division: clamped to what an
// integer sound argument can take.
int SoundInt(float value);

#endif
