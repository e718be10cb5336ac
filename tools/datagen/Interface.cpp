// The images of the menus and the HUD in "data/interface/" (and the two flag
// cloths in "data/textures/"): button plates, panels, badges with their
// lettering, character portraits, the power gauge, the course cards, the
// cloud atlas of the course intro and the small icons, and the program's
// icon for the desktop's menus in "data/icons/". Painted with
// antialiased shapes; the lettering is set with the data set's TrueType font.
#include "Common.h"
#include "Image.h"

#include <SDL/SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace datagen {

namespace {

// Paints each picture of the set as an Image built up back to front. The painters hand signed
// distances and colour functions to shape(), which works out each pixel's coverage and passes it
// to blend(), so whatever is drawn later covers what came before. Pictures that are a plain
// function of position come from solid() instead, and lettering goes through text(), which runs
// under one lock. addJobs() only pairs file names with painters; nothing is painted until a task
// made by addInterfaceTasks() runs its slice of that shared list.
Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

// ---- painting ---------------------------------------------------------------

// Source-over of a colour with an extra coverage factor.
void blend(Image& img, int x, int y, Color c, float cover = 1) {
    // Pixels off the image are dropped here, so text() may place letters and outlines partly
    // outside without clipping them itself.
    if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return;
    const float a = std::max(0.0f, std::min(1.0f, c.a * cover));
    if (a <= 0) return;
    Color d = img.get(x, y);
    // Alpha of the two layers together: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    const float outA = a + d.a * (1 - a);
    Color o;
    // Colours are stored without their alpha multiplied in, hence the division by outA. Red at
    // half coverage over an empty pixel gives 0.5 / 0.5 = 1, still full red with alpha 0.5;
    // without the division, soft edges on a clear canvas would turn dark.
    if (outA > 0) {
        o.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        o.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        o.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    }
    o.a = img.channels() == 4 ? outA : 1;
    // An RGB image counts as opaque throughout, so the result is a plain mix that replaces the one
    // above and does not depend on the alpha read back.
    if (img.channels() == 3) {
        o.r = c.r * a + d.r * (1 - a);
        o.g = c.g * a + d.g * (1 - a);
        o.b = c.b * a + d.b * (1 - a);
    }
    img.set(x, y, o);
}

// A shape given by its signed distance (negative inside), filled with a
// colour that may vary over the image; edges are smoothed over one pixel.
void shape(Image& img, const std::function<float(float, float)>& dist,
           const std::function<Color(float, float)>& colour) {
    // Every pixel of the image is visited for each shape, however small the shape is, so the cost
    // grows with image size times the number of shapes.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // Distances and colours are taken at the pixel's centre and in pixels, unlike solid(),
            // whose function gets coordinates from 0 to 1.
            const float px = x + 0.5f, py = y + 0.5f;
            const float d = dist(px, py);
            // Skipping here also means that the colour function is not called for pixels well
            // outside the shape.
            if (d > 1) continue;
            // Coverage is 1 - d, capped at 1: a pixel on the outline is fully covered, one at d
            // 0.25 gets 0.75 and one at d 1 nothing. The soft edge therefore lies just outside the
            // outline and makes a shape up to a pixel larger than its numbers.
            blend(img, x, y, colour(px, py), std::min(1.0f, 0.5f - d + 0.5f));
        }
}

