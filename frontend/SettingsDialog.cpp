#include "frontend/SettingsDialog.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/Prefs.h"
#include "game/Startup.h"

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
    if (ScreenModeCount == 0) return 0;
    int current = 0;
    for (int i = 1; i <= ScreenModeCount; i++)
        if (ScreenModes[i][0] == SCREENwidth && ScreenModes[i][1] == SCREENheight) current = i;
    // A size the display does not list: the first mode leads.
    if (current == 0) current = 1;
    int item = 1;
    SetItem(texts, item, ScreenModes[current][0], ScreenModes[current][1]);
    for (int i = 1; i <= ScreenModeCount; i++)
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

// Placeholder: the window-system view of the dialog replaces this. Until then
// no dialog is shown, as when there is no display: the stored preferences
// hold and the answer is "play".
int RunSettingsDialog() { return 1; }
