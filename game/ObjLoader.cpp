/*
 * Reads a text mesh line by line into shared one-based scratch tables and turns each named group
 * into drawn geometry, collision triangles or a placed item. LoadObjFrom sets up the slot and
 * passes lines to ReadLineOf, which opens groups, loads textures and stores triangles. The scratch
 * triangles and ObjFaceAttribute belong to the group being read, so FinishObjGroup has to consume
 * them before StartGroup resets them for the next one. For slot 1 the tree collision is opened
 * before reading and closed after it, and the draw order is built last, from the final kinds and
 * texture ids.
 */
#include "game/ObjLoader.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/BallTrail.h"
#include "game/Elements.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/Particles.h"
#include "game/PhysicsSetup.h"
#include "game/StarsAndHoles.h"

int CylinderTexCoordMode = 0;
int HiCamera = 0;

// ---- group keywords ---------------------------------------------------------

namespace {

// Differs from kFacePlain (0) so that a matching row can leave the attribute set by an earlier
// match alone.
constexpr int kNoAttribute = -1;

// One row of the keyword table: the first keyword (compared over its first
// `length` characters, its whole length when 0), else the second one.
struct KeywordRow {
    const char* first;
    // A length shorter than the keyword loosens the match: "water" with 4 accepts any name that
    // starts with "wate".
    int length;
    const char* second;
    int kind;
    int attribute;
    // 0 leaves the hint alone; other values are copied to the result.
    int hiCamera;
};

// Tested in this order; every match overwrites the kind (and the attribute
// where the row has one), so a later match wins.
const KeywordRow kKeywords[] = {
    {"coli_shaded", 0, "shaded", 1, kNoAttribute, 0},
    {"coli_transp", 0, "transp", 2, kNoAttribute, 0},
    {"coli_glass", 0, "glass", 3, kFaceGlass, 0},
    {"coli_border", 0, "border", 4, kFaceBorder, 0},
    {"coli_ball", 0, "ball", 5, kNoAttribute, 0},
    {"coli_shadelight", 0, "shadelight", 6, kNoAttribute, 0},
    {"coli_plante", 10, "plant", 7, kNoAttribute, 0},
    {"coli_nocull", 10, "nocull", 8, kNoAttribute, 0},
    {"coli_green", 0, "green", 9, kFaceGreen, 0},
    {"coli_noculi", 0, "noculi", 10, kNoAttribute, 0},
    {"flag", 0, nullptr, 13, kNoAttribute, 0},
    {"start", 0, nullptr, 1000, kNoAttribute, 0},
    {"hole", 0, nullptr, 1001, kNoAttribute, 0},
    {"emiter_smoke", 0, nullptr, 1002, kNoAttribute, 0},
    {"beachball", 0, nullptr, 1003, kNoAttribute, 0},
    {"crabe", 0, nullptr, 1004, kNoAttribute, 0},
    {"sand", 0, nullptr, 4, kFaceSand, 0},
    {"wall", 0, nullptr, 4, kFaceWall, 0},
    {"emiter_waterjet", 0, nullptr, 1006, kNoAttribute, 0},
    {"emiter_fire", 0, nullptr, 1007, kNoAttribute, 0},
    {"emiter_waterfall", 0, nullptr, 1008, kNoAttribute, 0},
    {"feuille", 0, nullptr, 1009, kNoAttribute, 0},
    {"emiter_boulder", 0, nullptr, 1010, kNoAttribute, 0},
    {"tree_shadow", 0, nullptr, 1011, kNoAttribute, 0},
    {"papillon", 0, nullptr, 1012, kNoAttribute, 0},
    {"palm_shadow", 0, nullptr, 1013, kNoAttribute, 0},
    {"parrot", 0, nullptr, 1014, kNoAttribute, 0},
    {"add_flame", 0, nullptr, 1015, kNoAttribute, 0},
    {"add_glare", 0, nullptr, 1016, kNoAttribute, 0},
    {"add_tiki", 0, nullptr, 1017, kNoAttribute, 0},
    {"add_firefly", 0, nullptr, 1018, kNoAttribute, 0},
    {"add_Y_Wall", 0, nullptr, 1019, kNoAttribute, 0},
    {"add_Y_Plate", 10, nullptr, 1020, kNoAttribute, 0},
    {"add_Plane", 0, nullptr, 1021, kNoAttribute, 0},
    {"add_Y_SPlate", 11, nullptr, 1022, kNoAttribute, 0},
    {"add_Star", 0, nullptr, 1023, kNoAttribute, 0},
    {"add_plante", 0, nullptr, 1024, kNoAttribute, 0},
    {"add_X_SPlate", 11, nullptr, 1025, kNoAttribute, 0},
    {"emiter_lava", 0, nullptr, 1026, kNoAttribute, 0},
    {"add_ventiloo", 0, nullptr, 1027, kNoAttribute, 0},
    {"add_verti_ventiloo", 0, nullptr, 1028, kNoAttribute, 0},
    {"add_infla_palm", 0, nullptr, 1029, kNoAttribute, 0},
    {"add_infla_ring", 0, nullptr, 1030, kNoAttribute, 0},
    {"add_volcanopart", 14, nullptr, 1031, kNoAttribute, 0},
    {"add_canon", 0, nullptr, 1032, kNoAttribute, 0},
    {"add_box", 0, nullptr, 1033, kNoAttribute, 0},
    {"add_Bumper", 0, nullptr, 1034, kNoAttribute, 0},
    {"add_Trampo", 0, nullptr, 1035, kNoAttribute, 0},
    {"add_Poulpe", 0, nullptr, 1036, kNoAttribute, 0},
    {"fakehole", 0, nullptr, 1037, kNoAttribute, 0},
    {"add_ghost", 0, nullptr, 1038, kNoAttribute, 0},
    {"add_Move_Plate", 0, nullptr, 1039, kNoAttribute, 0},
    {"water", 4, nullptr, 15, kNoAttribute, 0},
    {"scooter", 0, nullptr, 16, kNoAttribute, 0},
    {"river", 0, nullptr, 20, kNoAttribute, 0},
    {"herbe", 0, nullptr, 21, kNoAttribute, 0},
    {"hicamera", 0, nullptr, -1, kNoAttribute, 1},
    {"superhicamera", 8, nullptr, -1, kNoAttribute, 2},
    {"lava", 0, nullptr, 22, kFaceLava, 0},
    {"metal", 0, nullptr, 23, kFaceMetal, 0},
    {"foliage", 0, nullptr, 24, kNoAttribute, 0},
    {"lite_green", 0, nullptr, 9, kFaceLightGreen, 0},
    {"trampo", 0, nullptr, 9, kFaceTrampoline, 0},
};

// A prefix test: a name may carry any suffix after the keyword, so "start_2" still matches
// "start". The comparison is case sensitive.
bool StartsWith(const char* name, const char* keyword, int length) {
    const size_t n = length > 0 ? static_cast<size_t>(length) : std::strlen(keyword);
    return std::strncmp(name, keyword, n) == 0;
}

}  // namespace

