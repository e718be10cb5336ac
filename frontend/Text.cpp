/*
 * Draws text in two ways: from a bitmap font atlas and through SDL_ttf textures. Bitmap text is
 * first reduced to one byte per glyph by BitmapGlyphs, then laid out as quads, then sent to OpenGL
 * in one batch; size and alignment are globals that the caller sets beforehand. TrueType text is
 * rendered once per string and kept in TtfCache, which is searched near a cursor that moves on
 * with each draw, so the cursor must restart at the same point of every frame. The game's numbered
 * texts are also loaded here, from a plain file.
 */
#include "frontend/Text.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/GameState.h"
#include "game/Maths.h"

// A text's number is its place among the lines kept from the file, so adding a line in the middle
// renumbers those after it.
char GlobalText[kGlobalTextSlots][kGlobalTextSize];
int GlobalTextCount = 0;

TextureRecord FontTexture;
float FontSize = 20;
// 0 left, 1 centred, 2 right; it stays set until the next change.
int FontAlign = 0;
// GlyphCell leaves its answer here: the atlas corner of the last glyph asked for.
float GlyphU = 0, GlyphV = 0;

// A key with texture 0 is an entry that draws nothing.
TtfCacheEntry TtfCache[kTtfCacheSize];
// Counts the DrawTtfText calls since the last reset, modulo the cache size.
int TtfCursor = 0;
int TtfAlign = 0;
TTF_Font* TtfFont = nullptr;
long TtfRenderCount = 0;

// ---- text table ------------------------------------------------------------

void LoadTextTableFrom(const char* path) {
    // Emptied before the file is opened, so a missing file leaves empty texts rather than those of
    // an earlier load.
    std::memset(GlobalText, 0, sizeof GlobalText);
    GlobalTextCount = 0;
    FILE* f = std::fopen(path, "r");
    if (!f) {
        std::puts("cant load texte file !!");
        return;
    }
    char line[kGlobalTextSize];
    while (std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        const bool whole = len > 0 && line[len - 1] == '\n';
        // A line too long for a slot keeps its first part; the rest is not
        // taken for the next text, which would shift every later number.
        if (!whole && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
        }
        // Only the line end is cut: a last line without one keeps all its
        // characters, and CRLF files read as LF files.
        if (len > 0 && line[len - 1] == '\n') line[--len] = 0;
        if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
        // Empty lines and lines starting with a blank or a slash are skipped and take no number.
        if (len == 0 || line[0] == ' ' || line[0] == '/') continue;
        if (GlobalTextCount >= kGlobalTextSlots) continue;
        // The line buffer is as large as a slot, so the text and its end mark (len + 1 bytes) fit.
        std::memcpy(GlobalText[GlobalTextCount++], line, len + 1);
    }
    std::fclose(f);
}

void LoadTextTable() { LoadTextTableFrom("data/interface/global.txt"); }

// ---- bitmap font ---------------------------------------------------------------

