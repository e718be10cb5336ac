// Frustum culling.
#ifndef ZIBRO_RENDER_FRUSTUM_H
#define ZIBRO_RENDER_FRUSTUM_H

extern float FrustumPlanes[6][4];
extern int MirrorFlag;  // 1 while the mirrored pass draws: sphere tests negate y

// Reads the current projection and modelview matrices and writes the six planes.
void ExtractFrustumPlanes(float planes[6][4]);
// 1 when the sphere reaches inside all six planes.
int SphereInFrustum(float planes[6][4], float x, float y, float z, float radius);
// 1 when the point is strictly inside all six planes.
int PointInFrustum(float planes[6][4], float x, float y, float z);

#endif
