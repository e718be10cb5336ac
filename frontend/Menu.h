// The main menu: entering it, its per-step logic and the drawing of its pages.
#ifndef ZIBRO_FRONTEND_MENU_H
#define ZIBRO_FRONTEND_MENU_H

// Loads the menu's pictures and objects and starts the menu music (once when
// the menu is entered).
void LoadMenuAssets();
// One step of the menu logic while GameState is -100.
void UpdateMenu();
// Draws the current menu page (the main loop calls it in state -100).
void DrawMenuPage();

#endif