// Runs through the whole table without stopping at a match. "coli_noculi" first matches the
// "coli_nocull" row, which compares only the ten characters "coli_nocul", and gets kind 8; the
// later "coli_noculi" row then makes it 10. Reordering rows can therefore change the kind of
// existing groups. A name that matches nothing keeps kind 0 and the plain attribute.
ObjGroupClass ClassifyObjGroup(const char* name) {
    ObjGroupClass c = {0, kFacePlain, 0, 0};
    for (const KeywordRow& row : kKeywords) {
        if (!StartsWith(name, row.first, row.length) && !(row.second && StartsWith(name, row.second, 0))) continue;
        c.kind = row.kind;
        if (row.attribute != kNoAttribute) c.faceAttribute = row.attribute;
        if (row.hiCamera) c.hiCamera = row.hiCamera;
    }
    const int k = c.kind;
    // Solid is the default, also for kind 0, so an unknown group name gives a mesh the ball can
    // hit. The exceptions are the kinds listed here and the markers from 1000 up.
    c.collides = (k == 7 || k == 13 || k == 20 || k == 21 || k == 24 || k > 999) ? 0 : 1;
    // Tested after the table so that it has the last word: such a group is drawn as kind 1 but
    // never reaches the tree collision.
    if (StartsWith(name, "ghost", 0)) {
        c.kind = 1;
        c.collides = 0;
    }
    return c;
}

// ---- reading a file ---------------------------------------------------------

namespace {

constexpr int kLineSize = 256;  // 254 characters, the line end and the terminator
constexpr int kMaxLineLength = 254;
constexpr int kMaxReportedFaces = 10;  // messages about skipped faces per file

// The file being read.
struct ObjReader {
    int slot;
    const char* path;
    // Never null: LoadObjFrom replaces null by an empty string, so UseMaterial can measure it
    // directly.
    const char* textureOverride;
    int textureMode;
    int group;     // the current group, 0 before the first one or after a refused one
    bool pending;  // the current group has triangles not yet finished
    // These flags keep a file that runs far past a limit from printing the same message for every
    // refused line.
    bool vertexLimitReported;
    bool texCoordLimitReported;
    bool groupLimitReported;
    bool faceLimitReported;  // for the current group
    // Counts every skipped face, also those past the reported ones, for the total printed at the
    // end of the file.
    int badFaces;
};

// Reads one line: at most 254 characters are kept and the rest of a longer
// line is skipped; a "\r" before the line end is dropped. newline tells
// whether the line ended with "\n". False at the end of the file.
bool ReadObjLine(FILE* file, char* line, bool* newline) {
    // The unlocked read takes no stream lock, so no other thread may use the stream during a load.
    int c = getc_unlocked(file);
    if (c == EOF) return false;
    int length = 0;
    *newline = false;
    while (c != EOF) {
        if (c == '\n') {
            *newline = true;
            break;
        }
        // Characters past the limit are still consumed here, otherwise the rest of a long line
        // would come back as a line of its own.
        if (length < kMaxLineLength) line[length++] = static_cast<char>(c);
        c = getc_unlocked(file);
    }
    if (length > 0 && line[length - 1] == '\r') length--;
    line[length] = 0;
    return true;
}

// The pieces of the line patterns, read as the standard scanf reads them: a
// blank in a pattern matches any run of white space, none included.
const char* SkipSpace(const char* p) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    return p;
}

