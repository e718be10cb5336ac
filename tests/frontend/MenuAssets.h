// The pictures, fonts and objects the menu and the overlay draw with, loaded
// as the game loads them on entering the menu (a GL window must be open and
// the working folder must hold the generated data).
#ifndef ZIBRO_TESTS_FRONTEND_MENUASSETS_H
#define ZIBRO_TESTS_FRONTEND_MENUASSETS_H

#include "frontend/Hud.h"
#include "frontend/Menu.h"
#include "frontend/Text.h"
#include "render/GroundShadow.h"
#include "render/Shaders.h"

inline void LoadMenuForDrawing() {
    LoadTextTable();
    InitTtfFonts();
    LoadFontTexture();
    LoadHudTextures();
    LoadShadowTextures();
    LoadEffectTextures();
    LoadMenuAssets();
}

#endif
