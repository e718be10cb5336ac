#include "frontend/Menu.h"

#include <GL/gl.h>

#include "game/Sound.h"

// Placeholder: the main menu (3D scene, pages, buttons) replaces these. Until
// then the menu has no items and its page is the cleared frame; its music
// already plays.
void LoadMenuAssets() { Play_music("menu", 150); }
void UpdateMenu() {}
void DrawMenuPage() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
