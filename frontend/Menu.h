// The main menu: assets, logic and page drawing.
#ifndef ZIBRO_FRONTEND_MENU_H
#define ZIBRO_FRONTEND_MENU_H

void LoadMenuAssets();
// One step of the menu logic while GameState is -100.
void UpdateMenu();
// Draws the current menu page (the main loop calls it in state -100).
void DrawMenuPage();

#endif
