#include "launcher/ui/gtk_windows.h"

#include <cstdio>

#include "launcher/ui/gtk_display.h"
#include "launcher/ui/splash_dialog.h"
#include "launcher/version_check.h"

int GtkLauncherWindows::RunSplash(CUpgradeApp& app) {
    if (!LauncherDisplayOpen()) return kDialogNotCreated;
    ClientVersionCheck check(app, files_, bridge_, VersionCheckSettingsIn(profiles_, files_.CurrentFolder()));
    return RunSplashDialog(check);
}

void GtkLauncherWindows::RunMainWindow(CUpgradeApp&) {
    std::fprintf(stderr, "Halvorn: the version check let the launcher start; the main window is not built yet\n");
}
