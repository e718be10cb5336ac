// The course movies ("./data/video/%i.mp4", one per course): a flight over
// the course's first hole drawn as a map, looking from the tee towards the
// cup and closing in on a ball that rolls along the lanes into the cup. The
// course-choice page plays them on its cards, 128 by 512 pixels.
#include "Common.h"
#include "Course.h"

#include "platform/Movie.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace datagen {

HoleDesign designHole(int theme, int hole, Vec2* centre);

namespace {

constexpr int kWidth = 128, kHeight = 512;
constexpr int kFps = 15;
constexpr int kFrames = 60;       // four seconds
constexpr double kRollEnd = 0.8;  // the share of the movie the ball rolls

struct Rgb {
    double r, g, b;
};
Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

struct Palette {
    Rgb sea, shore, rim, garden, block;
};

Palette paletteFor(int theme) {
    switch (theme) {
        case 2: return {{20, 90, 110}, {60, 150, 150}, {150, 110, 70}, {30, 90, 35}, {110, 105, 95}};
        case 3: return {{20, 120, 170}, {90, 200, 210}, {240, 225, 180}, {50, 130, 50}, {150, 140, 120}};
        case 4: return {{15, 50, 120}, {50, 110, 180}, {230, 230, 235}, {40, 110, 45}, {120, 120, 130}};
        case 5: return {{60, 20, 15}, {150, 50, 20}, {70, 60, 60}, {60, 70, 40}, {60, 55, 55}};
        default: return {{25, 80, 160}, {70, 150, 210}, {245, 245, 240}, {40, 120, 40}, {130, 130, 135}};
    }
}

Rgb floorColour(Floor f) {
    switch (f) {
        case Floor::Green: return {60, 170, 60};
        case Floor::LiteGreen: return {120, 200, 90};
        case Floor::Sand: return {225, 205, 140};
        case Floor::Lava: return {240, 90, 20};
        case Floor::Glass: return {170, 220, 235};
        case Floor::Metal: return {150, 155, 165};
        case Floor::Trampo: return {210, 70, 170};
        case Floor::Path: return {200, 180, 150};
    }
    return {60, 170, 60};
}

double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a;
    double len2 = ab.x * ab.x + ab.z * ab.z;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.z - a.z) * ab.z) / len2, 0.0, 1.0) : 0;
    return length(p - (a + ab * t));
}

// The floor of the lane piece nearest to p, patches on top.
Floor floorAt(const HoleDesign& d, Vec2 p) {
    Floor f = Floor::Green;
    double best = 1e18;
    for (const Area& a : d.areas) {
        double dist = length(p - a.c) - a.r;
        if (dist < best) best = dist, f = a.floor;
    }
    for (const Segment& s : d.segments) {
        double dist = segmentDistance(p, s.a, s.b) - s.halfWidth;
        if (dist < best) best = dist, f = s.floor;
    }
    for (const Patch& q : d.patches)
        if (length(p - q.c) < q.r) f = q.floor;
    return f;
}

// The hole drawn once, one map cell a unit, with the sea cells marked so
// that each picture can make its waves move.
class HoleMap {
public:
    HoleMap(const HoleDesign& d, const Palette& pal, Vec2 lo, Vec2 hi) : lo_(lo) {
        w_ = int(hi.x - lo.x) + 1;
        h_ = int(hi.z - lo.z) + 1;
        cells_.resize(size_t(w_) * size_t(h_));
        sea_.resize(cells_.size());
        for (int j = 0; j < h_; ++j)
            for (int i = 0; i < w_; ++i) {
                Vec2 p{lo.x + i, lo.z + j};
                double dist = laneDistance(d, p);
                Rgb c;
                double sea = 0;
                if (dist < 0) {
                    c = inBlock(d, p) ? pal.block : floorColour(floorAt(d, p));
                    // Higher ground catches more light; stripes like a mown lawn.
                    double lift = std::clamp(0.9 + 0.006 * floorHeight(d, p), 0.75, 1.15);
                    double stripe = (int(std::floor((p.x + p.z) / 12)) & 1) ? 1.0 : 0.94;
                    c = scale(c, lift * stripe);
                } else if (dist < d.rimWidth) {
                    c = pal.rim;
                } else if (inGarden(d, p)) {
                    c = scale(pal.garden, 0.9 + 0.1 * std::sin(p.x * 0.7) * std::sin(p.z * 0.6));
                } else {
                    // Shallow water near the course, deep further out.
                    double t = std::clamp((dist - d.rimWidth) / 40, 0.0, 1.0);
                    c = mix(pal.shore, pal.sea, t);
                    sea = 1;
                }
                cells_[size_t(j) * size_t(w_) + size_t(i)] = c;
                sea_[size_t(j) * size_t(w_) + size_t(i)] = sea;
            }
    }

