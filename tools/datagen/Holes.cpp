// The 90 holes of the five courses ("./data/objects/theme%i/hole%d.obj") and
// the podium scene ("theme0/hole0.obj"). Each hole is laid out from a seeded
// generator: a path of lane segments from the tee to a round green, whose
// length and number of turns follow the hole's par, with the course's own
// elements placed along it. Sizes are file units (4 per world unit).
#include "Course.h"
#include "HoleShadows.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace datagen {

namespace {

// clang-format off
const int kParTable[5][18] = {
    {3, 2, 3, 2, 2, 2, 3, 4, 3, 3, 2, 2, 3, 5, 3, 3, 2, 4},
    {3, 3, 3, 3, 3, 3, 5, 5, 3, 3, 2, 4, 3, 3, 3, 2, 3, 5},
    {2, 2, 3, 2, 3, 3, 4, 3, 3, 3, 3, 4, 2, 4, 3, 3, 3, 3},
    {3, 3, 2, 3, 2, 3, 3, 2, 3, 2, 4, 4, 4, 3, 3, 3, 3, 3},
    {2, 2, 3, 3, 2, 2, 3, 2, 3, 2, 3, 3, 3, 2, 2, 3, 3, 3},
};
// clang-format on

// Elements a hole can carry; each course cycles through its own list.
enum class Feature {
    Sand,
    Bumper,
    Fan,
    VerticalFan,
    SpinWall,
    FakeHole,
    BeachBall,
    Crate,
    Butterflies,
    WaterJet,
    Decals,
    GlassBridge,
    Bank,
    Ramp,
    MetalRamp,
    RingFloat,
    PalmFloat,
    HighCamera,
    SuperHighCamera,
    Trampoline,
    Leaves,
    Waterfall,
    SpinPlate,
    Fireflies,
    Plane,
    Canon,
    Tiki,
    Flames,
    Parrot,
    Ghost,
    Octopus,
    Glare,
    FireEmitter,
    Blocks,
    WindmillX,
    WindmillZ,
    Crabs,
    Lava,
    LavaEmitter,
    Smoke,
    Boulders,
    VolcanoPart,
    Lift
};

std::vector<Feature> courseFeatures(int theme) {
    using F = Feature;
    switch (theme) {
        case 1:
            return {F::Sand,      F::Bumper,      F::Fan,        F::SpinWall, F::FakeHole,    F::BeachBall,
                    F::Crate,     F::Butterflies, F::WaterJet,   F::Decals,   F::GlassBridge, F::Bank,
                    F::RingFloat, F::HighCamera,  F::Trampoline, F::Blocks};
        case 2:
            return {F::Leaves,    F::Ramp,        F::Waterfall, F::SpinPlate, F::Butterflies, F::Fireflies,
                    F::Plane,     F::VerticalFan, F::Bumper,    F::Decals,    F::MetalRamp,   F::SuperHighCamera,
                    F::PalmFloat, F::Sand,        F::Bank,      F::Blocks};
        case 3:
            return {F::Tiki,        F::Flames, F::Fireflies, F::Parrot,      F::Ghost,      F::Octopus,  F::Glare,
                    F::FireEmitter, F::Sand,   F::Bumper,    F::GlassBridge, F::Trampoline, F::FakeHole, F::Bank};
        case 4:
            return {F::WindmillX, F::WindmillZ, F::Crabs,   F::BeachBall, F::PalmFloat, F::RingFloat, F::Fan,
                    F::Sand,      F::Plane,     F::Octopus, F::Decals,    F::Bank,      F::MetalRamp, F::HighCamera};
        default:
            return {F::Lava,  F::LavaEmitter, F::Smoke, F::Boulders,  F::VolcanoPart, F::Crate,       F::Canon, F::Tiki,
                    F::Ghost, F::Flames,      F::Lift,  F::MetalRamp, F::FireEmitter, F::VerticalFan, F::Blocks};
    }
}

bool needsAxisAligned(Feature f) {
    return f == Feature::WindmillX || f == Feature::WindmillZ || f == Feature::SpinWall || f == Feature::SpinPlate ||
           f == Feature::Lift;
}

struct Layout {
    std::vector<Vec2> pts;
    double halfWidth = 12;
    double greenR = 26;
};

// A green with the turning wall in its middle: the wall's arms reach 60.
constexpr double kGreenArenaR = 88;
// A bumper stands in the middle of a bay beside the lane: it throws every
// ball within 15 units across the ground straight away from it, so no wall
// may lie that near (a ball would be pinned there), and a ball on the lane's
// middle line passes out of its reach; one that strays toward it is sent
// back across.
constexpr double kBumperBay = 12, kBumperBayR = 22;

double pointSegDist(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 ab = b - a, ap = p - a;
    double l2 = ab.x * ab.x + ab.z * ab.z;
    double t = l2 > 0 ? std::max(0.0, std::min(1.0, (ap.x * ab.x + ap.z * ab.z) / l2)) : 0;
    return length(p - (a + ab * t));
}

double segSegDist(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    return std::min(std::min(pointSegDist(a, c, d), pointSegDist(b, c, d)),
                    std::min(pointSegDist(c, a, b), pointSegDist(d, a, b)));
}

class HoleMaker {
public:
    HoleMaker(int theme, int hole, int par, uint64_t seed) : theme_(theme), hole_(hole), par_(par), rng_(seed) {}

