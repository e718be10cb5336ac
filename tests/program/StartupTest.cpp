// The restart loop, run in this process against the X server of the test
// run, with its update check, dialog, main loop and wait replaced.
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "frontend/HttpClient.h"
#include "frontend/SettingsDialog.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/TempHome.h"
#include "program/MainLoop.h"
#include "program/Startup.h"
#include "render/Texture.h"
#include "support/LoopbackServer.h"

TEST(Startup, ParTable) {
    FillParTable();
    const int sums[5] = {51, 59, 53, 53, 46};
    for (int theme = 1; theme <= 5; theme++) {
        EXPECT_EQ(ParTable[theme * 19], 0) << "slot 0 of a row holds no par";
        int sum = 0;
        for (int hole = 1; hole <= 18; hole++) {
            const int par = ParTable[theme * 19 + hole];
            EXPECT_GE(par, 2);
            EXPECT_LE(par, 5);
            sum += par;
        }
        EXPECT_EQ(sum, sums[theme - 1]) << theme;
    }
    EXPECT_EQ(ParTable[1 * 19 + 14], 5);
    EXPECT_EQ(ParTable[5 * 19 + 18], 3);
}

namespace {

// SDL unloads the GL library at SDL_Quit, and with it the driver; what the
// driver keeps allocated could then no longer be told apart from our leaks.
// Keep them loaded for the life of the test program.
const bool kGlPinned = [] {
    for (const char* lib : {"libGL.so.1", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    return true;
}();

struct PassRecord {
    int gameState, quitGame, width, height;
    bool fullScreen;
    float clear[4];
    int depthFunc, cullFace, blendSrc, blendDst;
    bool depthTest, blend, alphaTest, culling;
};

std::vector<PassRecord> gPasses;
int gDialogRuns, gUpdateChecks, gDialogAnswer, gUpdateAnswer;
std::vector<Uint32> gDelays;
// What the fake menu does at the end of each pass: 1 = the options button.
std::vector<int> gMenuOptions;

int FakeCheck(const char* game, const char* version) {
    EXPECT_STREQ(game, "zibro");
    EXPECT_STREQ(version, "110");
    gUpdateChecks++;
    return gUpdateAnswer;
}
int FakeDialog() {
    gDialogRuns++;
    return gDialogAnswer;
}
void FakeDelay(Uint32 ms) { gDelays.push_back(ms); }

void FakeMainLoop() {
    PassRecord r{};
    r.gameState = GameState;
    r.quitGame = QuitGame;
    SDL_Surface* screen = SDL_GetVideoSurface();
    r.width = screen ? screen->w : -1;
    r.height = screen ? screen->h : -1;
    r.fullScreen = screen && (screen->flags & SDL_FULLSCREEN);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, r.clear);
    glGetIntegerv(GL_DEPTH_FUNC, &r.depthFunc);
    glGetIntegerv(GL_CULL_FACE_MODE, &r.cullFace);
    glGetIntegerv(GL_BLEND_SRC, &r.blendSrc);
    glGetIntegerv(GL_BLEND_DST, &r.blendDst);
    r.depthTest = glIsEnabled(GL_DEPTH_TEST);
    r.blend = glIsEnabled(GL_BLEND);
    r.alphaTest = glIsEnabled(GL_ALPHA_TEST);
    r.culling = glIsEnabled(GL_CULL_FACE);
    const size_t pass = gPasses.size();
    gPasses.push_back(r);
    GameState = kStateMenu;  // the pass moved on before the player left it
    if (pass < gMenuOptions.size() && gMenuOptions[pass]) {
        OptionsRequested = RestartVideo = QuitGame = 1;
    } else {
        QuitGame = 1;
    }
}

class StartupLoop : public ::testing::Test {
protected:
    TempHome home;
    void SetUp() override {
        gPasses.clear();
        gDelays.clear();
        gMenuOptions.clear();
        gDialogRuns = gUpdateChecks = 0;
        gDialogAnswer = 1;
        gUpdateAnswer = 0;
        gStartupHooks = {FakeCheck, FakeDialog, FakeMainLoop, FakeDelay};
    }
    void TearDown() override { gStartupHooks = {CheckGameVersion, RunSettingsDialog, MainLoop, SDL_Delay}; }
    void WritePrefs(int windowed, int checkUpdates, int edgeSmoothing = 0) {
        CreatePrefsFolder();
        WriteFile(home.prefsFolder() + "vavurizizirev.pref",
                  "Zibro mini Zezu preferences file zivizaRavav \n"
                  "SCREENwidth \t 320\nSCREENheight \t 240\n"
                  "WinbowedMODE \t " +
                      std::to_string(windowed) + "\n" + "CheckUpdates \t " + std::to_string(checkUpdates) + "\n" +
                      "EdgeSmoothing \t " + std::to_string(edgeSmoothing) + "\n \n");
    }
};

}  // namespace

TEST_F(StartupLoop, OnePassOpensTheWindowWithTheGlDefaults) {
    WritePrefs(1, 0);
    EXPECT_EQ(SDL_main(), 0);
    EXPECT_EQ(gUpdateChecks, 0) << "CheckUpdates 0: no request";
    EXPECT_EQ(gDialogRuns, 0);
    ASSERT_EQ(gPasses.size(), 1u);
    const PassRecord& r = gPasses[0];
    EXPECT_EQ(r.gameState, 0);
    EXPECT_EQ(r.quitGame, 0);
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_FALSE(r.fullScreen);
    EXPECT_FLOAT_EQ(r.clear[0], 0.5f);
    EXPECT_FLOAT_EQ(r.clear[1], 1.0f);
    EXPECT_FLOAT_EQ(r.clear[2], 1.0f);
    EXPECT_FLOAT_EQ(r.clear[3], 1.0f);
    EXPECT_EQ(r.depthFunc, GL_LEQUAL);
    EXPECT_EQ(r.cullFace, GL_FRONT);
    EXPECT_EQ(r.blendSrc, GL_SRC_ALPHA);
    EXPECT_EQ(r.blendDst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(r.depthTest && r.blend && r.alphaTest && r.culling);
    EXPECT_TRUE(gDelays.empty());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "SDL is shut down at the end";
}

TEST_F(StartupLoop, QuittingTheDialogOnTheFirstPassOpensNoWindow) {
    WritePrefs(1, 1);
    gUpdateAnswer = 111;  // a newer version opens the dialog
    gDialogAnswer = 0;
    EXPECT_EQ(SDL_main(), 0);
    EXPECT_EQ(gUpdateChecks, 1);
    EXPECT_EQ(gDialogRuns, 1);
    EXPECT_TRUE(gPasses.empty());
    EXPECT_EQ(ScreenSurface, nullptr);
    EXPECT_EQ(UpdateAvailable, 0);
}

TEST_F(StartupLoop, OptionsRunASecondPassThroughTheDialog) {
    WritePrefs(1, 0);
    gMenuOptions = {1, 0};
    EXPECT_EQ(SDL_main(), 0);
    EXPECT_EQ(gDialogRuns, 1);
    ASSERT_EQ(gPasses.size(), 2u);
    EXPECT_EQ(gPasses[1].gameState, 0) << "a restarted pass starts the game afresh";
    EXPECT_EQ(gPasses[1].quitGame, 0);
    EXPECT_EQ(gPasses[1].width, 320);
    EXPECT_EQ(OptionsRequested, 0);
    EXPECT_TRUE(gDelays.empty()) << "windowed: no wait before the second pass";

    // The dialog left with quit on the second pass ends the program there.
    SetUp();
    gMenuOptions = {1, 1};
    gDialogAnswer = 0;
    EXPECT_EQ(SDL_main(), 0);
    EXPECT_EQ(gPasses.size(), 1u);
    EXPECT_EQ(gDialogRuns, 1);
}

TEST_F(StartupLoop, FullScreenRestartWaitsThreeSeconds) {
    WritePrefs(0, 0);
    gMenuOptions = {1, 0};
    EXPECT_EQ(SDL_main(), 0);
    ASSERT_EQ(gPasses.size(), 2u);
    EXPECT_TRUE(gPasses[0].fullScreen);
    ASSERT_EQ(gDelays.size(), 1u);
    EXPECT_EQ(gDelays[0], 3000u);
}

TEST_F(StartupLoop, EdgeSmoothingStillOpensAWindow) {
    // Multisampling where the display has it, a plain window where not.
    WritePrefs(1, 0, 1);
    EXPECT_EQ(SDL_main(), 0);
    ASSERT_EQ(gPasses.size(), 1u);
    EXPECT_EQ(gPasses[0].width, 320);
}

namespace {

// Texture names a pass leaves in the texture cache belong to its GL context.
// The next pass's context hands out the same numbers again: emptying the
// cache there must not delete the new pass's textures.
std::vector<GLuint> gNewPassTextures;
int gTexturePass;

void TextureMainLoop() {
    if (gTexturePass++ == 0) {
        GLuint names[8];
        glGenTextures(8, names);
        for (int i = 0; i < 8; i++) {
            glBindTexture(GL_TEXTURE_2D, names[i]);
            TextureCacheCount = i + 1;
            TextureCacheNames[i + 1] = names[i];
            std::snprintf(TextureCacheKeys[i + 1], kTextureKeySize, "old-%d", i);
        }
        OptionsRequested = RestartVideo = QuitGame = 1;
        return;
    }
    gNewPassTextures.assign(1200, 0);
    glGenTextures(static_cast<GLsizei>(gNewPassTextures.size()), gNewPassTextures.data());
    for (GLuint name : gNewPassTextures) glBindTexture(GL_TEXTURE_2D, name);
    FreeTextureCache();  // what the game's start does
    for (GLuint name : gNewPassTextures) EXPECT_TRUE(glIsTexture(name)) << "texture " << name << " was deleted";
    EXPECT_EQ(TextureCacheCount, 0);
    QuitGame = 1;
}

}  // namespace

TEST_F(StartupLoop, TexturesOfTheOldContextAreForgottenNotDeleted) {
    WritePrefs(1, 0);
    gTexturePass = 0;
    gStartupHooks.mainLoop = TextureMainLoop;
    EXPECT_EQ(SDL_main(), 0);
    EXPECT_EQ(gTexturePass, 2);
}

namespace {

// A score upload still waiting for the web host when the player quits.
LoopbackServer* gScoreServer;

// How long a test waits for something that must come: far beyond what a
// busy machine needs, so that only a fault fails.
constexpr auto kPatience = std::chrono::seconds(120);

template <typename F>
bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        SDL_Delay(10);
    }
    return true;
}

void QuitWhileScoresAreSentMainLoop() {
    OnlineScores = 1;
    for (int p = 1; p <= kMaxPlayers; p++) Player_Active[p] = p <= 2;
    StartOnlineScores();
    EXPECT_TRUE(WaitUntil([] { return !gScoreServer->requests().empty(); })) << "the upload never reached the host";
    QuitGame = 1;
}

}  // namespace

