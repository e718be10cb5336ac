/*
 * Collects triangles in named groups and writes them as Wavefront OBJ text. The shape helpers at
 * the end work out corners and pass them through the winding helpers to tri(), which files each
 * face under the current group. Positions and texture coordinates sit in tables shared by all
 * groups, and faces hold only indices into them, so moving the mesh means rebuilding the position
 * table and renumbering faces. A group must be opened before the first face is added. The size
 * limits are checked only when the text is produced.
 */
#include "Mesh.h"

#include <cmath>
#include <stdexcept>

namespace datagen {

double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector comes back as zero instead of dividing by zero; marker() relies on this to notice
// a direction with no horizontal part.
Vec3 normalized(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vec3{0, 0, 0};
}

// Always appends a new group, even when the name is already taken, and makes it current.
// Whitespace in a name would break the "g" line into several names, so such names are refused. The
// material is not checked.
void ObjFile::group(const std::string& name, const std::string& material) {
    if (name.empty() || name.find_first_of(" \t\r\n/") != std::string::npos || name.size() > 100)
        throw std::logic_error("bad group name '" + name + "'");
    groups_.push_back({name, material, {}});
    // Kept as an index because groups_ may reallocate as it grows.
    current_ = groups_.size() - 1;
}

// Returns to the first group matching both name and material, so faces can be added to it later;
// the same name with another material opens a new group.
void ObjFile::select(const std::string& name, const std::string& material) {
    for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].name == name && groups_[i].material == material) {
            current_ = i;
            return;
        }
    group(name, material);
}

// Merges positions by their printed form: two points that format to the same text share one index,
// however their doubles differ. The index is the table size after the push, hence 1-based as OBJ
// faces require.
int ObjFile::positionIndex(Vec3 p) {
    std::string key = formatNumber(p.x) + " " + formatNumber(p.y) + " " + formatNumber(p.z);
    auto it = positionKeys_.find(key);
    if (it != positionKeys_.end()) return it->second;
    positions_.push_back(p);
    int idx = int(positions_.size());
    positionKeys_.emplace(key, idx);
    return idx;
}

int ObjFile::texCoordIndex(double u, double v) {
    std::string key = formatNumber(u) + " " + formatNumber(v);
    auto it = texKeys_.find(key);
    if (it != texKeys_.end()) return it->second;
    texCoords_.push_back({u, v});
    int idx = int(texCoords_.size());
    texKeys_.emplace(key, idx);
    return idx;
}

// Stores position and texture indices alternately, positions in slots 0, 2 and 4. transform() and
// text() depend on that layout.
void ObjFile::tri(const Vertex& a, const Vertex& b, const Vertex& c) {
    if (groups_.empty()) throw std::logic_error("face outside a group");
    groups_[current_].faces.push_back({positionIndex(a.p), texCoordIndex(a.u, a.v), positionIndex(b.p),
                                       texCoordIndex(b.u, b.v), positionIndex(c.p), texCoordIndex(c.u, c.v)});
}

// Swaps b and c, with their texture coordinates, when the normal points away from facing. Only the
// sign of the dot product counts, so facing needs no unit length; at zero the given order stays.
void ObjFile::triFacing(const Vertex& a, const Vertex& b, const Vertex& c, Vec3 facing) {
    Vec3 n = cross(b.p - a.p, c.p - a.p);
    if (dot(n, facing) < 0)
        tri(a, c, b);
    else
        tri(a, b, c);
}

// Splits along the diagonal a-c and keeps the caller's winding, so the corners must run in order
// around the outline.
void ObjFile::quad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d) {
    tri(a, b, c);
    tri(a, c, d);
}

// Flattens dir to the horizontal and falls back to +x if nothing is left. With p (5,0,5) and dir
// (0,0,3), the face runs (4,0,5), (5,0,7), (5,0,5). The marker's group stays current afterwards,
// so open or select another before adding more geometry.
void ObjFile::marker(const std::string& name, Vec3 p, Vec3 dir) {
    Vec3 d = normalized(Vec3{dir.x, 0, dir.z});
    if (length(d) == 0) d = {1, 0, 0};
    Vec3 side{-d.z, 0, d.x};
    group(name, "");
    // Face line "f first middle last": the loader keeps the last vertex as
    // the position and the middle one as the heading point.
    tri({p + side * 1.0, 0, 0}, {p + d * 2.0, 1, 0}, {p, 0, 1});
}

// Turns everything added so far about the vertical axis through the origin, then shifts it; at 90
// degrees +x goes to +z. Faces added later are not affected.
void ObjFile::transform(double angleDeg, Vec3 offset) {
    double a = angleDeg * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    std::vector<Vec3> old = positions_;
    positions_.clear();
    // The keys must go together with the positions, or lookups would return indices into the old
    // table.
    positionKeys_.clear();
    // Maps old 1-based indices to new ones, slot 0 staying unused. Points may merge after rotation
    // if they now print alike, so the numbering can change.
    std::vector<int> remap(old.size() + 1, 0);
    for (size_t i = 0; i < old.size(); ++i) {
        Vec3 p = old[i];
        Vec3 q{p.x * c - p.z * s + offset.x, p.y + offset.y, p.x * s + p.z * c + offset.z};
        remap[i + 1] = positionIndex(q);
    }
    // Steps by two to touch position indices only; texture indices remain valid.
    for (auto& g : groups_)
        for (auto& f : g.faces)
            for (int k = 0; k < 6; k += 2) f[size_t(k)] = remap[size_t(f[size_t(k)])];
}