// Signed distance to a rectangle with corners of radius r: the distance to a box made smaller by r
// on each side, less r. For 0..20 by 0..10 with r 2, the centre gives -3 - 2 = -5, the way to the
// nearest long side, and (20, 5) gives 2 - 2 = 0, on the outline.
float roundRectDist(float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float hx = (x1 - x0) / 2 - r, hy = (y1 - y0) / 2 - r;
    // The absolute values fold all four corners into one, measured from the smaller box. Outside
    // it ox and oy carry the distance; inside both are 0 and the min() term in the result supplies
    // the negative depth.
    const float qx = std::fabs(x - cx) - hx, qy = std::fabs(y - cy) - hy;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A rounded plate with a vertical gradient, a darker rim and a soft gloss on
// its upper half: the look of a pressable button.
void plate(Image& img, float x0, float y0, float x1, float y1, float r, Color top, Color bottom, Color rim,
           float rimWidth = 3, bool gloss = true) {
    // The rim is a full plate, not a ring, and the fill is laid over it. A fill with alpha 0.92 on
    // an opaque rim colour thus ends up opaque, with 8 percent of the rim colour mixed in, and
    // does not let the page behind show through.
    shape(
        img, [=](float x, float y) { return roundRectDist(x, y, x0, y0, x1, y1, r); },
        [=](float, float) { return rim; });
    shape(
        img,
        [=](float x, float y) {
            // Taking the rim's width off the radius as well keeps both outlines around the same
            // corner centres, so the rim is equally wide along the curves. The floor of 1 covers
            // rims as wide as the radius.
            return roundRectDist(x, y, x0 + rimWidth, y0 + rimWidth, x1 - rimWidth, y1 - rimWidth,
                                 std::max(1.0f, r - rimWidth));
        },
        [=](float, float y) { return mixColor(top, bottom, (y - y0) / std::max(1.0f, y1 - y0)); });
    if (gloss) {
        // The gloss ends at 45 percent of the height: on a plate from y 4 to 68 that is 4 + 28.8 =
        // 32.8. Its alpha falls from 0.35 at the plate's top to 0 there, and the slightly negative
        // values in the soft edge below are clamped to 0 by blend().
        const float gy1 = y0 + (y1 - y0) * 0.45f;
        shape(
            img,
            [=](float x, float y) {
                // On a low plate this radius can exceed half the gloss's height. The distance
                // still meets the top and bottom edges in the middle, but the ends then taper to
                // points instead of half circles.
                return roundRectDist(x, y, x0 + rimWidth + 4, y0 + rimWidth + 2, x1 - rimWidth - 4, gy1,
                                     std::max(1.0f, r - rimWidth - 2));
            },
            [=](float, float y) { return rgb(1, 1, 1, 0.35f * (1 - (y - y0) / std::max(1.0f, gy1 - y0))); });
    }
}

void disc(Image& img, float cx, float cy, float r, Color c) {
    shape(
        img, [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; }, [=](float, float) { return c; });
}

// Signed distance to a line with round ends; w is the full width, so half of it is taken off. The
// two ends must differ, as the squared length is a divisor.
float segmentDist(float x, float y, float ax, float ay, float bx, float by, float w) {
    const float dx = bx - ax, dy = by - ay;
    // Position of the nearest point along the line, clamped so that points past an end measure to
    // that end. For a line from (0, 0) to (10, 0) of width 4, the point (13, 0) has t 1.3, held at
    // 1, and a distance of 3 - 2 = 1.
    const float t = std::max(0.0f, std::min(1.0f, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
    return std::hypot(x - ax - t * dx, y - ay - t * dy) - w / 2;
}

void line(Image& img, float ax, float ay, float bx, float by, float w, Color c) {
    shape(
        img, [=](float x, float y) { return segmentDist(x, y, ax, ay, bx, by, w); }, [=](float, float) { return c; });
}

// Five-pointed star (point up) of outer radius r.
float starDist(float x, float y, float cx, float cy, float r) {
    // Swapping the arguments and negating y puts angle 0 straight up and lets it grow clockwise on
    // the screen, where y runs downwards.
    const float a = std::atan2(x - cx, -(y - cy));
    // Folds the angle into one of five equal sectors, with k 0 at a point and 36 degrees either
    // way at a notch. The full turn is added because fmod keeps the sign of a negative angle. At
    // 72 degrees: (72 + 360 + 36) mod 72 = 36, less 36 is 0, the next point.
    const float k = std::fmod(a + 2 * float(kPi) + float(kPi) / 5, 2 * float(kPi) / 5) - float(kPi) / 5;
    const float inner = 0.45f * r;
    // Radius of the star's outline at this angle: from the point (k 0) to the notch.
    const float t = std::fabs(k) / (float(kPi) / 5);
    // The outline's radius shrinks evenly with the angle, and the result is measured along the ray
    // from the centre, not to the nearest spot of the outline. On the slanted flanks the soft edge
    // is therefore narrower than a pixel.
    const float edge = r * (1 - t) + inner * t;
    return std::hypot(x - cx, y - cy) - edge;
}

// Draws the star in the rim colour and a copy at 0.82 of its size on top, which leaves the rim.
// The copy is lightened with white by one half at the level of the upper point, fading to none at
// the centre and below.
void star(Image& img, float cx, float cy, float r, Color fill, Color rim) {
    shape(
        img, [=](float x, float y) { return starDist(x, y, cx, cy, r); }, [=](float, float) { return rim; });
    shape(
        img, [=](float x, float y) { return starDist(x, y, cx, cy, r * 0.82f); },
        [=](float, float y) { return mixColor(fill, rgb(1, 1, 1), std::max(0.0f, 0.5f - (y - cy + r) / (2 * r))); });
}

// ---- lettering -------------------------------------------------------------------

std::mutex gTtfMutex;

// Sets text centred at (cx, cy) with a cap height of about `px` pixels; an
// outline of `outline` pixels in `edge` when above 0.
void text(Image& img, const std::string& s, float cx, float cy, int px, Color c, float outline = 0,
          Color edge = rgb(0, 0, 0)) {
    // SDL_ttf is not made for use from several threads at once, so one text is set at a time. The
    // locals are destroyed in reverse order, the surface, then the font, then the lock, so the
    // font is also closed under the lock. TTF_Init must have run before the first call.
    std::lock_guard<std::mutex> lock(gTtfMutex);
    // The font is opened afresh for each text at the size asked for, so no font object outlives
    // the call.
    std::unique_ptr<TTF_Font, void (*)(TTF_Font*)> font(TTF_OpenFont(fontPath().c_str(), px), TTF_CloseFont);
    if (!font) throw std::runtime_error(std::string("cannot open the font: ") + TTF_GetError());
    // Only the alpha of the rendered glyphs is used below; the visible colour comes from c and
    // edge, so any colour would do here.
    const SDL_Color white = {255, 255, 255, 0};
    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> glyphs(TTF_RenderUTF8_Blended(font.get(), s.c_str(), white),
                                                                SDL_FreeSurface);
    // An empty string ends up here too, since SDL_ttf refuses text of zero width.
    if (!glyphs) throw std::runtime_error("cannot set \"" + s + "\": " + TTF_GetError());
    SDL_LockSurface(glyphs.get());
    const int w = glyphs->w, h = glyphs->h;
    std::vector<float> ink(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blended text comes as 32-bit pixels, hence the 4 bytes per pixel. Rows are stepped
            // by the pitch, which is in bytes and may be larger than w * 4.
            const Uint32 pixel =
                *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(glyphs->pixels) + y * glyphs->pitch + x * 4);
            Uint8 r, g, b, a;
            SDL_GetRGBA(pixel, glyphs->format, &r, &g, &b, &a);
            ink[size_t(y) * size_t(w) + size_t(x)] = a / 255.0f;
        }
    SDL_UnlockSurface(glyphs.get());
    // The whole rendered surface is centred, with its room above and below the letters, so the
    // visible ink may sit a little off cy. With cx 64 and a width of 25, x0 is 51.5 rounded to 52.
    const int x0 = int(std::lround(cx - w / 2.0f)), y0 = int(std::lround(cy - h / 2.0f));
    if (outline > 0) {
        // The outline is painted before the letters so that they cover its inner part. The loops
        // reach o pixels beyond the surface on each side, since the outline grows past the glyph
        // box.
        const int o = int(std::ceil(outline));
        for (int y = -o; y < h + o; ++y)
            for (int x = -o; x < w + o; ++x) {
                // Each pixel takes the strongest ink found within the outline's radius, which
                // thickens the letters in all directions and keeps their soft edges. The work per
                // pixel grows with the square of 2 * o + 1.
                float best = 0;
                for (int dy = -o; dy <= o; ++dy)
                    for (int dx = -o; dx <= o; ++dx) {
                        const int sx = x + dx, sy = y + dy;
                        // The circle test uses the unrounded width: for 2.5 the offset (2, 1) with
                        // 5 is within 6.25, while (2, 2) with 8 is not, although o is 3.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h || dx * dx + dy * dy > outline * outline) continue;
                        best = std::max(best, ink[size_t(sy) * size_t(w) + size_t(sx)]);
                    }
                blend(img, x0 + x, y0 + y, edge, best);
            }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) blend(img, x0 + x, y0 + y, c, ink[size_t(y) * size_t(w) + size_t(x)]);
}

// ---- images -------------------------------------------------------------------------

Image canvas(int w, int h) { return Image(w, h, 4); }

// Fills an image from a function of position, with u and v from 0 to 1 taken at pixel centres.
// Pixels are set, not blended, so a colour's alpha is stored as it is when 4 channels are asked
// for; the default of 3 is for opaque pictures.
Image solid(int w, int h, const std::function<Color(float u, float v)>& f, int channels = 3) {
    Image img(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, f((x + 0.5f) / w, (y + 0.5f) / h));
    return img;
}

// The colour of each of the 21 characters (portraits, golfers' shirts).
Color characterColour(int c) {
    static const Color k[] = {
        rgb(0.95f, 0.35f, 0.25f), rgb(0.25f, 0.55f, 0.95f), rgb(0.3f, 0.8f, 0.35f),  rgb(0.95f, 0.8f, 0.2f),
        rgb(0.7f, 0.35f, 0.9f),   rgb(1, 0.55f, 0.15f),     rgb(0.2f, 0.8f, 0.8f),   rgb(0.95f, 0.45f, 0.7f),
        rgb(0.55f, 0.4f, 0.25f),  rgb(0.5f, 0.5f, 0.55f),   rgb(0.9f, 0.9f, 0.9f),   rgb(0.85f, 0.75f, 0.55f),
        rgb(0.6f, 0.85f, 0.95f),  rgb(0.95f, 0.7f, 0.7f),   rgb(0.75f, 0.9f, 0.6f),  rgb(0.35f, 0.6f, 0.3f),
        rgb(0.3f, 0.3f, 0.7f),    rgb(0.6f, 0.2f, 0.6f),    rgb(0.2f, 0.45f, 0.65f), rgb(0.8f, 0.2f, 0.3f),
        rgb(0.45f, 0.3f, 0.15f),
    };
    // Characters count from 1, and numbers above 21 start again with the first colour. c must not
    // be below 1, as the index would then be negative.
    return k[(c - 1) % 21];
}

// Character portrait c: a round face in a coloured frame with its number.
// Characters 11 to 15 carry a photo frame and show a camera lens.
Image portrait(int c) {
    Image img = canvas(128, 128);
    const Color col = characterColour(c);
    plate(img, 4, 4, 124, 124, 18, mixColor(col, rgb(1, 1, 1), 0.35f), mixColor(col, rgb(0, 0, 0), 0.3f),
          rgb(0.1f, 0.1f, 0.12f), 4, false);
    // Shoulders, head, eyes and smile.
    shape(
        img, [](float x, float y) { return std::hypot((x - 64) * 0.8f, (y - 128) * 1.1f) - 46; },
        [=](float, float) { return mixColor(col, rgb(0, 0, 0), 0.45f); });
    const Color skin = c == 21 ? rgb(0.75f, 0.55f, 0.35f) : rgb(1, 0.85f, 0.7f);
    // The dark disc is 3 pixels larger than the face and 1 higher, so it shows as a border of 4
    // pixels at the top and 2 at the chin.
    disc(img, 64, 56, 30, rgb(0.15f, 0.1f, 0.1f));
    disc(img, 64, 57, 27, skin);
    disc(img, 54, 52, 4, rgb(0.1f, 0.1f, 0.15f));
    disc(img, 74, 52, 4, rgb(0.1f, 0.1f, 0.15f));
    // The smile is a ring around (64, 62), from radius 10 to 14, cut off above y 66. Taking the
    // max() of two distances keeps only what lies inside both shapes.
    shape(
        img, [](float x, float y) { return std::max(std::fabs(std::hypot(x - 64, y - 62) - 12) - 2.0f, 62 + 4 - y); },
        [](float, float) { return rgb(0.5f, 0.15f, 0.15f); });
    // A cap in the character's colour.
    shape(
        img, [](float x, float y) { return std::max(std::hypot(x - 64, y - 46) - 28, y - 42); },
        [=](float, float) { return col; });
    if (c >= 11 && c <= 15) {
        disc(img, 100, 100, 15, rgb(0.15f, 0.15f, 0.15f));
        disc(img, 100, 100, 9, rgb(0.35f, 0.55f, 0.85f));
    }
    text(img, std::to_string(c), 22, 22, 20, rgb(1, 1, 1), 2);
    return img;
}

// A game-type badge with its picture and name.
Image badge(int k) {
    static const char* const names[] = {"stroke play", "star hunt", "challenge", "gallery"};
    static const Color colours[] = {rgb(0.2f, 0.6f, 0.25f), rgb(0.95f, 0.65f, 0.1f), rgb(0.8f, 0.2f, 0.2f),
                                    rgb(0.25f, 0.4f, 0.85f)};
    Image img = canvas(256, 178);
    // k runs from 1 to 4 and indexes the tables unchecked; the default branch below stands for 4
    // and gives no cover for other numbers.
    const Color c = colours[k - 1];
    plate(img, 4, 4, 252, 174, 26, mixColor(c, rgb(1, 1, 1), 0.3f), mixColor(c, rgb(0, 0, 0), 0.35f), rgb(1, 1, 1), 5);
    switch (k) {
        case 1:  // flag on a green
            // Scaling the axes turns the circle into an ellipse: radius 40 with factors 0.5 and
            // 1.6 gives half axes of 80 and 25 pixels. The soft edge is stretched in the same way,
            // to 2 pixels at the sides.
            shape(
                img, [](float x, float y) { return std::hypot((x - 128) * 0.5f, (y - 100) * 1.6f) - 40; },
                [](float, float) { return rgb(0.45f, 0.85f, 0.35f); });
            disc(img, 128, 100, 7, rgb(0.05f, 0.05f, 0.05f));
            line(img, 128, 100, 128, 30, 4, rgb(0.95f, 0.95f, 0.95f));
            // A pennant as the overlap of three conditions: right of the pole at 128, left of 170,
            // and within a half height that starts at 14 and loses 0.33 per pixel, so 14 - 42 *
            // 0.33 leaves almost nothing at the tip.
            shape(
                img,
                [](float x, float y) {
                    return std::max({128 - x, x - 170 - (y - 30) * 0.0f, std::fabs(y - 44) - 14 + (x - 128) * 0.33f});
                },
                [](float, float) { return rgb(0.95f, 0.2f, 0.2f); });
            break;
        case 2:
            star(img, 88, 76, 36, rgb(1, 0.9f, 0.2f), rgb(0.55f, 0.3f, 0.05f));
            star(img, 160, 70, 28, rgb(1, 0.9f, 0.2f), rgb(0.55f, 0.3f, 0.05f));
            break;
        case 3:
            for (int i = 0; i < 3; ++i) {
                disc(img, 84 + 44 * i, 78, 20, rgb(0.15f, 0.15f, 0.15f));
                disc(img, 84 + 44 * i, 78, 17, rgb(1, 1, 1));
            }
            // The red cross is centred on (170, 78), over the third of the balls at 84, 128 and
            // 172, and has to follow them to lie on top.
            line(img, 150, 52, 190, 104, 8, rgb(0.95f, 0.15f, 0.1f));
            line(img, 190, 52, 150, 104, 8, rgb(0.95f, 0.15f, 0.1f));
            break;
        default:  // camera
            plate(img, 80, 48, 176, 112, 10, rgb(0.3f, 0.3f, 0.32f), rgb(0.12f, 0.12f, 0.14f), rgb(0.05f, 0.05f, 0.05f),
                  3, false);
            disc(img, 128, 80, 22, rgb(0.05f, 0.05f, 0.05f));
            disc(img, 128, 80, 15, rgb(0.3f, 0.5f, 0.85f));
            disc(img, 122, 74, 5, rgb(0.9f, 0.95f, 1));
            break;
    }
    text(img, names[k - 1], 128, 146, 30, rgb(1, 1, 1), 2.5f, rgb(0.05f, 0.05f, 0.1f));
    return img;
}

// The course card of course k: its landscape under a sky, its name below.
Image courseCard(int k, const std::string& name) {
    static const Color skies[] = {rgb(0.35f, 0.6f, 1), rgb(0.55f, 0.75f, 0.6f), rgb(0.05f, 0.05f, 0.2f),
                                  rgb(0.5f, 0.75f, 1), rgb(0.35f, 0.1f, 0.08f)};
    static const Color grounds[] = {rgb(0.3f, 0.75f, 0.3f), rgb(0.15f, 0.45f, 0.2f), rgb(0.6f, 0.5f, 0.3f),
                                    rgb(0.9f, 0.85f, 0.55f), rgb(0.35f, 0.2f, 0.15f)};
    Image img = solid(
        128, 256,
        [&](float u, float v) {
            // The horizon lies around 0.62 of the height, and the two waves move it by at most
            // 0.09, between about rows 136 and 182 of 256. Adding k to the phases gives each
            // course its own skyline.
            const float hill = 0.62f + 0.06f * std::sin(u * 9 + k) + 0.03f * std::sin(u * 23 + 2 * k);
            if (v < hill) {
                Color sky = mixColor(skies[k - 1], rgb(1, 1, 1), v * 0.6f);
                // Only the peaks of fine noise pass the threshold, which scatters small bright
                // spots over the dark sky of course 3.
                if (k == 3 && fractal(u, v, 16, 2, 70) > 0.78f) sky = rgb(1, 1, 0.8f);
                return sky;
            }
            // The ground darkens with the depth below the horizon: at the bottom edge, under a
            // horizon at 0.62, by 0.38 * 1.2, or about 46 percent.
            return mixColor(grounds[k - 1], rgb(0, 0, 0), (v - hill) * 1.2f);
        },
        4);
    // A landmark per course.
    switch (k) {
        case 1: disc(img, 96, 50, 16, rgb(1, 0.9f, 0.3f)); break;
        case 2:
            // Four triangles with tips at y 100 and feet at y 160. The sides widen by 1 / 2.2
            // pixel per row, to about 27 on either side, so trees 30 apart overlap into a small
            // wood.
            for (int i = 0; i < 4; ++i)
                shape(
                    img,
                    [i](float x, float y) {
                        return std::max(std::fabs(x - (20 + 30 * i)) * 2.2f - (y - 100), y - 160.0f);
                    },
                    [](float, float) { return rgb(0.05f, 0.3f, 0.12f); });
            break;
        case 3: disc(img, 30, 40, 12, rgb(0.95f, 0.95f, 0.8f)); break;
        case 4:
            // The post ends at (64, 90), which is also where the two bars drawn after it cross.
            line(img, 64, 160, 64, 90, 10, rgb(0.7f, 0.45f, 0.3f));
            line(img, 40, 70, 88, 110, 6, rgb(0.95f, 0.95f, 0.9f));
            line(img, 88, 70, 40, 110, 6, rgb(0.95f, 0.95f, 0.9f));
            break;
        default:
            // A cone with its tip at (64, 80) whose flanks meet the card's sides near y 150, since
            // 64 * 1.1 is about 70; the glowing disc is then set on the tip.
            shape(
                img, [](float x, float y) { return std::max(std::fabs(x - 64) * 1.1f - (y - 80), y - 170.0f); },
                [](float, float) { return rgb(0.3f, 0.15f, 0.1f); });
            disc(img, 64, 84, 10, rgb(1, 0.5f, 0.1f));
            break;
    }
    plate(img, 6, 200, 122, 250, 10, rgb(1, 1, 1, 0.9f), rgb(0.85f, 0.85f, 0.85f, 0.9f), rgb(0.2f, 0.2f, 0.2f), 2,
          false);
    // The name in one or two lines.
    const size_t blank = name.find(' ');
    // Only the first blank splits the name, so one of three words puts the last two on the second
    // line. The baselines move 10 pixels up and down from 225, the middle of the plate.
    if (blank == std::string::npos) {
        text(img, name, 64, 225, 15, rgb(0.1f, 0.1f, 0.15f));
    } else {
        text(img, name.substr(0, blank), 64, 215, 14, rgb(0.1f, 0.1f, 0.15f));
        text(img, name.substr(blank + 1), 64, 235, 14, rgb(0.1f, 0.1f, 0.15f));
    }
    return img;
}

// Power gauge step k (0..14): fifteen bars from green to red, k + 1 lit.
Image powerGauge(int k) {
    Image img = canvas(128, 64);
    plate(img, 2, 14, 126, 62, 10, rgb(0.15f, 0.15f, 0.2f, 0.85f), rgb(0.05f, 0.05f, 0.08f, 0.85f), rgb(1, 1, 1, 0.9f),
          2, false);
    for (int i = 0; i < 15; ++i) {
        // Bars are 5.5 pixels wide at steps of 7.4 and stand on y 56. The last one, i 14, starts
        // at 113.6, ends at 119.1 and is 34.6 high, which still fits inside the plate.
        const float x = 10 + i * 7.4f;
        const float h = 8 + i * 1.9f;
        const Color on = mixColor(rgb(0.2f, 0.95f, 0.2f), rgb(1, 0.15f, 0.1f), i / 14.0f);
        const Color c = i <= k ? on : rgb(0.3f, 0.3f, 0.35f, 0.8f);
        shape(
            img, [=](float px, float py) { return roundRectDist(px, py, x, 56 - h, x + 5.5f, 56, 1.5f); },
            [=](float, float) { return c; });
    }
    return img;
}

// A golf ball with dimples.
Image golfBall() {
    Image img = canvas(128, 128);
    // The shadow is 2 pixels larger than the ball and centred 4 lower, so it peeks out by 6 pixels
    // below and hardly at the sides.
    disc(img, 64, 66, 56, rgb(0, 0, 0, 0.35f));
    shape(
        img, [](float x, float y) { return std::hypot(x - 64, y - 62) - 54; },
        [](float x, float y) {
            // Brightest at (44, 42), up and to the left of the centre. The far side of the ball is
            // about 82 pixels away and keeps 1 - 82 / 110, roughly a quarter, of the light.
            const float l = std::max(0.0f, 1 - std::hypot(x - 44, y - 42) / 110);
            return mixColor(rgb(0.7f, 0.72f, 0.78f), rgb(1, 1, 1), l);
        });
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            // Odd rows are shifted by 6, half the column step of 12, so that the dimples
            // interlock.
            const float x = 28 + 12 * i + (j % 2) * 6, y = 28 + 11 * j;
            // Limiting the centres to 46 pixels from the ball's middle keeps whole dimples inside
            // its radius of 54.
            if (std::hypot(x - 64, y - 62) < 46) disc(img, x, y, 2.5f, rgb(0.55f, 0.58f, 0.65f, 0.6f));
        }
    return img;
}

// Both dark bars come before both red ones. Painted bar by bar, the second bar's dark edge would
// cut across the first red one; in this order the red forms one cross with a border of 3 pixels.
Image crossMark() {
    Image img = canvas(128, 128);
    line(img, 24, 24, 104, 104, 22, rgb(0.4f, 0, 0, 0.9f));
    line(img, 104, 24, 24, 104, 22, rgb(0.4f, 0, 0, 0.9f));
    line(img, 24, 24, 104, 104, 16, rgb(0.95f, 0.15f, 0.1f));
    line(img, 104, 24, 24, 104, 16, rgb(0.95f, 0.15f, 0.1f));
    return img;
}

// The centre sits below the middle of the canvas because a five-pointed star reaches a full radius
// up but only about 0.81 of it down: from y 10 to about 115 here.
Image starImage() {
    Image img = canvas(128, 128);
    star(img, 64, 68, 58, rgb(1, 0.85f, 0.15f), rgb(0.5f, 0.25f, 0.02f));
    return img;
}

// A wide panel with a title band (the pause menu's and the score panel's).
Image panel(int w, int h, Color top, Color bottom) {
    Image img = canvas(w, h);
    // The corner radius follows the height, so a panel 110 high gets corners of 33.
    plate(img, 3, 3, float(w - 3), float(h - 3), float(h) * 0.3f, top, bottom, rgb(1, 1, 1), 4);
    return img;
}

// The polaroid card and the photo placeholders.
Image polaroid(int w, int h, bool withPicture) {
    Image img = canvas(w, h);
    plate(img, 2, 2, float(w - 2), float(h - 2), 6, rgb(0.98f, 0.97f, 0.93f), rgb(0.9f, 0.88f, 0.82f),
          rgb(0.6f, 0.58f, 0.55f), 2, false);
    // The picture keeps a margin of 9 percent of the width at the sides and the top but ends at 78
    // percent of the height, which leaves the card's broad foot: about 28 pixels on a card of 128.
    const float m = w * 0.09f;
    shape(
        img, [=](float x, float y) { return roundRectDist(x, y, m, m, w - m, h * 0.78f, 2); },
        [=](float, float y) {
            if (!withPicture) return rgb(0.1f, 0.1f, 0.12f);
            // The mix factor is either 0 or 1, so sky and ground meet in a sharp horizon at 55
            // percent of the card's height, not of the picture's.
            return mixColor(rgb(0.4f, 0.65f, 1), rgb(0.3f, 0.75f, 0.35f), y / h > 0.55f ? 1.0f : 0.0f);
        });
    return img;
}

Image cameraIcon(Color body, Color lens) {
    Image img = canvas(48, 48);
    plate(img, 4, 12, 44, 40, 6, body, mixColor(body, rgb(0, 0, 0), 0.4f), rgb(0.05f, 0.05f, 0.05f), 2, false);
    // The hump reaches down to y 14, over the 2-pixel rim that the body has from y 12, so the two
    // join without a dark line between them.
    shape(
        img, [](float x, float y) { return roundRectDist(x, y, 16, 7, 30, 14, 2); },
        [=](float, float) { return body; });
    disc(img, 24, 26, 9, rgb(0.05f, 0.05f, 0.05f));
    disc(img, 24, 26, 6, lens);
    return img;
}

// A round icon with a plus or a minus (join, leave).
Image signIcon(bool plus) {
    Image img = canvas(48, 48);
    const Color c = plus ? rgb(0.2f, 0.75f, 0.3f) : rgb(0.85f, 0.25f, 0.2f);
    // The white disc is 3 pixels larger than the coloured one and remains as a ring. Both signs
    // share the horizontal bar; the plus only adds the upright.
    disc(img, 24, 24, 21, rgb(1, 1, 1));
    disc(img, 24, 24, 18, c);
    line(img, 14, 24, 34, 24, 6, rgb(1, 1, 1));
    if (plus) line(img, 24, 14, 24, 34, 6, rgb(1, 1, 1));
    return img;
}

// A triangle pointing right: its base at x 10 reaches 44 * 0.55, about 24 pixels, above and below
// y 32, and it narrows to the tip at (54, 32).
Image arrowIcon() {
    Image img = canvas(64, 64);
    shape(
        img,
        [](float x, float y) {
            return std::max({x - 54, 10 - x, std::fabs(y - 32) - (54 - x) * 0.55f});
        },
        [](float, float y) { return mixColor(rgb(1, 0.9f, 0.3f), rgb(0.95f, 0.5f, 0.1f), y / 64); });
    return img;
}

// Upload (arrow up), print (printer) and mail icons of the photo view.
Image toolIcon(int k) {
    Image img = canvas(40, 40);
    disc(img, 20, 20, 18, rgb(1, 1, 1));
    disc(img, 20, 20, 16, k == 1 ? rgb(0.25f, 0.5f, 0.9f) : k == 2 ? rgb(0.3f, 0.7f, 0.3f) : rgb(0.4f, 0.4f, 0.45f));
    if (k == 1) {
        line(img, 20, 29, 20, 12, 4, rgb(1, 1, 1));
        line(img, 20, 11, 13, 18, 4, rgb(1, 1, 1));
        line(img, 20, 11, 27, 18, 4, rgb(1, 1, 1));
    } else if (k == 2) {
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 11, 13, 29, 27, 1); },
            [](float, float) { return rgb(1, 1, 1); });
        // Two strokes in the disc's own green run from the upper corners to (20, 21) and read as
        // the flap of an envelope. So 2 is the mail icon, and every other number but 1 gives the
        // printer.
        line(img, 11, 13, 20, 21, 2, rgb(0.3f, 0.7f, 0.3f));
        line(img, 29, 13, 20, 21, 2, rgb(0.3f, 0.7f, 0.3f));
    } else {
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 10, 17, 30, 27, 2); },
            [](float, float) { return rgb(1, 1, 1); });
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 14, 10, 26, 17, 1); },
            [](float, float) { return rgb(0.9f, 0.9f, 0.9f); });
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 14, 24, 26, 31, 1); },
            [](float, float) { return rgb(0.95f, 0.95f, 0.95f); });
    }
    return img;
}

