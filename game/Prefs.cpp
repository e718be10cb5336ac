/*
 * Keeps the game's settings and the player table in two text files in a folder under the user's
 * configuration path. Both files hold one key and value per line, so loading runs each line from
 * ReadLine past the known keys, and a line that matches none changes nothing. Loading puts
 * defaults into the globals first and lets the file overwrite them, which makes a missing file or
 * a partial one harmless. Saving writes the same globals back through WriteWholeFile. The paths
 * are built in one shared buffer, so each is good only until the next is asked for.
 */
#include "game/Prefs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/Play.h"
#include "game/ScreenModes.h"
#include "platform/ReadFile.h"
#include "platform/WholeFile.h"

int SCREENwidth = 0;
int SCREENheight = 0;
int Sound_Volume = 4;
int Music_Volume = 4;
int WinbowedMODE = 0;
int gamedetails = 4;
int AutoswitchDETAILS = 1;
int EdgeSmoothing = 0;
int UseItunesMusic = 0;
int TextureFiltering = 0;
int OnlineScores = 1;
int CheckUpdates = 1;

char HomePath[256];
char PathBuffer[1024];

namespace {

const char kFolderName[] = "zazodededad_uvirizeri";
const char kPrefsFile[] = "vavurizizirev.pref";
const char kPlayersFile[] = "players.pref";
const char kPrefsHeader[] = "Zibro mini Zezu preferences file zivizaRavav \n";
const char kPlayersHeader[] = "Zibro mini Zezu player preferences\n";
const char kClosingLine[] = " \n";

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config,
// with the password database's home when $HOME is unset.
void FindHomePath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) {
        std::snprintf(HomePath, sizeof HomePath, "%s", xdg);
        return;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = (pw && pw->pw_dir) ? pw->pw_dir : "/tmp";
    }
    std::snprintf(HomePath, sizeof HomePath, "%s/.config", home);
}

// mkdir -p; an existing folder is fine, a failure is not reported.
void MakeFolders(const char* path) {
    // The path is cut in place at each slash, so this works on a copy; callers pass PathBuffer
    // itself. The scan starts at the second character, which keeps the leading slash of an
    // absolute path from yielding an empty folder name.
    char partial[sizeof PathBuffer];
    std::snprintf(partial, sizeof partial, "%s", path);
    for (char* p = partial + 1; *p; p++) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(partial, 0755);
        *p = '/';
    }
    mkdir(partial, 0755);
}

}  // namespace

// The pattern "key %i": the line starts with the key, blanks may follow, then
// a number in the notation of %i (decimal, 0x hex or 0 octal). Out-of-range
// numbers are clamped instead of overflowing.
bool MatchInt(const char* line, const char* key, int* value) {
    // Only the start of the line is compared and no blank is required after the key, so
    // "gamedetails3" reads as 3 just like "gamedetails 3".
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    const char* p = line + n;
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 0);
    // Without digits after the key the target is left alone and keeps its default.
    if (end == p) return false;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    *value = static_cast<int>(v);
    return true;
}

// Returns how many bytes of UTF-8 text fit into most without splitting a character. For "ab" and a
// two-byte character (C3 A9), length 4 and most 3: byte 3 is a continuation, start steps back to
// 2, the lead C3 announces 2 bytes, 2 + 2 runs past 3, so the result is 2. Bytes that form no such
// character are cut at most.
size_t CutAtCharacter(const char* text, size_t length, size_t most) {
    if (length <= most) return length;
    auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
    // The cut falls inside a character when the byte after it continues one
    // (10xxxxxx) begun at most three bytes before by a lead byte whose
    // character runs past the cut.
    size_t start = most;
    while (start > 0 && most - start < 3 && (byte(start) & 0xC0) == 0x80) start--;
    const unsigned char lead = byte(start);
    const size_t bytes = lead >= 0xF0 && lead <= 0xF7   ? 4
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xC0 && lead <= 0xDF ? 2
                                                        : 1;
    return start < most && start + bytes > most ? start : most;
}

// The pattern "key %s" into a buffer of size bytes: one word, cut to fit
// between two characters.
bool MatchWord(const char* line, const char* key, char* word, size_t size) {
    const size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    const char* p = line + n;
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    size_t len = 0;
    while (p[len] && !std::isspace(static_cast<unsigned char>(p[len]))) len++;
    if (len == 0) return false;
    // One byte is kept for the closing zero, so a name buffer of 100 bytes takes at most 99.
    len = CutAtCharacter(p, len, size - 1);
    // The cut can leave nothing when the first character alone is wider than the room; the old
    // word then stays.
    if (len == 0) return false;
    std::memcpy(word, p, len);
    word[len] = 0;
    return true;
}

