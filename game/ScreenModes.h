// The display's full-screen modes and the resolution items offered for the
// stored screen size.
#ifndef ZIBRO_GAME_SCREENMODES_H
#define ZIBRO_GAME_SCREENMODES_H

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

#endif
