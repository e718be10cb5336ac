/*
 * Samples a hole design at the corners of a square grid and turns the samples into textured
 * triangles. Helpers measure the signed distance to the lane shapes and take height and floor kind
 * from the nearest one. buildCourse stores these values per grid vertex, then cuts each cell into
 * lane and rim triangles while counting how often each edge is used. Edges used once are outlines,
 * and become the lane's walls and the platform's sides in two last passes, which must therefore
 * wait until all cells are done.
 */
#include "Course.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace datagen {

namespace {

constexpr double kCell = 4.0;

// Clamps the foot point to the segment but measures lateral from the endless line through it,
// positive on the +z side of a segment running along +x. For a = (0, 0), b = (10, 0) and p = (13,
// 4), t is 1, the distance 5 and lateral 4. A segment of zero length counts as the point a.
double segDist(Vec2 p, Vec2 a, Vec2 b, double* tOut, double* lateral) {
    Vec2 ab = b - a, ap = p - a;
    double len2 = ab.x * ab.x + ab.z * ab.z;
    double t = len2 > 0 ? std::max(0.0, std::min(1.0, (ap.x * ab.x + ap.z * ab.z) / len2)) : 0;
    Vec2 q = a + ab * t;
    if (tOut) *tOut = t;
    if (lateral) {
        double l = std::sqrt(len2);
        *lateral = l > 0 ? (ab.x * ap.z - ab.z * ap.x) / l : 0;
    }
    return length(p - q);
}

// Eases from 0 to 1 with no slope at either end, so ramps and banks begin and stop without a kink;
// input outside 0 to 1 is clamped.
double smooth(double x) {
    x = std::max(0.0, std::min(1.0, x));
    return x * x * (3 - 2 * x);
}

std::string floorGroup(const HoleDesign& d, Floor f) {
    switch (f) {
        case Floor::Green: return d.greenGroup;
        case Floor::LiteGreen: return "lite_green_tee";
        case Floor::Sand: return "sand_trap";
        case Floor::Lava: return "lava_flow";
        case Floor::Glass: return "glass_bridge";
        case Floor::Metal: return "metal_deck";
        case Floor::Trampo: return "trampo_pad";
        case Floor::Path: return d.pathGroup;
    }
    return d.greenGroup;
}

Surface floorSurface(Floor f) {
    switch (f) {
        case Floor::Green: return Surface::Green;
        case Floor::LiteGreen: return Surface::LiteGreen;
        case Floor::Sand: return Surface::Sand;
        case Floor::Lava: return Surface::Lava;
        case Floor::Glass: return Surface::Glass;
        case Floor::Metal: return Surface::Metal;
        case Floor::Trampo: return Surface::Trampo;
        case Floor::Path: return Surface::Path;
    }
    return Surface::Green;
}

// The lane primitive (round area or segment) whose edge is nearest to p.
struct Nearest {
    // At most one of the two pointers is set, and both are null for a design without areas and
    // segments. They point into the design's own vectors, so they hold only while those stay
    // unchanged.
    const Area* area = nullptr;
    const Segment* seg = nullptr;
    double t = 0, lateral = 0;
};

// Compares distances to the edge, not to the centre: a point 5 from the centre of a round area of
// radius 20 scores -15 and beats the axis of a segment of half width 12, which scores -12. On a
// tie the earlier entry stays, and areas come before segments.
Nearest nearestPrimitive(const HoleDesign& d, Vec2 p) {
    Nearest n;
    double best = std::numeric_limits<double>::max();
    for (const Area& a : d.areas) {
        double s = length(p - a.c) - a.r;
        if (s < best) {
            best = s;
            n = {&a, nullptr, 0, 0};
        }
    }
    for (const Segment& s : d.segments) {
        double t = 0, lat = 0;
        double v = segDist(p, s.a, s.b, &t, &lat) - s.halfWidth;
        if (v < best) {
            best = v;
            n = {nullptr, &s, t, lat};
        }
    }
    return n;
}

Floor floorAt(const HoleDesign& d, Vec2 p) {
    // Searched backwards, so where patches overlap the one listed last wins, and a patch overrides
    // the floor of the lane beneath it.
    for (auto it = d.patches.rbegin(); it != d.patches.rend(); ++it)
        if (length(p - it->c) < it->r) return it->floor;
    Nearest n = nearestPrimitive(d, p);
    return n.area ? n.area->floor : n.seg ? n.seg->floor : Floor::Green;
}

}  // namespace

