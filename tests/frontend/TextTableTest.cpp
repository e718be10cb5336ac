// The text table and the bitmap font's layout (no GL needed).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/Text.h"
#include "game/GameState.h"

namespace {

std::string WriteTemp(const std::string& bytes) {
    char path[] = "/tmp/zibro-text-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(TextTable, KeptAndSkippedLines) {
    const std::string path = WriteTemp(
        "Course One\n"
        "/ a comment takes no slot\n"
        " a line led by a blank takes none\n"
        "\n"
        "Course Two\r\n"  // CRLF reads as LF
        "\r\n"            // an empty CRLF line is empty
        "100% fun, % signs kept\n"
        "last line without a line feed");
    LoadTextTableFrom(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(GlobalTextCount, 4);
    EXPECT_STREQ(GlobalText[0], "Course One");
    EXPECT_STREQ(GlobalText[1], "Course Two");
    EXPECT_STREQ(GlobalText[2], "100% fun, % signs kept");
    EXPECT_STREQ(GlobalText[3], "last line without a line feed");
    EXPECT_STREQ(GlobalText[4], "");
}

TEST(TextTable, SlotsAreBoundedAndLongLinesDoNotShiftNumbers) {
    std::string text = std::string(600, 'L') + "\nnext\n";
    for (int i = 0; i < kGlobalTextSlots + 50; i++) text += "line " + std::to_string(i) + "\n";
    const std::string path = WriteTemp(text);
    LoadTextTableFrom(path.c_str());
    std::remove(path.c_str());
    EXPECT_EQ(GlobalTextCount, kGlobalTextSlots);
    EXPECT_EQ(std::string(GlobalText[0]), std::string(kGlobalTextSize - 1, 'L'));
    EXPECT_STREQ(GlobalText[1], "next") << "the rest of a long line is no text of its own";
    EXPECT_STREQ(GlobalText[kGlobalTextSlots - 1], ("line " + std::to_string(kGlobalTextSlots - 3)).c_str());
}

TEST(TextTable, MissingFileLeavesTheTableEmptyWithAMessage) {
    std::strcpy(GlobalText[0], "old");
    GlobalTextCount = 1;
    testing::internal::CaptureStdout();
    LoadTextTableFrom("/nonexistent/global.txt");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cant load texte file !!\n");
    EXPECT_EQ(GlobalTextCount, 0);
    EXPECT_STREQ(GlobalText[0], "");
}

TEST(BitmapFont, GlyphCells) {
    struct Case {
        char ch;
        int col, row;
    } cases[] = {
        {'a', 0, 0},
        {'h', 7, 0},
        {'i', 0, 1},
        {'x', 7, 2},
        {'y', 0, 3},
        {'0', 2, 3},
        {'5', 7, 3},
        {'6', 0, 4},
        {'%', 4, 4},
        {'!', 7, 4},
        {'?', 0, 5},
        {'&', 2, 5},
        {';', 2, 5},
        {'+', 7, 5},
        {'<', 0, 6},
        {'>', 1, 6},
        {'@', 3, 6},
        {'N', 5, 6},
        {'*', 7, 6},
        {'A', 0, 7},
        {'F', 5, 7},
        // What the atlas lacks: a capital shows its small letter, anything
        // else the question mark, never the "a" of cell (0, 0).
        {'G', 6, 0},
        {'Z', 1, 3},
        {'O', 6, 1},
        {'#', 0, 5},
        {',', 0, 5},
        {'\xe9', 0, 5},
        {'\x01', 0, 5},
    };
    for (const Case& c : cases) {
        GlyphCell(c.ch);
        EXPECT_FLOAT_EQ(GlyphU, c.col * 0.125f) << c.ch;
        EXPECT_FLOAT_EQ(GlyphV, c.row * 0.125f) << c.ch;
    }
}

TEST(BitmapFont, LayoutAlignsAndAdvances) {
    SetFontSize(10);
    std::vector<GlyphQuad> quads;
    SetTextAlignLeft();
    LayoutBitmapText(100, 50, "a b#", TextStyle::Plain, quads);
    ASSERT_EQ(quads.size(), 3u) << "a blank draws nothing";
    EXPECT_FLOAT_EQ(quads[0].x[0], 100);
    EXPECT_FLOAT_EQ(quads[1].x[0], 112) << "the blank still advances";
    EXPECT_FLOAT_EQ(quads[2].x[0], 118);
    // Corners: (x, y) (x+s, y) (x+s, y+s) (x, y+s) with the cell's corners.
    const GlyphQuad& b = quads[1];
    const float xs[4] = {112, 122, 122, 112}, ys[4] = {50, 50, 60, 60};
    const float us[4] = {0.125f, 0.25f, 0.25f, 0.125f}, vs[4] = {0, 0, 0.125f, 0.125f};
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(b.x[i], xs[i]);
        EXPECT_FLOAT_EQ(b.y[i], ys[i]);
        EXPECT_FLOAT_EQ(b.u[i], us[i]);
        EXPECT_FLOAT_EQ(b.v[i], vs[i]);
    }
    EXPECT_FLOAT_EQ(quads[2].v[0], 0.625f) << "'#' is not in the atlas: the question mark's cell";

    quads.clear();
    SetTextAlignCenter();
    LayoutBitmapText(100, 50, "abcde", TextStyle::Plain, quads);
    EXPECT_FLOAT_EQ(quads[0].x[0], 100 - 0.3f * 5 * 10);
    quads.clear();
    SetTextAlignRight();
    LayoutBitmapText(100, 50, "abcde", TextStyle::Plain, quads);
    EXPECT_FLOAT_EQ(quads[0].x[0], 100 - 0.6f * 5 * 10);
    SetTextAlignLeft();
}

// Text fitted into a cell: as large as allowed, smaller to fit, and at the
// smallest size cut with "..." (the score table's names and totals).
TEST(BitmapFont, FitShrinksThenCutsWithAnEllipsis) {
    EXPECT_FLOAT_EQ(BitmapTextWidth(0, 10), 0);
    EXPECT_FLOAT_EQ(BitmapTextWidth(1, 10), 10);
    EXPECT_FLOAT_EQ(BitmapTextWidth(5, 10), 34);
    struct Case {
        const char* text;
        float width;
        float size;
        const char* fitted;
    } cases[] = {
        {"max", 132, 22, "max"},                                       // fits at the largest size
        {"", 132, 22, ""},                                             // nothing to fit
        {"abcdefghijkl", 132, 132 / (0.6f * 11 + 1), "abcdefghijkl"},  // smaller, whole
        {"abcdefghijklmnopqrs", 132, 14, "abcdefghijkl..."},           // 19 letters: cut at the smallest
        {"abcdefghijk mnopqrs", 132, 14, "abcdefghijk..."},            // no blank before the dots
        {"324", 40, 40 / 2.2f, "324"},                                 // a three-digit total
        {"abc", 5, 14, "..."},                                         // not even one letter fits
        // Measured and cut by characters: "\u00eb" is one glyph, not two bytes.
        {"zo\u00eb", 132, 22, "zoe"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 132, 132 / (0.6f * 9 + 1), "eeeeeeeeee"},
        {"\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5"
         "\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5\u00e5",
         132, 14, "aaaaaaaaaaaa..."},
    };
    for (const Case& c : cases) {
        const FittedText fit = FitBitmapText(c.text, c.width, 22, 14);
        EXPECT_NEAR(fit.size, c.size, 1e-4) << c.text;
        EXPECT_EQ(fit.text, c.fitted) << c.text;
        if (fit.text.size() > 3) {
            EXPECT_LE(BitmapTextWidth(fit.text.size(), fit.size), c.width + 1e-3f) << c.text;
        }
    }
}

// Names come from files and from the keyboard as UTF-8: each character is
// one glyph, whatever its length in bytes, and a broken sequence costs one
// glyph a byte, never the characters after it.
TEST(BitmapFont, EveryUtf8CharacterIsOneGlyph) {
    struct Case {
        const char* text;
        const char* glyphs;
    } cases[] = {
        {"max 9", "max 9"},                         // ASCII as it is
        {"Zo\u00eb", "Zoe"},                        // two bytes: the plain letter
        {"\u00c9LO\u00cfSE \u00e7a", "ELOISE ca"},  // capitals and a cedilla
        {"\u00df\u00e6\u00f7", "???"},              // letters the atlas has no stand-in for
        {"\u20ac5", "?5"},                          // three bytes, outside Latin-1
        {"\U0001F600!", "?!"},                      // four bytes
        {"caf\xe9 ok", "cafe ok"},                  // a Latin-1 file's byte
        {"a\xc3", "aA"},                            // cut at the end: the lead byte as Latin-1
        {"\xc3(b", "A(b"},                          // a lead byte without its follower
        {"\xe2\x82", "a?"},                         // a cut three-byte character, byte by byte
        {"\xc0\xaf", "A?"},                         // an overlong "/" is no "/"
        {"Ren\xe9", "Rene"},                        // typed in the game: Latin-1 at the end
        {"\x80z", "?z"},                            // a stray follower
    };
    for (const Case& c : cases) EXPECT_EQ(BitmapGlyphs(c.text), c.glyphs) << c.text;

    // Laid out, the name takes one advance per character.
    SetFontSize(10);
    SetTextAlignLeft();
    std::vector<GlyphQuad> quads;
    LayoutBitmapText(0, 0, "Zo\u00eb!", TextStyle::Plain, quads);
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[3].x[0], 3 * 6);
    GlyphCell('e');
    EXPECT_FLOAT_EQ(quads[2].u[0], GlyphU);
    EXPECT_FLOAT_EQ(quads[2].v[0], GlyphV);
}

