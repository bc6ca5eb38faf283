/*
 * Opens GTK's display on the first call only; later calls return that first result and leave their
 * arguments alone.
 */
#include "launcher/ui/gtk_display.h"

#include <gtk/gtk.h>

namespace {
bool g_displayOpen = false;
}  // namespace

bool OpenLauncherDisplay(int* argc, char*** argv) {
    static const bool open = gtk_init_check(argc, argv) != FALSE;
    g_displayOpen = open;
    return open;
}

bool LauncherDisplayOpen() { return g_displayOpen; }

void DrainLauncherEvents() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}
