// Every image of the data set: the course materials of each theme, the prop
// textures, ball skins, the flame strip, the photo frame, water, fog and the
// ground-shadow pieces. All painted from seeded tileable noise.
#include "Image.h"
#include "Materials.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace datagen {

namespace {

// Builds a list of paint jobs and turns it into tasks that render, encode and write the images.
// Each painter goes through fill, which evaluates a colour function once per pixel;
// addCourseTextures and addPropTextures bind painters to paths, formats, colours and seeds without
// painting anything yet. textureJobs joins the two lists, and addTextureTasks cuts the result into
// groups whose tasks share it. Painting happens only when a task runs, after the builders have
// returned, so a job's closure must own everything it uses.
enum class Format { Jpg, Png, Tga };

struct TextureJob {
    std::string path;  // without extension, under data/
    Format format;
    // Called once the function that queued the job has returned, so captures have to be by value;
    // a reference to a loop variable or a local palette would dangle.
    std::function<Image()> paint;
};

Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }

// Scales the colour channels and keeps alpha, so brightness can change without touching
// transparency. Nothing is clamped here: a factor above 1 can push a channel past 1.
Color shade(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Samples f at pixel centres, so u and v lie strictly between 0 and 1: at width 128 they run from
// 0.0039 to 0.9961. Painters rely on this when they turn floor(v * 4) into a band index from 0 to
// 3. Row 0 is v near 0, the top in the painters that treat v as a height.
Image fill(int w, int h, int ch, const std::function<Color(float u, float v)>& f) {
    Image img(w, h, ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.set(x, y, f((x + 0.5f) / float(w), (y + 0.5f) / float(h)));
    return img;
}

// Painters of material families.
Image grass(Color a, Color b, uint32_t seed, bool stripes) {
    return fill(128, 128, 3, [=](float u, float v) {
        float n = fractal(u, v, 4, 4, seed);
        float blades = tileNoise(u * 1.0f, v, 64, seed + 5);
        Color c = mixColor(a, b, n);
        // Four bands of 32 rows, light for 0 and 2, dark for 1 and 3. The even count keeps the
        // alternation going when the tile repeats, since dark band 3 then meets light band 0.
        if (stripes) c = shade(c, (int(std::floor(v * 4)) % 2) ? 0.93f : 1.04f);
        return shade(c, 0.9f + 0.2f * blades);
    });
}

Image sandy(Color a, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float n = fractal(u, v, 8, 3, seed), g = tileNoise(u, v, 64, seed + 1);
        return shade(a, 0.85f + 0.15f * n + 0.1f * g);
    });
}

// Four horizontal planks of 32 rows each. The plank index shifts the grain lookup and changes its
// seed, so neighbouring planks do not show the same grain.
Image planks(Color a, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        int plank = int(std::floor(v * 4));
        float grain = tileNoise(u, v * 8 + plank * 0.37f, 8, seed + uint32_t(plank));
        // u * 40 half turns make 20 whole sine cycles across the tile, so this term joins up at
        // the left and right edges. An odd number instead of 40 would leave a visible break there.
        // The grain only bends the phase.
        float ring = 0.5f + 0.5f * std::sin((u * 40 + grain * 6) * 3.14159f);
        float edge = std::fmod(v * 4, 1.0f);
        float k = 0.8f + 0.15f * ring + 0.1f * tileNoise(u, v, 16, seed);
        // Darkens the joint from both sides: with 32 rows per plank, 0.05 catches rows 0 and 1 and
        // 0.95 catches rows 30 and 31, giving a dark line four rows thick between planks.
        if (edge < 0.05f || edge > 0.95f) k *= 0.55f;
        return shade(a, k * (0.92f + 0.08f * float(plank % 2)));
    });
}

// Eight rows of four bricks, 32 by 16 pixels each. Odd rows are shifted by half a brick; the row
// count must stay even so that shifted row 7 meets unshifted row 0 when the tile repeats.
Image bricks(Color a, Color mortar, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float row = v * 8;
        int r = int(std::floor(row));
        float col = u * 4 + (r % 2) * 0.5f;
        // Only the fraction of col is used, so the brick cut by the right edge in a shifted row
        // (col running up to 4.5) continues at the left edge.
        float fu = col - std::floor(col), fv = row - r;
        float n = fractal(u, v, 8, 3, seed);
        // Mortar is drawn on the left and top of each brick only, as the next brick supplies the
        // other two sides. The limits differ because bricks are twice as wide as high: 0.05 of 32
        // pixels and 0.1 of 16 rows both give a joint two pixels thick.
        if (fu < 0.05f || fv < 0.1f) return shade(mortar, 0.9f + 0.2f * n);
        return shade(a, 0.8f + 0.3f * n);
    });
}

Image rock(Color a, Color b, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float n = fractal(u, v, 4, 5, seed);
        // Cracks follow the contour where the noise passes through 0.5; keeping only values within
        // 0.03 of it leaves thin winding lines instead of patches. Widening that limit thickens
        // the cracks.
        float cracks = std::fabs(tileNoise(u, v, 8, seed + 3) - 0.5f) < 0.03f ? 0.6f : 1.0f;
        return shade(mixColor(a, b, n), cracks);
    });
}

