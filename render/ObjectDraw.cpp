#include "render/ObjectDraw.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "game/Hole.h"
#include "game/Maths.h"
#include "game/ObjLoader.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/Frustum.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/PlainTexture.h"
#include "render/PlayView.h"
#include "render/Shaders.h"
#include "render/Texture.h"

// ---- helpers of the OBJ loader ---------------------------------------------

void DeleteHoleDisplayLists() {
    const ObjectSlot& course = ObjectTable[1];
    if (course.LastGroup >= course.FirstGroup && course.FirstGroup > 0)
        glDeleteLists(course.FirstGroup, course.LastGroup - course.FirstGroup + 1);
}

void DeleteAllGroupLists() {
    if (DisplayListCount > 0) glDeleteLists(1, DisplayListCount);
    DisplayListCount = 1;
    // The numbers start again: no slot may keep groups that the next lists
    // will reuse for other objects.
    for (ObjectSlot& slot : ObjectTable) slot = ObjectSlot{};
}

namespace {

void ShadowCoordinate(float x, float z, float st[2]) {
    st[0] = x / 200 + 0.5f;
    st[1] = 0.5f - z / 200;
}

void CylinderCoordinate(float x, float y, float z, float st[2]) {
    float a = static_cast<float>(270.0 - std::atan2(-y, -z) * kRadToDeg);
    if (a < 0) a = 0;
    if (a > 360) a -= 360;
    st[0] = 0.001f * x + 0.5f;
    st[1] = a / 360;
}

}  // namespace

void ShadowTexCoord(float x, float, float z) {
    float st[2];
    ShadowCoordinate(x, z, st);
    glMultiTexCoord2f(GL_TEXTURE1, st[0], st[1]);
}

float GetHeadingAngle(float a1, float b1, float a2, float b2) {
    return static_cast<float>(270.0 - std::atan2(b1 - b2, a1 - a2) * kRadToDeg);
}

namespace {

// The corners and texture coordinates of each group's triangles, kept for
// the bound of how many texels a pixel of them may span.
struct TexturedTriangle {
    float p[3][3];
    float uv[3][2];
};
std::vector<std::vector<TexturedTriangle>> GroupTriangles;

// The least and greatest unit-1 coordinates each group's list sends, s and
// t: where on the ground shadow its pixels can read.
struct CoordinateBounds {
    float lo[2] = {1, 1}, hi[2] = {0, 0};  // empty
    void Add(const float st[2]) {
        for (int k = 0; k < 2; k++) {
            lo[k] = std::fmin(lo[k], st[k]);
            hi[k] = std::fmax(hi[k], st[k]);
        }
    }
    bool Empty() const { return lo[0] > hi[0]; }
};
std::vector<CoordinateBounds> GroupUnit1Bounds;
// Counts the lists recorded: a change means new objects or a new hole.
unsigned ListsRecorded = 0;

// The slots whose groups a play view has drawn with the ground shadow
// within reach (see PlayViewShadowReads), while TrackingPlayView is on.
bool TrackingPlayView = false;
bool SlotDrawnInPlay[kMaxObjectSlots] = {};
void NoteSlotDrawn(int slot);

}  // namespace

