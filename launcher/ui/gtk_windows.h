// The launcher's dialogs on GTK: the splash with the version check, then the main window.
#pragma once

#include "launcher/services.h"

class GtkLauncherWindows final : public LauncherWindows {
public:
    GtkLauncherWindows(ProfileStore& profiles, LauncherFiles& files, LauncherBridge& bridge, LauncherShell& shell)
        : profiles_(profiles), files_(files), bridge_(bridge), shell_(shell) {}
    // Not created (kDialogNotCreated) when there is no display.
    int RunSplash(CUpgradeApp& app) override;
    // Without a display there is no window to show, and it returns at once.
    void RunMainWindow(CUpgradeApp& app) override;

private:
    ProfileStore& profiles_;
    LauncherFiles& files_;
    LauncherBridge& bridge_;
    LauncherShell& shell_;
};