    // Bilinear look-up at world point p; outside the map, open sea.
    Rgb at(Vec2 p, const Palette& pal, double* seaShare) const {
        double x = p.x - lo_.x, z = p.z - lo_.z;
        int i = int(std::floor(x)), j = int(std::floor(z));
        if (i < 0 || j < 0 || i + 1 >= w_ || j + 1 >= h_) {
            *seaShare = 1;
            return pal.sea;
        }
        double fx = x - i, fz = z - j;
        auto cell = [&](int a, int b) { return size_t(j + b) * size_t(w_) + size_t(i + a); };
        Rgb top = mix(cells_[cell(0, 0)], cells_[cell(1, 0)], fx);
        Rgb bottom = mix(cells_[cell(0, 1)], cells_[cell(1, 1)], fx);
        double seaTop = sea_[cell(0, 0)] + (sea_[cell(1, 0)] - sea_[cell(0, 0)]) * fx;
        double seaBottom = sea_[cell(0, 1)] + (sea_[cell(1, 1)] - sea_[cell(0, 1)]) * fx;
        *seaShare = seaTop + (seaBottom - seaTop) * fz;
        return mix(top, bottom, fz);
    }

private:
    Vec2 lo_;
    int w_ = 0, h_ = 0;
    std::vector<Rgb> cells_;
    std::vector<double> sea_;
};

// The ball's road: the tee, along each lane in turn, the cup.
std::vector<Vec2> ballPath(const HoleDesign& d) {
    std::vector<Vec2> path{d.tee};
    for (const Segment& s : d.segments)
        if (length(s.a - path.back()) < 1) path.push_back(s.b);
    path.push_back(d.cup);
    return path;
}

Vec2 pointAlong(const std::vector<Vec2>& path, double frac) {
    double total = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) total += length(path[i + 1] - path[i]);
    double want = std::clamp(frac, 0.0, 1.0) * total;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        double l = length(path[i + 1] - path[i]);
        if (want <= l && l > 0) return path[i] + (path[i + 1] - path[i]) * (want / l);
        want -= l;
    }
    return path.back();
}

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

