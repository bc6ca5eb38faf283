/*
 * Each message builds one GTK dialog, blocks in gtk_dialog_run's nested loop until it is answered,
 * then destroys it.
 */
#include "launcher/ui/message_dialog.h"

#include <gtk/gtk.h>

#include "launcher/platform_services.h"

namespace {

int Run(GtkWindow* owner, const LauncherMessage& message, GtkMessageType type, GtkButtonsType buttons) {
    // The text is passed as an argument to "%s", so a percent sign in it is shown and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type, buttons,
                                               "%s", message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

}  // namespace

void GtkMessages::Show(const LauncherMessage& message) {
    WriteMessageLine(message);
    Run(owner_, message, message.icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER, GTK_BUTTONS_OK);
}

bool GtkMessages::AskYesNo(const LauncherMessage& question) {
    // Closing the dialog without choosing gives another response code, so it counts as no.
    return Run(owner_, question, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
}
