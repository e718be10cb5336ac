// The main loop's input table, its fixed logic step with the catch-up cap,
// the frame-rate count with the automatic detail drop, and the pacing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/HudLogic.h"
#include "game/GameState.h"
#include "game/Launchers.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "program/MainLoop.h"

namespace {

// A state value with no meaning: the logic step does only its common work.
constexpr int kIdleState = 4242;

std::vector<std::pair<int, int>> gWarps;
void RecordWarp(Uint16 x, Uint16 y) { gWarps.emplace_back(x, y); }

class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameState = kStatePlaying;
        PlayState = 1;
        Pause = 0;
        QuitGame = 0;
        FreeCamera = 0;
        FreeCamYaw = 100;
        FreeCamPitch = 45;
        DebugMode = 0;
        DevCamX = DevCamY = DevCamZ = DevCamYaw = 0;
        Shoot_Angle = 45;
        strokeforce = 50;
        GolferIdleSteps = 99;
        MouseButtonDown = 0;
        MouseClicked = 0;
        LastKey = 0;
        RotItem_Selected = -1;
        Current_theme = 1;
        CurrentHOLE = 1;
        UseItunesMusic = 0;
        SCREENwidth = 800;
        SCREENheight = 600;
        gWarps.clear();
        MainLoopWarpMouse = RecordWarp;
    }
    void TearDown() override { MainLoopWarpMouse = SDL_WarpMouse; }
};

SDL_Event Key(SDLKey sym, SDLMod mod, Uint16 unicode) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.keysym.unicode = unicode;
    return e;
}

SDL_Event Motion(int x, int y, int dx, int dy) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = static_cast<Uint16>(x);
    e.motion.y = static_cast<Uint16>(y);
    e.motion.xrel = static_cast<Sint16>(dx);
    e.motion.yrel = static_cast<Sint16>(dy);
    return e;
}

SDL_Event Button(Uint8 type, Uint8 button) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.button.button = button;
    return e;
}

}  // namespace

TEST_F(MainLoopTest, HeldArrowKeys) {
    struct Case {
        const char* what;
        int freeCamera;
        SDLKey key;
        SDLMod mod;
        float power, aim, pitch, yaw;  // changes
    } cases[] = {
        {"up", 0, SDLK_UP, KMOD_NONE, 2, 0, 0, 0},
        {"down", 0, SDLK_DOWN, KMOD_NONE, -2, 0, 0, 0},
        {"shift up: 0.5, never 2.5", 0, SDLK_UP, KMOD_LSHIFT, 0.5f, 0, 0, 0},
        {"shift down", 0, SDLK_DOWN, KMOD_RSHIFT, -0.5f, 0, 0, 0},
        {"left", 0, SDLK_LEFT, KMOD_NONE, 0, -3, 0, 0},
        {"right", 0, SDLK_RIGHT, KMOD_NONE, 0, 3, 0, 0},
        {"shift left", 0, SDLK_LEFT, KMOD_LSHIFT, 0, -0.5f, 0, 0},
        {"shift right", 0, SDLK_RIGHT, KMOD_LSHIFT, 0, 0.5f, 0, 0},
        {"ctrl up changes nothing", 0, SDLK_UP, KMOD_LCTRL, 0, 0, 0, 0},
        {"meta left changes nothing", 0, SDLK_LEFT, KMOD_RMETA, 0, 0, 0, 0},
        {"free camera up", 1, SDLK_UP, KMOD_NONE, 0, 0, -1, 0},
        {"free camera shift down", 1, SDLK_DOWN, KMOD_LSHIFT, 0, 0, 0.25f, 0},
        {"free camera left", 1, SDLK_LEFT, KMOD_NONE, 0, 0, 0, -1.5f},
        {"free camera shift right", 1, SDLK_RIGHT, KMOD_LSHIFT, 0, 0, 0, 0.25f},
    };
    for (const Case& c : cases) {
        SetUp();
        FreeCamera = c.freeCamera;
        Uint8 keys[SDLK_LAST] = {};
        keys[c.key] = 1;
        ApplyHeldKeys(keys, c.mod);
        EXPECT_FLOAT_EQ(strokeforce, 50 + c.power) << c.what;
        EXPECT_FLOAT_EQ(Shoot_Angle, 45 + c.aim) << c.what;
        EXPECT_FLOAT_EQ(FreeCamPitch, 45 + c.pitch) << c.what;
        EXPECT_FLOAT_EQ(FreeCamYaw, 100 + c.yaw) << c.what;
    }
}

