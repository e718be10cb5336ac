#include "game/SaveGame.h"

#include <algorithm>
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
#include "game/StarsAndHoles.h"
#include "platform/ReadFile.h"
#include "platform/WholeFile.h"

std::string SaveGameError;

namespace {

const char kSaveHeader[] = "Zibro mini Zezu save file zivizaRavav \n";
const char kClosingLine[] = " \n";
// Room of the index the reader tries for every prop table.
constexpr int kSavedPropIndexes = 20;

// What a saved game may hold. The ball, resting or in its last position of
// a player, must lie in the physics world (outside it the body never moves
// again); a prop that left the world is frozen just past its edge. A hole's
// strokes go one past the cap: the shot after a capped count can still hole.
// In the star game every star touched takes a stroke off, so a player can
// stand below 0, at most by the stars a hole holds; in the other games
// strokes never go below 0. A challenge game starts with at most a hole's cap
// of strokes and earns 3 per hole. A star's state runs from 0 (none) over 1
// (waiting) to just past 5, where it is gone; only the star game has stars.
// The menu starts game types 1 to 3.
constexpr float kBallReach = kWorldHalfSize;
constexpr float kPropReach = kWorldHalfSize + 100;
constexpr float kRotationEntry = 1.01f;
constexpr int kMostHoleStrokes = kStrokeCap + 1;
constexpr int kLeastStarGameStrokes = -kMaxStars;
constexpr int kMostStrokesLeft = kStrokeCap + 3 * kHoles;
constexpr float kLastStarState = 6;
// Far more than any saved game holds (a few kilobytes): a larger file is no
// saved game and is not read into memory.
constexpr long kMostSaveBytes = 1 << 20;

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
    int least, most;
};
const PlayerList kPlayerLists[] = {
    {"Player_Active", Player_Active, 0, 1},
    {"Player_Played", Player_Played, 0, 1},
    {"Player_Done", Player_Done, 0, 1},
    {"Player_Strikes", Player_Strikes, kLeastStarGameStrokes, kMostHoleStrokes},
    {"Player_Strikes_Left", Player_Strikes_Left, 0, kMostStrokesLeft},
};
constexpr int kPlayerListCount = sizeof kPlayerLists / sizeof kPlayerLists[0];
constexpr int kStrikesList = 3;  // Player_Strikes in the table above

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
    // Any finite aim angle is taken and then brought into one turn.
    f.push_back(Floats("Shoot_Angle", &g.shootAngle, 1, -HUGE_VAL, HUGE_VAL));
    f.push_back(Floats("strokeforce", &g.strokeforce, 1, 0, 100));
    f.push_back(Ints("CurrentHOLE", &g.hole, 1, 1, kHolesPerTheme));
    f.push_back(Ints("Current_theme", &g.theme, 1, 1, kThemeCount));
    f.push_back(Ints("GameType", &g.gameType, 1, kFirstMenuGameType, kLastMenuGameType));
    f.push_back(Ints("CurrentPlayer", &g.currentPlayer, 1, 1, kMaxPlayers));
    f.push_back(Floats("BallPosition", g.ball, 3, -kBallReach, kBallReach));
    for (int l = 0; l < kPlayerListCount; l++)
        for (int p = 1; p <= kMaxPlayers; p++)
            f.push_back(Ints(Indexed("%s[%d]", kPlayerLists[l].key, p), &g.lists[l][p], 1, kPlayerLists[l].least,
                             kPlayerLists[l].most));
    // Strokes below 0 are checked against the game type once it is read.
    for (int p = 1; p <= kMaxPlayers; p++) {
        f.push_back(
            Ints(Indexed("%s[%d]", "ScoreTable", p), &g.scores[p][1], kHoles, kLeastStarGameStrokes, kMostHoleStrokes));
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

// The file's lines, each with its "\n" but the last maybe. A line ending in
// "\r\n" or in a lone "\r" (a file that went through an editor on another
// system) is read as ending in "\n", and a UTF-8 byte-order mark before the
// header is skipped. A NUL byte would cut a line short where the reader
// looks, so a file holding one is refused, as is a file no saved game is as
// large as, or one that cannot be read.
bool ReadLines(FILE* file, std::vector<std::string>& lines, std::string& why) {
    lines.assign(1, std::string());
    long bytes = 0;
    SkipByteOrderMark(file);
    for (int c; (c = std::getc(file)) != EOF;) {
        if (++bytes > kMostSaveBytes) {
            why = "it is larger than any saved game";
            return false;
        }
        if (c == 0) {
            why = "line " + std::to_string(lines.size()) + " holds a NUL byte";
            return false;
        }
        std::string& line = lines.back();
        if (c == '\r') {
            const int next = std::getc(file);
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            if (next == '\n') bytes++;
            c = '\n';
        }
        line += static_cast<char>(c);
        if (c == '\n') lines.emplace_back();
    }
    if (std::ferror(file)) {
        why = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    if (lines.back().empty()) lines.pop_back();
    return true;
}

// What the game type allows: strokes below 0 and stars only in the star game.
// A star's state between gone (0) and waiting (1) is none the game gives:
// such a star could be neither touched nor gone, and would keep the hole
// covered for good.
bool FitsGameType(const SavedGame& g, std::string& why) {
    for (int i = 0; i < kMaxStars; i++)
        if (g.stars[i] > 0 && g.stars[i] < 1) {
            why = Indexed("%s%02d", "Star_a", i) + " holds a state between gone and waiting";
            return false;
        }
    if (g.gameType == kStarGame) return true;
    for (int p = 1; p <= kMaxPlayers; p++) {
        bool below = g.lists[kStrikesList][p] < 0;
        for (int h = 1; h <= kHoles; h++) below = below || g.scores[p][h] < 0;
        if (below) {
            why = "player " + std::to_string(p) + " has strokes below 0, which only the star game gives";
            return false;
        }
    }
    for (int i = 0; i < kMaxStars; i++)
        if (g.stars[i] > 0) {
            why = Indexed("%s%02d", "Star_a", i) + " holds a star, which only the star game has";
            return false;
        }
    return true;
}

// Reads the whole file into g; false with the reason when any check fails.
bool ReadSavedGame(FILE* file, SavedGame& g, std::string& why) {
    g = SavedGame{};
    std::vector<Field> fields = Fields(g);
    std::vector<std::string> lines;
    if (!ReadLines(file, lines, why)) return false;
    if (lines.empty() || lines[0] != kSaveHeader) {
        why = "it does not begin with the saved-game header";
        return false;
    }
    for (size_t n = 1; n < lines.size(); n++) {
        const char* line = lines[n].c_str();
        const int number = static_cast<int>(n) + 1;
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
    if (!FitsGameType(g, why)) return false;
    // Aiming turns by small steps, which an angle far from one turn would
    // lose to rounding.
    g.shootAngle = std::fmod(g.shootAngle, 360.0f);
    if (g.shootAngle < 0) g.shootAngle += 360;
    if (g.shootAngle >= 360) g.shootAngle = 0;  // a tiny negative angle rounds up to a full turn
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

// Moves a refused file out of the way, kept for whoever wants to look at it
// (and out of reach of the next save, which would replace it).
void RefuseSavedGame(const std::string& why) {
    const std::string path = PrefsFilePath(kSaveGameFile);
    const std::string kept = PrefsFilePath(kRefusedSaveGameFile);
    if (std::rename(path.c_str(), kept.c_str()) == 0)
        std::fprintf(stderr, "The saved game was refused: %s. It is kept as %s; the game starts without it.\n",
                     why.c_str(), kept.c_str());
    else
        std::fprintf(stderr,
                     "The saved game %s was refused: %s. It could not be moved to %s (%s) and stays; the game starts "
                     "without it.\n",
                     path.c_str(), why.c_str(), kept.c_str(), std::strerror(errno));
}

// What a hole with the given number of stars allows: stars only in the slots
// it fills (from the first on), and no more strokes taken off than stars
// taken. Every star touched takes one stroke off the player at the shot, so
// the strokes below 0 of all players together are at most the hole's stars
// no longer waiting (touched and rising, or gone).
bool FitsStars(const SavedGame& g, int stars, std::string& why) {
    for (int i = stars; i < kMaxStars; i++)
        if (g.stars[i] > 0) {
            why = Indexed("%s%02d", "Star_a", i) + " holds a star the hole does not have";
            return false;
        }
    int taken = 0;
    for (int i = 0; i < stars && i < kMaxStars; i++) taken += g.stars[i] != 1;
    auto count = [](int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
    int takenOff = 0;
    for (int p = 1; p <= kMaxPlayers; p++) {
        const int off = std::max(0, -g.lists[kStrikesList][p]);
        takenOff += off;
        if (off > 0 && takenOff > taken) {
            why = "player " + std::to_string(p) + " has " + count(off, "stroke") + " taken off";
            if (off < takenOff) why += " (" + std::to_string(takenOff) + " with the players before)";
            why += ", more than the " + count(taken, "star") + " taken of the hole's " + std::to_string(stars);
            return false;
        }
    }
    return true;
}

// Reads and checks the saved game; a file that fails is set aside. Only a
// file that is not there is no saved game: one that is there but cannot be
// opened, or is no regular file, is refused like any other. Before the saved
// hole is loaded (holeFile), a star game's stars are checked against the
// stars the hole's file places, so that nothing of a file is taken before
// it has passed every check; after, the caller checks them against the hole
// as it was loaded.
bool CheckedSavedGame(SavedGame& g, bool holeFile) {
    std::string why;
    FILE* f = OpenRegularFile(PrefsFilePath(kSaveGameFile), &why);
    if (!f) {
        if (!why.empty()) RefuseSavedGame(why);
        return false;
    }
    bool ok = ReadSavedGame(f, g, why);
    std::fclose(f);
    // A hole file that cannot be read loads as a hole without stars.
    if (ok && holeFile && g.gameType == kStarGame) ok = FitsStars(g, std::max(0, HoleStarCount(g.theme, g.hole)), why);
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

// The stars of the reloaded hole are those it set waiting; a saved star
// anywhere else would stand where the hole has none and keep it covered.
// The same as the check against the hole's file, now against the hole as it
// was loaded.
bool FitsReloadedHole(const SavedGame& g, std::string& why) {
    int stars = 0;
    for (int i = 0; i < kMaxStars; i++) {
        if (g.stars[i] > 0 && !(Star_a[i] > 0)) {
            why = Indexed("%s%02d", "Star_a", i) + " holds a star the hole does not have";
            return false;
        }
        if (Star_a[i] > 0) stars++;
    }
    return g.gameType != kStarGame || FitsStars(g, stars, why);
}

void WriteFloats(FILE* f, const char* key, const float* values, int count) {
    std::fprintf(f, "%s \t", key);
    for (int i = 0; i < count; i++) std::fprintf(f, " %f", static_cast<double>(values[i]));
    std::fputs("\n", f);
}

}  // namespace

int SaveGameExists() {
    SavedGame g;
    return CheckedSavedGame(g, true) ? 1 : 0;
}

bool SaveGame() {
    CreatePrefsFolder();
    const std::string path = PrefsFilePath(kSaveGameFile);
    const bool written = WriteWholeFile(path.c_str(), [](FILE* f) {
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
        for (int p = 1; p <= kMaxPlayers; p++)
            WriteFloats(f, Indexed("%s%d", "Player_PREV", p).c_str(), Player_PREV[p], 3);
        for (int i = 0; i < kMaxStars; i++) WriteFloats(f, Indexed("%s%02d", "Star_a", i).c_str(), &Star_a[i], 1);
        std::fputs(kClosingLine, f);
        return true;
    });
    SaveGameError.clear();
    if (!written) {
        const char* reason = std::strerror(errno);
        SaveGameError = std::string("The game could not be saved: ") + reason;
        std::fprintf(stderr, "The game could not be saved to %s: %s.\n", path.c_str(), reason);
    }
    return written;
}

bool LoadSaveGame(int mode) {
    SavedGame g;
    if (!CheckedSavedGame(g, mode != 1)) return false;
    std::string why;
    if (mode == 1 && !FitsReloadedHole(g, why)) {
        RefuseSavedGame(why);
        return false;
    }
    if (mode == 1) ApplySavedGame(g);
    CurrentHOLE = g.hole;
    Current_theme = g.theme;
    GameType = g.gameType;
    if (mode == 1) std::remove(PrefsFilePath(kSaveGameFile));
    return true;
}