    HoleDesign make(const std::vector<Feature>& features) {
        features_ = features;
        axisAligned_ = std::any_of(features.begin(), features.end(), needsAxisAligned);
        for (int attempt = 0; attempt < 200; ++attempt) {
            d_ = HoleDesign();
            double shrink = 1.0 - 0.003 * attempt;
            if (!layout(shrink)) continue;
            build();
            if (fits()) return d_;
        }
        throw std::runtime_error("no layout fits for hole " + std::to_string(hole_));
    }

private:
    bool layout(double shrink) {
        static const double lengths[6] = {0, 0, 150, 220, 300, 380};
        int turns = par_ == 2 ? rng_.integer(0, 1) : par_ - 2 + rng_.integer(0, 1);
        int segs = turns + 1;
        double total = lengths[par_] * rng_.range(0.9, 1.1) * shrink;
        lay_.halfWidth = rng_.range(10, 13);
        lay_.greenR = rng_.range(24, 30);
        lay_.pts = {{0, 0}};
        double heading = 0;
        for (int s = 0; s < segs; ++s) {
            if (s > 0) {
                double turn = rng_.chance(0.5) ? 90 : 45;
                heading += rng_.chance(0.5) ? turn : -turn;
            }
            double len = total / segs * rng_.range(0.8, 1.2);
            len = std::max(len, 60.0);
            double a = heading * kPi / 180;
            lay_.pts.push_back(lay_.pts.back() + Vec2{std::cos(a), std::sin(a)} * len);
        }
        // Lanes that are not neighbours keep apart, and the green stays clear
        // of every lane but the last.
        double gap = 2 * (lay_.halfWidth + 6) + 12;
        for (size_t i = 0; i + 1 < lay_.pts.size(); ++i)
            for (size_t j = i + 2; j + 1 < lay_.pts.size(); ++j)
                if (segSegDist(lay_.pts[i], lay_.pts[i + 1], lay_.pts[j], lay_.pts[j + 1]) < gap) return false;
        Vec2 end = lay_.pts.back();
        for (size_t i = 0; i + 2 < lay_.pts.size(); ++i)
            if (pointSegDist(end, lay_.pts[i], lay_.pts[i + 1]) < lay_.greenR + lay_.halfWidth + 20) return false;
        if (pointSegDist(lay_.pts[0], lay_.pts[lay_.pts.size() - 2], end) < lay_.greenR + 30 && lay_.pts.size() > 2)
            return false;
        return true;
    }

    // Point and direction at a fraction of the path's length.
    std::pair<Vec2, Vec2> along(double frac) const {
        double total = 0;
        for (size_t i = 0; i + 1 < lay_.pts.size(); ++i) total += length(lay_.pts[i + 1] - lay_.pts[i]);
        double want = frac * total;
        for (size_t i = 0; i + 1 < lay_.pts.size(); ++i) {
            double l = length(lay_.pts[i + 1] - lay_.pts[i]);
            if (want <= l || i + 2 == lay_.pts.size()) {
                Vec2 dir = normalized(lay_.pts[i + 1] - lay_.pts[i]);
                return {lay_.pts[i] + dir * std::min(want, l), dir};
            }
            want -= l;
        }
        return {lay_.pts.back(), {1, 0}};
    }

    static Vec2 side(Vec2 dir) { return {-dir.z, dir.x}; }

    void item(const std::string& kw, Vec2 p, Vec2 dir, double y = 0, bool absolute = false) {
        d_.items.push_back({kw, p, dir, y, absolute});
    }

    // A spot out in the sea at least `clear` from any ground.
    bool seaSpot(double clear, Vec2* out) {
        Vec2 c = centre();
        for (int k = 0; k < 72; ++k) {
            double a = (k * 47 % 360) * kPi / 180;
            for (double r = 60; r < 390; r += 20) {
                Vec2 p = c + Vec2{std::cos(a), std::sin(a)} * r;
                if (length(p - c) + clear > 385) break;
                if (laneDistance(d_, p) > clear + d_.rimWidth && !nearGarden(p, clear)) {
                    *out = p;
                    return true;
                }
            }
        }
        return false;
    }

    bool nearGarden(Vec2 p, double clear) const {
        for (const Garden& g : d_.gardens)
            if (length(p - g.c) < g.r + clear) return true;
        for (const SeaThing& s : sea_)
            if (length(p - s.c) < s.r + clear) return true;
        return false;
    }

    Vec2 centre() const {
        double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
        for (Vec2 p : lay_.pts) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minZ = std::min(minZ, p.z);
            maxZ = std::max(maxZ, p.z);
        }
        return {(minX + maxX) / 2, (minZ + maxZ) / 2};
    }