void CompileGroupDisplayList(int g) {
    const ObjGroup& group = GroupTable[g];
    if (static_cast<size_t>(g) >= GroupTriangles.size()) GroupTriangles.resize(static_cast<size_t>(g) + 1);
    std::vector<TexturedTriangle>& kept = GroupTriangles[static_cast<size_t>(g)];
    kept.clear();
    if (static_cast<size_t>(g) >= GroupUnit1Bounds.size()) GroupUnit1Bounds.resize(static_cast<size_t>(g) + 1);
    CoordinateBounds& bounds = GroupUnit1Bounds[static_cast<size_t>(g)];
    bounds = CoordinateBounds{};
    ListsRecorded++;
    glNewList(g, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    for (int i = 1; i <= group.FaceCount; i++) {
        const ObjFace& f = ObjFaces[i];
        const float* corners[3] = {f.Corner1, f.Corner2, f.Corner3};
        const float* texs[3] = {f.Tex1, f.Tex2, f.Tex3};
        const int indexes[3] = {f.Index1, f.Index2, f.Index3};
        TexturedTriangle t;
        for (int k = 0; k < 3; k++) {
            const float* c = corners[k];
            for (int j = 0; j < 3; j++) t.p[k][j] = c[j];
            t.uv[k][0] = texs[k][0];
            t.uv[k][1] = texs[k][1];
            glNormal3fv(ObjVertexNormals[indexes[k]]);
            glMultiTexCoord2f(GL_TEXTURE0, texs[k][0], texs[k][1]);
            float st[2];
            if (CylinderTexCoordMode)
                CylinderCoordinate(c[0], c[1], c[2], st);
            else
                ShadowCoordinate(c[0], c[2], st);
            glMultiTexCoord2f(GL_TEXTURE1, st[0], st[1]);
            bounds.Add(st);
            glVertex3fv(c);
        }
        kept.push_back(t);
    }
    glEnd();
    glEndList();
}

void SetObjectTexture(int slot, const char* path) {
    if (slot < 0 || slot >= kMaxObjectSlots) return;
    const ObjectSlot& s = ObjectTable[slot];
    for (int g = s.FirstGroup; g <= s.LastGroup && g < kMaxGroups; g++)
        if (g > 0) LoadTexture(&GroupTable[g].Texture, path, 0);
}

// ---- group drawers -----------------------------------------------------------

namespace {

// The groups of a slot, kept within the group table.
struct GroupRange {
    int first, last;
};
GroupRange SlotGroups(int slot) {
    if (slot < 0 || slot >= kMaxObjectSlots) return {1, 0};
    const ObjectSlot& s = ObjectTable[slot];
    GroupRange r = {s.FirstGroup < 1 ? 1 : s.FirstGroup, s.LastGroup};
    if (r.last >= kMaxGroups) r.last = kMaxGroups - 1;
    return r;
}

bool GroupInFrustum(const ObjGroup& g) {
    return SphereInFrustum(FrustumPlanes, g.CentreX, g.CentreY, g.CentreZ, g.Radius) != 0;
}

// The group at position i of the course's drawing order when it is in view,
// else -1.
int VisibleCourseGroup(int i) {
    const int g = SortedGroupList[i].Group;
    if (g < 1 || g >= kMaxGroups || !GroupInFrustum(GroupTable[g])) return -1;
    return g;
}

void CallGroup(int g) {
    glCallList(g);
    TrianglesDrawn += GroupTable[g].TriangleCount;
}

void Unit(GLenum unit, bool on) {
    glActiveTexture(unit);
    if (on)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

// Unit 1 on with the composed ground shadow; unit 0 active again.
void ShadowOnUnit1() {
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    BindShadowTexture();
    glActiveTexture(GL_TEXTURE0);
}

// The hole's baked shadow on unit 1, the unit left disabled (the programs
// read it; the fixed pipeline does not).
void HoleShadowOnUnit1() {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, GetHoleShadowTexture());
    glActiveTexture(GL_TEXTURE0);
}

void UnitsOffButZero() {
    Unit(GL_TEXTURE2, false);
    Unit(GL_TEXTURE1, false);
    Unit(GL_TEXTURE0, true);
}

bool OffscreenOnTheme4() { return OffscreenPass == 1 && Current_theme == 4; }

// One group as DrawObject draws it, by kind.
void DrawObjectGroup(int g) {
    const ObjGroup& group = GroupTable[g];
    const int kind = group.Kind;
    glActiveTexture(GL_TEXTURE0);
    if (kind != 23) glBindTexture(GL_TEXTURE_2D, group.Texture.id);
    switch (kind) {
        case 0: CallGroup(g); break;
        case 1:
            ShadowOnUnit1();
            CallGroup(g);
            Unit(GL_TEXTURE1, false);
            glActiveTexture(GL_TEXTURE0);
            break;
        case 2:
        case 20:
            glAlphaFunc(GL_GREATER, 0);
            CallGroup(g);
            glAlphaFunc(GL_GREATER, 0.6f);
            break;
        case 3:
            glAlphaFunc(GL_GREATER, 0);
            UseShader(1);
            CallGroup(g);
            StopShader();
            glAlphaFunc(GL_GREATER, 0.6f);
            break;
        case 4:
            Unit(GL_TEXTURE1, false);
            glActiveTexture(GL_TEXTURE0);
            if (!OffscreenOnTheme4()) UseShader(21);
            CallGroup(g);
            StopShader();
            Unit(GL_TEXTURE0, true);
            break;
        case 5:
            HoleShadowOnUnit1();
            if (!OffscreenOnTheme4()) UseShader(5);
            CallGroup(g);
            StopShader();
            Unit(GL_TEXTURE1, false);
            glActiveTexture(GL_TEXTURE0);
            break;
        case 6:
            ShadowOnUnit1();  // left on
            CallGroup(g);
            break;
        case 7:
            ShadowOnUnit1();
            UseShader(7);
            glDisable(GL_CULL_FACE);
            CallGroup(g);
            glEnable(GL_CULL_FACE);
            StopShader();
            break;
        case 8:
            Unit(GL_TEXTURE1, false);
            glActiveTexture(GL_TEXTURE0);
            UseShader(8);
            glDisable(GL_CULL_FACE);
            CallGroup(g);
            glEnable(GL_CULL_FACE);
            StopShader();
            break;
        case 9:
            ShadowOnUnit1();
            UseShader(10);
            CallGroup(g);
            StopShader();
            break;
        case 10:
            glDisable(GL_CULL_FACE);  // left off
            CallGroup(g);
            break;
        case 13:
            ShadowOnUnit1();
            ShaderGroupParam = group.MaxY;
            UseShader(11);
            glDisable(GL_CULL_FACE);
            CallGroup(g);
            glEnable(GL_CULL_FACE);
            StopShader();
            break;
        case 15:
            Unit(GL_TEXTURE1, true);
            glActiveTexture(GL_TEXTURE0);
            glAlphaFunc(GL_GREATER, 0);
            UseShader(2);
            CallGroup(g);
            StopShader();
            glAlphaFunc(GL_GREATER, 0.6f);
            break;
        case 16:
            HoleShadowOnUnit1();
            UseShader(13);
            CallGroup(g);
            StopShader();
            break;
        case 23:
            ShadowOnUnit1();
            UseShader(OffscreenOnTheme4() ? 19 : 18);
            CallGroup(g);
            StopShader();
            break;
        default: break;  // other kinds are markers or drawn by their own code
    }
}

// The state DrawCourse sets when a run of a kind starts; returns whether the
// kind turns culling off and whether it changes the alpha test.
struct CourseKindState {
    bool cullingOff;
    bool alphaChanged;
};
CourseKindState BeginCourseKind(const ObjGroup& group) {
    CourseKindState st = {false, false};
    auto alpha = [&](float ref) {
        glAlphaFunc(GL_GREATER, ref);
        st.alphaChanged = true;
    };
    auto noCull = [&] {
        glDisable(GL_CULL_FACE);
        st.cullingOff = true;
    };
    auto unit1Off = [] {
        Unit(GL_TEXTURE1, false);
        glActiveTexture(GL_TEXTURE0);
    };
    switch (group.Kind) {
        case 1:
        case 6: ShadowOnUnit1(); break;
        case 2: alpha(0); break;
        case 3:
            if (OffscreenPass != 1) UseShader(1);
            alpha(0);
            break;
        case 4:
            ShadowOnUnit1();
            UseShader(3);
            break;
        case 7:
            ShadowOnUnit1();
            UseShader(7);
            alpha(0.8f);
            noCull();
            break;
        case 8:
            unit1Off();
            noCull();
            ShaderGroupParam = group.MaxY;
            break;
        case 9:
            ShadowOnUnit1();
            UseShader(10);
            break;
        case 10: noCull(); break;
        case 13:
            ShadowOnUnit1();
            ShaderGroupParam = group.MaxY;
            UseShader(11);
            noCull();
            break;
        case 20:
            ShadowOnUnit1();
            if (OffscreenPass != 1) UseShader(14);
            alpha(0);
            break;
        case 21:
            ShadowOnUnit1();
            alpha(0.5f);
            noCull();
            break;
        case 22:
            unit1Off();
            if (OffscreenPass != 1) UseShader(17);
            alpha(0);
            break;
        case 23:
            ShadowOnUnit1();
            UseShader(18);
            break;
        case 24:
            ShadowOnUnit1();
            ShaderGroupParam = group.MaxY;
            UseShader(20);
            noCull();
            break;
        default: break;
    }
    glActiveTexture(GL_TEXTURE0);
    return st;
}

}  // namespace

void DrawObject(int slot) {
    NoteSlotDrawn(slot);
    UnitsOffButZero();
    const GroupRange r = SlotGroups(slot);
    const bool cull = slot == 0 || slot == 1;
    for (int g = r.first; g <= r.last; g++) {
        const ObjGroup& group = GroupTable[g];
        if (group.Kind >= 24 || group.Kind < 0) continue;
        if (cull && !GroupInFrustum(group)) continue;
        DrawObjectGroup(g);
    }
}

namespace {

// Whether what UseShader(n) binds now passes the alpha of the group's
// texture and colour through unchanged or multiplied by full alpha: these
// programs write the texture's alpha times the colour's (metal2 writes 1),
// a sphere-map substitute multiplies it by the sphere map's.
bool ShaderKeepsOpaque(int n) {
    const ShaderChoice c = ChooseShader(n, ShadersSupported, gamedetails, ShadingAllowed);
    if (c.program) {
        switch (n) {
            case 3:
            case 5:
            case 9:
            case 10:
            case 13:
            case 18:
            case 19:
            case 21: return true;
            default: return false;
        }
    }
    if (c.substituteUnit) return EffectTextures[c.sphereMapIndex].opaque == 1;
    return true;
}

// Whether the group, drawn as DrawCourse draws it (white), writes full
// alpha over every pixel it touches: an opaque texture under a kind whose
// state keeps that alpha and leaves the alpha test passing everything.
bool CourseGroupCovers(const ObjGroup& group) {
    if (group.Texture.opaque != 1) return false;
    switch (group.Kind) {
        case 1:
        case 5:
        case 6:
        case 10:
        case 16: return true;
        case 4: return ShaderKeepsOpaque(3);
        case 9: return ShaderKeepsOpaque(10);
        case 23: return ShaderKeepsOpaque(18);
        default: return false;
    }
}

// The same for DrawObject's drawing of a group.
bool ObjectGroupCovers(const ObjGroup& group) {
    if (group.Texture.opaque != 1) return false;
    switch (group.Kind) {
        case 0:
        case 1:
        case 6: return true;
        case 4: return OffscreenOnTheme4() || ShaderKeepsOpaque(21);
        case 5: return OffscreenOnTheme4() || ShaderKeepsOpaque(5);
        case 9: return ShaderKeepsOpaque(10);
        case 16: return ShaderKeepsOpaque(13);
        case 23: return ShaderKeepsOpaque(OffscreenOnTheme4() ? 19 : 18);
        default: return false;
    }
}

}  // namespace

bool ObjectCovers(int slot) {
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++) {
        const ObjGroup& group = GroupTable[g];
        if (group.Kind >= 24 || group.Kind < 0) continue;  // not drawn
        if (!ObjectGroupCovers(group)) return false;
    }
    return true;
}