// One streak value drives both colour and alpha, so the whiter parts are also the more opaque
// ones: alpha runs from 0.35 to 0.55. The factor 12.566 is two full turns, which lets the diagonal
// streaks meet at the tile edges.
Image glass(Color tint, uint32_t seed) {
    return fill(128, 128, 4, [=](float u, float v) {
        float streak = 0.5f + 0.5f * std::sin((u + v) * 12.566f + tileNoise(u, v, 4, seed) * 3);
        Color c = mixColor(tint, rgb(1, 1, 1), 0.3f * streak);
        c.a = 0.35f + 0.2f * streak;
        return c;
    });
}

Image metal(Color a, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float brushed = tileNoise(u * 1.0f, v, 128, seed) * 0.1f + tileNoise(u, v, 4, seed + 1) * 0.1f;
        // Splits the tile into 2 by 2 plates of 64 pixels, with cu and cv running from -0.5 to 0.5
        // inside each plate. Both have to be beyond 0.4 for a rivet, which puts a bright square in
        // each plate corner.
        float cu = std::fmod(u * 2, 1.0f) - 0.5f, cv = std::fmod(v * 2, 1.0f) - 0.5f;
        float rivet = (std::fabs(cu) > 0.4f && std::fabs(cv) > 0.4f) ? 1.25f : 1.0f;
        // Tests only the low side of each plate, which gives a seam one pixel wide. Where it
        // crosses a rivet both factors apply, 1.25 * 0.6 = 0.75, so the seam still reads as dark.
        float seam = (std::fmod(u * 2, 1.0f) < 0.02f || std::fmod(v * 2, 1.0f) < 0.02f) ? 0.6f : 1.0f;
        return shade(a, (0.85f + brushed) * rivet * seam);
    });
}

Image lava(uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float n = fractal(u, v, 4, 4, seed);
        // The vein is 1 where the noise equals 0.5 and falls to 0 at a distance of 0.125. Halfway,
        // at 0.0625, it is 0.5; with n at 0.5 the mix below becomes 0.45 + 0.2 = 0.65 towards hot.
        float vein = 1.0f - std::min(1.0f, std::fabs(tileNoise(u, v, 6, seed + 2) - 0.5f) * 8);
        Color crust = rgb(0.25f, 0.06f, 0.03f), hot = rgb(1.0f, 0.55f, 0.1f);
        return mixColor(crust, hot, std::min(1.0f, vein * 0.9f + n * 0.4f));
    });
}

// The top left cell has an even sum and gets b. Pass an even number of cells if the image is to
// repeat, otherwise equal colours meet at the tile edges.
Image checker(Color a, Color b, int cells) {
    return fill(128, 128, 3, [=](float u, float v) {
        int k = int(std::floor(u * cells)) + int(std::floor(v * cells));
        return (k % 2) ? a : b;
    });
}

// Alpha-cut leaves: a few pointed leaf shapes on transparency.
Image leaves(Color a, uint32_t seed, bool crown) {
    return fill(128, 128, 4, [=](float u, float v) {
        float n = fractal(u, v, 4, 4, seed);
        // Leaf colour is painted under the transparent pixels as well, so texture filtering along
        // the cut edge blends towards leaf colour rather than black.
        Color c = shade(a, 0.7f + 0.5f * n);
        float cu = u - 0.5f, cv = v - 0.5f;
        float r = std::sqrt(cu * cu + cv * cv);
        float alpha;
        // The crown is a ragged disc whose radius is pulled in from 0.45 by noise. The other shape
        // is an upright leaf: sin(pi * v) closes its half-width at the top and bottom and opens it
        // to about 0.35, times the noise factor, in the middle. Alpha is either 0 or 1, never in
        // between.
        if (crown)
            alpha = (r < 0.45f - 0.15f * tileNoise(u, v, 8, seed + 1)) ? 1.0f : 0.0f;
        else
            alpha = (std::fabs(cu) < 0.35f * std::sin(3.14159f * v) * (0.6f + 0.6f * tileNoise(u, v, 4, seed + 2)))
                        ? 1.0f
                        : 0.0f;
        c.a = alpha;
        return c;
    });
}

Image bark(Color a, uint32_t seed) {
    return fill(128, 128, 3, [=](float u, float v) {
        float n = tileNoise(u * 1.0f, v, 16, seed) * 0.6f + fractal(u, v, 4, 3, seed + 1) * 0.4f;
        // Twelve whole cycles across u make vertical ridges that close at the tile edge. Noise is
        // the only thing varying with v here, and it makes the ridges wander instead of running
        // dead straight.
        float ridge = 0.5f + 0.5f * std::sin(u * 6.2832f * 12 + n * 4);
        return shade(a, 0.6f + 0.3f * ridge + 0.2f * n);
    });
}

Image waterTex(Color deep, Color light, uint32_t seed, int ch) {
    return fill(256, 256, ch, [=](float u, float v) {
        float n = fractal(u, v, 4, 4, seed);
        // Noise is added inside the phase before the multiplication by four turns, so a change of
        // 0.25 in n moves the ripples by one full wavelength. This is what bends the twelve
        // regular waves into water.
        float ripple = 0.5f + 0.5f * std::sin((u * 3 + n) * 6.2832f * 4);
        Color c = mixColor(deep, light, 0.6f * n + 0.3f * ripple);
        c.a = 0.75f;
        return c;
    });
}

Image bunting(Color a, Color b, uint32_t seed) {
    return fill(128, 128, 4, [=](float u, float v) {
        int k = int(std::floor(u * 4));
        Color c = (k % 2) ? a : b;
        float n = tileNoise(u, v, 8, seed);
        c = shade(c, 0.9f + 0.2f * n);
        c.a = 1;
        return c;
    });
}

