#include "game/SaveGame.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Dyn.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/HoleLoading.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "platform/WholeFile.h"

namespace {

const char kSaveHeader[] = "Zibro mini Zezu save file zivizaRavav \n";
const char kClosingLine[] = " \n";
// Room of the index the reader tries for every prop table.
constexpr int kSavedPropIndexes = 20;

// What a saved game may hold. The ball, resting or in its last position of
// a player, must lie in the physics world (outside it the body never moves
// again); a prop that left the world is frozen just past its edge. A hole's
// strokes go one past the cap: the shot after a capped count can still hole.
// A challenge game starts with at most a hole's cap of strokes and earns 3
// per hole. A star's state runs from 0 (none) over 1 (waiting) to just past
// 5, where it is gone.
constexpr float kBallReach = kWorldHalfSize;
constexpr float kPropReach = kWorldHalfSize + 100;
constexpr float kRotationEntry = 1.01f;
constexpr int kMostHoleStrokes = kStrokeCap + 1;
constexpr int kMostStrokesLeft = kStrokeCap + 3 * kHoles;
constexpr float kLastStarState = 6;

struct PropTable {
    const char* key;
    DynBody** bodies;
    int* count;
    int capacity;
};
const PropTable kPropTables[] = {
    {"Crabs", Crabs_Body, &Crabs_Count, kMaxCrabs},
    {"Hull", Hull_Body, &Hull_Count, kMaxHulls},
    {"BeachBall", BeachBall_Body, &BeachBall_Count, kMaxBeachBalls},
    {"Tiki", Tiki_Body, &Tiki_Count, kMaxTikis},
};
constexpr int kPropTableCount = sizeof kPropTables / sizeof kPropTables[0];

struct PlayerList {
    const char* key;
    int* values;
    int most;
};
const PlayerList kPlayerLists[] = {
    {"Player_Active", Player_Active, 1},
    {"Player_Played", Player_Played, 1},
    {"Player_Done", Player_Done, 1},
    {"Player_Strikes", Player_Strikes, kMostHoleStrokes},
    {"Player_Strikes_Left", Player_Strikes_Left, kMostStrokesLeft},
};
constexpr int kPlayerListCount = sizeof kPlayerLists / sizeof kPlayerLists[0];

// Everything a saved game holds, read and checked before any of it is used.
struct SavedGame {
    float props[kPropTableCount][kSavedPropIndexes][16];
    bool hasProp[kPropTableCount][kSavedPropIndexes];
    float shootAngle, strokeforce;
    int hole, theme, gameType, currentPlayer;
    float ball[3];
    int lists[kPlayerListCount][kMaxPlayers + 1];
    int scores[kMaxPlayers + 1][kHoles + 1];
    float prev[kMaxPlayers + 1][3];
    float stars[kMaxStars];
};

// One kind of line: its key, then `count` numbers, each within lo..hi (a
// prop matrix holds rotation entries and, at 12 to 14, its position).
struct Field {
    std::string key;
    float* floats;
    int* ints;
    int count;
    double lo, hi;
    bool required;
    bool matrix;
    bool seen;
};

Field Floats(std::string key, float* out, int count, double lo, double hi) {
    return {std::move(key), out, nullptr, count, lo, hi, true, false, false};
}
Field Ints(std::string key, int* out, int count, int lo, int hi) {
    return {std::move(key), nullptr, out, count, static_cast<double>(lo), static_cast<double>(hi), true, false, false};
}

std::string Indexed(const char* format, const char* key, int i) {
    char text[40];
    std::snprintf(text, sizeof text, format, key, i);
    return text;
}

std::vector<Field> Fields(SavedGame& g) {
    std::vector<Field> f;
    for (int t = 0; t < kPropTableCount; t++)
        for (int i = 0; i < kSavedPropIndexes; i++) {
            Field m = Floats(Indexed("%s%02d", kPropTables[t].key, i), g.props[t][i], 16, -kPropReach, kPropReach);
            m.required = false;
            m.matrix = true;
            f.push_back(m);
        }
    // The aim angle only turns the shot: any finite angle will do.
    f.push_back(Floats("Shoot_Angle", &g.shootAngle, 1, -HUGE_VAL, HUGE_VAL));
    f.push_back(Floats("strokeforce", &g.strokeforce, 1, 0, 100));
    f.push_back(Ints("CurrentHOLE", &g.hole, 1, 1, kHolesPerTheme));
    f.push_back(Ints("Current_theme", &g.theme, 1, 1, kThemeCount));
    f.push_back(Ints("GameType", &g.gameType, 1, 1, 4));
    f.push_back(Ints("CurrentPlayer", &g.currentPlayer, 1, 1, kMaxPlayers));
    f.push_back(Floats("BallPosition", g.ball, 3, -kBallReach, kBallReach));
    for (int l = 0; l < kPlayerListCount; l++)
        for (int p = 1; p <= kMaxPlayers; p++)
            f.push_back(Ints(Indexed("%s[%d]", kPlayerLists[l].key, p), &g.lists[l][p], 1, 0, kPlayerLists[l].most));
    for (int p = 1; p <= kMaxPlayers; p++) {
        f.push_back(Ints(Indexed("%s[%d]", "ScoreTable", p), &g.scores[p][1], kHoles, 0, kMostHoleStrokes));
        f.push_back(Floats(Indexed("%s%d", "Player_PREV", p), g.prev[p], 3, -kBallReach, kBallReach));
    }
    for (int i = 0; i < kMaxStars; i++)
        f.push_back(Floats(Indexed("%s%02d", "Star_a", i), &g.stars[i], 1, 0, kLastStarState));
    return f;
}

// The start of the values: after the key and at least one blank.
const char* AfterKey(const char* line, const std::string& key) {
    if (std::strncmp(line, key.c_str(), key.size()) != 0) return nullptr;
    const char* p = line + key.size();
    if (!std::isspace(static_cast<unsigned char>(*p))) return nullptr;
    return p;
}

bool OnlyBlanks(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    return *p == 0;
}

// The numbers of a line of the field's key, all or nothing: null when they
// are taken, else what is wrong with them.
const char* ReadValues(const char* p, Field& f) {
    constexpr int kMostNumbers = 18;
    double values[kMostNumbers];
    if (f.count > kMostNumbers) return "too many values";
    for (int i = 0; i < f.count; i++) {
        char* end = nullptr;
        errno = 0;
        const double v = f.floats ? std::strtof(p, &end) : static_cast<double>(std::strtol(p, &end, 10));
        if (end == p) return "fewer numbers than it must hold";
        const bool rotation = f.matrix && (i < 12 || i == 15);
        const double lo = rotation ? -kRotationEntry : f.lo, hi = rotation ? kRotationEntry : f.hi;
        if (errno == ERANGE || !std::isfinite(v) || v < lo || v > hi) return "a value out of range";
        values[i] = v;
        p = end;
    }
    if (!OnlyBlanks(p)) return "more than its numbers";
    for (int i = 0; i < f.count; i++) {
        if (f.floats)
            f.floats[i] = static_cast<float>(values[i]);
        else
            f.ints[i] = static_cast<int>(values[i]);
    }
    return nullptr;
}

// Reads the whole file into g; false with the reason when any check fails.
bool ReadSavedGame(FILE* file, SavedGame& g, std::string& why) {
    g = SavedGame{};
    std::vector<Field> fields = Fields(g);
    char line[255];
    if (!ReadLine(file, line) || std::strcmp(line, kSaveHeader) != 0) {
        why = "it does not begin with the saved-game header";
        return false;
    }
    int number = 1;
    while (ReadLine(file, line)) {
        number++;
        for (Field& f : fields) {
            const char* values = AfterKey(line, f.key);
            if (!values) continue;
            if (const char* wrong = ReadValues(values, f)) {
                why = "line " + std::to_string(number) + " (" + f.key + ") holds " + wrong;
                return false;
            }
            f.seen = true;
            break;
        }
    }
    for (const Field& f : fields)
        if (f.required && !f.seen) {
            why = "it has no " + f.key + " line";
            return false;
        }
    for (int t = 0; t < kPropTableCount; t++)
        for (int i = 0; i < kSavedPropIndexes; i++) g.hasProp[t][i] = fields[t * kSavedPropIndexes + i].seen;
    int playing = 0;
    for (int p = 1; p <= kMaxPlayers; p++) playing += g.lists[0][p];
    if (playing == 0) {
        why = "no player in it is playing";
        return false;
    }
    // On a hole's title card, and between holes, the turn can still rest on a
    // player who sits out (the first roll moves it on); the resumed game is
    // aiming at once, so the turn goes to the next player who plays.
    while (g.lists[0][g.currentPlayer] != 1) g.currentPlayer = g.currentPlayer % kMaxPlayers + 1;
    return true;
}

// Moves a refused file out of the way, kept for whoever wants to look at it.
void RefuseSavedGame(const std::string& why) {
    const std::string path = PrefsFilePath(kSaveGameFile);
    const std::string kept = PrefsFilePath(kRefusedSaveGameFile);
    if (std::rename(path.c_str(), kept.c_str()) != 0) std::remove(path.c_str());
    std::fprintf(stderr, "The saved game was refused: %s. It is kept as %s; the game starts without it.\n",
                 why.c_str(), kept.c_str());
}

// Reads and checks the saved game; a file that fails is set aside.
bool CheckedSavedGame(SavedGame& g) {
    FILE* f = std::fopen(PrefsFilePath(kSaveGameFile), "r");
    if (!f) return false;
    std::string why;
    const bool ok = ReadSavedGame(f, g, why);
    std::fclose(f);
    if (!ok) RefuseSavedGame(why);
    return ok;
}

void ApplySavedGame(const SavedGame& g) {
    for (int t = 0; t < kPropTableCount; t++) {
        const PropTable& table = kPropTables[t];
        for (int i = 0; i < kSavedPropIndexes; i++)
            // Only a prop the reloaded hole has, with a live body.
            if (g.hasProp[t][i] && i < *table.count && i < table.capacity && table.bodies[i])
                DynBodySetMatrix(table.bodies[i], g.props[t][i]);
    }
    Shoot_Angle = g.shootAngle;
    strokeforce = g.strokeforce;
    CurrentPlayer = g.currentPlayer;
    for (int k = 0; k < 3; k++) BallPosition[k] = g.ball[k];
    for (int p = 1; p <= kMaxPlayers; p++) {
        for (int l = 0; l < kPlayerListCount; l++) kPlayerLists[l].values[p] = g.lists[l][p];
        for (int h = 1; h <= kHoles; h++) ScoreTable[p][h] = g.scores[p][h];
        for (int k = 0; k < 3; k++) Player_PREV[p][k] = g.prev[p][k];
    }
    for (int i = 0; i < kMaxStars; i++) Star_a[i] = g.stars[i];
}

void WriteFloats(FILE* f, const char* key, const float* values, int count) {
    std::fprintf(f, "%s \t", key);
    for (int i = 0; i < count; i++) std::fprintf(f, " %f", static_cast<double>(values[i]));
    std::fputs("\n", f);
}

}  // namespace