bool ObjectIsPlain(int slot) {
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++)
        if (GroupTable[g].Kind != 0 && GroupTable[g].Kind < 24 && GroupTable[g].Kind >= 0) return false;
    return true;
}

namespace {

// Adds the unit-1 coordinates of the slot's drawn groups to bounds; false
// when a group's list was recorded elsewhere (where it reads is unknown).
bool AddSlotCoordinates(int slot, CoordinateBounds* bounds) {
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++) {
        // Groups that only place items or hold nothing have no list.
        if (GroupTable[g].Kind >= kKindNotDrawn || GroupTable[g].Kind < 0 || GroupTable[g].FaceCount < 1) continue;
        if (static_cast<size_t>(g) >= GroupUnit1Bounds.size()) return false;
        const CoordinateBounds& b = GroupUnit1Bounds[static_cast<size_t>(g)];
        if (b.Empty()) continue;
        bounds->Add(b.lo);
        bounds->Add(b.hi);
    }
    return true;
}

// The texels of the ground shadow under the coordinates: a linear filter
// reads the texel under (n s - 1/2) and the next one; one texel more on
// each side for the rounding on the way.
void TexelBox(const CoordinateBounds& b, int box[4]) {
    const float n = kShadowTargetSize;
    for (int k = 0; k < 2; k++) {
        const float from = std::floor(std::fmax(b.lo[k] * n - 0.5f, -1.0f)) - 1;
        const float to = std::floor(std::fmin(b.hi[k] * n - 0.5f, n)) + 3;
        box[k] = static_cast<int>(std::fmax(from, 0.0f));
        box[k + 2] = static_cast<int>(std::fmin(to, n));
    }
}