// Filled by position in palette(), so the order of these 19 fields is part of the contract. As
// they share one type, the compiler accepts two swapped colours without complaint; a new field is
// best added together with a value in each case.
struct Palette {
    Color green, green2, lite, sand, rim, wall, wall2, base, base2, glassTint, metal, path, garden, plant, foliage,
        trunk, river, deco1, deco2;
};

// Any number without its own case, theme 0 included, gets the default colours. A theme added to
// kThemeCount alone would therefore still build, only with the podium's palette.
Palette palette(int theme) {
    switch (theme) {
        case 1:  // sunny park
            return {
                rgb(0.25f, 0.62f, 0.22f), rgb(0.35f, 0.75f, 0.3f),  rgb(0.55f, 0.85f, 0.4f), rgb(0.92f, 0.84f, 0.6f),
                rgb(0.7f, 0.45f, 0.25f),  rgb(0.75f, 0.72f, 0.66f), rgb(0.5f, 0.48f, 0.45f), rgb(0.55f, 0.5f, 0.42f),
                rgb(0.35f, 0.32f, 0.28f), rgb(0.6f, 0.85f, 1.0f),   rgb(0.7f, 0.72f, 0.75f), rgb(0.78f, 0.74f, 0.68f),
                rgb(0.2f, 0.5f, 0.15f),   rgb(0.3f, 0.65f, 0.2f),   rgb(0.2f, 0.55f, 0.18f), rgb(0.45f, 0.3f, 0.18f),
                rgb(0.2f, 0.5f, 0.8f),    rgb(0.95f, 0.2f, 0.2f),   rgb(1.0f, 0.9f, 0.2f)};
        case 2:  // woods
            return {
                rgb(0.18f, 0.45f, 0.15f), rgb(0.28f, 0.55f, 0.2f), rgb(0.45f, 0.7f, 0.3f),  rgb(0.8f, 0.7f, 0.5f),
                rgb(0.45f, 0.3f, 0.18f),  rgb(0.4f, 0.36f, 0.3f),  rgb(0.3f, 0.27f, 0.22f), rgb(0.35f, 0.28f, 0.2f),
                rgb(0.22f, 0.18f, 0.12f), rgb(0.7f, 0.9f, 0.8f),   rgb(0.5f, 0.5f, 0.45f),  rgb(0.5f, 0.42f, 0.3f),
                rgb(0.12f, 0.35f, 0.1f),  rgb(0.25f, 0.5f, 0.15f), rgb(0.1f, 0.4f, 0.12f),  rgb(0.35f, 0.24f, 0.14f),
                rgb(0.25f, 0.45f, 0.5f),  rgb(0.85f, 0.5f, 0.1f),  rgb(0.5f, 0.75f, 0.2f)};
        case 3:  // tiki night
            return {rgb(0.15f, 0.4f, 0.25f),  rgb(0.2f, 0.5f, 0.3f),  rgb(0.35f, 0.6f, 0.4f), rgb(0.85f, 0.78f, 0.55f),
                    rgb(0.5f, 0.35f, 0.2f),   rgb(0.45f, 0.3f, 0.2f), rgb(0.3f, 0.2f, 0.12f), rgb(0.3f, 0.28f, 0.25f),
                    rgb(0.15f, 0.14f, 0.12f), rgb(0.5f, 0.8f, 0.9f),  rgb(0.55f, 0.5f, 0.4f), rgb(0.6f, 0.5f, 0.35f),
                    rgb(0.1f, 0.35f, 0.2f),   rgb(0.2f, 0.55f, 0.3f), rgb(0.1f, 0.45f, 0.2f), rgb(0.4f, 0.28f, 0.15f),
                    rgb(0.1f, 0.3f, 0.5f),    rgb(0.9f, 0.4f, 0.1f),  rgb(0.2f, 0.7f, 0.6f)};
        case 4:  // windmill isles
            return {
                rgb(0.4f, 0.65f, 0.25f),  rgb(0.55f, 0.75f, 0.3f),  rgb(0.65f, 0.85f, 0.45f), rgb(0.95f, 0.88f, 0.62f),
                rgb(0.85f, 0.85f, 0.82f), rgb(0.75f, 0.35f, 0.25f), rgb(0.55f, 0.25f, 0.18f), rgb(0.8f, 0.72f, 0.55f),
                rgb(0.6f, 0.52f, 0.4f),   rgb(0.75f, 0.9f, 1.0f),   rgb(0.6f, 0.62f, 0.66f),  rgb(0.85f, 0.8f, 0.7f),
                rgb(0.35f, 0.6f, 0.2f),   rgb(0.45f, 0.7f, 0.25f),  rgb(0.3f, 0.55f, 0.2f),   rgb(0.5f, 0.35f, 0.2f),
                rgb(0.25f, 0.55f, 0.85f), rgb(0.2f, 0.3f, 0.9f),    rgb(1.0f, 1.0f, 1.0f)};
        case 5:  // fire mountain
            return {
                rgb(0.2f, 0.4f, 0.15f),   rgb(0.3f, 0.45f, 0.18f),  rgb(0.4f, 0.55f, 0.25f),  rgb(0.3f, 0.28f, 0.27f),
                rgb(0.3f, 0.28f, 0.26f),  rgb(0.25f, 0.22f, 0.2f),  rgb(0.15f, 0.13f, 0.12f), rgb(0.2f, 0.17f, 0.15f),
                rgb(0.08f, 0.07f, 0.06f), rgb(1.0f, 0.6f, 0.4f),    rgb(0.45f, 0.42f, 0.4f),  rgb(0.4f, 0.36f, 0.32f),
                rgb(0.15f, 0.3f, 0.1f),   rgb(0.25f, 0.45f, 0.15f), rgb(0.15f, 0.35f, 0.12f), rgb(0.3f, 0.2f, 0.12f),
                rgb(0.9f, 0.35f, 0.05f),  rgb(0.7f, 0.1f, 0.05f),   rgb(0.1f, 0.1f, 0.1f)};
        default:  // podium
            return {rgb(0.3f, 0.6f, 0.3f),  rgb(0.4f, 0.7f, 0.35f),  rgb(0.6f, 0.85f, 0.5f),  rgb(0.9f, 0.85f, 0.6f),
                    rgb(0.85f, 0.7f, 0.2f), rgb(0.9f, 0.9f, 0.92f),  rgb(0.7f, 0.7f, 0.75f),  rgb(0.6f, 0.55f, 0.5f),
                    rgb(0.4f, 0.35f, 0.3f), rgb(0.7f, 0.9f, 1.0f),   rgb(0.8f, 0.8f, 0.85f),  rgb(0.8f, 0.75f, 0.7f),
                    rgb(0.2f, 0.5f, 0.2f),  rgb(0.3f, 0.6f, 0.25f),  rgb(0.25f, 0.55f, 0.2f), rgb(0.45f, 0.3f, 0.18f),
                    rgb(0.2f, 0.5f, 0.8f),  rgb(0.9f, 0.15f, 0.15f), rgb(0.95f, 0.8f, 0.1f)};
    }
}

