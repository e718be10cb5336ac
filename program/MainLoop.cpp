/*
 * Each frame passes through three stages that share the input globals: BeginFrameInput ages the
 * last frame's press and applies held keys, HandleEvent adds this frame's events, and
 * RunFrameLogic clamps the result and steps the game. Their order matters, because a press or
 * typed key lives from its event until the next BeginFrameInput. The logic clock outlives a pass
 * through MainLoop, while the pacing state starts afresh with each one. MainLoop adds drawing and
 * the delay around these stages, and RunHeadlessFrame runs them without a display.
 */
#include "program/MainLoop.h"
#include "program/GameStep.h"
#include "program/StateReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/HolePhoto.h"
#include "frontend/Media.h"
#include "frontend/Menu.h"
#include "frontend/MusicPlayer.h"
#include "frontend/PlayFrame.h"
#include "frontend/Presence.h"
#include "game/Ball.h"
#include "game/Elements.h"
#include "game/GameState.h"
#include "game/Launchers.h"
#include "game/Maths.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Sound.h"

void (*MainLoopWarpMouse)(Uint16 x, Uint16 y) = SDL_WarpMouse;

namespace {

// Motions this large in one event come from pointer warps, not the player.
constexpr int kMotionFilter = 80;
// Must stay above kMotionFilter: a warp back to the centre moves the pointer more than 200 on that
// axis, so the filter drops the motion it causes instead of turning the aim.
constexpr int kWarpMargin = 200;

// The game's clock: milliseconds since the process started. SDL's tick count
// starts again at every SDL_Init, which would throw the logic clock (kept
// across passes of the restart loop) back by the length of the last pass.
Uint32 NowMs() {
    // Set by the first call, which therefore reads about 0.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<Uint32>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Logic clock: kept for the whole process, across restarts.
bool gClockStarted = false;
double gLastFrameTime = 0;
// Seconds of lag not yet played, carried into the next frame.
double gLeftover = 0;
int gCountedSecond = 0;
int gFrameCount = 0;
// Consecutive slow counts; one fast count sets it back to 0.
int gSlowSeconds = 0;
int gMusicPollSeconds = 0;

// Pacing: starts again at every entry into the loop.
int gFrameDelay = kFramePeriodMs;
// Below 1 means there is no earlier frame to measure from.
long gLastFrameTicks = -1;

// SDLMod has no bit for the Super keys, so they are read from the key array.
bool CmdHeld(SDLMod mod, const Uint8* keys) {
    return (mod & (KMOD_CTRL | KMOD_META)) || keys[SDLK_LSUPER] || keys[SDLK_RSUPER];
}

bool LeftCmdHeld(SDLMod mod, const Uint8* keys) { return (mod & (KMOD_LCTRL | KMOD_LMETA)) || keys[SDLK_LSUPER]; }

// One turn of correction is enough because it runs after each small change: under 8 from a mouse
// event, at most 1.5 from a held key. Pitch is held to 20..90.
void WrapFreeCamera() {
    if (FreeCamYaw < 0) FreeCamYaw += 360;
    if (FreeCamYaw > 360) FreeCamYaw -= 360;
    FreeCamPitch = std::min(90.0f, std::max(20.0f, FreeCamPitch));
}

bool FreeCameraForbidden() { return Current_theme == 4 && (CurrentHOLE == 4 || CurrentHOLE == 9 || CurrentHOLE == 14); }

void HandleKeyDown(const SDL_KeyboardEvent& key) {
    GolferIdleSteps = 0;
    const Uint8* keys = SDL_GetKeyState(nullptr);
    const bool cmd = CmdHeld(key.keysym.mod, keys);
    if (UseItunesMusic == 1 && cmd) {
        switch (key.keysym.sym) {
            case SDLK_UP: ItunesVolumeUp(); break;
            case SDLK_DOWN: ItunesVolumeDown(); break;
            case SDLK_LEFT: ItunesPreviousTrack(); break;
            case SDLK_RIGHT: ItunesNextTrack(); break;
            default: break;
        }
    }
    // Shortcuts go by the key, not the character: X11 turns Ctrl-Q into 0x11.
    if (key.keysym.sym == SDLK_q && cmd) QuitGame = 1;
    // The name carries the hole number, for example rarivivud-hole-7.
    if (key.keysym.sym == SDLK_s && cmd) {
        char name[64];
        std::snprintf(name, sizeof name, "rarivivud-hole-%i", CurrentHOLE);
        SaveScreenshotToDesktop(SCREENwidth, SCREENheight, name);
    }
    if (key.keysym.sym == SDLK_c && GameState == kStatePlaying) {
        FreeCamera = 1 - FreeCamera;
        // Tested after the toggle, so only switching on is refused; switching off passes on every
        // hole.
        if (FreeCamera == 1 && FreeCameraForbidden()) {
            Play_sound(kSfxBoing, 100, 0, 40000);
            FreeCamera = 0;
        }
    }
    // Only the low byte is kept, and with several presses in one frame the last one wins.
    LastKey = static_cast<unsigned char>(key.keysym.unicode & 0xFF);
}

// Each axis is filtered on its own, so a jump sideways does not cancel a small vertical move in
// the same event. A selected item turns in any game state; the rest needs unpaused play.
void HandleMotion(const SDL_MouseMotionEvent& motion) {
    MouseX = motion.x;
    MouseY = motion.y;
    const int dx = motion.xrel, dy = motion.yrel;
    const bool smallX = std::abs(dx) < kMotionFilter, smallY = std::abs(dy) < kMotionFilter;
    if (RotItem_Selected >= 0 && RotItem_Selected < kMaxElements && smallX)
        RotItem_Angle[RotItem_Selected] += dx * -0.3f;
    if (GameState != kStatePlaying || Pause != 0 || PlayState == -1) {
        GolferIdleSteps = 0;
        return;
    }
    const int cx = SCREENwidth / 2, cy = SCREENheight / 2;
    if (smallX && PlayState == 1) {
        if (FreeCamera == 0)
            Shoot_Angle += dx * 0.2f;
        else
            FreeCamYaw += dx * 0.1f;
    }
    if (MouseX < cx - kWarpMargin || MouseX > cx + kWarpMargin)
        MainLoopWarpMouse(static_cast<Uint16>(cx), static_cast<Uint16>(MouseY));
    // No limit is applied to the power here; RunFrameLogic clamps it once all events are in.
    if (smallY && PlayState == 1) {
        if (FreeCamera == 0)
            strokeforce += dy * 0.25f;
        else
            FreeCamPitch += dy * -0.15f;
    }
    WrapFreeCamera();
    if (MouseY < cy - kWarpMargin || MouseY > cy + kWarpMargin)
        MainLoopWarpMouse(static_cast<Uint16>(MouseX), static_cast<Uint16>(cy));
    if (DebugMode > 0) {
        const Uint8* keys = SDL_GetKeyState(nullptr);
        if (!LeftCmdHeld(SDL_GetModState(), keys)) {
            if (smallX) {
                // Moves relative to the view: dx goes along the yaw direction and dy along the
                // direction 90 degrees from it. With the left command key held, dx turns the yaw
                // instead.
                DevCamX += CosDeg(DevCamYaw) * dx * 0.25f;
                DevCamZ += SinDeg(DevCamYaw) * dx * 0.25f;
            }
            if (smallY) {
                DevCamX += CosDeg(DevCamYaw + 90) * dy * 0.25f;
                DevCamZ += SinDeg(DevCamYaw + 90) * dy * 0.25f;
            }
        } else if (smallX) {
            DevCamYaw += dx * 0.25f;
        }
    }
    GolferIdleSteps = 0;
}

}  // namespace

// Runs once per frame, so these amounts are per frame and not per second. Shift selects the fine
// rates. With the aiming camera a command key blocks the arrows, which HandleKeyDown may be using
// for music.
void ApplyHeldKeys(const Uint8* keys, SDLMod mod) {
    const bool cmd = CmdHeld(mod, keys);
    const bool shift = (mod & KMOD_SHIFT) != 0;
    if (FreeCamera == 0) {
        if (!cmd) {
            const float power = shift ? 0.5f : 2.0f;
            const float aim = shift ? 0.5f : 3.0f;
            if (keys[SDLK_UP]) strokeforce += power;
            if (keys[SDLK_DOWN]) strokeforce -= power;
            if (keys[SDLK_LEFT]) Shoot_Angle -= aim;
            if (keys[SDLK_RIGHT]) Shoot_Angle += aim;
        }
    } else {
        const float pitch = shift ? 0.25f : 1.0f;
        const float yaw = shift ? 0.25f : 1.5f;
        if (keys[SDLK_UP]) FreeCamPitch -= pitch;
        if (keys[SDLK_DOWN]) FreeCamPitch += pitch;
        if (keys[SDLK_LEFT]) FreeCamYaw -= yaw;
        if (keys[SDLK_RIGHT]) FreeCamYaw += yaw;
        WrapFreeCamera();
    }
}

void HandleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN: HandleKeyDown(event.key); break;
        case SDL_MOUSEMOTION: HandleMotion(event.motion); break;
        case SDL_MOUSEBUTTONDOWN:
            MouseClicked = 1;
            // 1 is a new press, -1 a button still held, 0 released. A second button pressed during
            // a hold leaves -1 alone and does not count as new.
            if (MouseButtonDown == 0) MouseButtonDown = 1;
            // SDL 1.2 reports the wheel as button presses, so it arrives here.
            if (DebugMode > 0 && event.button.button == SDL_BUTTON_WHEELUP) DevCamY -= 1;
            if (DebugMode > 0 && event.button.button == SDL_BUTTON_WHEELDOWN) DevCamY += 1;
            break;
        case SDL_MOUSEBUTTONUP:
            MouseButtonDown = 0;
            MouseClicked = 0;
            break;
        case SDL_QUIT: QuitGame = 1; break;
        default: break;
    }
}