    void build() {
        d_.theme = theme_;
        d_.comment =
            "course " + std::to_string(theme_) + ", hole " + std::to_string(hole_) + ", par " + std::to_string(par_);
        switch (theme_) {
            case 2: d_.greenGroup = "coli_green_fairway"; break;
            case 3: d_.borderGroup = "coli_border_side"; break;
            case 5:
                d_.baseGroup = "coli_shaded_base";
                d_.pathGroup = "coli_shaded_path";
                break;
            default: break;
        }
        sea_.clear();
        locked_.clear();
        mills_.clear();
        seaMills_.clear();
        millPlaced_.clear();
        arenaSeg_ = -1;
        arena_ = false;
        bays_.clear();
        gardenCursor_ = 0;
        const double y0 = 8;
        double y = y0;
        const size_t n = lay_.pts.size() - 1;
        for (size_t i = 0; i < n; ++i) {
            Segment s;
            s.a = lay_.pts[i];
            s.b = lay_.pts[i + 1];
            s.halfWidth = lay_.halfWidth;
            s.y0 = y;
            d_.segments.push_back(s);
        }
        d_.tee = lay_.pts[0];
        d_.teeDir = normalized(lay_.pts[1] - lay_.pts[0]);
        d_.areas.push_back({d_.tee, lay_.halfWidth + 4, y0, Floor::LiteGreen});
        // Features first (they may change the segments' heights and floors).
        int count = std::max(1, par_ - 1);
        for (int k = 0; k < count; ++k) apply(features_[size_t(k)]);
        // Heights follow the rises in order.
        y = y0;
        for (Segment& s : d_.segments) {
            s.y0 = y;
            y += s.rise;
        }
        Vec2 end = lay_.pts.back();
        greenArea_ = d_.areas.size();
        d_.areas.push_back({end, lay_.greenR, y, Floor::Green});
        Vec2 lastDir = normalized(end - lay_.pts[n - 1]);
        double off = rng_.range(0, lay_.greenR - 12);
        double ang = rng_.range(-80, 80) * kPi / 180;
        Vec2 cupDir{lastDir.x * std::cos(ang) - lastDir.z * std::sin(ang),
                    lastDir.x * std::sin(ang) + lastDir.z * std::cos(ang)};
        Vec2 cup = end + cupDir * off;
        // The cup sits in the middle of its grid cell.
        cup = {std::floor(cup.x / 4) * 4 + 2, std::floor(cup.z / 4) * 4 + 2};
        d_.cup = cup;
        item("start", d_.tee, d_.teeDir);
        item("hole", cup, lastDir);
        // Stars for the star game: along the path, never on the cup.
        for (int k = 0; k < 3; ++k) {
            auto [p, dir] = along(0.3 + 0.25 * k);
            item("add_Star", p + side(dir) * (rng_.range(-0.5, 0.5) * lay_.halfWidth), dir, 4);
        }
        // Elements that add ground come before the gardens, so that no
        // planted bed or decoration ends up on them.
        auto addsGround = [](Feature f) {
            return f == Feature::SpinWall || f == Feature::Canon || f == Feature::Bumper || f == Feature::Tiki;
        };
        for (int k = 0; k < count; ++k)
            if (addsGround(features_[size_t(k)])) late(features_[size_t(k)]);
        gardens();
        for (int k = 0; k < count; ++k)
            if (!addsGround(features_[size_t(k)])) late(features_[size_t(k)]);
        keepBumpersOffPatches();
        if (!axisAligned_) d_.rotation = rng_.range(0, 360);
        // The cup needs a whole lane cell around it.
        auto cellClear = [&](Vec2 c) {
            for (int k = 0; k < 4; ++k) {
                Vec2 q = c + Vec2{(k & 1) ? 2.0 : -2.0, (k & 2) ? 2.0 : -2.0} * 2.0;
                if (laneDistance(d_, q) > -2 || inBlock(d_, q)) return false;
            }
            return true;
        };
        if (!cellClear(d_.cup)) {
            Vec2 e = lay_.pts.back();
            d_.cup =
                arena_ && arenaSeg_ < 0 ? arenaCup() : Vec2{std::floor(e.x / 4) * 4 + 2, std::floor(e.z / 4) * 4 + 2};
            for (Item& it : d_.items)
                if (it.keyword == "hole") it.pos = d_.cup;
        }
    }