double length(Vec2 a) { return std::sqrt(a.x * a.x + a.z * a.z); }
Vec2 normalized(Vec2 a) {
    double l = length(a);
    // A zero vector has no direction and becomes +x instead of dividing by zero.
    return l > 0 ? a * (1 / l) : Vec2{1, 0};
}

// The smallest distance over all shapes describes their union, so overlapping segments and areas
// merge into one lane.
double laneDistance(const HoleDesign& d, Vec2 p) {
    double best = std::numeric_limits<double>::max();
    for (const Area& a : d.areas) best = std::min(best, length(p - a.c) - a.r);
    for (const Segment& s : d.segments) best = std::min(best, segDist(p, s.a, s.b, nullptr, nullptr) - s.halfWidth);
    return best;
}

double floorHeight(const HoleDesign& d, Vec2 p) {
    Nearest n = nearestPrimitive(d, p);
    if (n.area) return n.area->y;
    if (!n.seg) return 0;
    const Segment& s = *n.seg;
    // Ramps and banks stay 35 units clear of both ends, so the floor meets
    // the next segment and the round areas (tee, green) level.
    double len = length(s.b - s.a), da = n.t * len;
    // The rise is spread over what remains after 35 units at each end, and the lower limit of 1
    // keeps the division below valid. With a length of 170 and a rise of 10, inner is 100, and
    // halfway along (da = 85) the floor has gained 5.
    double inner = std::max(1.0, len - 70);
    // The bank is zero within 35 units of either end and reaches its full tilt at 55.
    double bankFade = smooth((std::min(da, len - da) - 35) / 20);
    return s.y0 + s.rise * smooth((da - 35) / inner) + s.bank * n.lateral * bankFade;
}

double wallHeightAt(const HoleDesign& d, Vec2 p) {
    // The first zone that holds p wins, unlike patches, where the last one does.
    for (const WallZone& z : d.wallZones)
        if (length(p - z.c) < z.r) return z.height;
    return d.wallHeight;
}

bool inBlock(const HoleDesign& d, Vec2 p) {
    for (const Block& b : d.blocks)
        if (length(p - b.c) < b.r) return true;
    return false;
}

bool inGarden(const HoleDesign& d, Vec2 p) {
    for (const Garden& g : d.gardens)
        if (length(p - g.c) < g.r) return true;
    return false;
}