void writeCourseMovie(const Output& out, int theme) {
    Vec2 centre;
    const HoleDesign d = designHole(theme, 1, &centre);
    const Palette pal = paletteFor(theme);
    const std::vector<Vec2> path = ballPath(d);

    // The view looks from the tee towards the cup: "up" on the card is that
    // way, and the whole hole fits at the start.
    Vec2 up = normalized(d.cup - d.tee);
    if (length(d.cup - d.tee) < 1) up = {0, 1};
    const Vec2 right{up.z, -up.x};
    double minU = 1e18, maxU = -1e18, minR = 1e18, maxR = -1e18;
    auto extend = [&](Vec2 p, double r) {
        double u = p.x * up.x + p.z * up.z, s = p.x * right.x + p.z * right.z;
        minU = std::min(minU, u - r), maxU = std::max(maxU, u + r);
        minR = std::min(minR, s - r), maxR = std::max(maxR, s + r);
    };
    for (const Segment& s : d.segments) {
        extend(s.a, s.halfWidth + d.rimWidth);
        extend(s.b, s.halfWidth + d.rimWidth);
    }
    for (const Area& a : d.areas) extend(a.c, a.r + d.rimWidth);
    const double fitScale = std::max((maxU - minU) / (kHeight - 24), (maxR - minR) / (kWidth - 12));
    const Vec2 fitCentre = up * ((minU + maxU) / 2) + right * ((minR + maxR) / 2);
    // The map reaches as far as the widest view can see.
    const double reach = fitScale * kHeight * 0.6;
    const HoleMap map(d, pal, fitCentre - Vec2{reach, reach}, fitCentre + Vec2{reach, reach});

    const std::string rel = "data/video/" + std::to_string(theme) + ".mp4";
    const std::filesystem::path file = std::filesystem::path(out.root()) / rel;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string why;
    auto writer = MovieWriter::Create(file.string().c_str(), kWidth, kHeight, kFps, &why);
    if (!writer) throw std::runtime_error("cannot write " + rel + ": " + why);

    std::vector<unsigned char> frame(size_t(kWidth) * kHeight * 4);
    for (int f = 0; f < kFrames; ++f) {
        const double t = double(f) / kFps;
        const double roll = smoothstep(double(f) / (kFrames * kRollEnd));
        const Vec2 ball = pointAlong(path, roll);
        // Close in on the ball: from the whole hole to 2.5 times nearer.
        const double zoom = 1 + 1.5 * smoothstep(double(f) / (kFrames * 0.6));
        const double unit = fitScale / zoom;
        const Vec2 eye = fitCentre + (ball - fitCentre) * (1 - 1 / zoom);
        // Past the cup the ball sinks: it shrinks away.
        const double sink = std::clamp((double(f) / kFrames - kRollEnd) / 0.1, 0.0, 1.0);
        const double ballR = 2.2 * (1 - sink);
        const double flagWave = std::sin(t * 6);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double sx = (x + 0.5 - kWidth / 2.0) * unit, sy = (kHeight / 2.0 - y - 0.5) * unit;
                const Vec2 p = eye + right * sx + up * sy;
                double seaShare = 0;
                Rgb c = map.at(p, pal, &seaShare);
                if (seaShare > 0) {
                    double wave = 0.5 + 0.5 * std::sin(p.x * 0.15 + t * 2.4) * std::sin(p.z * 0.12 - t * 1.7);
                    c = mix(c, scale(c, 1.25), wave * wave * 0.6 * seaShare);
                }
                // The cup, its flag (a pole's shadow and a red cloth), the
                // ball with its shadow.
                const double toCup = length(p - d.cup);
                if (toCup < 3.2) c = toCup < 2.6 ? Rgb{15, 15, 15} : Rgb{235, 235, 235};
                const Vec2 flagTop = d.cup + Vec2{6, 8};
                if (segmentDistance(p, d.cup, flagTop) < 0.5) c = scale(c, 0.4);
                const Vec2 rel = p - flagTop;
                if (rel.x > 0 && rel.x < 9 && rel.z > -3 + flagWave * rel.x * 0.15 &&
                    rel.z < 2 + flagWave * rel.x * 0.15)
                    c = {220, 30, 30};
                if (ballR > 0.1) {
                    if (length(p - (ball + Vec2{1.2, 1.2})) < ballR) c = scale(c, 0.55);
                    const double toBall = length(p - ball);
                    if (toBall < ballR) c = mix(Rgb{255, 255, 255}, Rgb{170, 170, 180}, toBall / ballR);
                }
                unsigned char* px = &frame[(size_t(y) * kWidth + size_t(x)) * 4];
                px[0] = 255;
                px[1] = static_cast<unsigned char>(std::clamp(c.r, 0.0, 255.0));
                px[2] = static_cast<unsigned char>(std::clamp(c.g, 0.0, 255.0));
                px[3] = static_cast<unsigned char>(std::clamp(c.b, 0.0, 255.0));
            }
        if (!writer->AddFrame(frame.data())) throw std::runtime_error("cannot encode " + rel);
    }
    if (!writer->Finish()) throw std::runtime_error("cannot finish " + rel);
}

}  // namespace

void addMovieTasks(TaskList& tasks) {
    for (int theme = 1; theme <= 5; ++theme)
        tasks.push_back(
            {"video/" + std::to_string(theme), [theme](const Output& out) { writeCourseMovie(out, theme); }});
}

}  // namespace datagen
