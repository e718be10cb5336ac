// The settings dialog's GTK windows, driven in this process the way a player
// drives them: every control of the dialog's table is in the shipped file,
// Options opens the screen pane, Play stores what the controls show, the
// update notice comes first, pages open through xdg-open, broken files leave
// the dialog unbuilt, a request to end the program quits it, and no display
// means no dialog at all.
#include <gtest/gtest.h>
// GTK and Xlib after GoogleTest: Xlib's macros clash with gtest's names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/SettingsDialog.h"
#include "game/Prefs.h"
#include "platform/DialogGtk.h"
#include "program/Startup.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace {

// Builds the settings dialog from the shipped window file on a real X display and works its
// controls from a timer while the modal loop runs. The fixture holds the dialog's state and its
// view; after a run the tests compare the widgets, the dialog's fields and the stored preferences.
// PrepareSettingsDialog comes before CreateDialogView, and a view is disposed of before another
// replaces it. The request for Options is a global, so it is reset around each fixture test.
const std::string kUi = std::string(ZIBRO_SOURCE_DIR) + "/platform/main.ui";
const std::string kPicture = std::string(ZIBRO_BUILD_DIR) + "/data/dialog/window.png";

// Joins a table entry into the id the window file uses: signature "deta" and id 51 give "deta-51".
std::string Id(const DialogControlName& name) { return std::string(name.signature) + "-" + std::to_string(name.id); }

class DialogWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves out the test's body, but TearDown still runs, with view_ null.
        if (!StartDialogToolkit()) GTEST_SKIP() << "no X display for GTK";
        OptionsRequested = 0;
    }
    void TearDown() override {
        // A test that disposes of its view itself must set view_ to null, or the same view would
        // be disposed of twice here.
        DisposeDialogView(view_);
        OptionsRequested = 0;
    }

    GObject* Object(const char* id) { return G_OBJECT(DialogViewObject(view_, id)); }
    GtkWidget* Widget(const char* id) { return GTK_WIDGET(Object(id)); }
    void Press(const char* id) { gtk_button_clicked(GTK_BUTTON(Object(id))); }
    // Mapped, not just built: a window that the modal run has not shown yet counts as not shown,
    // which is what lets a step wait for it.
    bool Shown(const char* id) { return gtk_widget_get_mapped(Widget(id)); }

    // Runs the windows; each step is tried every 20 ms until it says it is
    // done, then the next. A step that never comes leaves by Quit and Cancel
    // after 10 s, so a broken view fails instead of hanging.
    void Run(bool showUpdate, std::vector<std::function<bool()>> steps) {
        // The timer reaches this state through a plain pointer, since a GLib callback cannot
        // capture. It lives on Run's stack, so the timer must be removed before Run returns.
        struct Script {
            DialogWindows* test;
            std::vector<std::function<bool()>> steps;
            size_t next = 0;
            // One deadline covers the whole run, not each step.
            std::chrono::steady_clock::time_point deadline;
        } script{this, std::move(steps), 0, std::chrono::steady_clock::now() + std::chrono::seconds(10)};
        const guint source = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                auto& s = *static_cast<Script*>(data);
                if (std::chrono::steady_clock::now() > s.deadline) {
                    ADD_FAILURE() << "step " << s.next << " never came";
                    // Both flags are set because the run may be waiting in either window's loop,
                    // and ending just the first would leave the settings window open.
                    s.test->dialog_.updateLoopDone = s.test->dialog_.settingsLoopDone = true;
                    s.next = s.steps.size();
                }
                while (s.next < s.steps.size() && s.steps[s.next]()) s.next++;
                // The timer keeps ticking after the last step, so the source is still there to be
                // removed below. Steps that are done at once run one after another in the same
                // tick.
                return G_SOURCE_CONTINUE;
            },
            &script);
        RunDialogViewModal(view_, showUpdate);
        g_source_remove(source);
        // Catches windows that closed early: steps that had not run yet would otherwise skip their
        // checks without a sound.
        EXPECT_EQ(script.next, script.steps.size()) << "steps left when the windows closed";
    }

    // Declared before configHome_, which takes its path, and destroyed after it, so the variable
    // does not name a deleted folder while the fixture is alive.
    TempDir config_;
    ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    SettingsDialog dialog_;
    DialogView* view_ = nullptr;
};

}  // namespace