namespace {

struct Grid {
    // i0 and j0 are the first vertex's position in whole cells from the world origin; ni and nj
    // count cells, so each row has ni + 1 vertices. The vectors below are all indexed through idx.
    int i0, j0, ni, nj;
    std::vector<uint8_t> lane, comb;
    std::vector<double> floorY, rimY;
    Vec2 at(int i, int j) const { return {(i0 + i) * kCell, (j0 + j) * kCell}; }
    size_t idx(int i, int j) const { return size_t(j) * size_t(ni + 1) + size_t(i); }
};

// Corners of cell (i, j) in cyclic order.
const int kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

using Tri = std::array<int, 3>;  // corner numbers

// Three corners inside give the triangle between them: with corner 1 missing, m is 1 and the
// result is 2, 3, 0. Two or fewer give nothing, so the outline follows cell sides and diagonals
// only.
std::vector<Tri> cellShape(const std::array<bool, 4>& in) {
    int n = int(in[0]) + int(in[1]) + int(in[2]) + int(in[3]);
    if (n == 4) return {Tri{0, 1, 2}, Tri{0, 2, 3}};
    if (n == 3) {
        int m = 0;
        while (in[size_t(m)]) ++m;
        return {Tri{(m + 1) % 4, (m + 2) % 4, (m + 3) % 4}};
    }
    return {};
}

// With the smaller number first, two triangles that run along the same edge in opposite directions
// reach the same map entry.
struct EdgeKey {
    int64_t a, b;  // grid vertex numbers, a < b
    bool operator<(const EdgeKey& o) const { return a != o.a ? a < o.a : b < o.b; }
};

struct EdgeUse {
    // A count of 1 marks an outline edge. Later triangles overwrite third, so it tells the inside
    // only while the count is 1.
    int count = 0;
    int64_t third = 0;  // the triangle's other vertex, to tell the inside
    bool rim = false;
};

}  // namespace

