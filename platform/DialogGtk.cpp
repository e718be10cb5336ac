#include "platform/DialogGtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DialogRecord.h"

namespace {

// The buttons of each window and the command each one sends.
const char* const kSettingsCommands[] = {"Play", "quit", "Webs"};
const char* const kUpdateCommands[] = {"down", "canc"};

std::string ControlId(const DialogControlName& name) {
    return std::string(name.signature) + "-" + std::to_string(name.id);
}

// A command to the dialog's logic, when it listens.
void Report(SettingsDialog& dialog, uint32_t command) {
    if (dialog.onCommand) dialog.onCommand(dialog, command);
}

}  // namespace

struct DialogView {
    SettingsDialog* dialog = nullptr;
    GtkBuilder* builder = nullptr;
    GtkWidget* settingsWindow = nullptr;
    GtkWidget* updateWindow = nullptr;
    GtkWidget* controls[kSettingsControlCount] = {};
    GtkNotebook* tabs = nullptr;
    GtkWidget* panes[kTabPaneCount] = {};
};

bool StartDialogToolkit() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    static bool prepared = false;
    if (!prepared) {
        // The game reads and writes its files with "C" number formats; GTK
        // would switch the whole process to the user's locale.
        gtk_disable_setlocale();
        // SDL 1.2 draws on X11: the dialog goes to the same server.
        gdk_set_allowed_backends("x11");
        // Without a session bus the accessibility bridge would try to start
        // one and make the player wait.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) setenv("NO_AT_BRIDGE", "1", 0);
        prepared = true;
    }
    return gtk_init_check(nullptr, nullptr);
}

namespace {

bool IsCheckBox(const DialogControlName& name) { return std::string(name.signature) == "chec"; }

// What each control shows, from the record.
void ShowValues(DialogView& view) {
    SettingsDialog& d = *view.dialog;
    GtkComboBoxText* resolution = GTK_COMBO_BOX_TEXT(view.controls[kControlResolution]);
    gtk_combo_box_text_remove_all(resolution);
    for (int item = 1; item <= d.resolutionItems; item++)
        gtk_combo_box_text_append_text(resolution, d.resolutionText[item].c_str());
    for (int c = 0; c < kSettingsControlCount; c++) {
        GtkWidget* w = view.controls[c];
        if (IsCheckBox(kSettingsControls[c])) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), d.value[c] != 0);
        } else {
            GtkComboBox* combo = GTK_COMBO_BOX(w);
            const int items = gtk_tree_model_iter_n_children(gtk_combo_box_get_model(combo), nullptr);
            // A stored value the menu has no item for shows no item.
            gtk_combo_box_set_active(combo, d.value[c] >= 1 && d.value[c] <= items ? d.value[c] - 1 : -1);
        }
    }
}

// The player's choices back into the record. A control the player left alone
// keeps its value, even one the control cannot show (a detail level beyond the
// menu, a switch stored as 2).
void ReadValues(DialogView& view) {
    SettingsDialog& d = *view.dialog;
    for (int c = 0; c < kSettingsControlCount; c++) {
        GtkWidget* w = view.controls[c];
        if (IsCheckBox(kSettingsControls[c])) {
            const int on = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0;
            if (on != (d.value[c] != 0)) d.value[c] = on;
        } else {
            const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
            if (active >= 0) d.value[c] = active + 1;
        }
    }
}

// The panes follow the record: only the selected one takes input.
void ShowPanes(DialogView& view) {
    for (int k = 0; k < kTabPaneCount; k++) gtk_widget_set_sensitive(view.panes[k], view.dialog->paneVisible[k] != 0);
}

void OnCommand(GtkButton* button, gpointer data) {
    DialogView& view = *static_cast<DialogView*>(data);
    const auto command = static_cast<uint32_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "zibro-command")));
    ReadValues(view);
    Report(*view.dialog, command);
}

// Closing a window by its frame is its way out: Quit for the settings,
// Cancel for the update notice.
gboolean OnSettingsClosed(GtkWidget*, GdkEvent*, gpointer data) {
    DialogView& view = *static_cast<DialogView*>(data);
    ReadValues(view);
    Report(*view.dialog, FourCharCode("quit"));
    return TRUE;
}

gboolean OnUpdateClosed(GtkWidget*, GdkEvent*, gpointer data) {
    Report(*static_cast<DialogView*>(data)->dialog, FourCharCode("canc"));
    return TRUE;
}

void OnSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
    DialogView& view = *static_cast<DialogView*>(data);
    SettingsDialog& d = *view.dialog;
    if (d.onTab && d.onTab(d, kTabControl.id, static_cast<int>(page) + 1) == 0) ShowPanes(view);
}