void addCourseTextures(std::vector<TextureJob>& jobs) {
    for (int theme = 0; theme < kThemeCount; ++theme) {
        Palette p = palette(theme);
        // Painters get seeds s + 1 to s + 17 and add at most 5 themselves before calling the
        // noise, so steps of 100 keep the themes apart. Changing an offset repaints that material
        // in each theme.
        uint32_t s = uint32_t(theme) * 100u;
        // Called on the spot, so capturing jobs and theme by reference is fine here. The painters
        // passed in are stored for later and copy p, s and theme with [=].
        auto add = [&](Surface surf, Format f, std::function<Image()> paint) {
            jobs.push_back({"textures/" + courseMaterial(theme, surf), f, std::move(paint)});
        };
        add(Surface::Green, Format::Jpg, [=] { return grass(p.green, p.green2, s + 1, true); });
        add(Surface::LiteGreen, Format::Jpg, [=] { return grass(p.lite, p.green2, s + 2, false); });
        add(Surface::Sand, Format::Jpg, [=] { return sandy(p.sand, s + 3); });
        // Theme 4 is the exception with masonry rims, using its second wall colour as mortar; the
        // other themes get planks from the same seed.
        add(Surface::Rim, Format::Jpg,
            [=] { return theme == 4 ? bricks(p.rim, p.wall2, s + 4) : planks(p.rim, s + 4); });
        add(Surface::Wall, Format::Jpg, [=] { return bricks(p.wall, p.wall2, s + 5); });
        add(Surface::Base, Format::Jpg, [=] { return rock(p.base, p.base2, s + 6); });
        add(Surface::Glass, Format::Png, [=] { return glass(p.glassTint, s + 7); });
        // The format also decides the file extension, so theme 4's metal ends up as .tga while the
        // other themes have .jpg. Code that loads the material has to look for the matching name.
        add(Surface::Metal, theme == 4 ? Format::Tga : Format::Jpg, [=] { return metal(p.metal, s + 8); });
        add(Surface::Lava, Format::Jpg, [=] { return lava(s + 9); });
        add(Surface::Trampo, Format::Jpg,
            [=] { return checker(rgb(0.9f, 0.15f, 0.15f), rgb(0.95f, 0.95f, 0.95f), 4); });
        add(Surface::Path, theme == 1 ? Format::Tga : Format::Jpg,
            [=] { return bricks(p.path, shade(p.path, 0.6f), s + 10); });
        add(Surface::Garden, Format::Jpg, [=] { return grass(p.garden, p.green, s + 11, false); });
        add(Surface::Plant, Format::Png, [=] { return leaves(p.plant, s + 12, false); });
        add(Surface::Foliage, Format::Png, [=] { return leaves(p.foliage, s + 13, true); });
        add(Surface::Trunk, Format::Jpg, [=] { return bark(p.trunk, s + 14); });
        add(Surface::River, Format::Png, [=] { return waterTex(shade(p.river, 0.6f), p.river, s + 15, 4); });
        add(Surface::Water, Format::Png,
            [=] { return waterTex(shade(p.river, 0.5f), shade(p.river, 1.2f), s + 16, 4); });
        add(Surface::Deco, Format::Png, [=] { return bunting(p.deco1, p.deco2, s + 17); });
    }
}

