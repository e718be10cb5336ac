// The TrueType font: copied from Debian's fonts-dejavu-core package (the one
// outside file the data set takes in; it is free and ships with the system).
// The bitmap font's atlas is drawn from the same font: 8 x 8 cells of 64
// pixels, white glyphs on black (the bitmap text adds them onto the screen).
#include "Common.h"
#include "Image.h"

#include <SDL/SDL_ttf.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace datagen {

namespace {

const char* const kFontCandidates[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

}  // namespace

// The font file: ZIBRO_FONT_FILE, else the first candidate that opens.
std::string fontPath() {
    if (const char* env = std::getenv("ZIBRO_FONT_FILE"))
        if (*env) return env;
    for (const char* c : kFontCandidates)
        if (std::ifstream(c, std::ios::binary)) return c;
    throw std::runtime_error("no TrueType font found (install fonts-dejavu-core or set ZIBRO_FONT_FILE)");
}

namespace {

// The glyph cells of the bitmap text, row by row; a blank is an empty cell.
const char* const kAtlasRows[8] = {"abcdefgh", "ijklmnop", "qrstuvwx", "yz012345",
                                   "6789%()!", "?.&:/=-+", "<> @ N *", "ABCDEF  "};
constexpr int kCellPixels = 64;

Image fontAtlas(const std::string& path) {
    if (!TTF_WasInit() && TTF_Init() < 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
    std::unique_ptr<TTF_Font, void (*)(TTF_Font*)> font(TTF_OpenFont(path.c_str(), 40), TTF_CloseFont);
    if (!font) throw std::runtime_error("cannot open " + path + ": " + TTF_GetError());
    Image atlas(8 * kCellPixels, 8 * kCellPixels, 3);
    const SDL_Color white = {255, 255, 255, 0};
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const char ch = kAtlasRows[row][col];
            if (ch == ' ') continue;
            // Drawn as a one-letter text: every glyph then sits on the same
            // baseline in a surface of the font's height.
            const char text[2] = {ch, 0};
            std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> glyph(TTF_RenderText_Blended(font.get(), text, white),
                                                                       SDL_FreeSurface);
            if (!glyph) throw std::runtime_error(std::string("cannot draw glyph ") + ch + ": " + TTF_GetError());
            // Centred in its cell; the blended glyph's alpha is its ink.
            const int x0 = col * kCellPixels + (kCellPixels - glyph->w) / 2;
            const int y0 = row * kCellPixels + (kCellPixels - glyph->h) / 2;
            SDL_LockSurface(glyph.get());
            for (int y = 0; y < glyph->h; ++y)
                for (int x = 0; x < glyph->w; ++x) {
                    const int ax = x0 + x, ay = y0 + y;
                    if (ax < col * kCellPixels || ax >= (col + 1) * kCellPixels || ay < row * kCellPixels ||
                        ay >= (row + 1) * kCellPixels)
                        continue;
                    const Uint32 pixel = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(glyph->pixels) +
                                                                          y * glyph->pitch + x * 4);
                    Uint8 r, g, b, a;
                    SDL_GetRGBA(pixel, glyph->format, &r, &g, &b, &a);
                    const float ink = a / 255.0f;
                    atlas.set(ax, ay, Color{ink, ink, ink, 1});
                }
            SDL_UnlockSurface(glyph.get());
        }
    return atlas;
}

}  // namespace

void addFontTasks(TaskList& tasks) {
    tasks.push_back({"font", [](const Output& out) {
                         const std::string path = fontPath();
                         std::ifstream in(path, std::ios::binary);
                         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                         if (bytes.size() < 1024) throw std::runtime_error("font file too small: " + path);
                         out.write("data/fonts/font.ttf", bytes);
                     }});
    tasks.push_back({"font atlas", [](const Output& out) {
                         out.write("data/textures/fonts.jpg", encodeJpeg(fontAtlas(fontPath())));
                     }});
}

}  // namespace datagen