// The program's icon for the desktop's menus, `size` pixels square: a white
// ball beside a hole with its red flag on a rounded patch of green. Drawn
// on a 64-unit grid scaled to the size, so every size shows the same picture.
Image appIcon(int size) {
    Image img = canvas(size, size);
    // Pixels per grid unit: 0.5 at size 32 and 4 at size 256. Each coordinate below has to be
    // multiplied by it.
    const float k = size / 64.0f;
    shape(
        img, [=](float x, float y) { return roundRectDist(x, y, 2 * k, 2 * k, 62 * k, 62 * k, 12 * k); },
        [=](float, float y) { return mixColor(rgb(0.45f, 0.85f, 0.3f), rgb(0.12f, 0.5f, 0.15f), y / size); });
    // The hole is an ellipse with half axes of 9 and 4.05 units, since y is stretched by 1 / 0.45
    // before measuring.
    shape(
        img, [=](float x, float y) { return std::hypot((x - 36 * k) / 1.0f, (y - 50 * k) / 0.45f) - 9 * k; },
        [](float, float) { return rgb(0.04f, 0.15f, 0.05f); });
    // The pole never gets thinner than 1.5 pixels. At size 32 the scaled width would be 1.25, at
    // 48 it is 1.875 and the floor no longer matters.
    line(img, 36 * k, 50 * k, 36 * k, 10 * k, std::max(1.5f, 2.5f * k), rgb(0.95f, 0.95f, 0.9f));
    // The flag runs from the pole at 36 units to its tip at 56, with a half height of 20 * 0.38 =
    // 7.6 units at the pole. It therefore spans about 9 to 25 units in y, the range the colour
    // gradient is fitted to.
    shape(
        img,
        [=](float x, float y) {
            return std::max({36 * k - x, x - 56 * k, std::fabs(y - 17 * k) - (56 * k - x) * 0.38f});
        },
        [=](float, float y) { return mixColor(rgb(1, 0.3f, 0.2f), rgb(0.8f, 0.1f, 0.1f), (y - 9 * k) / (16 * k)); });
    disc(img, 17 * k, 44 * k, 10 * k, rgb(0.1f, 0.25f, 0.1f, 0.5f));
    shape(
        img, [=](float x, float y) { return std::hypot(x - 16 * k, y - 42 * k) - 10 * k; },
        [=](float x, float y) {
            const float light = std::max(0.0f, 1 - std::hypot(x - 13 * k, y - 39 * k) / (14 * k));
            return mixColor(rgb(0.78f, 0.8f, 0.84f), rgb(1, 1, 1), light);
        });
    return img;
}

