// Halvorn, the launcher: the start-up on this platform's services, the GTK dialogs when there is a
// display (messages on the standard error stream otherwise).
#include <string>
#include <vector>

#include "launcher/platform_services.h"
#include "launcher/startup.h"
#ifndef QUOR_LAUNCHER_NO_GUI
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/gtk_windows.h"
#include "launcher/ui/message_dialog.h"
#endif

namespace {

// SEAM: the game-side client API (gameapi/) has not landed yet. Until it does, every call answers
// as a bridge that cannot be reached, so the start-up ends at its first API step with
// "Error to Initialize TPV". Bind CZTCOClientObject here once gameapi/ is on main.
class UnboundGameApiBridge final : public LauncherBridge {
public:
    int SetPatchOption(uint32_t) override { return 0; }
    int SetLocaleAndRegion(uint32_t, uint32_t) override { return 0; }
    int IsTPVInstalled() override { return 0; }
    int ExecuteTPVPatcher(const TPVPatchRequest&) override { return 0; }
};

#ifdef QUOR_LAUNCHER_NO_GUI
// Built without the toolkit: no dialog can be shown, so the splash counts as not created and the
// main window as closed at once.
class NoWindows final : public LauncherWindows {
public:
    int RunSplash(CUpgradeApp&) override { return kDialogNotCreated; }
    void RunMainWindow(CUpgradeApp&) override {}
};
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);  // as given, before the toolkit takes its options
    PlatformServiceSet machine;
    UnboundGameApiBridge bridge;
    StderrMessages consoleMessages;
#ifdef QUOR_LAUNCHER_NO_GUI
    (void)argc, (void)argv;
    MessagePresenter& messages = consoleMessages;
    NoWindows windows;
#else
    const bool display = OpenLauncherDisplay(&argc, &argv);
    GtkMessages dialogMessages;
    MessagePresenter& messages = display ? static_cast<MessagePresenter&>(dialogMessages) : consoleMessages;
    GtkLauncherWindows windows(machine.profiles, machine.files, bridge, machine.shell);
#endif

    CUpgradeApp app;
    const StartupEnd end = RunStartup(app, std::move(args),
                                      {machine.sockets, machine.instances, machine.profiles, machine.registry,
                                       machine.files, bridge, messages, windows});
    return end == StartupEnd::Failed ? 1 : 0;
}