    // A round bay of radius `r` beside a level, straight stretch of lane, for
    // an element that would block the lane: its middle lies `middle` beyond
    // the lane's edge, `*at` lies `out` beyond it. Corners stay clear, and
    // the bay lies on the outer side of the turn that ends its stretch:
    // balls cut across the inner side. False when no stretch has room.
    bool baySpot(double middle, double r, double out, Vec2* at, Vec2* outward) {
        const double hw = lay_.halfWidth;
        const Vec2 end = lay_.pts.back();
        for (size_t i = 0; i < d_.segments.size(); ++i) {
            const Segment& seg = d_.segments[i];
            const double len = length(seg.b - seg.a);
            if (locked_.count(i) || int(i) == arenaSeg_ || seg.rise != 0 || seg.bank != 0 || seg.floor != Floor::Green)
                continue;
            const Vec2 dir = normalized(seg.b - seg.a);
            double sgn = (i + bays_.size()) % 2 ? 1 : -1;
            if (i + 1 < d_.segments.size()) {
                const Vec2 next = normalized(d_.segments[i + 1].b - d_.segments[i + 1].a);
                const Vec2 s = side(dir);
                sgn = s.x * next.x + s.z * next.z > 0 ? -1 : 1;
            }
            for (double along : {0.5 * len, 0.35 * len, 0.65 * len}) {
                if (along < r + lay_.halfWidth + 4 || len - along < r + lay_.halfWidth + 4) continue;
                const Vec2 p = seg.a + dir * along;
                const Vec2 c = p + side(dir) * (sgn * (hw + middle));
                bool clear =
                    length(p - d_.tee) > r + 12 && length(p - end) > lay_.greenR + r + 4 && length(c - d_.cup) > 80;
                for (const Area& b : bays_) clear = clear && length(b.c - c) > b.r + r + 16;
                if (!clear) continue;
                d_.areas.push_back({c, r, seg.y0, Floor::Green});
                bays_.push_back(d_.areas.back());
                *at = p + side(dir) * (sgn * (hw + out));
                *outward = side(dir) * sgn;
                return true;
            }
        }
        return false;
    }

    // The cup of a green that holds the turning wall: in the open ring
    // beyond the arms' reach, straight across from where the lane comes in.
    Vec2 arenaCup() const {
        Vec2 out = lay_.pts.back() + along(0.99).second * (kGreenArenaR - 12);
        return {std::floor(out.x / 4) * 4 + 2, std::floor(out.z / 4) * 4 + 2};
    }

    // A bumper hits a ball near it at every step: on sand, which brakes the
    // ball at every contact, the ball would never get out of its reach.
    void keepBumpersOffPatches() {
        auto onPatch = [&](const Item& it) {
            if (it.keyword != "add_Bumper") return false;
            for (const Patch& p : d_.patches)
                if (length(it.pos - p.c) < p.r + 20) return true;
            return false;
        };
        d_.items.erase(std::remove_if(d_.items.begin(), d_.items.end(), onPatch), d_.items.end());
    }

    struct SeaThing {
        Vec2 c;
        double r;
    };

    // The segment a height feature changes: the middle one unless a flat
    // element already holds it.
    Segment& freeSegment() {
        auto& segs = d_.segments;
        for (size_t k = 0; k < segs.size(); ++k) {
            size_t i = (segs.size() / 2 + k) % segs.size();
            if (!locked_.count(i) && length(segs[i].b - segs[i].a) >= 110) return segs[i];
        }
        spare_ = Segment();
        return spare_;
    }

    void apply(Feature f) {
        using F = Feature;
        auto& segs = d_.segments;
        if (f == F::WindmillX || f == F::WindmillZ) {
            bool aboutX = f == F::WindmillX;
            for (size_t i = 0; i < segs.size(); ++i) {
                Vec2 dir = normalized(segs[i].b - segs[i].a);
                bool alongX = std::fabs(dir.x) > 0.99, alongZ = std::fabs(dir.z) > 0.99;
                if (!locked_.count(i) && ((aboutX && alongX) || (!aboutX && alongZ)) &&
                    length(segs[i].b - segs[i].a) > 70) {
                    locked_.insert(i);
                    mills_.push_back({i, aboutX});
                    return;
                }
            }
            seaMills_.push_back(aboutX);
            return;
        }
        if (f == F::SpinWall) {
            for (size_t i = 0; i < segs.size(); ++i)
                if (!locked_.count(i) && length(segs[i].b - segs[i].a) > 150) {
                    locked_.insert(i);
                    arenaSeg_ = int(i);
                    return;
                }
            return;
        }
        Segment& mid = freeSegment();
        switch (f) {
            case F::Bank: mid.bank = rng_.chance(0.5) ? 0.35 : -0.35; break;
            case F::Ramp: mid.rise = rng_.chance(0.6) ? 14 : -6; break;
            case F::MetalRamp:
                mid.rise = 12;
                mid.floor = Floor::Metal;
                break;
            case F::GlassBridge:
                mid.floor = Floor::Glass;
                mid.halfWidth = std::min(mid.halfWidth, 10.0);
                break;
            default: break;
        }
    }