// The 4 by 4 atlas of cloud puffs.
Image cloudAtlas() {
    Image img = canvas(256, 256);
    for (int c = 0; c < 16; ++c) {
        // Cells are numbered row by row: c 6 is column 2 of row 1 and starts at (128, 64).
        const float ox = 64.0f * (c % 4), oy = 64.0f * (c / 4);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float u = (x + 0.5f) / 64 - 0.5f, v = (y + 0.5f) / 64 - 0.5f;
                // The noise is read at the position in the whole atlas and with a seed for each
                // cell, so the 16 puffs all differ.
                const float n = fractal((x + ox) / 256, (y + oy) / 256, 8, 4, 300 + uint32_t(c));
                // Distance from the cell's middle, 1 at the middle of its left and right sides,
                // with y stretched to make the puffs wider than high. The noise pushes the border
                // in and out by up to a quarter.
                const float r = std::hypot(u, v * 1.2f) * 2 - 0.5f * (n - 0.5f);
                // Solid up to r of about 0.52, then fading to clear at 0.85.
                const float a = std::max(0.0f, std::min(1.0f, (0.85f - r) * 3));
                // White at the top of the cell and down to 0.8 at its foot, as if lit from above.
                const float shade = 0.8f + 0.2f * (0.5f - v);
                img.set(int(ox) + x, int(oy) + y, rgb(shade, shade, std::min(1.0f, shade + 0.05f), a));
            }
    }
    return img;
}

