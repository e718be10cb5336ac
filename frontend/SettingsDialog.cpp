/*
 * Holds the start-up dialog's behaviour apart from its drawing. RunSettingsDialog fills a record
 * from the preferences and builds a view on it; the view's presses come back through the two
 * callbacks stored in that record. A command leaves its outcome there as a result, a flag that
 * ends one of two loops, or a page address that OpenRequestedPage passes to the browser.
 */
#include "frontend/SettingsDialog.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/GameState.h"
#include "game/Prefs.h"
#include "platform/Command.h"
#include "platform/DialogGtk.h"

namespace {

// An unset and an empty variable both give an empty host, which the page functions turn into an
// empty address.
std::string WebHost() {
    const char* host = std::getenv("ZIBRO_WEB_HOST");
    return host && *host ? host : "";
}

}  // namespace

std::string ProductPageUrl() {
    const std::string host = WebHost();
    return host.empty() ? "" : "http://" + host + "/index.php?rub=zibro&computer=mac";
}

std::string HomePageUrl() {
    const std::string host = WebHost();
    return host.empty() ? "" : "http://" + host + "/";
}

void ShowTabPane(SettingsDialog& dialog, int value) {
    dialog.currentTab = value;
    // Tabs count from 1 and panes from 0: value 2 shows paneVisible[1] and hides the others.
    for (int k = 1; k <= kTabPaneCount; k++) dialog.paneVisible[k - 1] = k == value ? 1 : 0;
}

int TabControlEvent(SettingsDialog& dialog, int controlId, int value) {
    if (controlId != kTabControl.id || value == dialog.currentTab) return kEventNotHandled;
    ShowTabPane(dialog, value);
    return 0;
}

void PrepareSettingsDialog(SettingsDialog& dialog) {
    LoadPrefs();
    // Menu items count from 1, so a stored 0 selects item 1; the switches below are copied as they
    // are.
    dialog.value[kControlDetails] = gamedetails + 1;
    dialog.value[kControlMusicVolume] = Music_Volume + 1;
    dialog.value[kControlSoundVolume] = Sound_Volume + 1;
    dialog.value[kControlWindowed] = WinbowedMODE;
    dialog.value[kControlAutoDetails] = AutoswitchDETAILS;
    dialog.value[kControlEdgeSmoothing] = EdgeSmoothing;
    dialog.value[kControlPlayerMusic] = UseItunesMusic;
    dialog.value[kControlTextureFiltering] = TextureFiltering;
    dialog.value[kControlCheckUpdates] = CheckUpdates;
    dialog.value[kControlOnlineScores] = OnlineScores;
    // The count is kept because Play passes resolution 0 when there are no items.
    dialog.resolutionItems = FillResolutionMenu(dialog.resolutionText);
    dialog.value[kControlResolution] = 1;
    ShowTabPane(dialog, OptionsRequested == 1 ? 2 : 1);
    dialog.webSiteAvailable = !HomePageUrl().empty();
    dialog.onCommand = SettingsDialogEvent;
    dialog.onTab = TabControlEvent;
}

// 'Play' and 'quit' end the settings loop, 'down' and 'canc' the update loop. 'Webs' ends neither,
// so the dialog stays open behind the browser.
int SettingsDialogCommand(SettingsDialog& dialog, uint32_t, uint32_t commandID) {
    const int* v = dialog.value;
    if (commandID == FourCharCode("Play")) {
        dialog.result = 1;
        // With no resolution item the current size stays (item 0 is none).
        ApplyDialogSettings(dialog.resolutionItems > 0 ? v[kControlResolution] : 0, v[kControlMusicVolume],
                            v[kControlSoundVolume], v[kControlWindowed], v[kControlDetails], v[kControlAutoDetails],
                            v[kControlEdgeSmoothing], v[kControlPlayerMusic], v[kControlTextureFiltering],
                            v[kControlOnlineScores], v[kControlCheckUpdates]);
        dialog.settingsLoopDone = true;
    } else if (commandID == FourCharCode("quit")) {
        dialog.result = 0;
        dialog.settingsLoopDone = true;
    } else if (commandID == FourCharCode("down")) {
        dialog.openUrl = ProductPageUrl();
        dialog.result = 1;
        dialog.updateLoopDone = true;
    } else if (commandID == FourCharCode("canc")) {
        dialog.result = 1;
        dialog.updateLoopDone = true;
    } else if (commandID == FourCharCode("Webs")) {
        dialog.openUrl = HomePageUrl();
    } else {
        return kEventNotHandled;
    }
    return 0;
}

int SettingsDialogEvent(SettingsDialog& dialog, uint32_t commandID) {
    const int handled = SettingsDialogCommand(dialog, 0, commandID);
    OpenRequestedPage(dialog);
    return handled;
}

void OpenRequestedPage(SettingsDialog& dialog) {
    if (dialog.openUrl.empty()) return;
    // Copied before the clear, because argv points into this string; clearing keeps the next
    // command from opening the page again.
    const std::string url = dialog.openUrl;
    dialog.openUrl.clear();
    // The address goes to the browser as one argument: no shell reads it.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (FindProgram(argv[0])) StartCommand(argv);
}

const char* const kDialogUiFile = "data/dialog/main.ui";
const char* const kDialogImageFile = "data/dialog/window.png";

int RunSettingsDialog() {
    SettingsDialog dialog;
    // Without a toolkit or a view the record's initial result is the answer, and nothing is
    // applied.
    if (!StartDialogToolkit()) return dialog.result;
    // The view is created from the record, so its values and callbacks are filled in first.
    PrepareSettingsDialog(dialog);
    DialogView* view = CreateDialogView(dialog, kDialogUiFile, kDialogImageFile);
    if (!view) return dialog.result;
    RunDialogViewModal(view, UpdateAvailable > 0);
    DisposeDialogView(view);
    return dialog.result;
}
