// The picture shown while assets load.
#include <SDL/SDL.h>

#include "render/Flat2D.h"
#include "render/GlExt.h"
#include "render/SceneParts.h"

TextureRecord WaitTexture;

void ShowWaitScreen() {
    // Without a window (play run headless) there is nothing to show, and
    // SDL's buffer swap needs one.
    if (!SDL_GetVideoSurface()) return;
    LoadTexture(&WaitTexture, "./data/interface/wait.jpg", 4);
    // The picture faces the viewer, the side the game culls: culling comes
    // back on afterwards if it was on.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    BeginFlat2D({900, 500, false}, kFlatNoDepthTest);
    glClearColor(0, 0, 0, 1);
    // Five frames, so that every buffer of the swap chain shows the picture.
    for (int i = 0; i < 5; i++) {
        glClear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, WaitTexture.id);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(350, 150);
        glTexCoord2f(1, 0);
        glVertex2f(550, 150);
        glTexCoord2f(1, 1);
        glVertex2f(550, 350);
        glTexCoord2f(0, 1);
        glVertex2f(350, 350);
        glEnd();
        // The window is serviced but no event is taken: a button released or
        // a window closed during a load must still reach the main loop, or
        // the game keeps the button held and ignores the player's next click.
        SDL_PumpEvents();
        SDL_GL_SwapBuffers();
    }
    glClearColor(0.5f, 1, 1, 1);
    if (culling) glEnable(GL_CULL_FACE);
}
