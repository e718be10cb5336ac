// The text table as the game reads it: kept lines in order, course names
// first, every text the screens use at its number, and bitmap-font texts made
// only of glyphs that font has.
#include "DataFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace datatest;

namespace {

// Reads the table the way the game does: lines of at most 249 characters,
// skipping those that begin with a blank, "/" or a line feed.
std::vector<std::string> loadTable(const std::string& path) {
    std::vector<std::string> slots;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return slots;
    char line[250];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == ' ' || line[0] == '/' || line[0] == '\n') continue;
        std::string s(line);
        s.pop_back();  // the line feed
        slots.push_back(s);
    }
    std::fclose(f);
    return slots;
}

bool bitmapGlyphsOnly(const std::string& s) {
    static const char* const glyphs = "abcdefghijklmnopqrstuvwxyz0123456789%()!?.&:/=-+<>@N*ABCDEF; ";
    for (char c : s)
        if (!std::strchr(glyphs, c)) return false;
    return true;
}

}  // namespace

TEST(TextData, TableHasEveryTextAtItsNumber) {
    std::string path = (dataDir() / "interface" / "global.txt").string();
    std::string raw = readFile(path);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.back(), '\n') << "a last line without a line feed loses a character";
    EXPECT_EQ(raw.find('\r'), std::string::npos);
    std::vector<std::string> t = loadTable(path);
    ASSERT_GE(t.size(), 169u);
    for (size_t n = 0; n < t.size(); ++n) EXPECT_LT(t[n].size(), 249u) << "text " << n << " does not fit its slot";

    // Texts drawn with the bitmap font: course names, pause menu, HUD, verdicts,
    // menu buttons and page titles.
    std::vector<int> bitmap = {0,  1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 21,  22,  23,  54,  55,  56,  57,  58, 59,
                               60, 61, 62, 63, 70, 71, 72, 73, 74, 86, 90, 110, 111, 112, 113, 114, 115, 116, 120};
    for (int n : bitmap) {
        SCOPED_TRACE(n);
        EXPECT_NE(t[size_t(n)], "-");
        EXPECT_TRUE(bitmapGlyphsOnly(t[size_t(n)])) << "'" << t[size_t(n)] << "' has glyphs the bitmap font lacks";
    }
    // TrueType texts: help lines, gallery notes, the first credit line.
    for (int n : {78, 79, 80, 81, 82, 83, 84, 85, 91, 92, 93, 94, 96, 97, 130})
        EXPECT_NE(t[size_t(n)], "-") << "text " << n;
    // Course names are distinct.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(t[size_t(a)], t[size_t(b)]);
}
