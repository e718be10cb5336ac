// An independent reader of the game's OBJ subset, following the loader's
// rules line by line: "/" read as a blank, "g _ %s" or "g %s" starts a
// group, "v" and three-number "vt" lines, quad and triangle face lines of
// v/vt pairs stored in reverse order, and a group finished only by an empty
// line. It reports every rule a file breaks instead of loading it.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace datatest {

// Parses OBJ text into vertices, named groups and a list of rule violations, without touching the
// disk. readObj makes one pass over the lines: a group line opens a group and classify sets its
// kind, surface and collision flag from the name; later material and face lines go to that latest
// group. Most problems are recorded with their line number and reading goes on, so one call can
// report several. The result is fit for indexing only when errors is empty.
struct P3 {
    double x = 0, y = 0, z = 0;
};

struct Face {
    std::array<int, 3> v;  // stored order (the reverse of the face line)
};

struct Group {
    std::string name, material;
    // A kind of 0 means no keyword matched, -1 a camera hint, and 1000 or more an item marker;
    // other values are drawn geometry.
    int kind = 0, attribute = 0;
    // finished becomes true only when an empty line follows the group's faces, so a group without
    // faces keeps it false.
    bool collides = false, finished = false;
    std::vector<Face> faces;
};

struct ObjData {
    std::vector<P3> v;
    // Only the number of vt lines is kept, which is enough to check the range of texture indices.
    int texCoords = 0;
    std::vector<Group> groups;
    std::vector<std::string> errors;
};

