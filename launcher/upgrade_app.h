// The launcher's one application object: the values the start-up works out and the later dialogs
// read (install folder, "-bql" flag, maintenance flag, command line), and the launcher's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/services.h"

// The file names of the two outside programs beside the launcher.
inline constexpr char kGameProgramName[] = "Engine";
inline constexpr char kRegisterProgramName[] = "DllRegister";

class CUpgradeApp {
public:
    CUpgradeApp() = default;
    ~CUpgradeApp();  // releases the launcher mutex
    CUpgradeApp(const CUpgradeApp&) = delete;
    CUpgradeApp& operator=(const CUpgradeApp&) = delete;

    std::string launcherPath;   // full path of the running program
    std::string gamePath;       // <install folder>/Engine
    std::string installFolder;  // the launcher's folder, no trailing separator
    std::unique_ptr<HeldObject> launcherMutex;
    std::unique_ptr<HeldObject> gameMutex;  // never closed before the process ends
    uint32_t bqlFlag = 0;
    uint32_t maintenanceFlag = 0;
    // Set when the version check ended the launcher for a failure (not for a patch handed on), and
    // when the start button's game did not start: the program's exit status tells them.
    uint32_t versionCheckFailed = 0;
    uint32_t gameStartFailed = 0;
    // The process's arguments, program first: the form the command line has on this platform.
    std::vector<std::string> arguments;
    // The whole command line as the system reports it: the arguments joined with single blanks.
    std::u16string commandLine;

    // Stores the command line of `args` (program first).
    void StoreCommandLine(std::vector<std::string> args);
    // The command line in the system ANSI code page.
    std::string NarrowCommandLine() const;
    // The launcher's own arguments, the program left out.
    std::vector<std::string> LauncherArguments() const;

    // Sets the "-bql" flag from the command line.
    void ScanBqlFlag();
    // Launcher path, install folder and game path from the program's path; true when both the
    // launcher path and the game path are known.
    bool LocateInstallation(const std::string& executablePath);
};

// The folder of a path, without a trailing separator ("/" for a file in the root); "" when the path
// names no folder.
std::string FolderOfPath(const std::string& path);

// `name` in `folder` ("/" joins them once).
std::string PathInFolder(const std::string& folder, std::string_view name);

// The blank-separated tokens of a command line (only the blank separates; runs of blanks give no
// empty tokens).
std::vector<std::string_view> CommandLineTokens(std::string_view commandLine);
