// Preferences folder, preference file and player file: exact bytes written,
// reading back, partial and missing files, and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "TempHome.h"
#include "frontend/SettingsDialog.h"
#include "game/Play.h"
#include "game/Prefs.h"

namespace {

bool IsFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct PrefValues {
    int w, h, sound, music, windowed, details, autoswitch, edge, itunes, filter, online, updates;
};

PrefValues Current() {
    return {SCREENwidth,       SCREENheight,  Sound_Volume,   Music_Volume,     WinbowedMODE, gamedetails,
            AutoswitchDETAILS, EdgeSmoothing, UseItunesMusic, TextureFiltering, OnlineScores, CheckUpdates};
}

void Set(const PrefValues& v) {
    SCREENwidth = v.w;
    SCREENheight = v.h;
    Sound_Volume = v.sound;
    Music_Volume = v.music;
    WinbowedMODE = v.windowed;
    gamedetails = v.details;
    AutoswitchDETAILS = v.autoswitch;
    EdgeSmoothing = v.edge;
    UseItunesMusic = v.itunes;
    TextureFiltering = v.filter;
    OnlineScores = v.online;
    CheckUpdates = v.updates;
}

bool operator==(const PrefValues& a, const PrefValues& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const PrefValues kOdd = {1024, 768, 1, 2, 1, 3, 0, 1, 1, 2, 0, 0};

const char kOddPrefsFile[] =
    "Zibro mini Zezu preferences file zivizaRavav \n"
    "SCREENwidth \t 1024\n"
    "SCREENheight \t 768\n"
    "Sound_Volume \t 1\n"
    "Music_Volume \t 2\n"
    "WinbowedMODE \t 1\n"
    "gamedetails \t 3\n"
    "AutoswitchDETAILS \t 0\n"
    "EdgeSmoothing \t 1\n"
    "UseItunesMusic \t 1\n"
    "TextureFiltering \t 2\n"
    "OnlineScores \t 0\n"
    "CheckUpdates \t 0\n"
    " \n";

class PrefsTest : public ::testing::Test {
protected:
    TempHome home;
    std::string prefsFile() const { return home.prefsFolder() + "vavurizizirev.pref"; }
    std::string playersFile() const { return home.prefsFolder() + "players.pref"; }
};

}  // namespace

TEST_F(PrefsTest, EmptyHomeGetsFolderAndDefaultsThenFilesRoundTripByteForByte) {
    Set(kOdd);
    LoadPrefs();
    EXPECT_TRUE(IsFolder(home.prefsFolder()));
    EXPECT_TRUE(IsFolder(home.prefsFolder() + "pictures"));
    // No file yet: the defaults, with the screen size of an empty mode list.
    const PrefValues defaults = {kDefaultScreenWidth, kDefaultScreenHeight, 4, 4, 0, 4, 1, 0, 0, 0, 1, 1};
    EXPECT_TRUE(Current() == defaults);
    EXPECT_STREQ(Player_Name[1], "yourname");
    EXPECT_STREQ(Player_Name[4], "mulu");
    EXPECT_EQ(Player_Ball[2], 6);
    EXPECT_EQ(Player_Char[3], 3);

    Set(kOdd);
    SavePrefs();
    EXPECT_EQ(ReadFile(prefsFile()), kOddPrefsFile);
    Set(defaults);
    LoadPrefs();
    EXPECT_TRUE(Current() == kOdd);

    std::strcpy(Player_Name[1], "Ann");
    std::strcpy(Player_Name[2], "Bo");
    std::strcpy(Player_Name[3], "Cy");
    std::strcpy(Player_Name[4], "Di");
    const int balls[5] = {0, 4, 3, 2, 1}, chars[5] = {0, 11, 12, 13, 14}, active[5] = {0, 1, 1, 0, 1};
    for (int p = 1; p <= 4; p++) {
        Player_Ball[p] = balls[p];
        Player_Char[p] = chars[p];
        Player_Active[p] = active[p];
    }
    players = 3;
    SavePlayerPrefs();
    EXPECT_EQ(ReadFile(playersFile()),
              "Zibro mini Zezu player preferences\n"
              "p1_name \t Ann\np2_name \t Bo\np3_name \t Cy\np4_name \t Di\n"
              "p1_ball \t 4\np2_ball \t 3\np3_ball \t 2\np4_ball \t 1\n"
              "p1_char \t 11\np2_char \t 12\np3_char \t 13\np4_char \t 14\n"
              "p1_acti \t 1\np2_acti \t 1\np3_acti \t 0\np4_acti \t 1\n"
              "players \t 3\n"
              " \n");
    for (int p = 1; p <= 4; p++) Player_Active[p] = 0;
    LoadPlayerPrefs();
    EXPECT_STREQ(Player_Name[3], "Cy");
    for (int p = 1; p <= 4; p++) {
        EXPECT_EQ(Player_Ball[p], balls[p]) << p;
        EXPECT_EQ(Player_Char[p], chars[p]) << p;
        EXPECT_EQ(Player_Active[p], active[p]) << p;
    }
}

// Every key starts from its default, whatever the values before, and the
// file's keys are read over them: a file written by hand with one key still
// gives a window of the default size (a 0 x 0 window draws nothing). Line
// ends of other systems and a byte-order mark read as plain lines.
TEST_F(PrefsTest, AFileWithSomeKeysSetsTheRestToTheirDefaults) {
    CreatePrefsFolder();
    Set(kOdd);
    LoadPrefs();  // no file: the defaults
    const PrefValues defaults = Current();
    ASSERT_GT(defaults.w, 0);
    ASSERT_GT(defaults.h, 0);

    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"one key", "gamedetails 1\n"},
        {"one key, no line end", "gamedetails 1"},
        {"other lines around", "some other line\ngamedetails \t 1\n \n"},
        {"a byte-order mark", "\xEF\xBB\xBFgamedetails 1\n"},
        {"lone CRs", "Zibro mini Zezu preferences file zivizaRavav \rgamedetails \t 1\r \r"},
        {"CR LF and a mark", "\xEF\xBB\xBFZibro mini Zezu preferences file zivizaRavav \r\ngamedetails \t 1\r\n \r\n"},
        {"a window of no size", "SCREENwidth 0\nSCREENheight 0\ngamedetails 1\n"},
        {"a window below no size", "SCREENwidth -5\ngamedetails 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        WriteFile(prefsFile(), c.text);
        Set({0, 0, 0, 0, 1, 3, 0, 1, 1, 2, 0, 0});  // stale values, a 0 x 0 window among them
        LoadPrefs();
        PrefValues expected = defaults;
        expected.details = 1;
        EXPECT_TRUE(Current() == expected)
            << SCREENwidth << " x " << SCREENheight << ", sound " << Sound_Volume << ", details " << gamedetails;
    }

