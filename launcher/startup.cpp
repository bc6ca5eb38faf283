/*
 * Takes the launcher from process start to the close of its main window, one service call after
 * another, and stops at the first required step that fails. RunStartup drives the other functions
 * and leaves the mutexes, the command line and the paths in the CUpgradeApp. LocateInstallation
 * has to succeed before the firewall entries are made, since these use the paths it finds. Once
 * the socket library has been dealt with, each return goes through finish, which ends that library
 * if it is still in use.
 */
#include "launcher/startup.h"

#include "launcher/failure_notes.h"

namespace {

LauncherMessage ErrorMessage(std::string_view text) { return {"Error", std::string(text), MessageIcon::Error}; }

// Both mutexes, or the reason to stop: the game's mutex is only looked at (created, released at once
// and kept open so a game started later sees a launcher), the launcher's is held until exit.
bool TakeSingleInstance(CUpgradeApp& app, InstanceObjects& instances) {
    CreatedObject game = instances.CreateMutex(kGameMutexName, true);
    // A mutex that cannot be created counts as a running game. This is worked out before the move
    // below empties the handle.
    const bool gameRunning = !game.handle || game.alreadyExisted;
    if (game.handle) game.handle->Release();
    app.gameMutex = std::move(game.handle);
    if (gameRunning) return false;

    CreatedObject launcher = instances.CreateMutex(kLauncherMutexName, true);
    if (launcher.handle && !launcher.alreadyExisted) {
        app.launcherMutex = std::move(launcher.handle);
        return true;
    }
    if (launcher.handle) launcher.handle->Release();
    return false;
}

// The trace file lies beside the program; any failure is ignored.
void DeleteTracerFile(const std::string& executable, LauncherFiles& files) {
    const std::string folder = FolderOfPath(executable);
    if (!folder.empty()) files.DeleteFile(PathInFolder(folder, kTracerFileName));
}

}  // namespace

bool IsMutexCheckEnabled(ProfileStore& profiles, const std::string& folder) {
    // The default of 1 keeps the check on when the file, the section or the key is absent.
    return profiles.GetInt("MutexSetup", "MutexEnable", 1, PathInFolder(folder, kConnectConfigFile)) != 0;
}

std::string FirewallEntryText(std::string_view programPath) {
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string_view::npos) return {};
    return std::string(programPath) + ":*:Enabled:" + std::string(programPath.substr(slash + 1));
}

void AddFirewallAuthorizedApplication(RegistryStore& registry, std::string_view programPath) {
    const std::string entry = FirewallEntryText(programPath);
    if (entry.empty()) return;
    // The full path is the value's name, so a later start replaces the entry instead of adding
    // another.
    for (std::string_view key : kFirewallListKeys) registry.SetMachineString(key, programPath, entry);
}

std::string BridgeFailureText(const LauncherBridge& bridge) {
    const std::string why = bridge.LoadError();
    return why.empty() ? std::string(kTPVInitText) : std::string(kTPVInitText) + "\n" + why;
}

StartupEnd RunStartup(CUpgradeApp& app, std::vector<std::string> args, const StartupServices& s) {
    // The socket library is ended on every way out, but only when it was started as asked.
    bool winsockStarted = false;
    switch (s.sockets.Startup()) {
    case WinsockStart::Started: winsockStarted = true; break;
    // Ended at once, with winsockStarted left false so that finish does not end it a second time.
    case WinsockStart::OtherVersion: s.sockets.Cleanup(); break;
    case WinsockStart::Failed: break;
    }
    const auto finish = [&](StartupEnd end) {
        if (winsockStarted) s.sockets.Cleanup();
        return end;
    };
    const auto fail = [&](std::string_view text) {
        s.messages.Show(ErrorMessage(text));
        return finish(StartupEnd::Failed);
    };

    // With the check switched off TakeSingleInstance is not called, so neither mutex is created.
    if (IsMutexCheckEnabled(s.profiles, s.files.CurrentFolder()) && !TakeSingleInstance(app, s.instances))
        return fail(kAlreadyRunningText);

    app.StoreCommandLine(std::move(args));
    const std::string executable = s.files.ExecutablePath();
    DeleteTracerFile(executable, s.files);
    // Reads the text kept by StoreCommandLine, so it has to come after it.
    app.ScanBqlFlag();
    if (!app.LocateInstallation(executable)) return fail(kNoInstallationText);

    AddFirewallAuthorizedApplication(s.registry, app.launcherPath);
    AddFirewallAuthorizedApplication(s.registry, app.gamePath);

    if (s.bridge.SetPatchOption(0) == 0) return fail(BridgeFailureText(s.bridge));
    if (s.bridge.SetLocaleAndRegion(kLauncherLocale, kLauncherRegion) == 0) return fail(BridgeFailureText(s.bridge));
    if (s.bridge.IsTPVInstalled() == 0)
        return fail(WithNote(kTPVMissingText, MissingGameManagerNote(app.installFolder)));

    if (!s.sockets.InitSocketSupport()) {
        // Shown directly, because fail would give it the caption "Error" and the error icon.
        s.messages.Show({kApplicationName, kSocketInitText, MessageIcon::None});
        return finish(StartupEnd::Failed);
    }

    // Only IDCANCEL stops here; any other result, even kDialogNotCreated, goes on to the main
    // window.
    if (s.windows.RunSplash(app) == IDCANCEL)
        return finish(app.versionCheckFailed ? StartupEnd::VersionCheckFailed : StartupEnd::SplashCancelled);
    s.windows.RunMainWindow(app);
    return finish(app.gameStartFailed ? StartupEnd::GameNotStarted : StartupEnd::MainWindowClosed);
}
