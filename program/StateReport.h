// A line of the game's state after every frame, for programs that drive the
// game from outside (the whole-program tests): with ZIBRO_STATE_FILE set, the
// file named there holds one line, rewritten in place after each frame:
//   frame <n> state <GameState> page <MenuPage> sub <MenuSubMode> play <PlayState>
//   pause <Pause> edit <NameEditPlayer> pointer <MouseX> <MouseY> button <MouseButtonDown>
// A driver waits on it for a page, a play state or a number of frames drawn
// instead of guessing how long the machine takes. Unset, nothing is written.
#ifndef ZIBRO_PROGRAM_STATEREPORT_H
#define ZIBRO_PROGRAM_STATEREPORT_H

// Opens the file named by ZIBRO_STATE_FILE the first time; later calls reuse it.
void ReportFrameState();

#endif
