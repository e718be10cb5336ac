// Drawing of the particles, plant sprites, fireworks and the glow sprite:
// camera-facing quads in one immediate-mode batch per texture.
#include <algorithm>
#include <cmath>

#include "game/Camera.h"
#include "game/GameState.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/ParticleDraw.h"

namespace {

// Normalises in place. A zero vector stays zero instead of dividing by zero, so a sprite whose
// frame cannot be built shrinks to a point rather than getting NaN corners.
void Unit(float* v) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0) length = 1;
    for (int k = 0; k < 3; k++) v[k] /= length;
}

// out must not be the same array as a or b, since out[0] is written before a[0] is read for the
// other components.
void Cross(float* out, const float* a, const float* b) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The unit vector from a point towards the eye.
void TowardEye(float* n, float x, float y, float z) {
    n[0] = ViewEye[0] - x;
    n[1] = ViewEye[1] - y;
    n[2] = ViewEye[2] - z;
    Unit(n);
}

// Right and up of a sprite that faces the eye, upright on the ground plane.
void UprightFrame(const float* n, float* r, float* u) {
    // This is n cross the vertical axis, so r stays level; for n = (0, 0, 1) it gives r = (-1, 0,
    // 0) and u = (0, -1, 0), which points down. With the eye straight above or below the point
    // both vectors come out zero and the quad covers no pixels.
    r[0] = -n[2];
    r[1] = 0;
    r[2] = n[0];
    Unit(r);
    Cross(u, n, r);
    Unit(u);
}

// sr and su are the signs that pick the corner along r and u, and s is half the side, so a quad is
// 2 * s wide.
void Corner(const float* p, const float* r, const float* u, float sr, float su, float s) {
    glVertex3f(p[0] + (sr * r[0] + su * u[0]) * s, p[1] + (sr * r[1] + su * u[1]) * s,
               p[2] + (sr * r[2] + su * u[2]) * s);
}

// A camera-facing square of half-size s with the cell's texture columns.
void FacingQuad(const float* p, const float* r, const float* u, float s, float u0, float u1) {
    // The texture's columns run along u and its rows along r, from the positive side to the
    // negative. The corners go round the square in order, as GL_QUADS needs.
    glTexCoord2f(u0, 0);
    Corner(p, r, u, 1, 1, s);
    glTexCoord2f(u1, 0);
    Corner(p, r, u, 1, -1, s);
    glTexCoord2f(u1, 1);
    Corner(p, r, u, -1, -1, s);
    glTexCoord2f(u0, 1);
    Corner(p, r, u, -1, 1, s);
}

// LookOf fills this by position in brace lists, so the order of the fields matters. The colour and
// alpha may leave 0 to 1 here, because DrawOne clamps them; size is a half-size.
struct Look {
    int cell;
    float r, g, b, a;
    float size;
    enum { Facing, FlatRing, Streak } shape;
};