void ResetLogicClock(double now) {
    gClockStarted = true;
    gLastFrameTime = now;
    gLeftover = 0;
    gCountedSecond = static_cast<int>(now);
    gFrameCount = 0;
    gSlowSeconds = 0;
    gMusicPollSeconds = 0;
}

int AdvanceLogic(double now) {
    if (!gClockStarted) ResetLogicClock(now);
    // The cap drops lag beyond 0.05 s: after a two-second stall the game does not race to catch
    // up. A frame 0.025 s long with nothing left over runs two steps in the loop, keeps 0.005 s,
    // and adds the step below, three in all.
    double accumulated = std::min(now - gLastFrameTime + gLeftover, kMaxCatchUp);
    if (GameState == kStatePlaying && Pause == 0 && PhysicsWorld)
        DynUpdate(PhysicsWorld, 0.5f / static_cast<float>(FramesPerSecond));
    int steps = 0;
    while (accumulated > kLogicStep) {
        accumulated -= kLogicStep;
        GameStep();
        steps++;
    }
    GameStep();  // every frame runs at least one step
    steps++;

    gFrameCount++;
    if (now > gCountedSecond + 1) {
        // At least 1, because the physics step above divides by it.
        FramesPerSecond = std::max(gFrameCount, 1);
        gCountedSecond = static_cast<int>(now);
        if (FramesPerSecond <= 24 && AutoswitchDETAILS == 1)
            gSlowSeconds++;
        else
            gSlowSeconds = 0;
        // Six slow counts in a row lower the detail by one level, never below 1. The reset then
        // asks for six more before the next drop.
        if (gSlowSeconds > 5 && gamedetails > 1) {
            gamedetails--;
            gSlowSeconds = 0;
        }
        gMusicPollSeconds++;
        // The counter also runs while this music source is off, so switching it on later can poll
        // at the very next count.
        if (UseItunesMusic == 1 && gMusicPollSeconds > 10) {
            ItunesPollInfo();
            gMusicPollSeconds = 0;
        }
        gFrameCount = 0;
    }
    gLeftover = accumulated;
    gLastFrameTime = now;
    return steps;
}

