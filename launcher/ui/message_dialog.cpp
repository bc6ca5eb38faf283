#include "launcher/ui/message_dialog.h"

#include <gtk/gtk.h>

void GtkMessages::Show(const LauncherMessage& message) {
    GtkWidget* dialog = gtk_message_dialog_new(owner_, owner_ ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                               message.icon == MessageIcon::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_OK, "%s", message.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), message.caption.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), owner_ ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