TEST_F(MainLoopTest, FreeCameraAnglesWrapAndClamp) {
    Uint8 keys[SDLK_LAST] = {};
    FreeCamera = 1;
    FreeCamYaw = 0.5f;
    FreeCamPitch = 20.5f;
    keys[SDLK_LEFT] = keys[SDLK_UP] = 1;
    ApplyHeldKeys(keys, KMOD_NONE);
    EXPECT_FLOAT_EQ(FreeCamYaw, 359);
    EXPECT_FLOAT_EQ(FreeCamPitch, 20);
    keys[SDLK_LEFT] = keys[SDLK_UP] = 0;
    keys[SDLK_RIGHT] = keys[SDLK_DOWN] = 1;
    FreeCamYaw = 359.5f;
    FreeCamPitch = 89.5f;
    ApplyHeldKeys(keys, KMOD_NONE);
    EXPECT_FLOAT_EQ(FreeCamYaw, 1);
    EXPECT_FLOAT_EQ(FreeCamPitch, 90);
}

TEST_F(MainLoopTest, KeyEvents) {
    // Ctrl-Q as X11 delivers it: the character is 0x11, the key is q.
    HandleEvent(Key(SDLK_q, KMOD_LCTRL, 0x11));
    EXPECT_EQ(QuitGame, 1);
    EXPECT_EQ(GolferIdleSteps, 0);
    EXPECT_EQ(LastKey, 0x11);
    for (SDLMod cmd : {KMOD_RCTRL, KMOD_LMETA}) {
        QuitGame = 0;
        HandleEvent(Key(SDLK_q, cmd, 'q'));
        EXPECT_EQ(QuitGame, 1);
    }
    QuitGame = 0;
    HandleEvent(Key(SDLK_q, KMOD_NONE, 'q'));
    EXPECT_EQ(QuitGame, 0);
    EXPECT_EQ(LastKey, 'q');

    // The free camera toggles while playing...
    HandleEvent(Key(SDLK_c, KMOD_NONE, 'c'));
    EXPECT_EQ(FreeCamera, 1);
    HandleEvent(Key(SDLK_c, KMOD_LSHIFT, 'C'));
    EXPECT_EQ(FreeCamera, 0);
    // ...not in the menu...
    GameState = kStateMenu;
    HandleEvent(Key(SDLK_c, KMOD_NONE, 'c'));
    EXPECT_EQ(FreeCamera, 0);
    // ...and is refused on holes 4, 9 and 14 of course 4.
    GameState = kStatePlaying;
    Current_theme = 4;
    for (int hole : {4, 9, 14}) {
        CurrentHOLE = hole;
        HandleEvent(Key(SDLK_c, KMOD_NONE, 'c'));
        EXPECT_EQ(FreeCamera, 0) << hole;
    }
    CurrentHOLE = 5;
    HandleEvent(Key(SDLK_c, KMOD_NONE, 'c'));
    EXPECT_EQ(FreeCamera, 1);

    SDL_Event quit;
    std::memset(&quit, 0, sizeof quit);
    quit.type = SDL_QUIT;
    QuitGame = 0;
    HandleEvent(quit);
    EXPECT_EQ(QuitGame, 1);
}

