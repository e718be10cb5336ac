// The view camera: applies a look-at view and records it (game/Camera.h).
//
// One call applies a view: the perspective and look-at matrices, the camera
// heading, the frustum planes for culling and the sun light.
#ifndef ZIBRO_RENDER_VIEWCAMERA_H
#define ZIBRO_RENDER_VIEWCAMERA_H

#include "game/Camera.h"

// Perspective of fov degrees at the aspect SCREENwidth / SCREENheight, near
// 1 and far 2500, looking from the eye at the target with y up. Pops the
// current matrix and the projection matrix once and pushes the projection
// again: the frame render pushes nothing before it calls.
void SetViewCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov);
void ReapplyViewCamera();
// The same with the horizon rolled by roll degrees (hole photos).
void SetPhotoCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float roll);

#endif
