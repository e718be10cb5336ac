#include "frontend/Menu.h"

#include <GL/gl.h>

// Placeholder: the main menu (3D scene, pages, buttons) replaces these. Until
// then the menu has no items and its page is the cleared frame.
void LoadMenuAssets() {}
void UpdateMenu() {}
void DrawMenuPage() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