std::string ObjFile::text() const {
    // Counts are taken after merging and cover the whole file, whereas the face limit below
    // applies to each group.
    if (positions_.size() > 9999 || texCoords_.size() > 9999)
        throw std::runtime_error("mesh over the loader's 9999 vertex limit");
    std::string s;
    s.reserve(positions_.size() * 32 + texCoords_.size() * 24);
    if (!comment_.empty()) s += "# " + comment_ + "\n";
    for (const Vec3& p : positions_)
        s += "v " + formatNumber(p.x) + " " + formatNumber(p.y) + " " + formatNumber(p.z) + "\n";
    for (const auto& t : texCoords_) s += "vt " + formatNumber(t[0]) + " " + formatNumber(t[1]) + " 0\n";
    for (const Group& g : groups_) {
        // Groups that never received a face leave no trace in the output.
        if (g.faces.empty()) continue;
        if (g.faces.size() > 9999) throw std::runtime_error("group " + g.name + " over the 9999 face limit");
        s += "g " + g.name + "\n";
        if (!g.material.empty()) s += "usemtl " + g.material + "\n";
        for (const auto& f : g.faces) {
            s += "f " + std::to_string(f[0]) + "/" + std::to_string(f[1]) + " " + std::to_string(f[2]) + "/" +
                 std::to_string(f[3]) + " " + std::to_string(f[4]) + "/" + std::to_string(f[5]) + "\n";
        }
        s += "\n";
    }
    return s;
}

// Each face spans 0 to t in both texture directions whatever its size, so a long face stretches
// the image.
void addBox(ObjFile& obj, Vec3 lo, Vec3 hi, double t) {
    auto P = [&](int i, int j, int k) { return Vec3{i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z}; };
    Vec3 c = (lo + hi) * 0.5;
    // Six faces, each as a quad facing outwards.
    const int faces[6][4][3] = {
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    const double uv[4][2] = {{0, 0}, {t, 0}, {t, t}, {0, t}};
    for (const auto& f : faces) {
        Vertex v[4];
        for (int k = 0; k < 4; ++k) v[k] = {P(f[k][0], f[k][1], f[k][2]), uv[k][0], uv[k][1]};
        Vec3 mid = (v[0].p + v[2].p) * 0.5;
        obj.triFacing(v[0], v[1], v[2], mid - c);
        obj.triFacing(v[0], v[2], v[3], mid - c);
    }
}

namespace {
// Puts a length along the axis and two cross-section coordinates into x, y, z order. Axis 1
// mirrors the handedness compared with 0 and 2, which is why addCylinder() leaves the winding to
// triFacing().
Vec3 axisPoint(int axis, double along, double a, double b) {
    if (axis == 0) return {along, a, b};
    if (axis == 1) return {a, along, b};
    return {a, b, along};
}
}  // namespace

// c is the middle of the axis, r the radius at the low end and r2 at the high end; a negative r2
// means a straight cylinder.
void addCylinder(ObjFile& obj, Vec3 c, int axis, double r, double len, int sides, bool caps, double r2) {
    if (r2 < 0) r2 = r;
    Vec3 axisDir = axisPoint(axis, 1, 0, 0);
    for (int i = 0; i < sides; ++i) {
        double a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
        Vec3 p00 = c + axisPoint(axis, -len / 2, r * std::cos(a0), r * std::sin(a0));
        Vec3 p01 = c + axisPoint(axis, -len / 2, r * std::cos(a1), r * std::sin(a1));
        Vec3 p10 = c + axisPoint(axis, len / 2, r2 * std::cos(a0), r2 * std::sin(a0));
        Vec3 p11 = c + axisPoint(axis, len / 2, r2 * std::cos(a1), r2 * std::sin(a1));
        // The last side ends at u = 1 rather than wrapping to 0, so the image does not run
        // backwards across it: with 12 sides it covers 11/12 to 1.
        double u0 = double(i) / sides, u1 = double(i + 1) / sides;
        // Purely radial even on a tapered side, which is enough to choose the winding.
        Vec3 out = axisPoint(axis, 0, std::cos((a0 + a1) / 2), std::sin((a0 + a1) / 2));
        obj.triFacing({p00, u0, 0}, {p01, u1, 0}, {p11, u1, 1}, out);
        obj.triFacing({p00, u0, 0}, {p11, u1, 1}, {p10, u0, 1}, out);
        if (caps) {
            Vec3 e0 = c + axisPoint(axis, -len / 2, 0, 0), e1 = c + axisPoint(axis, len / 2, 0, 0);
            // An end of zero radius is a point and needs no cap.
            if (r > 0)
                obj.triFacing({e0, 0.5, 0.5}, {p00, 0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0)},
                              {p01, 0.5 + 0.5 * std::cos(a1), 0.5 + 0.5 * std::sin(a1)}, axisDir * -1.0);
            if (r2 > 0)
                obj.triFacing({e1, 0.5, 0.5}, {p10, 0.5 + 0.5 * std::cos(a0), 0.5 + 0.5 * std::sin(a0)},
                              {p11, 0.5 + 0.5 * std::cos(a1), 0.5 + 0.5 * std::sin(a1)}, axisDir);
        }
    }
}