namespace {

// One eighth of the atlas, in texture coordinates.
constexpr float kCell = 0.125f;

struct Cell {
    signed char col, row;
};

// The atlas: 8 x 8 cells, one row of the table per string; a blank in a row
// string is an empty cell. ';' shares the cell of '&'.
Cell CellOf(unsigned char ch) {
    static Cell table[256];
    static bool built = false;
    if (!built) {
        static const char* const rows[8] = {"abcdefgh", "ijklmnop", "qrstuvwx", "yz012345",
                                            "6789%()!", "?.&:/=-+", "<> @ N *", "ABCDEF  "};
        // Column 0, row 0 doubles as "not in the atlas", though it is also the cell of 'a'. The
        // loop further down therefore leaves 'a' out by name, and the blank too, which the layouts
        // never draw.
        for (auto& c : table) c = {0, 0};
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                if (rows[r][c] != ' ')
                    table[static_cast<unsigned char>(rows[r][c])] = {static_cast<signed char>(c),
                                                                     static_cast<signed char>(r)};
        table[static_cast<unsigned char>(';')] = table[static_cast<unsigned char>('&')];
        // What the atlas lacks: a capital its small letter, anything else
        // the question mark, so that no character passes for an "a".
        const Cell question = table[static_cast<unsigned char>('?')];
        for (int c = 1; c < 256; c++) {
            if (c == 'a' || c == ' ' || table[c].col != 0 || table[c].row != 0) continue;
            // 'G' is not in the rows, so it takes the cell of 'g', column 6 of row 0; 'A' to 'F'
            // and 'N' have cells of their own and are passed over above.
            table[c] = c >= 'A' && c <= 'Z' ? table[c - 'A' + 'a'] : question;
        }
        built = true;
    }
    return table[ch];
}

// A glyph advances 0.6 of the font size, so centring goes back 0.3 per glyph. Ten glyphs at size
// 20 start 60 left of x when centred and 120 left when right-aligned.
float AlignedStartX(float x, size_t length) {
    if (FontAlign == 1) return x - 0.3f * length * FontSize;
    if (FontAlign == 2) return x - 0.6f * length * FontSize;
    return x;
}

float CosD(float degrees) { return CosDeg(degrees); }

void BeginBitmapText() {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, FontTexture.id);
    glAlphaFunc(GL_GREATER, 0.0f);
}

void SendQuads(const std::vector<GlyphQuad>& quads) {
    BeginBitmapText();
    glBegin(GL_QUADS);
    for (const GlyphQuad& q : quads) {
        // Quads without a colour take the caller's current one.
        if (q.hasColor) glColor4fv(q.color);
        for (int i = 0; i < 4; i++) {
            glTexCoord2f(q.u[i], q.v[i]);
            glVertex2f(q.x[i], q.y[i]);
        }
    }
    glEnd();
}

// One vector shared by the bitmap draws, which saves an allocation per text. The next call empties
// it, so a caller must send its quads before any other text is laid out.
std::vector<GlyphQuad>& Scratch() {
    static std::vector<GlyphQuad> quads;
    quads.clear();
    return quads;
}

void DrawStyled(float x, float y, const char* text, TextStyle style) {
    std::vector<GlyphQuad>& quads = Scratch();
    LayoutBitmapText(x, y, text, style, quads);
    SendQuads(quads);
    // A rainbow leaves its last glyph's colour set, so the styled texts end in white. Plain text
    // keeps the caller's colour.
    if (style != TextStyle::Plain) glColor4f(1, 1, 1, 1);
}

}  // namespace

void LoadFontTexture() {
    LoadTexture(&FontTexture, "./data/textures/fonts.jpg", 4);
    FontAlign = 0;
}

void SetFontSize(float size) { FontSize = size; }
void SetTextAlignLeft() { FontAlign = 0; }
void SetTextAlignCenter() { FontAlign = 1; }
void SetTextAlignRight() { FontAlign = 2; }

// For 'k', column 2 of row 1, GlyphU becomes 0.25 and GlyphV 0.125.
void GlyphCell(char ch) {
    const Cell c = CellOf(static_cast<unsigned char>(ch));
    GlyphU = c.col * kCell;
    GlyphV = c.row * kCell;
}

// Turns UTF-8 into one byte per glyph, so the result's size is the glyph count that widths and
// alignment rely on. The bytes C3 A9 give 0xE9, which the table maps to 'e'. A lone byte E9 gives
// the same letter, so Latin-1 texts stay readable too. Characters outside ASCII and this table
// become '?', and a null text gives an empty string.
std::string BitmapGlyphs(const char* text) {
    // U+00C0 to U+00FF: the letter each stands for in the atlas.
    static const char kLatin1[] = "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";
    std::string glyphs;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        unsigned code = *p;
        size_t length = 1;
        if (code >= 0xC2 && code <= 0xF4) {
            const size_t need = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : 2;
            unsigned value = code & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            size_t k = 1;
            // The string's closing zero is no continuation byte, so a sequence cut short at the
            // end stops the loop before anything beyond it is read.
            for (; k < need && (p[k] & 0xC0) == 0x80; k++) value = (value << 6) | (p[k] & 0x3F);
            // Whole, shortest and within Unicode: one character; else the
            // lead byte alone, as Latin-1.
            const unsigned least = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
            if (k == need && value >= least && value <= 0x10FFFF) {
                code = value;
                length = need;
            }
        }
        if (code < 0x80)
            glyphs += static_cast<char>(code);
        else if (code >= 0xC0 && code <= 0xFF)
            glyphs += kLatin1[code - 0xC0];
        else
            glyphs += '?';
        // After a broken sequence only the lead byte is passed; the bytes behind it are read
        // afresh.
        p += length;
    }
    return glyphs;
}