TEST_F(StartupLoop, QuittingDoesNotWaitForAScoreUploadAndSendsNoMore) {
    WritePrefs(1, 0);
    // The first request costs the upload a minute unless the test lets it
    // go: a quit that waited for it would return only after its answer.
    // Measured against that, not against a wall time a busy machine outruns.
    constexpr auto kUploadCost = std::chrono::seconds(60);
    std::atomic<bool> release{false}, answered{false};
    LoopbackServer server([&](int fd, const std::string&) {
        const auto end = std::chrono::steady_clock::now() + kUploadCost;
        while (!release.load() && !gScoreServer->stopping() && std::chrono::steady_clock::now() < end) SDL_Delay(5);
        answered = true;
        LoopbackServer::Send(fd, "HTTP/1.0 200 OK\r\n\r\nok\n");
    });
    gScoreServer = &server;
    const char* old = std::getenv("ZIBRO_WEB_HOST");
    const std::string saved = old ? old : "";
    setenv("ZIBRO_WEB_HOST", server.hostPort().c_str(), 1);
    gStartupHooks.mainLoop = QuitWhileScoresAreSentMainLoop;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SDL_main(), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(answered.load()) << "the quit took " << took << " s: it waited for the upload's answer";
    ASSERT_EQ(server.requests().size(), 1u);
    // The hanging request ends after the quit: once the sender has ended,
    // the second player's result has not been sent.
    release = true;
    EXPECT_TRUE(WaitUntil([] { return ScoreSendersRunning() == 0; })) << "the sender never ended";
    EXPECT_EQ(server.requests().size(), 1u);
    if (old)
        setenv("ZIBRO_WEB_HOST", saved.c_str(), 1);
    else
        unsetenv("ZIBRO_WEB_HOST");
    InitNetwork();  // as the next start of the game would
    OnlineScores = 0;
    for (int p = 1; p <= kMaxPlayers; p++) Player_Active[p] = 0;
}
