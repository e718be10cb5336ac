/*
 * Switches GL to flat drawing: optional state first, then the viewport and matrices; a flag left
 * out leaves its state as it was.
 */
#include "render/Flat2D.h"

#include <GL/gl.h>

#include "game/Prefs.h"

void BeginFlat2D(const FlatBox& box, unsigned state) {
    if (state & kFlatClearDepth) glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);
    if (state & kFlatNoDepthTest) glDisable(GL_DEPTH_TEST);
    if (state & kFlatBlend) glEnable(GL_BLEND);
    if (state & kFlatAlphaOver) glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (state & kFlatAlphaTest) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
    }
    if (state & kFlatTextured) {
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
    }
    // Both sizes must be zero to mean the whole screen.
    const bool screen = box.viewportWidth == 0 && box.viewportHeight == 0;
    glViewport(0, 0, screen ? SCREENwidth : box.viewportWidth, screen ? SCREENheight : box.viewportHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Swapping bottom and top puts y = 0 at the upper edge; it also reverses winding, so culling
    // must be off.
    if (box.yDown)
        glOrtho(0, box.width, box.height, 0, -100, 100);
    else
        glOrtho(0, box.width, 0, box.height, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
