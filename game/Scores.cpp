#include "game/Scores.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/Play.h"
#include "game/Prefs.h"
#include "game/StarsAndHoles.h"
#include "platform/WholeFile.h"

char ScoreNames[kScoreEntries][kScoreNameSize] = {};
int ScoreIcons[kScoreEntries] = {};
int ScoreHoles[kScoreEntries][19] = {};

namespace {

const char kScoreHeader[] = "Zibro mini Zezu scores, but what are you looking ?\n";
const char kClosingLine[] = " \n";
// What a stored hole can hold: the shot after a capped count can still hole;
// in the star game a hole can go below 0 by the stars it holds.
constexpr int kMostHoleStrokes = kStrokeCap + 1;
static_assert(kScoreTotalMax == kHoles * kStrokeCap, "a round is scored at most at the cap on every hole");

int LeastHoleStrokes() { return GameType == kStarGame ? -kMaxStars : 0; }
int LeastTotal() { return GameType == kStarGame ? kHoles * -kMaxStars : 1; }

const char* ScorePath() {
    char name[40];
    std::snprintf(name, sizeof name, "%i-%i.score", Current_theme, GameType);
    return PrefsFilePath(name);
}

void ClearEntry(int e) {
    ScoreNames[e][0] = 0;
    ScoreIcons[e] = 0;
    for (int& s : ScoreHoles[e]) s = 0;
}

int EntryTotal(const int* holes) {
    int total = 0;
    for (int h = 1; h <= kHoles; h++) total += holes[h];
    return total;
}

// One entry: the name as one word of at most 19 characters (a name without
// a word would leave its lines to the entry before it on reading).
void WriteEntry(FILE* f, const char* name, int icon, const int* holes) {
    char word[kScoreNameSize] = "noname";
    MatchWord(name, "", word, sizeof word);
    std::fprintf(f, "Name \t %s\n", word);
    std::fprintf(f, "Icon \t %i\n", icon);
    for (int h = 1; h <= kHoles; h++) std::fprintf(f, "par%c \t %i\n", 'A' + h - 1, holes[h]);
    std::fputs("\n", f);
}

}  // namespace

namespace {

// Why a card of GameType cannot be kept, or empty when it can.
std::string CardFault(const int* holes) {
    char why[80];
    bool played = false;
    for (int h = 1; h <= kHoles; h++) {
        if (holes[h] < LeastHoleStrokes() || holes[h] > kMostHoleStrokes) {
            std::snprintf(why, sizeof why, "par%c holds %i, outside %i to %i", 'A' + h - 1, holes[h],
                          LeastHoleStrokes(), kMostHoleStrokes);
            return why;
        }
        played = played || holes[h] != 0;
    }
    if (!played) return "no hole of it was played";
    const int total = EntryTotal(holes);
    if (total < LeastTotal() || total > kScoreTotalMax) {
        std::snprintf(why, sizeof why, "its total %i is outside %i to %i", total, LeastTotal(), kScoreTotalMax);
        return why;
    }
    return std::string();
}

// A value line of a card: "key", blanks, then a number in the notation of %i
// and nothing more but blanks. False when the line is not of this key; else
// number says whether the value is one, and value holds it (clamped to int).
bool CardValue(const char* line, const char* key, int* value, bool* number) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || !std::isspace(static_cast<unsigned char>(line[n]))) return false;
    const char* p = line + n;
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 0);
    const char* rest = end;
    while (std::isspace(static_cast<unsigned char>(*rest))) rest++;
    *number = end != p && *rest == 0;
    *value = errno == ERANGE || v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

}  // namespace

bool ScoreCardPlayable(const int* holes) { return CardFault(holes).empty(); }

void LoadScoreTable() {
    for (int e = 0; e < kScoreEntries; e++) ClearEntry(e);
    const std::string path = ScorePath();
    FILE* f = OpenPlayerTextFile(path.c_str(), "score file");
    if (!f) return;
    int count = 0;
    int current = -1;  // the entry begun last; -1 while lines belong to none
    int cardNumber = 0;
    std::string fault;  // why the current card cannot be kept, once known
    // A card out of range or with a value that is no number, which only a
    // damaged or crafted file holds, is dropped again once its lines are all
    // read, with a line on stderr saying which and why.
    auto finishEntry = [&] {
        if (current >= 0 && fault.empty()) fault = CardFault(ScoreHoles[current]);
        if (current >= 0 && !fault.empty()) {
            std::fprintf(stderr, "Score file %s: card %i (%s) is left out: %s.\n", path.c_str(), cardNumber,
                         ScoreNames[current], fault.c_str());
            ClearEntry(current);
            count--;
        }
        current = -1;
        fault.clear();
    };
    char line[255];
    while (ReadLine(f, line)) {
        char name[kScoreNameSize];
        const bool nameLine = std::strncmp(line, "Name", 4) == 0 && std::isspace(static_cast<unsigned char>(line[4]));
        if (nameLine) finishEntry();
        if (nameLine) cardNumber++;
        if (nameLine && !MatchWord(line, "Name", name, sizeof name)) {
            current = -1;  // a nameless entry: its lines must not go to the one before
            continue;
        }
        if (nameLine) {
            if (count >= kScoreEntries) {
                current = -1;  // a full table ignores this entry and its lines
                continue;
            }
            current = count++;
            ClearEntry(current);
            std::memcpy(ScoreNames[current], name, sizeof name);
            continue;
        }
        if (current < 0) continue;
        char key[5] = "Icon";
        for (int h = 0; h <= kHoles; h++) {
            if (h > 0) std::snprintf(key, sizeof key, "par%c", 'A' + h - 1);
            int value = 0;
            bool number = false;
            if (!CardValue(line, key, &value, &number)) continue;
            if (!number && fault.empty()) {
                std::string shown(line);
                while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back()))) shown.pop_back();
                fault = std::string(key) + " holds no number (\"" + shown + "\")";
            }
            if (number) (h == 0 ? ScoreIcons[current] : ScoreHoles[current][h]) = value;
            break;
        }
    }
    finishEntry();
    std::fclose(f);
}

void SaveScoreTable() {
    LoadScoreTable();
    int storedTotal[kScoreEntries], playerTotal[kMaxPlayers + 1];
    for (int e = 0; e < kScoreEntries; e++) storedTotal[e] = EntryTotal(ScoreHoles[e]);
    for (int p = 1; p <= kMaxPlayers; p++) playerTotal[p] = EntryTotal(ScoreTable[p]);

    // A table that cannot be written leaves the old file as it was.
    WriteWholeFile(ScorePath(), [&](FILE* f) {
        std::fputs(kScoreHeader, f);
        // Ascending by total; on equal totals the stored entries first in
        // their order, then the players by number.
        for (int t = LeastTotal(); t <= kScoreTotalMax; t++) {
            for (int e = 0; e < kScoreEntries; e++)
                if (ScoreNames[e][0] != 0 && storedTotal[e] == t)
                    WriteEntry(f, ScoreNames[e], ScoreIcons[e], ScoreHoles[e]);
            for (int p = 1; p <= kMaxPlayers; p++)
                if (Player_Active[p] == 1 && playerTotal[p] == t && ScoreCardPlayable(ScoreTable[p]))
                    WriteEntry(f, Player_Name[p], Player_Char[p], ScoreTable[p]);
        }
        std::fputs(kClosingLine, f);
        return true;
    });
    LoadScoreTable();  // keeps the best 20
    SendScoresOnline();
}

void SendNoScoresOnline() {}

void (*SendScoresOnline)() = SendNoScoresOnline;
