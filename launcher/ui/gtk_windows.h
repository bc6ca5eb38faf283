// The launcher's dialogs on GTK: the splash with the version check, and the place of the main window.
#pragma once

#include "launcher/services.h"

class GtkLauncherWindows final : public LauncherWindows {
public:
    GtkLauncherWindows(ProfileStore& profiles, LauncherFiles& files, LauncherBridge& bridge)
        : profiles_(profiles), files_(files), bridge_(bridge) {}

    // Not created (kDialogNotCreated) when there is no display.
    int RunSplash(CUpgradeApp& app) override;
    // The main window (banner, language box, start button) is not built yet: the start-up reaches
    // this point and the launcher ends here.
    void RunMainWindow(CUpgradeApp& app) override;

private:
    ProfileStore& profiles_;
    LauncherFiles& files_;
    LauncherBridge& bridge_;
};
