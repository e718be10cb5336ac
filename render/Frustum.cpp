#include "render/Frustum.h"

float FrustumPlanes[6][4] = {};
int MirrorFlag = 0;

// Placeholder: the frustum extraction and tests replace these; until then
// nothing is culled.
void ExtractFrustumPlanes(float planes[6][4]) {
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 4; j++) planes[i][j] = 0;
}
int SphereInFrustum(float[6][4], float, float, float, float) { return 1; }
int PointInFrustum(float[6][4], float, float, float) { return 1; }
