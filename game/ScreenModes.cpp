/*
 * Builds the list of full-screen sizes and turns it into the items of a resolution dialog.
 * ListScreenModesFrom filters and sorts the display's sizes into ScreenModes, and
 * BuildResolutionItems copies them to ResolutionMenuModes with the size now in use in front. The
 * list must be filled before the items are built, which FillResolutionMenu does in that order.
 * Both tables count from entry 1, so an index of 0 can stand for no entry.
 */
#include "game/ScreenModes.h"

#include <cstdio>
#include <utility>

#include "game/Prefs.h"
#include "platform/Display.h"

int ScreenModes[kMaxScreenModes + 1][5] = {};
int ScreenModeCount = 0;
int ResolutionMenuModes[kMaxScreenModes + 1][5] = {};

void ListScreenModesFrom(SDL_Rect** modes) {
    ScreenModeCount = 0;
    // No list, or "every size": nothing to offer, the current size holds.
    if (!modes || modes == reinterpret_cast<SDL_Rect**>(-1)) return;
    int w = 0, h = 0;
    for (int i = 0; ScreenModeCount < kMaxScreenModes && DisplayModeSize(modes, i, &w, &h); i++) {
        // A size refused here takes no entry, as the count rises only for one that is kept.
        if (w < 513 || h < 513) continue;
        int* entry = ScreenModes[++ScreenModeCount];
        entry[0] = w;
        entry[1] = h;
        // The height leads and the width settles equal heights: 800 x 600 gives 1200800 and comes
        // before 1024 x 768 with 1537024.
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

// Before SDL's video starts (a tool, a test) no mode is listed and the
// current size holds.
void ListScreenModes() { ListScreenModesFrom(ListDisplayModes()); }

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

}  // namespace

int FillResolutionMenu(std::string* texts) {
    ListScreenModes();
    return BuildResolutionItems(texts);
}

int BuildResolutionItems(std::string* texts) {
    for (auto& row : ResolutionMenuModes)
        for (int& word : row) word = 0;
    // Stays 0 when the size in use is not listed; of equal entries the last one counts.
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
    // The cap keeps item within the table: with 100 modes listed and an unlisted current size in
    // front, the last mode is dropped.
    for (int i = 1; i <= ScreenModeCount && item < kMaxScreenModes; i++)
        if (i != current) SetItem(texts, ++item, ScreenModes[i][0], ScreenModes[i][1]);
    return item;
}
