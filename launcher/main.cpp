// Halvorn, the launcher: the start-up on this platform's services, the GTK dialogs when there is a
// display (messages on the standard error stream otherwise).
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/failure_notes.h"
#include "launcher/game_api_bridge.h"
#include "launcher/platform_services.h"
#include "launcher/startup.h"
#include "platform/program_options.h"
#ifndef QUOR_LAUNCHER_NO_GUI
#include "launcher/ui/gtk_display.h"
#include "launcher/ui/gtk_windows.h"
#include "launcher/ui/message_dialog.h"
#endif

namespace {

constexpr char kProgram[] = "Halvorn";
constexpr char kHelp[] =
    "usage: Halvorn [-bql] [/BrastelPP:<passport>] [/Server:<server code>] [ARGUMENT...]\n"
    "The launcher: checks the client version with the version service, shows its window and starts the\n"
    "game (\"Engine\" beside it) with its arguments. It needs a display and the bridge libQuorplay.so on\n"
    "the library path; its working folder holds \"Connect.cfg\" (the version service's host:\n"
    "[Settings] VersionServiceHost; without it no check is sent and the launcher ends with 2) and the\n"
    "language files (\"Language/Language.cfg\"; without it the language box offers nothing).\n"
    "The banner trusts the system's certificate authorities; QUOR_BANNER_CERTIFICATE may name one more\n"
    "certificate (PEM) that it trusts for its own sites, such as a loopback test site's.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 when the window closed, the game started or a patch went to the game manager;\n"
    "1 when a start-up step failed; 2 when the version check failed; 3 when the game did not start;\n"
    "4 when there is no display to show the windows on.\n";

constexpr int kExitVersionCheck = 2;
constexpr int kExitGameNotStarted = 3;
constexpr int kExitNoDisplay = 4;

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
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    std::vector<std::string> args(argv, argv + argc);  // as given, before the toolkit takes its options
    PlatformServiceSet machine;
    GameApiBridge bridge;
    StderrMessages consoleMessages;
#ifdef QUOR_LAUNCHER_NO_GUI
    (void)argc, (void)argv;
    const bool display = false;
    MessagePresenter& messages = consoleMessages;
    NoWindows windows;
#else
    const bool display = OpenLauncherDisplay(&argc, &argv);
    GtkMessages dialogMessages;
    MessagePresenter& messages = display ? static_cast<MessagePresenter&>(dialogMessages) : consoleMessages;
    GtkLauncherWindows windows(machine.profiles, machine.files, bridge, machine.shell);
#endif
    // The start-up's checks still run and tell their failures; the version check runs in the splash
    // and the game is started from the main window, so neither follows.
    if (!display) plat::ProgramFailure(kProgram, NoDisplayNote(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY")));

    CUpgradeApp app;
    const StartupEnd end = RunStartup(app, std::move(args),
                                      {machine.sockets, machine.instances, machine.profiles, machine.registry,
                                       machine.files, bridge, messages, windows});
    switch (end) {
        case StartupEnd::Failed: return plat::kExitFailure;
        case StartupEnd::VersionCheckFailed: return kExitVersionCheck;
        case StartupEnd::GameNotStarted: return kExitGameNotStarted;  // its box and line said why
        default: return display ? 0 : kExitNoDisplay;
    }
}