// The side strips' material: a rope of waves in blue and white. The strips
// reach well into the page (u runs from the screen's edge to the strip's
// inner edge) and the pages' cards, columns and buttons begin under them:
// only the outer part is curtain, its white rim at about two fifths, and
// the rest is clear, so the strips frame the page without hiding its ends.
Image wavyStrip() {
    return solid(
        64, 256,
        [](float u, float v) {
            // Five whole waves fit into v 0 to 1, so the strip joins up with itself when repeated
            // along its length. The term in u slants the waves.
            const float wave = 0.5f + 0.5f * std::sin(v * 2 * float(kPi) * 5 + u * 7);
            Color c = mixColor(rgb(0.1f, 0.35f, 0.75f), rgb(0.3f, 0.65f, 0.95f), wave);
            // The white comes in over 0.05 of the width and is full at u 0.38, just before the
            // fade begins.
            if (u > 0.33f) c = mixColor(c, rgb(1, 1, 1), std::min(1.0f, (u - 0.33f) * 20));
            // Opaque up to u 0.4, then clear by 0.44, since 1 / 25 is 0.04.
            const float a = u > 0.4f ? std::max(0.0f, 1 - (u - 0.4f) * 25) : 1;
            c.a = a;
            return c;
        },
        4);
}

// The top band of the menu pages, painted across its width along v (the page
// turns it a quarter).
Image menuSide() {
    return solid(
        128, 512,
        [](float u, float v) {
            // u runs down the band (0 the top edge), v across the screen.
            const float edge = 0.8f + 0.06f * std::sin(v * 40);
            // The gradient is measured against the wavy edge and not the image's width, so the
            // lightest blue follows the wave.
            Color c = mixColor(rgb(0.05f, 0.25f, 0.6f), rgb(0.15f, 0.5f, 0.9f), u / edge);
            // Below the edge the alpha falls from 0.92 to 0 within 0.05 of the width, about 6
            // pixels of 128.
            c.a = u < edge ? 0.92f : std::max(0.0f, 1 - (u - edge) * 20) * 0.92f;
            // A white line alongside the wave, centred 0.03 above the edge and 0.03 wide, close to
            // 4 pixels. It replaces the colour together with its alpha, so it has to come last.
            if (std::fabs(u - edge + 0.03f) < 0.015f) c = rgb(1, 1, 1, 0.9f);
            return c;
        },
        4);
}

