// Drawing the skinned meshes (game/SkinnedMesh.h) as they were last posed.
#ifndef ZIBRO_RENDER_SKINNEDMESHDRAW_H
#define ZIBRO_RENDER_SKINNEDMESHDRAW_H

#include "game/SkinnedMesh.h"

// Draws the skinned triangles with the texture the caller bound.
void DrawSkinnedMesh(int mesh, int unused);
// The skinned triangles in one flat colour, untextured (a shadow silhouette).
void DrawSkinnedMeshFlat(int mesh, float r, float g, float b);
// Each bone as a double pyramid along its x axis, as long as the bone.
void DrawSkeleton(int mesh);
// The projection onto y = 0 from the shadow's light point, multiplied into
// the current GL matrix.
void MultShadowProjection();

#endif