// The hint drawn in play names the key that switches the camera, and says
// so where the switch is refused, on every hole of every course.
TEST_F(MainLoopTest, TheCameraHintNamesTheKeyThatSwitches) {
    const std::string free = FreeCameraHint();
    ASSERT_GE(free.size(), 2u);
    ASSERT_EQ(free[1], ' ');
    const char named = free[0];
    ASSERT_TRUE(named >= 'A' && named <= 'Z') << free;
    const SDLKey key = static_cast<SDLKey>(SDLK_a + (named - 'A'));
    for (int course = 1; course <= 5; course++)
        for (int hole = 1; hole <= 18; hole++) {
            Current_theme = course;
            CurrentHOLE = hole;
            FreeCamera = 0;
            HandleEvent(Key(key, KMOD_NONE, static_cast<Uint16>(named - 'A' + 'a')));
            const std::string hint = CameraHint();
            if (FreeCamera == 1)
                EXPECT_EQ(hint, free) << course << "/" << hole;
            else
                EXPECT_EQ(hint, "island view not available") << course << "/" << hole;
        }
}

TEST_F(MainLoopTest, MouseMotionAimsAndFiltersWarps) {
    struct Case {
        const char* what;
        int playState, freeCamera, dx, dy;
        float aim, power, yaw, pitch;  // changes
    } cases[] = {
        {"aim and power", 1, 0, 10, -4, 2, -1, 0, 0},
        {"79 pixels still count", 1, 0, 79, 79, 15.8f, 19.75f, 0, 0},
        {"80 pixels or more are warps", 1, 0, 80, -80, 0, 0, 0, 0},
        {"one component filtered alone", 1, 0, 120, 8, 0, 2, 0, 0},
        {"free camera turns instead", 1, 1, 10, 20, 0, 0, 1, -3},
        {"ball rolling: no aim", 0, 0, 10, 10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        PlayState = c.playState;
        FreeCamera = c.freeCamera;
        HandleEvent(Motion(400, 300, c.dx, c.dy));
        EXPECT_FLOAT_EQ(Shoot_Angle, 45 + c.aim) << c.what;
        EXPECT_FLOAT_EQ(strokeforce, 50 + c.power) << c.what;
        EXPECT_FLOAT_EQ(FreeCamYaw, 100 + c.yaw) << c.what;
        EXPECT_FLOAT_EQ(FreeCamPitch, 45 + c.pitch) << c.what;
        EXPECT_EQ(GolferIdleSteps, 0) << c.what;
        EXPECT_TRUE(gWarps.empty()) << c.what;
        EXPECT_EQ(MouseX, 400);
        EXPECT_EQ(MouseY, 300);
    }
}

TEST_F(MainLoopTest, PointerIsWarpedBackTowardsTheCentre) {
    HandleEvent(Motion(601, 300, 5, 0));  // more than 200 right of centre 400
    HandleEvent(Motion(400, 99, 0, -5));  // more than 200 above centre 300
    HandleEvent(Motion(600, 500, 1, 1));  // exactly 200 away: stays
    ASSERT_EQ(gWarps.size(), 2u);
    EXPECT_EQ(gWarps[0], std::make_pair(400, 300));
    EXPECT_EQ(gWarps[1], std::make_pair(400, 300));
    // Nothing moves in the menu, in pause or on the title card.
    for (int state : {0, 1, 2}) {
        SetUp();
        if (state == 0) GameState = kStateMenu;
        if (state == 1) Pause = 1;
        if (state == 2) PlayState = -1;
        HandleEvent(Motion(700, 10, 5, 5));
        EXPECT_TRUE(gWarps.empty());
        EXPECT_FLOAT_EQ(Shoot_Angle, 45);
        EXPECT_EQ(GolferIdleSteps, 0);
    }
}

TEST_F(MainLoopTest, CanonAndDeveloperCamera) {
    RotItem_Selected = 2;
    RotItem_Angle[2] = 10;
    GameState = kStateMenu;  // the canon turns whatever the state
    HandleEvent(Motion(400, 300, 10, 0));
    EXPECT_FLOAT_EQ(RotItem_Angle[2], 7);
    HandleEvent(Motion(400, 300, 90, 0));
    EXPECT_FLOAT_EQ(RotItem_Angle[2], 7);

    GameState = kStatePlaying;
    RotItem_Selected = -1;
    DebugMode = 1;
    DevCamYaw = 0;
    HandleEvent(Motion(400, 300, 8, 4));
    EXPECT_NEAR(DevCamX, 8 * 0.25f + std::cos(90 * 0.0174532925) * 4 * 0.25f, 1e-5);
    EXPECT_NEAR(DevCamZ, 4 * 0.25f, 1e-5);
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP));
    EXPECT_FLOAT_EQ(DevCamY, -1);
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN));
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELDOWN));
    EXPECT_FLOAT_EQ(DevCamY, 1);
    DebugMode = 0;
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_WHEELUP));
    EXPECT_FLOAT_EQ(DevCamY, 1);
}

