// The settings dialog's record as a view shows it: the controls named by
// signature and id, their values, the tabs and the resolution items, and the
// calls the view makes when the player presses a button or a tab. The
// dialog's rules fill it in (frontend/SettingsDialog.h); the windows only
// show it (platform/DialogGtk.h).
#ifndef ZIBRO_PLATFORM_DIALOGRECORD_H
#define ZIBRO_PLATFORM_DIALOGRECORD_H

#include <cstdint>
#include <string>

// The most resolution items the dialog offers.
constexpr int kDialogResolutionItems = 100;

// A four-character code as one number, first character highest.
constexpr uint32_t FourCharCode(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}
constexpr int kEventNotHandled = -9874;

// The value controls of the settings window, in the order of the table.
enum SettingsControl {
    kControlResolution,
    kControlDetails,
    kControlMusicVolume,
    kControlSoundVolume,
    kControlWindowed,
    kControlAutoDetails,
    kControlEdgeSmoothing,
    kControlPlayerMusic,
    kControlTextureFiltering,
    kControlCheckUpdates,
    kControlOnlineScores,
    kSettingsControlCount
};
struct DialogControlName {
    const char* signature;  // four characters
    int id;
};
extern const DialogControlName kSettingsControls[kSettingsControlCount];
extern const DialogControlName kTabControl;  // 'tabs' 128
extern const DialogControlName kImageView;   // 'mVue' 130
constexpr int kTabPaneCount = 2;
constexpr int kTabPaneIds[kTabPaneCount] = {1000, 1001};

// One run of the dialog.
struct SettingsDialog {
    int result = 1;                         // 1 play, 0 quit
    int value[kSettingsControlCount] = {};  // what each control shows
    int currentTab = 1;
    int paneVisible[kTabPaneCount] = {};  // 1 shown and enabled
    // Resolution items (count, texts "%i x %i").
    int resolutionItems = 0;
    std::string resolutionText[kDialogResolutionItems + 1];
    // Set by commands: the modal loop of that window is to end.
    bool settingsLoopDone = false;
    bool updateLoopDone = false;
    // Set by commands: the address to open in the browser, empty for none.
    std::string openUrl;
    // Whether the web site's button has a page to open.
    bool webSiteAvailable = false;
    // What the view calls with a button's command and with a tab press
    // (control id, new value); set by the dialog's logic, null for none.
    int (*onCommand)(SettingsDialog& dialog, uint32_t commandID) = nullptr;
    int (*onTab)(SettingsDialog& dialog, int controlId, int value) = nullptr;
};

#endif
