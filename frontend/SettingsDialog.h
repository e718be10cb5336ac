// The start-up settings dialog's rules.
//
// The dialog's logic lives here, free of any toolkit: the commands of its
// buttons, its tabs and the resolution items. A view (a window system's
// dialog, or a test) shows the record's values (platform/DialogRecord.h),
// reports the player's commands to SettingsDialogEvent and the tab presses
// to TabControlEvent, and runs the modal loops the record asks for.
#ifndef ZIBRO_FRONTEND_SETTINGSDIALOG_H
#define ZIBRO_FRONTEND_SETTINGSDIALOG_H

#include <cstdint>
#include <string>

#include "game/ScreenModes.h"
#include "platform/DialogRecord.h"

static_assert(kDialogResolutionItems == kMaxScreenModes, "a resolution item for every screen mode");

// Reads the preferences into the control values, fills the resolution items,
// selects the first tab, or the second when the menu's Options asked, and
// hands the record the commands a view reports.
void PrepareSettingsDialog(SettingsDialog& dialog);
// A command of the dialog's buttons ('Play', 'quit', 'down', 'canc',
// 'Webs'): 0 when handled, kEventNotHandled otherwise.
int SettingsDialogCommand(SettingsDialog& dialog, uint32_t attributes, uint32_t commandID);
// A button's press as the windows report it: the command, then the page the
// command asked for opened in the browser (xdg-open; nothing when that tool
// or the web host is missing).
int SettingsDialogEvent(SettingsDialog& dialog, uint32_t commandID);
// Opens dialog.openUrl, when there is one, and clears it.
void OpenRequestedPage(SettingsDialog& dialog);
// A press of a tab control: kEventNotHandled unless it is the tab control and
// its value differs from the current tab; then the pane is shown.
int TabControlEvent(SettingsDialog& dialog, int controlId, int value);
void ShowTabPane(SettingsDialog& dialog, int value);

// The maker's pages: empty without a web host.
std::string ProductPageUrl();
std::string HomePageUrl();

// Where the dialog's windows and picture are, under the resources folder.
extern const char* const kDialogUiFile;
extern const char* const kDialogImageFile;

// Runs the dialog modally; non-zero when the player chose to play, 0 to quit.
// Play writes the chosen preferences. With no display, or no dialog file, no
// dialog is shown: the stored preferences hold and the answer is "play".
int RunSettingsDialog();

#endif
