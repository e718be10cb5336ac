#include "game/Camera.h"

float ViewTarget[3] = {0, 0, 0};
float ViewEye[3] = {0, 0, 0};
float ViewFov = 50;
float CameraHeading = 0;
float SkyCenter[2] = {0, 0};

// Placeholder: the camera that loads the perspective and look-at matrices,
// extracts the frustum and places the sun replaces this; until then a view is
// only recorded.
void SetViewCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov) {
    ViewTarget[0] = tx;
    ViewTarget[1] = ty;
    ViewTarget[2] = tz;
    ViewEye[0] = ex;
    ViewEye[1] = ey;
    ViewEye[2] = ez;
    ViewFov = fov;
    SkyCenter[0] = ex;
    SkyCenter[1] = ez;
}
void ReapplyViewCamera() {
    SetViewCamera(ViewTarget[0], ViewTarget[1], ViewTarget[2], ViewEye[0], ViewEye[1], ViewEye[2], ViewFov);
}
void SetPhotoCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float) {
    SetViewCamera(tx, ty, tz, ex, ey, ez, fov);
}
