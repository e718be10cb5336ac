// The saved game: written when the player saves and quits, resumed once at
// the next start.
#ifndef ZIBRO_GAME_SAVEGAME_H
#define ZIBRO_GAME_SAVEGAME_H

// 1 when the saved-game file ".0" of the preferences folder can be opened.
int SaveGameExists();
// Writes the state of play.
void SaveGame();
// Mode 1 restores everything and deletes the file; any other mode reads only
// the hole, course and game type and keeps the file. Values out of their
// range, matrices of props the hole does not have and lines that do not
// match their pattern completely are ignored.
void LoadSaveGame(int mode);

// Numbers after a key: the line starts with the key and a blank, then
// exactly `count` numbers (finite floats, or whole numbers clamped to
// +-limit). Nothing is written unless all of them are there.
bool MatchFloats(const char* line, const char* key, float* out, int count);
bool MatchInts(const char* line, const char* key, int* out, int count, int limit);

#endif
