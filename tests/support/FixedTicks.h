// SDL's tick count (which the water programs read) held at a fixed value
// while frames are compared, the real clock otherwise. It defines
// SDL_GetTicks: include it in one source file of a program only.
#ifndef ZIBRO_TESTS_SUPPORT_FIXEDTICKS_H
#define ZIBRO_TESTS_SUPPORT_FIXEDTICKS_H

#include <SDL/SDL.h>
#include <dlfcn.h>

// The tick count SDL_GetTicks returns; 0 lets the real clock through.
inline Uint32 gFixedTicks = 0;

extern "C" Uint32 SDL_GetTicks(void) {
    if (gFixedTicks) return gFixedTicks;
    using Ticks = Uint32 (*)();
    static const Ticks real = reinterpret_cast<Ticks>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    return real ? real() : 0;
}

#endif
