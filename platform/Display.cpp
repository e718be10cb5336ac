/*
 * Passes cursor and mode-list requests straight to SDL.
 */
#include "platform/Display.h"

#include <SDL/SDL.h>

void ShowMouseCursor(int show) { SDL_ShowCursor(show); }

SDL_Rect** ListDisplayModes() {
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_HWSURFACE) : nullptr;
}

int DisplayModeSize(SDL_Rect** modes, int i, int* width, int* height) {
    // SDL ends its mode list with a null entry.
    if (!modes[i]) return 0;
    *width = modes[i]->w;
    *height = modes[i]->h;
    return 1;
}
