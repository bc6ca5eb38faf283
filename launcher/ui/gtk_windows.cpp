/*
 * Runs the splash and the main window, each on objects built for that one call.
 * OpenLauncherDisplay must have succeeded before, otherwise neither dialog is built.
 */
#include "launcher/ui/gtk_windows.h"

#include "launcher/ui/gtk_display.h"
#include "launcher/ui/main_window.h"
#include "launcher/ui/splash_dialog.h"
#include "launcher/upgrade_dlg.h"
#include "launcher/version_check.h"

int GtkLauncherWindows::RunSplash(CUpgradeApp& app) {
    if (!LauncherDisplayOpen()) return kDialogNotCreated;
    ClientVersionCheck check(app, files_, bridge_, VersionCheckSettingsIn(profiles_, files_.CurrentFolder()));
    return CDlgSplash(check).DoModal();
}

void GtkLauncherWindows::RunMainWindow(CUpgradeApp& app) {
    if (!LauncherDisplayOpen()) return;
    CUpgradeDlg dlg(app, {profiles_, files_, shell_});
    RunMainWindowDialog(dlg);
}
