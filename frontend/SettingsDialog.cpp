#include "frontend/SettingsDialog.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/Prefs.h"
#include "game/Startup.h"
#include "platform/Command.h"
#include "platform/DialogGtk.h"

int ScreenModes[kMaxScreenModes + 1][5] = {};
int ScreenModeCount = 0;
int ResolutionMenuModes[kMaxScreenModes + 1][5] = {};

const DialogControlName kSettingsControls[kSettingsControlCount] = {
    {"scre", 50}, {"deta", 51}, {"soun", 52}, {"soun", 53}, {"chec", 54}, {"chec", 55},
    {"chec", 56}, {"chec", 57}, {"chec", 65}, {"chec", 66}, {"chec", 67},
};
const DialogControlName kTabControl = {"tabs", 128};
const DialogControlName kImageView = {"mVue", 130};

void ListScreenModesFrom(SDL_Rect** modes) {
    ScreenModeCount = 0;
    // No list, or "every size": nothing to offer, the current size holds.
    if (!modes || modes == reinterpret_cast<SDL_Rect**>(-1)) return;
    for (int i = 0; modes[i] && ScreenModeCount < kMaxScreenModes; i++) {
        const int w = modes[i]->w, h = modes[i]->h;
        if (w < 513 || h < 513) continue;
        int* entry = ScreenModes[++ScreenModeCount];
        entry[0] = w;
        entry[1] = h;
        entry[2] = w + 2000 * h;
    }
    for (int i = 1; i <= ScreenModeCount; i++) {
        for (int j = i + 1; j <= ScreenModeCount; j++) {
            if (ScreenModes[i][2] > ScreenModes[j][2]) {
                for (int k = 0; k < 5; k++) std::swap(ScreenModes[i][k], ScreenModes[j][k]);
            }
        }
    }
}

// SDL_ListModes reads the video device without looking whether there is one:
// before SDL's video starts (a tool, a test) no mode is listed and the
// current size holds.
void ListScreenModes() {
    ListScreenModesFrom(SDL_WasInit(SDL_INIT_VIDEO) ? SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_HWSURFACE)
                                                    : nullptr);
}

namespace {

void SetItem(std::string* texts, int item, int w, int h) {
    ResolutionMenuModes[item][0] = w;
    ResolutionMenuModes[item][1] = h;
    if (texts) {
        char text[32];
        std::snprintf(text, sizeof text, "%i x %i", w, h);
        texts[item] = text;
    }
}

std::string WebHost() {
    const char* host = std::getenv("ZIBRO_WEB_HOST");
    return host && *host ? host : "";
}

}  // namespace

int FillResolutionMenu(std::string* texts) {
    ListScreenModes();
    return BuildResolutionItems(texts);
}

int BuildResolutionItems(std::string* texts) {
    for (auto& row : ResolutionMenuModes)
        for (int& word : row) word = 0;
    int current = 0;
    for (int i = 1; i <= ScreenModeCount; i++)
        if (ScreenModes[i][0] == SCREENwidth && ScreenModes[i][1] == SCREENheight) current = i;
    int item = 0;
    if (current > 0) {
        SetItem(texts, ++item, ScreenModes[current][0], ScreenModes[current][1]);
    } else if (SCREENwidth >= 1 && SCREENwidth <= kMaxScreenSide && SCREENheight >= 1 &&
               SCREENheight <= kMaxScreenSide) {
        // Leaving it out would make an untouched Play change the size.
        SetItem(texts, ++item, SCREENwidth, SCREENheight);
    }
    for (int i = 1; i <= ScreenModeCount && item < kMaxScreenModes; i++)
        if (i != current) SetItem(texts, ++item, ScreenModes[i][0], ScreenModes[i][1]);
    return item;
}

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
    for (int k = 1; k <= kTabPaneCount; k++) dialog.paneVisible[k - 1] = k == value ? 1 : 0;
}

int TabControlEvent(SettingsDialog& dialog, int controlId, int value) {
    if (controlId != kTabControl.id || value == dialog.currentTab) return kEventNotHandled;
    ShowTabPane(dialog, value);
    return 0;
}

void PrepareSettingsDialog(SettingsDialog& dialog) {
    LoadPrefs();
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
    dialog.resolutionItems = FillResolutionMenu(dialog.resolutionText);
    dialog.value[kControlResolution] = 1;
    ShowTabPane(dialog, OptionsRequested == 1 ? 2 : 1);
}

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
    if (!StartDialogToolkit()) return dialog.result;
    PrepareSettingsDialog(dialog);
    DialogView* view = CreateDialogView(dialog, kDialogUiFile, kDialogImageFile);
    if (!view) return dialog.result;
    RunDialogViewModal(view, UpdateAvailable > 0);
    DisposeDialogView(view);
    return dialog.result;
}
