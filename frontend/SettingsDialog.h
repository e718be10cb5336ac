// The start-up settings dialog and the screen-mode tables.
#ifndef ZIBRO_FRONTEND_SETTINGSDIALOG_H
#define ZIBRO_FRONTEND_SETTINGSDIALOG_H

constexpr int kMaxScreenModes = 100;

// Full-screen modes larger than 512 x 512, sorted: 5 words per mode (width,
// height, sort key), entries from 1.
extern int ScreenModes[kMaxScreenModes + 1][5];
extern int ScreenModeCount;
// The dialog's resolution items (width, height), item k is entry k.
extern int ResolutionMenuModes[kMaxScreenModes + 1][5];

void ListScreenModes();
// Runs the dialog modally; non-zero when the player chose to play, 0 to quit.
// Writes the chosen preferences.
int RunSettingsDialog();

#endif