// A slot about to be drawn: the first time a play view draws it, the
// clouds are drawn where it reads the shadow, if this frame's composition
// left them out there.
void NoteSlotDrawn(int slot) {
    if (!TrackingPlayView || slot < 0 || slot >= kMaxObjectSlots || SlotDrawnInPlay[slot]) return;
    SlotDrawnInPlay[slot] = true;
    CoordinateBounds b;
    int box[4];
    if (!AddSlotCoordinates(slot, &b)) {
        ExtendShadowClouds(nullptr);
    } else if (!b.Empty()) {
        TexelBox(b, box);
        ExtendShadowClouds(box);
    }
}

}  // namespace

void TrackPlayViewDrawing(bool on) { TrackingPlayView = on; }

void ForgetPlayViewSlot(int slot) {
    if (slot >= 0 && slot < kMaxObjectSlots) SlotDrawnInPlay[slot] = false;
}

bool PlayViewShadowReads(int box[4]) {
    // New lists: a new hole or new objects. This frame composes all of
    // the clouds and notes afresh what the view draws.
    static unsigned listsSeen = ~0u;
    if (ListsRecorded != listsSeen) {
        listsSeen = ListsRecorded;
        std::fill(std::begin(SlotDrawnInPlay), std::end(SlotDrawnInPlay), false);
        return false;
    }
    CoordinateBounds b;
    for (int slot = 0; slot < kMaxObjectSlots; slot++)
        if (SlotDrawnInPlay[slot] && !AddSlotCoordinates(slot, &b)) return false;
    if (b.Empty()) return false;
    TexelBox(b, box);
    return true;
}