// Logo of the game.
Image logo() {
    Image img = canvas(400, 200);
    // An ellipse with half axes 190 and 90. The coordinates are brought to a unit circle and
    // multiplied by 90 again so that the distance is back in pixels for shape(); without that the
    // soft edge would spread over a large part of the image.
    shape(
        img, [](float x, float y) { return std::hypot((x - 200) / 190, (y - 100) / 90) * 90 - 90; },
        [](float, float y) { return mixColor(rgb(1, 0.85f, 0.25f), rgb(0.95f, 0.45f, 0.1f), y / 200); });
    text(img, "zibro", 200, 78, 72, rgb(1, 1, 1), 5, rgb(0.45f, 0.15f, 0.05f));
    text(img, "mini golf", 200, 142, 40, rgb(0.2f, 0.45f, 0.9f), 3, rgb(1, 1, 1));
    return img;
}

// The settings dialog's banner: a hole seen from above, a dog-leg lane on
// the lawn with its wooden rim, the ball on its tee spot, the aim to the cup
// and its flag, trees around, and the game's name.
Image dialogPicture() {
    const int w = 480, h = 160;
    Image img = solid(w, h, [](float u, float v) {
        // u is multiplied by 3 because the picture is three times as wide as high; the patches of
        // grass would otherwise be stretched sideways.
        const float n = fractal(u * 3, v, 12, 3, 420);
        return mixColor(rgb(0.22f, 0.5f, 0.18f), rgb(0.35f, 0.66f, 0.26f), 0.35f + 0.5f * n);
    });
    // The lane: a long run to the right that turns up to the cup.
    auto lane = [](float x, float y, float grow) {
        // min() of two distances joins the shapes into one L without a seam. Both arms are 48
        // pixels wide and share the right and bottom edges. grow moves the sides out and widens
        // the radius alike, so a grown lane keeps an even border around the plain one.
        const float run = roundRectDist(x, y, 150 - grow, 92 - grow, 440 + grow, 140 + grow, 14 + grow);
        const float turn = roundRectDist(x, y, 392 - grow, 18 - grow, 440 + grow, 140 + grow, 14 + grow);
        return std::min(run, turn);
    };
    // Three faint layers of growing size: where all overlap they darken by 1 - 0.88 * 0.88 * 0.88,
    // about 32 percent, and only by 12 at the outermost ring, which gives a soft border.
    for (int k = 0; k < 3; ++k)  // the lane's shadow on the lawn
        shape(
            img, [=](float x, float y) { return lane(x - 3, y - 4, 6 + 2.0f * k); },
            [](float, float) { return rgb(0.05f, 0.15f, 0.05f, 0.12f); });
    // The wood is a whole lane grown by 7 pixels; the felt drawn next covers all but its rim.
    shape(
        img, [=](float x, float y) { return lane(x, y, 7); },
        [](float x, float y) {
            // Dividing x by 40 but y by only 6 stretches the noise along x to nearly seven times
            // its height, like the grain of a board.
            const float grain = tileNoise(x / 40, y / 6, 16, 421);
            return mixColor(rgb(0.55f, 0.33f, 0.15f), rgb(0.72f, 0.48f, 0.24f), grain);
        });
    shape(
        img, [=](float x, float y) { return lane(x, y, 0); },
        [](float x, float y) {
            const float felt = fractal(x / 480, y / 160, 32, 2, 422);
            return mixColor(rgb(0.3f, 0.72f, 0.3f), rgb(0.42f, 0.84f, 0.38f), felt);
        });
    // The aim: dots from the ball along the run and up the turn.
    for (float x = 190; x < 404; x += 12) disc(img, x, 116, 1.6f, rgb(1, 1, 1, 0.7f));
    // Both rows follow the middle of their arm, y 116 and x 416. This one has five dots, from 104
    // to 56, and so stops short of the cup, whose edge is at 47.
    for (float y = 104; y > 50; y -= 12) disc(img, 416, y, 1.6f, rgb(1, 1, 1, 0.7f));
    // The cup with its flag.
    disc(img, 416, 40, 7, rgb(0.06f, 0.1f, 0.05f));
    line(img, 416, 40, 416, 6, 2, rgb(0.92f, 0.92f, 0.88f));
    shape(
        img,
        [](float x, float y) {
            // A pennant from the pole's top, pointing left.
            const float t = (417 - x) / 26;
            // Outside the pennant's length the result is at least 6, and anything above 1 makes
            // shape() skip the pixel. The pole side is thus cut off sharply, and the half height
            // below is only used for t from 0 to 1.
            if (t < 0 || t > 1) return 1.0f + std::fabs(t - 0.5f) * 10;
            const float half = 8 * (1 - t);
            return std::fabs(y - 14) - half;
        },
        [](float x, float) { return mixColor(rgb(0.95f, 0.15f, 0.12f), rgb(0.75f, 0.05f, 0.05f), (417 - x) / 26); });
    // The ball and its shadow.
    disc(img, 182, 119, 7, rgb(0, 0, 0, 0.3f));
    shape(
        img, [](float x, float y) { return std::hypot(x - 179, y - 116) - 7; },
        [](float x, float y) {
            // The light comes from the upper left: the side turned to it reaches almost 1, while
            // the half facing away stays at 0.75.
            const float lit = 0.75f + 0.25f * std::max(0.0f, (179 - x + 116 - y) / 10);
            return rgb(lit, lit, lit * 0.97f);
        });
    // Trees: a shadow, the crown and its light side.
    const float trees[][3] = {{40, 130, 20}, {92, 146, 15},  {300, 40, 22},
                              {340, 30, 14}, {468, 108, 16}, {236, 30, 12}};
    // Each entry is x, y and radius. The shadow is offset to the lower right and the light spot to
    // the upper left, in keeping with the light on the ball.
    for (const auto& t : trees) {
        disc(img, t[0] + 5, t[1] + 6, t[2], rgb(0.05f, 0.12f, 0.04f, 0.35f));
        disc(img, t[0], t[1], t[2], rgb(0.1f, 0.33f, 0.12f));
        disc(img, t[0] - t[2] * 0.25f, t[1] - t[2] * 0.25f, t[2] * 0.6f, rgb(0.2f, 0.5f, 0.2f, 0.8f));
    }
    text(img, "zibro", 110, 44, 44, rgb(1, 1, 1), 3, rgb(0.45f, 0.15f, 0.05f));
    text(img, "mini golf", 110, 86, 24, rgb(1, 0.85f, 0.25f), 2, rgb(0.2f, 0.1f, 0.05f));
    return img;
}