// Stack 0 starts at the top pole, and separate radii allow flattened spheres.
void addSphere(ObjFile& obj, Vec3 c, Vec3 radii, int slices, int stacks) {
    auto P = [&](int i, int j) {
        double th = 2 * kPi * i / slices, ph = kPi * j / stacks;
        return Vec3{c.x + radii.x * std::sin(ph) * std::cos(th), c.y + radii.y * std::cos(ph),
                    c.z + radii.z * std::sin(ph) * std::sin(th)};
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            Vertex a{P(i, j), double(i) / slices, double(j) / stacks};
            Vertex b{P(i + 1, j), double(i + 1) / slices, double(j) / stacks};
            Vertex d{P(i + 1, j + 1), double(i + 1) / slices, double(j + 1) / stacks};
            Vertex e{P(i, j + 1), double(i) / slices, double(j + 1) / stacks};
            Vec3 out = (a.p + d.p) * 0.5 - c;
            // At the poles two corners of the patch coincide, so the triangle that would collapse
            // is dropped. This gives 2 * slices * (stacks - 1) triangles, 100 for 10 slices and 6
            // stacks.
            if (j > 0) obj.triFacing(a, b, d, out);
            if (j < stacks - 1) obj.triFacing(a, d, e, out);
        }
}

// Lies flat around the vertical axis; R reaches the middle of the tube, so it extends from R - r
// to R + r.
void addTorus(ObjFile& obj, Vec3 c, double R, double r, int seg, int sides) {
    auto P = [&](int i, int j) {
        double a = 2 * kPi * i / seg, b = 2 * kPi * j / sides;
        double rr = R + r * std::cos(b);
        return Vec3{c.x + rr * std::cos(a), c.y + r * std::sin(b), c.z + rr * std::sin(a)};
    };
    for (int i = 0; i < seg; ++i)
        for (int j = 0; j < sides; ++j) {
            double a = 2 * kPi * (i + 0.5) / seg;
            // Outward is measured from the tube's centre line, not from c, because faces on the
            // inner half look towards c.
            Vec3 ring{c.x + R * std::cos(a), c.y, c.z + R * std::sin(a)};
            Vertex p0{P(i, j), double(i) / seg, double(j) / sides},
                p1{P(i + 1, j), double(i + 1) / seg, double(j) / sides};
            Vertex p2{P(i + 1, j + 1), double(i + 1) / seg, double(j + 1) / sides},
                p3{P(i, j + 1), double(i) / seg, double(j + 1) / sides};
            Vec3 out = (p0.p + p2.p) * 0.5 - ring;
            obj.triFacing(p0, p1, p2, out);
            obj.triFacing(p0, p2, p3, out);
        }
}

// Flat and facing up only, with no underside. The texture is laid over the full outer disc, so a
// hole cuts out its middle: with inner 8 and outer 146 the inner edge lies about 0.027 from the
// image centre.
void addRing(ObjFile& obj, Vec3 c, double inner, double outer, int seg) {
    for (int i = 0; i < seg; ++i) {
        double a0 = 2 * kPi * i / seg, a1 = 2 * kPi * (i + 1) / seg;
        auto at = [&](double r, double a) {
            return Vertex{{c.x + r * std::cos(a), c.y, c.z + r * std::sin(a)},
                          0.5 + 0.5 * r / outer * std::cos(a),
                          0.5 + 0.5 * r / outer * std::sin(a)};
        };
        // Without a hole the inner edge shrinks to c, so one triangle per segment suffices.
        if (inner <= 0) {
            obj.triFacing({c, 0.5, 0.5}, at(outer, a0), at(outer, a1), {0, 1, 0});
        } else {
            obj.triFacing(at(inner, a0), at(outer, a0), at(outer, a1), {0, 1, 0});
            obj.triFacing(at(inner, a0), at(outer, a1), at(inner, a1), {0, 1, 0});
        }
    }
}

// Two upright cards at right angles, crossing on the vertical line through base, which is the
// middle of their lower edges.
void addCross(ObjFile& obj, Vec3 base, double w, double h) {
    for (int k = 0; k < 2; ++k) {
        Vec3 d = k == 0 ? Vec3{w / 2, 0, 0} : Vec3{0, 0, w / 2};
        Vertex a{base - d, 0, 1}, b{base + d, 1, 1}, c{base + d + Vec3{0, h, 0}, 1, 0},
            e{base - d + Vec3{0, h, 0}, 0, 0};
        obj.quad(a, b, c, e);
    }
}

}  // namespace datagen