    // The whole file with lone CRs and a mark reads as with "\n".
    std::string cr = std::string("\xEF\xBB\xBF") + kOddPrefsFile;
    for (char& ch : cr)
        if (ch == '\n') ch = '\r';
    WriteFile(prefsFile(), cr);
    Set(defaults);
    LoadPrefs();
    EXPECT_TRUE(Current() == kOdd);
}

TEST_F(PrefsTest, ConfigFolderFollowsXdgConfigHome) {
    const std::string xdg = home.path() + "/xdg";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    Set(kOdd);
    SavePrefs();
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ReadFile(xdg + "/zazodededad_uvirizeri/vavurizizirev.pref"), kOddPrefsFile);
    EXPECT_FALSE(IsFolder(home.prefsFolder()));
}

TEST_F(PrefsTest, HostilePreferenceFileIsReadSafely) {
    CreatePrefsFolder();
    std::string junk = "SCREENwidth \t 99999999999999999999\n";  // clamped, never overflows
    junk += "SCREENheight\n";                                    // no value: no match
    junk += std::string(400, 'x') + "Sound_Volume \t 0\n";       // the tail of a long line is no line
    junk += std::string("Music_Volume \t 3", 16) + '\0' + "junk\n";
    junk += "gamedetails \t -7\n";
    for (int c = 1; c < 256; c++) junk += static_cast<char>(c);
    junk += "\n  WinbowedMODE \t 1\n";  // keys start a line
    WriteFile(prefsFile(), junk);
    Set(kOdd);
    LoadPrefs();
    // What no line of the file sets takes its default.
    EXPECT_EQ(SCREENwidth, 2147483647);
    EXPECT_GT(SCREENheight, 0);
    EXPECT_EQ(Sound_Volume, 4);
    EXPECT_EQ(Music_Volume, 3);
    EXPECT_EQ(gamedetails, -7);
    EXPECT_EQ(WinbowedMODE, 0);
}

