/*
 * Defines the shared input state at rest, with a frame rate that is non-zero from the start.
 */
#include "game/Input.h"

int FreeCamera = 0;
float FreeCamYaw = 0;
float FreeCamPitch = 45;
int DebugMode = 0;
float DevCamX = 0, DevCamY = 0, DevCamZ = 0, DevCamYaw = 0;
int MouseX = 0, MouseY = 0;
int MouseButtonDown = 0;
int MouseClicked = 0;
unsigned char LastKey = 0;
float AnimPhase = 0;
int FramesPerSecond = 1;