namespace {

// Ties a key in the file to the global it fills. The one table serves reading and saving, so a
// setting added to it is handled both ways, but its default must also be set in SetPrefDefaults.
struct IntKey {
    const char* key;
    int* value;
};

// clang-format off
const IntKey kPrefKeys[] = {
    {"SCREENwidth", &SCREENwidth},         {"SCREENheight", &SCREENheight},
    {"Sound_Volume", &Sound_Volume},       {"Music_Volume", &Music_Volume},
    {"WinbowedMODE", &WinbowedMODE},       {"gamedetails", &gamedetails},
    {"AutoswitchDETAILS", &AutoswitchDETAILS}, {"EdgeSmoothing", &EdgeSmoothing},
    {"UseItunesMusic", &UseItunesMusic},   {"TextureFiltering", &TextureFiltering},
    {"OnlineScores", &OnlineScores},       {"CheckUpdates", &CheckUpdates},
};
// clang-format on

void SetDefaultScreenSize() {
    // Entries of ScreenModes are used from index 1, so a count of 1 is enough for ScreenModes[1]
    // to be valid.
    if (ScreenModeCount >= 1) {
        SCREENwidth = ScreenModes[1][0];
        SCREENheight = ScreenModes[1][1];
    } else {
        SCREENwidth = kDefaultScreenWidth;
        SCREENheight = kDefaultScreenHeight;
    }
}

void SetPrefDefaults() {
    SetDefaultScreenSize();
    Sound_Volume = 4;
    Music_Volume = 4;
    WinbowedMODE = 0;
    gamedetails = 4;
    AutoswitchDETAILS = 1;
    EdgeSmoothing = 0;
    UseItunesMusic = 0;
    TextureFiltering = 0;
    OnlineScores = 1;
    CheckUpdates = 1;
}

}  // namespace

// Lines may come in any order, and when a key appears twice the later line wins.
void ReadPrefsFile() {
    // Every key has its default first: a file written by hand may hold only
    // the keys its writer cared about.
    SetPrefDefaults();
    if (FILE* f = OpenPlayerTextFile(PrefsFilePath(kPrefsFile), "preference file")) {
        char line[255];
        while (ReadLine(f, line))
            for (const IntKey& k : kPrefKeys) MatchInt(line, k.key, k.value);
        std::fclose(f);
    }
    // A window of no size draws nothing at all.
    if (SCREENwidth < 1 || SCREENheight < 1) SetDefaultScreenSize();
}

// Returns null when the file can't be opened, with a message only if OpenRegularFile gave a
// reason. On success the caller has to close the file.
FILE* OpenPlayerTextFile(const char* path, const char* what) {
    std::string why;
    FILE* f = OpenRegularFile(path, &why);
    if (!f) {
        if (!why.empty()) std::fprintf(stderr, "The %s %s is not read: %s.\n", what, path, why.c_str());
        return nullptr;
    }
    SkipByteOrderMark(f);
    return f;
}

const char* PrefsFolderPath() {
    FindHomePath();
    std::snprintf(PathBuffer, sizeof PathBuffer, "%s/%s/", HomePath, kFolderName);
    return PathBuffer;
}

const char* PrefsFilePath(const char* fileName) {
    FindHomePath();
    std::snprintf(PathBuffer, sizeof PathBuffer, "%s/%s/%s", HomePath, kFolderName, fileName);
    return PathBuffer;
}

// MakeFolders creates every folder along the path, so naming the innermost one also creates the
// preferences folder and its parents.
void CreatePrefsFolder() { MakeFolders(PrefsFilePath("pictures")); }

// The buffer must hold 255 bytes: up to 254 characters and the zero. The rest of a longer line is
// read and dropped, so it can't turn up as a line of its own. An empty line still returns 1; 0
// means the end of the file.
int ReadLine(FILE* file, char* buffer) {
    int c = std::getc(file);
    if (c == EOF) return 0;
    size_t len = 0;
    while (c != EOF) {
        // "\r\n" and a lone "\r" end a line as "\n" does.
        if (c == '\r') {
            const int next = std::getc(file);
            // The character after a lone "\r" belongs to the next line and goes back to the
            // stream.
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            c = '\n';
        }
        if (len < 254) buffer[len++] = static_cast<char>(c);
        if (c == '\n') break;
        c = std::getc(file);
    }
    buffer[len] = 0;
    return 1;
}

// ListScreenModes comes before ReadPrefsFile because the default window size is taken from the
// mode list.
void LoadPrefs() {
    CreatePrefsFolder();
    LoadPlayerPrefs();
    ListScreenModes();
    ReadPrefsFile();
}

void SavePrefs() {
    CreatePrefsFolder();
    WriteWholeFile(PrefsFilePath(kPrefsFile), [](FILE* f) {
        std::fputs(kPrefsHeader, f);
        for (const IntKey& k : kPrefKeys) std::fprintf(f, "%s \t %d\n", k.key, *k.value);
        std::fputs(kClosingLine, f);
        return true;
    });
}