    // Elements placed once the ground is known.
    void late(Feature f) {
        using F = Feature;
        Vec2 end = lay_.pts.back();
        auto [mp, md] = along(0.5);
        double hw = lay_.halfWidth;
        switch (f) {
            case F::Sand:
                // Sand brakes a ball at every contact, and a ball that stops on
                // it hardly gets out: the traps lie along the lane's sides, off
                // its middle line and off the green, where a ball rests near the
                // cup.
                for (double frac : {0.65, 0.35}) {
                    auto [p, dir] = along(frac);
                    const double sgn = frac > 0.5 ? 1 : -1;
                    d_.patches.push_back({p + side(dir) * (sgn * hw * 0.75), hw * 0.4, Floor::Sand});
                }
                break;
            case F::Lava: {
                auto [p, dir] = along(0.55);
                d_.patches.push_back({p + side(dir) * (hw * 0.55), hw * 0.5, Floor::Lava});
                item("emiter_lava", p + side(dir) * (hw * 0.55), dir, 1);
                break;
            }
            case F::LavaEmitter: {
                auto [p, dir] = along(0.3);
                d_.patches.push_back({p - side(dir) * (hw * 0.6), hw * 0.4, Floor::Lava});
                item("emiter_lava", p - side(dir) * (hw * 0.6), dir, 1);
                break;
            }
            case F::Bumper: {
                // On the green a bumper would throw balls off the cup: each
                // stands in a bay of its own beside the lane.
                for (int k = 0; k < 2; ++k) {
                    Vec2 at, out;
                    if (!baySpot(kBumperBay, kBumperBayR, kBumperBay, &at, &out)) break;
                    item("add_Bumper", at, {1, 0});
                }
                break;
            }
            case F::Fan: {
                // A fan blows 120 units far in a cone 30 degrees either side: it
                // stands halfway along a straight stretch and blows across it,
                // away from the side where the neighbouring stretches lie, so
                // that it never blows along a lane (a ball could not roll
                // against it).
                const Segment* best = nullptr;
                double bestScore = -1e9, bestSgn = 1;
                for (size_t i = 0; i < d_.segments.size(); ++i) {
                    const Segment& seg = d_.segments[i];
                    const Vec2 dir = normalized(seg.b - seg.a), s = side(dir);
                    double before = 0, after = 0;
                    if (i > 0) {
                        const Vec2 prev = normalized(d_.segments[i - 1].b - d_.segments[i - 1].a);
                        before = -(s.x * prev.x + s.z * prev.z);
                    }
                    if (i + 1 < d_.segments.size()) {
                        const Vec2 next = normalized(d_.segments[i + 1].b - d_.segments[i + 1].a);
                        after = s.x * next.x + s.z * next.z;
                    }
                    // Blow away from the next stretch first: the ball heads there.
                    const double sgn = after > 0.1 ? -1 : after < -0.1 ? 1 : before > 0.1 ? -1 : 1;
                    const bool clash = sgn * before > 0.1 || sgn * after > 0.1;
                    const double score = length(seg.b - seg.a) - (clash ? 1000 : 0);
                    if (score > bestScore) {
                        bestScore = score;
                        best = &seg;
                        bestSgn = sgn;
                    }
                }
                const Vec2 dir = normalized(best->b - best->a), blow = side(dir) * bestSgn;
                item("add_ventiloo", (best->a + best->b) * 0.5 - blow * (hw - 4), blow, 8);
                break;
            }
            case F::VerticalFan: item("add_verti_ventiloo", mp + side(md) * (hw * 0.3), md); break;
            case F::SpinWall: {
                // A round arena with a turning wall: it needs 15 world units of
                // open floor around its hinge.
                if (arenaSeg_ < 0) {
                    // On the green itself: the wall's arms sweep 60 units about
                    // its middle and push any ball there before them, so the
                    // green grows into an arena with an open ring beyond their
                    // reach, and the cup lies in that ring across from the lane.
                    item("add_Y_Wall", end, along(0.99).second, 0);
                    d_.areas[greenArea_].r = std::max(d_.areas[greenArea_].r, kGreenArenaR);
                    arena_ = true;
                    d_.cup = arenaCup();
                    for (Item& it : d_.items)
                        if (it.keyword == "hole") it.pos = d_.cup;
                    break;
                }
                const Segment& s = d_.segments[size_t(arenaSeg_)];
                Vec2 p = (s.a + s.b) * 0.5;
                d_.areas.push_back({p, 68, s.y0, Floor::Green});
                arena_ = true;
                item("add_Y_Wall", p, normalized(s.b - s.a));
                break;
            }
            case F::FakeHole: {
                auto [p, dir] = along(0.8);
                item("fakehole", p + side(dir) * (hw * 0.4), dir);
                break;
            }
            case F::BeachBall:
                item("beachball", end + side(along(0.99).second) * (lay_.greenR * 0.6), {1, 0}, 2);
                break;
            case F::Crate: {
                auto [p, dir] = along(0.45);
                item("add_box", p + side(dir) * (hw * 0.5), dir, 2);
                break;
            }
            case F::VolcanoPart: {
                auto [p, dir] = along(0.7);
                item("add_volcanopart", p - side(dir) * (hw * 0.4), dir, 2);
                break;
            }
            case F::Butterflies:
                for (int k = 0; k < 3; ++k) item("papillon", along(0.2 + 0.3 * k).first, {1, 0}, 48);
                break;
            case F::Fireflies:
                for (int k = 0; k < 3; ++k) item("add_firefly", along(0.25 + 0.25 * k).first, {1, 0}, 44);
                break;
            case F::Leaves:
                for (int k = 0; k < 4; ++k) item("feuille", along(0.15 + 0.2 * k).first, {1, 0}, 60);
                break;
            case F::Decals: item("add_plante", along(0.35).first, {1, 0}); break;
            case F::HighCamera: item("hicamera", d_.tee, d_.teeDir); break;
            case F::SuperHighCamera: item("superhicamera", d_.tee, d_.teeDir); break;
            case F::Trampoline: {
                // The trampoline throws the ball about 59 world units along its
                // heading (its flight is damped): it stands where the green lies
                // that far away.
                Vec2 best{};
                bool found = false;
                for (double frac = 0.05; frac < 0.9; frac += 0.01) {
                    Vec2 p = along(frac).first;
                    double dist = length(end - p);
                    if (dist > 228 && dist < 244 && length(p - d_.tee) > 24) {
                        best = p;
                        found = true;
                        break;
                    }
                }
                // A hole too short for it gets none: the ball would fly past
                // the green into the sea.
                if (!found) break;
                d_.patches.push_back({best, 6, Floor::Trampo});
                item("add_Trampo", best, end - best);
                break;
            }
            case F::Canon: {
                // In an alcove beside the lane, aimed at the green, whose far
                // side gets a tall backstop to catch the shot.
                auto [p, dir] = along(0.3);
                Vec2 alcove = p + side(dir) * (hw + 10);
                d_.areas.push_back({alcove, 12, floorHeight(d_, p + side(dir) * hw), Floor::Path});
                item("add_canon", alcove, end - alcove);
                Vec2 back = end + normalized(end - alcove) * lay_.greenR;
                d_.wallZones.push_back({back, lay_.greenR * 1.2, 140});
                break;
            }
            case F::Tiki: {
                // A tiki is as wide as the lane (6 units across, 9 on course 5):
                // it stands in a bay, where a ball that strays knocks it about.
                Vec2 at, out;
                if (baySpot(4, 16, theme_ == 5 ? 10 : 7, &at, &out)) item("add_tiki", at, out, 6);
                break;
            }
            case F::Crabs:
                for (int k = 0; k < 2; ++k)
                    item("crabe", end + Vec2{std::cos(k * 2.5), std::sin(k * 2.5)} * (lay_.greenR * 0.6), {1, 0}, 1);
                break;
            case F::Blocks: {
                // Two walled posts guarding the green's mouth.
                auto [p, dir] = along(0.97);
                for (int s = -1; s <= 1; s += 2) {
                    Vec2 c = p + side(dir) * (s * lay_.greenR * 0.45) + dir * 6;
                    if (length(c - d_.cup) > 16 && length(c - d_.tee) > 30) d_.blocks.push_back({c, 5});
                }
                break;
            }
            case F::WindmillX:
            case F::WindmillZ: {
                // A windmill's sails sweep across a straight lane: the hub stands
                // high above the lane's middle, with low walls where the sails
                // pass so they turn freely. A course without such a lane has its
                // sails turning over the sea.
                bool aboutX = f == F::WindmillX;
                for (const auto& [seg, ax] : mills_)
                    if (ax == aboutX && !millPlaced_[seg]) {
                        millPlaced_[seg] = true;
                        const Segment& s = d_.segments[seg];
                        Vec2 hub = (s.a + s.b) * 0.5;
                        item(aboutX ? "add_Y_SPlate" : "add_X_SPlate", hub, normalized(s.b - s.a),
                             theme_ == 5 ? 70 : 61.2);
                        d_.wallZones.push_back({hub, 10, 1.6});
                        return;
                    }
                Vec2 spot;
                if (seaSpot(70, &spot)) {
                    sea_.push_back({spot, 70});
                    item(aboutX ? "add_Y_SPlate" : "add_X_SPlate", spot, {1, 0}, 64, true);
                }
                break;
            }
            case F::SpinPlate: {
                Vec2 spot;
                if (seaSpot(70, &spot)) {
                    sea_.push_back({spot, 70});
                    item("add_Y_Plate", spot, {1, 0}, 64, true);
                }
                break;
            }
            case F::Lift: {
                Vec2 spot;
                if (seaSpot(90, &spot)) {
                    sea_.push_back({spot, 90});
                    item("add_Move_Plate", spot, {1, 0}, 0, true);
                }
                break;
            }
            case F::Boulders: {
                Vec2 spot;
                if (seaSpot(60, &spot)) {
                    sea_.push_back({spot, 20});
                    item("emiter_boulder", spot, {1, 0}, 8, true);
                }
                break;
            }
            case F::RingFloat:
            case F::PalmFloat:
            case F::Octopus: {
                Vec2 spot;
                if (seaSpot(20, &spot)) {
                    sea_.push_back({spot, 20});
                    item(f == F::RingFloat   ? "add_infla_ring"
                         : f == F::PalmFloat ? "add_infla_palm"
                                             : "add_Poulpe",
                         spot, {1, 0}, f == F::Octopus ? -2 : 2, true);
                }
                break;
            }
            case F::Waterfall: item("emiter_waterfall", gardenSpot(), {1, 0}, 20); break;
            case F::WaterJet: item("emiter_waterjet", gardenSpot(), {1, 0}, 4); break;
            case F::FireEmitter: item("emiter_fire", gardenSpot(), {1, 0}, 4); break;
            case F::Smoke: item("emiter_smoke", gardenSpot(), {1, 0}, 10); break;
            case F::Flames:
                for (int k = 0; k < 2; ++k) {
                    Vec2 p = gardenSpot();
                    d_.decos.push_back(
                        {DecoKind::Lamp, p, 1, theme_ == 5 ? "coli_shadelight_torch" : "shadelight_torch"});
                    item("add_flame", p, {1, 0}, 14);
                }
                break;
            case F::Glare: {
                Vec2 p = gardenSpot();
                d_.decos.push_back({DecoKind::Lamp, p, 1, "shadelight_lamp"});
                item("add_glare", p, {1, 0}, 16);
                break;
            }
            case F::Parrot: item("parrot", gardenSpot(), along(0.5).first - gardenSpot(), 4); break;
            case F::Ghost: item("add_ghost", along(0.5).first, along(0.5).second, 2); break;
            case F::Plane: item("add_Plane", along(0.5).first, along(0.5).second, 90); break;
            default: break;
        }
    }

