// Score tables: the merge order with ties, the 20 kept, the bounds on names
// and totals, entries read whole, and a file that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "TempHome.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"

namespace {

class ScoresTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreatePrefsFolder();
        OnlineScores = 0;
        Current_theme = 2;
        GameType = 3;
        for (int p = 0; p <= kMaxPlayers; p++) {
            Player_Active[p] = 0;
            Player_Char[p] = p;
            for (int h = 0; h < 19; h++) ScoreTable[p][h] = 30;
        }
    }
    std::string Path() const { return home_.prefsFolder() + "2-3.score"; }

    // A stored entry whose 18 strokes add up to total.
    static std::string Entry(const std::string& name, int icon, int total) {
        std::string s = "Name \t " + name + "\nIcon \t " + std::to_string(icon) + "\n";
        for (int h = 1; h <= 18; h++) {
            const int strokes = total / 18 + (h <= total % 18 ? 1 : 0);
            s += std::string("par") + static_cast<char>('A' + h - 1) + " \t " + std::to_string(strokes) + "\n";
        }
        return s + "\n";
    }
    static std::string File(const std::string& entries) {
        return "Zibro mini Zezu scores, but what are you looking ?\n" + entries + " \n";
    }
    static void Card(int player, const char* name, int total) {
        Player_Active[player] = 1;
        std::snprintf(Player_Name[player], kPlayerNameSize, "%s", name);
        for (int h = 1; h <= 18; h++) ScoreTable[player][h] = total / 18 + (h <= total % 18 ? 1 : 0);
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (auto& n : ScoreNames)
            if (n[0]) names.push_back(n);
        return names;
    }
    static std::vector<std::string> NamesInFile(const std::string& text) {
        std::vector<std::string> names;
        size_t at = 0;
        while ((at = text.find("Name \t ", at)) != std::string::npos) {
            at += 7;
            names.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return names;
    }

    TempHome home_;
};

}  // namespace

