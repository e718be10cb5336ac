// The camera of play and the last view applied.
//
// Where the camera goes is decided by the logic step and the frame render:
// they move the current values toward the goal values. The renderer applies
// a view (render/ViewCamera.h) and records it here.
#ifndef ZIBRO_GAME_CAMERA_H
#define ZIBRO_GAME_CAMERA_H

// The camera of play: current values, eased toward the goals every step.
extern float CameraTarget[3];
extern float CameraEye[3];
extern float CameraFov;  // degrees
extern float CameraGoalTarget[3];
extern float CameraGoalEye[3];
extern float CameraGoalFov;
// The near-hole view (game/FrameCamera.h).
extern int NearHoleFrames;   // frames the ball has spent within 15 units of the hole
extern float HoleViewAngle;  // degrees, heading of the near-hole view

// The last applied view (the listener of positional sounds, the base of the
// sky and sprite drawing).
extern float ViewTarget[3];
extern float ViewEye[3];
extern float ViewFov;
extern float CameraHeading;  // degrees: 270 - atan2(target z - eye z, target x - eye x)
extern float SkyCenter[2];   // the applied eye's x and z

#endif