// The look is worked out afresh from kind and age at each draw, with nothing stored. fade falls in
// a straight line: 0.75 at age 25, 0 at age 100, and negative after that, which the clamp turns
// into fully transparent.
Look LookOf(int i) {
    const ParticleRing& p = Particle;
    const float a = p.age[i], fade = 1 - a / 100;
    const bool theme4 = Current_theme == 4;
    switch (p.kind[i]) {
        case 1: return {0, 1, 1, 1, fade, 3 + 0.1f * a, Look::Facing};
        case 2: return {1, 1, 1, 1, fade, 1.5f + 0.01f * a, Look::Facing};
        case 3: return {2, 1, 1, 1, fade, 0.2f + 0.03f * a, Look::FlatRing};
        // Only red falls with age, from 0.9 to 0 at age 90, so the sprite drifts from near white
        // to cyan as it fades.
        case 4: return {3, (90 - a) / 100, 1, 1, fade, 2 + 0.15f * a, Look::Facing};
        case 5: {
            // The grey starts at 0.6 and reaches black at age 60, while the alpha is still 0.4.
            // Theme 4 makes the same sprite far larger: at age 50 its half-size is 155 instead of
            // 4.
            const float grey = (60 - a) / 100;
            return {4, grey, grey, grey, fade, theme4 ? 55 + 2 * a : 2 + 0.04f * a, Look::Facing};
        }
        case 6: return {3, 1, 1, 1, fade, 2 + 0.1f * a, Look::Facing};
        case 7: return {2, 1, 1, 1, fade, 0.1f + 0.1f * a, Look::FlatRing};
        case 8: return {5, 1, 1, 1, fade, 0.2f + 0.01f * a, Look::Facing};
        case 9: {
            const float grey = (60 - a) / 100;
            return {4, grey, grey, grey, 0.003f * (100 - a), 0.5f + 0.08f * a, Look::Facing};
        }
        case 10: return {6, 1, 1, 0.8f, 0.5f, 9, Look::Facing};
        case 11: return {1, 0.8f, 0.8f, 0.4f, fade, 0.01f + 0.025f * a, Look::Facing};
        // The sine makes the sprite twinkle on top of the fade, one cycle in 36 units of age: at
        // age 9 the alpha is 1.21, clamped to 1, and at age 27 it is 0.43.
        case 12: return {6, 0.6f, 1, 1, 0.3f * SinDeg(10 * a) + fade, 0.05f + 0.002f * a, Look::Facing};
        case 13: return {6, 1, 1, 0.8f, fade, 0.25f, Look::Facing};
        case 14: return {6, 0.8f, 1, 1, 0.3f * SinDeg(15 * a) + fade, 0.03f + 0.002f * a, Look::Facing};
        case 15: {
            // The colour comes from the slot number, not the age, so it holds still while the
            // particle stays in its slot. Each channel swings between 0.2 and 1.2 before the
            // clamp.
            const float k = static_cast<float>(i);
            return {5,
                    0.7f + 0.5f * SinDeg(137 * k),
                    0.7f + 0.5f * SinDeg(237 * k),
                    0.7f + 0.5f * SinDeg(57 * k),
                    1,
                    0.7f,
                    Look::Facing};
        }
        case 16: return {7, 1, 1, 1, 1, 0.7f + 0.005f * a, Look::Facing};
        case 17: return {0, 1, 1, 1, (30 - a) / 100, 3 + 0.15f * a, Look::Facing};
        // For a streak the size is only the half-width; DrawOne fixes the height.
        case 18: return {6, 0.6f, 0.6f, 1, 0.6f, 0.15f + 0.01f * a, Look::Streak};
        case 19: return {1, 1, 1, 1, fade, 0.1f + 0.01f * a, Look::Facing};
        case 20: return {6, 0.4f, 0.7f, 1, 0.3f * SinDeg(10 * a) + fade, 0.25f + 0.09f * a, Look::Facing};
        // An unknown kind gets zero size and zero alpha, so its quad draws nothing.
        default: return {0, 0, 0, 0, 0, 0, Look::Facing};
    }
}

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Runs between glBegin and glEnd, so it may send only colours, texture coordinates and vertices.
// Each path must send exactly four vertices, or the later quads of the batch would be put together
// wrongly.
void DrawOne(int i) {
    const ParticleRing& p = Particle;
    const Look look = LookOf(i);
    // The texture holds eight cells side by side: cell 3 spans 0.375 to 0.5.
    const float u0 = look.cell / 8.0f, u1 = (look.cell + 1) / 8.0f;
    glColor4f(Clamp01(look.r), Clamp01(look.g), Clamp01(look.b), Clamp01(look.a));
    const float pos[3] = {p.x[i], p.y[i], p.z[i]};
    const float s = look.size;
    // The ring lies level at the particle's height and needs neither the eye nor the spin, so it
    // returns before the frame is built.
    if (look.shape == Look::FlatRing) {
        glTexCoord2f(u0, 0);
        glVertex3f(pos[0] - s, pos[1], pos[2] - s);
        glTexCoord2f(u1, 0);
        glVertex3f(pos[0] + s, pos[1], pos[2] - s);
        glTexCoord2f(u1, 1);
        glVertex3f(pos[0] + s, pos[1], pos[2] + s);
        glTexCoord2f(u0, 1);
        glVertex3f(pos[0] - s, pos[1], pos[2] + s);
        return;
    }
    float n[3], up[3], r[3], u[3];
    TowardEye(n, pos[0], pos[1], pos[2]);
    const float y[3] = {0, 1, 0};
    // Here the spin enters the frame; with up left at y, r and u would equal those of
    // UprightFrame. Unit is needed after the cross product because up and n are seldom at right
    // angles, and a short r would squash the sprite.
    RotateAboutAxis(up, y, n, p.spin[i]);
    Cross(r, n, up);
    Unit(r);
    Cross(u, n, r);
    Unit(u);
    if (look.shape == Look::Streak) {
        // A falling streak, upright whatever its spin.
        const float w = s;
        // These columns are cell 6, the one LookOf gives the streak kind, written out instead of
        // taken from u0 and u1. The quad reaches from 20 below the particle to 30 above, and
        // leaving out r[1] keeps its sides vertical.
        glTexCoord2f(0.75f, 0);
        glVertex3f(pos[0] + r[0] * w, pos[1] - 20, pos[2] + r[2] * w);
        glTexCoord2f(0.875f, 0);
        glVertex3f(pos[0] + r[0] * w, pos[1] + 30, pos[2] + r[2] * w);
        glTexCoord2f(0.875f, 1);
        glVertex3f(pos[0] - r[0] * w, pos[1] + 30, pos[2] - r[2] * w);
        glTexCoord2f(0.75f, 1);
        glVertex3f(pos[0] - r[0] * w, pos[1] - 20, pos[2] - r[2] * w);
        return;
    }
    FacingQuad(pos, r, u, s, u0, u1);
}

}  // namespace