bool BindCommands(DialogView& view, const char* const* commands, size_t count) {
    for (size_t i = 0; i < count; i++) {
        const std::string id = std::string("cmd-") + commands[i];
        GObject* button = gtk_builder_get_object(view.builder, id.c_str());
        if (!button || !GTK_IS_BUTTON(button)) {
            std::fprintf(stderr, "Couldn't find the button %s in main.ui\n", id.c_str());
            return false;
        }
        char code[5] = {};
        for (int k = 0; k < 4 && commands[i][k]; k++) code[k] = commands[i][k];
        g_object_set_data(button, "zibro-command", GUINT_TO_POINTER(FourCharCode(code)));
        g_signal_connect(button, "clicked", G_CALLBACK(OnCommand), &view);
    }
    return true;
}

// Finds every control and wires it; false (with a message) at the first one
// missing or of the wrong kind.
bool Bind(DialogView& view) {
    GtkBuilder* b = view.builder;
    for (int c = 0; c < kSettingsControlCount; c++) {
        const std::string id = ControlId(kSettingsControls[c]);
        GObject* o = gtk_builder_get_object(b, id.c_str());
        const bool fits = o && (IsCheckBox(kSettingsControls[c]) ? GTK_IS_TOGGLE_BUTTON(o) : GTK_IS_COMBO_BOX_TEXT(o));
        if (!fits) {
            std::fprintf(stderr, "Couldn't find the control %s in main.ui\n", id.c_str());
            return false;
        }
        view.controls[c] = GTK_WIDGET(o);
    }
    GObject* tabs = gtk_builder_get_object(b, ControlId(kTabControl).c_str());
    if (!tabs || !GTK_IS_NOTEBOOK(tabs) || gtk_notebook_get_n_pages(GTK_NOTEBOOK(tabs)) < kTabPaneCount) {
        std::fprintf(stderr, "Couldn't find the tab control %s in main.ui\n", ControlId(kTabControl).c_str());
        return false;
    }
    view.tabs = GTK_NOTEBOOK(tabs);
    for (int k = 0; k < kTabPaneCount; k++) {
        const std::string id = ControlId({kTabControl.signature, kTabPaneIds[k]});
        GObject* pane = gtk_builder_get_object(b, id.c_str());
        if (!pane || !GTK_IS_WIDGET(pane) || gtk_notebook_page_num(view.tabs, GTK_WIDGET(pane)) != k) {
            std::fprintf(stderr, "Couldn't find the tab pane %s in main.ui\n", id.c_str());
            return false;
        }
        view.panes[k] = GTK_WIDGET(pane);
    }
    GObject* image = gtk_builder_get_object(b, ControlId(kImageView).c_str());
    if (!image || !GTK_IS_IMAGE(image)) {
        std::fprintf(stderr, "Couldn't find the image view %s in main.ui\n", ControlId(kImageView).c_str());
        return false;
    }
    return BindCommands(view, kSettingsCommands, sizeof kSettingsCommands / sizeof *kSettingsCommands) &&
           BindCommands(view, kUpdateCommands, sizeof kUpdateCommands / sizeof *kUpdateCommands);
}

void SetDialogImage(DialogView& view, const char* imageFile) {
    GtkImage* image = GTK_IMAGE(gtk_builder_get_object(view.builder, ControlId(kImageView).c_str()));
    GdkPixbuf* picture = imageFile ? gdk_pixbuf_new_from_file(imageFile, nullptr) : nullptr;
    if (!picture) {
        gtk_image_clear(image);
        return;
    }
    gtk_image_set_from_pixbuf(image, picture);
    g_object_unref(picture);
}

// Every window the file made, whatever its id: a refused file leaves none.
void DestroyWindows(GtkBuilder* b) {
    GSList* objects = gtk_builder_get_objects(b);
    for (GSList* o = objects; o; o = o->next)
        if (GTK_IS_WINDOW(o->data) && gtk_widget_get_parent(GTK_WIDGET(o->data)) == nullptr)
            gtk_widget_destroy(GTK_WIDGET(o->data));
    g_slist_free(objects);
}

GtkWidget* Window(GtkBuilder* b, const char* id) {
    GObject* o = gtk_builder_get_object(b, id);
    return o && GTK_IS_WINDOW(o) ? GTK_WIDGET(o) : nullptr;
}

// Lets GTK hand every pending request to the X server and waits until the
// server has carried them out.
void Settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_sync(display);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void RunWindow(GtkWidget* window, const bool& done) {
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    while (!done) gtk_main_iteration();
    gtk_widget_hide(window);
}

}  // namespace

