// The view camera: applies a look-at view and records it.
#ifndef ZIBRO_GAME_CAMERA_H
#define ZIBRO_GAME_CAMERA_H

extern float ViewTarget[3];
extern float ViewEye[3];
extern float ViewFov;
extern float CameraHeading;
extern float SkyCenter[2];

void SetViewCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov);
void ReapplyViewCamera();
void SetPhotoCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float roll);

#endif
