// Words on screen: the text table, the bitmap font (an 8 x 8 glyph atlas in
// four styles) and TrueType text rendered into textures through a cache that
// is refilled in drawing order every frame. Both drawers work in the 2D
// screens of the overlay and the menus (x right, y down) on texture unit 0.
#ifndef ZIBRO_FRONTEND_TEXT_H
#define ZIBRO_FRONTEND_TEXT_H

#include <SDL/SDL_ttf.h>

#include <string>
#include <vector>

#include "render/Texture.h"

// ---- text table ------------------------------------------------------------
// Text N is the N-th kept line of "data/interface/global.txt" (from 0).
constexpr int kGlobalTextSlots = 1000;
constexpr int kGlobalTextSize = 250;
extern char GlobalText[kGlobalTextSlots][kGlobalTextSize];
extern int GlobalTextCount;  // kept lines

// Reads the table; lines that begin with a blank or "/" and empty lines are
// skipped. A missing file prints "cant load texte file !!" and leaves the table empty.
void LoadTextTable();
// Reads the table from another file (the same rules).
void LoadTextTableFrom(const char* path);

// ---- bitmap font ---------------------------------------------------------------
extern TextureRecord FontTexture;  // "./data/textures/fonts.jpg"
extern float FontSize;             // glyph size in screen units
extern int FontAlign;              // 0 left, 1 centre, 2 right
extern float GlyphU, GlyphV;       // the current glyph cell, multiples of 1/8

void LoadFontTexture();
void SetFontSize(float size);
void SetTextAlignLeft();
void SetTextAlignCenter();
void SetTextAlignRight();
// Sets the current cell (GlyphU, GlyphV) of a character. A capital the
// atlas lacks takes its small letter's cell, any other missing character
// the cell of "?".
void GlyphCell(char ch);

// The glyphs of a text in the bitmap font, one byte each: every UTF-8
// character is one glyph, a letter with an accent its plain letter
// ("Zo\u00eb" gives "Zoe"), any other character outside ASCII "?"; a byte
// that starts no UTF-8 character is read as Latin-1. ASCII stays as it is.
std::string BitmapGlyphs(const char* text);

// The width of a string of `length` glyphs at a size: glyphs advance by 0.6
// of the size and each is a square of the size.
float BitmapTextWidth(size_t length, float size);
// A string made to fit `width` units: drawn at `largest` when it fits, else
// at the size that makes it fit, and when even `smallest` is too large, at
// `smallest`, cut and ended with "...". Measured and cut by characters: the
// text comes back as its BitmapGlyphs.
struct FittedText {
    float size;
    std::string text;
};
FittedText FitBitmapText(const char* text, float width, float largest, float smallest);

void DrawText(float x, float y, const char* text);
void DrawWavyText(float x, float y, const char* text);
void DrawRainbowText(float x, float y, const char* text);
void DrawArcText(float x, float y, const char* text, float angle, float step);

// One glyph of bitmap text as the drawers send it to GL: corners in drawing
// order with their texture coordinates, and the glyph's own colour (rainbow).
struct GlyphQuad {
    float x[4], y[4], u[4], v[4];
    float color[4];
    bool hasColor;
};
enum class TextStyle { Plain, Wavy, Rainbow };
// The quads of a string in the current font state (alignment, size, AnimAngle).
void LayoutBitmapText(float x, float y, const char* text, TextStyle style, std::vector<GlyphQuad>& out);
void LayoutArcText(float x, float y, const char* text, float angle, float step, std::vector<GlyphQuad>& out);

// glBlendFunc from a pair number n = 11 source + destination over the eleven
// factors (zero, one, source colour, ...); n outside 0..120 changes nothing.
void SetBlendMode(int n);
void DrawBlackBox(float x1, float y1, float x2, float y2, float alpha);

// ---- TrueType text ---------------------------------------------------------------
constexpr int kTtfCacheSize = 500;
constexpr int kTtfKeySize = 600;
struct TtfCacheEntry {
    char key[kTtfKeySize];
    unsigned texture;  // GL name, 0 none
    int width;         // padded texture size in pixels
    int height;
};
extern TtfCacheEntry TtfCache[kTtfCacheSize];
extern int TtfCursor;  // entry counter of the current frame, kept within the cache
extern int TtfAlign;   // 0 left, 1 centre, 2 right
extern TTF_Font* TtfFont;
extern long TtfRenderCount;  // strings rendered since start (a cache miss each)

// Opens "data/fonts/font.ttf" at size 35, empties and warms the cache.
void InitTtfFonts();
// Empties the cache without deleting its textures: their GL context is gone.
void ForgetTtfTextures();
// Draws a string at (x, y) with the TrueType font in the current colour;
// blend is a SetBlendMode number. An empty text draws nothing.
void DrawTtfText(float scale, const char* text, int x, int y, int blend);
void DrawTtfTextShadowed(float scale, const char* text, int x, int y, int blend);
// Called first in every frame: strings drawn in the same order each frame
// then hit the same cache entries.
void ResetTtfCacheCursor();
void SetTtfAlignCenter();
void SetTtfAlignLeft();
// The size in pixels of a string in the TrueType font at scale 1 (the ink,
// not the padded texture); false when there is no font or it cannot measure.
bool TtfTextSize(const char* text, int* width, int* height);

#endif