void DrawPlantDecals() {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, PlantParticlesTexture.id);
    if (Current_theme == 3)
        glColor4f(0.5f, 0.4f, 0.4f, 1);
    else
        glColor4f(1, 1, 1, 1);
    // Cards stand on their point and turn about the vertical to the camera.
    float d[3] = {ViewTarget[0] - ViewEye[0], ViewTarget[1] - ViewEye[1], ViewTarget[2] - ViewEye[2]};
    // One r from the view direction serves the whole batch, so the cards stand parallel instead of
    // each turning to the eye. It is level and of unit length, which makes a card 2 wide and 1
    // high.
    Unit(d);
    const float y[3] = {0, 1, 0};
    float r[3];
    Cross(r, d, y);
    Unit(r);
    float u = 0;
    glBegin(GL_QUADS);
    for (int i = 0; i < kMaxPlantDecals; i++) {
        if (PlantDecal.kind[i] == 0) continue;
        const float x = PlantDecal.x[i], py = PlantDecal.y[i], z = PlantDecal.z[i];
        glTexCoord2f(u + 0.125f, 0.02f);
        glVertex3f(x + r[0], py + 1, z + r[2]);
        glTexCoord2f(u + 0.125f, 0.98f);
        glVertex3f(x + r[0], py, z + r[2]);
        glTexCoord2f(u, 0.98f);
        glVertex3f(x - r[0], py, z - r[2]);
        glTexCoord2f(u, 0.02f);
        glVertex3f(x - r[0], py + 1, z - r[2]);
        // Each drawn card takes the next of eight pictures, so a card's picture depends on how
        // many live cards precede it, not on its slot. 0.125 is exact in binary, so u reaches
        // exactly 1 after eight steps and wraps.
        u += 0.125f;
        if (u >= 1) u = 0;
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

// Plants go first because they use another texture and need their own batch. Particles follow in
// slot order, not sorted by depth.
void DrawParticles() {
    DrawPlantDecals();
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ParticlesTexture.id);
    glBegin(GL_QUADS);
    for (int i = 0; i < kMaxParticles; i++)
        if (Particle.kind[i] != 0) DrawOne(i);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
}