int SaveGameExists() {
    SavedGame g;
    return CheckedSavedGame(g) ? 1 : 0;
}

void SaveGame() {
    CreatePrefsFolder();
    WriteWholeFile(PrefsFilePath(kSaveGameFile), [](FILE* f) {
        std::fputs(kSaveHeader, f);
        for (const PropTable& t : kPropTables) {
            for (int i = 0; i < *t.count && i < t.capacity; i++) {
                if (!t.bodies[i]) continue;
                float matrix[16];
                DynBodyGetMatrix(t.bodies[i], matrix);
                WriteFloats(f, Indexed("%s%02d", t.key, i).c_str(), matrix, 16);
            }
        }
        WriteFloats(f, "Shoot_Angle", &Shoot_Angle, 1);
        WriteFloats(f, "strokeforce", &strokeforce, 1);
        std::fprintf(f, "CurrentHOLE \t %d\n", CurrentHOLE);
        std::fprintf(f, "Current_theme \t %d\n", Current_theme);
        std::fprintf(f, "GameType \t %d\n", GameType);
        std::fprintf(f, "CurrentPlayer \t %d\n", CurrentPlayer);
        WriteFloats(f, "BallPosition", BallPosition, 3);
        for (const PlayerList& l : kPlayerLists)
            for (int p = 1; p <= kMaxPlayers; p++) std::fprintf(f, "%s[%d] \t %d\n", l.key, p, l.values[p]);
        for (int p = 1; p <= kMaxPlayers; p++) {
            std::fprintf(f, "ScoreTable[%d] \t", p);
            for (int h = 1; h <= kHoles; h++) std::fprintf(f, " %d", ScoreTable[p][h]);
            std::fputs("\n", f);
        }
        for (int p = 1; p <= kMaxPlayers; p++) WriteFloats(f, Indexed("%s%d", "Player_PREV", p).c_str(), Player_PREV[p], 3);
        for (int i = 0; i < kMaxStars; i++) WriteFloats(f, Indexed("%s%02d", "Star_a", i).c_str(), &Star_a[i], 1);
        std::fputs(kClosingLine, f);
        return true;
    });
}

bool LoadSaveGame(int mode) {
    SavedGame g;
    if (!CheckedSavedGame(g)) return false;
    if (mode == 1) ApplySavedGame(g);
    CurrentHOLE = g.hole;
    Current_theme = g.theme;
    GameType = g.gameType;
    if (mode == 1) std::remove(PrefsFilePath(kSaveGameFile));
    return true;
}
