// The saved game: written when the player saves and quits, resumed once at
// the next start.
#ifndef ZIBRO_GAME_SAVEGAME_H
#define ZIBRO_GAME_SAVEGAME_H

// The file as it is kept in the preferences folder, and the name a refused
// one is moved to.
constexpr char kSaveGameFile[] = ".0";
constexpr char kRefusedSaveGameFile[] = ".0.refused";

// 1 when the saved-game file ".0" of the preferences folder is there and
// passes every check. A file that fails one, or that is there but cannot be
// read, is refused as a whole: it is renamed to ".0.refused" with a message
// on stderr saying why, and counts as none.
int SaveGameExists();
// Writes the state of play.
void SaveGame();
// Mode 1 restores everything and deletes the file; any other mode reads only
// the hole, course and game type and keeps the file. Nothing is touched
// unless the whole file passes its checks (a refused file is set aside as
// above); false then, or when there is no file. Mode 1 comes after the saved
// hole is loaded again and also refuses a star state for a star that hole
// does not have. A turn saved on a player who sits out goes to the next
// player who plays; the aim angle comes back within [0, 360). Lines ending
// in "\r\n" read as lines ending in "\n". Lines of no known key, and
// matrices of props the reloaded hole does not have, are skipped.
bool LoadSaveGame(int mode);

#endif
