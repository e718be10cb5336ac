// Bakes a hole's shadow and water-light images from its OBJ text: the top
// surface as a height map, a march toward the sun for the cast shadows, a
// little darkening at the foot of walls, then a soft blur.
#include "HoleShadows.h"
#include "Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace datagen {

namespace {

constexpr int kSize = 256;           // the composer stretches it over its 512 pixels
constexpr double kWorld = 100;       // the image spans -100..100
constexpr double kFileScale = 0.25;  // the game reads hole files at this scale
constexpr float kNone = -std::numeric_limits<float>::infinity();

struct Tri {
    double x[3], y[3], z[3];
};

// Groups that cast no shadow: markers, water, the sky, camera hints.
bool castsShadow(const std::string& group) {
    static const char* const skip[] = {"start",         "hole",     "emiter_",     "add_",        "beachball",
                                       "crabe",         "feuille",  "tree_shadow", "palm_shadow", "papillon",
                                       "parrot",        "fakehole", "water",       "river",       "hicamera",
                                       "superhicamera", "sky"};
    for (const char* s : skip)
        if (group.compare(0, std::char_traits<char>::length(s), s) == 0) return false;
    return true;
}

std::vector<Tri> readTriangles(const std::string& text) {
    std::vector<std::array<double, 3>> v(1);
    std::vector<Tri> tris;
    std::istringstream in(text);
    std::string line, group;
    bool casts = true;
    while (std::getline(in, line)) {
        if (line.compare(0, 2, "v ") == 0) {
            std::array<double, 3> p{};
            std::sscanf(line.c_str() + 2, "%lf %lf %lf", &p[0], &p[1], &p[2]);
            for (double& c : p) c *= kFileScale;
            v.push_back(p);
        } else if (line.compare(0, 2, "g ") == 0) {
            group = line.substr(2);
            casts = castsShadow(group);
        } else if (line.compare(0, 2, "f ") == 0 && casts) {
            std::istringstream f(line.substr(2));
            std::vector<long> idx;
            std::string corner;
            while (f >> corner) idx.push_back(std::strtol(corner.c_str(), nullptr, 10));
            for (size_t k = 1; k + 1 < idx.size(); ++k) {
                const long c[3] = {idx[0], idx[k], idx[k + 1]};
                Tri t;
                bool ok = true;
                for (int j = 0; j < 3; ++j) {
                    if (c[j] < 1 || c[j] >= long(v.size())) {
                        ok = false;
                        break;
                    }
                    t.x[j] = v[size_t(c[j])][0];
                    t.y[j] = v[size_t(c[j])][1];
                    t.z[j] = v[size_t(c[j])][2];
                }
                if (ok) tris.push_back(t);
            }
        }
    }
    return tris;
}

double texelToWorld(double i) { return -kWorld + 2 * kWorld * (i + 0.5) / kSize; }
double worldToTexel(double w) { return (w + kWorld) / (2 * kWorld) * kSize - 0.5; }

// The highest surface over each texel centre.
std::vector<float> heightMap(const std::vector<Tri>& tris) {
    std::vector<float> h(size_t(kSize) * kSize, kNone);
    for (const Tri& t : tris) {
        double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
        for (int j = 0; j < 3; ++j) {
            lo[0] = std::min(lo[0], t.x[j]);
            hi[0] = std::max(hi[0], t.x[j]);
            lo[1] = std::min(lo[1], t.z[j]);
            hi[1] = std::max(hi[1], t.z[j]);
        }
        const double area = (t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (t.x[2] - t.x[0]) * (t.z[1] - t.z[0]);
        const int c0 = std::max(0, int(std::ceil(worldToTexel(lo[0])))),
                  c1 = std::min(kSize - 1, int(std::floor(worldToTexel(hi[0]))));
        const int r0 = std::max(0, int(std::ceil(worldToTexel(lo[1])))),
                  r1 = std::min(kSize - 1, int(std::floor(worldToTexel(hi[1]))));
        if (std::fabs(area) < 1e-9) {
            // An upright face: its top edge still stands over the texels it crosses.
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    float& cell = h[size_t(r) * kSize + size_t(c)];
                    cell = std::max(cell, float(std::max({t.y[0], t.y[1], t.y[2]})));
                }
            continue;
        }
        for (int r = r0; r <= r1; ++r) {
            const double z = texelToWorld(r);
            for (int c = c0; c <= c1; ++c) {
                const double x = texelToWorld(c);
                const double w1 = ((x - t.x[0]) * (t.z[2] - t.z[0]) - (t.x[2] - t.x[0]) * (z - t.z[0])) / area;
                const double w2 = ((t.x[1] - t.x[0]) * (z - t.z[0]) - (x - t.x[0]) * (t.z[1] - t.z[0])) / area;
                const double w0 = 1 - w1 - w2;
                if (w0 < -1e-6 || w1 < -1e-6 || w2 < -1e-6) continue;
                const float y = float(w0 * t.y[0] + w1 * t.y[1] + w2 * t.y[2]);
                float& cell = h[size_t(r) * kSize + size_t(c)];
                cell = std::max(cell, y);
            }
        }
    }
    return h;
}

// Light reaching each texel: 1 in the sun, less in cast shadow and at the
// foot of walls.
std::vector<float> sunlight(const std::vector<float>& h) {
    // The sun stands high in the south-west: shadows fall toward +x, -z.
    const double sx = -0.55, sz = 0.45, rise = 0.9;  // per texel walked toward the sun
    const double texel = 2 * kWorld / kSize;
    std::vector<float> light(h.size(), 1.0f);
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            const float y0 = h[size_t(r) * kSize + size_t(c)];
            if (y0 == kNone) continue;
            double lit = 1;
            for (int k = 1; k < 60; ++k) {
                const int cc = int(std::lround(c + sx * k)), rr = int(std::lround(r + sz * k));
                if (cc < 0 || rr < 0 || cc >= kSize || rr >= kSize) break;
                const double ray = y0 + rise * texel * k;
                const float y = h[size_t(rr) * kSize + size_t(cc)];
                if (y != kNone && y > ray + 0.05) {
                    lit = 0.55;
                    break;
                }
                if (ray > 40) break;
            }
            // Walls close by keep some of the sky's light away.
            int higher = 0, seen = 0;
            for (int dr = -3; dr <= 3; dr += 3)
                for (int dc = -3; dc <= 3; dc += 3) {
                    const int rr = r + dr, cc = c + dc;
                    if (rr < 0 || cc < 0 || rr >= kSize || cc >= kSize) continue;
                    ++seen;
                    const float y = h[size_t(rr) * kSize + size_t(cc)];
                    if (y != kNone && y > y0 + 0.8f) ++higher;
                }
            const double occlusion = seen ? 1 - 0.35 * double(higher) / seen : 1;
            light[size_t(r) * kSize + size_t(c)] = float(lit * occlusion);
        }
    return light;
}