// Kind and face attribute from a group name, by the keyword table (a later
// match wins; "coli_" forms first).
inline void classify(Group& g) {
    struct Row {
        const char* a;
        const char* b;
        int n;  // characters compared for a (0 = its length)
        // An attr of -1 leaves the group's attribute as it was, which is 0 for a fresh group.
        int kind, attr;
    };
    // Order matters because the scan doesn't stop at a match. "coli_noculi" also fits the 10
    // characters compared for "coli_nocull", so its row has to come later to turn kind 8 into 10.
    static const Row rows[] = {
        {"coli_shaded", "shaded", 0, 1, -1},
        {"coli_transp", "transp", 0, 2, -1},
        {"coli_glass", "glass", 0, 3, 2},
        {"coli_border", "border", 0, 4, 4},
        {"coli_ball", "ball", 0, 5, -1},
        {"coli_shadelight", "shadelight", 0, 6, -1},
        {"coli_plante", "plant", 10, 7, -1},
        {"coli_nocull", "nocull", 10, 8, -1},
        {"coli_green", "green", 0, 9, 3},
        {"coli_noculi", "noculi", 0, 10, -1},
        {"flag", nullptr, 0, 13, -1},
        {"start", nullptr, 0, 1000, -1},
        {"hole", nullptr, 0, 1001, -1},
        {"emiter_smoke", nullptr, 0, 1002, -1},
        {"beachball", nullptr, 0, 1003, -1},
        {"crabe", nullptr, 0, 1004, -1},
        {"sand", nullptr, 0, 4, 1},
        {"wall", nullptr, 0, 4, 5},
        {"emiter_waterjet", nullptr, 0, 1006, -1},
        {"emiter_fire", nullptr, 0, 1007, -1},
        {"emiter_waterfall", nullptr, 0, 1008, -1},
        {"feuille", nullptr, 0, 1009, -1},
        {"emiter_boulder", nullptr, 0, 1010, -1},
        {"tree_shadow", nullptr, 0, 1011, -1},
        {"papillon", nullptr, 0, 1012, -1},
        {"palm_shadow", nullptr, 0, 1013, -1},
        {"parrot", nullptr, 0, 1014, -1},
        {"add_flame", nullptr, 0, 1015, -1},
        {"add_glare", nullptr, 0, 1016, -1},
        {"add_tiki", nullptr, 0, 1017, -1},
        {"add_firefly", nullptr, 0, 1018, -1},
        {"add_Y_Wall", nullptr, 0, 1019, -1},
        {"add_Y_Plate", nullptr, 10, 1020, -1},
        {"add_Plane", nullptr, 0, 1021, -1},
        {"add_Y_SPlate", nullptr, 11, 1022, -1},
        {"add_Star", nullptr, 0, 1023, -1},
        {"add_plante", nullptr, 0, 1024, -1},
        {"add_X_SPlate", nullptr, 11, 1025, -1},
        {"emiter_lava", nullptr, 0, 1026, -1},
        {"add_ventiloo", nullptr, 0, 1027, -1},
        {"add_verti_ventiloo", nullptr, 0, 1028, -1},
        {"add_infla_palm", nullptr, 0, 1029, -1},
        {"add_infla_ring", nullptr, 0, 1030, -1},
        {"add_volcanopart", nullptr, 14, 1031, -1},
        {"add_canon", nullptr, 0, 1032, -1},
        {"add_box", nullptr, 0, 1033, -1},
        {"add_Bumper", nullptr, 0, 1034, -1},
        {"add_Trampo", nullptr, 0, 1035, -1},
        {"add_Poulpe", nullptr, 0, 1036, -1},
        {"fakehole", nullptr, 0, 1037, -1},
        {"add_ghost", nullptr, 0, 1038, -1},
        {"add_Move_Plate", nullptr, 0, 1039, -1},
        {"water", nullptr, 4, 15, -1},
        {"scooter", nullptr, 0, 16, -1},
        {"river", nullptr, 0, 20, -1},
        {"herbe", nullptr, 0, 21, -1},
        {"hicamera", nullptr, 0, -1, -1},
        {"superhicamera", nullptr, 8, -1, -1},
        {"lava", nullptr, 0, 22, 6},
        {"metal", nullptr, 0, 23, 7},
        {"foliage", nullptr, 0, 24, -1},
        {"lite_green", nullptr, 0, 9, 8},
        {"trampo", nullptr, 0, 9, 9},
    };
    const std::string& s = g.name;
    auto starts = [&](const char* k, int n) {
        // A length shorter than the keyword accepts variants: 10 characters of "add_Y_Plate" also
        // match "add_Y_Platform". A name shorter than the compared length doesn't match.
        size_t len = n ? size_t(n) : std::strlen(k);
        return s.compare(0, len, k, len) == 0;
    };
    for (const Row& r : rows) {
        if (starts(r.a, r.n) || (r.b && starts(r.b, 0))) {
            g.kind = r.kind;
            if (r.attr >= 0) g.attribute = r.attr;
        }
    }
    int k = g.kind;
    // Plants, the flag, river, herbe, foliage and item markers don't collide. Camera hints, at -1,
    // do.
    g.collides = !(k == 7 || k == 13 || k == 20 || k == 21 || k == 24 || k > 999);
    // Has to come after the collision rule: ghosts are drawn as kind 1, which would otherwise
    // collide.
    if (s.compare(0, 5, "ghost") == 0) {
        g.kind = 1;
        g.collides = false;
    }
}

