// Loading one hole of the current course.
#ifndef ZIBRO_GAME_HOLELOADING_H
#define ZIBRO_GAME_HOLELOADING_H

#include "Dyn.h"

// The static collision of the course being loaded: created before the
// course file is read, filled by the OBJ loader, then given to the course body.
extern DynCollision* HoleCollision;

// Loads hole 1 to 18 of Current_theme (0 with course 0: the podium scene)
// and sets PlayState to -1 (or 1 when a saved game resumes).
void LoadHole(int hole);

#endif
