// The launcher's services on this platform: named mutexes whose life ends with their holders, the
// profile reader and writer, the registry stand-in, files and folders. The socket library needs no
// start here, so its steps always succeed.
#pragma once

#include "launcher/services.h"

class PlatformSockets final : public LauncherSockets {
public:
    WinsockStart Startup() override { return WinsockStart::Started; }
    void Cleanup() override {}
    bool InitSocketSupport() override { return true; }
};

class PlatformInstanceObjects final : public InstanceObjects {
public:
    CreatedObject CreateMutex(std::string_view name, bool initialOwner) override;
};

class PlatformProfiles final : public ProfileStore {
public:
    uint32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue,
                    const std::string& path) override;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                          std::size_t bufferBytes, const std::string& path) override;
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     const std::string& path) override;
    bool HasFile(const std::string& path) override;
};

// The firewall lists live in the registry stand-in; a key that is missing is created, as the lists
// always exist where they are real.
class PlatformRegistry final : public RegistryStore {
public:
    bool SetMachineString(std::string_view keyPath, std::string_view name, std::string_view value) override;
};

class PlatformFiles final : public LauncherFiles {
public:
    std::string ExecutablePath() override;
    std::string CurrentFolder() override;
    std::vector<std::string> FindFiles(const std::string& folder, std::string_view pattern) override;
    bool DeleteFile(const std::string& path) override;
};

// A message as one line of the standard error stream: "<caption>: <text>", the text's line breaks
// as " / ". Every box writes it too, so a failure stays readable after its box is gone.
std::string MessageLine(const LauncherMessage& message);
void WriteMessageLine(const LauncherMessage& message);

// Messages as lines on the standard error stream, for a launcher that has no display; a question
// there cannot be answered and counts as No.
class StderrMessages final : public MessagePresenter {
public:
    void Show(const LauncherMessage& message) override;
    bool AskYesNo(const LauncherMessage& question) override;
};

// Web addresses open in the desktop's browser through xdg-open, started without a shell.
class PlatformShell final : public LauncherShell {
public:
    bool OpenUrl(const std::string& url) override;
};

// Every machine service of the start-up, for a program that runs on this platform.
struct PlatformServiceSet {
    PlatformSockets sockets;
    PlatformInstanceObjects instances;
    PlatformProfiles profiles;
    PlatformRegistry registry;
    PlatformFiles files;
    PlatformShell shell;
};