namespace {

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The squared length of the gradient, within the triangle's plane, of a
// coordinate taking values c1 and c2 more than at the first corner at the
// ends of edges e1 and e2; -1 for a triangle without area.
float SquaredGradient(const float* e1, const float* e2, float c1, float c2) {
    const float a11 = Dot(e1, e1), a12 = Dot(e1, e2), a22 = Dot(e2, e2);
    const float det = a11 * a22 - a12 * a12;
    if (!(det > 1e-12f * a11 * a22)) return -1;
    // grad = x e1 + y e2 with grad . e1 = c1 and grad . e2 = c2.
    const float x = (c1 * a22 - c2 * a12) / det, y = (c2 * a11 - c1 * a12) / det;
    return x * c1 + y * c2;
}

}  // namespace

bool GroupMagnified(int g, int width, int height, float limit) {
    if (g < 0 || static_cast<size_t>(g) >= GroupTriangles.size() || width <= 0 || height <= 0) return false;
    GLfloat m[16], p[16];
    GLint viewport[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A symmetric perspective: one pixel spans at most 1 / f radians, f
    // being the pixels per unit of the tangent along the view axis (off the
    // axis a pixel spans less).
    if (p[11] != -1 || p[15] != 0 || p[3] != 0 || p[7] != 0 || std::fabs(p[8]) > 1e-6f || std::fabs(p[9]) > 1e-6f)
        return false;
    const float f = std::fmin(std::fabs(p[0]) * viewport[2], std::fabs(p[5]) * viewport[3]) / 2;
    if (!(f > 0)) return false;
    for (const TexturedTriangle& t : GroupTriangles[static_cast<size_t>(g)]) {
        float e[3][3];  // the corners in eye space
        float farthest = 0;
        for (int k = 0; k < 3; k++) {
            const float* v = t.p[k];
            for (int r = 0; r < 3; r++) e[k][r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
            farthest = std::fmax(farthest, Dot(e[k], e[k]));
        }
        const float e1[3] = {e[1][0] - e[0][0], e[1][1] - e[0][1], e[1][2] - e[0][2]};
        const float e2[3] = {e[2][0] - e[0][0], e[2][1] - e[0][1], e[2][2] - e[0][2]};
        const float gu = SquaredGradient(e1, e2, t.uv[1][0] - t.uv[0][0], t.uv[2][0] - t.uv[0][0]);
        const float gv = SquaredGradient(e1, e2, t.uv[1][1] - t.uv[0][1], t.uv[2][1] - t.uv[0][1]);
        if (gu < 0 || gv < 0) continue;  // no area: nothing drawn
        // Texels per eye-space unit along the plane, at most.
        const float density = std::sqrt(gu * width * width + gv * height * height);
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float plane = std::fabs(Dot(n, e[0])) / std::sqrt(Dot(n, n));  // the eye's distance to the plane
        // A pixel's ray meets the plane at distance d under an angle whose
        // cosine is plane / d: it spans at most d * d / (f * plane) units.
        if (!(plane > 0) || density * farthest > limit * f * plane) return false;
    }
    return true;
}

void DrawPlainObjectMagnified(int slot) {
    if (!ObjectIsPlain(slot)) NoteSlotDrawn(slot);
    UnitsOffButZero();
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++) {
        const ObjGroup& group = GroupTable[g];
        if (group.Kind >= 24 || group.Kind < 0) continue;
        if (group.Kind != 0) {
            DrawObjectGroup(g);
            continue;
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, group.Texture.id);
        const PlainTexturing plain;
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        // A margin for the pixels sampled beside a triangle's edge, whose
        // coordinates run on past it.
        if (GroupMagnified(g, width, height, 0.8f)) {
            const BaseLevelSampling baseLevel;
            CallGroup(g);
        } else {
            CallGroup(g);
        }
    }
}

int CoveringCoursePrefix() {
    int i = 0;
    for (; i < SortedGroupCount && i < kMaxSortedGroups; i++) {
        const int g = VisibleCourseGroup(i);
        if (g >= 0 && !CourseGroupCovers(GroupTable[g])) break;
    }
    return i;
}

void DrawCourse() { DrawCourseGroups(0, SortedGroupCount); }

void DrawCourseGroups(int from, int to) {
    NoteSlotDrawn(1);
    glColor4f(1, 1, 1, 1);
    UnitsOffButZero();
    int previousKind = -1;
    unsigned boundTexture = 0;
    bool haveBound = false;
    CourseKindState state = {false, false};
    if (from < 0) from = 0;
    for (int i = from; i < to && i < SortedGroupCount && i < kMaxSortedGroups; i++) {
        const int g = VisibleCourseGroup(i);
        if (g < 0) continue;
        const ObjGroup& group = GroupTable[g];
        const int kind = group.Kind;
        if (kind != previousKind || kind == 8 || kind == 13 || kind == 24) {
            StopShader();
            if (state.cullingOff) glEnable(GL_CULL_FACE);
            if (state.alphaChanged) glAlphaFunc(GL_GREATER, 0.6f);
            glColor4f(1, 1, 1, 1);
            state = BeginCourseKind(group);
            previousKind = kind;
        }
        if (!haveBound || group.Texture.id != boundTexture) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, group.Texture.id);
            boundTexture = group.Texture.id;
            haveBound = true;
        }
        CallGroup(g);
    }
    StopShader();
    if (state.cullingOff) glEnable(GL_CULL_FACE);
    if (state.alphaChanged) glAlphaFunc(GL_GREATER, 0.6f);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
}

