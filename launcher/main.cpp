// Halvorn, the launcher: the start-up on this platform's services, the GTK dialogs when there is a
// display (messages on the standard error stream otherwise).
#include <string>
#include <vector>

#include "launcher/game_api_bridge.h"
#include "launcher/platform_services.h"
#include "launcher/startup.h"
#ifndef QUOR_LAUNCHER_NO_GUI
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/gtk_windows.h"
#include "launcher/ui/message_dialog.h"
#endif

#ifdef QUOR_LAUNCHER_NO_GUI
namespace {

// Built without the toolkit: no dialog can be shown, so the splash counts as not created and the
// main window as closed at once.
class NoWindows final : public LauncherWindows {
public:
    int RunSplash(CUpgradeApp&) override { return kDialogNotCreated; }
    void RunMainWindow(CUpgradeApp&) override {}
};

}  // namespace
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);  // as given, before the toolkit takes its options
    PlatformServiceSet machine;
    GameApiBridge bridge;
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