// Two gradients that meet at v = 0.5, where both yield the horizon colour, so there is no step
// between them. The clouds argument scales how white the clouds get; 0 skips them.
Image sky(Color top, Color horizon, Color low, uint32_t seed, float clouds) {
    return fill(512, 256, 3, [=](float u, float v) {
        // v 0 is the top of the dome, 0.5 the horizon.
        Color c = v < 0.5f ? mixColor(top, horizon, v * 2) : mixColor(horizon, low, (v - 0.5f) * 2);
        if (v < 0.5f && clouds > 0) {
            // Halving v matches the image's 2 to 1 shape: one pixel is 1/512 of the noise in both
            // directions, so clouds are not squashed.
            float n = fractal(u, v * 0.5f, 4, 5, seed);
            // Only noise above 0.5 makes cloud, and v * 2 fades it out towards the zenith. With n
            // = 0.7, clouds = 0.9 and v = 0.4 the white share is 0.2 * 2 * 0.9 * 0.8 = 0.288.
            float k = std::max(0.0f, n - 0.5f) * 2 * clouds * (v * 2);
            c = mixColor(c, rgb(1, 1, 1), std::min(1.0f, k));
        }
        return c;
    });
}

Image ballSkin(Color base, Color stripe) {
    return fill(128, 64, 3, [=](float u, float v) {
        bool band = std::fabs(v - 0.5f) < 0.08f;
        float du = std::fmod(u * 4, 1.0f) - 0.5f, dv = v - 0.5f;
        // The ellipse reaches 0.1 in du and 0.05 in dv. As du counts quarters of the 128 pixel
        // width, both come to 3.2 pixels, so the dots are round in the image. They fit inside the
        // band, whose half-height is 0.08, and are painted over it.
        bool dot = du * du * 4 + dv * dv * 16 < 0.04f;
        Color c = band ? stripe : base;
        if (dot) c = rgb(1, 1, 1);
        return shade(c, 0.9f + 0.1f * tileNoise(u, v, 16, 7));
    });
}

// A 9-frame flame strip: frame f covers u from f/9 to (f+1)/9; the flame
// stands on the bottom edge, black elsewhere (drawn additively).
Image flameStrip() {
    const int frame = 128;
    return fill(frame * 9, frame, 3, [=](float u, float v) {
        // The upper limit keeps a product that rounds up to 9 from opening a tenth frame.
        int f = std::min(8, int(u * 9));
        float fu = u * 9 - float(f) - 0.5f;  // -0.5..0.5 across the frame
        float h = 1.0f - v;                  // 0 at the bottom
        // The step of 0.698 is a ninth of a full turn, so the sway after frame 8 leads back into
        // frame 0 when the strip loops. It is multiplied by h again below, which holds the foot of
        // the flame still while the tip moves.
        float sway = 0.08f * std::sin(f * 0.698f + h * 5);
        float width = 0.32f * (1.0f - h) * (0.8f + 0.2f * tileNoise(float(f) / 9, h, 4, 91));
        float d = std::fabs(fu - sway * h);
        float flick = tileNoise(u * 2, h * 2 - float(f) * 0.11f, 8, 93);
        // Brightness falls linearly from the flame's centre line to its edge. The width shrinks to
        // nothing at the top, and the floor of 0.01 keeps the division finite there.
        float k = std::max(0.0f, 1.0f - d / std::max(0.01f, width)) * (1.0f - h * 0.9f) * (0.7f + 0.5f * flick);
        k = std::min(1.0f, k * 1.6f);
        // Rising powers of k cool the colour as it dims: k = 1 gives (1, 0.8, 0.3), while k = 0.5
        // gives (0.5, 0.2, 0.0375), a dark red. Where k is 0 the pixel is black and adds nothing.
        return rgb(k, k * k * 0.8f, k * k * k * 0.3f);
    });
}

// The photo frame: an opaque border around a fully transparent centre.
Image photoFrame() {
    return fill(512, 512, 4, [](float u, float v) {
        float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
        const float border = 0.06f, bottom = 0.16f;
        // The border is 0.06 wide on three sides and 0.16 at the bottom, about 31 and 82 pixels of
        // 512. The edge test further down darkens only the outermost three pixels.
        bool inside = u > border && u < 1 - border && v > border && v < 1 - bottom;
        if (inside) return rgb(1, 1, 1, 0);
        Color paper = rgb(0.97f, 0.96f, 0.92f);
        paper = shade(paper, 0.94f + 0.06f * tileNoise(u, v, 32, 5));
        if (edge < 0.006f) paper = shade(paper, 0.8f);
        return paper;
    });
}

// Fades from the centre to nothing at the middle of each side. With four channels the fade goes
// into alpha and the colour stays constant; otherwise the blob is mixed into white. The exponent
// shapes the falloff: halfway out, 0.3 still leaves 0.81 while 1.5 leaves 0.35.
Image radialBlob(int size, Color c, float hardness, int ch) {
    return fill(size, size, ch, [=](float u, float v) {
        float d = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f)) * 2;
        // Corners lie further out than 1, so the clamp has to come before pow: a negative base
        // with a fractional exponent would give NaN.
        float a = std::max(0.0f, 1.0f - d);
        a = std::pow(a, hardness);
        Color k = c;
        if (ch == 4)
            k.a = a * c.a;
        else
            k = mixColor(rgb(1, 1, 1), c, a);
        return k;
    });
}

