#include "game/SaveGame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dyn.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"

namespace {

const char kSaveFile[] = ".0";
const char kSaveHeader[] = "Zibro mini Zezu save file zivizaRavav \n";
const char kClosingLine[] = " \n";
// Stroke counts read back are held to this size, so that no total can overflow.
constexpr int kCountLimit = 100000;
// Room of the index the reader tries for every prop table.
constexpr int kSavedPropIndexes = 20;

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

struct PlayerList {
    const char* key;
    int* values;
};
const PlayerList kPlayerLists[] = {
    {"Player_Active", Player_Active}, {"Player_Played", Player_Played},           {"Player_Done", Player_Done},
    {"Player_Strikes", Player_Strikes}, {"Player_Strikes_Left", Player_Strikes_Left},
};

// The start of the values: after the key and at least one blank.
const char* AfterKey(const char* line, const char* key) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return nullptr;
    const char* p = line + n;
    if (!std::isspace(static_cast<unsigned char>(*p))) return nullptr;
    return p;
}

bool Rest(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    return *p == 0;
}

void WriteFloats(FILE* f, const char* key, const float* values, int count) {
    std::fprintf(f, "%s \t", key);
    for (int i = 0; i < count; i++) std::fprintf(f, " %f", static_cast<double>(values[i]));
    std::fputs("\n", f);
}

void ReadPropMatrix(const char* line) {
    for (const PropTable& t : kPropTables) {
        if (std::strncmp(line, t.key, std::strlen(t.key)) != 0) continue;
        for (int i = 0; i < kSavedPropIndexes; i++) {
            char key[32];
            std::snprintf(key, sizeof key, "%s%02d", t.key, i);
            float m[16];
            if (!MatchFloats(line, key, m, 16)) continue;
            // Only a prop the reloaded hole has, with a live body.
            if (i < *t.count && i < t.capacity && t.bodies[i]) DynBodySetMatrix(t.bodies[i], m);
        }
    }
}

void ReadFullLine(const char* line) {
    ReadPropMatrix(line);
    MatchFloats(line, "Shoot_Angle", &Shoot_Angle, 1);
    MatchFloats(line, "strokeforce", &strokeforce, 1);
    int player = 0;
    if (MatchInts(line, "CurrentPlayer", &player, 1, kCountLimit) && player >= 1 && player <= kMaxPlayers)
        CurrentPlayer = player;
    MatchFloats(line, "BallPosition", BallPosition, 3);
    for (int p = 1; p <= kMaxPlayers; p++) {
        char key[40];
        for (const PlayerList& l : kPlayerLists) {
            std::snprintf(key, sizeof key, "%s[%d]", l.key, p);
            MatchInts(line, key, &l.values[p], 1, kCountLimit);
        }
        std::snprintf(key, sizeof key, "ScoreTable[%d]", p);
        MatchInts(line, key, &ScoreTable[p][1], kHoles, kCountLimit);
        std::snprintf(key, sizeof key, "Player_PREV%d", p);
        MatchFloats(line, key, Player_PREV[p], 3);
    }
    for (int i = 0; i < kMaxStars; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Star_a%02d", i);
        MatchFloats(line, key, &Star_a[i], 1);
    }
}

void ReadCourseLine(const char* line) {
    int v = 0;
    if (MatchInts(line, "CurrentHOLE", &v, 1, kCountLimit) && v >= 1 && v <= kHolesPerTheme) CurrentHOLE = v;
    if (MatchInts(line, "Current_theme", &v, 1, kCountLimit) && v >= 1 && v <= kThemeCount) Current_theme = v;
    if (MatchInts(line, "GameType", &v, 1, kCountLimit) && v >= 1 && v <= 4) GameType = v;
}

}  // namespace

namespace {

// `count` numbers after the key, each read by parse(text, &end, &value),
// which says whether the value is acceptable; all or nothing.
template <class T, class Parse>
bool MatchNumbers(const char* line, const char* key, T* out, int count, Parse parse) {
    const char* p = AfterKey(line, key);
    constexpr int kMostNumbers = 32;
    if (!p || count > kMostNumbers) return false;
    T values[kMostNumbers];
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        if (!parse(p, &end, &values[i]) || end == p) return false;
        p = end;
    }
    if (!Rest(p)) return false;
    std::memcpy(out, values, sizeof(T) * static_cast<size_t>(count));
    return true;
}

}  // namespace

bool MatchFloats(const char* line, const char* key, float* out, int count) {
    return MatchNumbers(line, key, out, count, [](const char* p, char** end, float* v) {
        *v = std::strtof(p, end);
        return std::isfinite(*v);
    });
}

bool MatchInts(const char* line, const char* key, int* out, int count, int limit) {
    return MatchNumbers(line, key, out, count, [limit](const char* p, char** end, int* v) {
        const long n = std::strtol(p, end, 10);
        *v = static_cast<int>(std::min<long>(limit, std::max<long>(-limit, n)));
        return true;
    });
}

int SaveGameExists() {
    FILE* f = std::fopen(PrefsFilePath(kSaveFile), "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

void SaveGame() {
    CreatePrefsFolder();
    FILE* f = std::fopen(PrefsFilePath(kSaveFile), "w");
    if (!f) return;
    std::fputs(kSaveHeader, f);
    for (const PropTable& t : kPropTables) {
        for (int i = 0; i < *t.count && i < t.capacity; i++) {
            if (!t.bodies[i]) continue;
            float matrix[16];
            DynBodyGetMatrix(t.bodies[i], matrix);
            char key[32];
            std::snprintf(key, sizeof key, "%s%02d", t.key, i);
            WriteFloats(f, key, matrix, 16);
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
    for (int p = 1; p <= kMaxPlayers; p++) {
        char key[16];
        std::snprintf(key, sizeof key, "Player_PREV%d", p);
        WriteFloats(f, key, Player_PREV[p], 3);
    }
    for (int i = 0; i < kMaxStars; i++) {
        char key[16];
        std::snprintf(key, sizeof key, "Star_a%02d", i);
        WriteFloats(f, key, &Star_a[i], 1);
    }
    std::fputs(kClosingLine, f);
    std::fclose(f);
}

void LoadSaveGame(int mode) {
    FILE* f = std::fopen(PrefsFilePath(kSaveFile), "r");
    if (!f) return;
    char line[255];
    while (ReadLine(f, line)) {
        if (mode == 1) ReadFullLine(line);
        ReadCourseLine(line);
    }
    std::fclose(f);
    if (mode == 1) std::remove(PrefsFilePath(kSaveFile));
}