ObjFile buildCourse(const HoleDesign& d) {
    ObjFile obj(d.comment);
    const int theme = d.theme;
    auto mat = [&](Surface s) { return courseMaterial(theme, s); };

    // Extent of everything that can become ground.
    double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
    auto grow = [&](Vec2 c, double r) {
        minX = std::min(minX, c.x - r);
        maxX = std::max(maxX, c.x + r);
        minZ = std::min(minZ, c.z - r);
        maxZ = std::max(maxZ, c.z + r);
    };
    for (const Segment& s : d.segments) {
        grow(s.a, s.halfWidth + d.rimWidth);
        grow(s.b, s.halfWidth + d.rimWidth);
    }
    for (const Area& a : d.areas) grow(a.c, a.r + d.rimWidth);
    for (const Garden& g : d.gardens) grow(g.c, g.r);
    Grid g;
    // One spare cell on each side keeps the outline of lane, rim and gardens inside the grid. An
    // extent of -10 to 10 gives i0 = -4 and ni = 8, so x runs from -16 to 16.
    g.i0 = int(std::floor(minX / kCell)) - 1;
    g.j0 = int(std::floor(minZ / kCell)) - 1;
    g.ni = int(std::ceil(maxX / kCell)) + 1 - g.i0;
    g.nj = int(std::ceil(maxZ / kCell)) + 1 - g.j0;
    size_t nv = size_t(g.ni + 1) * size_t(g.nj + 1);
    g.lane.assign(nv, 0);
    g.comb.assign(nv, 0);
    g.floorY.assign(nv, 0);
    g.rimY.assign(nv, 0);
    for (int j = 0; j <= g.nj; ++j)
        for (int i = 0; i <= g.ni; ++i) {
            Vec2 p = g.at(i, j);
            double sd = laneDistance(d, p);
            bool block = inBlock(d, p);
            size_t k = g.idx(i, j);
            // A block takes its vertices out of the lane but leaves them in comb, so it rises as
            // ground at rim height. With a rim width of zero or more, comb contains every lane
            // vertex, which the cell cutting below relies on.
            g.lane[k] = sd < 0 && !block;
            g.comb[k] = sd < d.rimWidth || block || inGarden(d, p);
            // Floor height is needed outside the lane too, since the rim is built on it: floor 6
            // and wall height 4 put the rim top at 10.
            g.floorY[k] = floorHeight(d, p);
            g.rimY[k] = g.floorY[k] + wallHeightAt(d, p);
        }

    // Level 0 is the floor, 1 the rim top and any other the platform's foot. Every surface takes
    // its corners from here, so neighbours meet exactly.
    auto vtx = [&](int i, int j, int level) {
        size_t k = g.idx(i, j);
        Vec2 p = g.at(i, j);
        double y = level == 0 ? g.floorY[k] : level == 1 ? g.rimY[k] : d.baseY;
        return Vec3{p.x, y, p.z};
    };
    auto vid = [&](int i, int j) { return int64_t(j) * (g.ni + 1) + i; };

    // The cup takes the lane cell that holds it.
    int cupI = int(std::floor(d.cup.x / kCell)) - g.i0, cupJ = int(std::floor(d.cup.z / kCell)) - g.j0;

    // Lane triangles go into both maps. If combEdges held only the rim's, the border between lane
    // and rim would count as the platform's outside and get sides of its own.
    std::map<EdgeKey, EdgeUse> laneEdges, combEdges;
    auto addEdge = [&](std::map<EdgeKey, EdgeUse>& m, int64_t a, int64_t b, int64_t c, bool rim) {
        EdgeKey k{std::min(a, b), std::max(a, b)};
        EdgeUse& u = m[k];
        ++u.count;
        u.third = c;
        u.rim = rim;
    };

    bool cupPlaced = false;
    for (int j = 0; j < g.nj; ++j)
        for (int i = 0; i < g.ni; ++i) {
            std::array<bool, 4> inLane, inComb;
            std::array<int64_t, 4> ids;
            for (int c = 0; c < 4; ++c) {
                int ci = i + kCorner[c][0], cj = j + kCorner[c][1];
                inLane[size_t(c)] = g.lane[g.idx(ci, cj)];
                inComb[size_t(c)] = g.comb[g.idx(ci, cj)];
                ids[size_t(c)] = vid(ci, cj);
            }
            std::vector<Tri> laneTris = cellShape(inLane);
            std::vector<Tri> rimTris;
            std::vector<Tri> combShape = cellShape(inComb);
            if (laneTris.size() == 2) {
                // nothing left for the rim
            } else if (laneTris.size() == 1) {
                if (combShape.size() == 2) {
                    int m = 0;
                    while (inLane[size_t(m)]) ++m;
                    // The half of the cell the lane left over. With corner 1 missing from the lane
                    // this is 0, 1, 2, which shares the diagonal 0-2 with the lane's triangle 2,
                    // 3, 0. If comb has only three corners they are the lane's own, and nothing is
                    // left.
                    rimTris.push_back(Tri{(m + 3) % 4, m, (m + 1) % 4});
                }
            } else {
                // With two or fewer lane corners no floor is drawn here, so the rim takes all that
                // comb covers.
                rimTris = combShape;
            }
            auto corner = [&](int c, int level) { return vtx(i + kCorner[c][0], j + kCorner[c][1], level); };
            for (const Tri& t : laneTris) {
                for (int e = 0; e < 3; ++e)
                    addEdge(laneEdges, ids[size_t(t[size_t(e)])], ids[size_t(t[size_t((e + 1) % 3)])],
                            ids[size_t(t[size_t((e + 2) % 3)])], false);
                for (int e = 0; e < 3; ++e)
                    addEdge(combEdges, ids[size_t(t[size_t(e)])], ids[size_t(t[size_t((e + 1) % 3)])],
                            ids[size_t(t[size_t((e + 2) % 3)])], false);
            }
            for (const Tri& t : rimTris)
                for (int e = 0; e < 3; ++e)
                    addEdge(combEdges, ids[size_t(t[size_t(e)])], ids[size_t(t[size_t((e + 1) % 3)])],
                            ids[size_t(t[size_t((e + 2) % 3)])], true);

            // Floor triangles.
            if (i == cupI && j == cupJ && laneTris.size() == 2) {
                // A round cup in the middle of the cell, the four cell corners
                // fanned around it so the cell's sides stay whole.
                cupPlaced = true;
                Vec3 c00 = corner(0, 0);
                // The cup is centred in its cell, not on the design's exact point: x = 9 lies in
                // the cell from 8 to 12 and gives 10. Its height is that of corner 0, so the rim
                // is flush only where the cell is level. The radius of 1.8 stays inside the half
                // cell of 2.
                Vec3 centre{c00.x + kCell / 2, c00.y, c00.z + kCell / 2};
                const double r = 1.8, depth = 2.4;
                const int n = 16;
                auto rimPt = [&](int k) {
                    double a = 2 * kPi * k / n;
                    return Vec3{centre.x + r * std::cos(a), centre.y, centre.z + r * std::sin(a)};
                };
                // Texture coordinates come from the position, one unit per 16 units of ground, so
                // the pattern runs on across cell borders.
                auto fv = [](Vec3 p) { return Vertex{p, p.x / 16, p.z / 16}; };
                obj.select(floorGroup(d, Floor::Green), mat(Surface::Green));
                // Cell corners sit at 225, 315, 45 and 135 degrees from the centre.
                const int cornerAt[4] = {10, 14, 2, 6};  // rim point index of each corner's direction
                for (int c = 0; c < 4; ++c) {
                    Vec3 cp = corner(c, 0);
                    int mid = cornerAt[c];
                    // Each corner spans four rim steps: corner 0 takes points 8 to 12 around its
                    // index 10.
                    for (int k = mid - 2; k < mid + 2; ++k)
                        obj.triFacing(fv(cp), fv(rimPt((k + n) % n)), fv(rimPt((k + 1 + n) % n)), {0, 1, 0});
                    Vec3 next = corner((c + 1) % 4, 0);
                    // Fills the gap between two corner fans. For corners 0 and 1 its tip is rim
                    // point 12, at 270 degrees, where both fans end.
                    obj.triFacing(fv(cp), fv(next), fv(rimPt((mid + 2) % n)), {0, 1, 0});
                }
                obj.select("shaded_cup", mat(Surface::Path));
                for (int k = 0; k < n; ++k) {
                    Vec3 a = rimPt(k), b = rimPt((k + 1) % n);
                    Vec3 a2 = a + Vec3{0, -depth, 0}, b2 = b + Vec3{0, -depth, 0};
                    Vec3 inward = centre - (a + b) * 0.5;
                    inward.y = 0;
                    obj.triFacing({a, k / double(n), 0}, {b, (k + 1) / double(n), 0}, {b2, (k + 1) / double(n), 0.2},
                                  inward);
                    obj.triFacing({a, k / double(n), 0}, {b2, (k + 1) / double(n), 0.2}, {a2, k / double(n), 0.2},
                                  inward);
                    obj.triFacing({centre + Vec3{0, -depth, 0}, 0.5, 0.5}, {a2, 0.5, 0.4}, {b2, 0.6, 0.5}, {0, 1, 0});
                }
                // The plain floor must not be drawn over the hole. The cell's edges were recorded
                // above, so no walls rise around it.
                continue;
            }
            for (const Tri& t : laneTris) {
                Vec3 p0 = corner(t[0], 0), p1 = corner(t[1], 0), p2 = corner(t[2], 0);
                // The centroid picks one floor for the whole triangle, so the border of a patch
                // follows triangle edges rather than its circle.
                Vec2 cen{(p0.x + p1.x + p2.x) / 3, (p0.z + p1.z + p2.z) / 3};
                Floor f = floorAt(d, cen);
                obj.select(floorGroup(d, f), mat(floorSurface(f)));
                auto fv = [](Vec3 p) { return Vertex{p, p.x / 16, p.z / 16}; };
                obj.triFacing(fv(p0), fv(p1), fv(p2), {0, 1, 0});
            }
            for (const Tri& t : rimTris) {
                Vec3 p0 = corner(t[0], 1), p1 = corner(t[1], 1), p2 = corner(t[2], 1);
                Vec2 cen{(p0.x + p1.x + p2.x) / 3, (p0.z + p1.z + p2.z) / 3};
                // Order matters: a block wins over a garden, and a garden shows only beyond the
                // rim's width, so the border strip stays whole beside the lane.
                if (inBlock(d, cen))
                    obj.select("wall_top", mat(Surface::Wall));
                else if (inGarden(d, cen) && laneDistance(d, cen) > d.rimWidth)
                    obj.select("coli_shaded_garden", mat(Surface::Garden));
                else
                    obj.select("border_top", mat(Surface::Rim));
                auto fv = [](Vec3 p) { return Vertex{p, p.x / 16, p.z / 16}; };
                obj.triFacing(fv(p0), fv(p1), fv(p2), {0, 1, 0});
            }
        }
    // Reached when the cup's cell has a corner off the lane or in a block, or lies outside the
    // grid.
    if (!cupPlaced) throw std::logic_error("the cup is not on a whole lane cell");

    // The inverse of vid; both must use the same row length of ni + 1.
    auto gridPos = [&](int64_t id) {
        int i = int(id % (g.ni + 1)), j = int(id / (g.ni + 1));
        return std::pair<int, int>{i, j};
    };
    auto wallQuad = [&](Vec3 a0, Vec3 b0, Vec3 b1, Vec3 a1, Vec3 facing) {
        // The texture runs along the wall's longer horizontal axis, so it is not squeezed to
        // nothing on walls along z; diagonal walls use x.
        double along = std::fabs(b0.x - a0.x) >= std::fabs(b0.z - a0.z) ? 1 : 0;
        auto uv = [&](Vec3 p) { return Vertex{p, (along ? p.x : p.z) / 16, p.y / 16}; };
        obj.triFacing(uv(a0), uv(b0), uv(b1), facing);
        obj.triFacing(uv(a0), uv(b1), uv(a1), facing);
    };
    // Walls: every lane edge that only one lane triangle has.
    for (const auto& [key, use] : laneEdges) {
        if (use.count != 1) continue;
        auto [ai, aj] = gridPos(key.a);
        auto [bi, bj] = gridPos(key.b);
        auto [ci, cj] = gridPos(use.third);
        Vec3 a0 = vtx(ai, aj, 0), b0 = vtx(bi, bj, 0), a1 = vtx(ai, aj, 1), b1 = vtx(bi, bj, 1);
        Vec3 c = vtx(ci, cj, 0);
        Vec3 mid = (a0 + b0) * 0.5;
        // The lane triangle's third vertex shows which side is the lane. Dropping the height keeps
        // the facing level on sloping floors.
        Vec3 inward = c - mid;
        inward.y = 0;
        // A point just across the edge. For the edge (0, 0) to (4, 0) with third vertex (4, 4),
        // inward is (2, 4) and the probe lands at (1.4, -1.2); a block there makes this a block's
        // wall instead of a border.
        Vec2 outside{mid.x - inward.x * 0.3, mid.z - inward.z * 0.3};
        if (inBlock(d, outside))
            obj.select("wall_block", mat(Surface::Wall));
        else
            obj.select(d.borderGroup, mat(Surface::Rim));
        wallQuad(a0, b0, b1, a1, inward);
    }
    // The platform's sides, from the rim top down into the sea.
    for (const auto& [key, use] : combEdges) {
        if (use.count != 1) continue;
        auto [ai, aj] = gridPos(key.a);
        auto [bi, bj] = gridPos(key.b);
        auto [ci, cj] = gridPos(use.third);
        Vec3 a1 = vtx(ai, aj, 1), b1 = vtx(bi, bj, 1), a2 = vtx(ai, aj, 2), b2 = vtx(bi, bj, 2);
        Vec3 c = vtx(ci, cj, 1);
        // Points away from the third vertex, the reverse of the lane walls, because these sides
        // are seen from outside the platform.
        Vec3 outward = (a1 + b1) * 0.5 - c;
        outward.y = 0;
        obj.select(d.baseGroup, mat(Surface::Base));
        wallQuad(a2, b2, b1, a1, outward);
    }
    return obj;
}

}  // namespace datagen
