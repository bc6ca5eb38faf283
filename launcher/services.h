// What the launcher asks of the machine and of its neighbours, one small interface per facility, so
// that the start-up, the version check and their tests can swap each of them. The real ones are in
// launcher/platform_services.h; the bridge to the game-side API is bound by the program (main.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CUpgradeApp;

// Dialog results as the start-up reads them.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int kDialogNotCreated = -1;

enum class WinsockStart { Started, OtherVersion, Failed };

// The socket library's start and end, and the dialog framework's socket support. Nothing needs
// starting on this platform; tests make them fail.
class LauncherSockets {
public:
    virtual ~LauncherSockets() = default;
    virtual WinsockStart Startup() = 0;  // asks for version 2.2
    virtual void Cleanup() = 0;
    virtual bool InitSocketSupport() = 0;
};

// A single-instance object that exists while a live process holds it.
class HeldObject {
public:
    virtual ~HeldObject() = default;  // closes it (an owned mutex is released first)
    virtual void Release() = 0;       // gives up ownership and keeps it open
};

struct CreatedObject {
    std::unique_ptr<HeldObject> handle;  // null when it could not be created or opened
    bool alreadyExisted = false;
};

class InstanceObjects {
public:
    virtual ~InstanceObjects() = default;
    // Creates the named mutex, or opens the live one of that name. Ownership is taken only by the
    // creator, as the Windows call grants it.
    virtual CreatedObject CreateMutex(std::string_view name, bool initialOwner) = 0;
};

// The eleven arguments of the game manager's patch hand-off, in the order of the game-side API.
struct TPVPatchRequest {
    uint32_t gameCode = 0;
    std::string patchUrl;
    std::string patchFolder;
    std::string patchCommand;
    uint32_t passOwnProcessId = 0;
    uint32_t smallPatch = 0;
    uint32_t fromHostFolder = 0;
    std::string sid;  // empty: passed as no text
    uint32_t modeSelector = 0;
    std::string position;  // empty: passed as no text
    uint32_t serviceNumber = 0;

    bool operator==(const TPVPatchRequest&) const = default;
};

// The four operations of the game-side client API that the launcher uses; each returns non-zero on
// success.
class LauncherBridge {
public:
    virtual ~LauncherBridge() = default;
    virtual int SetPatchOption(uint32_t option) = 0;
    virtual int SetLocaleAndRegion(uint32_t locale, uint32_t region) = 0;  // both error outputs null
    virtual int IsTPVInstalled() = 0;
    virtual int ExecuteTPVPatcher(const TPVPatchRequest& request) = 0;
    // Why the bridge library could not be had: its name and the loader's words ("" when it was).
    virtual std::string LoadError() const { return {}; }
};

// Profile (ini) files with the Windows rules; paths are full paths.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual uint32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue,
                            const std::string& path) = 0;
    // The value cut to what a buffer of `bufferBytes` holds beside its terminator.
    virtual std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                  std::size_t bufferBytes, const std::string& path) = 0;
    virtual bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                             const std::string& path) = 0;
    // True when the file at `path` is there (a missing one reads as all defaults).
    virtual bool HasFile(const std::string& path) = 0;
};

class RegistryStore {
public:
    virtual ~RegistryStore() = default;
    // Sets a string value in a key of HKEY_LOCAL_MACHINE; false when the key does not open.
    virtual bool SetMachineString(std::string_view keyPath, std::string_view name, std::string_view value) = 0;
};

class LauncherFiles {
public:
    virtual ~LauncherFiles() = default;
    virtual std::string ExecutablePath() = 0;  // "" when unknown
    virtual std::string CurrentFolder() = 0;
    virtual std::vector<std::string> FindFiles(const std::string& folder, std::string_view pattern) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
};

enum class MessageIcon { None, Error };

struct LauncherMessage {
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::Error;

    bool operator==(const LauncherMessage&) const = default;
};

// Shows a message and returns once the user has dismissed it.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual void Show(const LauncherMessage& message) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(const LauncherMessage& question) = 0;
};

// The desktop's shell: opens a web address in the user's browser, without waiting for it.
class LauncherShell {
public:
    virtual ~LauncherShell() = default;
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The launcher's two dialogs, each run modally.
class LauncherWindows {
public:
    virtual ~LauncherWindows() = default;
    // IDOK, IDCANCEL, or kDialogNotCreated.
    virtual int RunSplash(CUpgradeApp& app) = 0;
    virtual void RunMainWindow(CUpgradeApp& app) = 0;
};
