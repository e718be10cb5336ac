// The main loop: one frame per pass until QuitGame is set. It turns the
// keyboard and mouse into aim, power, camera and menu input, runs the game
// logic in fixed steps of 0.01 s, advances the physics world, watches the
// frame rate, draws the frame and paces the loop to 14 ms per frame.
#ifndef ZIBRO_PROGRAM_MAINLOOP_H
#define ZIBRO_PROGRAM_MAINLOOP_H

#include <SDL/SDL.h>

#include "game/Input.h"

constexpr double kLogicStep = 0.01;   // seconds of game time per GameStep
constexpr double kMaxCatchUp = 0.05;  // most lag made up in one frame
constexpr int kFramePeriodMs = 14;

// Moves the pointer; tests replace it.
extern void (*MainLoopWarpMouse)(Uint16 x, Uint16 y);

void MainLoop();

// The parts of one frame, in the order MainLoop runs them; tests drive them
// one by one with their own keyboard state, events and clock.
//
// Held keys (keys indexed by SDLKey, as SDL_GetKeyState returns them).
void ApplyHeldKeys(const Uint8* keys, SDLMod mod);
// One SDL event.
void HandleEvent(const SDL_Event& event);
// Logic time for a frame that ends at `now` seconds: the physics step, the
// game steps (returned) and the frame-rate count with the detail drop.
int AdvanceLogic(double now);
// Frame pacing: the delay in ms to wait after a frame that ended at `ticks` ms.
int PaceFrame(Uint32 ticks);
// The input half of a frame before its events: the animation phase, the held
// keys, and the one-frame values (a press becomes a held button, the last
// key is forgotten).
void BeginFrameInput(const Uint8* keys, SDLMod mod);
// The logic half of a frame that ends at `now` seconds, after its events:
// the power clamp, the logic steps with the first physics update, then the
// two physics updates of play.
void RunFrameLogic(double now);
// One frame of play without a display, at `now` seconds: the frame's input
// with no key held, the given events, the logic, and in play the frame's
// non-drawing step (the ball read from its body, the golfer's box placed)
// where the frame render would run.
void RunHeadlessFrame(double now, const SDL_Event* events, int eventCount);
// Starts the pacing afresh (every entry into MainLoop does).
void ResetFramePacing();
// Forgets the logic clock so that the next AdvanceLogic starts from `now`.
void ResetLogicClock(double now);

#endif