TEST_F(ScoresTest, CardsMergeByTotalWithStoredEntriesFirstOnTies) {
    WriteFile(Path(), File(Entry("old60", 7, 60) + Entry("old54", 8, 54)));
    Card(2, "ann", 60);
    Card(1, "joe", 54);
    Card(4, "zed", 54);
    for (int h = 1; h <= 18; h++) ScoreTable[3][h] = 1;  // inactive: never written
    SaveScoreTable();

    const std::string text = ReadFile(Path());
    const std::vector<std::string> want = {"old54", "joe", "zed", "old60", "ann"};
    EXPECT_EQ(NamesInFile(text), want);
    EXPECT_EQ(Names(), want);
    EXPECT_EQ(
        text.rfind("Zibro mini Zezu scores, but what are you looking ?\nName \t old54\nIcon \t 8\nparA \t 3\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "\n\n \n") << "each entry ends with an empty line, the file with a blank";
    EXPECT_EQ(ScoreIcons[1], 1) << "a player's icon is the character";
    int total = 0;
    for (int h = 1; h <= 18; h++) total += ScoreHoles[4][h];
    EXPECT_EQ(total, 60);
}

TEST_F(ScoresTest, TheBestTwentyAreKeptAfterReloading) {
    std::string entries;
    for (int i = 0; i < 20; i++) entries += Entry("p" + std::to_string(i), i, 100 + i);
    WriteFile(Path(), File(entries));
    Card(3, "best", 50);
    SaveScoreTable();
    EXPECT_EQ(NamesInFile(ReadFile(Path())).size(), 21u) << "the file holds every card";
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "best");
    EXPECT_EQ(names.back(), "p18") << "the worst one falls off the table";
}

TEST_F(ScoresTest, TotalsOutsideOneTo540AreNeverKept) {
    WriteFile(Path(), File(Entry("zero", 1, 0) + Entry("ok", 2, 70) + Entry("negative", 3, -18)));
    LoadScoreTable();
    EXPECT_EQ(Names(), std::vector<std::string>{"ok"}) << "entries adding up to less than 1 are dropped on reading";

    Card(1, "huge", 541);
    Card(2, "edge", 540);
    Card(3, "naught", 0);
    SaveScoreTable();
    EXPECT_EQ(NamesInFile(ReadFile(Path())), (std::vector<std::string>{"ok", "edge"}));
}

// In the star game every star touched takes a stroke off: a hole can end
// below 0 (down to minus the stars a hole can hold) and a whole round at 0
// or below. Such cards are written, ordered below the others and shown.
TEST_F(ScoresTest, StarGameCardsBelowZeroAreWrittenAndKept) {
    GameType = 2;
    const std::string path = home_.prefsFolder() + "2-2.score";
    auto card = [](const std::string& name, int each, int hole, int strokes) {
        std::string s = "Name \t " + name + "\nIcon \t 1\n";
        for (int h = 1; h <= 18; h++)
            s += std::string("par") + static_cast<char>('A' + h - 1) + " \t " +
                 std::to_string(h == hole ? strokes : each) + "\n";
        return s + "\n";
    };
    struct Case {
        std::string entry;
        bool kept;
    };
    const Case cases[] = {
        {card("minus1", 3, 4, -1), true},
        {card("allstars", -15, 0, 0), true},  // every star of a full hole, on every hole
        {card("belowzero", -1, 1, 5), true},  // a round adding up to -12
        {card("minus16", 3, 4, -16), false},  // more stars than a hole holds
        {card("empty", 0, 0, 0), false},      // nothing on any hole: an empty entry
        {card("twoover", 3, 5, 32), false},
    };
    std::string entries;
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        entries += c.entry;
        if (c.kept) kept.push_back(c.entry.substr(7, c.entry.find('\n') - 7));
    }
    WriteFile(path, File(entries));
    LoadScoreTable();
    EXPECT_EQ(Names(), kept);
    EXPECT_EQ(ScoreHoles[0][4], -1);
    EXPECT_EQ(ScoreHoles[1][18], -15);

    // The game's own star round with a hole at -2 and a round at -3 is
    // written, sorted by total with the stored cards, and read back.
    WriteFile(path, File(card("stored", 2, 0, 0)));
    Card(1, "starry", 36);
    ScoreTable[1][7] = -2;
    Card(2, "golden", 0);
    ScoreTable[2][1] = -3;
    SaveScoreTable();
    EXPECT_EQ(NamesInFile(ReadFile(path)), (std::vector<std::string>{"golden", "starry", "stored"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"golden", "starry", "stored"}));
    EXPECT_NE(ReadFile(path).find("parG \t -2\n"), std::string::npos);
    EXPECT_EQ(ScoreHoles[1][7], -2);

    // The other games never give a hole below 0.
    GameType = 3;
    WriteFile(Path(), File(card("minus1", 3, 4, -1) + card("ok", 3, 0, 0)));
    LoadScoreTable();
    EXPECT_EQ(Names(), std::vector<std::string>{"ok"});
}

TEST_F(ScoresTest, NamesAreOneBoundedWord) {
    const std::string longName(300, 'x');  // longer than a line
    WriteFile(Path(), File(Entry(longName, 1, 40) + "Name \t \nIcon \t 5\n" + Entry("after", 2, 45)));
    LoadScoreTable();
    ASSERT_EQ(Names().size(), 2u);
    EXPECT_EQ(Names()[0], std::string(19, 'x'));
    EXPECT_EQ(ScoreIcons[0], 1) << "a name line without a name begins no entry";

    Card(1, "a-name-much-longer-than-twenty-characters", 30);
    Card(2, "", 31);
    SaveScoreTable();
    const std::vector<std::string> names = NamesInFile(ReadFile(Path()));
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "a-name-much-longer-");
    EXPECT_EQ(names[1], "noname") << "an empty name would give its lines to the entry before";
}

