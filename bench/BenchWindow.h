// The window the drawing benchmarks measure in: 800x600 with a depth buffer,
// opened as the game opens it, from the build folder that holds data/, with
// the loaders' trace lines sent away so only the figures are printed.
#ifndef ZIBRO_BENCH_WINDOW_H
#define ZIBRO_BENCH_WINDOW_H

#include <SDL/SDL.h>
#include <unistd.h>

#include <cstdio>

#include "game/Prefs.h"

inline bool OpenBenchWindow() {
    if (chdir(ZIBRO_BUILD_DIR) != 0) return false;
    SCREENwidth = 800;
    SCREENheight = 600;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(SCREENwidth, SCREENheight, 0, SDL_OPENGL)) return false;
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return true;
}

#endif
