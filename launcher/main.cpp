// Halvorn, the launcher: the start-up on this platform's services, the GTK dialogs when there is a
// display (messages on the standard error stream otherwise).
#include <string>
#include <vector>

#include "launcher/platform_services.h"
#include "launcher/startup.h"
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/gtk_windows.h"
#include "launcher/ui/message_dialog.h"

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

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);  // as given, before the toolkit takes its options
    const bool display = OpenLauncherDisplay(&argc, &argv);

    PlatformServiceSet machine;
    UnboundGameApiBridge bridge;
    GtkMessages dialogMessages;
    StderrMessages consoleMessages;
    MessagePresenter& messages = display ? static_cast<MessagePresenter&>(dialogMessages) : consoleMessages;
    GtkLauncherWindows windows(machine.profiles, machine.files, bridge);

    CUpgradeApp app;
    const StartupEnd end = RunStartup(app, std::move(args),
                                      {machine.sockets, machine.instances, machine.profiles, machine.registry,
                                       machine.files, bridge, messages, windows});
    return end == StartupEnd::Failed ? 1 : 0;
}