TEST(BitmapFont, WavyAndRainbowStylesMoveAndColourGlyphs) {
    SetFontSize(10);
    SetTextAlignLeft();
    AnimAngle = 3;
    std::vector<GlyphQuad> wavy, rainbow;
    LayoutBitmapText(0, 0, "ab", TextStyle::Wavy, wavy);
    LayoutBitmapText(0, 0, "ab", TextStyle::Rainbow, rainbow);
    const double r = 0.0174532925;
    for (int k = 0; k < 2; k++) {
        const double w = 0.1 * 10 * std::cos((20 * 3 + 65 * k) * r);
        EXPECT_NEAR(wavy[k].y[0], w, 1e-4);
        EXPECT_NEAR(wavy[k].y[2], 10 + w, 1e-4);
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(rainbow[k].y[i], (i >= 2 ? 10 : 0) + 0.2 * 10 * std::cos(((20 + 2 * i) * 3 + 65 * k) * r),
                        1e-4);
        EXPECT_TRUE(rainbow[k].hasColor);
        EXPECT_NEAR(rainbow[k].color[0], 0.5 + 0.5 * std::cos((60 + 15 * k) * r), 1e-5);
        EXPECT_NEAR(rainbow[k].color[2], 0.5 + 0.5 * std::cos((60 + 180 + 15 * k) * r), 1e-5);
        EXPECT_FALSE(wavy[k].hasColor);
    }
    AnimAngle = 0;
}

TEST(BitmapFont, ArcTextStartsHalfTheStringBack) {
    SetFontSize(10);
    std::vector<GlyphQuad> quads;
    LayoutArcText(100, 100, "abcd", 0, 0, quads);  // a straight arc along +x
    ASSERT_EQ(quads.size(), 4u);
    // Two half-size steps back, then glyph centres every 5 units.
    const double r = 0.0174532925;
    EXPECT_NEAR(quads[0].x[0], 90 + 5 * std::sin(-45 * r), 1e-4);
    EXPECT_NEAR(quads[0].y[0], 100 + 5 * std::cos(-45 * r), 1e-4);
    EXPECT_NEAR(quads[3].x[1], 105 + 5 * std::sin(45 * r), 1e-4);
    EXPECT_FLOAT_EQ(quads[0].v[0], 0.125f);
    EXPECT_FLOAT_EQ(quads[0].v[3], 0);
}
