// Each hole is playable: from the tee a connected walkable surface (shared
// triangle edges, no lava) leads to the cup, and the playing surface is
// closed: every edge where it ends meets a wall that rises above it, or the
// cup.
#include "DataFiles.h"
#include "ObjReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <queue>

using namespace datatest;

namespace {

// Turns a hole's object file into triangles and searches them for a way from tee to cup. load
// picks out the two markers and classes each collidable triangle as surface, walkable or neither;
// walk then joins triangles that share an edge and floods outwards from the tee, once to look for
// the cup and once to look for open edges. Edges are matched by the positions of their ends, so
// triangles from different groups can be neighbours. A small hand-made lane tests the walk itself
// before the real holes are judged by it.
struct Tri {
    std::array<P3, 3> p;
    int attribute = 0;
    bool surface = false, walkable = false;
};

// Rounding to two decimals lets corners that differ by a tiny amount match: 1.001 and 1.004 both
// give 1.00.
std::string key(const P3& p) {
    char b[96];
    std::snprintf(b, sizeof b, "%.2f %.2f %.2f", p.x, p.y, p.z);
    return b;
}

// The smaller key goes first, so the edge has one name whichever way round a triangle runs along
// it.
std::string edgeKey(const P3& a, const P3& b) {
    std::string ka = key(a), kb = key(b);
    return ka < kb ? ka + "|" + kb : kb + "|" + ka;
}

struct Course {
    std::vector<Tri> tris;  // collidable triangles
    P3 tee, cup;
};

Course load(const std::string& path) {
    Course c;
    ObjData d = readObj(readFile(path));
    for (const Group& g : d.groups) {
        // These two kinds only mark a place: the first corner of their first face is the tee or
        // the cup, and the check below keeps them out of the triangles. Face indices start at 1,
        // hence the - 1.
        if (g.kind == 1000 || g.kind == 1001) {
            P3 p = d.v[size_t(g.faces[0].v[0] - 1)];
            (g.kind == 1000 ? c.tee : c.cup) = p;
        }
        if (!g.collides || g.kind >= 1000 || g.kind == -1) continue;
        for (const Face& f : g.faces) {
            Tri t;
            for (int k = 0; k < 3; ++k) t.p[size_t(k)] = d.v[size_t(f.v[size_t(k)] - 1)];
            t.attribute = g.attribute;
            // Normal of the stored triangle (its up side).
            P3 a = t.p[0], b = t.p[1], cc = t.p[2];
            double ux = b.x - cc.x, uy = b.y - cc.y, uz = b.z - cc.z, vx = a.x - cc.x, vy = a.y - cc.y, vz = a.z - cc.z;
            // Cross product of the edges from the third corner. For (0,0,0), (4,0,0), (4,0,4) ny
            // is 16 and the length 16, so the face points straight up; listed the other way round
            // it gives -16 and is no surface. The 0.7 allows slopes up to about 45 degrees, and
            // len > 0 keeps a triangle without area out of the division.
            double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            bool up = len > 0 && ny / len > 0.7;
            t.surface = up && g.attribute != 4 && g.attribute != 5;
            t.walkable = t.surface && g.attribute != 6;
            c.tris.push_back(t);
        }
    }
    return c;
}

double flat(const P3& a, const P3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Seen from above, the point is inside when it lies on the same side of all three edges, whichever
// way the triangle winds. A point on an edge gives 0 and counts as inside.
bool contains(const Tri& t, const P3& p) {
    auto s = [](const P3& a, const P3& b, const P3& c) {
        return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
    };
    double d1 = s(t.p[0], t.p[1], p), d2 = s(t.p[1], t.p[2], p), d3 = s(t.p[2], t.p[0], p);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

struct Result {
    bool teeOnSurface = false, cupReached = false;
    std::vector<std::string> openEdges;
};

Result walk(const Course& c) {
    Result r;
    std::map<std::string, std::vector<size_t>> byEdge;
    for (size_t i = 0; i < c.tris.size(); ++i)
        for (int k = 0; k < 3; ++k)
            byEdge[edgeKey(c.tris[i].p[size_t(k)], c.tris[i].p[size_t((k + 1) % 3)])].push_back(i);
    // The surface triangle under the tee.
    size_t start = c.tris.size();
    for (size_t i = 0; i < c.tris.size(); ++i) {
        const Tri& t = c.tris[i];
        // contains ignores height, so this keeps a floor far above or below the tee from being
        // taken as the start.
        if (t.walkable && contains(t, c.tee) && std::fabs(t.p[0].y - c.tee.y) < 4) {
            start = i;
            break;
        }
    }
    if (start == c.tris.size()) return r;
    r.teeOnSurface = true;
    // Walk the walkable faces from the tee; the surface around them (lava
    // included) is what must be closed.
    for (int pass = 0; pass < 2; ++pass) {
        bool surfacePass = pass == 1;
        std::vector<bool> seen(c.tris.size(), false);
        std::queue<size_t> q;
        q.push(start);
        seen[start] = true;
        while (!q.empty()) {
            size_t i = q.front();
            q.pop();
            const Tri& t = c.tris[i];
            if (!surfacePass)
                for (const P3& p : t.p)
                    if (flat(p, c.cup) < 3.5) r.cupReached = true;
            for (int k = 0; k < 3; ++k) {
                const P3 &a = t.p[size_t(k)], &b = t.p[size_t((k + 1) % 3)];
                bool joined = false, walled = false;
                for (size_t j : byEdge[edgeKey(a, b)]) {
                    if (j == i) continue;
                    const Tri& u = c.tris[j];
                    if (surfacePass ? u.surface : u.walkable) {
                        joined = true;
                        if (!seen[j]) {
                            // Marked when queued, not when taken out, so each triangle enters the
                            // queue once.
                            seen[j] = true;
                            q.push(j);
                        }
                    } else {
                        // A wall counts only if it shares this very edge and its highest corner is
                        // at least 1.5 above the edge's higher end.
                        double top = std::max({u.p[0].y, u.p[1].y, u.p[2].y});
                        if (top >= std::max(a.y, b.y) + 1.5) walled = true;
                    }
                }
                bool atCup = flat(a, c.cup) < 3.5 && flat(b, c.cup) < 3.5;
                if (surfacePass && !joined && !walled && !atCup) r.openEdges.push_back(key(a) + " - " + key(b));
            }
        }
    }
    return r;
}

}  // namespace

TEST(CourseWalk, FindsTheGapInAnOpenFixture) {
    // A flat lane of two squares with a wall on three sides only: the walk
    // reaches the cup but reports the open end.
    Course c;
    auto sq = [&](double x0) {
        Tri a, b;
        a.p = {P3{x0, 0, 0}, P3{x0 + 4, 0, 4}, P3{x0 + 4, 0, 0}};
        b.p = {P3{x0, 0, 0}, P3{x0, 0, 4}, P3{x0 + 4, 0, 4}};
        for (Tri* t : {&a, &b}) {
            t->attribute = 3;
            t->surface = t->walkable = true;
            c.tris.push_back(*t);
        }
    };
    sq(0);
    sq(4);
    // The base must span a whole side of a square, or its edge key would not match the lane's.
    auto wall = [&](P3 a, P3 b) {
        Tri t;
        t.p = {a, b, P3{b.x, b.y + 4, b.z}};
        t.attribute = 4;
        c.tris.push_back(t);
    };
    wall({0, 0, 0}, {4, 0, 0});
    wall({4, 0, 0}, {8, 0, 0});
    wall({0, 0, 4}, {4, 0, 4});
    wall({4, 0, 4}, {8, 0, 4});
    wall({0, 0, 0}, {0, 0, 4});
    c.tee = {1, 0, 2};
    // The far corners lie about 2.06 from this cup, within the 3.5 limit, so the end counts as
    // closed by the cup.
    c.cup = {7.5, 0, 2};
    Result r = walk(c);
    EXPECT_TRUE(r.teeOnSurface);
    EXPECT_TRUE(r.cupReached);
    EXPECT_EQ(r.openEdges.size(), 0u) << "the far end lies at the cup";
    c.cup = {20, 0, 2};
    r = walk(c);
    EXPECT_FALSE(r.cupReached);
    EXPECT_EQ(r.openEdges.size(), 1u) << "the unwalled far end";
}

TEST(CourseWalk, EveryHoleLeadsFromTeeToCupInsideItsWalls) {
    // Theme 0 has the single hole 0, themes 1 to 5 have holes 1 to 18: 91 files in all.
    for (int t = 0; t <= 5; ++t)
        for (int h = (t == 0 ? 0 : 1); h <= (t == 0 ? 0 : 18); ++h) {
            std::string path =
                (dataDir() / "objects" / ("theme" + std::to_string(t)) / ("hole" + std::to_string(h) + ".obj"))
                    .string();
            SCOPED_TRACE(path);
            Result r = walk(load(path));
            EXPECT_TRUE(r.teeOnSurface);
            EXPECT_TRUE(r.cupReached);
            // The message is built only when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(r.openEdges.empty()) << r.openEdges.size() << " open edges, first " << r.openEdges.front();
        }
}
