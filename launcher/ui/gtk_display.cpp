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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_LAUNCHER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_LAUNCHER_ASAN 1
#endif
#ifdef QUOR_LAUNCHER_ASAN
// The toolkit, its font and theme caches keep their allocations until exit by design; what leaks in
// our own code is still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libgdk_pixbuf\nleak:libharfbuzz\n"
           "leak:libgio-2.0.so\nleak:libX11.so\nleak:libatk\nleak:libepoxy\nleak:libdbus-1.so\n";
}
#endif
