// The course builder: turns a hole design (a path of lane segments and round
// areas, surface patches, walled blocks, planted gardens, items and
// decorations) into an OBJ hole file.
//
// The ground is sampled on a grid of 4-unit cells. Lane cells become the
// playing surface (each cell two triangles, or one where the lane edge cuts a
// corner at 45 degrees); every lane edge that no other lane triangle shares
// gets an upright wall up to the rim, the rim top closes the gap to the
// rim's outer edge, and the platform's sides run down into the sea. Walls and
// floors share their corner vertices, so the surface has no cracks.
#pragma once

#include "Materials.h"
#include "Mesh.h"

#include <string>
#include <vector>

namespace datagen {

struct Vec2 {
    double x = 0, z = 0;
};
inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.z + b.z}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.z - b.z}; }
inline Vec2 operator*(Vec2 a, double k) { return {a.x * k, a.z * k}; }
double length(Vec2 a);
Vec2 normalized(Vec2 a);

enum class Floor { Green, LiteGreen, Sand, Lava, Glass, Metal, Trampo, Path };

struct Segment {
    Vec2 a, b;
    double halfWidth = 12;
    double y0 = 0;    // floor height at a
    double rise = 0;  // height gained over the segment (in its middle half)
    double bank = 0;  // sideways tilt (height per unit of lateral offset), fading at both ends
    Floor floor = Floor::Green;
};

struct Area {
    Vec2 c;
    double r = 20;
    double y = 0;
    Floor floor = Floor::Green;
};

struct Patch {
    Vec2 c;
    double r = 8;
    Floor floor = Floor::Sand;
};

struct Block {
    Vec2 c;
    double r = 5;
};

struct Garden {
    Vec2 c;
    double r = 20;
};

struct WallZone {
    Vec2 c;
    double r = 10;
    double height = 4;
};

struct Item {
    std::string keyword;
    Vec2 pos;
    Vec2 dir{1, 0};
    double y = 0;           // above the floor under it, or absolute
    bool absolute = false;  // y is a height, not an offset
};

enum class DecoKind {
    Tree,
    Palm,
    Bush,
    Grass,
    Lamp,
    Bunting,
    Fence,
    Banner,
    Orb,
    Panel,
    Scooter,
    Stream,
    Pool,
    Arch,
    Rock,
    Mill
};

struct Deco {
    DecoKind kind;
    Vec2 pos;
    double size = 1;
    std::string group;  // group name to use (keyword decides how it is drawn)
};

struct HoleDesign {
    int theme = 1;
    std::string comment;
    double rimWidth = 6;
    double wallHeight = 4;
    double baseY = -16;  // the platform's foot, below the sea
    std::vector<Segment> segments;
    std::vector<Area> areas;
    std::vector<Patch> patches;
    std::vector<Block> blocks;
    std::vector<Garden> gardens;
    std::vector<WallZone> wallZones;
    std::vector<Item> items;
    std::vector<Deco> decos;
    Vec2 tee, teeDir{1, 0}, cup;
    double rotation = 0;  // degrees, applied after centring
    std::string greenGroup = "green_fairway";
    std::string borderGroup = "border_side";
    std::string baseGroup = "shaded_base";
    std::string pathGroup = "shaded_path";
};

// Signed distance to the lane (negative inside), before blocks are cut.
double laneDistance(const HoleDesign& d, Vec2 p);
// Floor height of the lane at p (extended beyond its edge).
double floorHeight(const HoleDesign& d, Vec2 p);
double wallHeightAt(const HoleDesign& d, Vec2 p);
bool inBlock(const HoleDesign& d, Vec2 p);
bool inGarden(const HoleDesign& d, Vec2 p);

// Builds the OBJ text. Throws when the result breaks a loader limit.
ObjFile buildCourse(const HoleDesign& d);

}  // namespace datagen