// Does not use the fixture, which would skip the test on a machine without a display, where this
// case matters as well.
TEST(DialogToolkit, NoDisplayShowsNothingAndKeepsTheStoredPreferences) {
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    CreatePrefsFolder();
    const std::string prefs = config / "zazodededad_uvirizeri/vavurizizirev.pref";
    // Holds a single setting, while the dialog writes a full list of them, so any rewrite of the
    // file would show in the comparison.
    const std::string stored = "Zibro mini Zezu preferences file zivizaRavav \nSCREENwidth \t 640\n \n";
    config.Write("zazodededad_uvirizeri/vavurizizirev.pref", stored);
    ScopedEnv noDisplay("DISPLAY", "");
    // Options was asked for, and still the missing display wins.
    OptionsRequested = 1;
    EXPECT_FALSE(StartDialogToolkit());
    EXPECT_EQ(RunSettingsDialog(), 1) << "the game goes on with what it has";
    EXPECT_EQ(ReadWholeFile(prefs), stored);

    // A display that is named but refuses us: the same, and at once. GTK
    // keeps the display it first opened, so this runs in a fresh process.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child process runs the test again from its start up to this statement. Failed
    // expectations inside it would not reach the parent, so the three conditions are folded into
    // the exit code: no dialog, a quick answer and an untouched file.
    EXPECT_EXIT(
        {
            setenv("DISPLAY", "unix:9999", 1);
            const auto start = std::chrono::steady_clock::now();
            const bool shown = StartDialogToolkit() || RunSettingsDialog() != 1;
            // A retry or a wait on the display would take many seconds; the
            // bound is loose so that a busy machine does not fail it.
            const bool quick = std::chrono::steady_clock::now() - start < std::chrono::seconds(8);
            std::exit(!shown && quick && ReadWholeFile(prefs) == stored ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    OptionsRequested = 0;
}

TEST_F(DialogWindows, EveryControlOfTheTableIsInTheShippedFile) {
    // Reads the file with a builder of its own rather than through CreateDialogView, so a missing
    // control is reported by name and the checks go on to the next.
    GtkBuilder* b = gtk_builder_new();
    GError* error = nullptr;
    ASSERT_TRUE(gtk_builder_add_from_file(b, kUi.c_str(), &error)) << (error ? error->message : "");
    GObject* settings = gtk_builder_get_object(b, "MainWindow");
    GObject* update = gtk_builder_get_object(b, "UpdateWindow");
    ASSERT_TRUE(settings && GTK_IS_WINDOW(settings));
    ASSERT_TRUE(update && GTK_IS_WINDOW(update));
    // Being in the file is not enough: the control must sit in the right one of the two windows.
    auto inside = [](GObject* o, GObject* window) {
        return o && gtk_widget_get_toplevel(GTK_WIDGET(o)) == GTK_WIDGET(window);
    };

    for (const DialogControlName& c : kSettingsControls) {
        GObject* o = gtk_builder_get_object(b, Id(c).c_str());
        EXPECT_TRUE(inside(o, settings)) << Id(c);
        if (std::string(c.signature) == "chec")
            EXPECT_TRUE(o && GTK_IS_CHECK_BUTTON(o)) << Id(c);
        else
            EXPECT_TRUE(o && GTK_IS_COMBO_BOX_TEXT(o)) << Id(c);
    }
    // The detail and volume menus offer the five steps their values count.
    for (const char* id : {"deta-51", "soun-52", "soun-53"})
        EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(gtk_builder_get_object(b, id))),
                                                 nullptr),
                  5)
            << id;
    GObject* tabs = gtk_builder_get_object(b, Id(kTabControl).c_str());
    ASSERT_TRUE(tabs && GTK_IS_NOTEBOOK(tabs) && inside(tabs, settings));
    ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(tabs)), kTabPaneCount);
    // The order of the pages counts too: page k must be the pane listed at place k in kTabPaneIds.
    for (int k = 0; k < kTabPaneCount; k++)
        EXPECT_EQ(G_OBJECT(gtk_notebook_get_nth_page(GTK_NOTEBOOK(tabs), k)),
                  gtk_builder_get_object(b, Id({"tabs", kTabPaneIds[k]}).c_str()))
            << "pane " << kTabPaneIds[k];
    // The resolution is on the pane that Options opens.
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(gtk_builder_get_object(b, "scre-50")),
                                       GTK_WIDGET(gtk_builder_get_object(b, "tabs-1001"))));
    GObject* image = gtk_builder_get_object(b, Id(kImageView).c_str());
    EXPECT_TRUE(image && GTK_IS_IMAGE(image) && inside(image, settings));
    for (const char* id : {"cmd-Play", "cmd-quit", "cmd-Webs"})
        EXPECT_TRUE(inside(gtk_builder_get_object(b, id), settings) && GTK_IS_BUTTON(gtk_builder_get_object(b, id)))
            << id;
    for (const char* id : {"cmd-down", "cmd-canc"})
        EXPECT_TRUE(inside(gtk_builder_get_object(b, id), update) && GTK_IS_BUTTON(gtk_builder_get_object(b, id)))
            << id;
    // The underscore marks the key that works the button together with Alt; GTK keeps it in the
    // label text.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(gtk_builder_get_object(b, "cmd-Play"))), "_Play Game");
    // GTK holds its own reference to a top-level window, so releasing the builder alone would
    // leave both windows alive.
    gtk_widget_destroy(GTK_WIDGET(settings));
    gtk_widget_destroy(GTK_WIDGET(update));
    g_object_unref(b);

    // The game reads the copy the build puts beside its data.
    EXPECT_EQ(ReadWholeFile(std::string(ZIBRO_BUILD_DIR) + "/data/dialog/main.ui"), ReadWholeFile(kUi));
}

