#include "game/BallTrail.h"

#include <GL/gl.h>

#include <cmath>

#include "game/Maths.h"

float TeePosition[3] = {0, 0, 0};
float TeeAngle = 0;
float HolePosition[3] = {0, 0, 0};
float HoleAngle = 0;

float TrailX[kTrailSlots] = {}, TrailY[kTrailSlots] = {}, TrailZ[kTrailSlots] = {}, TrailHeading[kTrailSlots] = {};
int TrailCursor = 0;

namespace {
constexpr int kDrawnSlots = 10;
}

void SetTeeMarker(float x, float y, float z, float heading) {
    SetVector3(TeePosition, x, y, z);
    TeeAngle = heading;
}

void SetHoleMarker(float x, float y, float z, float heading) {
    SetVector3(HolePosition, x, y, z);
    HoleAngle = heading;
}

void ResetBallTrail(float x, float y, float z) {
    for (int i = 0; i < kTrailSlots; i++) {
        TrailX[i] = x;
        TrailY[i] = y;
        TrailZ[i] = z;
        TrailHeading[i] = 0;
    }
    TrailCursor = 0;
}

void AddBallTrailPoint(float x, float y, float z) {
    TrailX[0] = x;
    TrailY[0] = y;
    TrailZ[0] = z;
    TrailHeading[0] = TrailHeading[1];
    if (--TrailCursor < 1) TrailCursor = kDrawnSlots;
    const int c = TrailCursor;
    TrailX[c] = TrailX[c - 1];
    TrailY[c] = TrailY[c - 1];
    TrailZ[c] = TrailZ[c - 1];
    // The direction of travel at the slot: from the next older slot to it
    // (the oldest drawn slot looks at the one before it instead).
    const int newer = c < kDrawnSlots ? c : c - 1;
    const int older = newer + 1;
    TrailHeading[c] = HeadingDeg(TrailX[newer], TrailZ[newer], TrailX[older], TrailZ[older]);
}

void DrawBallTrail() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    auto alpha = [](int i) { return 0.15f * (1 - 0.125f * static_cast<float>(i)); };
    for (int i = 1; i <= kDrawnSlots; i++) {
        const int j = i - 1;
        glColor4f(0.5f, 1, 1, alpha(i));
        glVertex3f(TrailX[i], TrailY[i] - 0.25f, TrailZ[i]);
        glVertex3f(TrailX[i], TrailY[i] + 0.25f, TrailZ[i]);
        glColor4f(0.5f, 1, 1, alpha(j));
        glVertex3f(TrailX[j], TrailY[j] + 0.25f, TrailZ[j]);
        glVertex3f(TrailX[j], TrailY[j] - 0.25f, TrailZ[j]);

        const float hi = TrailHeading[i], hj = TrailHeading[j];
        glColor4f(0.5f, 1, 1, alpha(i));
        glVertex3f(TrailX[i] + SinDeg(hi - 90) * 0.25f, TrailY[i], TrailZ[i] + CosDeg(hi - 90) * 0.25f);
        glVertex3f(TrailX[i] + SinDeg(hi + 90) * 0.25f, TrailY[i], TrailZ[i] + CosDeg(hi + 90) * 0.25f);
        glColor4f(0.5f, 1, 1, alpha(j));
        glVertex3f(TrailX[j] + SinDeg(hj + 90) * 0.25f, TrailY[j], TrailZ[j] + CosDeg(hj + 90) * 0.25f);
        glVertex3f(TrailX[j] + SinDeg(hj - 90) * 0.25f, TrailY[j], TrailZ[j] + CosDeg(hj - 90) * 0.25f);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

void DrawAimArrow(float x, float y, float z, float angle, float power) {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(x, y, z);
    glRotatef(angle, 0, -1, 0);
    glBegin(GL_QUADS);
    glColor4f(1, 1, 0.6f, 0.5f);
    glVertex3f(-0.25f, 0, 0);
    glVertex3f(0.25f, 0, 0);
    glColor4f(1, 1, 0.6f, 0);
    glVertex3f(0.1f, 0, 0.25f * power);
    glVertex3f(-0.1f, 0, 0.25f * power);
    glEnd();
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
}

void UnitVector(float* out, float x, float y, float z) {
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) {
        SetVector3(out, 0, 0, 0);
        return;
    }
    SetVector3(out, x / length, y / length, z / length);
}

void SetVector3(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
