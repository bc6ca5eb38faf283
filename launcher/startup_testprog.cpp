// A launcher process for the single-instance tests: the real start-up on this platform's services,
// with a game-side API that answers yes and dialogs that only report. Its "main window" prints
// "main window" and keeps the process (and so its mutexes) alive for up to 30 s, until killed.
// Messages go to the standard error stream. Exit code: 1 when the start-up failed, else 0.
#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/fake_services.h"
#include "launcher/platform_services.h"
#include "launcher/startup.h"

namespace {

class HoldingWindows final : public LauncherWindows {
public:
    int RunSplash(CUpgradeApp&) override { return IDOK; }
    void RunMainWindow(CUpgradeApp&) override {
        std::printf("main window\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
};

}  // namespace

int main(int argc, char** argv) {
    PlatformServiceSet machine;
    qlaunch::CallLog ignored;
    qlaunch::FakeBridge bridge(ignored);
    StderrMessages messages;
    HoldingWindows windows;
    CUpgradeApp app;
    const StartupEnd end =
        RunStartup(app, std::vector<std::string>(argv, argv + argc),
                   {machine.sockets, machine.instances, machine.profiles, machine.registry, machine.files, bridge,
                    messages, windows});
    return end == StartupEnd::Failed ? 1 : 0;
}
