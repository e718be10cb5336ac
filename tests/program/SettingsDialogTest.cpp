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

// The main page shown and drawn since frame `after`; false when it never came.
bool AwaitMainPage(Game& game, long after = -1) {
    return game.WaitFor([after](const FrameState& s) { return s.state == -100 && s.page == 1 && s.frame > after; }) &&
           game.WaitFrames(3);
}

// The pointer on a point of the menu's 900 by 700 screen and the button
// pressed, once a frame has seen the pointer there. The release is the
// caller's: the press may end this run of the game's window (the options
// restart it, quit ends it), so no frame may be waited for after it.
void PressMenu(Game& game, unsigned long window, int width, int height, int x, int y) {
    Command({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x * width / 900),
             std::to_string(y * height / 700)});
    game.WaitFrames(2);
    Command({"xdotool", "mousedown", "1"});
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

    const unsigned long first = WaitForWindow(kPatience, [&] { return game.Ended(0) ? 1ul : game.Window(800, 600); });
    ASSERT_FALSE(game.Ended(0)) << output();
    ASSERT_NE(first, 0u) << "no 800x600 window; " << output();

    // Options, from the main page.
    ASSERT_TRUE(AwaitMainPage(game)) << "no main page; last state: " << game.State() << "; " << output();
    PressMenu(game, first, 800, 600, 550, 662);
    const unsigned long dialog =
        WaitForWindow(kPatience, [&] { return game.Ended(0) ? 0ul : game.Named("^Zibro mini golf$"); });
    Command({"xdotool", "mouseup", "1"});
    ASSERT_NE(dialog, 0u) << "the dialog never opened; last state: " << game.State() << "; " << output();
    const long framesBeforeDialog = game.State().frame;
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

    const unsigned long back = WaitForWindow(kPatience, [&] { return game.Ended(0) ? 1ul : game.Window(1024, 768); });
    ASSERT_FALSE(game.Ended(0)) << output();
    ASSERT_NE(back, 0u) << "no 1024x768 window after Play; " << output();
    EXPECT_EQ(game.Named("^Zibro mini golf$"), 0u) << "the dialog is gone";
    EXPECT_EQ(Slurp(folder + "vavurizizirev.pref"),
              "Zibro mini Zezu preferences file zivizaRavav \n"
              "SCREENwidth \t 1024\nSCREENheight \t 768\nSound_Volume \t 4\nMusic_Volume \t 4\n"
              "WinbowedMODE \t 1\ngamedetails \t 4\nAutoswitchDETAILS \t 1\nEdgeSmoothing \t 0\n"
              "UseItunesMusic \t 0\nTextureFiltering \t 0\nOnlineScores \t 1\nCheckUpdates \t 0\n \n");

    // Quit from the main menu: the game ends on the press.
    ASSERT_TRUE(AwaitMainPage(game, framesBeforeDialog)) << "no main page after Play; last state: " << game.State();
    PressMenu(game, back, 1024, 768, 750, 662);
    EXPECT_TRUE(game.Ended(kPatience)) << "quit from the main page; last state: " << game.State();
    Command({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(game.Ended(0)) << output();
    EXPECT_EQ(game.status(), 0) << output();
}