// Appends a path and a function that paints and encodes for each file. The functions run after
// this one has returned, so they must hold their data by value; only the two helpers here may
// refer to jobs. The order of the entries decides which of them share a task.
void addJobs(std::vector<std::pair<std::string, std::function<std::vector<uint8_t>()>>>& jobs,
             const std::vector<std::string>& courseNames) {
    // Paths are given without their ending, which the helper adds to match the encoder. PNG is
    // used wherever the alpha counts, JPEG for opaque pictures.
    auto png = [&](const std::string& path, std::function<Image()> paint) {
        jobs.push_back({path + ".png", [paint] { return encodePng(paint()); }});
    };
    auto jpg = [&](const std::string& path, std::function<Image()> paint) {
        jobs.push_back({path + ".jpg", [paint] { return encodeJpeg(paint()); }});
    };
    const std::string in = "data/interface/";

    // ---- HUD ----
    png(in + "holepar", [] {
        // A light band for the par in dark letters over a blue plate for the
        // hole number in white. The plate starts a little way down: the
        // camera hint is written in white above it, in the screen's corner.
        Image img = canvas(128, 128);
        plate(img, 4, 24, 124, 120, 24, rgb(0.25f, 0.55f, 1, 0.92f), rgb(0.05f, 0.25f, 0.65f, 0.92f), rgb(1, 1, 1), 4);
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 10, 29, 118, 56, 12); },
            [](float, float) { return rgb(1, 1, 0.92f, 0.95f); });
        return img;
    });
    png(in + "nameback", [] {
        // Wide enough for the longest name a player can type (nine letters)
        // at the size the HUD writes it; its left end lies off the screen.
        Image img = canvas(320, 96);
        plate(img, 4, 12, 316, 84, 30, rgb(0.2f, 0.45f, 0.9f, 0.9f), rgb(0.05f, 0.2f, 0.5f, 0.9f), rgb(1, 1, 1), 4);
        return img;
    });
    for (int k = 1; k <= 4; ++k) png(in + "custom" + std::to_string(k), [] { return polaroid(128, 128, true); });
    // The number is captured by copy, because the loop variable is gone by the time the portrait
    // is painted.
    for (int c = 1; c <= 21; ++c) png(in + "photo" + std::to_string(c), [c] { return portrait(c); });
    png(in + "strike/ball", [] { return golfBall(); });
    for (int k = 0; k <= 14; ++k) png(in + "strike/" + std::to_string(k), [k] { return powerGauge(k); });
    png(in + "pausebutton", [] {
        Image img = canvas(256, 64);
        plate(img, 4, 4, 252, 60, 26, rgb(1, 0.8f, 0.25f), rgb(0.9f, 0.45f, 0.05f), rgb(0.35f, 0.15f, 0.02f), 3);
        return img;
    });
    png(in + "pausepano",
        [] { return panel(400, 110, rgb(0.2f, 0.5f, 0.95f, 0.95f), rgb(0.05f, 0.2f, 0.55f, 0.95f)); });
    png(in + "scoretop", [] {
        Image img = canvas(512, 64);
        plate(img, 2, 4, 510, 60, 18, rgb(0.2f, 0.5f, 0.95f, 0.95f), rgb(0.05f, 0.25f, 0.6f, 0.95f), rgb(1, 1, 1), 3);
        return img;
    });
    jpg(in + "scoregrid", [] {
        // Four rows per image height; columns on the holes' cell edges.
        return solid(512, 256, [](float u, float v) {
            // Maps the image to x positions from 37 to 863, the units in which the column
            // positions below are given.
            const float x = 37 + u * 826;
            const int row = int(v * 4);
            Color c = row % 2 ? rgb(0.9f, 0.93f, 1) : rgb(0.97f, 0.98f, 1);
            // A line along the top of each row: 0.03 of a row of 64 pixels, about 2 pixels.
            if (std::fmod(v * 4, 1.0f) < 0.03f) c = rgb(0.55f, 0.65f, 0.85f);
            for (int h = 0; h <= 18; ++h)
                if (std::fabs(x - (85 + 38.55f * h + 19.3f)) < 0.9f) c = rgb(0.65f, 0.72f, 0.9f);
            // Tints the parts left and right of the hole columns, lines included, as it works on
            // the finished colour.
            if (x < 104 || x > 796) c = mixColor(c, rgb(0.8f, 0.86f, 1), 0.6f);
            return c;
        });
    });
    jpg("data/textures/mainflag", [] {
        return solid(128, 64, [](float u, float v) {
            Color c = rgb(0.95f, 0.15f, 0.12f);
            // The image is twice as wide as high, so v counts half to make the spot round: 0.16 of
            // 128 and 0.32 of 64 are both about 20 pixels.
            if (std::hypot(u - 0.5f, (v - 0.45f) * 0.5f) < 0.16f) c = rgb(1, 1, 1);
            return c;
        });
    });
    jpg("data/textures/mainflag2", [] {
        return solid(128, 64, [](float u, float v) {
            Color c = rgb(0.1f, 0.1f, 0.1f);
            if (std::hypot(u - 0.5f, (v - 0.45f) * 0.5f) < 0.16f) c = rgb(1, 0.6f, 0.1f);
            return c;
        });
    });
    jpg(in + "cliche", [] {
        Image img = solid(256, 256, [](float u, float v) { return rgb(0.97f - 0.03f * v, 0.96f - 0.03f * u, 0.92f); });
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 22, 22, 234, 200, 2); },
            [](float, float) { return rgb(0.12f, 0.12f, 0.14f); });
        return img;
    });
    jpg(in + "clichephoto", [] {
        return solid(256, 256, [](float, float v) {
            return mixColor(rgb(0.45f, 0.7f, 1), rgb(0.35f, 0.8f, 0.4f), v > 0.6f ? 1.0f : 0.0f);
        });
    });
    png(in + "star", [] { return starImage(); });
    png(in + "score1", [] {
        Image img = canvas(512, 64);
        plate(img, 2, 4, 510, 60, 20, rgb(0.25f, 0.55f, 1, 0.95f), rgb(0.1f, 0.3f, 0.7f, 0.95f), rgb(1, 1, 1), 3);
        return img;
    });
    png(in + "score2", [] {
        return solid(
            512, 128,
            [](float, float v) {
                // Four pairs of a light and a darker stripe, each stripe 16 pixels of the 128.
                Color c = std::fmod(v * 4, 1.0f) < 0.5f ? rgb(0.97f, 0.98f, 1, 0.92f) : rgb(0.88f, 0.92f, 1, 0.92f);
                return c;
            },
            4);
    });
    png(in + "score3", [] {
        Image img = canvas(256, 128);
        plate(img, 4, 8, 252, 120, 40, rgb(0.25f, 0.55f, 1, 0.95f), rgb(0.1f, 0.3f, 0.7f, 0.95f), rgb(1, 1, 1), 4);
        return img;
    });
    for (int k = 1; k <= 4; ++k) png(in + "gt" + std::to_string(k), [k] { return badge(k); });
    png(in + "gameover", [] {
        Image img = canvas(512, 160);
        plate(img, 8, 16, 504, 144, 50, rgb(0.25f, 0.25f, 0.3f, 0.9f), rgb(0.05f, 0.05f, 0.08f, 0.9f),
              rgb(0.95f, 0.2f, 0.15f), 5);
        text(img, "GAME OVER", 256, 80, 64, rgb(1, 0.95f, 0.9f), 4, rgb(0.7f, 0.1f, 0.05f));
        return img;
    });
    png(in + "cross", [] { return crossMark(); });

    // ---- menu ----
    png(in + "menuside", [] { return menuSide(); });
    png(in + "logo", [] { return logo(); });
    png("data/dialog/window", [] { return dialogPicture(); });
    png(in + "halo", [] {
        return solid(
            128, 128,
            [](float u, float v) {
                // r is 1 at the middle of each side and about 1.4 in the corners. Both factors are
                // clamped before they are multiplied, since the square of a negative 1 - r would
                // light up the corners again.
                const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
                return rgb(1, 1, 0.8f, std::max(0.0f, 1 - r) * std::max(0.0f, 1 - r));
            },
            4);
    });
    png(in + "korvat", [] {
        Image img = canvas(96, 64);
        plate(img, 4, 4, 92, 60, 14, rgb(0.95f, 0.95f, 0.95f, 0.85f), rgb(0.75f, 0.8f, 0.85f, 0.85f),
              rgb(0.2f, 0.2f, 0.25f), 2, false);
        text(img, "zibro", 48, 24, 20, rgb(0.9f, 0.4f, 0.1f));
        text(img, "games", 48, 45, 14, rgb(0.2f, 0.3f, 0.6f));
        return img;
    });
    png(in + "gametypeback", [] {
        Image img = canvas(128, 256);
        plate(img, 2, 2, 126, 254, 14, rgb(0.55f, 0.8f, 1, 0.9f), rgb(0.1f, 0.35f, 0.7f, 0.9f), rgb(1, 1, 1), 3, false);
        return img;
    });
    png("data/textures/islands", [] {
        Image img = canvas(256, 128);
        for (int i = 0; i < 3; ++i) {
            // The islands grow from left to right and overlap slightly. Their ellipses are centred
            // at y 118, so the image's lower edge cuts them off and only the domes show.
            const float cx = 50.0f + 80 * i, w = 38.0f + 8 * i;
            shape(
                img, [=](float x, float y) { return std::hypot((x - cx) / w, (y - 118) / 40) * 40 - 40; },
                [](float, float y) {
                    return mixColor(rgb(0.35f, 0.75f, 0.3f), rgb(0.85f, 0.8f, 0.5f), std::max(0.0f, (y - 90) / 30));
                });
            line(img, cx, 86, cx + 6, 40, 5, rgb(0.5f, 0.35f, 0.2f));
            for (int l = 0; l < 5; ++l) {
                // Five leaves fan out from the trunk's top at angles from -1.5 to 1.5. The middle
                // one ends 8 pixels below the top, as y runs downwards, and the outermost about 3
                // above it.
                const float a = float(l) * 0.75f - 1.5f;
                line(img, cx + 6, 40, cx + 6 + 24 * std::sin(a), 40 + 12 * std::cos(a) - 4, 5, rgb(0.15f, 0.55f, 0.2f));
            }
        }
        return img;
    });
    png(in + "decor2", [] {
        Image img = canvas(256, 96);
        for (int i = 0; i < 5; ++i)
            disc(img, 40.0f + 44 * i, 60.0f - 14 * std::sin(i * 1.3f), 30.0f - 3 * (i % 2), rgb(1, 1, 1, 0.95f));
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 20, 60, 236, 92, 14); },
            [](float, float) { return rgb(1, 1, 1, 0.95f); });
        return img;
    });
    png(in + "menubutton", [] {
        Image img = canvas(280, 72);
        plate(img, 4, 4, 276, 68, 28, rgb(1, 0.85f, 0.3f), rgb(0.95f, 0.5f, 0.08f), rgb(0.4f, 0.18f, 0.02f), 4);
        return img;
    });
    png(in + "plus", [] { return signIcon(true); });
    png(in + "moin", [] { return signIcon(false); });
    png(in + "camera", [] { return cameraIcon(rgb(0.35f, 0.35f, 0.4f), rgb(0.35f, 0.6f, 0.95f)); });
    // These two hold no camera: camera2 is the same picture as moin and camera3 the same as plus.
    png(in + "camera2", [] { return signIcon(false); });
    png(in + "camera3", [] { return signIcon(true); });
    jpg(in + "photo", [] {
        return solid(256, 256, [](float u, float v) {
            return mixColor(rgb(0.2f, 0.2f, 0.25f), rgb(0.4f, 0.4f, 0.5f), fractal(u, v, 4, 3, 310));
        });
    });
    for (int k = 1; k <= 5; ++k) {
        // The list must have at least five names, as the index is not checked. The name is copied
        // into the function because the caller's list no longer exists when the card is painted.
        const std::string name = courseNames[size_t(k - 1)];
        png(in + "world" + std::to_string(k), [k, name] { return courseCard(k, name); });
    }
    jpg(in + "worldvideo", [] {
        return solid(128, 512, [](float u, float v) {
            return mixColor(rgb(0.1f, 0.2f, 0.4f), rgb(0.3f, 0.6f, 0.9f), 0.5f + 0.5f * std::sin(v * 20 + u * 3));
        });
    });
    png(in + "pano", [] {
        Image img = canvas(320, 96);
        // The post comes first so that the board, which ends at y 74, hides its upper end.
        line(img, 160, 60, 160, 96, 12, rgb(0.45f, 0.3f, 0.15f));
        plate(img, 6, 8, 314, 74, 16, rgb(0.95f, 0.8f, 0.5f), rgb(0.8f, 0.55f, 0.3f), rgb(0.35f, 0.2f, 0.08f), 4);
        return img;
    });
    png(in + "playerback", [] {
        Image img = canvas(128, 360);
        // Nearly clear at the top and 0.4 opaque at the foot, so what lies behind shows through.
        shape(
            img, [](float x, float y) { return roundRectDist(x, y, 6, 20, 122, 356, 40); },
            [](float, float y) { return rgb(1, 1, 1, 0.1f + 0.3f * y / 360); });
        shape(
            img, [](float x, float y) { return std::hypot((x - 64) / 58, (y - 330) / 22) * 22 - 22; },
            [](float, float) { return rgb(0.2f, 0.55f, 0.95f, 0.8f); });
        return img;
    });
    png(in + "back", [] {
        Image img = canvas(112, 64);
        plate(img, 4, 8, 108, 60, 24, rgb(1, 0.85f, 0.3f), rgb(0.95f, 0.5f, 0.08f), rgb(0.4f, 0.18f, 0.02f), 3);
        // A triangle pointing left, from its tip at (16, 34) to a half height of 18 * 0.6 = 10.8
        // at x 34.
        shape(
            img,
            [](float x, float y) {
                return std::max({x - 34, 16 - x, std::fabs(y - 34) - (x - 16) * 0.6f});
            },
            [](float, float) { return rgb(1, 1, 1); });
        return img;
    });
    png(in + "photoshot", [] { return polaroid(120, 124, false); });
    for (int k = 1; k <= 3; ++k) png(in + "icon" + std::to_string(k), [k] { return toolIcon(k); });
    png(in + "wavy", [] { return wavyStrip(); });
    png(in + "clouds", [] { return cloudAtlas(); });
    png(in + "decor1", [] { return arrowIcon(); });
    png(in + "photos", [] { return polaroid(128, 128, true); });
    // The menu icon, laid out as an icon theme: installed under share/icons.
    for (int size : {32, 48, 64, 128, 256}) {
        const std::string edge = std::to_string(size);
        // Size 48, for example, is written to data/icons/hicolor/48x48/apps/zibro.png, the folder
        // layout that desktops expect of an icon theme.
        png("data/icons/hicolor/" + edge + "x" + edge + "/apps/zibro", [size] { return appIcon(size); });
    }
    // The scooter's paint and tyres.
    jpg("data/textures/menuscooter", [] {
        return solid(128, 128, [](float u, float v) {
            Color c = mixColor(rgb(0.95f, 0.25f, 0.15f), rgb(1, 0.55f, 0.3f), 0.5f + 0.5f * std::sin(v * 6));
            return std::fabs(u - 0.5f) < 0.06f ? rgb(1, 1, 1) : c;
        });
    });
    jpg("data/textures/menuwheel", [] {
        return solid(64, 64, [](float u, float v) { return rgb(0.12f, 0.12f, 0.13f + 0.05f * std::sin(u * 40 + v)); });
    });
}

}  // namespace