void ResetFramePacing() {
    gFrameDelay = kFramePeriodMs;
    gLastFrameTicks = -1;
}

// Corrects the delay by how far the last frame missed 14 ms. With a delay of 14, a frame of 20 ms
// gives 14 + 14 - 20 = 8, and frames of exactly 14 ms then keep it at 8. A frame of 30 ms would
// give -8, which starts again from 14.
int PaceFrame(Uint32 ticks) {
    if (gLastFrameTicks >= 1) {
        gFrameDelay += kFramePeriodMs - static_cast<int>(static_cast<long>(ticks) - gLastFrameTicks);
        if (gFrameDelay < 0) gFrameDelay = kFramePeriodMs;
    }
    gLastFrameTicks = static_cast<long>(ticks);
    return gFrameDelay;
}

void BeginFrameInput(const Uint8* keys, SDLMod mod) {
    AnimPhase += 0.0002f;
    if (AnimPhase > 1.0f) AnimPhase -= 1.0f;
    ApplyHeldKeys(keys, mod);
    // Done before the events, so a press arriving in this frame stays 1 throughout its logic.
    if (MouseButtonDown == 1) MouseButtonDown = -1;
    LastKey = 0;
}

void RunFrameLogic(double now) {
    // Held keys and mouse events have both changed the power by now, so the game steps read a
    // value in 0..100.
    strokeforce = std::min(100.0f, std::max(0.0f, strokeforce));
    AdvanceLogic(now);
    // The desktop services answer here, on the main thread, without waiting.
    PollLocalServices();
    PublishItunesInfo();
    // Tested again because the game steps just run can change the state or the pause.
    if (GameState == kStatePlaying && Pause == 0 && PhysicsWorld) {
        DynUpdate(PhysicsWorld, 1.0f);  // the interface clamps each to 1/60 s
        DynUpdate(PhysicsWorld, 0.25f);
    }
}