// Names longer than a card's 19 bytes are cut between two characters, both
// when a card is read and when a player's card is written: the tester's
// names of two-, three- and four-byte letters, and ASCII around them.
TEST_F(ScoresTest, NamesAreCutBetweenCharacters) {
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; i++) out += s;
        return out;
    };
    const std::string e = "\xC3\xAB", face = "\xF0\x9F\x98\x80", sun = "\xE6\x97\xA5";
    const struct {
        std::string name, kept;
    } cases[] = {
        {times(e, 10), times(e, 9)},                   // 20 bytes: the last letter goes whole
        {times(face, 5), times(face, 4)},              // 20 bytes in four-byte letters
        {times(sun, 15), times(sun, 6)},               // 45 bytes: 18 kept
        {"a" + times(e, 9), "a" + times(e, 9)},        // 19 bytes fit as they are
        {"ab" + times(sun, 6), "ab" + times(sun, 5)},  // a letter across byte 19
        {std::string(19, 'x') + e, std::string(19, 'x')},
    };
    std::string entries;
    for (size_t i = 0; i < std::size(cases); i++) entries += Entry(cases[i].name, 1, 40 + static_cast<int>(i));
    WriteFile(Path(), File(entries));
    LoadScoreTable();
    std::vector<std::string> want;
    for (const auto& c : cases) want.push_back(c.kept);
    EXPECT_EQ(Names(), want) << "read from a file";

    WriteFile(Path(), File(""));
    for (int p = 1; p <= 4; p++) Card(p, cases[p - 1].name.c_str(), 40 + p);
    SaveScoreTable();
    want.resize(4);
    EXPECT_EQ(NamesInFile(ReadFile(Path())), want) << "written from the players' names";
}

// A card must hold numbers: a cell that is none (an X as the page shows a
// capped hole, a word, a number with more after it, nothing) refuses the
// card, as a value out of range does, and each says on stderr which file and
// card and why. The cards the game writes, capped holes at 30 included, are
// read back without a word.
TEST_F(ScoresTest, CardsWithCellsThatAreNoNumberAreRefusedAloud) {
    auto card = [](const std::string& name, const std::string& key, const std::string& value,
                   const std::string& each = "3") {
        std::string s = "Name \t " + name + "\nIcon \t " + (key == "Icon" ? value : "1") + "\n";
        for (int h = 1; h <= 18; h++) {
            const std::string k = std::string("par") + static_cast<char>('A' + h - 1);
            s += k + " \t " + (k == key ? value : each) + "\n";
        }
        return s + "\n";
    };
    const struct {
        const char* key;
        const char* value;
        const char* said;  // empty: the card is kept
    } cases[] = {
        {"parA", "X", "parA holds no number (\"parA \t X\")"},
        {"parR", "x3", "parR holds no number"},
        {"parC", "3x", "parC holds no number"},
        {"parD", "", "parD holds no number"},
        {"parE", "- 3", "parE holds no number"},
        {"Icon", "X", "Icon holds no number"},
        {"parF", "32", "parF holds 32, outside 0 to 31"},
        {"parG", "-1", "parG holds -1, outside 0 to 31"},
        {"parB", "30", ""},
        {"parB", "0x1f", ""},  // read the way %i reads
        {"parB", " 7 \t", ""},
    };
    std::string entries;
    std::vector<std::string> kept;
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string name = "c" + std::to_string(i + 1);
        entries += card(name, cases[i].key, cases[i].value);
        if (!*cases[i].said) kept.push_back(name);
    }
    entries += card("c12", "parA", "31", "30");  // every hole in range, the total 541 not
    WriteFile(Path(), File(entries));
    testing::internal::CaptureStderr();
    LoadScoreTable();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Names(), kept);
    for (size_t i = 0; i < std::size(cases); i++) {
        const std::string line = "Score file " + Path() + ": card " + std::to_string(i + 1) + " (c" +
                                 std::to_string(i + 1) + ") is left out: ";
        const size_t at = said.find(line);
        if (!*cases[i].said) {
            EXPECT_EQ(at, std::string::npos) << said;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << cases[i].key << " " << cases[i].value << "\n" << said;
        EXPECT_EQ(said.compare(at + line.size(), std::strlen(cases[i].said), cases[i].said), 0) << said;
    }
    EXPECT_NE(said.find("card 12 (c12) is left out: its total 541 is outside 1 to 540"), std::string::npos) << said;

    // The game's own cards, a capped hole and the shot after it included.
    WriteFile(Path(), File(""));
    Card(1, "joe", 60);
    ScoreTable[1][1] = kStrokeCap;
    Card(2, "ann", 70);
    ScoreTable[2][2] = kStrokeCap + 1;
    testing::internal::CaptureStderr();
    SaveScoreTable();
    LoadScoreTable();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"joe", "ann"}));
    EXPECT_NE(ReadFile(Path()).find("parA \t 30\n"), std::string::npos);
}