TEST_F(MainLoopTest, MouseButtons) {
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT));
    EXPECT_EQ(MouseButtonDown, 1);
    EXPECT_EQ(MouseClicked, 1);
    MouseButtonDown = -1;  // the next frame marks it held
    HandleEvent(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT));
    EXPECT_EQ(MouseButtonDown, -1);
    HandleEvent(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
    EXPECT_EQ(MouseButtonDown, 0);
    EXPECT_EQ(MouseClicked, 0);
}

TEST_F(MainLoopTest, LogicRunsEveryHundredthOfASecondPlusOnePerFrame) {
    GameState = kIdleState;
    ResetLogicClock(1000.0);
    // A stalled frame of 0.2 s makes up at most 0.05 s: four or five steps plus one.
    const int stalled = AdvanceLogic(1000.2);
    EXPECT_GE(stalled, 5);
    EXPECT_LE(stalled, 6);
    // A very short frame still runs one step.
    ResetLogicClock(500.0);
    EXPECT_EQ(AdvanceLogic(500.0001), 1);

    // Ten seconds at 62.5 frames per second: 100 steps a second plus the
    // extra step of each frame.
    ResetLogicClock(2000.0);
    int steps = 0, frames = 0;
    for (double t = 2000.016; t < 2010.0; t += 0.016, frames++) steps += AdvanceLogic(t);
    EXPECT_NEAR(steps, 1000 + frames, 3);
    EXPECT_NEAR(FramesPerSecond, 62.5, 1);
}

TEST_F(MainLoopTest, SlowMachineLosesOneDetailLevelAfterMoreThanFiveSlowSeconds) {
    GameState = kIdleState;
    AutoswitchDETAILS = 1;
    gamedetails = 4;
    ResetLogicClock(3000.0);
    double t = 3000.0;
    auto runSeconds = [&](int seconds, double fps) {
        for (int i = 0; i < seconds * fps; i++) AdvanceLogic(t += 1.0 / fps);
    };
    runSeconds(5, 20);
    EXPECT_EQ(gamedetails, 4);
    runSeconds(2, 20);
    EXPECT_EQ(gamedetails, 3);
    EXPECT_NEAR(FramesPerSecond, 20, 1);
    runSeconds(3, 60);  // a fast spell starts the count again
    runSeconds(5, 20);
    EXPECT_EQ(gamedetails, 3);
    runSeconds(40, 20);
    EXPECT_EQ(gamedetails, 1) << "never below 1";

    AutoswitchDETAILS = 0;
    gamedetails = 4;
    runSeconds(10, 10);
    EXPECT_EQ(gamedetails, 4);

    // A frame longer than a second still counts one frame: the physics step
    // 0.5 / FramesPerSecond stays finite.
    AdvanceLogic(t += 3.5);
    AdvanceLogic(t += 3.5);
    EXPECT_EQ(FramesPerSecond, 1);
}

TEST_F(MainLoopTest, FramePacingAimsAtFourteenMilliseconds) {
    ResetFramePacing();
    EXPECT_EQ(PaceFrame(1000), 14);  // first frame: nothing to correct yet
    EXPECT_EQ(PaceFrame(1016), 12);  // the frame took 16 ms: wait 2 ms less
    EXPECT_EQ(PaceFrame(1030), 12);  // steady at 14 ms per frame
    EXPECT_EQ(PaceFrame(1040), 16);  // a quick frame waits longer
    EXPECT_EQ(PaceFrame(1120), 14);  // a slow frame would go negative: back to 14
    ResetFramePacing();
    EXPECT_EQ(PaceFrame(0), 14);
    EXPECT_EQ(PaceFrame(40), 14);  // a tick count of 0 is not yet a frame time
    EXPECT_EQ(PaceFrame(50), 18);
}