    Vec2 gardenSpot() {
        if (d_.gardens.empty()) return along(0.5).first;
        const Garden& g = d_.gardens[gardenCursor_++ % d_.gardens.size()];
        return decoSpot(g);
    }

    // A point in the garden away from the lane and its rim.
    Vec2 decoSpot(const Garden& g) {
        for (int k = 0; k < 40; ++k) {
            double a = rng_.range(0, 2 * kPi), r = rng_.range(0, g.r * 0.7);
            Vec2 p = g.c + Vec2{std::cos(a), std::sin(a)} * r;
            if (laneDistance(d_, p) > d_.rimWidth + 4 && !inBlock(d_, p)) return p;
        }
        return g.c;
    }

    void gardens() {
        // Raised planted beds beside the lanes.
        for (size_t i = 0; i < d_.segments.size(); ++i) {
            const Segment& s = d_.segments[i];
            Vec2 dir = normalized(s.b - s.a);
            Vec2 m = (s.a + s.b) * 0.5;
            double r = rng_.range(18, 30);
            double sgn = rng_.chance(0.5) ? 1 : -1;
            Vec2 c = m + side(dir) * (sgn * (s.halfWidth + d_.rimWidth + r * 0.7));
            if (laneDistance(d_, c) > r * 0.5 + d_.rimWidth) d_.gardens.push_back({c, r});
        }
        // Decorations of the course's look.
        static const std::map<int, std::vector<std::pair<DecoKind, const char*>>> looks = {
            {1,
             {{DecoKind::Tree, ""},
              {DecoKind::Bush, "plant_bush"},
              {DecoKind::Bunting, "flag_bunting"},
              {DecoKind::Orb, "ball_orb"},
              {DecoKind::Panel, "transp_panel"},
              {DecoKind::Scooter, "scooter_parked"},
              {DecoKind::Pool, "water_pool"},
              {DecoKind::Fence, "nocull_fence"},
              {DecoKind::Grass, "herbe_tuft"}}},
            {2,
             {{DecoKind::Tree, ""},
              {DecoKind::Tree, ""},
              {DecoKind::Bush, "plant_fern"},
              {DecoKind::Stream, "river_stream"},
              {DecoKind::Fence, "coli_nocull_fence"},
              {DecoKind::Panel, "coli_glass_pane"},
              {DecoKind::Grass, "herbe_tuft"}}},
            {3,
             {{DecoKind::Palm, ""},
              {DecoKind::Bush, "coli_plante_bush"},
              {DecoKind::Orb, "coli_ball_orb"},
              {DecoKind::Arch, "ghost_arch"},
              {DecoKind::Grass, "herbe_tuft"}}},
            {4,
             {{DecoKind::Palm, ""},
              {DecoKind::Bunting, "flag_pennant"},
              {DecoKind::Banner, "noculi_banner"},
              {DecoKind::Panel, "coli_transp_panel"},
              {DecoKind::Bush, "coli_plante_bush"}}},
            {5,
             {{DecoKind::Rock, "shaded_rock"},
              {DecoKind::Banner, "coli_noculi_banner"},
              {DecoKind::Arch, "ghost_gate"},
              {DecoKind::Palm, ""},
              {DecoKind::Rock, "coli_shaded_rock"},
              {DecoKind::Lamp, "coli_shadelight_lamp"}}},
        };
        const auto& look = looks.at(theme_);
        size_t k = size_t(hole_);
        for (const Garden& g : d_.gardens)
            for (int n = 0; n < 3; ++n) {
                auto [kind, group] = look[k++ % look.size()];
                d_.decos.push_back({kind, decoSpot(g), rng_.range(0.8, 1.2), group});
            }
    }

