// The game's own text files read from any bytes: the text table, the
// preference file, the player file, the saved game and a score table. Each
// input is written to all of them and read back; nothing may be read or
// written out of bounds, a saved game is taken whole within its bounds or
// not at all, and the score table keeps only rounds the game could play. In
// the star game strokes may go below 0, by at most the stars a hole holds.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/Text.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/SaveGame.h"
#include "game/Scores.h"
#include "game/StarsAndHoles.h"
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

    Write(folder + ".0", data, size);
    CurrentHOLE = Current_theme = GameType = CurrentPlayer = 1;
    BallPosition[0] = 12345;
    for (float& a : Star_a) a = 0;
    if (LoadSaveGame(1)) {
        if (CurrentHOLE < 1 || CurrentHOLE > kHolesPerTheme || Current_theme < 1 || Current_theme > kThemeCount)
            std::abort();
        if (GameType < 1 || GameType > 3 || CurrentPlayer < 1 || CurrentPlayer > kMaxPlayers) std::abort();
        if (Player_Active[CurrentPlayer] != 1) std::abort();  // the turn goes to a player who plays
        if (!(Shoot_Angle >= 0 && Shoot_Angle < 360)) std::abort();
        for (float c : BallPosition)
            if (!(std::fabs(c) <= kWorldHalfSize)) std::abort();
        // No hole is loaded here, so no star is waiting: a saved star is
        // refused as one the hole does not have.
        for (float a : Star_a)
            if (a != 0) std::abort();
        // Nor can a stroke have been taken off on this hole.
        const int least = GameType == 2 ? -kMaxStars : 0;
        for (int p = 1; p <= kMaxPlayers; p++) {
            if (Player_Strikes[p] < 0 || Player_Strikes[p] > kStrokeCap + 1) std::abort();
            for (int h = 1; h <= kHoles; h++)
                if (ScoreTable[p][h] < least || ScoreTable[p][h] > kStrokeCap + 1) std::abort();
        }
    } else if (CurrentHOLE != 1 || Current_theme != 1 || BallPosition[0] != 12345) {
        std::abort();  // a refused file touches nothing
    }
    if (SaveGameExists()) std::abort();  // resumed once, or set aside

    // Stroke play, and the star game with its holes below 0.
    for (int type : {1, 2}) {
        Current_theme = 1;
        GameType = type;
        Write(folder + "1-" + std::to_string(type) + ".score", data, size);
        LoadScoreTable();
        const int least = type == 2 ? -kMaxStars : 0;
        for (int e = 0; e < kScoreEntries; e++) {
            if (ScoreNames[e][0] == 0) continue;
            int total = 0;
            for (int h = 1; h <= kHoles; h++) {
                if (ScoreHoles[e][h] < least || ScoreHoles[e][h] > kStrokeCap + 1) std::abort();
                total += ScoreHoles[e][h];
            }
            if (total < (type == 2 ? kHoles * least : 1) || total > kScoreTotalMax) std::abort();
        }
    }
    return 0;
}