// Eight particle cells side by side: puff, drop, ring, splash, dark smoke,
// spark, glow, confetti.
Image particleStrip() {
    return fill(1024, 128, 4, [](float u, float v) {
        int cell = std::min(7, int(u * 8));
        // Each cell is 128 pixels square and gets its own coordinates from -1 to 1. The round
        // shapes reach zero alpha by r = 1, so they do not spill into the neighbouring cell.
        float cu = (u * 8 - float(cell)) * 2 - 1, cv = v * 2 - 1;
        float r = std::sqrt(cu * cu + cv * cv);
        float a = 0;
        Color c = rgb(1, 1, 1);
        switch (cell) {
            case 0: a = std::max(0.0f, 1 - r) * (0.6f + 0.4f * tileNoise(u, v, 16, 3)); break;
            case 1:
                a = std::max(0.0f, 1 - r * 1.6f);
                c = rgb(0.8f, 0.9f, 1);
                break;
            // Peaks at radius 0.75 and is gone 0.125 to either side, so the ring spans 0.625 to
            // 0.875 and stays clear of the cell border.
            case 2: a = std::max(0.0f, 1 - std::fabs(r - 0.75f) * 8); break;
            case 3:
                a = std::max(0.0f, 1 - r) * (0.5f + 0.5f * tileNoise(u, v, 32, 4));
                c = rgb(0.85f, 0.95f, 1);
                break;
            case 4:
                a = std::max(0.0f, 1 - r) * (0.5f + 0.5f * tileNoise(u, v, 16, 5));
                c = rgb(0.3f, 0.3f, 0.3f);
                break;
            case 5:
                a = std::pow(std::max(0.0f, 1 - r), 3.0f);
                c = rgb(1, 0.95f, 0.7f);
                break;
            case 6: a = std::pow(std::max(0.0f, 1 - r), 2.0f); break;
            default: a = (std::fabs(cu) < 0.5f && std::fabs(cv) < 0.3f) ? 1.0f : 0.0f; break;
        }
        c.a = a;
        return c;
    });
}

// Eight plant sprites standing on the bottom edge.
Image plantStrip() {
    return fill(1024, 128, 4, [](float u, float v) {
        int cell = std::min(7, int(u * 8));
        float cu = (u * 8 - float(cell)) - 0.5f, h = 1 - v;
        float a = 0;
        Color c = rgb(0.25f + 0.05f * float(cell % 3), 0.55f + 0.05f * float(cell % 2), 0.2f);
        for (int blade = 0; blade < 5; ++blade) {
            // Blades fan out from the middle, more widely in later cells. The extreme is an outer
            // blade of cell 7: lean 0.384 at height 0.84 gives an offset of 0.32, still within the
            // cell's half-width of 0.5. Raising these factors can cut blades off at the cell edge.
            float lean = (float(blade) - 2) * 0.08f * (1 + 0.2f * float(cell));
            float x = lean * h;
            float w = 0.05f * (1 - h);
            if (std::fabs(cu - x) < w && h < 0.6f + 0.08f * float((blade + cell) % 4)) a = 1;
        }
        // Odd cells carry a flower patch. It comes after the blades because it replaces the colour
        // for the whole pixel, blades included.
        if (cell % 2 == 1 && h > 0.45f && h < 0.6f && std::fabs(cu) < 0.1f) {
            a = 1;
            c = cell == 3 ? rgb(1, 0.9f, 0.2f) : rgb(0.95f, 0.3f, 0.4f);
        }
        c.a = a;
        return c;
    });
}

Image treeBlobs() {
    // Columns 0.25 wide: a round tree shadow at 0, a palm star at 0.25.
    return fill(512, 128, 4, [](float u, float v) {
        // Columns 2 and 3 match neither branch below and stay fully transparent.
        int col = int(u * 4);
        float cu = (u * 4 - float(col)) * 2 - 1, cv = v * 2 - 1;
        float r = std::sqrt(cu * cu + cv * cv);
        float a = 0;
        if (col == 0)
            a = std::max(0.0f, 1 - r) * 0.8f;
        else if (col == 1) {
            float ang = std::atan2(cv, cu);
            // Six arms: the allowed radius swings between 0.3 in the gaps and 0.95 at the tips.
            // The multiplier must be a whole number, or the star would show a break where atan2
            // jumps from pi to -pi.
            float arm = 0.5f + 0.5f * std::cos(ang * 6);
            a = (r < 0.3f + 0.65f * arm) ? 0.7f * (1 - r) : 0;
        }
        return rgb(0, 0, 0, std::max(0.0f, a));
    });
}