void RunHeadlessFrame(double now, const SDL_Event* events, int eventCount) {
    // SDLK_LAST entries, so every SDLKey is a valid index.
    static const Uint8 kNoKeys[SDLK_LAST] = {};
    BeginFrameInput(kNoKeys, KMOD_NONE);
    for (int i = 0; i < eventCount; i++) HandleEvent(events[i]);
    RunFrameLogic(now);
    if (GameState == kStatePlaying) {
        UpdateBallPosition();
        UpdateHoleCover();
        if (Pause == 0) UpdateGolferBody();
    }
}

void MainLoop() {
    // Only the first entry sets the clock; a later pass carries on from the old one.
    if (!gClockStarted) ResetLogicClock(NowMs() * 0.001);
    // A pass of the restart loop opens a new window: a button held in the
    // last one (the press that opened the settings dialog) was released
    // where this window never heard it, and a button taken as still held
    // makes the player's next click count for nothing.
    MouseButtonDown = 0;
    MouseClicked = 0;
    GameStep();
    ResetFramePacing();
    while (!QuitGame) {
        // The key array is refreshed when events are pumped, so held keys are as the previous
        // polling left them.
        BeginFrameInput(SDL_GetKeyState(nullptr), SDL_GetModState());
        SDL_Event event;
        while (SDL_PollEvent(&event)) HandleEvent(event);
        // QuitGame is tested only at the top of the loop, so the frame that sets it is still
        // finished.
        RunFrameLogic(NowMs() * 0.001);
        if (GameState == kStatePlaying) {
            if (HoleEndScreen == 1) TakeHolePhoto();
            RenderFrame();
        } else if (GameState == kStateMenu) {
            DrawMenuPage();
        }
        SDL_GL_SwapBuffers();
        ReportFrameState();
        SDL_Delay(static_cast<Uint32>(PaceFrame(NowMs())));
    }
}
