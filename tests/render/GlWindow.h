// One small OpenGL window per test process (the render tests run under Xvfb).
#pragma once

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <array>

namespace gltest {

constexpr int kSize = 128;        // the view most tests draw into, at the lower left
constexpr int kWindowSize = 640;  // room for the full-frame tests and the 520-pixel photo

inline bool OpenWindow() {
    static int state = 0;  // 0 not tried, 1 open, -1 failed
    if (state == 0) {
        state = -1;
        if (SDL_Init(SDL_INIT_VIDEO) == 0) {
            SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
            SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
            if (SDL_SetVideoMode(kWindowSize, kWindowSize, 0, SDL_OPENGL)) state = 1;
        }
    }
    return state == 1;
}

// The RGB bytes of one pixel of the frame being drawn (y from the bottom).
inline std::array<int, 3> Pixel(int x, int y) {
    unsigned char p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

}  // namespace gltest

#define REQUIRE_GL()                                                                       \
    do {                                                                                   \
        if (!gltest::OpenWindow()) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError(); \
    } while (0)
