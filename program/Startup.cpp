#include "program/Startup.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/HttpClient.h"
#include "frontend/SettingsDialog.h"
#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Prefs.h"
#include "game/Sound.h"
#include "program/MainLoop.h"
#include "render/Characters.h"
#include "render/RenderTargets.h"
#include "render/Shaders.h"

SDL_Surface* ScreenSurface = nullptr;

StartupHooks gStartupHooks = {CheckGameVersion, RunSettingsDialog, MainLoop, SDL_Delay};

namespace {

SDL_Surface* SetVideoMode() {
    const Uint32 flags = WinbowedMODE ? SDL_OPENGL : (SDL_OPENGL | SDL_FULLSCREEN);
    if (EdgeSmoothing == 1) {
        // Multisampling asks for a sample count too: a request without one is
        // refused by some GL drivers, and the preference would then stop
        // every start. A display that cannot multisample gets a plain window.
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 4);
        if (SDL_Surface* s = SDL_SetVideoMode(SCREENwidth, SCREENheight, 0, flags)) return s;
        std::printf("no multisampling: %s\n", SDL_GetError());
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    }
    return SDL_SetVideoMode(SCREENwidth, SCREENheight, 0, flags);
}

}  // namespace

void SetGlDefaults() {
    glClearColor(0.5f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT);  // the OBJ loader stores triangles in reverse winding
}

int SDL_main() {
    FillParTable();
    RestartVideo = 1;
    OptionsRequested = 0;
    UpdateAvailable = 0;

    for (;;) {
        QuitGame = 0;
        GameState = 0;
        if (SDL_Init(SDL_INIT_VIDEO) < 0) {
            std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
            std::exit(1);
        }
        SDL_EnableUNICODE(1);
        InitNetwork();
        LoadPrefs();
        if (CheckUpdates == 1) UpdateAvailable = gStartupHooks.checkGameVersion("zibro", "110");
        if (UpdateAvailable > 0 || OptionsRequested == 1) {
            Play_sound(kSfxWood, 55, 128, 40000);
            if (gStartupHooks.runSettingsDialog() == 0) RestartVideo = 0;
        }
        UpdateAvailable = 0;
        LoadTextTable();
        LoadPrefs();  // the dialog may have written new preferences
        if (RestartVideo != 1) {
            ShutdownNetwork();
            SDL_Quit();
            return 0;
        }
        RestartVideo = 0;
        OptionsRequested = 0;

        ScreenSurface = SetVideoMode();
        if (!ScreenSurface) {
            std::fprintf(stderr, "Couldn't setOpenGL %i x %ivideo mode: %s\n", SCREENwidth, SCREENheight,
                         SDL_GetError());
            ShutdownNetwork();
            SDL_Quit();
            std::exit(2);
        }
        for (int i = 0; i < 3; i++) {
            glClear(GL_COLOR_BUFFER_BIT);
            SDL_GL_SwapBuffers();
        }
        SetGlDefaults();

        InitTtfFonts();
        InitGraphics();
        LoadCharacters();
        InitSoundLib();

        gStartupHooks.mainLoop();

        // Each pass starts the network and stops it again; a score upload
        // still waiting for a silent server does not hold the quit.
        ShutdownNetwork();
        SDL_Quit();
        ScreenSurface = nullptr;
        // The GL context went with SDL: the texture names it gave out mean
        // nothing now, and the next context gives the same numbers to new
        // textures, which deleting the old names would destroy.
        ForgetTextureCache();
        ForgetTtfTextures();
        ForgetRenderTargets();
        if (RestartVideo != 1) return 0;
        if (WinbowedMODE == 0) gStartupHooks.delay(3000);  // let the display leave full screen
    }
}
