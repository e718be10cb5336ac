// The player's input as the main loop leaves it for each frame (pointer,
// buttons, last key, camera modes) and the frame values it keeps (animation
// phase, frame rate): play, the menus and the renderer read them.
#ifndef ZIBRO_GAME_INPUT_H
#define ZIBRO_GAME_INPUT_H

extern int FreeCamera;      // 1 = free-camera mode
extern float FreeCamYaw;    // degrees, kept in 0..360
extern float FreeCamPitch;  // degrees, kept in 20..90
extern int DebugMode;       // > 0 developer camera
extern float DevCamX, DevCamY, DevCamZ, DevCamYaw;
extern int MouseX, MouseY;     // pointer in window pixels
extern int MouseButtonDown;    // 1 in the frame of a press, -1 while held, 0 released
extern int MouseClicked;       // 1 from a press until the release
extern unsigned char LastKey;  // character of the last key pressed in this frame
extern float AnimPhase;        // 0..1
extern int FramesPerSecond;    // never 0

#endif