    bool fits() {
        // Everything within 390 of the centre (the hole is turned about it).
        Vec2 c = centre();
        double far = 0;
        for (const Segment& s : d_.segments) {
            far = std::max(far, length(s.a - c) + s.halfWidth + d_.rimWidth);
            far = std::max(far, length(s.b - c) + s.halfWidth + d_.rimWidth);
        }
        for (const Area& a : d_.areas) far = std::max(far, length(a.c - c) + a.r + d_.rimWidth);
        for (const Garden& g : d_.gardens) far = std::max(far, length(g.c - c) + g.r);
        for (const SeaThing& s : sea_) far = std::max(far, length(s.c - c) + s.r);
        if (far > 390) return false;
        if (arena_) {
            // The turning wall's arena must not meet other lanes.
            for (const Area& a : d_.areas)
                if (a.r >= 68)
                    for (size_t i = 0; i < d_.segments.size(); ++i) {
                        const Segment& s = d_.segments[i];
                        if (pointSegDist(a.c, s.a, s.b) > a.r && pointSegDist(a.c, s.a, s.b) < a.r + s.halfWidth + 20)
                            return false;
                    }
        }
        centre_ = c;
        return true;
    }

public:
    Vec2 centre_;

private:
    int theme_, hole_, par_;
    Rng rng_;
    Layout lay_;
    HoleDesign d_;
    std::vector<Feature> features_;
    std::vector<SeaThing> sea_;
    bool axisAligned_ = false, arena_ = false;
    std::set<size_t> locked_;
    Segment spare_;  // where a height feature lands when no segment is free
    std::vector<std::pair<size_t, bool>> mills_;
    std::vector<bool> seaMills_;
    std::map<size_t, bool> millPlaced_;
    int arenaSeg_ = -1;
    size_t greenArea_ = 0;
    std::vector<Area> bays_;
    size_t gardenCursor_ = 0;
};

}  // namespace

