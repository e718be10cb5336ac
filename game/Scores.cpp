#include "game/Scores.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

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

bool ScoreCardPlayable(const int* holes) {
    bool played = false;
    for (int h = 1; h <= kHoles; h++) {
        if (holes[h] < LeastHoleStrokes() || holes[h] > kMostHoleStrokes) return false;
        played = played || holes[h] != 0;
    }
    const int total = EntryTotal(holes);
    return played && total >= LeastTotal() && total <= kScoreTotalMax;
}

void LoadScoreTable() {
    for (int e = 0; e < kScoreEntries; e++) ClearEntry(e);
    FILE* f = OpenPlayerTextFile(ScorePath(), "score file");
    if (!f) return;
    int count = 0;
    int current = -1;  // the entry begun last; -1 while lines belong to none
    // An entry out of range, which only a damaged or crafted file holds, is
    // dropped again once its lines are all read.
    auto finishEntry = [&count, &current] {
        if (current >= 0 && !ScoreCardPlayable(ScoreHoles[current])) {
            ClearEntry(current);
            count--;
        }
        current = -1;
    };
    char line[255];
    while (ReadLine(f, line)) {
        char name[kScoreNameSize];
        const bool nameLine = std::strncmp(line, "Name", 4) == 0 && std::isspace(static_cast<unsigned char>(line[4]));
        if (nameLine) finishEntry();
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
        MatchInt(line, "Icon", &ScoreIcons[current]);
        for (int h = 1; h <= kHoles; h++) {
            const char key[5] = {'p', 'a', 'r', static_cast<char>('A' + h - 1), 0};
            MatchInt(line, key, &ScoreHoles[current][h]);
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
