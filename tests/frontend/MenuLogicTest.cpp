// The main menu's logic without a display: buttons and their sounds, the
// page graph, player set-up, names, the photo countdown, the course intro
// and the gallery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../game/TempHome.h"
#include "SoundRecorder.h"
#include "frontend/HttpClient.h"
#include "frontend/Menu.h"
#include "frontend/MenuLogic.h"
#include "frontend/PhotoSkins.h"
#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "program/MainLoop.h"
#include "program/Startup.h"

namespace {

// The menu keeps its state in globals, so a test starts from whatever the one before left unless
// SetUp resets it. Members are built before SetUp runs, so home_ and sound_ already exist when the
// preferences folder is made. A test that reads a global not reset here must set it first.
class MenuLogic : public ::testing::Test {
protected:
    // Table tests call this again between cases, so it has to stay repeatable. It does not clear
    // the recorded sounds; a test that needs an empty list calls sound_.clear() itself.
    void SetUp() override {
        CreatePrefsFolder();
        // At 900 by 700 one pixel equals one menu unit, so the tests can give click positions
        // directly in menu units.
        SCREENwidth = 900;
        SCREENheight = 700;
        MouseX = MouseY = 0;
        MouseButtonDown = 0;
        LastKey = 0;
        GameState = kStateMenu;
        QuitGame = RestartVideo = OptionsRequested = 0;
        ShowScoresOnMenu = 0;
        MenuPage = 1;
        MenuSubMode = 0;
        MenuButtonHovered = 0;
        MenuButtonClicked = 0;
        MenuPendingMesh = -1;
        HoveredCharacter = -1;
        NameEditPlayer = -1;
        // Differs both from the -1 of NameEditPlayer and from every player number, so it cannot
        // pass for an earlier typing focus.
        LastNameEditPlayer = -100;
        PhotoCountdown = 0;
        PhotoFlashTimer = 0;
        GameType = 1;
        Current_theme = 1;
        // Players count from 1. Player 1 alone starts active, and ball and character equal the
        // player number, which the later checks rely on.
        for (int p = 1; p <= kMaxPlayers; p++) {
            Player_Active[p] = p == 1;
            Player_Ball[p] = p;
            Player_Char[p] = p;
            std::snprintf(Player_Name[p], kPlayerNameSize, "player");
            CustomIcon[p] = 0;
        }
    }
    // Pointer at (x, y) in menu units, optionally pressing.
    void Point(int x, int y, bool press = false) {
        MouseX = x;
        MouseY = y;
        // Without press the button state stays as it was, so moving the pointer does not release
        // an earlier press.
        if (press) MouseButtonDown = 1;
    }
    // One frame's input for the menu: the main loop forgets keys and presses
    // at the start of every frame.
    void NextFrame() {
        // 1 is a fresh press and -1 one already used up. A press nobody took ages to -1 here, so
        // it cannot click something in the next frame.
        if (MouseButtonDown == 1) MouseButtonDown = -1;
        LastKey = 0;
    }
    // Runs set-up steps until a page shows.
    void Settle() {
        // A negative MenuPage asks for the set-up of that page: -2 becomes 2 after a step. The
        // limit of three steps keeps a page that never settles from hanging the test; the ASSERT
        // after the call reports it instead.
        for (int k = 0; k < 3 && MenuPage < 0; k++) UpdateMenu();
    }