// The last glyph counts at full size, not just its advance: ten glyphs at size 20 take 0.6 * 20 *
// 9 + 20 = 128.
float BitmapTextWidth(size_t length, float size) {
    return length == 0 ? 0 : 0.6f * size * static_cast<float>(length - 1) + size;
}

// Tries the largest size, then the size that just fits, then cuts the text at the smallest size.
// The text returned is already in glyphs.
FittedText FitBitmapText(const char* text, float width, float largest, float smallest) {
    FittedText fit{largest, BitmapGlyphs(text)};
    const size_t length = fit.text.size();
    if (BitmapTextWidth(length, largest) <= width) return fit;
    // BitmapTextWidth solved for the size: ten glyphs in a width of 64 give 64 / 6.4 = 10.
    const float sized = length > 0 ? width / (0.6f * static_cast<float>(length - 1) + 1) : largest;
    if (sized >= smallest) {
        fit.size = sized;
        return fit;
    }
    fit.size = smallest;
    static const char kEllipsis[] = "...";
    // Counts the glyphs kept before the dots. It can fall to 0, and then only the dots remain.
    size_t keep = length;
    while (keep > 0 && BitmapTextWidth(keep + 3, smallest) > width) keep--;
    // Blanks before the dots would leave a gap.
    while (keep > 0 && fit.text[keep - 1] == ' ') keep--;
    fit.text = fit.text.substr(0, keep) + kEllipsis;
    return fit;
}

// Appends to out without clearing it. Reads FontSize, FontAlign and AnimAngle, so the same text
// moves from frame to frame in the animated styles.
void LayoutBitmapText(float x, float y, const char* utf8, TextStyle style, std::vector<GlyphQuad>& out) {
    const std::string glyphs = BitmapGlyphs(utf8);
    const char* text = glyphs.c_str();
    const size_t length = glyphs.size();
    float gx = AlignedStartX(x, length);
    const float size = FontSize;
    const float A = AnimAngle;
    for (size_t k = 0; k < length; k++, gx += 0.6f * size) {
        // A blank gets no quad, but the loop header still advances past it.
        if (text[k] == ' ') continue;
        GlyphCell(text[k]);
        GlyphQuad q{};
        // The quad is a full size wide while the advance is 0.6 of it, so neighbouring quads
        // overlap.
        const float xs[4] = {gx, gx + size, gx + size, gx};
        const float ys[4] = {y, y, y + size, y + size};
        const float us[4] = {GlyphU, GlyphU + kCell, GlyphU + kCell, GlyphU};
        const float vs[4] = {GlyphV, GlyphV, GlyphV + kCell, GlyphV + kCell};
        const float kk = static_cast<float>(k);
        for (int i = 0; i < 4; i++) {
            q.x[i] = xs[i];
            q.u[i] = us[i];
            q.v[i] = vs[i];
            q.y[i] = ys[i];
            // Wavy moves all four corners together, so a glyph keeps its shape. Rainbow gives the
            // corners the rates 20, 22, 24 and 26, so the glyph bends as well. The 65 degrees per
            // glyph make the wave run along the text.
            if (style == TextStyle::Wavy) q.y[i] += 0.1f * size * CosD(20 * A + 65 * kk);
            if (style == TextStyle::Rainbow) q.y[i] += 0.2f * size * CosD((20 + 2 * i) * A + 65 * kk);
        }
        if (style == TextStyle::Rainbow) {
            q.hasColor = true;
            // The channels are 90 degrees apart and stay within 0..1: the first glyph at angle 0
            // has red 1, green 0.5 and blue 0.
            q.color[0] = 0.5f + 0.5f * CosD(20 * A + 15 * kk);
            q.color[1] = 0.5f + 0.5f * CosD(20 * A + 90 + 15 * kk);
            q.color[2] = 0.5f + 0.5f * CosD(20 * A + 180 + 15 * kk);
            q.color[3] = 1;
        }
        out.push_back(q);
    }
}

