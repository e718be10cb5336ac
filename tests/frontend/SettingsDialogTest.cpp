// The settings dialog's logic: the mode list, the resolution items, the
// buttons' commands (Play writes the preference file), and the tabs.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/SettingsDialog.h"
#include "game/Prefs.h"
#include "program/Startup.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// An SDL_ListModes answer for the sizes, closed by a null pointer.
struct ModeList {
    explicit ModeList(const std::vector<std::pair<int, int>>& sizes) {
        // The rectangles all go in before the first address is taken: a growing vector moves its
        // elements, so taking addresses in this loop would leave the earlier ones dangling.
        for (auto& s : sizes) rects.push_back(SDL_Rect{0, 0, Uint16(s.first), Uint16(s.second)});
        for (auto& r : rects) pointers.push_back(&r);
        pointers.push_back(nullptr);
    }
    SDL_Rect** get() { return pointers.data(); }
    // Owns what the pointers refer to, so a ModeList must stay alive while its list is read, and a
    // copy would still point into the original.
    std::vector<SDL_Rect> rects;
    std::vector<SDL_Rect*> pointers;
};

// Reads the table from row 1, where its modes start; columns 0 and 1 hold width and height.
std::vector<std::pair<int, int>> Listed() {
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= ScreenModeCount; i++) out.push_back({ScreenModes[i][0], ScreenModes[i][1]});
    return out;
}

}  // namespace

TEST(ScreenModes, SmallModesDroppedRestSortedByHeightThenWidth) {
    // 512 x 768 and 768 x 512 fall out while 513 x 513 stays, so one side of 512 is enough to drop
    // a mode. 640 x 480 goes for its height.
    ModeList modes({{1920, 1080},
                    {640, 480},
                    {800, 600},
                    {512, 768},
                    {768, 512},
                    {513, 513},
                    {1280, 1024},
                    {1024, 768},
                    {1440, 768}});
    ListScreenModesFrom(modes.get());
    EXPECT_EQ(Listed(), (std::vector<std::pair<int, int>>{
                            {513, 513}, {800, 600}, {1024, 768}, {1440, 768}, {1280, 1024}, {1920, 1080}}));
    // The third column is width + 2000 * height, here 1537024. It grows in the table's order: 1440
    // x 768 gives 1537440 and 1280 x 1024 gives 2049280.
    EXPECT_EQ(ScreenModes[3][2], 1024 + 2000 * 768);
}

TEST(ScreenModes, NoneAnyAndOverlongListsStayInBounds) {
    // A leftover count, so that the zero below proves the call reset it.
    ScreenModeCount = 7;
    ListScreenModesFrom(nullptr);
    EXPECT_EQ(ScreenModeCount, 0);
    ScreenModeCount = 7;
    // SDL_ListModes answers -1, cast to a pointer, when any size will do. It is no address and
    // must not be followed.
    ListScreenModesFrom(reinterpret_cast<SDL_Rect**>(-1));
    EXPECT_EQ(ScreenModeCount, 0);
    std::vector<std::pair<int, int>> many;
    for (int i = 0; i < 250; i++) many.push_back({600 + i, 600});
    ModeList list(many);
    ListScreenModesFrom(list.get());
    EXPECT_EQ(ScreenModeCount, kMaxScreenModes);
    // The widths run upwards from 600 and rows count from 1, so the last row holds 600 + 100 - 1 =
    // 699 in a table of 100 modes.
    EXPECT_EQ(ScreenModes[kMaxScreenModes][0], 699);
}

TEST(ScreenModes, TheDisplaysListOnlyOnceVideoRuns) {
    // Asked before SDL's video starts (the preference tests, a tool) the
    // list is empty rather than a crash inside SDL.
    SDL_Quit();
    ScreenModeCount = 3;
    ListScreenModes();
    EXPECT_EQ(ScreenModeCount, 0);
    // Must be set before SDL_Init, which picks the video driver from it.
    ScopedEnv x11("SDL_VIDEODRIVER", "x11");  // not a text-mode driver
    if (SDL_Init(SDL_INIT_VIDEO) < 0) GTEST_SKIP() << "no X display: " << SDL_GetError();
    ListScreenModes();
    // No video mode has been set since SDL_Init, so current_w and current_h are the desktop's
    // size.
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    ASSERT_GE(ScreenModeCount, 1);
    bool screenListed = false;
    for (int i = 1; i <= ScreenModeCount; i++)
        screenListed |= ScreenModes[i][0] == info->current_w && ScreenModes[i][1] == info->current_h;
    EXPECT_TRUE(screenListed) << "the screen's own size is a full-screen mode";
    SDL_Quit();
}

