// Drawing of the hole elements and props: each kind at its table's
// positions (or its body's matrix) with the object slots the course loaded.
#include "render/ElementDraw.h"

#include <cmath>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/Camera.h"
#include "game/CommonObjects.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Input.h"
#include "game/Maths.h"
#include "game/Play.h"
#include "render/Characters.h"
#include "render/Frustum.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/HudImages.h"
#include "render/ObjectDraw.h"
#include "render/ParticleDraw.h"
#include "render/PlayView.h"
#include "render/Shaders.h"
#include "render/SkinnedMeshDraw.h"

namespace {

float S(float degrees) { return SinDeg(degrees); }

bool InView(float x, float y, float z, float radius) { return SphereInFrustum(FrustumPlanes, x, y, z, radius) != 0; }

// Callers pass every element through here, and only pass 1 queues a blob, so other passes can call
// it freely. Negative sizes are passed on unchanged.
void Blob(int pass, float x, float y, float z, float size) {
    if (pass == 1) AddShadowBlob(x, y, z, size);
}

void DrawSlot(int pass, int slot, bool texturedInPass2) {
    if (pass == 2 && texturedInPass2)
        DrawObjectTextured(slot);
    else
        DrawObject(slot);
}

// Reads the body's matrix and multiplies it onto the modelview; false when
// its sphere is out of view.
bool PushBody(const DynBody* body, float radius, float* m) {
    // The matrix is read before the view test, so m is filled even on false. True leaves one
    // matrix pushed, which the caller must pop; false leaves the stack alone. Elements 12 to 14
    // are the position, which callers still use for the blob after popping.
    DynBodyGetMatrix(body, m);
    if (!InView(m[12], m[13], m[14], radius)) return false;
    glPushMatrix();
    glMultMatrixf(m);
    return true;
}

// ---- launchers ----------------------------------------------------------------

void DrawTrampolines() {
    for (int i = 0; i < Trampo_Count; i++) {
        glPushMatrix();
        glTranslatef(Trampo_X[i], Trampo_Y[i], Trampo_Z[i]);
        glRotatef(Trampo_Heading[i], 0, 1, 0);
        // With a bounce of 0 the height swings between 0.01 and 1.01; the extra 0.01 keeps it from
        // collapsing to zero at the bottom of the sine.
        glScalef(1, Trampo_Bounce[i] + 0.51f + 0.5f * S(10 * AnimAngle), 1);
        DrawObject(52);
        glPopMatrix();
    }
}

void DrawBumpers() {
    for (int i = 0; i < Bumper_Count; i++) {
        const float s = Bumper_Squash[i];
        glPushMatrix();
        glTranslatef(Bumper_X[i], Bumper_Y[i], Bumper_Z[i]);
        // The 39 degrees per index keep neighbouring bumpers from turning in step.
        glRotatef(5 * AnimAngle + 39 * static_cast<float>(i), 0, 1, 0);
        // A squash of 1 makes the bumper 1.4 times as wide and 0.7 times as high; 0 leaves its
        // shape alone.
        glScalef(1 + 0.4f * s, 1 - 0.3f * s, 1 + 0.4f * s);
        DrawObject(51);
        glPopMatrix();
    }
}

void DrawCanons(int pass) {
    const float a = AnimAngle;
    for (int i = 0; i < RotItem_Count; i++) {
        glPushMatrix();
        glTranslatef(RotItem_X[i], RotItem_Y[i], RotItem_Z[i]);
        glRotatef(RotItem_Angle[i], 0, 1, 0);
        // Only the selected one trembles, by up to 1 percent, at a different rate on each axis so
        // that it does not simply grow and shrink.
        if (i == RotItem_Selected) glScalef(1 + 0.01f * S(18 * a), 1 + 0.01f * S(28 * a), 1 + 0.01f * S(38 * a));
        glRotatef(Canon_Recoil[i], 1, 0, 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        DrawSlot(pass, 50, true);
        glPopMatrix();
    }
}

void DrawFans() {
    for (int i = 0; i < Ventiloo_Count; i++) {
        glPushMatrix();
        glTranslatef(Ventiloo_X[i], Ventiloo_Y[i], Ventiloo_Z[i]);
        // The blades spin about their local x axis. Mode 1 keeps that axis level and turns it to
        // the heading; other modes tip it upright with a quarter turn about z.
        if (Ventiloo_Mode[i] == 1)
            glRotatef(Ventiloo_Heading[i] + 90, 0, 1, 0);
        else
            glRotatef(90, 0, 0, 1);
        glRotatef(FanBladeAngle, 1, 0, 0);
        DrawObjectTextured(31);
        glPopMatrix();
    }
}

// ---- stars ----------------------------------------------------------------------

void DrawStars(int pass) {
    // Replaces any colour left by earlier elements, such as the dark green that DrawElements sets
    // in pass 2 on theme 5.
    glColor4f(1, 1, 1, 1);
    const float A = AnimAngle;
    for (int i = 0; i < kMaxStars; i++) {
        const float a = Star_a[i];
        // Slots at 0 or below are skipped, which also protects the division by the cube of this
        // value further down.
        if (a <= 0) continue;
        const float p = 45 * static_cast<float>(i), x = Star_x[i], y = Star_y[i], z = Star_z[i];
        glPushMatrix();
        glTranslatef(x, y + 0.1f * S(10 * A + p), z);
        // The square makes the added turn grow faster than the value: 1 gives 100 degrees, 2 gives
        // 400.
        glRotatef(100 * a * a + 6 * A, 0, 1, 0);
        DrawObject(29);
        glPopMatrix();
        if (OffscreenPass == 0)
            DrawGlowSprite(x, y + 1.3f, z, 1.8f + 0.1f * S(10 * A + p));
        else
            DrawGlowSprite(x, y + 1.3f, z, 2.0f + 0.1f * S(10 * A + p + 90));
        const float a3 = a * a * a;
        // The size falls with the cube: 1 gives 3 and 2 gives 0.375. Theme 3 doubles it and turns
        // it negative.
        Blob(pass, x, y, z, Current_theme == 3 ? -6 / a3 : 3 / a3);
    }
}

// The cup marker and its flag at a point.
void DrawCupAndFlag(float x, float y, float z) {
    // The marker is drawn additively without depth writes, the flag with depth writes, normal
    // blending and a 0.6 alpha test. Those last settings stay in force on return, and
    // DrawStartAndHole relies on them.
    glAlphaFunc(GL_GREATER, 0);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPushMatrix();
    glTranslatef(x, y, z);
    glRotatef(HoleAngle, 0, 1, 0);
    DrawObject(5);
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glAlphaFunc(GL_GREATER, 0.6f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    glTranslatef(x, y - FlagLift, z);
    glRotatef(-AnimAngle, 0, 1, 0);
    DrawObject(6);
    glTranslatef(0.3f, 8, 0);
    // The cloth is placed in the pole's frame, so it turns with it. Its length shrinks as the pole
    // moves down: a lift of 0 gives 0.35, a lift of 1 gives 0.175.
    glScalef(0.35f / (FlagLift + 1), 0.35f, 0.35f);
    DrawFlagCloth();
    glPopMatrix();
}

// ---- props ------------------------------------------------------------------------

void DrawHulls(int pass) {
    // Indexed by hull type 1 to 4; entry 0 is a filler.
    static const float kBlob[5] = {0, 16, 10, 7, 17};
    float m[16];
    for (int i = 0; i < Hull_Count; i++) {
        const int t = Hull_Type[i];
        // PushBody comes last in the test, so a skipped hull never leaves a matrix pushed, and the
        // type is known to be in range before it indexes kBlob.
        if (!Hull_Body[i] || t < 1 || t > 4 || !PushBody(Hull_Body[i], 20, m)) continue;
        const int slot = 32 + t;
        // Type 4 in pass 0 gets a dark textured draw, over a plain one on theme 5. In pass 2 the
        // dark draw covers every type on theme 5 but only type 4 on theme 4. Each branch puts
        // white back for the next hull.
        if (pass == 0 && t == 4) {
            if (Current_theme == 5) DrawObject(36);
            glColor4f(0.1f, 0.1f, 0.1f, 1);
            DrawObjectTextured(36);
            glColor4f(1, 1, 1, 1);
        } else if (pass == 2 && (Current_theme == 5 || (Current_theme == 4 && t == 4))) {
            glColor4f(0.1f, 0.1f, 0.1f, 1);
            DrawObjectTextured(slot);
            glColor4f(1, 1, 1, 1);
        } else {
            DrawObject(slot);
        }
        glPopMatrix();
        Blob(pass, m[12], m[13], m[14], kBlob[t]);
    }
}

void DrawBodies(int pass, DynBody* const* bodies, int count, float radius, int slot, bool texturedInPass2, float blob) {
    float m[16];
    // Empty entries are skipped, so the count may be the array's full capacity, as it is for the
    // boulders.
    for (int i = 0; i < count; i++) {
        if (!bodies[i] || !PushBody(bodies[i], radius, m)) continue;
        DrawSlot(pass, slot, texturedInPass2);
        glPopMatrix();
        Blob(pass, m[12], m[13], m[14], blob);
    }
}

void DrawCrabs(int pass) {
    float m[16];
    // A frame rate of 0 or less falls back to 60, which avoids dividing by zero and gives a step
    // of about 0.017 seconds.
    const float dt = 1.0f / static_cast<float>(FramesPerSecond > 0 ? FramesPerSecond : 60);
    for (int i = 0; i < Crabs_Count; i++) {
        if (!Crabs_Body[i] || !PushBody(Crabs_Body[i], 1.5f, m)) continue;
        glRotatef(90, 0, 1, 0);
        glTranslatef(0, -0.45f, 0);
        const float s = Current_theme == 5 ? 0.006f : 0.003f;
        glScalef(s, s, s);
        // Crabs beyond the number of instances wrap round and share one: with five instances, crab
        // 5 uses instance 0.
        DrawCrab(i % kAnimalInstances, dt);
        glPopMatrix();
        Blob(pass, m[12], m[13], m[14], Current_theme == 5 ? 10 : 5);
    }
}

void DrawLeaves(int pass) {
    float m[16];
    for (int i = 0; i < FloatBody_Count; i++) {
        if (!FloatBody_Body[i]) continue;
        if (!PushBody(FloatBody_Body[i], 1.5f, m)) {
            // Counts draws in a row that found the leaf out of view, so each pass adds to it, not
            // each frame. The 201st miss recycles the leaf; one visible draw sets the count back
            // to 0.
            if (++FloatBody_Hidden[i] > 200) RecycleLeaf(i);
            continue;
        }
        glRotatef(90, 0, 0, 1);
        DrawObject(8);
        glPopMatrix();
        FloatBody_Hidden[i] = 0;
        Blob(pass, m[12], m[13], m[14], 1);
    }
}

// ---- plates ------------------------------------------------------------------------

void DrawPlates(int pass) {
    float m[16];
    for (int k = 0; k < kMaxPlates; k++) {
        if (!Plate_Body[k] || !PushBody(Plate_Body[k], 15, m)) continue;
        const int t = Plate_Type[k];
        // Types 1, 2 and 5 have their own slots; any other type falls back to 28.
        const int slot = t == 1 ? 25 : t == 2 ? 26 : t == 5 ? 53 : 28;
        DrawSlot(pass, slot, true);
        glPopMatrix();
        Blob(pass, m[12], m[13], m[14], 7);
    }
}

// ---- animals ----------------------------------------------------------------------

void DrawPoulpes(int pass) {
    for (int i = 0; i < Poulpe_Count; i++) {
        glPushMatrix();
        // Bobs 4 units either way, with 50 degrees between neighbours so they do not rise
        // together.
        glTranslatef(Poulpe_X[i], Poulpe_Y[i] + 4 * S(50 * static_cast<float>(i) + 2 * AnimAngle), Poulpe_Z[i]);
        glRotatef(Poulpe_Heading[i], 0, 1, 0);
        glScalef(0.03f, 0.03f, 0.03f);
        // The mesh is updated in pass 1 only; other passes draw it as last updated. Mesh numbers
        // start at 1 here and at 5 for the ghosts, so a fifth poulpe would take the first ghost's
        // number.
        if (pass == 1) UpdateSkinnedMesh(i + 1, 0);
        glBindTexture(GL_TEXTURE_2D, PoulpeSkin.id);
        DrawSkinnedMesh(i + 1, 0);
        glPopMatrix();
    }
}

void DrawGhosts(int pass) {
    for (int i = 0; i < Ghost_Count; i++) {
        glPushMatrix();
        glTranslatef(Ghost_X[i], Ghost_Y[i], Ghost_Z[i]);
        glRotatef(180 - Ghost_Heading[i], 0, 1, 0);
        glScalef(0.01f, 0.01f, 0.01f);
        if (pass == 1) UpdateSkinnedMesh(i + 5, 0);
        glBindTexture(GL_TEXTURE_2D, GhostSkin.id);
        DrawSkinnedMesh(i + 5, 0);
        glPopMatrix();
        // The size stays between -35 and -33, with each ghost 45 degrees out of phase with the
        // next.
        Blob(pass, Ghost_X[i], Ghost_Y[i], Ghost_Z[i], -34 - S(45 * static_cast<float>(i) + 15 * AnimAngle));
    }
}

void DrawParrots() {
    const float dt = 1.0f / static_cast<float>(FramesPerSecond > 0 ? FramesPerSecond : 60);
    for (int i = 0; i < Parrot_Count; i++) {
        glPushMatrix();
        glTranslatef(Parrot_X[i], Parrot_Y[i], Parrot_Z[i]);
        glRotatef(180 + Parrot_Heading[i], 0, 1, 0);
        glScalef(0.004f, 0.004f, 0.004f);
        DrawParrot(i % kAnimalInstances, dt);
        glPopMatrix();
    }
}

void DrawButterflies(int pass) {
    for (int i = 0; i < Butterfly.count; i++) {
        glPushMatrix();
        glTranslatef(Butterfly.x[i], Butterfly.y[i], Butterfly.z[i]);
        glRotatef(Butterfly.heading[i], 0, 1, 0);
        // Truncation turns 18.1 to 20.1 into slots 18, 19 and 20. The 0.1 lets slot 20 appear for
        // sines of about 0.9 and up; with a plain 19 it would need the exact peak.
        DrawObject(static_cast<int>(19.1f + S(45 * static_cast<float>(i) + 100 * AnimAngle)));
        glPopMatrix();
        Blob(pass, Butterfly.x[i], Butterfly.y[i], Butterfly.z[i], 2);
    }
}

void DrawFireflies(int pass) {
    for (int i = 0; i < Firefly.count; i++) {
        const float x = Firefly.x[i], y = Firefly.y[i], z = Firefly.z[i], q = 45 * static_cast<float>(i);
        glPushMatrix();
        glTranslatef(x, y, z);
        glRotatef(Firefly.heading[i], 0, 1, 0);
        // The same cycle as the butterflies', over slots 22 to 24 and half as fast again.
        DrawObject(static_cast<int>(23.1f + S(q + 150 * AnimAngle)));
        glPopMatrix();
        const float glow = 0.1f * S(q + 40 * AnimAngle);
        DrawGlowSprite(x, y, z, (OffscreenPass == 1 ? 2.0f : 0.5f) + glow);
        Blob(pass, x, y, z, -14 - S(q + 15 * AnimAngle));
    }
}

void DrawPlane() {
    // An x of exactly -1 marks that there is no plane.
    if (Plane_X == -1 || !InView(Plane_X, Plane_Y, Plane_Z, 35)) return;
    glPushMatrix();
    glTranslatef(Plane_X, Plane_Y - 2.5f, Plane_Z);
    glRotatef(Plane_Heading + 180 + 3 * S(AnimAngle), 0, 1, 0);
    // The slanted axis pitches and rolls the plane together, by at most 2 degrees.
    glRotatef(2 * S(2 * AnimAngle), 1, 0, 1);
    // Themes 2 and 3 set a tint; on others the plane takes the colour already current. White is
    // restored after the draw.
    if (Current_theme == 3) glColor4f(0.3f, 0.4f, 0.5f, 1);
    if (Current_theme == 2) glColor4f(0.9f, 1, 0.9f, 1);
    DrawObject(27);
    glColor4f(1, 1, 1, 1);
    glPopMatrix();
}

}  // namespace

void DrawElements(int pass) {
    // Texturing goes off on units 1 and 2, and unit 0 is made active last because the texture
    // binds in the element draws act on the active unit.
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    StopShader();
    // Pass 1 keeps only nearly opaque pixels, while other passes drop just the almost invisible
    // ones. Pass 1 sets the threshold to 0.6 at the end; the others leave it at 0.01.
    glAlphaFunc(GL_GREATER, pass == 1 ? 0.9f : 0.01f);
    if (pass == 2 && Current_theme == 5) glColor4f(0.1f, 0.3f, 0.1f, 1);

    DrawPlates(pass);
    DrawPoulpes(pass);
    DrawGhosts(pass);
    DrawTrampolines();
    DrawBumpers();
    DrawBodies(pass, Boulder_Body, kMaxBoulders, 6, 17, false, 15);
    DrawCrabs(pass);
    DrawBodies(pass, BeachBall_Body, BeachBall_Count, 1.5f, 11, false, 6);
    DrawLeaves(pass);
    DrawButterflies(pass);
    DrawParrots();
    DrawFans();
    DrawFireflies(pass);
    DrawPlane();
    DrawCanons(pass);
    DrawBodies(pass, Tiki_Body, Tiki_Count, 3.1f, 21, true, 7);
    DrawStars(pass);

    if (Current_theme != 5) glColor4f(1, 1, 1, 1);
    DrawHulls(pass);
    if (pass == 1) glAlphaFunc(GL_GREATER, 0.6f);
}

void DrawFakeHoles() {
    for (int i = 0; i < FakeHole_Count; i++) DrawCupAndFlag(FakeHole_X[i], FakeHole_Y[i], FakeHole_Z[i]);
}

void DrawStartAndHole() {
    DrawFakeHoles();
    // Set again after the fake holes, since each of those ends with normal blending and depth
    // writes on. The real hole's draw below restores that state after the tee.
    glAlphaFunc(GL_GREATER, 0);
    glDepthMask(GL_FALSE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glPushMatrix();
    glTranslatef(TeePosition[0], TeePosition[1], TeePosition[2]);
    glRotatef(TeeAngle, 0, 1, 0);
    DrawObject(4);
    glPopMatrix();
    DrawCupAndFlag(HolePosition[0], HolePosition[1], HolePosition[2]);
    // The hole's cover is drawn only while the star count is above 0. Its height breathes by a
    // tenth, plus the pulse.
    if (Star_count > 0) {
        glPushMatrix();
        glTranslatef(HolePosition[0], HolePosition[1], HolePosition[2]);
        glRotatef(2 * AnimAngle, 0, 1, 0);
        glScalef(1, 1 + 0.1f * S(8 * AnimAngle) + HoleCoverPulse, 1);
        DrawObject(30);
        glPopMatrix();
    }
}

void DrawFlames(int pass) {
    if (Flame_Count <= 0) return;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDepthMask(GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, FlameTexture.id);
    const float A = AnimAngle, ninth = 0.111111f;
    for (int i = 0; i < Flame_Count; i++) {
        const float x = Flame_X[i], y = Flame_Y[i], z = Flame_Z[i], fi = static_cast<float>(i);
        const float w = 1.5f + 0.25f * S(5 * A + 45 * fi);
        // A right angle to the heading between flame and camera, so the upright quad turns about
        // the vertical to face the viewer. Its two sides lie w away in opposite directions, making
        // it 2.5 to 3.5 units wide.
        const float g = HeadingDeg(x, z, CameraEye[0], CameraEye[2]) + 90;
        // The texture holds nine frames side by side: frame 4 spans from about 0.444 to 0.556.
        const float f = static_cast<float>(Flame_Frame[i]) * ninth;
        const float x1 = x + w * S(g), z1 = z + w * CosDeg(g);
        const float x2 = x + w * S(g + 180), z2 = z + w * CosDeg(g + 180);
        glBegin(GL_QUADS);
        glTexCoord2f(f, 1);
        glVertex3f(x1, y, z1);
        glTexCoord2f(f + ninth, 1);
        glVertex3f(x2, y, z2);
        glTexCoord2f(f + ninth, 0);
        glVertex3f(x2, y + 9, z2);
        glTexCoord2f(f, 0);
        glVertex3f(x1, y + 9, z1);
        glEnd();
        TrianglesDrawn += 2;
        // The blob drifts up to a unit around the flame and its size flickers between -50.7 and
        // -49.3.
        Blob(pass, x + S(A), y, z + S(2 * A), -50 - 0.7f * S(46 * fi + 60 * A));
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
}

void DrawFlagCloth() {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, HudTextures[Current_theme == 5 ? 76 : 60].id);
    glBegin(GL_QUADS);
    for (int k = 0; k < 6; k++) {
        for (int c = 0; c < 4; c++) {
            // Corners in order: (k, -2), (k + 1, -2), (k + 1, 2), (k, 2).
            const int j = k + (c == 1 || c == 2);
            const bool low = c < 2;
            // Columns 0 to 6 at 60 degrees each span one full wave, which travels along the cloth
            // as the angle grows. The lower edge runs 45 degrees ahead, giving the cloth a twist.
            const float phase = low ? -20 * AnimAngle + 45 + 60.0f * j : -20 * AnimAngle + 60.0f * j;
            const float s = SinDeg(phase);
            // Shade and sway both grow with the column: column 0 stays still at 0.8, while column
            // 6 ranges from 0.5 to 1.1, which GL limits to 1, and sways up to 2.1 units.
            const float grey = 0.8f + 0.05f * j * s;
            glColor3f(grey, grey, grey);
            glTexCoord2f(low ? 0.0f : 1.0f, 0.1666f * j);
            glVertex3f(1.4f * j, low ? -2.0f : 2.0f, 0.35f * j * s);
        }
    }
    glEnd();
    // The current colour outlives glEnd, so without this the last grey would tint what is drawn
    // next.
    glColor3f(1, 1, 1);
}
