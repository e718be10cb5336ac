// The game's main function and its restart loop: one pass is one SDL run
// (preferences, optional update check and settings dialog, the OpenGL window,
// the set-up of the other subsystems, the main loop, SDL shut down).
#ifndef ZIBRO_PROGRAM_STARTUP_H
#define ZIBRO_PROGRAM_STARTUP_H

#include <SDL/SDL.h>

#include "game/GameState.h"

extern SDL_Surface* ScreenSurface;

// The calls of a pass that tests replace: the update check, the settings
// dialog, the main loop and the wait before a full-screen restart.
struct StartupHooks {
    int (*checkGameVersion)(const char* game, const char* version);
    int (*runSettingsDialog)();
    void (*mainLoop)();
    void (*delay)(Uint32 ms);
};
extern StartupHooks gStartupHooks;

// The GL state every frame starts from after the video mode opens: clear
// colour, depth test, blending, alpha test and front-face culling.
void SetGlDefaults();
// Returns 0 when the player leaves the game; ends the process with status 1
// when SDL cannot start and 2 when the video mode cannot be set.
int SDL_main();

#endif