TEST_F(PrefsTest, PlayerFileEdgeCases) {
    CreatePrefsFolder();
    const std::string longName(300, 'n');
    WriteFile(playersFile(),
              "Zibro mini Zezu player preferences\n"
              "p1_name \t 100%s%n%x\n"  // copied character for character
              "p2_name \t \n"           // nothing after the key: the default stays
              "p3_name \t " +
                  longName +
                  "\n"                      // cut to fit its 100 characters
                  "p4_name \t two words\n"  // one word only
                  "p1_acti \t 0\np2_acti \t 0\np3_acti \t 0\np4_acti \t 0\n"
                  "p2_ball \t \n"
                  "p3_char \t 0x10\n"  // read the way %i reads
                  "\x01\x02\xff binary\n");
    LoadPlayerPrefs();
    EXPECT_STREQ(Player_Name[1], "100%s%n%x");
    EXPECT_STREQ(Player_Name[2], "spimy");
    EXPECT_EQ(std::string(Player_Name[3]), longName.substr(0, kPlayerNameSize - 1));
    EXPECT_STREQ(Player_Name[4], "two");
    EXPECT_EQ(Player_Active[1], 1) << "nobody active: player 1 takes part";
    EXPECT_EQ(Player_Active[2] + Player_Active[3] + Player_Active[4], 0);
    EXPECT_EQ(Player_Ball[2], 6);
    EXPECT_EQ(Player_Char[3], 16);

    // An empty name (set by the menu) is saved and comes back as "noname".
    Player_Name[2][0] = 0;
    SetDefaultPlayerNames();
    EXPECT_STREQ(Player_Name[2], "noname");
}