DialogView* CreateDialogView(SettingsDialog& dialog, const char* uiFile, const char* imageFile) {
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    GList* before = gtk_window_list_toplevels();
    if (!gtk_builder_add_from_file(builder, uiFile, &error)) {
        std::fprintf(stderr, "Couldn't connect to main.ui.\n%s\n", error ? error->message : "");
        if (error) g_error_free(error);
        // A file that broke half-way has made windows that the builder no
        // longer lists: every window that was not there before goes.
        // Held while we go: destroying one may take another with it.
        GList* after = gtk_window_list_toplevels();
        for (GList* w = after; w; w = w->next) g_object_ref(w->data);
        for (GList* w = after; w; w = w->next)
            if (!g_list_find(before, w->data)) gtk_widget_destroy(GTK_WIDGET(w->data));
        g_list_free_full(after, g_object_unref);
        g_list_free(before);
        g_object_unref(builder);
        Settle();
        return nullptr;
    }
    g_list_free(before);
    auto* view = new DialogView;
    view->dialog = &dialog;
    view->builder = builder;
    view->settingsWindow = Window(builder, "MainWindow");
    view->updateWindow = Window(builder, "UpdateWindow");
    bool built = true;
    if (!view->settingsWindow) {
        std::fprintf(stderr, "Couldn't get MainWindow from main.ui\n");
        built = false;
    } else if (!view->updateWindow) {
        std::fprintf(stderr, "Couldn't get UpdateWindow from main.ui\n");
        built = false;
    }
    if (!built || !Bind(*view)) {
        DisposeDialogView(view);
        return nullptr;
    }
    g_signal_connect(view->settingsWindow, "delete-event", G_CALLBACK(OnSettingsClosed), view);
    g_signal_connect(view->updateWindow, "delete-event", G_CALLBACK(OnUpdateClosed), view);
    SetDialogImage(*view, imageFile);
    // Without a web host the web site's button would do nothing: it says so.
    gtk_widget_set_sensitive(GTK_WIDGET(gtk_builder_get_object(builder, "cmd-Webs")), dialog.webSiteAvailable);
    ShowValues(*view);
    // A notebook only turns to a page that is shown.
    gtk_widget_show_all(GTK_WIDGET(view->tabs));
    gtk_notebook_set_current_page(view->tabs, dialog.currentTab - 1);
    g_signal_connect(view->tabs, "switch-page", G_CALLBACK(OnSwitchPage), view);
    ShowPanes(*view);
    return view;
}

namespace {

// While the windows wait for the player, a request to end the program (the
// session logging out, Ctrl-C in a terminal, kill) is the player's Quit. The
// game's usual handler only queues an event for a window that is not open
// yet, so without this the dialog would ignore it and never end.
class EndRequests {
public:
    explicit EndRequests(DialogView& view) : view_(view) {
        for (size_t i = 0; i < kCount; i++) {
            sigaction(kSignals[i], nullptr, &previous_[i]);
            sources_[i] = g_unix_signal_add(kSignals[i], &EndRequests::OnSignal, this);
        }
    }
    ~EndRequests() {
        for (size_t i = 0; i < kCount; i++) {
            if (sources_[i]) g_source_remove(sources_[i]);
            sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    EndRequests(const EndRequests&) = delete;
    EndRequests& operator=(const EndRequests&) = delete;

    bool requested() const { return requested_; }

private:
    static gboolean OnSignal(gpointer data) {
        auto& self = *static_cast<EndRequests*>(data);
        self.requested_ = true;
        SettingsDialog& d = *self.view_.dialog;
        if (!d.updateLoopDone) Report(d, FourCharCode("canc"));
        if (!d.settingsLoopDone) Report(d, FourCharCode("quit"));
        return G_SOURCE_CONTINUE;
    }

    static constexpr size_t kCount = 3;
    static constexpr int kSignals[kCount] = {SIGTERM, SIGINT, SIGHUP};
    DialogView& view_;
    guint sources_[kCount] = {};
    struct sigaction previous_[kCount] = {};
    bool requested_ = false;
};

}  // namespace

void RunDialogViewModal(DialogView* view, bool showUpdate) {
    if (!view) return;
    SettingsDialog& d = *view->dialog;
    EndRequests ends(*view);
    if (showUpdate) {
        d.updateLoopDone = false;
        RunWindow(view->updateWindow, d.updateLoopDone);
    }
    d.settingsLoopDone = false;
    if (ends.requested()) {
        Report(d, FourCharCode("quit"));
        return;
    }
    RunWindow(view->settingsWindow, d.settingsLoopDone);
}

void DisposeDialogView(DialogView* view) {
    if (!view) return;
    DestroyWindows(view->builder);
    g_object_unref(view->builder);
    delete view;
    Settle();
}

void* DialogViewObject(DialogView* view, const char* id) {
    return view ? gtk_builder_get_object(view->builder, id) : nullptr;
}
