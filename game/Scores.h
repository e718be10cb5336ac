// Score tables: the 20 best finished rounds per course and game type, kept
// in "%i-%i.score" files of the preferences folder.
#ifndef ZIBRO_GAME_SCORES_H
#define ZIBRO_GAME_SCORES_H

constexpr int kScoreEntries = 20;
constexpr int kScoreNameSize = 20;
// The most a round can total: the cap on every hole.
constexpr int kScoreTotalMax = 540;

// What a card of GameType may hold, as play gives it: holes from 0, or in
// the star game (where every star touched takes a stroke off) from minus the
// stars a hole can hold, to one past the cap; a total from 1, or in the star
// game from the least the holes allow, to 540. A card of 0 on every hole is
// an empty entry. Cards outside this are neither written nor kept on reading.
bool ScoreCardPlayable(const int* holes);

// An empty name marks a free entry; entries are filled from the front.
extern char ScoreNames[kScoreEntries][kScoreNameSize];
extern int ScoreIcons[kScoreEntries];
extern int ScoreHoles[kScoreEntries][19];  // strokes on holes 1 to 18

// Reads the table of Current_theme and GameType (empty when the file is
// missing). A card with a value that is no number, or that is not playable,
// is left out with a line on stderr naming the file, the card and why.
void LoadScoreTable();
// Merges the active players' cards into the stored table ordered by total,
// writes the file, reads it back (keeping the best 20) and starts the online
// upload when online scores are on.
void SaveScoreTable();
// The online upload: SendNoScoresOnline, which sends nothing, until the
// program installs the front end's network service (StartOnlineScores,
// frontend/HttpClient.h) at start-up; tests may replace it.
extern void (*SendScoresOnline)();
void SendNoScoresOnline();

#endif