// Moves p past the text and the blanks after it only on a match. No blank is required, so "v" also
// matches the start of "vt 0 1 0"; it is the Number call that follows which fails on the "t" and
// rejects the line.
bool Literal(const char*& p, const char* text) {
    const size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0) return false;
    p = SkipSpace(p + n);
    return true;
}

// A word into out (cut to size - 1 characters).
bool Word(const char*& p, char* out, size_t size) {
    p = SkipSpace(p);
    if (!*p) return false;
    size_t n = 0;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
        // Keeps one place for the terminator; the rest of a longer word is skipped, so p ends
        // behind the whole word.
        if (n + 1 < size) out[n++] = *p;
        p++;
    }
    out[n] = 0;
    return true;
}

bool Number(const char*& p, float* value) {
    p = SkipSpace(p);
    char* end = nullptr;
    *value = std::strtof(p, &end);
    // strtof leaves end at the start when it finds no number, which is how a missing coordinate is
    // noticed.
    if (end == p) return false;
    p = end;
    return true;
}

// A whole number, read as plain decimal; values past the int range are kept
// as the nearest long, so they fail every index check.
bool Index(const char*& p, long* value) {
    p = SkipSpace(p);
    char* end = nullptr;
    *value = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    return true;
}

// Stops at the first thing that is not a number and returns how many were read. With slashes
// already turned into blanks, "3/1 4/2 5/3" gives 6.
int Indexes(const char* p, long* out, int most) {
    int n = 0;
    while (n < most && Index(p, &out[n])) n++;
    return n;
}