// Adds the tasks that paint and write the interface images. Only the course names are read here;
// the painting happens when the tasks are run.
void addInterfaceTasks(TaskList& tasks) {
    // The course names are the text table's first five lines.
    std::vector<std::string> names;
    for (int k = 0; k < 5; ++k) names.push_back(textTableLine(k));
    // The tasks outlive this call, so each holds a share of the list, which is freed with the last
    // of them. It is complete before the first task is made and only read afterwards, so the tasks
    // need no lock for it.
    auto jobs = std::make_shared<std::vector<std::pair<std::string, std::function<std::vector<uint8_t>()>>>>();
    addJobs(*jobs, names);
    constexpr size_t perTask = 8;
    // Task n takes the jobs from 8 * n on: 20 jobs would make tasks of 8, 8 and 4.
    for (size_t first = 0; first < jobs->size(); first += perTask)
        tasks.push_back({"interface/" + std::to_string(first / perTask), [jobs, first](const Output& out) {
                             // The bound is the list's end for a last group that is not full. Each
                             // picture is written before the next is painted, and an exception,
                             // such as a missing font, leaves the rest of the group unwritten.
                             for (size_t i = first; i < std::min(jobs->size(), first + perTask); ++i)
                                 out.write((*jobs)[i].first, (*jobs)[i].second());
                         }});
}

}  // namespace datagen