void DrawFireworks(int mainPass) {
    // Additive blending makes the result independent of the order in which overlapping bursts are
    // drawn.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ArtifiTexture.id);
    glDepthMask(GL_FALSE);
    static const float kColours[11][3] = {{1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 0, 1}, {0, 1, 1},
                                          {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}};
    glBegin(GL_QUADS);
    for (int i = 0; i < kMaxFireworks; i++) {
        const float size = FireworkBurst.size[i];
        // Size 0 marks a slot with no burst.
        if (size == 0) continue;
        // Full strength up to size 30, then down to nothing at 40: size 35 gives 0.5. Both
        // branches give 1 at size 30, so there is no jump.
        const float fade = size > 30 ? 0.1f * (40 - size) : 1;
        // A colour outside 1 to 10 falls back to row 9, white, which also keeps the index inside
        // the table.
        const int c = FireworkBurst.colour[i] >= 1 && FireworkBurst.colour[i] <= 10 ? FireworkBurst.colour[i] : 9;
        const float p[3] = {FireworkBurst.x[i], FireworkBurst.y[i], FireworkBurst.z[i]};
        float n[3], r[3], u[3];
        TowardEye(n, p[0], p[1], p[2]);
        UprightFrame(n, r, u);
        const float s = 2 * size;
        glColor4f(kColours[c][0], kColours[c][1], kColours[c][2], fade);
        FacingQuad(p, r, u, s, 0, 1);
        // A wider, fainter halo, its picture turned over.
        const float q[3] = {p[0] * 1.3f, p[1], p[2] * 1.3f};
        // The halo keeps the burst's height, frame and half-size, but its x and z are pushed out
        // from the world origin: a burst at x = 100 has its halo at 130. Swapping 0 and 1 in the
        // second texture coordinate turns the picture over.
        glColor4f(kColours[c][0], kColours[c][1], kColours[c][2], fade / 2);
        glTexCoord2f(0, 1);
        Corner(q, r, u, 1, 1, s);
        glTexCoord2f(1, 1);
        Corner(q, r, u, 1, -1, s);
        glTexCoord2f(1, 0);
        Corner(q, r, u, -1, -1, s);
        glTexCoord2f(0, 0);
        Corner(q, r, u, -1, 1, s);
    }
    glEnd();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    // The blobs are added in the main pass only, so drawing the fireworks again in another pass
    // does not add them twice. They follow the clock, not the bursts, and stay within 30 of the
    // origin on each axis: at clock 900 the first is at x = 30, z = 0.
    if (mainPass == 1) {
        const float c = FireworkClock;
        const float A = 30 * SinDeg(0.1f * c), B = 30 * SinDeg(0.4f * c);
        AddShadowBlob(SinDeg(0.5f * c) * A, 0, CosDeg(0.5f * c) * A, -20);
        AddShadowBlob(SinDeg(0.25f * c) * B, 0, CosDeg(0.25f * c) * B, -30);
        AddShadowBlob(SinDeg(0.1f * c) * B, 0, CosDeg(0.25f * c) * A, -50);
    }
}

void DrawGlowSprite(float x, float y, float z, float size) {
    // The usual threshold of 0.9, put back at the end, would reject this sprite, whose colour has
    // an alpha of 0.8.
    glAlphaFunc(GL_GREATER, 0);
    glDepthMask(GL_FALSE);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ParticlesTexture.id);
    glColor4f(0.6f, 1, 0.6f, 0.8f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    const float p[3] = {x, y, z};
    float n[3], r[3], u[3];
    TowardEye(n, x, y, z);
    UprightFrame(n, r, u);
    glBegin(GL_QUADS);
    FacingQuad(p, r, u, size, 0.75f, 0.875f);
    glEnd();
    // The state goes back to fixed values, not to what the caller had set, so a caller using other
    // blending or alpha settings must set them again.
    glDepthMask(GL_TRUE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glAlphaFunc(GL_GREATER, 0.9f);
    glColor4f(1, 1, 1, 1);
}