TEST_F(DialogWindows, OptionsOpenTheScreenPaneAndPlayStoresWhatTheControlsShow) {
    // Set before the dialog is prepared. The notebook then opens at page 1; the update notice test
    // leaves the request at 0 and starts on the first pane.
    OptionsRequested = 1;
    PrepareSettingsDialog(dialog_);  // no stored file: the defaults
    SDL_Rect modes[3] = {{0, 0, 800, 600}, {0, 0, 1024, 768}, {0, 0, 1280, 1024}};
    // The list ends with a null pointer, the form in which SDL 1.2 returns its modes.
    SDL_Rect* list[4] = {&modes[0], &modes[1], &modes[2], nullptr};
    ListScreenModesFrom(list);
    SCREENwidth = 1024;
    SCREENheight = 768;
    // Built after the current size is set, because that size leads the menu: 1024 x 768 is item 0
    // and 800 x 600 item 1. Three modes still give three items, so the current one is not listed
    // twice.
    dialog_.resolutionItems = BuildResolutionItems(dialog_.resolutionText);
    // The menu shows no selection for this level (-1), yet the stored file below has gamedetails
    // 8, outside the menu's items 0 to 4: an empty menu does not force the level into its range.
    dialog_.value[kControlDetails] = 9;  // a level the menu cannot show
    ScopedEnv noHost("ZIBRO_WEB_HOST", "");
    view_ = CreateDialogView(dialog_, kUi.c_str(), kPicture.c_str());
    ASSERT_NE(view_, nullptr);
    EXPECT_FALSE(gtk_widget_get_sensitive(Widget("cmd-Webs"))) << "no web host: no web site to open";

    EXPECT_EQ(gtk_notebook_get_current_page(GTK_NOTEBOOK(Object("tabs-128"))), 1);
    EXPECT_TRUE(gtk_widget_get_sensitive(Widget("tabs-1001")));
    // Just the pane on top is sensitive; the hidden one is switched off until its tab is chosen.
    EXPECT_FALSE(gtk_widget_get_sensitive(Widget("tabs-1000")));
    GtkComboBox* resolution = GTK_COMBO_BOX(Object("scre-50"));
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(resolution), nullptr), 3);
    EXPECT_EQ(gtk_combo_box_get_active(resolution), 0);
    gchar* shown = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(resolution));
    EXPECT_STREQ(shown, "1024 x 768");
    g_free(shown);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(Object("deta-51"))), -1);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(Object("soun-52"))), 4);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Object("chec-54"))));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Object("chec-55"))));
    GtkImage* image = GTK_IMAGE(Object("mVue-130"));
    ASSERT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_PIXBUF);
    EXPECT_EQ(gdk_pixbuf_get_width(gtk_image_get_pixbuf(image)), 480);

    // Taken while the window is up, since after the disposal there is no widget left to ask for
    // it.
    Window settingsXid = 0;
    Run(false, {
                   [&] {
                       if (!Shown("MainWindow")) return false;
                       settingsXid = gdk_x11_window_get_xid(gtk_widget_get_window(Widget("MainWindow")));
                       gtk_combo_box_set_active(resolution, 1);  // "800 x 600"
                       gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Object("chec-54")), TRUE);
                       gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Object("chec-65")), TRUE);
                       gtk_combo_box_set_active(GTK_COMBO_BOX(Object("soun-52")), 2);
                       // The first pane, then the second again.
                       gtk_notebook_set_current_page(GTK_NOTEBOOK(Object("tabs-128")), 0);
                       // Tabs count from 1 while notebook pages count from 0. The check follows
                       // the page change directly, so the dialog has to update within that call.
                       EXPECT_EQ(dialog_.currentTab, 1);
                       EXPECT_TRUE(gtk_widget_get_sensitive(Widget("tabs-1000")));
                       EXPECT_FALSE(gtk_widget_get_sensitive(Widget("tabs-1001")));
                       gtk_notebook_set_current_page(GTK_NOTEBOOK(Object("tabs-128")), 1);
                       EXPECT_EQ(dialog_.currentTab, 2);
                       // Comes last in the step because Play ends the settings loop.
                       Press("cmd-Play");
                       return true;
                   },
               });
    EXPECT_EQ(dialog_.result, 1);
    // The size comes from item 1 of the resolution menu and Music_Volume 2 from item 2 of soun-52,
    // while Sound_Volume keeps the 4 it had.
    EXPECT_EQ(ReadWholeFile(config_ / "zazodededad_uvirizeri/vavurizizirev.pref"),
              "Zibro mini Zezu preferences file zivizaRavav \n"
              "SCREENwidth \t 800\nSCREENheight \t 600\nSound_Volume \t 4\nMusic_Volume \t 2\n"
              "WinbowedMODE \t 1\ngamedetails \t 8\nAutoswitchDETAILS \t 1\nEdgeSmoothing \t 0\n"
              "UseItunesMusic \t 0\nTextureFiltering \t 1\nOnlineScores \t 1\nCheckUpdates \t 1\n \n");

    // The window is gone from the X server, not only from GTK, once the view
    // is disposed: SDL's window may open at once.
    ASSERT_NE(settingsXid, 0u);
    DisposeDialogView(view_);
    view_ = nullptr;
    // A second connection asks the server itself, independent of what GTK believes about its
    // windows.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Asking about a window that is gone raises an X error, and Xlib's default handler would end
    // the process. With this one the call simply returns 0.
    auto quiet = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes a;
    EXPECT_EQ(XGetWindowAttributes(d, settingsXid, &a), 0) << "the settings window still exists";
    XSetErrorHandler(quiet);
    XCloseDisplay(d);
}

