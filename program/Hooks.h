// What the program puts in place at start-up of the calls the lower layers
// declare and leave to the ones above: the drawing side's tables of the game
// (render/DrawingHooks.h) and the front end's online scores.
#ifndef ZIBRO_PROGRAM_HOOKS_H
#define ZIBRO_PROGRAM_HOOKS_H

void InstallLayerHooks();

#endif