// Copies text, cut to the room of the destination.
void CopyText(char* out, size_t size, const char* text) {
    // The size must be at least 1, because size - 1 is unsigned and would wrap at 0.
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void Report(const ObjReader& r, const char* what) { std::printf("OBJ file %s: %s\n", r.path, what); }

// Hands the stored triangles to FinishObjGroup. Clearing the flag keeps an empty line followed by
// a new group from finishing the same group twice.
void FinishPending(ObjReader& r) {
    if (!r.pending) return;
    GroupTable[r.group].FaceCount = ObjFaceCount;
    FinishObjGroup(r.slot, r.group);
    r.pending = false;
}

void StartGroup(ObjReader& r, const char* name) {
    // Has to come first: the old group's triangles, attribute and summed normals are still in the
    // shared tables that are reset below.
    FinishPending(r);
    // Group numbers start at 1, so the highest usable one is kMaxGroups - 1.
    if (DisplayListCount + 1 >= kMaxGroups) {
        if (!r.groupLimitReported) Report(r, "no room for more groups, the rest of the file is ignored");
        r.groupLimitReported = true;
        // With group 0, UseMaterial and AddFace ignore their lines until another group starts, so
        // nothing is added to the previous group by mistake.
        r.group = 0;
        return;
    }
    // Vertex normals are summed per group, so two groups that share a position keep separate
    // shading along their common edge.
    std::memset(ObjVertexNormals, 0, sizeof ObjVertexNormals);
    const int g = ++DisplayListCount;
    // A group number is reused after the display lists were deleted: nothing
    // of the old group (its texture name, counts or box) may survive.
    ObjGroup& group = GroupTable[g];
    group = ObjGroup{};
    CopyText(group.Name, sizeof group.Name, name);
    // Moves the end of the slot's range with each accepted group, so FirstGroup to LastGroup
    // covers the groups of the file.
    ObjectTable[r.slot].LastGroup = g;
    ObjFaceCount = 0;
    ObjFaceAttribute = 0;
    // Classifies the name as cut to the size of Name; ItemCounter cuts it the same way so that
    // both reach the same kind.
    const ObjGroupClass c = ClassifyObjGroup(group.Name);
    group.Kind = c.kind;
    group.Collides = c.collides;
    ObjFaceAttribute = c.faceAttribute;
    // Written only for a hint, so a later ordinary group does not undo it.
    if (c.hiCamera) HiCamera = c.hiCamera;
    r.group = g;
    r.pending = false;
    r.faceLimitReported = false;
}

void UseMaterial(ObjReader& r, const char* material) {
    if (r.group == 0) return;
    ObjGroup& group = GroupTable[r.group];
    const char* override = r.textureOverride;
    // A path override replaces whatever the material line names and is loaded with mode 0 instead
    // of textureMode. It still takes a "usemtl" line in the group to trigger it.
    if (std::strlen(override) > 1) {
        gObjLoaderHooks.loadTexture(&group.Texture, override, 0);
        return;
    }
    if (std::strcmp(override, "@") == 0 || std::strncmp(material, "dummy", 5) == 0) return;
    // The fixed parts take 20 characters, and a word has at most 254, so with the terminator 275
    // bytes are the most that can be needed.
    char path[kLineSize + 32];
    std::snprintf(path, sizeof path, "./data/textures/%s.tex", material);
    gObjLoaderHooks.loadTexture(&group.Texture, path, group.Kind == 21 ? 3 : r.textureMode);
}

// Appends (a, b, c) to a one-based scratch table of positions or texture
// coordinates; past 9999 entries the rest of the file's entries are refused.
void AppendEntry(ObjReader& r, float (*table)[3], int& count, bool& reported, const char* what, float a, float b,
                 float c) {
    // Entry 0 stays unused because the file counts from 1. A refused entry does not raise the
    // count, so faces that name it fail the range check in AddFace.
    if (count + 1 >= kMaxObjVertices) {
        if (!reported) Report(r, what);
        reported = true;
        return;
    }
    float* e = table[++count];
    e[0] = a;
    e[1] = b;
    e[2] = c;
}

// Stores one triangle; corners are given in storage order.
void StoreTriangle(const long* v, const long* t) {
    // The caller has checked the indexes and the room; nothing is checked here. Slot 0 is never
    // filled.
    ObjFace& f = ObjFaces[++ObjFaceCount];
    float* corners[3] = {f.Corner1, f.Corner2, f.Corner3};
    float* texs[3] = {f.Tex1, f.Tex2, f.Tex3};
    int* indexes[3] = {&f.Index1, &f.Index2, &f.Index3};
    for (int k = 0; k < 3; k++) {
        std::memcpy(corners[k], ObjPositions[v[k]], sizeof f.Corner1);
        std::memcpy(texs[k], ObjTexCoords[t[k]], sizeof f.Tex1);
        *indexes[k] = static_cast<int>(v[k]);
    }
    // Since storage reverses the file order, this is (b - a) x (c - a) for a file triangle a, b,
    // c. With a = (0,0,0), b = (1,0,0) and c = (0,1,0) it gives (0,0,1), facing the side from
    // which the corners run counterclockwise.
    GetFaceNormal(f.Normal, f.Corner1, f.Corner2, f.Corner3);
    for (int k = 0; k < 3; k++) {
        // The normals are added unnormalised, so a larger triangle pulls the shared vertex normal
        // further its way. NormalizeGroupNormals brings the sums to unit length when the group is
        // finished.
        float* n = ObjVertexNormals[v[k]];
        n[0] += f.Normal[0];
        n[1] += f.Normal[1];
        n[2] += f.Normal[2];
    }
}

// A face line's pairs (vertex, texture coordinate), 3 or 4 of them, in file
// order. Stored as (c, b, a) for a triangle, (d, c, b) and (d, b, a) for a quad.
void AddFace(ObjReader& r, const long* pairs, int corners) {
    if (r.group == 0) return;
    // Every corner is checked before anything is stored, so a bad quad leaves no half behind. A
    // face may only name entries that were already read; zero, negative and later indexes are
    // refused.
    for (int k = 0; k < corners; k++) {
        const long v = pairs[2 * k], t = pairs[2 * k + 1];
        if (v < 1 || v > ObjVertexCount || t < 1 || t > ObjTexCoordCount) {
            if (r.badFaces++ < kMaxReportedFaces) Report(r, "face index out of range, face skipped");
            return;
        }
    }
    const int triangles = corners - 2;
    // A quad goes in whole or not at all. With the limit of 9999 that the message names, a group
    // holding 9998 triangles still takes a triangle but not a quad.
    if (ObjFaceCount + triangles >= kMaxObjFaces) {
        if (!r.faceLimitReported) Report(r, "more than 9999 triangles in a group, the rest are ignored");
        r.faceLimitReported = true;
        return;
    }
    const long a = pairs[0], ta = pairs[1], b = pairs[2], tb = pairs[3], c = pairs[4], tc = pairs[5];
    if (corners == 4) {
        // The quad is split along the diagonal from b to d, and both halves keep the winding of a
        // plain triangle.
        const long d = pairs[6], td = pairs[7];
        const long v1[3] = {d, c, b}, t1[3] = {td, tc, tb};
        const long v2[3] = {d, b, a}, t2[3] = {td, tb, ta};
        StoreTriangle(v1, t1);
        StoreTriangle(v2, t2);
    } else {
        const long v[3] = {c, b, a}, t[3] = {tc, tb, ta};
        StoreTriangle(v, t);
    }
    r.pending = true;
}

// Tries one pattern after another and resets p to the line start each time, since a failed attempt
// may have moved it. Lines that fit none, such as "vn" or comments, are ignored. Slashes become
// blanks first so that face pairs read as plain numbers; this also ends a name at its first slash.
void ReadLineOf(ObjReader& r, char* line, bool newline) {
    for (char* p = line; *p; p++)
        if (*p == '/') *p = ' ';

    char word[kLineSize];
    const char* p = line;
    // Accepts "g _name" and "g name" and yields "name" for both, so the keyword table needs no
    // entries with the underscore.
    if (Literal(p, "g") && ((Literal(p, "_") && Word(p, word, sizeof word)) ||
                            (p = line, Literal(p, "g") && Word(p, word, sizeof word)))) {
        StartGroup(r, word);
        return;
    }
    p = line;
    if (Literal(p, "usemtl") && Word(p, word, sizeof word)) {
        UseMaterial(r, word);
        return;
    }
    float x, y, z;
    p = line;
    if (Literal(p, "v") && Number(p, &x) && Number(p, &y) && Number(p, &z)) {
        // Scaling on input means that item positions, collision faces, hull points and the
        // bounding box all come out in the scaled size.
        AppendEntry(r, ObjPositions, ObjVertexCount, r.vertexLimitReported,
                    "more than 9999 positions, the rest are ignored", x * ObjScale, y * ObjScale, z * ObjScale);
        return;
    }
    p = line;
    if (Literal(p, "vt") && Number(p, &x) && Number(p, &y) && Number(p, &z)) {
        // Flips the second coordinate, so 0.25 in the file is stored as 0.75.
        AppendEntry(r, ObjTexCoords, ObjTexCoordCount, r.texCoordLimitReported,
                    "more than 9999 texture coordinates, the rest are ignored", x, 1 - y, z);
        return;
    }
    p = line;
    if (Literal(p, "f")) {
        long pairs[8];
        // Eight numbers make a quad, six or seven a triangle with an odd seventh ignored. Fewer
        // are dropped without a message, and numbers past the eighth are not read.
        const int n = Indexes(p, pairs, 8);
        if (n == 8)
            AddFace(r, pairs, 4);
        else if (n >= 6)
            AddFace(r, pairs, 3);
        return;
    }
    // Only a truly empty line ends a group; one with blanks does not.
    if (line[0] == 0 && newline) FinishPending(r);
}

// The same lines as ReadLineOf, seen only for the groups of one kind that
// would place an item: a group places its item the first time it is
// finished with a triangle kept (at the next group, an empty line or the
// file's end).
struct ItemCounter {
    // Has no default: the caller sets it before the first line.
    int kind;
    // Entries accepted so far, counted instead of stored; that is enough for the index check on
    // faces.
    int positions = 0, texCoords = 0;
    bool counting = false;  // the current group is of the kind and not yet placed
    bool pending = false;
    int items = 0;

    // Clearing counting after the first item means that faces after an empty line in the same
    // group do not add a second one.
    void Finish() {
        if (counting && pending) {
            items++;
            counting = false;
        }
        pending = false;
    }
    // Has to accept and refuse lines exactly as ReadLineOf does, in the same order of patterns; a
    // change to one needs the same change in the other.
    void Line(char* line, bool newline) {
        for (char* p = line; *p; p++)
            if (*p == '/') *p = ' ';
        char word[kLineSize];
        const char* p = line;
        if (Literal(p, "g") && ((Literal(p, "_") && Word(p, word, sizeof word)) ||
                                (p = line, Literal(p, "g") && Word(p, word, sizeof word)))) {
            Finish();
            char name[kObjNameSize];
            CopyText(name, sizeof name, word);
            counting = ClassifyObjGroup(name).kind == kind;
            return;
        }
        p = line;
        // Textures do not matter for counting, but the line is still taken here, as ReadLineOf
        // would take it.
        if (Literal(p, "usemtl") && Word(p, word, sizeof word)) return;
        float x, y, z;
        p = line;
        if (Literal(p, "v") && Number(p, &x) && Number(p, &y) && Number(p, &z)) {
            // Stops at the same limit as AppendEntry, so a face that names a refused entry is out
            // of range here too.
            if (positions + 1 < kMaxObjVertices) positions++;
            return;
        }
        p = line;
        if (Literal(p, "vt") && Number(p, &x) && Number(p, &y) && Number(p, &z)) {
            if (texCoords + 1 < kMaxObjVertices) texCoords++;
            return;
        }
        p = line;
        if (Literal(p, "f")) {
            long pairs[8];
            const int n = Indexes(p, pairs, 8);
            const int corners = n == 8 ? 4 : n >= 6 ? 3 : 0;
            bool inRange = corners > 0;
            for (int k = 0; k < corners; k++)
                inRange = inRange && pairs[2 * k] >= 1 && pairs[2 * k] <= positions && pairs[2 * k + 1] >= 1 &&
                          pairs[2 * k + 1] <= texCoords;
            // May also be set before any group; Finish counts it only while counting is set.
            if (inRange) pending = true;
            return;
        }
        if (line[0] == 0 && newline) Finish();
    }
};

// ---- the course's draw order ------------------------------------------------

int SortKey(const ObjGroup& g) {
    // Groups of one kind lie together, ordered by texture within it: kind 1 with texture id 12
    // gives 20012. The sum is made in 64 bits and capped, so a very large id cannot wrap to a
    // negative key.
    int64_t key = static_cast<int64_t>(g.Kind) * 10000 + g.Texture.id + 10000;
    // Moves these kinds back in the order: kind 2 with texture id 12 gets 130012 instead of 30012
    // and so comes after kind 9.
    if (g.Kind == 2 || g.Kind == 3 || g.Kind == 21) key += 100000;
    if (key > INT_MAX) key = INT_MAX;
    return static_cast<int>(key);
}

// Lists the drawn groups of slot 1 by rising key. It runs after the whole file is read, because
// the keys need the texture ids and FinishObjGroup has by then marked placed items and camera
// hints as not drawn. A file without groups has LastGroup one below FirstGroup and gives an empty
// list.
void BuildDrawOrder() {
    const ObjectSlot& course = ObjectTable[1];
    int count = 0;
    const int first = course.FirstGroup < 1 ? 1 : course.FirstGroup;
    const int last = course.LastGroup >= kMaxGroups ? kMaxGroups - 1 : course.LastGroup;
    for (int g = first; g <= last; g++) {
        if (GroupTable[g].Kind == kKindNotDrawn) continue;
        if (count == kMaxSortedGroups) {
            std::printf("OBJ file %s: more than %d drawn groups, the rest are not drawn\n", course.FileName,
                        kMaxSortedGroups);
            break;
        }
        SortedGroupList[count++] = {g, SortKey(GroupTable[g])};
    }
    SortedGroupCount = count;
    // An exchange sort that does not keep the order of equal keys.
    for (int i = 0; i < count; i++)
        for (int j = i; j < count; j++)
            if (SortedGroupList[i].Key > SortedGroupList[j].Key) {
                const SortedGroup t = SortedGroupList[i];
                SortedGroupList[i] = SortedGroupList[j];
                SortedGroupList[j] = t;
            }
}

// ---- finishing a group --------------------------------------------------------

void AddTreeBlob(const float* p, float size) {
    // Shadows past the limit are dropped without a message.
    if (TreeBlobCount >= kMaxTreeBlobs) return;
    const int i = TreeBlobCount++;
    // Maps ground coordinates from -100 to 100 onto 0 to 512, with z mirrored: x = 50 gives 384, z
    // = 50 gives 128.
    TreeBlob_U[i] = p[0] * 2.56f + 256;
    TreeBlob_Y[i] = p[1];
    TreeBlob_V[i] = p[2] * -2.56f + 256;
    TreeBlob_Angle[i] = 45;
    TreeBlob_Size[i] = size;
}

// Normalises, once each, the vertex normals that the group's faces use.
void NormalizeGroupNormals(int faces) {
    // A stamp equal to the serial means that the vertex was handled in this call. Raising the
    // serial makes old stamps stale without clearing the table for every group. When the serial
    // wraps to 0, the value of untouched entries, the table is cleared and counting restarts at 1.
    // The statics rule out concurrent calls.
    static unsigned stamps[kMaxObjVertices];
    static unsigned serial = 0;
    if (++serial == 0) {
        std::memset(stamps, 0, sizeof stamps);
        serial = 1;
    }
    for (int f = 1; f <= faces; f++) {
        const int indexes[3] = {ObjFaces[f].Index1, ObjFaces[f].Index2, ObjFaces[f].Index3};
        for (int i : indexes) {
            if (stamps[i] == serial) continue;
            stamps[i] = serial;
            float* n = ObjVertexNormals[i];
            NormalizeVector(n, n[0], n[1], n[2]);
        }
    }
}

void AddCollisionFace(const ObjFace& f) {
    // The file's own corner order.
    const float vertices[12] = {f.Corner3[0], f.Corner3[1], f.Corner3[2], 1.0f,         f.Corner2[0], f.Corner2[1],
                                f.Corner2[2], 1.0f,         f.Corner1[0], f.Corner1[1], f.Corner1[2], 1.0f};
    // Four floats a vertex give the stride of 16 bytes. The attribute is the current group's,
    // another reason to finish a group before the next one starts.
    gObjLoaderHooks.addFace(HoleCollision, 3, vertices, 16, ObjFaceAttribute);
}

bool CollectHullPoints(const ObjFace& f) {
    // One triangle takes nine floats; it is refused before anything is written, so the point list
    // never ends in the middle of a triangle.
    if (HullPointCount + 9 > kMaxHullFloats) return false;
    const float* corners[3] = {f.Corner3, f.Corner2, f.Corner1};
    for (const float* c : corners)
        for (int k = 0; k < 3; k++) HullPoints[HullPointCount++] = c[k];
    return true;
}

}  // namespace