void addPropTextures(std::vector<TextureJob>& jobs) {
    auto j = [&](std::string path, Format f, std::function<Image()> paint) {
        jobs.push_back({std::move(path), f, std::move(paint)});
    };
    // Skies (dome: top of the image is the zenith).
    j("textures/sky1", Format::Jpg,
      [] { return sky(rgb(0.25f, 0.5f, 0.95f), rgb(0.75f, 0.9f, 1), rgb(0.5f, 0.7f, 0.9f), 11, 0.9f); });
    j("textures/forest", Format::Jpg,
      [] { return sky(rgb(0.35f, 0.6f, 0.9f), rgb(0.8f, 0.9f, 0.85f), rgb(0.15f, 0.3f, 0.12f), 12, 0.6f); });
    j("textures/skytiki", Format::Jpg,
      [] { return sky(rgb(0.02f, 0.03f, 0.12f), rgb(0.2f, 0.15f, 0.35f), rgb(0.05f, 0.05f, 0.1f), 13, 0.15f); });
    j("textures/sky4", Format::Jpg,
      [] { return sky(rgb(0.3f, 0.55f, 0.95f), rgb(0.95f, 0.92f, 0.75f), rgb(0.8f, 0.8f, 0.6f), 14, 0.7f); });
    j("textures/sky5", Format::Jpg,
      [] { return sky(rgb(0.2f, 0.1f, 0.08f), rgb(0.75f, 0.35f, 0.15f), rgb(0.2f, 0.1f, 0.05f), 15, 0.4f); });
    j("textures/water1", Format::Png, [] { return waterTex(rgb(0.05f, 0.3f, 0.55f), rgb(0.3f, 0.65f, 0.85f), 21, 4); });
    j("textures/water2", Format::Png,
      [] { return waterTex(rgb(0.05f, 0.25f, 0.25f), rgb(0.25f, 0.5f, 0.45f), 22, 4); });
    j("textures/water3", Format::Png, [] { return waterTex(rgb(0.02f, 0.08f, 0.2f), rgb(0.1f, 0.25f, 0.45f), 23, 4); });
    // Markers and elements.
    j("textures/teemark", Format::Png, [] { return radialBlob(128, rgb(1, 1, 0.6f, 0.8f), 0.6f, 4); });
    j("textures/cupmark", Format::Png, [] { return radialBlob(128, rgb(0.6f, 1, 1, 0.9f), 0.8f, 4); });
    j("textures/pole", Format::Jpg, [] { return checker(rgb(0.95f, 0.95f, 0.95f), rgb(0.9f, 0.1f, 0.1f), 2); });
    j("textures/cube", Format::Jpg, [] { return checker(rgb(0.8f, 0.8f, 0.8f), rgb(0.4f, 0.4f, 0.4f), 4); });
    j("textures/leaf", Format::Png, [] { return leaves(rgb(0.8f, 0.45f, 0.1f), 31, false); });
    j("textures/beachball", Format::Jpg, [] {
        return fill(128, 64, 3, [](float u, float) {
            // The local table is static, so it is built once and not for each pixel; C++ makes
            // that first initialisation safe between threads. Entry i colours the i-th sixth of
            // the width over the full height.
            static const Color c[] = {rgb(1, 0.2f, 0.2f), rgb(1, 1, 1), rgb(0.2f, 0.4f, 1),
                                      rgb(1, 0.9f, 0.2f), rgb(1, 1, 1), rgb(0.2f, 0.8f, 0.3f)};
            return c[std::min(5, int(u * 6))];
        });
    });
    // File names count from 1 while the tables count from 0. Both tables need an entry for each k,
    // so the loop limit and the two lists have to grow together.
    for (int k = 1; k <= 6; ++k) {
        static const Color base[] = {rgb(1, 1, 1),       rgb(1, 0.85f, 0.1f),    rgb(0.2f, 0.5f, 1),
                                     rgb(1, 0.3f, 0.3f), rgb(0.3f, 0.85f, 0.3f), rgb(0.8f, 0.4f, 1)};
        static const Color band[] = {rgb(0.9f, 0.2f, 0.2f), rgb(0.2f, 0.2f, 0.2f), rgb(1, 1, 1),
                                     rgb(1, 1, 0.4f),       rgb(0.1f, 0.3f, 0.1f), rgb(1, 1, 1)};
        // Copied into locals so that the stored painter can capture the two colours by value, as k
        // is gone by the time it runs.
        Color b = base[k - 1], s = band[k - 1];
        j("textures/ball" + std::to_string(k), Format::Jpg, [b, s] { return ballSkin(b, s); });
    }
    j("textures/stone1", Format::Jpg, [] { return rock(rgb(0.45f, 0.42f, 0.4f), rgb(0.25f, 0.22f, 0.2f), 41); });
    j("textures/tiki", Format::Jpg, [] { return bark(rgb(0.55f, 0.38f, 0.22f), 42); });
    j("textures/tono", Format::Jpg, [] { return planks(rgb(0.5f, 0.32f, 0.18f), 43); });
    j("textures/wings", Format::Png, [] {
        return fill(128, 128, 4, [](float u, float v) {
            // Folding u around the centre makes the two wings mirror images in outline. The cu >
            // 0.05 test leaves a transparent gap of six pixels between them.
            float cu = std::fabs(u - 0.5f) * 2, cv = v * 2 - 1;
            float a = (cu * cu + cv * cv * 0.6f < 0.9f && cu > 0.05f) ? 1.0f : 0.0f;
            Color c = mixColor(rgb(1, 0.6f, 0.1f), rgb(0.2f, 0.2f, 0.6f), tileNoise(u, v, 8, 44));
            c.a = a;
            return c;
        });
    });
    j("textures/glow", Format::Png, [] { return radialBlob(64, rgb(0.8f, 1, 0.4f, 1), 1.5f, 4); });
    j("textures/plate", Format::Jpg, [] { return metal(rgb(0.6f, 0.55f, 0.5f), 45); });
    j("textures/windmill", Format::Jpg, [] { return planks(rgb(0.85f, 0.8f, 0.7f), 46); });
    j("textures/plane", Format::Jpg, [] { return checker(rgb(0.85f, 0.2f, 0.15f), rgb(0.95f, 0.95f, 0.9f), 2); });
    j("textures/star", Format::Jpg,
      [] { return fill(64, 64, 3, [](float u, float v) { return rgb(1, 0.85f + 0.15f * v, 0.2f + 0.2f * u); }); });
    j("textures/cover", Format::Png, [] { return radialBlob(128, rgb(0.6f, 0.3f, 1, 0.8f), 0.3f, 4); });
    j("textures/propeller", Format::Jpg, [] { return metal(rgb(0.75f, 0.78f, 0.8f), 47); });
    j("textures/canon", Format::Jpg, [] { return metal(rgb(0.25f, 0.25f, 0.28f), 48); });
    j("textures/canon2", Format::Jpg, [] { return metal(rgb(0.55f, 0.4f, 0.2f), 49); });
    j("textures/bumper", Format::Jpg, [] { return checker(rgb(1, 0.4f, 0.1f), rgb(1, 0.9f, 0.2f), 4); });
    j("textures/trampoline", Format::Jpg, [] { return checker(rgb(0.15f, 0.15f, 0.8f), rgb(0.9f, 0.9f, 0.9f), 8); });
    j("textures/crate", Format::Jpg, [] { return planks(rgb(0.7f, 0.55f, 0.3f), 50); });
    j("textures/crate2", Format::Jpg, [] { return planks(rgb(0.45f, 0.3f, 0.15f), 51); });
    j("textures/inflatable", Format::Jpg, [] { return checker(rgb(0.2f, 0.8f, 0.3f), rgb(1, 0.9f, 0.3f), 2); });
    j("textures/ring", Format::Jpg, [] { return checker(rgb(1, 0.3f, 0.3f), rgb(1, 1, 1), 4); });
    j("textures/volcano", Format::Jpg, [] { return rock(rgb(0.3f, 0.25f, 0.22f), rgb(0.6f, 0.2f, 0.05f), 52); });
    // The flame strip, water and fog images (the characters' skins are
    // painted with their meshes).
    j("textures/flame", Format::Jpg, [] { return flameStrip(); });
    j("textures/simplewater", Format::Png,
      [] { return waterTex(rgb(0.05f, 0.3f, 0.5f), rgb(0.4f, 0.7f, 0.9f), 55, 4); });
    j("textures/fog", Format::Png,
      [] { return fill(256, 256, 4, [](float u, float v) { return rgb(1, 1, 1, 0.6f * fractal(u, v, 4, 4, 56)); }); });
    j("interface/photofilter", Format::Png, [] { return photoFrame(); });
    // Ground-shadow pieces.
    // White with a soft alpha: the composer tints it black for shadows and
    // pale yellow for light spots.
    j("shadows/ballblob", Format::Png, [] { return radialBlob(64, rgb(1, 1, 1, 0.8f), 1.2f, 4); });
    j("shadows/ballshadow", Format::Jpg, [] { return fill(512, 512, 3, [](float, float) { return rgb(1, 1, 1); }); });
    // Cloud shadows: dark where a cloud passes, transparent elsewhere, so the
    // composer lays them over the picture.
    j("shadows/clouds", Format::Png, [] {
        return fill(256, 256, 4, [](float u, float v) {
            float n = fractal(u, v, 4, 5, 61);
            // Cover starts at n = 0.45 and is full from 0.85 on, but alpha never exceeds 0.5. For
            // n = 0.65 it is 0.5 * 0.2 * 2.5 = 0.25.
            return rgb(0, 0, 0, 0.5f * std::min(1.0f, std::max(0.0f, n - 0.45f) * 2.5f));
        });
    });
    j("shadows/particles", Format::Png, [] { return particleStrip(); });
    j("shadows/plantesparticles", Format::Png, [] { return plantStrip(); });
    j("shadows/treeblob", Format::Png, [] { return treeBlobs(); });
    j("shadows/shademenu", Format::Jpg, [] {
        return fill(256, 256, 3,
                    [](float u, float v) { return rgb(0.85f + 0.15f * fractal(u, v, 4, 3, 62), 0.9f, 0.85f); });
    });
    j("textures/artifi", Format::Jpg, [] {
        return fill(256, 256, 3, [](float u, float v) {
            return mixColor(rgb(1, 0.8f, 0.3f), rgb(1, 0.3f, 0.6f), fractal(u, v, 4, 3, 63));
        });
    });
}

