// The start-up settings dialog and the screen-mode tables.
//
// The dialog's logic lives here, free of any toolkit: the controls named by
// signature and id, the commands of its buttons, its tabs and the mode list.
// A view (a window system's dialog, or a test) shows the record's values,
// reports the player's commands to SettingsDialogCommand and the tab presses
// to TabControlEvent, and runs the modal loops the record asks for.
#ifndef ZIBRO_FRONTEND_SETTINGSDIALOG_H
#define ZIBRO_FRONTEND_SETTINGSDIALOG_H

#include <cstdint>
#include <string>

struct SDL_Rect;

constexpr int kMaxScreenModes = 100;
// The largest side a stored screen size may have to be offered again.
constexpr int kMaxScreenSide = 16384;

// Full-screen modes larger than 512 x 512, sorted: 5 words per mode (width,
// height, sort key), entries from 1.
extern int ScreenModes[kMaxScreenModes + 1][5];
extern int ScreenModeCount;
// The dialog's resolution items (width, height), item k is entry k.
extern int ResolutionMenuModes[kMaxScreenModes + 1][5];

// A four-character code as one number, first character highest.
constexpr uint32_t FourCharCode(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}
constexpr int kEventNotHandled = -9874;

// The value controls of the settings window, in the order of the table.
enum SettingsControl {
    kControlResolution, kControlDetails, kControlMusicVolume, kControlSoundVolume, kControlWindowed,
    kControlAutoDetails, kControlEdgeSmoothing, kControlPlayerMusic, kControlTextureFiltering,
    kControlCheckUpdates, kControlOnlineScores, kSettingsControlCount
};
struct DialogControlName {
    const char* signature;  // four characters
    int id;
};
extern const DialogControlName kSettingsControls[kSettingsControlCount];
extern const DialogControlName kTabControl;     // 'tabs' 128
extern const DialogControlName kImageView;      // 'mVue' 130
constexpr int kTabPaneCount = 2;
constexpr int kTabPaneIds[kTabPaneCount] = {1000, 1001};

// One run of the dialog.
struct SettingsDialog {
    int result = 1;                       // 1 play, 0 quit
    int value[kSettingsControlCount] = {};  // what each control shows
    int currentTab = 1;
    int paneVisible[kTabPaneCount] = {};  // 1 shown and enabled
    // Resolution items (count, texts "%i x %i").
    int resolutionItems = 0;
    std::string resolutionText[kMaxScreenModes + 1];
    // Set by commands: the modal loop of that window is to end.
    bool settingsLoopDone = false;
    bool updateLoopDone = false;
    // Set by commands: the address to open in the browser, empty for none.
    std::string openUrl;
};

// Reads the preferences into the control values, fills the resolution items
// and selects the first tab, or the second when the menu's Options asked.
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

// The full-screen mode list from the display, and the same rules on a list
// given as SDL_ListModes answers (nullptr: none; (SDL_Rect**)-1: any size).
void ListScreenModes();
void ListScreenModesFrom(SDL_Rect** modes);
// Fills ResolutionMenuModes and the item texts: the current size first, then
// every other mode in order. A current size the display does not list (a
// window of the player's own size, another display's mode) still comes
// first, so that Play keeps it; with no usable current size the first mode
// leads. The item count; 0 with neither.
int FillResolutionMenu(std::string* texts);
// The same from the modes already listed.
int BuildResolutionItems(std::string* texts);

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
