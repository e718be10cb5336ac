// The saved game: written when the player saves and quits, resumed once at
// the next start.
#ifndef ZIBRO_GAME_SAVEGAME_H
#define ZIBRO_GAME_SAVEGAME_H

#include <string>

// The file as it is kept in the preferences folder, and the name a refused
// one is moved to.
constexpr char kSaveGameFile[] = ".0";
constexpr char kRefusedSaveGameFile[] = ".0.refused";

// 1 when the saved-game file ".0" of the preferences folder is there and
// passes every check. A file that fails one, or that is there but cannot be
// read, is refused as a whole: it is renamed to ".0.refused" with a message
// on stderr saying why, and counts as none.
int SaveGameExists();
// Writes the state of play, whole or not at all. False when the file could
// not be written (the folder cannot be made or written, a directory stands
// in the way...): SaveGameError then says why for the screen (empty after a
// good save), a line on stderr names the file and the error, and an older
// saved game is left as it was.
bool SaveGame();
extern std::string SaveGameError;
// Mode 1 restores everything and deletes the file; any other mode reads only
// the hole, course and game type and keeps the file. Nothing is touched
// unless the whole file passes its checks (a refused file is set aside as
// above); false then, or when there is no file. Mode 1 comes after the saved
// hole is loaded again and also refuses a star state for a star that hole
// does not have. A turn saved on a player who sits out goes to the next
// player who plays; the aim angle comes back within [0, 360). Lines ending
// in "\r\n" or a lone "\r" read as lines ending in "\n", and a UTF-8
// byte-order mark before the header is skipped. Every check, the one against
// the saved hole's stars included, is made by SaveGameExists and by both
// modes before anything is taken: a star game's stars must lie in the slots
// the hole's file fills, and the players' strokes below 0 together may be at
// most the hole's stars the file shows taken (touched or gone, not waiting).
// Lines of no known key, and
// matrices of props the reloaded hole does not have, are skipped.
bool LoadSaveGame(int mode);

#endif
