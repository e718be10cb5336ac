#include "render/Frustum.h"

#include <GL/gl.h>

#include <cmath>

#include "game/Maths.h"

float FrustumPlanes[6][4] = {};
int MirrorFlag = 0;

void ExtractFrustumPlanes(float planes[6][4]) {
    float projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    ExtractFrustumPlanesFrom(projection, modelview, planes);
}

void ExtractFrustumPlanesFrom(const float projection[16], const float modelview[16], float planes[6][4]) {
    // The clip matrix: the modelview followed by the projection.
    float clip[16];
    MatrixMultiply(clip, modelview, projection);
    // Row r of the clip transform is (clip[r], clip[4 + r], clip[8 + r], clip[12 + r]).
    auto row = [&](int r, int k) { return clip[k * 4 + r]; };
    // right = w - x, left = w + x, bottom = w + y, top = w - y, far = w - z, near = w + z
    static const int kAxis[6] = {0, 0, 1, 1, 2, 2};
    static const float kSign[6] = {-1, 1, 1, -1, -1, 1};
    for (int p = 0; p < 6; p++) {
        float* plane = planes[p];
        for (int k = 0; k < 4; k++) plane[k] = row(3, k) + kSign[p] * row(kAxis[p], k);
        float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        if (length == 0) length = 1;
        for (int k = 0; k < 4; k++) plane[k] /= length;
    }
}

int SphereInFrustum(float planes[6][4], float x, float y, float z, float radius) {
    if (MirrorFlag == 1) y = -y;
    for (int p = 0; p < 6; p++)
        if (planes[p][0] * x + planes[p][1] * y + planes[p][2] * z + planes[p][3] <= -radius) return 0;
    return 1;
}

int PointInFrustum(float planes[6][4], float x, float y, float z) {
    for (int p = 0; p < 6; p++)
        if (planes[p][0] * x + planes[p][1] * y + planes[p][2] * z + planes[p][3] <= 0) return 0;
    return 1;
}
