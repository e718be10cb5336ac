// The settings dialog in the built game, reached as a player reaches it: the
// menu's Options button ends the pass, the dialog opens on its screen pane,
// the keyboard picks the other resolution and Play Game, and the game comes
// back in a window of that size, with the choice in the preference file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "XSession.h"
#include "support/TempDir.h"

using namespace xsession;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `found` every 0.1 s until it gives a window or `seconds` pass.
template <typename F>
unsigned long WaitForWindow(double seconds, F found) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (const unsigned long id = found()) return id;
        if (std::chrono::steady_clock::now() > end) return 0;
        Pause(0.1);
    }
}

// A press of the mouse at a point of the menu's 900 by 700 screen.
void ClickMenu(unsigned long window, int width, int height, int x, int y) {
    Command({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x * width / 900),
             std::to_string(y * height / 700)});
    Command({"xdotool", "mousedown", "1"});
    Pause(0.35);  // held long enough for a frame to see it, even on a busy machine
    Command({"xdotool", "mouseup", "1"});
}

}  // namespace

TEST(SettingsDialogProgram, OptionsOpenTheScreenPaneAndPlayComesBackAtTheChosenSize) {
    if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // The screen's size is the one full-screen mode SDL finds on Xvfb; the
    // game plays in a smaller window, so the dialog offers both sizes.
    PrivateXServer server({"-screen", "0", "1024x768x24"});
    if (!server.ready()) GTEST_SKIP() << "no Xvfb for a private X server";
    ASSERT_TRUE(std::filesystem::exists(kBuild + "/data/dialog/main.ui")) << "the dialog's windows are not installed";
    const std::string artifacts = kBuild + "/test-artifacts/settings-dialog";
    std::filesystem::create_directories(artifacts);

    TempDir home("zibro-dialog");
    const std::string folder = home.path() + "/.config/zazodededad_uvirizeri/";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "vavurizizirev.pref") << "Zibro mini Zezu preferences file zivizaRavav \n"
                                                 << "SCREENwidth \t 800\nSCREENheight \t 600\n"
                                                 << "WinbowedMODE \t 1\nCheckUpdates \t 0\n \n";
    Game game(home.path());
    auto output = [&] { return "the game's output:\n" + Slurp(home.path() + "/stdout.txt"); };

    const unsigned long first = WaitForWindow(60, [&] { return game.Ended(0) ? 1ul : game.Window(800, 600); });
    ASSERT_FALSE(game.Ended(0)) << output();
    ASSERT_NE(first, 0u) << "no 800x600 window; " << output();

    // Options, pressed again until the menu has come up and taken it.
    unsigned long dialog = 0;
    for (int attempt = 0; attempt < 15 && !dialog && !game.Ended(0); attempt++) {
        if (const unsigned long view = game.Window(800, 600)) ClickMenu(view, 800, 600, 550, 662);
        dialog = WaitForWindow(3, [&] { return game.Named("^Zibro mini golf$"); });
    }
    ASSERT_NE(dialog, 0u) << "the dialog never opened; " << output();
    EXPECT_EQ(game.Window(800, 600), 0u) << "the game's window is gone while the dialog runs";
    Pause(0.5);  // drawn
    SaveWindowShot(dialog, 0, 0, artifacts + "/1-opened-on-the-screen-pane.png");

    // The keyboard goes to the dialog: the resolution's mnemonic reaches its
    // menu only when the screen pane is the one shown; Down takes the next
    // item, the mode the window is not in.
    Command({"xdotool", "mousemove", "--window", std::to_string(dialog), "20", "20"});
    Command({"xdotool", "windowfocus", "--sync", std::to_string(dialog)});
    for (const char* key : {"alt+r", "Down"}) {
        Command({"xdotool", "key", key});
        Pause(0.3);
    }
    SaveWindowShot(dialog, 0, 0, artifacts + "/2-other-resolution.png");
    Command({"xdotool", "key", "alt+p"});

    const unsigned long back = WaitForWindow(60, [&] { return game.Ended(0) ? 1ul : game.Window(1024, 768); });
    ASSERT_FALSE(game.Ended(0)) << output();
    ASSERT_NE(back, 0u) << "no 1024x768 window after Play; " << output();
    EXPECT_EQ(game.Named("^Zibro mini golf$"), 0u) << "the dialog is gone";
    EXPECT_EQ(Slurp(folder + "vavurizizirev.pref"),
              "Zibro mini Zezu preferences file zivizaRavav \n"
              "SCREENwidth \t 1024\nSCREENheight \t 768\nSound_Volume \t 4\nMusic_Volume \t 4\n"
              "WinbowedMODE \t 1\ngamedetails \t 4\nAutoswitchDETAILS \t 1\nEdgeSmoothing \t 0\n"
              "UseItunesMusic \t 0\nTextureFiltering \t 0\nOnlineScores \t 1\nCheckUpdates \t 0\n \n");

    // Quit from the main menu, pressed again until the menu has come up.
    for (int attempt = 0; attempt < 15 && !game.Ended(2); attempt++)
        if (const unsigned long view = game.Window(1024, 768)) ClickMenu(view, 1024, 768, 750, 662);
    ASSERT_TRUE(game.Ended(5)) << output();
    EXPECT_EQ(game.status(), 0) << output();
}