void DrawCourseTinted(int tint) {
    UnitsOffButZero();
    for (int i = 0; i < SortedGroupCount && i < kMaxSortedGroups; i++) {
        const int g = VisibleCourseGroup(i);
        if (g < 0) continue;
        const ObjGroup& group = GroupTable[g];
        const int kind = group.Kind;
        if (kind == 10 || kind == 20 || kind == 22)
            glColor4f(1, 1, 1, 1);
        else if (tint == 3 || tint == 5)
            glColor4f(0, 0.2f, 0.2f, 1);
        else if (tint == 100)
            glColor4f(0.1f, 0.1f, 0.1f, 1);
        else
            glColor4f(1, 1, 1, 1);
        glBindTexture(GL_TEXTURE_2D, group.Texture.id);
        if (tint == 100 && kind == 23) {
            UseShader(19);
            CallGroup(g);
            StopShader();
        } else {
            CallGroup(g);
        }
    }
    glColor4f(1, 1, 1, 1);
}

namespace {

// Every drawn group of the slot with its own texture on unit 0.
void DrawSlotWithGroupTextures(int slot) {
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++) {
        if (GroupTable[g].Kind == kKindNotDrawn) continue;
        glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
        CallGroup(g);
    }
}

}  // namespace

void DrawObjectTextured(int slot) {
    UnitsOffButZero();
    DrawSlotWithGroupTextures(slot);
}

