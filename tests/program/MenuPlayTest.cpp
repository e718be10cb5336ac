// The built game played through its menu as a newcomer plays it, with the
// pointer and keyboard of the X server (xdotool): from a fresh start, two
// players joined, named and dressed, course 1, the intro skipped, a shot at
// hole 1, the pause menu, back to the menu, and quit from there. The player
// file is compared byte for byte; a screenshot of every step is kept in
// test-artifacts/menu-play for a person to look at.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XSession.h"
#include "support/TempDir.h"

namespace {

using namespace xsession;

// The default full-screen mode: the smallest the display lists, and the
// private server lists one, the size of its screen.
constexpr int kWidth = 1024, kHeight = 768;

std::string ScreenSize() { return std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"; }

class MenuPlay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        server_ = std::make_unique<PrivateXServer>(std::vector<std::string>{"-screen", "0", ScreenSize()});
        if (!server_->ready()) GTEST_SKIP() << "no Xvfb for a private X server";
        if (!std::filesystem::exists(kBuild + "/data/interface/global.txt")) GTEST_SKIP() << "no generated data";
        artifacts_ = kBuild + "/test-artifacts/menu-play";
        std::filesystem::create_directories(artifacts_);
    }
    // A point of the menu's 900 by 700 screen (or the overlay's 900 by 500)
    // in window pixels.
    static std::string X(int x) { return std::to_string(x * kWidth / 900); }
    static std::string MenuY(int y) { return std::to_string(y * kHeight / 700); }
    static std::string HudY(int y) { return std::to_string(y * kHeight / 500); }

    void ClickMenu(int x, int y) { Click(X(x), MenuY(y)); }
    void ClickHud(int x, int y) { Click(X(x), HudY(y)); }
    void Click(const std::string& x, const std::string& y) {
        Command({"xdotool", "mousemove", "--window", window_, x, y});
        Pause(0.25);
        // Held long enough for a frame to see the press, even on a busy machine.
        Command({"xdotool", "mousedown", "1"});
        Pause(0.35);
        Command({"xdotool", "mouseup", "1"});
        Pause(0.4);
    }
    // Keys go through the X server's test extension to the window under the
    // pointer, as a keyboard's would.
    void Key(const std::string& name) {
        Command({"xdotool", "key", name});
        // One key per frame: a frame keeps only its last key.
        Pause(0.3);
    }
    void Type(const std::string& text) {
        for (char c : text) Key(std::string(1, c));
    }
    void Shot(const std::string& name) {
        SaveWindowShot(std::stoul(window_), kWidth, kHeight, artifacts_ + "/" + name + ".png");
    }
    // A player's name: the box clicked, the old name deleted, the new one typed.
    void Name(int panelX, const std::string& name, int oldLength) {
        ClickMenu(panelX, 512);
        for (int k = 0; k < oldLength; k++) Key("BackSpace");
        Type(name);
        Key("Return");
    }

    std::unique_ptr<PrivateXServer> server_;
    std::string artifacts_;
    std::string window_;
};

TEST_F(MenuPlay, TwoPlayersFromAFreshStartToHoleOneAndBack) {
    TempDir home("zibro-menu-play");
    Game game(home.path());
    // A busy machine may take a while to start the game.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window_.empty() && std::chrono::steady_clock::now() < deadline && !game.Ended(0)) {
        Pause(0.1);
        if (const unsigned long id = game.Window(kWidth, kHeight)) window_ = std::to_string(id);
    }
    if (window_.empty()) {
        std::ifstream log(home.path() + "/stdout.txt");
        std::stringstream text;
        text << log.rdbuf();
        FAIL() << "no " << kWidth << "x" << kHeight << " window; the game " << (game.Ended(0) ? "ended" : "still runs") << ", its output:\n"
               << text.str();
    }
    Pause(3);
    Shot("1-main");

    ClickMenu(150, 662);  // play
    Pause(1);
    Shot("2-game-type");
    ClickMenu(170, 300);  // stroke play
    Pause(1);
    Shot("3-players");

    ClickMenu(360, 550);  // player 2 joins
    Name(180, "max", 8);  // "yourname"
    Name(360, "zoe", 5);  // "spimy"
    ClickMenu(180, 250);  // player 1's golfer: the character choice
    Pause(0.5);
    Shot("4-characters");
    ClickMenu(417, 157);  // portrait 3
    Pause(0.5);
    ClickMenu(360, 250);  // player 2's golfer
    Pause(0.5);
    ClickMenu(287, 287);  // portrait 7
    Pause(0.5);
    Shot("5-players-ready");
    ClickMenu(450, 630);  // start
    Pause(1.5);
    Shot("6-course");
    ClickMenu(135, 300);  // course 1
    Pause(2);
    Shot("7-intro");
    ClickMenu(450, 350);  // skip the intro
    Pause(5);
    Shot("8-hole-title");
    ClickHud(450, 250);  // on from the title card
    Pause(3);
    Shot("9-aiming");

    // A shot with the mouse: pulled back for power, then a click.
    for (int k = 0; k < 12; k++) {
        Command({"xdotool", "mousemove_relative", "--", "0", "6"});
        Pause(0.03);
    }
    Pause(0.3);
    Command({"xdotool", "mousedown", "1"});
    Pause(0.35);
    Command({"xdotool", "mouseup", "1"});
    Pause(1.5);
    Shot("10-shot");
    Pause(3);

    Key("Escape");
    Pause(1);
    Shot("11-pause");
    ClickHud(450, 320);  // quit to the menu
    Pause(5);
    Shot("12-back-in-menu");
    ASSERT_FALSE(game.Ended(0)) << "the game ended instead of returning to the menu";
    // Quit is only on the main page: the game ends only when we are back there.
    ClickMenu(750, 662);
    EXPECT_TRUE(game.Ended(20)) << "quit from the main page";
    EXPECT_EQ(game.status(), 0);

    const std::string folder = home.path() + "/.config/zazodededad_uvirizeri/";
    std::ifstream in(folder + "players.pref", std::ios::binary);
    std::stringstream players;
    players << in.rdbuf();
    EXPECT_EQ(players.str(),
              "Zibro mini Zezu player preferences\n"
              "p1_name \t max\n"
              "p2_name \t zoe\n"
              "p3_name \t mucky\n"
              "p4_name \t mulu\n"
              "p1_ball \t 1\n"
              "p2_ball \t 6\n"
              "p3_ball \t 3\n"
              "p4_ball \t 2\n"
              "p1_char \t 3\n"
              "p2_char \t 7\n"
              "p3_char \t 3\n"
              "p4_char \t 4\n"
              "p1_acti \t 1\n"
              "p2_acti \t 1\n"
              "p3_acti \t 0\n"
              "p4_acti \t 0\n"
              "players \t 1\n"
              " \n");
    std::ifstream log(home.path() + "/stdout.txt");
    std::string line;
    while (std::getline(log, line)) EXPECT_EQ(line.find("not found"), std::string::npos) << line;
}

}  // namespace