void ApplyDialogSettings(int resolutionItem, int musicItem, int soundItem, int windowed, int detailsItem,
                         int autoswitch, int edgeSmoothing, int itunesMusic, int textureFiltering, int onlineScores,
                         int checkUpdates) {
    // An item outside the resolution menu keeps the current size.
    if (resolutionItem >= 1 && resolutionItem <= kMaxScreenModes && ResolutionMenuModes[resolutionItem][0] > 0 &&
        ResolutionMenuModes[resolutionItem][1] > 0) {
        SCREENwidth = ResolutionMenuModes[resolutionItem][0];
        SCREENheight = ResolutionMenuModes[resolutionItem][1];
    }
    // Menu items count from 1 while the stored levels start at 0, so item 5 gives volume 4. The
    // same shift applies to the details item.
    Music_Volume = musicItem - 1;
    Sound_Volume = soundItem - 1;
    WinbowedMODE = windowed;
    gamedetails = detailsItem - 1;
    AutoswitchDETAILS = autoswitch;
    EdgeSmoothing = edgeSmoothing;
    UseItunesMusic = itunesMusic;
    TextureFiltering = textureFiltering;
    OnlineScores = onlineScores;
    CheckUpdates = checkUpdates;
    SavePrefs();
}

// An empty name would not survive saving, since MatchWord finds no word after the key and rejects
// the line.
void SetDefaultPlayerNames() {
    for (int p = 1; p <= kMaxPlayers; p++)
        if (Player_Name[p][0] == 0) std::strcpy(Player_Name[p], "noname");
}

// Names, balls and characters are reset before reading, but Player_Active is not: without a line
// in the file it keeps its earlier value.
void LoadPlayerPrefs() {
    static const char* const kNames[kMaxPlayers + 1] = {"", "yourname", "spimy", "mucky", "mulu"};
    for (int p = 1; p <= kMaxPlayers; p++) {
        std::strcpy(Player_Name[p], kNames[p]);
        Player_Char[p] = p;
    }
    Player_Ball[1] = 1;
    Player_Ball[2] = 6;
    Player_Ball[3] = 3;
    Player_Ball[4] = 2;

    if (FILE* f = OpenPlayerTextFile(PrefsFilePath(kPlayersFile), "player file")) {
        char line[255];
        char key[16];
        while (ReadLine(f, line)) {
            for (int p = 1; p <= kMaxPlayers; p++) {
                std::snprintf(key, sizeof key, "p%d_name", p);
                MatchWord(line, key, Player_Name[p], sizeof Player_Name[p]);
                std::snprintf(key, sizeof key, "p%d_ball", p);
                MatchInt(line, key, &Player_Ball[p]);
                std::snprintf(key, sizeof key, "p%d_char", p);
                MatchInt(line, key, &Player_Char[p]);
                std::snprintf(key, sizeof key, "p%d_acti", p);
                MatchInt(line, key, &Player_Active[p]);
            }
        }
        std::fclose(f);
    }
    SetDefaultPlayerNames();
    // Values from the file can be as large as INT_MAX, and adding 1 to that would overflow an int,
    // hence the long. When the sum is below 1, player 1 is switched on.
    long active = 0;
    for (int p = 1; p <= kMaxPlayers; p++) active += Player_Active[p];
    if (active < 1) Player_Active[1] = 1;
}

void SavePlayerPrefs() {
    WriteWholeFile(PrefsFilePath(kPlayersFile), [](FILE* f) {
        std::fputs(kPlayersHeader, f);
        for (int p = 1; p <= kMaxPlayers; p++) std::fprintf(f, "p%d_name \t %s\n", p, Player_Name[p]);
        for (int p = 1; p <= kMaxPlayers; p++) std::fprintf(f, "p%d_ball \t %i\n", p, Player_Ball[p]);
        for (int p = 1; p <= kMaxPlayers; p++) std::fprintf(f, "p%d_char \t %i\n", p, Player_Char[p]);
        for (int p = 1; p <= kMaxPlayers; p++) std::fprintf(f, "p%d_acti \t %i\n", p, Player_Active[p]);
        std::fprintf(f, "players \t %i\n", players);
        std::fputs(kClosingLine, f);
        return true;
    });
}

// Gives the index of the current window size in ScreenModes, or one past the list when it isn't
// there: with 10 modes and no match, 11. Callers must check for that before using it as an index.
int FindScreenModeIndex() {
    int i = 1;
    for (; i <= ScreenModeCount && i <= kMaxScreenModes; i++)
        if (ScreenModes[i][0] == SCREENwidth && ScreenModes[i][1] == SCREENheight) return i;
    return ScreenModeCount + 1;
}