// The order of this list decides which images share a task and a task number; it has no effect on
// the file names or on the pictures.
std::vector<TextureJob> textureJobs() {
    std::vector<TextureJob> jobs;
    addCourseTextures(jobs);
    addPropTextures(jobs);
    return jobs;
}

}  // namespace

// Only queues work. The tasks hold the job list through a shared pointer, so it outlives this
// function and goes away with the last closure. They only read it, which lets them run side by
// side. Thirty jobs, for example, would give groups starting at 0, 12 and 24, the last with six
// images.
void addTextureTasks(TaskList& tasks) {
    // Group the images into a few tasks so that threads stay busy without
    // one task per tiny file.
    auto jobs = std::make_shared<std::vector<TextureJob>>(textureJobs());
    constexpr size_t perTask = 12;
    for (size_t first = 0; first < jobs->size(); first += perTask) {
        tasks.push_back({"textures/" + std::to_string(first / perTask), [jobs, first](const Output& out) {
                             // perTask needs no capture because only its value enters the sum.
                             // Handing it to std::min directly would bind a reference to it and
                             // require one.
                             for (size_t i = first; i < std::min(jobs->size(), first + perTask); ++i) {
                                 const TextureJob& job = (*jobs)[i];
                                 // The image lives for one pass of the loop, so a task holds a
                                 // single decoded picture at a time.
                                 Image img = job.paint();
                                 // There is no default branch: a new Format value needs its own
                                 // case here, or its images would be painted and then not written.
                                 switch (job.format) {
                                     case Format::Jpg: out.write("data/" + job.path + ".jpg", encodeJpeg(img)); break;
                                     case Format::Png: out.write("data/" + job.path + ".png", encodePng(img)); break;
                                     case Format::Tga: out.write("data/" + job.path + ".tga", encodeTga(img)); break;
                                 }
                             }
                         }});
    }
}

}  // namespace datagen
