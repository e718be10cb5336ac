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
    // Each part of a click is read by a frame before the next is sent: the
    // pointer's move (the button under it lights), the press, the release.
    void Click(const std::string& x, const std::string& y) {
        Command({"xdotool", "mousemove", "--window", window_, x, y});
        Frames(2);
        Command({"xdotool", "mousedown", "1"});
        Frames(2);
        Command({"xdotool", "mouseup", "1"});
        Frames(2);
    }
    // Keys go through the X server's test extension to the window under the
    // pointer, as a keyboard's would. A frame keeps only its last key, so
    // each key is read by a frame before the next is sent.
    void Key(const std::string& name) {
        Command({"xdotool", "key", name});
        Frames(2);
    }
    void Type(const std::string& text) {
        for (char c : text) Key(std::string(1, c));
    }
    void Frames(long count) {
        ASSERT_TRUE(game_->WaitFrames(count)) << "the game drew no frames; last state: " << game_->State() << Ended();
    }
    // Waits for the reported state to satisfy `ready`; `what` says what was awaited.
    template <typename F>
    void Await(const char* what, F ready) {
        ASSERT_TRUE(game_->WaitFor(ready))
            << "waited in vain for " << what << "; last state: " << game_->State() << Ended();
    }
    // What a failure adds when the game has ended: its status and output.
    std::string Ended() {
        if (!game_->Ended(0)) return "";
        return "\nthe game ended with status " + std::to_string(game_->status()) + "; its output:\n" + Output();
    }
    std::string Output() const {
        std::ifstream log(home_ + "/stdout.txt");
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }
    void AwaitPage(int page) {
        Await("the menu page", [page](const FrameState& s) { return s.state == kMenu && s.page == page; });
        Frames(3);  // the page slid in and drawn
    }
    void Shot(const std::string& name) {
        SaveWindowShot(ScreenRoot(), kWidth, kHeight, artifacts_ + "/" + name + ".png");
    }
    // A player's name: the box clicked, the old name deleted, the new one typed.
    void Name(int panelX, int player, const std::string& name, int oldLength) {
        ClickMenu(panelX, 512);
        Await("the name box", [player](const FrameState& s) { return s.edit == player; });
        for (int k = 0; k < oldLength; k++) Key("BackSpace");
        Type(name);
        Key("Return");
        Await("the name box closed", [](const FrameState& s) { return s.edit < 0; });
    }

    // The game's states and menu pages the steps wait for.
    static constexpr int kMenu = -100, kPlaying = 1;
    static constexpr int kMainPage = 1, kGameTypePage = 2, kPlayersPage = 3, kCoursePage = 4, kIntroPage = 6;
    static constexpr int kTitleCard = -1, kAiming = 1;

    std::string home_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<PrivateXServer> server_;
    std::string artifacts_;
    std::string window_;
};

TEST_F(MenuPlay, TwoPlayersFromAFreshStartToHoleOneAndBack) {
    TempDir home("zibro-menu-play");
    home_ = home.path();
    game_ = std::make_unique<Game>(home_);
    Game& game = *game_;
    // A busy machine may take a while to start the game.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (window_.empty() && std::chrono::steady_clock::now() < deadline && !game.Ended(0)) {
        Pause(0.1);
        if (const unsigned long id = game.Window(kWidth, kHeight)) window_ = std::to_string(id);
    }
    ASSERT_FALSE(window_.empty()) << "no " << kWidth << "x" << kHeight << " window; the game "
                                  << (game.Ended(0) ? "ended" : "still runs") << ", its output:\n"
                                  << Output();
    AwaitPage(kMainPage);
    Shot("1-main");

    ClickMenu(150, 662);  // play
    AwaitPage(kGameTypePage);
    Shot("2-game-type");
    ClickMenu(170, 300);  // stroke play
    AwaitPage(kPlayersPage);
    Shot("3-players");

    ClickMenu(360, 550);     // player 2 joins
    Name(180, 1, "max", 8);  // "yourname"
    Name(360, 2, "zoe", 5);  // "spimy"
    ClickMenu(180, 250);     // player 1's golfer: the character choice
    Await("the character choice", [](const FrameState& s) { return s.sub == 1; });
    Frames(3);
    Shot("4-characters");
    ClickMenu(417, 157);  // portrait 3
    Await("the players page again", [](const FrameState& s) { return s.sub == 0; });
    ClickMenu(360, 250);  // player 2's golfer
    Await("the character choice", [](const FrameState& s) { return s.sub == 1; });
    ClickMenu(287, 287);  // portrait 7
    Await("the players page again", [](const FrameState& s) { return s.sub == 0; });
    Frames(3);
    Shot("5-players-ready");
    ClickMenu(450, 630);  // start
    AwaitPage(kCoursePage);
    Shot("6-course");
    ClickMenu(135, 300);  // course 1
    AwaitPage(kIntroPage);
    Shot("7-intro");
    ClickMenu(450, 350);  // skip the intro
    Await("the hole's title card", [](const FrameState& s) { return s.state == kPlaying && s.play == kTitleCard; });
    Frames(5);
    Shot("8-hole-title");
    ClickHud(450, 250);  // on from the title card
    Await("aiming", [](const FrameState& s) { return s.state == kPlaying && s.play == kAiming; });
    Frames(5);
    Shot("9-aiming");

    // A shot with the mouse: pulled back for power, then a click.
    for (int k = 0; k < 12; k++) {
        Command({"xdotool", "mousemove_relative", "--", "0", "6"});
        Frames(1);
    }
    Frames(2);
    Command({"xdotool", "mousedown", "1"});
    Frames(2);
    Command({"xdotool", "mouseup", "1"});
    Await("the ball rolling", [](const FrameState& s) { return s.play != kAiming; });
    Frames(10);
    Shot("10-shot");

    Key("Escape");
    Await("the pause menu", [](const FrameState& s) { return s.pause != 0; });
    Frames(3);
    Shot("11-pause");
    ClickHud(450, 320);  // quit to the menu
    AwaitPage(kMainPage);
    Shot("12-back-in-menu");
    ASSERT_FALSE(game.Ended(0)) << "the game ended instead of returning to the menu";
    // Quit is only on the main page: the game ends only when we are back
    // there, and it ends on the press.
    Command({"xdotool", "mousemove", "--window", window_, X(750), MenuY(662)});
    Frames(2);
    Command({"xdotool", "mousedown", "1"});
    EXPECT_TRUE(game.Ended(kPatience)) << "quit from the main page; last state: " << game.State();
    Command({"xdotool", "mouseup", "1"});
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
