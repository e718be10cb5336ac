// The game's own text files read from any bytes: the text table, the
// preference file and the player file. Each input is written to all three
// and read back; nothing may be read or written out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/Text.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "support/TempDir.h"

namespace {

// One home for the whole run, removed when the process exits.
const std::string& Home() {
    static const TempDir dir("zibro-fuzz");
    static const std::string home = [] {
        setenv("HOME", dir.path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        CreatePrefsFolder();
        return dir.path();
    }();
    return home;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = Home() + "/.config/zazodededad_uvirizeri/";
    Write(folder + "global.txt", data, size);
    Write(folder + "vavurizizirev.pref", data, size);
    Write(folder + "players.pref", data, size);

    LoadTextTableFrom((folder + "global.txt").c_str());
    for (int i = 0; i < GlobalTextCount; i++)
        if (std::string(GlobalText[i]).size() >= static_cast<size_t>(kGlobalTextSize)) std::abort();

    ReadPrefsFile();
    LoadPlayerPrefs();
    int active = 0;
    for (int p = 1; p <= kMaxPlayers; p++) {
        if (std::string(Player_Name[p]).size() >= static_cast<size_t>(kPlayerNameSize)) std::abort();
        if (Player_Name[p][0] == 0) std::abort();  // an empty name becomes "noname"
        active += Player_Active[p] != 0;
    }
    if (active == 0) std::abort();  // with nobody active, player 1 takes part
    return 0;
}
