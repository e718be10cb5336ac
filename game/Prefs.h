// The preferences folder, the preference file and the player file.
//
// Both files share one layout: a fixed header line, one line per key (the
// key, a blank, a tab, a blank and the value) and a closing line of one
// blank. Readers look for each key at the start of any line, so the order of
// lines is free and unknown lines are ignored.
#ifndef ZIBRO_GAME_PREFS_H
#define ZIBRO_GAME_PREFS_H

#include <cstdio>

extern int SCREENwidth;
extern int SCREENheight;
extern int Sound_Volume;       // effect volume step 0..4
extern int Music_Volume;       // music volume step 0..4
extern int WinbowedMODE;       // 1 windowed, 0 full screen (the key is spelled so)
extern int gamedetails;        // detail level
extern int AutoswitchDETAILS;  // 1 lowers the detail level when the game runs slow
extern int EdgeSmoothing;      // 1 multisampling
extern int UseItunesMusic;     // 1 music from the music player application
extern int TextureFiltering;
extern int OnlineScores;
extern int CheckUpdates;

// The folder the game's preferences folder lives in (the user's configuration
// folder), cut to 255 characters, and the buffer the last full path was built in.
extern char HomePath[256];
extern char PathBuffer[1024];

// The screen size used when the preference file is missing and the display
// lists no full-screen mode.
constexpr int kDefaultScreenWidth = 800;
constexpr int kDefaultScreenHeight = 600;

// Full paths (they point into PathBuffer until the next call).
const char* PrefsFolderPath();
const char* PrefsFilePath(const char* fileName);

void CreatePrefsFolder();
void LoadPrefs();
// Reads the preference file alone (the last step of LoadPrefs): every key
// is set to its default first, then to what the file holds; a window size
// below 1 x 1 goes back to the default size.
void ReadPrefsFile();
// Opens a text file of the player's folder for ReadLine, past a UTF-8
// byte-order mark. Null when there is none; one that is there but is no
// regular file (a FIFO would block the game) or cannot be opened is not
// read, with a line on stderr naming it (what says what it is).
FILE* OpenPlayerTextFile(const char* path, const char* what);
void SavePrefs();
void ApplyDialogSettings(int resolutionItem, int musicItem, int soundItem, int windowed, int detailsItem,
                         int autoswitch, int edgeSmoothing, int itunesMusic, int textureFiltering, int onlineScores,
                         int checkUpdates);
void LoadPlayerPrefs();
void SavePlayerPrefs();
void SetDefaultPlayerNames();
// Key lines of the game's text files. The line starts with the key; blanks
// may follow, then the value. MatchInt reads a number in the notation of %i,
// clamped to the int range; MatchWord copies one word, cut to at most
// size - 1 bytes between two UTF-8 characters. Both leave the value alone and
// return false when the line does not match.
bool MatchInt(const char* line, const char* key, int* value);
bool MatchWord(const char* line, const char* key, char* word, size_t size);
// The longest start of text's first length bytes that holds at most most
// bytes and ends between two UTF-8 characters (a byte that starts none is a
// character of its own).
size_t CutAtCharacter(const char* text, size_t length, size_t most);
// Reads one line of at most 254 characters into buffer (room for 255); the
// rest of a longer line is skipped. A line may end in "\n", "\r\n" or a lone
// "\r"; the line end is kept as "\n". 0 at end of file.
int ReadLine(FILE* file, char* buffer);
// 1-based position in ScreenModes of SCREENwidth x SCREENheight, or the count plus one.
int FindScreenModeIndex();

#endif
