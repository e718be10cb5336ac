// The view camera: applies a look-at view and records it.
//
// Where the camera goes is decided by the logic step and the frame render:
// they move the current values toward the goal values. One call here applies
// a view: the perspective and look-at matrices, the camera heading, the
// frustum planes for culling and the sun light.
#ifndef ZIBRO_GAME_CAMERA_H
#define ZIBRO_GAME_CAMERA_H

// The camera of play: current values, eased toward the goals every step.
extern float CameraTarget[3];
extern float CameraEye[3];
extern float CameraFov;  // degrees
extern float CameraGoalTarget[3];
extern float CameraGoalEye[3];
extern float CameraGoalFov;

// The last applied view (the listener of positional sounds, the base of the
// sky and sprite drawing).
extern float ViewTarget[3];
extern float ViewEye[3];
extern float ViewFov;
extern float CameraHeading;  // degrees: 270 - atan2(target z - eye z, target x - eye x)
extern float SkyCenter[2];   // the applied eye's x and z

// Perspective of fov degrees at the aspect SCREENwidth / SCREENheight, near
// 1 and far 2500, looking from the eye at the target with y up. Pops the
// current matrix and the projection matrix once and pushes the projection
// again: the frame render pushes nothing before it calls.
void SetViewCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov);
void ReapplyViewCamera();
// The same with the horizon rolled by roll degrees (hole photos).
void SetPhotoCamera(float tx, float ty, float tz, float ex, float ey, float ez, float fov, float roll);

#endif
