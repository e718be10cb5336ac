// The drawing side's calls that the game's state and rules go through: the
// OBJ loader's (game/ObjLoader.h) and those of hole loading and play
// (game/DrawingHooks.h). The program installs them at start-up.
#ifndef ZIBRO_RENDER_DRAWINGHOOKS_H
#define ZIBRO_RENDER_DRAWINGHOOKS_H

#include "game/DrawingHooks.h"
#include "game/ObjLoader.h"

// The drawing side's texture loader and display lists, with the game's own
// hole items and tree collision.
extern const ObjLoaderHooks kGameObjLoaderHooks;
// The course's display lists and shadow pictures, and the characters.
extern const DrawingHooks kRenderDrawingHooks;

// Puts both tables in place of the game's defaults.
void InstallDrawingHooks();

#endif