// Places glyph centres along a curve that turns by step degrees per glyph; (x, y) lies near the
// middle of the text, and FontAlign plays no part.
void LayoutArcText(float x, float y, const char* utf8, float angle, float step, std::vector<GlyphQuad>& out) {
    const std::string glyphs = BitmapGlyphs(utf8);
    const char* text = glyphs.c_str();
    const size_t length = glyphs.size();
    // Serves both as the advance from glyph to glyph and as the distance from a glyph's centre to
    // its corners.
    const float h = 0.5f * FontSize;
    float a = angle;
    // Walks back half the glyphs, so the middle one gets the given angle: five glyphs with step 10
    // run from angle - 20 to angle + 20.
    for (size_t i = 0; i < length / 2; i++) {
        x -= CosDeg(a) * h;
        y -= SinDeg(a) * h;
        a -= step;
    }
    for (size_t k = 0; k < length; k++) {
        if (text[k] != ' ') {
            GlyphCell(text[k]);
            GlyphQuad q{};
            // The corners start at the larger y, unlike in LayoutBitmapText, so the v values below
            // are in the opposite order.
            const float ts[4] = {-45 - a, 45 - a, 135 - a, 225 - a};
            const float us[4] = {GlyphU, GlyphU + kCell, GlyphU + kCell, GlyphU};
            const float vs[4] = {GlyphV + kCell, GlyphV + kCell, GlyphV, GlyphV};
            for (int i = 0; i < 4; i++) {
                q.x[i] = x + h * SinDeg(ts[i]);
                q.y[i] = y + h * CosDeg(ts[i]);
                q.u[i] = us[i];
                q.v[i] = vs[i];
            }
            out.push_back(q);
        }
        // Outside the test for blanks, so a blank still takes its room and its turn on the curve.
        x += CosDeg(a) * h;
        y += SinDeg(a) * h;
        a += step;
    }
}

void DrawText(float x, float y, const char* text) { DrawStyled(x, y, text, TextStyle::Plain); }
void DrawWavyText(float x, float y, const char* text) { DrawStyled(x, y, text, TextStyle::Wavy); }
void DrawRainbowText(float x, float y, const char* text) { DrawStyled(x, y, text, TextStyle::Rainbow); }

void DrawArcText(float x, float y, const char* text, float angle, float step) {
    std::vector<GlyphQuad>& quads = Scratch();
    LayoutArcText(x, y, text, angle, step, quads);
    SendQuads(quads);
}

// n packs two factors as 11 * source + destination. 14 is GL_ONE with GL_ONE_MINUS_SRC_COLOR,
// under which black changes nothing; 113 is GL_SRC_ALPHA_SATURATE with the same destination.
// Numbers outside 0..120 leave the blending as it was.
void SetBlendMode(int n) {
    static const GLenum kFactors[11] = {GL_ZERO,
                                        GL_ONE,
                                        GL_SRC_COLOR,
                                        GL_ONE_MINUS_SRC_COLOR,
                                        GL_DST_COLOR,
                                        GL_ONE_MINUS_DST_COLOR,
                                        GL_SRC_ALPHA,
                                        GL_ONE_MINUS_SRC_ALPHA,
                                        GL_DST_ALPHA,
                                        GL_ONE_MINUS_DST_ALPHA,
                                        GL_SRC_ALPHA_SATURATE};
    if (n < 0 || n > 120) return;
    glBlendFunc(kFactors[n / 11], kFactors[n % 11]);
}