TEST(ResolutionMenu, CurrentSizeFirstThenTheOtherModes) {
    ModeList modes({{800, 600}, {1024, 768}, {1280, 1024}});
    ListScreenModesFrom(modes.get());
    // One string more than there are modes, because items are written from index 1.
    std::string texts[kMaxScreenModes + 1];
    struct Case {
        int width, height;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {1024, 768, {"1024 x 768", "800 x 600", "1280 x 1024"}},
        // Not a listed mode (a window of the player's own size): still first,
        // so that Play without a change keeps it.
        {1000, 700, {"1000 x 700", "800 x 600", "1024 x 768", "1280 x 1024"}},
        // No usable size stored: the first mode leads.
        {0, 0, {"800 x 600", "1024 x 768", "1280 x 1024"}},
        {-5, 600, {"800 x 600", "1024 x 768", "1280 x 1024"}},
        {kMaxScreenSide + 1, 600, {"800 x 600", "1024 x 768", "1280 x 1024"}},
    };
    for (const Case& c : cases) {
        SCREENwidth = c.width;
        SCREENheight = c.height;
        const int count = BuildResolutionItems(texts);
        // Stops the test on a wrong count, since the loop below uses count to index c.items.
        ASSERT_EQ(count, int(c.items.size())) << c.width << "x" << c.height;
        for (int k = 1; k <= count; k++) {
            EXPECT_EQ(texts[k], c.items[size_t(k - 1)]) << c.width << "x" << c.height << " item " << k;
            EXPECT_EQ(texts[k],
                      std::to_string(ResolutionMenuModes[k][0]) + " x " + std::to_string(ResolutionMenuModes[k][1]))
                << "an item applies the size it shows";
        }
        // The 1000 x 700 case fills four rows and the next one three, so row 4 would still hold
        // 1280 x 1024 if the build did not zero the row after its last item.
        EXPECT_EQ(ResolutionMenuModes[count + 1][0], 0) << "stale items are cleared";
    }

    // No list from the display: the current size alone, or nothing.
    ListScreenModesFrom(nullptr);
    // A size the mode list itself would drop is still offered when it is the current one.
    SCREENwidth = 640;
    SCREENheight = 480;
    ASSERT_EQ(BuildResolutionItems(texts), 1);
    EXPECT_EQ(texts[1], "640 x 480");
    // The height is still 480: one unusable side rules out the whole size.
    SCREENwidth = 0;
    EXPECT_EQ(BuildResolutionItems(texts), 0);

    // A full table and a current size beside it stay within the table.
    std::vector<std::pair<int, int>> many;
    for (int i = 0; i < kMaxScreenModes; i++) many.push_back({600 + i, 600});
    ModeList full(many);
    ListScreenModesFrom(full.get());
    SCREENwidth = 2000;
    SCREENheight = 1500;
    // The unlisted current size takes row 1 and leaves 99 rows for 100 modes, so the widest, 699 x
    // 600, drops off and the last item is 698 x 600.
    ASSERT_EQ(BuildResolutionItems(texts), kMaxScreenModes);
    EXPECT_EQ(texts[1], "2000 x 1500");
    EXPECT_EQ(texts[kMaxScreenModes], std::to_string(600 + kMaxScreenModes - 2) + " x 600");
}

TEST(SettingsCommands, PlayAppliesTheShownItemAndWritesThePreferenceFile) {
    TempDir dir;
    // Play writes below this directory, so it has to be redirected before the command runs.
    ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    ModeList modes({{800, 600}, {1024, 768}, {1280, 1024}});
    ListScreenModesFrom(modes.get());
    SCREENwidth = 1024;
    SCREENheight = 768;
    SettingsDialog dialog;
    dialog.resolutionItems = BuildResolutionItems(dialog.resolutionText);
    // The items are 1024 x 768, 800 x 600, 1280 x 1024, so the leading 2 picks 800 x 600. The 3
    // and the 5 reach the file one lower, as gamedetails 2 and Music_Volume 4.
    const int shown[kSettingsControlCount] = {2, 3, 5, 1, 1, 0, 1, 0, 1, 0, 1};
    std::copy(shown, shown + kSettingsControlCount, dialog.value);
    dialog.result = 0;

    EXPECT_EQ(SettingsDialogCommand(dialog, 0, FourCharCode("Play")), 0);
    EXPECT_EQ(dialog.result, 1);
    EXPECT_TRUE(dialog.settingsLoopDone);
    EXPECT_EQ(dialog.resolutionText[2], "800 x 600");
    EXPECT_EQ(ReadWholeFile(dir / "zazodededad_uvirizeri/vavurizizirev.pref"),
              "Zibro mini Zezu preferences file zivizaRavav \n"
              "SCREENwidth \t 800\nSCREENheight \t 600\nSound_Volume \t 0\nMusic_Volume \t 4\n"
              "WinbowedMODE \t 1\ngamedetails \t 2\nAutoswitchDETAILS \t 0\nEdgeSmoothing \t 1\n"
              "UseItunesMusic \t 0\nTextureFiltering \t 1\nOnlineScores \t 1\nCheckUpdates \t 0\n \n");

    // With no mode list Play keeps the current size.
    ListScreenModesFrom(nullptr);
    // The first Play left 800 x 600 as the current size, so that is now the single item. The
    // dialog's choice is still 2, past the end of the list, and Play must not take a size from
    // there.
    dialog.resolutionItems = BuildResolutionItems(dialog.resolutionText);
    SettingsDialogCommand(dialog, 0, FourCharCode("Play"));
    EXPECT_EQ(SCREENwidth, 800);
    EXPECT_EQ(SCREENheight, 600);
}

