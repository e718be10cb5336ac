// Loading one hole of the current course.
#ifndef ZIBRO_GAME_HOLELOADING_H
#define ZIBRO_GAME_HOLELOADING_H

#include <string>

#include "Dyn.h"

// The static collision of the course: created before the course file is
// read and filled by the OBJ loader. The course body then holds its only
// reference; the handle stays valid for ray casts while that body lives and
// is never released again.
extern DynCollision* HoleCollision;
extern DynBody* HoleBody;  // the course's static body
// The physics world of a hole spans this far from the origin on every axis,
// several times the reach of the largest hole.
constexpr float kWorldHalfSize = 300;
// Degrees: where the title card's orbit around the hole starts.
extern float OrbitAngle;

// Loads hole 1 to 18 of Current_theme (0 with course 0: the podium scene)
// and sets PlayState to -1, or resumes a saved game at 1.
void LoadHole(int hole);
// Lets go of the convex-hull prop shapes of the hole (the world keeps them
// only as long as a body uses them).
void ReleaseHullProps();
// The file of hole 1 to 18 (0: the podium) of a course, and the number of
// stars it holds in the star game (-1 when the file cannot be read).
std::string HoleFilePath(int theme, int hole);
int HoleStarCount(int theme, int hole);
// The title card's starting orbit angle of a hole on a course.
float HoleOrbitAngle(int theme, int hole);

#endif