// A box blur along one axis: `step` 1 across rows, kSize down columns.
std::vector<float> blurAlong(const std::vector<float>& in, int radius, int step) {
    std::vector<float> out(in.size());
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            const int along = step == 1 ? c : r;
            double s = 0;
            for (int d = -radius; d <= radius; ++d) {
                const int k = std::clamp(along + d, 0, kSize - 1);
                s += in[step == 1 ? size_t(r) * kSize + size_t(k) : size_t(k) * kSize + size_t(c)];
            }
            out[size_t(r) * kSize + size_t(c)] = float(s / (2 * radius + 1));
        }
    return out;
}

std::vector<float> blur(const std::vector<float>& in, int radius) {
    return blurAlong(blurAlong(in, radius, 1), radius, kSize);
}

// Light on the sea: brightest along the platform's foot, fading outward.
std::vector<float> waterLight(const std::vector<float>& h) {
    std::vector<float> land(h.size(), 0.0f);
    for (size_t i = 0; i < h.size(); ++i) land[i] = h[i] != kNone ? 1.0f : 0.0f;
    std::vector<float> near = blur(blur(land, 4), 4);
    std::vector<float> lum(h.size(), 0.0f);
    for (size_t i = 0; i < h.size(); ++i) lum[i] = land[i] > 0 ? 0.0f : std::min(1.0f, near[i] * 1.6f) * 0.35f;
    return lum;
}

Image grey(const std::vector<float>& v, int size) {
    // Down to the image size by averaging.
    const int step = kSize / size;
    Image img(size, size, 3);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            double s = 0;
            for (int dr = 0; dr < step; ++dr)
                for (int dc = 0; dc < step; ++dc) s += v[size_t(r * step + dr) * kSize + size_t(c * step + dc)];
            const float k = float(s / (step * step));
            img.set(c, r, Color{k, k, k, 1});
        }
    return img;
}

}  // namespace

void writeHoleShadows(const Output& out, int theme, int hole, const std::string& objText) {
    const std::vector<float> h = heightMap(readTriangles(objText));
    const std::string folder = "data/shadows/theme" + std::to_string(theme) + "/";
    out.write(folder + "hole" + std::to_string(hole) + ".jpg", encodeJpeg(grey(blur(sunlight(h), 1), kSize), 88));
    out.write(folder + "water" + std::to_string(hole) + "Luminance.jpg", encodeJpeg(grey(waterLight(h), 128), 85));
}

}  // namespace datagen
