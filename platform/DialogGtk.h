// The settings dialog shown in GTK 3 windows built from our GtkBuilder file
// ("main.ui"): the settings window and the update window. The windows only
// show the dialog record's values and report the player's presses to it;
// the record decides (platform/DialogRecord.h).
//
// GTK shares the process with SDL 1.2: it is started only when the dialog is
// shown, never touches the locale, and its windows are gone from the X server
// before DisposeDialogView returns, so SDL's window opens on a clear screen.
#ifndef ZIBRO_PLATFORM_DIALOGGTK_H
#define ZIBRO_PLATFORM_DIALOGGTK_H

struct SettingsDialog;
struct DialogView;

// Starts GTK on the X display. False when there is no display ($DISPLAY
// unset or empty, or the server refuses us): then nothing is shown.
bool StartDialogToolkit();

// Builds both windows from uiFile, finds every control of the dialog's table
// by its id ("chec-54"), the tab control and its panes, the image view and the
// buttons ("cmd-Play"), shows the record's values and opens the pane the
// record selected. The image view shows imageFile, or stays empty when it
// cannot be read. Null, with a message on standard error, when the file or
// any of them is missing.
DialogView* CreateDialogView(SettingsDialog& dialog, const char* uiFile, const char* imageFile);
// Shows the update window first when showUpdate, then the settings window;
// each runs until a command ends its loop (Play, Quit; Download, Cancel).
void RunDialogViewModal(DialogView* view, bool showUpdate);
// Destroys the windows and waits until the X server has taken them away.
void DisposeDialogView(DialogView* view);

// An object of the built file by its id, or null (lets tests press buttons
// and read controls while the windows run).
void* DialogViewObject(DialogView* view, const char* id);

#endif