TEST_F(ScoresTest, EntriesAreReadWholeNeverWithLeftovers) {
    WriteFile(Path(), File(Entry("first", 9, 40)));
    LoadScoreTable();
    ASSERT_EQ(ScoreIcons[0], 9);
    // The same place now holds an entry without an icon and with few holes.
    WriteFile(Path(), File("Icon \t 4\nName \t second\nparB \t 3\nparR \t 2\n\n"));
    LoadScoreTable();
    EXPECT_EQ(Names(), std::vector<std::string>{"second"});
    EXPECT_EQ(ScoreIcons[0], 0) << "lines before the first name belong to no entry";
    EXPECT_EQ(ScoreHoles[0][1], 0);
    EXPECT_EQ(ScoreHoles[0][2], 3);
    EXPECT_EQ(ScoreHoles[0][18], 2);
}

TEST_F(ScoresTest, EntriesNoRoundCouldGiveAreDroppedOnReading) {
    // Every hole's strokes with one changed (hole 0: none changed).
    auto card = [](const std::string& name, int each, int hole, const std::string& strokes) {
        std::string s = "Name \t " + name + "\nIcon \t 1\n";
        for (int h = 1; h <= 18; h++)
            s += std::string("par") + static_cast<char>('A' + h - 1) + " \t " +
                 (h == hole ? strokes : std::to_string(each)) + "\n";
        return s + "\n";
    };
    struct Case {
        std::string entry;
        bool kept;
    };
    const Case cases[] = {
        {card("capped", 30, 0, ""), true},    // 540, the most a table keeps
        {card("oneover", 3, 5, "31"), true},  // the shot after the cap holed
        {card("twoover", 3, 5, "32"), false},
        {card("over540", 30, 18, "31"), false},  // every hole in range, the total not
        {card("negative", 3, 2, "-1"), false},   // a total that still looks fine
        {card("huge", 3, 1, "2147483647"), false},
        {card("hexhuge", 3, 1, "0x7fffffff"), false},
        {"Name \t noR\nparA \t 5000\nparB \t 4\n\n", false},  // checked without a last hole too
        {"Name \t partial\nparB \t 3\nparR \t 2\n\n", true},
    };
    std::string entries;
    std::vector<std::string> kept;
    for (const Case& c : cases) {
        entries += c.entry;
        if (c.kept) kept.push_back(c.entry.substr(7, c.entry.find('\n') - 7));
    }
    WriteFile(Path(), File(entries + card("last", 3, 9, "99")));  // the file's last entry too
    LoadScoreTable();
    EXPECT_EQ(Names(), kept) << "a dropped entry leaves its place to the next";
    for (int e = 0; e < kScoreEntries; e++)
        for (int h = 1; h <= 18; h++) {
            EXPECT_GE(ScoreHoles[e][h], 0);
            EXPECT_LE(ScoreHoles[e][h], kStrokeCap + 1);
        }
    for (int e = static_cast<int>(kept.size()); e < kScoreEntries; e++) EXPECT_EQ(ScoreHoles[e][1], 0) << e;

    // A full table is counted after dropping: 20 good entries behind bad ones.
    std::string many = card("bad1", 3, 1, "99") + card("bad2", 3, 1, "-5");
    for (int i = 0; i < 20; i++) many += Entry("g" + std::to_string(i), 1, 40 + i);
    WriteFile(Path(), File(many));
    LoadScoreTable();
    ASSERT_EQ(Names().size(), 20u);
    EXPECT_EQ(Names().back(), "g19");
}

TEST_F(ScoresTest, AFileThatCannotBeWrittenStillReloads) {
    ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);  // nothing can write a file there
    std::snprintf(ScoreNames[0], kScoreNameSize, "stale");
    Card(1, "joe", 50);
    SaveScoreTable();
    EXPECT_TRUE(Names().empty()) << "the table is the one read back";
    EXPECT_EQ(Player_Active[1], 1);

    // A missing file is an empty table.
    rmdir(Path().c_str());
    std::snprintf(ScoreNames[3], kScoreNameSize, "stale");
    LoadScoreTable();
    EXPECT_TRUE(Names().empty());
}