// A face index the loader reads with %i: plain decimal, no base prefix.
inline bool plainIndex(const char* tok) {
    // With %i a leading zero changes the base, so "010" would be read as 8 and "0x10" as 16. A
    // lone "0" passes here and is refused by the range check, which starts at 1. Signs fail the
    // digit test below.
    if (!*tok || (tok[0] == '0' && tok[1])) return false;
    for (const char* p = tok; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

inline ObjData readObj(const std::string& text) {
    ObjData d;
    int line = 0;
    // Points into d.groups, where push_back may move the elements, so it is set again right after
    // each push.
    Group* cur = nullptr;
    // True while the current group has faces that no empty line has closed yet. It is set only
    // once cur exists, so the error messages may use cur->name.
    bool pending = false;
    std::vector<std::array<double, 3>> tex;
    size_t at = 0;
    auto err = [&](const std::string& m) { d.errors.push_back("line " + std::to_string(line) + ": " + m); };
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string raw = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        bool hasNewline = nl != std::string::npos;
        at = hasNewline ? nl + 1 : text.size();
        ++line;
        // 253 characters and the newline make 254.
        if (raw.size() > 253) err("longer than the loader's 254-character line");
        if (raw.find('\r') != std::string::npos) err("carriage return");
        // The raw line is kept for the empty-line test. Slashes become blanks in every kind of
        // line, so a material name would end at its first slash.
        std::string l = raw;
        for (char& c : l)
            if (c == '/') c = ' ';
        char name[256];
        // The form with the underscore is tried first; the plain one would read "g _ wall" as a
        // group named "_".
        if (std::sscanf(l.c_str(), "g _ %255s", name) == 1 || std::sscanf(l.c_str(), "g %255s", name) == 1) {
            if (pending) err("group " + cur->name + " not ended by an empty line before the next group");
            d.groups.push_back(Group());
            cur = &d.groups.back();
            cur->name = name;
            classify(*cur);
            pending = false;
            continue;
        }
        if (std::sscanf(l.c_str(), "usemtl %255s", name) == 1) {
            if (!cur)
                err("usemtl outside a group");
            else
                cur->material = name;
            continue;
        }
        double a, b, c;
        if (l.compare(0, 2, "v ") == 0) {
            if (std::sscanf(l.c_str(), "v %lf %lf %lf", &a, &b, &c) != 3) err("v line without three numbers");
            d.v.push_back({a, b, c});
            continue;
        }
        if (l.compare(0, 3, "vt ") == 0) {
            if (std::sscanf(l.c_str(), "vt %lf %lf %lf", &a, &b, &c) != 3)
                err("vt line without three numbers (the loader would skip it and shift every index)");
            // Counted even when malformed, so one bad line doesn't cause range errors in the faces
            // after it.
            ++d.texCoords;
            continue;
        }
        if (l.compare(0, 2, "f ") == 0) {
            std::vector<std::string> toks;
            char buf[256];
            int off = 2, n = 0;
            while (std::sscanf(l.c_str() + off, "%255s%n", buf, &n) == 1) {
                toks.push_back(buf);
                // %n gives the characters used, leading blanks included, so off lands just behind
                // the token.
                off += n;
            }
            if (!cur) {
                err("face outside a group");
                continue;
            }
            // "1/1 2/1 3/1" splits into 6 tokens and a quad into 8. Corners with a third number,
            // such as a normal, give 9 or 12 and are refused.
            if (toks.size() != 6 && toks.size() != 8) {
                err("face line needs three or four v/vt pairs");
                continue;
            }
            std::vector<int> vi, ti;
            bool ok = true;
            for (size_t k = 0; k < toks.size(); ++k) {
                if (!plainIndex(toks[k].c_str())) {
                    err("index '" + toks[k] + "' is not plain decimal");
                    ok = false;
                    break;
                }
                int x = std::atoi(toks[k].c_str());
                if (k % 2 == 0) {
                    // Compared with the vertices read so far, so a face placed before its vertices
                    // is an error too.
                    if (x < 1 || x > int(d.v.size())) {
                        err("vertex index " + toks[k] + " out of range");
                        ok = false;
                    }
                    vi.push_back(x);
                } else {
                    if (x < 1 || x > d.texCoords) {
                        err("texture index " + toks[k] + " out of range");
                        ok = false;
                    }
                    ti.push_back(x);
                }
            }
            // A bad face is dropped whole and doesn't set pending, so it can't also cause an
            // unfinished-group error.
            if (!ok) continue;
            if (vi.size() == 4) {
                cur->faces.push_back({{vi[3], vi[2], vi[1]}});
                cur->faces.push_back({{vi[3], vi[1], vi[0]}});
            } else {
                cur->faces.push_back({{vi[2], vi[1], vi[0]}});
            }
            pending = true;
            continue;
        }
        // The line must be truly empty: blanks or a carriage return don't close a group. Empty
        // lines before the first face have no effect.
        if (raw.empty() && hasNewline && pending) {
            cur->finished = true;
            pending = false;
        }
    }
    if (pending) err("group " + cur->name + " not ended by an empty line at the end of the file");
    if (d.v.size() > 9999 || d.texCoords > 9999) err("more than 9999 v or vt lines");
    // Quads count twice here: 5000 of them make 10000 triangles and exceed the limit.
    for (const Group& g : d.groups)
        if (g.faces.size() > 9999) d.errors.push_back("group " + g.name + " has more than 9999 triangles");
    return d;
}

}  // namespace datatest
