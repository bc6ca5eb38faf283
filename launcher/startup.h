// The launcher's start-up (the application object's InitInstance): socket library, single instance,
// command line, trace file, "-bql" flag, installation, firewall entries, the game-side API, then the
// splash dialog with the version check and the main window. Every facility comes in as a service.
#pragma once

#include <string>
#include <string_view>

#include "launcher/services.h"
#include "launcher/upgrade_app.h"

inline constexpr char kGameMutexName[] = "Global\\HV_GAME";
inline constexpr char kLauncherMutexName[] = "Global\\HV_LAUNCHER";
inline constexpr char kConnectConfigFile[] = "Connect.cfg";
inline constexpr char kTracerFileName[] = "eTracer.aes";
inline constexpr char kApplicationName[] = "Halvorn";

inline constexpr char kAlreadyRunningText[] = "Halvorn is already running, so shutting down the client.";
inline constexpr char kNoInstallationText[] = "Could not find Halvorn Vesped Installation files";
inline constexpr char kTPVInitText[] = "Error to Initialize TPV";
inline constexpr char kTPVMissingText[] = "Error to find TPV Module";
inline constexpr char kSocketInitText[] = "Failed to initializing windows socket.";

inline constexpr uint32_t kLauncherLocale = 0x300;
inline constexpr uint32_t kLauncherRegion = 600;

// The firewall's two lists of authorized programs, domain profile first.
inline constexpr std::string_view kFirewallListKeys[] = {
    "SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\DomainProfile\\AuthorizedApplications\\List",
    "SYSTEM\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile\\AuthorizedApplications\\List",
};

struct StartupServices {
    LauncherSockets& sockets;
    InstanceObjects& instances;
    ProfileStore& profiles;
    RegistryStore& registry;
    LauncherFiles& files;
    LauncherBridge& bridge;
    MessagePresenter& messages;
    LauncherWindows& windows;
};

enum class StartupEnd {
    MainWindowClosed,    // the main window ran (the splash said go on, or could not be shown)
    SplashCancelled,     // the version check ended the launcher with a patch handed on, or was closed
    VersionCheckFailed,  // the version check ended the launcher for a failure and said so
    GameNotStarted,      // the start button's game did not start
    Failed,              // a start-up step failed and said so
};

// The bridge failure of steps 8 and 9: the step's text, then the library and the loader's words.
std::string BridgeFailureText(const LauncherBridge& bridge);

// Runs the whole start-up for the process arguments `args` (program first).
StartupEnd RunStartup(CUpgradeApp& app, std::vector<std::string> args, const StartupServices& services);

// "Connect.cfg" [MutexSetup] MutexEnable, in `folder`: false only for a value of 0.
bool IsMutexCheckEnabled(ProfileStore& profiles, const std::string& folder);

// The firewall entry text of a program: "<path>:*:Enabled:<file name>"; "" for a path without a
// folder, which gets no entry.
std::string FirewallEntryText(std::string_view programPath);

// Enters the program in both firewall lists; keys that do not open are skipped.
void AddFirewallAuthorizedApplication(RegistryStore& registry, std::string_view programPath);