TEST_F(DialogWindows, TheUpdateNoticeComesFirstAndPagesOpenInTheBrowser) {
    TempDir bin;
    const std::string opened = bin / "opened";
    // Stands in for the browser opener: each call appends a line with its argument count and first
    // argument, so a page split into several arguments would not start with "1|".
    const std::string tool = bin.Write("xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + opened + "'\n");
    chmod(tool.c_str(), 0755);
    ScopedEnv path("PATH", ScopedEnv::PathWith(bin.path()));
    ScopedEnv host("ZIBRO_WEB_HOST", "127.0.0.1:9");
    PrepareSettingsDialog(dialog_);
    // Cleared so that the 1 seen after Download must have been set by the dialog.
    dialog_.result = 0;
    view_ = CreateDialogView(dialog_, kUi.c_str(), kPicture.c_str());
    ASSERT_NE(view_, nullptr);
    EXPECT_EQ(dialog_.currentTab, 1) << "not from Options: the first pane";
    EXPECT_TRUE(gtk_widget_get_sensitive(Widget("cmd-Webs")));

    Run(true, {
                  [&] {
                      if (!Shown("UpdateWindow")) return false;
                      EXPECT_FALSE(Shown("MainWindow"));
                      // Ends the notice. The next step may be tried in this same tick and returns
                      // false until the settings window is mapped.
                      Press("cmd-down");
                      return true;
                  },
                  [&] {
                      if (!Shown("MainWindow")) return false;
                      EXPECT_FALSE(Shown("UpdateWindow"));
                      EXPECT_EQ(dialog_.result, 1) << "Download goes on to the settings";
                      Press("cmd-Webs");
                      EXPECT_EQ(dialog_.settingsLoopDone, false) << "the web site leaves the dialog open";
                      // Closed by its frame: the player quits.
                      gtk_window_close(GTK_WINDOW(Object("MainWindow")));
                      return true;
                  },
              });
    // Closing the frame turns the 1 from Download back into 0.
    EXPECT_EQ(dialog_.result, 0);

    // Each page went to the browser as its one argument.
    std::vector<std::string> lines;
    // The dialog does not wait for the opener, so its output may come after the windows have
    // closed; the loop polls for up to 5 s.
    for (int i = 0; i < 250 && lines.size() < 2; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines.clear();
        std::istringstream in(ReadWholeFile(opened));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    // The two openers are separate processes and may write in either order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"1|http://127.0.0.1:9/",
                                               "1|http://127.0.0.1:9/index.php?rub=zibro&computer=mac"}));
}

