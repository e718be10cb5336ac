// Writer of the game's OBJ subset: "v" and three-number "vt" lines, then one
// block per group ("g NAME", "usemtl", faces as v/vt pairs, a blank line that
// ends the group). Marker groups are one triangle whose last vertex is the
// item's position and whose middle vertex lies in its heading.
#pragma once

#include "Common.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace datagen {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec3 a);
Vec3 normalized(Vec3 a);

struct Vertex {
    Vec3 p;
    double u = 0, v = 0;
};

class ObjFile {
public:
    explicit ObjFile(std::string comment = "") : comment_(std::move(comment)) {}

    // Starts a new group (and makes it current). An empty material writes no
    // "usemtl" line.
    void group(const std::string& name, const std::string& material);
    // Makes the group of that name current, creating it on first use, so
    // that faces of one surface gather in one group.
    void select(const std::string& name, const std::string& material);
    // A triangle of the current group, corners in counter-clockwise order
    // seen from the side it faces.
    void tri(const Vertex& a, const Vertex& b, const Vertex& c);
    // The same, with the winding turned so the face looks along `facing`.
    void triFacing(const Vertex& a, const Vertex& b, const Vertex& c, Vec3 facing);
    void quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d);
    // An item marker group: position `p` and ground heading `dir`.
    void marker(const std::string& name, Vec3 p, Vec3 dir);

    size_t vertexCount() const { return positions_.size(); }
    size_t texCoordCount() const { return texCoords_.size(); }
    size_t groupCount() const { return groups_.size(); }
    // Transforms every position (used to turn and centre a finished hole).
    void transform(double angleDeg, Vec3 offset);
    std::string text() const;

private:
    int positionIndex(Vec3 p);
    int texCoordIndex(double u, double v);
    struct Group {
        std::string name, material;
        std::vector<std::array<int, 6>> faces;  // v/vt of the three corners, file order
    };
    std::string comment_;
    std::vector<Vec3> positions_;
    std::vector<std::array<double, 2>> texCoords_;
    std::map<std::string, int> positionKeys_, texKeys_;
    std::vector<Group> groups_;
    size_t current_ = 0;
};

// Simple solids for props (positions in file units, texture over each).
void addBox(ObjFile& obj, Vec3 lo, Vec3 hi, double texScale = 1.0);
// Cylinder along axis 0 = x, 1 = y, 2 = z, centred at `c`.
void addCylinder(ObjFile& obj, Vec3 c, int axis, double radius, double length, int sides, bool caps = true,
                 double radius2 = -1);
void addSphere(ObjFile& obj, Vec3 c, Vec3 radii, int slices, int stacks);
void addTorus(ObjFile& obj, Vec3 c, double major, double minor, int seg, int sides);
// A flat disc or ring in the x-z plane facing up (inner 0 gives a disc).
void addRing(ObjFile& obj, Vec3 c, double inner, double outer, int seg);
// Two crossed upright cards (plants, tree crowns).
void addCross(ObjFile& obj, Vec3 base, double width, double height);

}  // namespace datagen