// A word cut to fit its buffer is cut between two characters, never inside
// one: a lone lead byte would draw as a stray letter. Every buffer size over
// names of 2-, 3- and 4-byte letters, mixed with ASCII, and over stray bytes
// that start no character (each a character of its own).
TEST_F(PrefsTest, WordsAreCutBetweenCharacters) {
    // Where a character may end: after every byte that no continuation byte
    // follows.
    auto boundaries = [](const std::string& w) {
        std::vector<size_t> at = {0};
        for (size_t i = 1; i <= w.size(); i++)
            if (i == w.size() || (static_cast<unsigned char>(w[i]) & 0xC0) != 0x80) at.push_back(i);
        return at;
    };
    std::string umlauts;
    for (int i = 0; i < 10; i++) umlauts += "\xC3\xAB";  // the tester's ten e-umlauts
    const std::string all[] = {
        umlauts,
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",  // five faces
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE5\x90\x8D\xE5\x89\x8D\xE3\x81\xA7\xE3\x81\x99",
        "a\xC3\xAB"
        "b\xF0\x9F\x98\x80"
        "c\xE6\x97\xA5"
        "d\xC3\xAB",
    };
    for (const std::string& w : all) {
        const std::vector<size_t> at = boundaries(w);
        for (size_t size = 2; size <= w.size() + 2; size++) {
            char word[64];
            const std::string line = "key \t " + w + "\n";
            const bool matched = MatchWord(line.c_str(), "key", word, size);
            size_t want = 0;
            for (size_t b : at)
                if (b <= size - 1) want = b;
            SCOPED_TRACE(w + " in " + std::to_string(size) + " bytes");
            EXPECT_EQ(matched, want > 0);
            if (matched) {
                EXPECT_EQ(std::string(word), w.substr(0, want));
            }
        }
    }
    // Bytes that start no character are cut anywhere; a run of continuation
    // bytes longer than any character is one such byte each.
    const struct {
        std::string text;
        size_t most, cut;
    } stray[] = {
        {"ab\x80", 2, 2},        {"\x80\x80\x80\x80\x80", 3, 3}, {"a\xC3", 1, 1},        {"\xFF\xBF", 1, 1},
        {"a\xE6\x97\xA5", 3, 1}, {"a\xE6\x97\xA5", 4, 4},        {"\xC3\xAB\xC3", 2, 2},
    };
    for (const auto& c : stray)
        EXPECT_EQ(CutAtCharacter(c.text.c_str(), c.text.size(), c.most), c.cut) << c.text << " at " << c.most;

    // The players file cuts its 100-byte names the same way.
    CreatePrefsFolder();
    std::string name;
    for (int i = 0; i < 50; i++) name += "\xC3\xAB";
    WriteFile(playersFile(), "Zibro mini Zezu player preferences\np1_name \t " + name + "\n");
    LoadPlayerPrefs();
    EXPECT_EQ(std::string(Player_Name[1]), name.substr(0, 98));
}

TEST_F(PrefsTest, DialogSettingsAreStoredAndWritten) {
    ResolutionMenuModes[1][0] = 640;
    ResolutionMenuModes[1][1] = 480;
    ResolutionMenuModes[2][0] = 1280;
    ResolutionMenuModes[2][1] = 1024;
    Set(kOdd);
    ApplyDialogSettings(2, 5, 1, 0, 3, 1, 0, 0, 1, 1, 1);
    const PrefValues expected = {1280, 1024, 0, 4, 0, 2, 1, 0, 0, 1, 1, 1};
    EXPECT_TRUE(Current() == expected);
    Set(kOdd);
    LoadPrefs();
    EXPECT_TRUE(Current() == expected);
    // An item outside the menu keeps the size.
    ApplyDialogSettings(kMaxScreenModes + 1, 5, 5, 1, 5, 1, 0, 0, 0, 1, 1);
    ApplyDialogSettings(-3, 5, 5, 1, 5, 1, 0, 0, 0, 1, 1);
    ApplyDialogSettings(50, 5, 5, 1, 5, 1, 0, 0, 0, 1, 1);
    EXPECT_EQ(SCREENwidth, 1280);
    EXPECT_EQ(SCREENheight, 1024);
}

TEST_F(PrefsTest, UnwritableFileIsSkippedSilently) {
    // The preferences folder is a file: nothing can be written inside it.
    WriteFile(home.path() + "/.config", "not a folder");
    Set(kOdd);
    SavePrefs();
    SavePlayerPrefs();
    LoadPrefs();
    EXPECT_EQ(SCREENwidth, kDefaultScreenWidth);
}

TEST_F(PrefsTest, ScreenModeIndex) {
    ScreenModeCount = 2;
    ScreenModes[1][0] = 800;
    ScreenModes[1][1] = 600;
    ScreenModes[2][0] = 1024;
    ScreenModes[2][1] = 768;
    SCREENwidth = 1024;
    SCREENheight = 768;
    EXPECT_EQ(FindScreenModeIndex(), 2);
    SCREENwidth = 1000;
    EXPECT_EQ(FindScreenModeIndex(), 3);
    ScreenModeCount = 0;
}