// Leaves texturing off and the colour black; the text functions turn texturing on again, other
// textured drawing must do so itself.
void DrawBlackBox(float x1, float y1, float x2, float y2, float alpha) {
    glDisable(GL_TEXTURE_2D);
    glColor4f(0, 0, 0, alpha);
    glBegin(GL_QUADS);
    glVertex2f(x1, y1);
    glVertex2f(x2, y1);
    glVertex2f(x2, y2);
    glVertex2f(x1, y2);
    glEnd();
}

// ---- TrueType text ---------------------------------------------------------------

namespace {

void DrawTtfEntry(const TtfCacheEntry& e, float scale, int x, int y) {
    // Texture 0 marks a text that could not be rendered.
    if (e.texture == 0) return;
    const float w = e.width * scale, h = e.height * scale;
    float left = static_cast<float>(x);
    // Centres the padded texture, not the letters alone: at scale 0.5 a 128 wide entry drawn at x
    // = 450 starts at 418.
    if (TtfAlign == 1) left = std::round(x - w / 2);
    if (TtfAlign == 2) left = std::trunc(x - w);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(left, static_cast<float>(y));
    glTexCoord2f(1, 0);
    glVertex2f(left + w, static_cast<float>(y));
    glTexCoord2f(1, 1);
    glVertex2f(left + w, y + h);
    glTexCoord2f(0, 1);
    glVertex2f(left, y + h);
    glEnd();
}

// Renders the text into entry e; false when the font cannot render it.
bool RenderTtfEntry(TtfCacheEntry& e, const char* text) {
    if (!TtfFont) return false;
    const SDL_Color white = {255, 255, 255, 0}, black = {0, 0, 0, 0};
    // Shaded rendering gives white letters on solid black, which suits the colour-based blend
    // modes: the black adds nothing, and glColor tints the white.
    SDL_Surface* rendered = TTF_RenderUTF8_Shaded(TtfFont, text, white, black);
    if (!rendered) return false;
    TtfRenderCount++;
    // Rounds up to a multiple of 32 with at least one spare pixel: 70 becomes 96, and 64 also
    // becomes 96.
    const int pw = (rendered->w / 32 + 1) * 32, ph = (rendered->h / 32 + 1) * 32;
    // These masks put red in the lowest byte, so on a little-endian machine the pixels lie in
    // memory in the GL_RGBA order that the upload names.
    SDL_Surface* padded =
        SDL_CreateRGBSurface(SDL_SWSURFACE, pw, ph, 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!padded) {
        SDL_FreeSurface(rendered);
        return false;
    }
    SDL_UpperBlit(rendered, nullptr, padded, nullptr);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    SDL_LockSurface(padded);
    // GLU rescales sizes that are no power of two, such as 96; the quad uses coordinates 0 to 1,
    // so its shape does not change.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, padded->pixels);
    SDL_UnlockSurface(padded);
    SDL_FreeSurface(padded);
    SDL_FreeSurface(rendered);
    // Filled in only once all has succeeded, so a failure leaves the entry at texture 0.
    e.texture = name;
    e.width = pw;
    e.height = ph;
    return true;
}

}  // namespace

