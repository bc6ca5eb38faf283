/*
 * Puts a filter in front of GTK's event handling that swallows secondary-button events and
 * forwards the rest.
 */
#include "launcher/ui/mouse_hook.h"

#include <gtk/gtk.h>

namespace {

void Filter(GdkEvent* event, gpointer) {
    switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
        if (event->button.button == GDK_BUTTON_SECONDARY) return;
        break;
    default: break;
    }
    // With a handler of our own set, GTK sees an event only through this call.
    gtk_main_do_event(event);
}

}  // namespace

void InstallRightButtonFilter() {
    // The static's initialiser runs on the first call alone; later calls change nothing.
    static const bool installed = (gdk_event_handler_set(Filter, nullptr, nullptr), true);
    (void)installed;
}