void DrawObjectKeepUnits(int slot) {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    DrawSlotWithGroupTextures(slot);
}

void DrawObjectShadowed(int slot) {
    Unit(GL_TEXTURE0, false);
    Unit(GL_TEXTURE1, false);
    Unit(GL_TEXTURE2, false);
    const GroupRange r = SlotGroups(slot);
    for (int g = r.first; g <= r.last; g++) {
        if (GroupTable[g].Kind == kKindNotDrawn) continue;
        Unit(GL_TEXTURE1, true);
        Unit(GL_TEXTURE0, true);
        glBindTexture(GL_TEXTURE_2D, GroupTable[g].Texture.id);
        CallGroup(g);
    }
}

void DrawObjectBoxes(int slot) {
    glDisable(GL_TEXTURE_2D);
    glLineWidth(2);
    const GroupRange r = SlotGroups(slot);
    glBegin(GL_LINES);
    for (int g = r.first; g <= r.last; g++) {
        const ObjGroup& group = GroupTable[g];
        if (group.Kind == kKindNotDrawn) continue;
        if (GroupInFrustum(group))
            glColor4f(0, 1, 0, 0.65f);
        else
            glColor4f(1, 0, 0, 0.65f);
        const float c[3] = {group.CentreX, group.CentreY, group.CentreZ}, s = group.Radius;
        // The 12 edges of the cube: pairs of corners that differ in one axis.
        for (int a = 0; a < 8; a++)
            for (int axis = 0; axis < 3; axis++) {
                if (a & (1 << axis)) continue;
                const int b = a | (1 << axis);
                glVertex3f(c[0] + ((a & 1) ? s : -s), c[1] + ((a & 2) ? s : -s), c[2] + ((a & 4) ? s : -s));
                glVertex3f(c[0] + ((b & 1) ? s : -s), c[1] + ((b & 2) ? s : -s), c[2] + ((b & 4) ? s : -s));
            }
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
}
