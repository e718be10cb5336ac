#include "game/SaveGame.h"

#include <cstdio>

#include "game/Prefs.h"

int SaveGameExists() {
    FILE* f = std::fopen(PrefsFilePath(".0"), "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

// Placeholder: the saved-game writer and reader replace these; until then
// nothing is written and a saved file is left as it is.
void SaveGame() {}
void LoadSaveGame(int) {}