TEST_F(DialogWindows, BrokenFilesLeaveTheDialogUnbuiltAndAMissingPictureLeavesItEmpty) {
    TempDir dir;
    const std::string shipped = ReadWholeFile(kUi);
    auto without = [&](const std::string& id) {
        std::string text = shipped;
        const std::string from = "id=\"" + id + "\"";
        // Renaming the id keeps the XML well formed, so the file still loads and fails at the
        // lookup of that one object. An id that is not in the shipped file would make replace
        // throw.
        text.replace(text.find(from), from.size(), "id=\"gone\"");
        return text;
    };
    // The first two cases fail while loading, with no file and with half a file, and share a
    // message. The others load and then lack one object each, which the message names.
    const struct {
        std::string file, message;
    } cases[] = {
        {dir / "missing.ui", "Couldn't connect to main.ui.\n"},
        {dir.Write("broken.ui", shipped.substr(0, shipped.size() / 2)), "Couldn't connect to main.ui.\n"},
        {dir.Write("noupdate.ui", without("UpdateWindow")), "Couldn't get UpdateWindow from main.ui\n"},
        {dir.Write("nocheck.ui", without("chec-67")), "Couldn't find the control chec-67 in main.ui\n"},
        {dir.Write("nopane.ui", without("tabs-1001")), "Couldn't find the tab pane tabs-1001 in main.ui\n"},
        {dir.Write("noplay.ui", without("cmd-Play")), "Couldn't find the button cmd-Play in main.ui\n"},
    };
    PrepareSettingsDialog(dialog_);
    auto windowCount = [] {
        GList* windows = gtk_window_list_toplevels();
        const guint n = g_list_length(windows);
        g_list_free(windows);
        return n;
    };
    const guint windowsBefore = windowCount();
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        DialogView* view = CreateDialogView(dialog_, c.file.c_str(), kPicture.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(view, nullptr) << c.file;
        // Compares the start of the output, so further detail may follow the message.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.file << ": " << err;
        // The view is null here, and disposing of a null view must do nothing.
        DisposeDialogView(view);
    }
    EXPECT_EQ(windowCount(), windowsBefore) << "no window of a refused file is left behind";

    // This picture was never written to the folder; the dialog is still built, with its image left
    // empty.
    view_ = CreateDialogView(dialog_, kUi.c_str(), (dir / "window.png").c_str());
    ASSERT_NE(view_, nullptr);
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(Object("mVue-130"))), GTK_IMAGE_EMPTY);
}

