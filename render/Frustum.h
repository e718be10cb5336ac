// Frustum culling: the six planes of the applied view and the sphere test of
// every drawer.
#ifndef ZIBRO_RENDER_FRUSTUM_H
#define ZIBRO_RENDER_FRUSTUM_H

// Six planes (a, b, c, d) in the order right, left, bottom, top, far, near,
// each with (a, b, c) of length 1; a point is inside a plane when
// a x + b y + c z + d > 0.
extern float FrustumPlanes[6][4];
extern int MirrorFlag;  // 1 while the mirrored pass draws: sphere tests negate y

// Reads the current projection and modelview matrices and writes the six planes.
void ExtractFrustumPlanes(float planes[6][4]);
// The same from the two matrices as GL stores them (column-major).
void ExtractFrustumPlanesFrom(const float projection[16], const float modelview[16], float planes[6][4]);
// 1 when the sphere reaches inside all six planes: a sphere whose centre
// lies radius or more behind one plane is outside.
int SphereInFrustum(float planes[6][4], float x, float y, float z, float radius);
// 1 when the point is strictly inside all six planes.
int PointInFrustum(float planes[6][4], float x, float y, float z);

#endif