TEST(SettingsCommands, QuitUpdateWindowAndWebButtons) {
    ScopedEnv host("ZIBRO_WEB_HOST", "127.0.0.1:8080");
    SettingsDialog dialog;
    EXPECT_EQ(SettingsDialogCommand(dialog, 0, FourCharCode("quit")), 0);
    // Quit ends the same loop as Play; the result, 0 here and 1 there, tells the two apart.
    EXPECT_EQ(dialog.result, 0);
    EXPECT_TRUE(dialog.settingsLoopDone);
    EXPECT_FALSE(dialog.updateLoopDone);

    SettingsDialog update;
    update.result = 0;
    EXPECT_EQ(SettingsDialogCommand(update, 0, FourCharCode("down")), 0);
    EXPECT_EQ(update.result, 1);
    EXPECT_TRUE(update.updateLoopDone);
    EXPECT_FALSE(update.settingsLoopDone);
    EXPECT_EQ(update.openUrl, "http://127.0.0.1:8080/index.php?rub=zibro&computer=mac");

    SettingsDialog cancel;
    cancel.result = 0;
    EXPECT_EQ(SettingsDialogCommand(cancel, 0, FourCharCode("canc")), 0);
    // Cancelling gives the same result as the download button; the difference is that no address
    // is left to open.
    EXPECT_EQ(cancel.result, 1);
    EXPECT_TRUE(cancel.updateLoopDone);
    EXPECT_TRUE(cancel.openUrl.empty());

    SettingsDialog web;
    EXPECT_EQ(SettingsDialogCommand(web, 0, FourCharCode("Webs")), 0);
    EXPECT_EQ(web.openUrl, "http://127.0.0.1:8080/");
    EXPECT_FALSE(web.settingsLoopDone);

    EXPECT_EQ(SettingsDialogCommand(web, 0, FourCharCode("abcd")), kEventNotHandled);

    ScopedEnv noHost("ZIBRO_WEB_HOST", "");
    SettingsDialog offline;
    // The host is looked up again for this command, so the change of environment takes effect at
    // once.
    SettingsDialogCommand(offline, 0, FourCharCode("Webs"));
    EXPECT_TRUE(offline.openUrl.empty()) << "no web host: nothing is opened";
}

TEST(SettingsTabs, OptionsOpensTheSecondPaneAndTheCurrentTabChangesNothing) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    for (int options : {0, 1}) {
        OptionsRequested = options;
        SettingsDialog dialog;
        PrepareSettingsDialog(dialog);
        // Tabs count from 1 and panes from 0: tab - 1 is the open pane, 2 - tab the hidden one and
        // 3 - tab the other tab. With options at 1, tab is 2, pane 1 shows and pane 0 is hidden.
        const int tab = options ? 2 : 1;
        EXPECT_EQ(dialog.currentTab, tab);
        EXPECT_EQ(dialog.paneVisible[tab - 1], 1);
        EXPECT_EQ(dialog.paneVisible[2 - tab], 0);

        EXPECT_EQ(TabControlEvent(dialog, 128, tab), kEventNotHandled);
        EXPECT_EQ(dialog.currentTab, tab);
        // Asks for the other tab, so the refusal can come from nothing but the control number.
        EXPECT_EQ(TabControlEvent(dialog, 127, 3 - tab), kEventNotHandled) << "another control";
        EXPECT_EQ(dialog.currentTab, tab);
        EXPECT_EQ(TabControlEvent(dialog, 128, 3 - tab), 0);
        EXPECT_EQ(dialog.currentTab, 3 - tab);
        EXPECT_EQ(dialog.paneVisible[2 - tab], 1);
        EXPECT_EQ(dialog.paneVisible[tab - 1], 0);
    }
    // The loop ends with 1, which would open later dialogs in this program on the second pane.
    OptionsRequested = 0;
}