namespace {
// A signal handler may interrupt the test at any point, and this is the type the language lets it
// write safely.
volatile sig_atomic_t gOuterHandlerCalls = 0;
void OuterHandler(int) { gOuterHandlerCalls = gOuterHandlerCalls + 1; }
}  // namespace

// kill, Ctrl-C or a logout while the windows wait: the player quits, from
// either window, and the handler that was there before gets its signals back.
TEST_F(DialogWindows, ARequestToEndTheProgramQuitsFromEitherWindow) {
    struct sigaction outer = {}, saved[2] = {};
    outer.sa_handler = OuterHandler;
    sigemptyset(&outer.sa_mask);
    const int signals[] = {SIGTERM, SIGINT};
    // Installed before any view exists, so that the dialog has an earlier handler to put back; the
    // original ones are kept in saved for the end.
    for (int i = 0; i < 2; i++) sigaction(signals[i], &outer, &saved[i]);
    gOuterHandlerCalls = 0;

    // Four rounds: each signal against each window, every time with a new view.
    for (const bool showUpdate : {false, true}) {
        for (const int sig : signals) {
            SCOPED_TRACE(std::string(showUpdate ? "update notice, " : "settings, ") + strsignal(sig));
            PrepareSettingsDialog(dialog_);
            // Starts as Play, so the 0 checked later has to come from the signal.
            dialog_.result = 1;
            view_ = CreateDialogView(dialog_, kUi.c_str(), kPicture.c_str());
            ASSERT_NE(view_, nullptr);
            bool settingsShown = false;
            Run(showUpdate, {[&] {
                    if (!Shown(showUpdate ? "UpdateWindow" : "MainWindow")) return false;
                    // Sent to this very process while the modal loop runs. The step is done at
                    // once, and it is up to the dialog to leave the loop.
                    kill(getpid(), sig);
                    return true;
                }});
            // In the update notice rounds this also shows that quitting there does not go on to
            // the settings window.
            settingsShown = Shown("MainWindow");
            EXPECT_EQ(dialog_.result, 0) << "the request is the player's Quit";
            EXPECT_TRUE(dialog_.settingsLoopDone);
            EXPECT_FALSE(settingsShown);
            DisposeDialogView(view_);
            view_ = nullptr;
        }
    }
    EXPECT_EQ(gOuterHandlerCalls, 0) << "the dialog took the requests while it ran";
    for (int i = 0; i < 2; i++) {
        struct sigaction now = {};
        // With a null new action the call only reads the current handler. The original is put back
        // after the check, so later tests do not inherit OuterHandler.
        sigaction(signals[i], nullptr, &now);
        EXPECT_EQ(now.sa_handler, &OuterHandler) << "the earlier handler is back";
        sigaction(signals[i], &saved[i], nullptr);
    }
}
