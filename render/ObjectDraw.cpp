#include "render/ObjectDraw.h"

#include <GL/gl.h>

#include <cmath>

#include "game/Hole.h"

// Placeholder: the shadow images with the per-frame ground-shadow texture
// and the group drawers replace this; until then no shadow image is loaded.
void LoadShadowTextures() {}

void DeleteHoleDisplayLists() {
    const ObjectSlot& course = ObjectTable[1];
    if (course.LastGroup >= course.FirstGroup && course.FirstGroup > 0)
        glDeleteLists(course.FirstGroup, course.LastGroup - course.FirstGroup + 1);
}

void DeleteAllGroupLists() {
    if (DisplayListCount > 0) glDeleteLists(1, DisplayListCount);
    DisplayListCount = 1;
}

void ShadowTexCoord(float x, float, float z) { glMultiTexCoord2f(GL_TEXTURE1, x / 200 + 0.5f, z / 200 + 0.5f); }

void CylinderTexCoord(float x, float y, float z) {
    float a = static_cast<float>(270.0 - std::atan2(-y, -z) * 57.29578);
    if (a < 0) a = 0;
    if (a > 360) a -= 360;
    glMultiTexCoord2f(GL_TEXTURE1, 0.001f * x + 0.5f, a / 360);
}

void NormalizeVector(float* out, float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) length = 1;
    out[0] = x / length;
    out[1] = y / length;
    out[2] = z / length;
}

void GetFaceNormal(float* out, const float* p1, const float* p2, const float* p3) {
    const float a[3] = {p2[0] - p3[0], p2[1] - p3[1], p2[2] - p3[2]};
    const float b[3] = {p1[0] - p3[0], p1[1] - p3[1], p1[2] - p3[2]};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

int ShadowTextureDirty = 0;

// Placeholder: the hole's shadow images and render target replace this.
void LoadHoleShadowTextures(int, int) {}
