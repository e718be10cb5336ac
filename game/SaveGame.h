// The saved game: written when the player saves and quits, resumed once at
// the next start.
#ifndef ZIBRO_GAME_SAVEGAME_H
#define ZIBRO_GAME_SAVEGAME_H

// 1 when the saved-game file ".0" of the preferences folder can be opened.
int SaveGameExists();
// Writes the state of play.
void SaveGame();
// Mode 1 restores everything and deletes the file; any other mode reads only
// the hole, course and game type and keeps the file.
void LoadSaveGame(int mode);

#endif