// Adds decorations and items to the built ground.
void decorate(ObjFile& obj, const HoleDesign& d);

namespace {

// Where a design point lies in the hole file: turned about the origin by the
// hole's rotation, then moved so that the design centre is at the origin.
Vec2 placed(const HoleDesign& d, Vec2 centre, Vec2 p) {
    double a = d.rotation * kPi / 180, c = std::cos(a), s = std::sin(a);
    Vec2 rp{p.x * c - p.z * s, p.x * s + p.z * c}, rc{centre.x * c - centre.z * s, centre.x * s + centre.z * c};
    return rp - rc;
}

std::string holeText(const HoleDesign& d, Vec2 centre) {
    ObjFile obj = buildCourse(d);
    decorate(obj, d);
    obj.transform(d.rotation, Vec3{0, 0, 0});
    Vec2 origin = placed(d, centre, {0, 0});
    obj.transform(0, Vec3{origin.x, 0, origin.z});
    return obj.text();
}

// The way a player follows from the tee to the cup: the lane's middle line
// through its corners to the green's middle, then the cup, one "p x y z"
// line per point (floor height, in the hole file's units).
std::string pathText(const HoleDesign& d, Vec2 centre) {
    std::vector<Vec2> pts{d.tee};
    for (const Segment& s : d.segments) pts.push_back(s.b);
    pts.push_back(d.cup);
    std::string text = "# " + d.comment + ": the way from the tee to the cup\n";
    for (Vec2 p : pts) {
        Vec2 q = placed(d, centre, p);
        text += "p " + formatNumber(q.x) + " " + formatNumber(floorHeight(d, p)) + " " + formatNumber(q.z) + "\n";
    }
    return text;
}

}  // namespace

// One hole's design: the same numbers always give the same hole.
HoleDesign designHole(int theme, int hole, Vec2* centre) {
    std::vector<Feature> all = courseFeatures(theme);
    int par = kParTable[theme - 1][hole - 1];
    // Each hole takes the next par - 1 elements of its course's list, so over
    // the 18 holes every element of the list is used.
    int before = 0;
    for (int h = 1; h < hole; ++h) before += std::max(1, kParTable[theme - 1][h - 1] - 1);
    std::vector<Feature> mine;
    for (int k = 0; k < std::max(1, par - 1); ++k) mine.push_back(all[size_t(before + k) % all.size()]);
    HoleMaker maker(theme, hole, par, uint64_t(theme) * 1000 + uint64_t(hole));
    HoleDesign d = maker.make(mine);
    *centre = maker.centre_;
    return d;
}

HoleDesign designPodium();

void addHoleTasks(TaskList& tasks) {
    for (int theme = 1; theme <= 5; ++theme)
        tasks.push_back({"holes/theme" + std::to_string(theme), [theme](const Output& out) {
                             for (int hole = 1; hole <= 18; ++hole) {
                                 Vec2 centre;
                                 HoleDesign d = designHole(theme, hole, &centre);
                                 const std::string text = holeText(d, centre);
                                 const std::string name =
                                     "data/objects/theme" + std::to_string(theme) + "/hole" + std::to_string(hole);
                                 out.write(name + ".obj", text);
                                 out.write(name + ".path", pathText(d, centre));
                                 writeHoleShadows(out, theme, hole, text);
                             }
                         }});
    tasks.push_back({"holes/podium", [](const Output& out) {
                         HoleDesign d = designPodium();
                         const std::string text = holeText(d, Vec2{0, 0});
                         out.write("data/objects/theme0/hole0.obj", text);
                         writeHoleShadows(out, 0, 0, text);
                     }});
}

}  // namespace datagen