// Draws text from the cache, rendering it on a miss. Call c stores a new text in entry c + 1 and
// searches entries c - 8 to c + 1. A text stored by call 0 is thus found in the next frame by any
// call from 0 to 9, so a few texts more or less before it cost no new rendering.
void DrawTtfText(float scale, const char* text, int x, int y, int blend) {
    SetBlendMode(blend);
    const int c = TtfCursor;
    // Moved before the test for an empty text, so a text that is empty in some frames does not
    // shift the places of those after it.
    TtfCursor = (c + 1) % kTtfCacheSize;
    if (!text || !*text) return;
    for (int i = (c >= 8 ? c - 8 : 0); i <= c; i++) {
        if (std::strncmp(TtfCache[i].key, text, kTtfKeySize) == 0) {
            DrawTtfEntry(TtfCache[i], scale, x, y);
            return;
        }
    }
    TtfCacheEntry& e = TtfCache[(c + 1) % kTtfCacheSize];
    if (std::strncmp(e.key, text, kTtfKeySize) == 0) {
        DrawTtfEntry(e, scale, x, y);
        return;
    }
    // The entry holds the only record of the texture's name, so it is deleted before the entry is
    // reused.
    if (e.texture) glDeleteTextures(1, &e.texture);
    e.texture = 0;
    e.width = e.height = 0;
    std::snprintf(e.key, sizeof e.key, "%s", text);
    // The key stays after a failure, so the same text is found with texture 0 and not tried again
    // until its entry is replaced or reset.
    if (!RenderTtfEntry(e, text)) return;
    DrawTtfEntry(e, scale, x, y);
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void DrawTtfTextShadowed(float scale, const char* text, int x, int y, int) {
    static const int kOffsets[8][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}, {2, -2}, {2, 2}, {-2, -2}, {-2, 2}};
    glColor4f(0.3f, 0.3f, 0.3f, 0.5f);
    // The eight shadow copies and the text itself are nine calls with one string. The first stores
    // it in the entry after the cursor, and the other eight still find it there, so one rendering
    // serves all.
    for (const auto& o : kOffsets) DrawTtfText(scale, text, x + o[0], y + o[1], 113);
    glColor4f(1, 1, 1, 1);
    DrawTtfText(scale, text, x, y - 1, 14);
}

// Clears the entries without deleting their textures, so it suits textures that went with their GL
// context. InitTtfFonts is the one that deletes them.
void ForgetTtfTextures() {
    for (TtfCacheEntry& e : TtfCache) {
        std::strcpy(e.key, "void");
        e.texture = 0;
        e.width = e.height = 0;
    }
}

// Gives the size at scale 1 without the padding of the cached texture. Either pointer may be null,
// and on false neither is written.
bool TtfTextSize(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    if (!TtfFont || !text || TTF_SizeUTF8(TtfFont, text, &w, &h) != 0) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

// Belongs at the start of each frame: the cache finds a text by its place in the order of calls.
void ResetTtfCacheCursor() { TtfCursor = 0; }
void SetTtfAlignCenter() { TtfAlign = 1; }
void SetTtfAlignLeft() { TtfAlign = 0; }

// Can run again: textures and font of an earlier pass are released before new ones are made. A
// current GL context is needed. Without the font file the game goes on, but TrueType texts draw
// nothing.
void InitTtfFonts() {
    TtfCursor = 0;
    std::puts("init TTF fonts ");
    for (TtfCacheEntry& e : TtfCache) {
        std::strcpy(e.key, "void");
        if (e.texture) glDeleteTextures(1, &e.texture);
        e.texture = 0;
        e.width = e.height = 0;
    }
    if (!TTF_WasInit() && TTF_Init() < 0)
        std::fprintf(stderr, "Impossible d'initialiser SDL_TTF: %s\n", SDL_GetError());
    if (TtfFont) TTF_CloseFont(TtfFont);  // the font of the previous pass
    TtfFont = TTF_OpenFont("data/fonts/font.ttf", 35);
    if (!TtfFont) std::fprintf(stderr, "Impossible de charger police : %s\n", SDL_GetError());
    // Warm the cache so that the first frames render little.
    char warm[16];
    // The texts all differ, so none is found in the cache and each fills an entry of its own turn.
    // They are drawn at x = -400, away from the visible area.
    for (int i = 0; i < 580; i++) {
        std::snprintf(warm, sizeof warm, "t%i", i);
        DrawTtfText(0.1f, warm, -400, -i, 3);
    }
    // The warm-up moved the cursor 580 times; the first frame must start from 0 like those after
    // it.
    TtfCursor = 0;
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
