// The display's services that the game's rules use without drawing: the
// mouse cursor and the full-screen modes SDL lists.
#ifndef ZIBRO_PLATFORM_DISPLAY_H
#define ZIBRO_PLATFORM_DISPLAY_H

struct SDL_Rect;

// Shows (1) or hides (0) the mouse cursor over the game's window.
void ShowMouseCursor(int show);

// The display's full-screen modes as SDL_ListModes answers (nullptr: none;
// (SDL_Rect**)-1: any size). SDL_ListModes reads the video device without
// looking whether there is one: before SDL's video starts (a tool, a test)
// the answer is none.
SDL_Rect** ListDisplayModes();
// The size of entry i of such a list (neither none nor any size): 1 with
// width and height filled, 0 past its end.
int DisplayModeSize(SDL_Rect** modes, int i, int* width, int* height);

#endif
