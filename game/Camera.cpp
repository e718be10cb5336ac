#include "game/Camera.h"

float CameraTarget[3] = {0, 0, 0};
float CameraEye[3] = {0, 0, 0};
float CameraFov = 50;
float CameraGoalTarget[3] = {0, 0, 0};
float CameraGoalEye[3] = {0, 0, 0};
float CameraGoalFov = 50;

float ViewTarget[3] = {0, 0, 0};
float ViewEye[3] = {0, 0, 0};
float ViewFov = 50;
float CameraHeading = 0;
float SkyCenter[2] = {0, 0};

// The near-hole view: set by the frame camera (game/FrameCamera.h).
int NearHoleFrames = 0;
float HoleViewAngle = 0;