// Works on the triangles now in ObjFaces, so it must be called while they still belong to group g.
// Camera hints and markers leave early and get no geometry, box or collision faces.
void FinishObjGroup(int slot, int g) {
    if (g < 1 || g >= kMaxGroups) return;
    ObjGroup& group = GroupTable[g];
    // Keeps the loops below within the triangles actually stored.
    if (group.FaceCount > ObjFaceCount) group.FaceCount = ObjFaceCount;
    if (group.FaceCount < 1) return;

    // StartGroup has already taken the hint from the name; the triangles only serve to end the
    // group and are not drawn.
    if (group.Kind == -1) {
        group.Kind = kKindNotDrawn;
        return;
    }
    if (group.Kind >= kKindNotDrawn) {
        // The first stored triangle places the item: its first corner is the
        // position, the second gives the heading.
        const float* p = ObjFaces[1].Corner1;
        // Storage reverses the file order, so the position is the last corner of the group's first
        // kept face line and the heading point is the corner before it.
        const float* q = ObjFaces[1].Corner2;
        // A second corner towards +x gives 270, towards +z 180 and towards -x 90. Results run from
        // 90 to 450, so they are not limited to one turn.
        const float heading = static_cast<float>(270.0 - std::atan2(q[2] - p[2], q[0] - p[0]) * kRadToDeg);
        if (group.Kind == 1011)
            AddTreeBlob(p, 0);
        else if (group.Kind == 1013)
            AddTreeBlob(p, 0.25f);
        else
            gObjLoaderHooks.placeItem(group.Kind, p[0], p[1], p[2], heading);
        // Lets BuildDrawOrder pass over the group.
        group.Kind = kKindNotDrawn;
        return;
    }

    // Must precede compileGroup, which would otherwise meet the raw sums instead of unit normals.
    NormalizeGroupNormals(group.FaceCount);
    // The limits start inside out so that the first corner replaces them; this relies on
    // coordinates staying within 100000 of the origin.
    float lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
    // Only the course feeds the tree collision, and only when the tree exists; LoadObjFrom opens
    // the build on the same two conditions.
    const bool collide = slot == 1 && group.Collides == 1 && HoleCollision;
    bool hullFull = false;
    for (int i = 1; i <= group.FaceCount; i++) {
        const ObjFace& f = ObjFaces[i];
        group.TriangleCount++;
        if (collide) AddCollisionFace(f);
        if (HullPointCollect == 1 && !hullFull && !CollectHullPoints(f)) {
            std::printf("OBJ file %s: more than 6666 hull points, the rest are left out\n", ObjectTable[slot].FileName);
            hullFull = true;
        }
        for (const float* c : {f.Corner1, f.Corner2, f.Corner3})
            for (int k = 0; k < 3; k++) {
                if (c[k] < lo[k]) lo[k] = c[k];
                if (c[k] > hi[k]) hi[k] = c[k];
            }
    }
    if (gObjLoaderHooks.compileGroup) gObjLoaderHooks.compileGroup(g);
    group.CentreX = (lo[0] + hi[0]) / 2;
    group.CentreY = (lo[1] + hi[1]) / 2;
    group.CentreZ = (lo[2] + hi[2]) / 2;
    const float d[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    // Uses 2.5, not 2, so the radius is four fifths of the half diagonal: a box of 3 by 4 by 0 has
    // diagonal 5 and gets 2.0.
    group.Radius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 2.5f;
    group.MaxY = hi[1];
    group.MinY = lo[1];
}

// Turns a marker kind into the call that creates its item. Kinds 1011 and 1013 never arrive from
// the loader, because FinishObjGroup makes tree shadows of them itself.
void PlaceHoleItem(int kind, float x, float y, float z, float h) {
    switch (kind) {
        case 1000: SetTeeMarker(x, y, z, h); break;
        case 1001: SetHoleMarker(x, y, z, h); break;
        case 1002: AddEmitter(x, y, z, 1); break;
        case 1003: AddBeachBall(x, y, z); break;
        case 1004: AddCrab(x, y, z); break;
        case 1006: AddEmitter(x, y, z, 2); break;
        case 1007: AddEmitter(x, y, z, 3); break;
        case 1008: AddEmitter(x, y, z, 4); break;
        case 1009: AddLeaf(x, y, z); break;
        case 1010: AddEmitter(x, y, z, 5); break;
        case 1012: AddButterfly(x, y, z); break;
        case 1014: AddParrot(x, y, z, h); break;
        case 1015: AddFlame(x, y, z); break;
        case 1016:
            SpawnParticle(10, x, y, z);
            AddEmitter(x, y, z, 6);
            break;
        case 1017: AddTiki(x, y, z); break;
        case 1018: AddFirefly(x, y, z); break;
        case 1019: AddMovingPlate(x, y, z, 1); break;
        case 1020: AddMovingPlate(x, y, z, 2); break;
        case 1021: SetPlane(x, y, z, h); break;
        case 1022: AddMovingPlate(x, y, z, 3); break;
        case kStarMarker: AddStar(x, y, z); break;
        case 1024:
            // A ring of plant sprites; the z factor is drawn first.
            for (int i = 0; i < 50; i++) {
                const float a = 171.0f * i;
                // Each factor is 1 to 30, so after the 0.4 an offset reaches at most about 12
                // units on either axis. Drawing them in separate statements fixes their order,
                // which C++ leaves open for function arguments.
                const float r2 = RandomInt(30);
                const float r1 = RandomInt(30);
                AddPlantDecal(1, x + SinDeg(a) * r1 * 0.4f, y + 0.5f, z + CosDeg(a) * r2 * 0.4f);
            }
            break;
        case 1025: AddMovingPlate(x, y, z, 4); break;
        case 1026: AddEmitter(x, y, z, 8); break;
        case 1027: AddFan(1, x, y, z, h); break;
        // The second fan type takes no heading from the marker; 0 is passed.
        case 1028: AddFan(2, x, y, z, 0); break;
        case 1029: AddHullBody(x, y, z, 1); break;
        case 1030: AddHullBody(x, y, z, 2); break;
        case 1031: AddHullBody(x, y, z, 3); break;
        case 1032: AddCanon(x, y, z, h); break;
        case 1033: AddHullBody(x, y, z, 4); break;
        case 1034: AddBumper(x, y, z); break;
        case 1035: AddTrampoline(x, y, z, h); break;
        case 1036: AddPoulpe(x, y, z, h); break;
        case 1037: AddFakeHole(x, y, z); break;
        case 1038: AddGhost(x, y, z, h); break;
        case 1039: AddMovingPlate(x, y, z, 5); break;
        // Unknown kinds create nothing.
        default: break;
    }
}

// ---- entry points ---------------------------------------------------------------

void LoadObjFrom(int slot, FILE* file, const char* path, const char* textureOverride, float scale, int textureMode) {
    if (!path) path = "";
    if (slot < 0 || slot >= kMaxObjectSlots) {
        std::printf("OBJ file %s: no object slot %d\n", path, slot);
        return;
    }
    const bool course = slot == 1 && HoleCollision;
    // Opened even when the file turns out to be missing, and closed below in either case, so that
    // begin and end stay paired.
    if (course) gObjLoaderHooks.beginBuild(HoleCollision);
    // Other slots do not reset the tree shadows, so loading a prop keeps those of the course.
    if (slot == 1) TreeBlobCount = 0;
    ObjScale = scale;
    ObjVertexCount = 0;
    ObjTexCoordCount = 0;

    if (!file) {
        std::printf("OBJ file not found : %s\n", path);
    } else {
        ObjectSlot& s = ObjectTable[slot];
        CopyText(s.FileName, sizeof s.FileName, path);
        // Starts as an empty range that StartGroup extends: with 12 lists in use, FirstGroup is 13
        // and LastGroup 12.
        s.FirstGroup = DisplayListCount + 1;
        s.LastGroup = DisplayListCount;  // no group yet
        ObjReader r = {};
        r.slot = slot;
        r.path = path;
        r.textureOverride = textureOverride ? textureOverride : "";
        r.textureMode = textureMode;
        char line[kLineSize];
        bool newline = false;
        while (ReadObjLine(file, line, &newline)) ReadLineOf(r, line, newline);
        // A group that the file ends without an empty line is still finished.
        FinishPending(r);
        if (r.badFaces > kMaxReportedFaces) std::printf("OBJ file %s: %d faces skipped in all\n", path, r.badFaces);
    }

    if (course) gObjLoaderHooks.endBuild(HoleCollision, 0);
    if (slot == 1) BuildDrawOrder();
}

void LoadObj(int slot, const char* path, const char* textureOverride, float scale, int textureMode) {
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    LoadObjFrom(slot, file, path, textureOverride, scale, textureMode);
    if (file) std::fclose(file);
}

// Loads the mesh as usual and lets FinishObjGroup gather the corners as a side effect. Marker
// groups return before that step and add no points.
void LoadConvexHullProp(int slot, int propIndex, const char* path, const char* textureOverride, float scale,
                        int textureMode) {
    if (propIndex < 0 || propIndex >= kHullPropKinds) return;
    HullPointCollect = 1;
    HullPointCount = 0;
    LoadObj(slot, path, textureOverride, scale, textureMode);
    // Switched off straight after the load, or the next ordinary mesh would add its corners too.
    HullPointCollect = 0;
    // The list holds three packed floats a point, hence the division by 3 and the stride of 12
    // bytes.
    DynCollision* hull = DynCreateConvexHull(PhysicsWorld, HullPointCount / 3, HullPoints, 12, nullptr);
    for (int k = 0; k < kHullPropBodies; k++) {
        // Each body gets a compound of its own, all built from the one hull.
        const DynCollision* parts[1] = {hull};
        ConvexHullProps[propIndex][k] = DynCreateCompoundCollision(PhysicsWorld, 1, parts);
    }
    // Released only after the last compound has been made from it; the table keeps the compounds,
    // not the hull.
    DynReleaseCollision(PhysicsWorld, hull);
}

// Returns 0 for a readable file without such items, so callers must tell that apart from -1.
int CountObjItems(const char* path, int kind) {
    FILE* file = path ? std::fopen(path, "r") : nullptr;
    if (!file) return -1;
    ItemCounter counter;
    counter.kind = kind;
    char line[kLineSize];
    bool newline = false;
    while (ReadObjLine(file, line, &newline)) counter.Line(line, newline);
    // Counts a group that the file ends without an empty line, as LoadObjFrom finishes it.
    counter.Finish();
    std::fclose(file);
    return counter.items;
}

namespace {

// Leaves the record as StartGroup reset it.
void NoTexture(TextureRecord*, const char*, int) {}

}  // namespace

extern constexpr ObjLoaderHooks kNoDrawingObjLoaderHooks = {
    NoTexture, nullptr, PlaceHoleItem, DynTreeCollisionBeginBuild, DynTreeCollisionAddFace, DynTreeCollisionEndBuild,
};
// Copied from a constexpr table, so the hooks are set before any dynamic initialiser of the
// program runs.
ObjLoaderHooks gObjLoaderHooks = kNoDrawingObjLoaderHooks;
