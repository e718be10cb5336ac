#include "frontend/SettingsDialog.h"

int ScreenModes[kMaxScreenModes + 1][5] = {};
int ScreenModeCount = 0;
int ResolutionMenuModes[kMaxScreenModes + 1][5] = {};

// Placeholder: the mode list from the display replaces this. Until then the
// list is empty and the preferences fall back to their own default size.
void ListScreenModes() { ScreenModeCount = 0; }

// Placeholder: the settings dialog replaces this. Until then it shows nothing,
// changes no preference and answers "play".
int RunSettingsDialog() { return 1; }
