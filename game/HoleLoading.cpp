#include "game/HoleLoading.h"

#include "game/Play.h"

DynCollision* HoleCollision = nullptr;

// Placeholder: hole loading (players, elements, ball, props, the course mesh
// with its tree collision, camera and particles) replaces this; until then
// only the play state of a fresh hole is set.
void LoadHole(int) { PlayState = -1; }
