// GameStep is the game logic of one fixed step of 0.01 s: it advances the
// values that animate the world and eases the camera, then dispatches on
// GameState (start, menu loading, menu, game start, play, leaving the game,
// save and quit, quit) and ends every unpaused step with a ball-trail point.
#ifndef ZIBRO_PROGRAM_GAMESTEP_H
#define ZIBRO_PROGRAM_GAMESTEP_H

#include "game/GameState.h"

void GameStep();

#endif