    TempHome home_;
    SoundRecorder sound_;
};

TEST_F(MenuLogic, ButtonSoundsOnceAndPressConsumed) {
    // The pointer is still at (0, 0), outside the button, so nothing may sound.
    MenuButton(7, 100, 100, 200, 150);
    EXPECT_TRUE(sound_.played.empty());
    Point(150, 120);
    MenuButton(7, 100, 100, 200, 150);
    // The second call with an unmoved pointer must stay silent: sound 12 belongs to entering the
    // button, not to resting on it.
    MenuButton(7, 100, 100, 200, 150);
    EXPECT_EQ(sound_.effects(), std::vector<int>({12}));
    EXPECT_EQ(MenuButtonHovered, 7);
    Point(150, 120, true);
    MenuButton(7, 100, 100, 200, 150);
    EXPECT_EQ(MenuButtonClicked, 7);
    EXPECT_EQ(MouseButtonDown, -1);
    // A consumed press does not click a second button under it.
    MenuButtonClicked = 0;
    MenuButton(8, 100, 100, 200, 150);
    EXPECT_EQ(MenuButtonClicked, 0);
    sound_.clear();
    // Hover is put back to 7 by hand, because the call for button 8 had the same pointer inside
    // its area. Leaving is noticed only by the button that holds the hover.
    MenuButtonHovered = 7;
    Point(250, 120);
    MenuButton(7, 100, 100, 200, 150);
    // Leaving sounds once as well: the first call plays 13 and clears the hover, so the second
    // finds nothing to leave.
    MenuButton(7, 100, 100, 200, 150);
    EXPECT_EQ(sound_.effects(), std::vector<int>({13}));
    EXPECT_EQ(MenuButtonHovered, 0);
}

TEST_F(MenuLogic, ButtonEdgesAreOutsideAndThePointerIsScaled) {
    struct Case {
        int width, height, mouseX, mouseY;
        bool inside;
    };
    // Pointer positions are scaled to 900 by 700 and cut to whole units before the comparison, and
    // an edge itself counts as outside. An inside point therefore needs 101 to 199 across and 101
    // to 149 down.
    const Case cases[] = {
        {900, 700, 100, 120, false},    // on the left edge
        {900, 700, 200, 120, false},    // on the right edge
        {900, 700, 150, 100, false},    // on the top edge
        {900, 700, 101, 149, true},     // just inside a corner
        {1800, 1400, 202, 240, true},   // twice the size: (101, 120)
        {1800, 1400, 200, 240, false},  // (100, 120): the edge
        {1024, 768, 116, 111, true},    // 116 * 900 / 1024 = 101.9 -> 101, 111 * 700 / 768 = 101.2 -> 101
        {1024, 768, 116, 110, false},   // 110 * 700 / 768 = 100.3 -> 100: the top edge
    };
    for (const Case& c : cases) {
        SCREENwidth = c.width;
        SCREENheight = c.height;
        // Cleared for each case, so a hover left by the case before cannot make an outside point
        // look inside.
        MenuButtonHovered = 0;
        Point(c.mouseX, c.mouseY);
        MenuButton(3, 100, 100, 200, 150);
        EXPECT_EQ(MenuButtonHovered == 3, c.inside) << c.width << " " << c.mouseX << "," << c.mouseY;
    }
}

// A click on a page's button (or Esc) and where the menu goes next.
struct PageCase {
    int page;
    int subMode;
    int x, y;  // the click, or -1 for Esc
    int next;  // MenuPage after the step
};

TEST_F(MenuLogic, PageGraph) {
    // A negative result is the set-up of the page entered, a positive one means the menu stayed.
    // Esc leads to -1 from pages 2, 3, 4, 7 and 8, to -2 from page 5, and does nothing on page 1.
    // With sub-mode 1 open on page 3 the button at (450, 630) is dead, though Esc still leaves; on
    // page 5 the back button then closes the sub-mode and the page stays.
    const PageCase cases[] = {
        {1, 0, 150, 660, -2}, {1, 0, 350, 660, -7}, {1, 0, -1, -1, 1},   {2, 0, 170, 300, -3}, {2, 0, 350, 300, -3},
        {2, 0, 540, 300, -3}, {2, 0, 700, 300, -5}, {2, 0, 40, 660, -1}, {2, 0, -1, -1, -1},   {3, 0, 450, 630, -4},
        {3, 0, 40, 660, -2},  {3, 0, -1, -1, -1},   {3, 1, -1, -1, -1},  {3, 1, 450, 630, 3},  {4, 0, 40, 660, -3},
        {4, 0, 440, 300, -6}, {4, 0, -1, -1, -1},   {5, 0, 40, 660, -2}, {5, 0, -1, -1, -2},   {5, 1, 40, 660, 5},
        {7, 0, 40, 660, -1},  {7, 0, -1, -1, -1},   {8, 0, 40, 660, -2}, {8, 0, -1, -1, -1},   {8, 0, 450, 630, 8},
    };
    for (const PageCase& c : cases) {
        // Undoes the press, key and page change of the previous case, which would otherwise act on
        // this one.
        SetUp();
        MenuPage = c.page;
        MenuSubMode = c.subMode;
        if (c.x < 0)
            LastKey = 27;
        else
            Point(c.x, c.y, true);
        // A single step, so the negative page number is still visible; a further step would run
        // the set-up and turn it positive.
        UpdateMenu();
        EXPECT_EQ(MenuPage, c.next) << "page " << c.page << " at " << c.x << "," << c.y;
    }
}

TEST_F(MenuLogic, MainPageOptionsAndQuit) {
    MenuPage = 1;
    Point(550, 660, true);
    UpdateMenu();
    // Options also ends the current run: it sets the quit and video restart flags along with its
    // own, while the quit button below sets QuitGame alone.
    EXPECT_EQ(RestartVideo, 1);
    EXPECT_EQ(QuitGame, 1);
    EXPECT_EQ(OptionsRequested, 1);
    SetUp();
    Point(750, 660, true);
    UpdateMenu();
    EXPECT_EQ(QuitGame, 1);
    EXPECT_EQ(RestartVideo, 0);
    EXPECT_EQ(OptionsRequested, 0);
}

TEST_F(MenuLogic, ScorePageWrapsGameTypeAndCourse) {
    struct Case {
        int x, y, gameType, theme, wantGameType, wantTheme;
    };
    // Game types run 1 to 3 and courses 1 to 5, both wrapping: stepping back from type 1 gives 3,
    // and stepping on from course 5 gives 1.
    const Case cases[] = {
        {350, 60, 1, 1, 3, 1},  {550, 60, 3, 1, 1, 1},  {550, 60, 1, 1, 2, 1},
        {300, 650, 2, 1, 2, 5}, {600, 650, 2, 5, 2, 1}, {300, 650, 2, 3, 2, 2},
    };
    for (const Case& c : cases) {
        SetUp();
        MenuPage = 7;
        GameType = c.gameType;
        Current_theme = c.theme;
        Point(c.x, c.y, true);
        UpdateMenu();
        // Each change sends the page through its set-up again instead of staying on 7.
        EXPECT_EQ(MenuPage, -7);
        EXPECT_EQ(GameType, c.wantGameType);
        EXPECT_EQ(Current_theme, c.wantTheme);
    }
}

TEST_F(MenuLogic, ScoresShownOnEntryAfterAFinishedCourse) {
    ShowScoresOnMenu = 1;
    MenuPage = -1;
    // The set-up of the main page is where the flag is looked at: it redirects to -7 and clears
    // the flag, so the scores open by themselves once.
    UpdateMenu();
    EXPECT_EQ(MenuPage, -7);
    EXPECT_EQ(ShowScoresOnMenu, 0);
    UpdateMenu();
    EXPECT_EQ(MenuPage, 7);
}

// From the main page to play: game type 2, two players with typed names,
// course 3, the intro to its end.
TEST_F(MenuLogic, FromTheMainPageIntoPlay) {
    MenuPage = -1;
    Settle();
    ASSERT_EQ(MenuPage, 1);
    Point(150, 660, true);
    UpdateMenu();
    // Ends the frame of the click before the next page is set up, so the same press cannot act
    // there too.
    NextFrame();
    Settle();
    ASSERT_EQ(MenuPage, 2);
    Point(350, 300, true);
    UpdateMenu();
    NextFrame();
    EXPECT_EQ(GameType, 2);
    Settle();
    ASSERT_EQ(MenuPage, 3);

    // Player 2 joins (its panel at x 360), then types a name.
    Point(360, 550, true);
    // The panel gets its position and player number as arguments. Its zones lie relative to that
    // position: joining is hit 150 units below its y, the name 110 below.
    PlayerPanelInput(360, 400, 2);
    NextFrame();
    EXPECT_EQ(Player_Active[2], 1);
    Point(360, 510, true);
    PlayerPanelInput(360, 400, 2);
    NextFrame();
    EXPECT_EQ(NameEditPlayer, 2);
    // Six Backspaces remove the six letters of "player" that SetUp put there. Each key needs its
    // own frame, since NextFrame clears LastKey.
    for (int k = 0; k < 6; k++) {
        LastKey = 8;
        PlayerPanelInput(360, 400, 2);
        NextFrame();
    }
    for (char c : std::string("Zoe")) {
        LastKey = static_cast<unsigned char>(c);
        PlayerPanelInput(360, 400, 2);
        NextFrame();
    }
    LastKey = 13;
    PlayerPanelInput(360, 400, 2);
    NextFrame();
    EXPECT_STREQ(Player_Name[2], "zoe");
    EXPECT_EQ(NameEditPlayer, -1);

    Point(450, 630, true);
    UpdateMenu();
    NextFrame();
    // The player file is written as the course page is entered.
    const std::string file = ReadFile(home_.prefsFolder() + "players.pref");
    // The line break in the searched text proves the name ends after "zoe", with no letters of the
    // old name left behind.
    EXPECT_NE(file.find("p2_name \t zoe\n"), std::string::npos) << file;
    EXPECT_NE(file.find("p2_acti \t 1\n"), std::string::npos);
    Settle();
    ASSERT_EQ(MenuPage, 4);

    Point(440, 300, true);
    UpdateMenu();
    NextFrame();
    EXPECT_EQ(Current_theme, 3);
    EXPECT_EQ(CurrentHOLE, 1);
    Settle();
    ASSERT_EQ(MenuPage, 6);
    EXPECT_EQ(IntroLength, 2650);
    EXPECT_EQ(sound_.music.back(), "./data/music/theme3.ogg");
    int steps = 0;
    // The limit lies above the longest intro, 3200 steps, so an intro that never ends fails the
    // checks below instead of hanging.
    while (GameState == kStateMenu && steps < 5000) {
        UpdateMenu();
        steps++;
    }
    EXPECT_EQ(GameState, kStateStartGame);
    // One more than the length: 2650 steps bring the timer from 0 to 2650, and the following step
    // starts play.
    EXPECT_EQ(steps, 2651);
}

TEST_F(MenuLogic, IntroEventAtStepThousandAndSkip) {
    Current_theme = 2;
    MenuPage = -6;
    // Runs the set-up of the intro, which resets the timer. Its sounds are cleared next, so only
    // those of the counted steps remain.
    UpdateMenu();
    sound_.clear();
    for (int k = 0; k < 1000; k++) UpdateMenu();
    EXPECT_EQ(IntroTimer, 1000);
    const std::vector<PlayedEffect> event = {{32, 0, 8100}, {32, 250, 10900}, {38, 128, 22000}};
    EXPECT_EQ(sound_.played, event);

    // Skipped at step 500: play starts on the next step, the event never plays.
    MenuPage = -6;
    GameState = kStateMenu;
    UpdateMenu();
    // With these 499 steps done, the press below falls on step 500.
    for (int k = 0; k < 499; k++) UpdateMenu();
    sound_.clear();
    MouseButtonDown = 1;
    UpdateMenu();
    // Skipping moves the timer to its end instead of starting play directly, so a skipped intro
    // finishes by the same path as one watched through.
    EXPECT_EQ(IntroTimer, IntroLength);
    EXPECT_EQ(GameState, kStateMenu);
    EXPECT_EQ(MouseButtonDown, 1) << "the skip does not consume the press";
    UpdateMenu();
    EXPECT_EQ(GameState, kStateStartGame);
    // The step that starts play uses up the press, so play does not begin with a fresh click.
    EXPECT_EQ(MouseButtonDown, -1);
    EXPECT_TRUE(sound_.played.empty());
}

TEST_F(MenuLogic, IntroLengths) {
    const int lengths[] = {2505, 3200, 2650, 2750, 2050};
    for (int c = 1; c <= 5; c++) EXPECT_EQ(IntroLengthOf(c), lengths[c - 1]);
}

TEST_F(MenuLogic, EditPlayerNameTable) {
    struct Case {
        const char* before;
        std::string keys;  // \r Return, \x03 Enter, \x7f Delete, \b Backspace
        const char* after;
        int character;  // Player_Char afterwards
        bool editing;
    };
    // Names keep letters only, in lower case, nine at most: "abcdefgh" plus "ij" stops at
    // "abcdefghi". Return or Enter ends typing, and a finished name of "roverud" changes the
    // character to 21, while "rover" leaves it at 3. Deleting from an empty name does nothing.
    const Case cases[] = {
        {"", "AbC", "abc", 3, true},
        {"", "a1b 2c!", "abc", 3, true},
        {"abcdefgh", "ij", "abcdefghi", 3, true},
        {"", "\x7f", "", 3, true},
        {"ab", "\b", "a", 3, true},
        {"ab", "\x7f\x7f\x7f", "", 3, true},
        // A name from the players file may hold letters of several bytes:
        // one press takes off the whole letter, never half of it.
        {"zo\xC3\xAB", "\b", "zo", 3, true},
        {"a\xF0\x9F\x98\x80", "\x7f", "a", 3, true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\b", "\xE6\x97\xA5", 3, true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\b\bx", "x", 3, true},
        {"", "RoVer9uD\r", "roverud", 21, false},
        {"roverud", "\x03", "roverud", 21, false},
        {"rover", "\r", "rover", 3, false},
    };
    for (const Case& c : cases) {
        Player_Active[3] = 1;
        // Set again for each case, because a matching name in an earlier one leaves character 21
        // behind.
        Player_Char[3] = 3;
        std::snprintf(Player_Name[3], kPlayerNameSize, "%s", c.before);
        NameEditPlayer = 3;
        sound_.clear();
        for (char k : c.keys) {
            LastKey = static_cast<unsigned char>(k);
            EditPlayerName(3);
        }
        EXPECT_STREQ(Player_Name[3], c.after) << c.before << " + " << c.keys;
        EXPECT_EQ(Player_Char[3], c.character) << c.keys;
        EXPECT_EQ(NameEditPlayer == 3, c.editing) << c.keys;
        if (c.character == 21) {
            EXPECT_EQ(sound_.effects(), std::vector<int>({18}));
        }
    }
    // A player who left stops typing, but this frame's key still counts.
    Player_Active[3] = 0;
    NameEditPlayer = 3;
    Player_Name[3][0] = 0;
    LastKey = 'q';
    EditPlayerName(3);
    EXPECT_EQ(NameEditPlayer, -1);
    EXPECT_STREQ(Player_Name[3], "q");
}

TEST_F(MenuLogic, PlayerPanelJoinLeaveBallAndEmptyNames) {
    // The last active player cannot leave.
    Point(180, 550, true);
    PlayerPanelInput(180, 400, 1);
    EXPECT_EQ(Player_Active[1], 1);
    EXPECT_EQ(MouseButtonDown, 1) << "a refused leave keeps the press";
    NextFrame();
    Point(540, 550, true);
    PlayerPanelInput(540, 400, 3);
    EXPECT_EQ(Player_Active[3], 1);
    NextFrame();
    Point(180, 550, true);
    PlayerPanelInput(180, 400, 1);
    EXPECT_EQ(Player_Active[1], 0);
    NextFrame();
    // An inactive player's zones count as outside.
    Point(180, 440, true);
    PlayerPanelInput(180, 400, 1);
    // The click lies in the zone that steps the ball, so an unchanged 1 shows that it was ignored.
    EXPECT_EQ(Player_Ball[1], 1);
    NextFrame();
    // The ball letter steps 1..6 and wraps.
    Player_Ball[3] = 6;
    Point(500, 440, true);
    PlayerPanelInput(540, 400, 3);
    EXPECT_EQ(Player_Ball[3], 1);
    NextFrame();
    // Moving the typing focus fills empty names.
    Player_Name[4][0] = 0;
    // The focus is moved by assignment, without a click; the panel notices that it differs from
    // the last one seen. Player 4 gets a name although inactive and although the call is for panel
    // 3, so the filling is not limited to the panel's own player.
    NameEditPlayer = 3;
    PlayerPanelInput(540, 400, 3);
    EXPECT_STREQ(Player_Name[4], "noname");
}

TEST_F(MenuLogic, CharacterChoiceHoverThenPick) {
    MenuPage = 3;
    MenuSubMode = 1;
    MenuEditPlayer = 2;
    int x, y;
    CharacterCell(8, &x, &y);
    EXPECT_EQ(x, 360);
    EXPECT_EQ(y, 230);
    Point(x + 50, y + 50);
    EXPECT_EQ(CharacterChoiceInput(), 8);
    EXPECT_EQ(MenuPendingMesh, 8);
    EXPECT_EQ(CharacterChoiceInput(), 8);
    EXPECT_EQ(sound_.effects(), std::vector<int>({2})) << "the hover sound plays once per portrait";
    Point(x + 50, y + 50, true);
    CharacterChoiceInput();
    EXPECT_EQ(Player_Char[2], 8);
    EXPECT_EQ(MenuSubMode, 0);
    // A pick also moves the pointer to x 0, away from the cell just clicked.
    EXPECT_EQ(MouseX, 0);
    // Between cells (the 15-unit gap) nothing is hovered.
    MenuSubMode = 1;
    Point(x + 120, y + 50);
    EXPECT_EQ(CharacterChoiceInput(), 0);
}

TEST_F(MenuLogic, PhotoCountdownBeepsShutterAndBoothExit) {
    MenuPage = 3;
    // A character unlike the player number, so the mesh asked for when the booth closes can be
    // told from a default.
    Player_Char[1] = 12;
    Point(230, 455, true);
    PlayerPanelInput(180, 400, 1);
    ASSERT_EQ(MenuSubMode, 2);
    ASSERT_EQ(PhotoCountdown, 6);
    NextFrame();
    sound_.clear();
    int steps = 0;
    while (PhotoCountdown > 0) {
        UpdateMenu();
        steps++;
    }
    // Each of the six counts lasts 250 steps, 1500 in all.
    EXPECT_EQ(steps, 6 * 250);
    // Five beeps, each 2000 higher in rate than the last, and then the two shutter sounds as the
    // sixth count runs out.
    const std::vector<PlayedEffect> beeps = {{12, 200, 25000}, {12, 200, 27000}, {12, 200, 29000}, {12, 200, 31000},
                                             {12, 200, 33000}, {24, 0, 20000},   {24, 250, 18000}};
    EXPECT_EQ(sound_.played, beeps);
    EXPECT_EQ(PhotoBoothInput(), 0) << "no live picture after the shutter";
    // The booth stays open while the flash timer climbs to 1000. UpdateMenu advances the timer,
    // but closing is done by PhotoBoothInput, on its first call after 1000 is passed.
    while (PhotoFlashTimer <= 1000) {
        EXPECT_EQ(PhotoBoothInput(), 0);
        EXPECT_EQ(MenuSubMode, 2);
        UpdateMenu();
    }
    PhotoBoothInput();
    EXPECT_EQ(MenuSubMode, 0);
    EXPECT_EQ(MenuPendingMesh, 12);
    EXPECT_EQ(CustomIcon[1], 0) << "no photo was written, so none is loaded";
}

TEST_F(MenuLogic, EscapeFromThePhotoBoothLeavesIt) {
    MenuPage = 3;
    MenuSubMode = 2;
    PhotoCountdown = 4;
    LastKey = 27;
    UpdateMenu();
    EXPECT_EQ(MenuPage, -1);
    EXPECT_EQ(MenuSubMode, 0);
    // The countdown has to stop with the booth, or it would still be running on another page.
    EXPECT_EQ(PhotoCountdown, 0);
}

TEST_F(MenuLogic, CourseCardsFallAndBounce) {
    MenuPage = 4;
    for (int k = 0; k < 10; k++) {
        // Just short of the resting line at 500 and fast enough to cross it in one step.
        CourseCardEdge[k] = 499;
        CourseCardSpeed[k] = 2;
    }
    UpdateMenu();
    EXPECT_FLOAT_EQ(CourseCardEdge[0], 500);
    // The step first adds 0.01 to the speed, giving 2.01, and the bounce then reverses it and
    // keeps 35 percent: about -0.70. The edge is held at 500 instead of overshooting to 501.
    EXPECT_NEAR(CourseCardSpeed[0], -0.35f * 2.01f, 1e-5);
    UpdateMenu();
    EXPECT_LT(CourseCardEdge[0], 500);
}

TEST_F(MenuLogic, CourseMoviesFollowTheHoveredCard) {
    MenuPage = 4;
    Point(440, 300);
    UpdateMenu();
    // Hovered courses count from 0 while Current_theme counts from 1: a click at this same spot
    // chooses course 3.
    EXPECT_EQ(HoveredCourse, 2);
    EXPECT_EQ(ShownCourse, 2);
    // Set by hand to a finished fade, so that the restart on changing cards can be seen.
    MovieFade = 1;
    Point(750, 300);
    UpdateMenu();
    EXPECT_EQ(ShownCourse, 4);
    EXPECT_EQ(MovieFade, 0) << "the fade restarts";
    Point(450, 600);
    UpdateMenu();
    EXPECT_EQ(ShownCourse, -1);
}

// Replaces the texture loader with one that notes which photos were asked for, so the gallery can
// be tested without a display and with files that are not images.
class Gallery : public MenuLogic {
protected:
    void SetUp() override {
        MenuLogic::SetUp();
        // Only a lambda without captures converts to a plain function pointer, which is why loaded
        // is static. Each photo number sets one bit, so numbers must stay below 32.
        GalleryTextureLoader = [](int id, const char*) { loaded |= 1u << id; };
        loaded = 0;
        CreatePrefsFolder();
        folder_ = home_.prefsFolder() + "pictures/";
    }
    // The loader is a global pointer, so it must be put back or later tests would go on using the
    // recording one.
    void TearDown() override { GalleryTextureLoader = saved_; }
    static inline unsigned loaded = 0;
    std::string folder_;
    // Initialised when the fixture is built, before SetUp replaces the loader; saving it any later
    // would keep the replacement.
    void (*saved_)(int, const char*) = GalleryTextureLoader;
};

TEST_F(Gallery, ScanFindsPhotosCaptionsAndNewest) {
    // The line "junk" checks that unknown lines are passed over. The stored number is one ahead of
    // the current photo: 4 gives 3.
    WriteFile(folder_ + "galleryid.txt", "junk\ncurrentPIC 4\n");
    WriteFile(folder_ + "gallery3.jpg", "x");
    // Covers a Windows line ending, which must not end up in the caption, and a third line of 150
    // letters, which is cut to 99.
    WriteFile(folder_ + "gallery3.info", "zoe & max\r\nsunny park\n" + std::string(150, 'w') + "\n");
    WriteFile(folder_ + "gallery29.jpg", "x");
    std::snprintf(GalleryCaption1[29], kGalleryCaptionSize, "kept");
    ScanGallery();
    EXPECT_EQ(GalleryCurrent, 3);
    EXPECT_EQ(GalleryHasPhotos, 1);
    EXPECT_EQ(GalleryPresent[3], 1);
    EXPECT_EQ(GalleryPresent[4], 0);
    EXPECT_EQ(GalleryPresent[29], 1);
    EXPECT_EQ(loaded, (1u << 3) | (1u << 29));
    EXPECT_STREQ(GalleryCaption1[3], "zoe & max");
    EXPECT_STREQ(GalleryCaption2[3], "sunny park");
    EXPECT_EQ(std::strlen(GalleryCaption3[3]), 99u);
    EXPECT_STREQ(GalleryCaption1[29], "kept") << "a missing info file keeps the captions";
    EXPECT_EQ(std::string(GalleryPaths[5]), folder_ + "gallery5.jpg");

    WriteFile(folder_ + "galleryid.txt", "currentPIC 1\n");
    ScanGallery();
    // One before photo 1 wraps to 22, the number of places in the grid.
    EXPECT_EQ(GalleryCurrent, 22);
    std::remove((folder_ + "galleryid.txt").c_str());
    ScanGallery();
    EXPECT_EQ(GalleryCurrent, 22);
}

TEST_F(Gallery, GridRowsOfSixSixFiveFive) {
    const int rowY[] = {180, 310, 440, 570};
    int count[4] = {};
    for (int k = 0; k < kGalleryGridSize; k++) {
        int px, py;
        GalleryGridPlace(k, &px, &py);
        int row = 0;
        while (row < 4 && rowY[row] != py) row++;
        // Has to stop the test, not just record a failure: row 4 would index past the end of
        // count.
        ASSERT_LT(row, 4) << k;
        count[row]++;
        // The row's count so far gives the column, so this also checks that places fill each row
        // from left to right, 120 units apart.
        EXPECT_EQ(px, 150 + 120 * (count[row] - 1));
    }
    EXPECT_EQ(count[0], 6);
    EXPECT_EQ(count[1], 6);
    EXPECT_EQ(count[2], 5);
    EXPECT_EQ(count[3], 5);
    // The wobble stays within 6 degrees where the argument wraps.
    EXPECT_LE(std::abs(GalleryWobble(750, 570)), 6.0f);
}

TEST_F(Gallery, UploadArgumentsKeepCaptionsInsideTheQuery) {
    GallerySelected = 3;
    std::snprintf(GalleryPaths[3], kGalleryPathSize, "/p/gallery3.jpg");
    std::snprintf(GalleryCaption1[3], kGalleryCaptionSize, "zoe & max");
    std::snprintf(GalleryCaption2[3], kGalleryCaptionSize, "it's; rm -rf");
    std::snprintf(GalleryCaption3[3], kGalleryCaptionSize, "hole 3");
    EXPECT_EQ(BuildGalleryUploadArgs(nullptr), 0);
    EXPECT_EQ(BuildGalleryUploadArgs(""), 0);
    ASSERT_EQ(BuildGalleryUploadArgs("example.test"), 7);
    EXPECT_STREQ(GalleryUploadCommand[0], "curl");
    EXPECT_STREQ(GalleryUploadCommand[4], "upload=@/p/gallery3.jpg");
    // The three captions are joined by colons. Spaces and the ampersand become underscores, so
    // "zoe & max" turns into "zoe___max" and cannot begin a new query parameter; the quote and
    // semicolon are percent-encoded. A host without a port gets 80.
    EXPECT_STREQ(GalleryUploadCommand[6],
                 "http://example.test:80/zibrogolfgallery/index.php?dat=zoe___max:it%27s%3B_rm_-rf:hole_3");
    ASSERT_EQ(BuildGalleryUploadArgs("127.0.0.1:8080"), 7);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: a
    // port given with the host is kept.
    EXPECT_EQ(std::string(GalleryUploadCommand[6]).rfind("http://127.0.0.1:8080/", 0), 0u);
}

TEST_F(Gallery, PhotoViewPrintsEachOpenedPhoto) {
    MenuPage = 5;
    Point(150, 180, true);
    EXPECT_EQ(GalleryPhotoInput(7, 150, 180), 1);
    EXPECT_EQ(MenuSubMode, 1);
    EXPECT_EQ(GallerySelected, 7);
    NextFrame();
    Point(680, 250, true);
    UpdateMenu();
    EXPECT_EQ(PrintState, 1);
    // Any value other than 0 would do to show that opening a photo resets it.
    PrintState = 2;
    NextFrame();
    Point(40, 660, true);
    UpdateMenu();
    EXPECT_EQ(MenuSubMode, 0);
    EXPECT_EQ(MenuPage, 5);
    NextFrame();
    Point(150, 180, true);
    GalleryPhotoInput(7, 150, 180);
    EXPECT_EQ(PrintState, 0) << "a photo opened again can be printed again";
}

TEST_F(Gallery, UploadEndIsHeardOnceFromTheGameThread) {
    MenuPage = 5;
    for (auto& arg : GalleryUploadCommand) arg[0] = 0;  // nothing to run
    // The end mark is global, so marks left by earlier tests are taken first; otherwise the chime
    // count below could be wrong.
    while (TakeGalleryUploadEnd()) {}
    GalleryUploadBusy = 1;
    // Called directly on the test's own thread, so it has finished when the checks below run and
    // no waiting is needed.
    RunGalleryUpload(nullptr);
    EXPECT_EQ(GalleryUploadBusy, 0);
    EXPECT_TRUE(sound_.played.empty()) << "the upload's thread plays nothing itself";
    UpdateMenu();
    // The second step shows that the end is taken by the first and not announced again.
    UpdateMenu();
    const auto chimes = std::count_if(sound_.played.begin(), sound_.played.end(),
                                      [](const PlayedEffect& e) { return e.effect == 14 && e.rate == 10000; });
    EXPECT_EQ(chimes, 1);
}

}  // namespace
