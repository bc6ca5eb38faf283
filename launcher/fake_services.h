// Recording stand-ins for the launcher's services, for its tests and helper programs: each call
// appends a line to one shared log, so a test reads the whole start-up as the sequence of what it
// asked, and each fake can be told to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/services.h"
#include "launcher/upgrade_app.h"

namespace qlaunch {

using CallLog = std::vector<std::string>;

class FakeSockets final : public LauncherSockets {
public:
    explicit FakeSockets(CallLog& log) : log_(log) {}
    WinsockStart startup = WinsockStart::Started;
    bool socketSupport = true;
    WinsockStart Startup() override { return log_.push_back("WSAStartup"), startup; }
    void Cleanup() override { log_.push_back("WSACleanup"); }
    bool InitSocketSupport() override { return log_.push_back("AfxSocketInit"), socketSupport; }

private:
    CallLog& log_;
};

class FakeInstanceObjects final : public InstanceObjects {
public:
    explicit FakeInstanceObjects(CallLog& log) : log_(log) {}
    std::set<std::string> existing;  // names that already exist
    std::set<std::string> failing;   // names that cannot be created

    CreatedObject CreateMutex(std::string_view name, bool initialOwner) override {
        const std::string n(name);
        log_.push_back("CreateMutex " + n + (initialOwner ? " owned" : ""));
        if (failing.count(n)) return {};
        return {std::make_unique<Held>(log_, n), existing.count(n) != 0};
    }

private:
    struct Held final : HeldObject {
        Held(CallLog& log, std::string name) : log(log), name(std::move(name)) {}
        ~Held() override { log.push_back("CloseHandle " + name); }
        void Release() override { log.push_back("ReleaseMutex " + name); }
        CallLog& log;
        std::string name;
    };
    CallLog& log_;
};

class FakeProfiles final : public ProfileStore {
public:
    explicit FakeProfiles(CallLog& log) : log_(log) {}
    std::map<std::string, std::string> values;  // "<path>|<section>|<key>" -> value

    static std::string Key(std::string_view path, std::string_view section, std::string_view key) {
        return std::string(path) + "|" + std::string(section) + "|" + std::string(key);
    }
    uint32_t GetInt(std::string_view section, std::string_view key, int32_t def, const std::string& path) override {
        log_.push_back("GetInt " + std::string(key));
        auto it = values.find(Key(path, section, key));
        return it == values.end() ? static_cast<uint32_t>(def) : static_cast<uint32_t>(std::stoul(it->second));
    }
    std::string GetString(std::string_view section, std::string_view key, std::string_view def, std::size_t bytes,
                          const std::string& path) override {
        auto it = values.find(Key(path, section, key));
        std::string v = it == values.end() ? std::string(def) : it->second;
        return v.substr(0, bytes - 1);
    }
    bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                     const std::string& path) override {
        values[Key(path, section, key)] = std::string(value);
        return true;
    }
    // A file is there when it holds a value.
    bool HasFile(const std::string& path) override {
        const auto it = values.lower_bound(path + "|");
        return it != values.end() && it->first.starts_with(path + "|");
    }

private:
    CallLog& log_;
};

class FakeRegistry final : public RegistryStore {
public:
    explicit FakeRegistry(CallLog& log) : log_(log) {}
    bool keysOpen = true;
    std::map<std::string, std::string> values;  // "<key>|<name>" -> data

    bool SetMachineString(std::string_view key, std::string_view name, std::string_view value) override {
        const bool domain = key.find("DomainProfile") != std::string_view::npos;
        log_.push_back(std::string("Firewall ") + (domain ? "domain " : "standard ") + std::string(value) +
                       (keysOpen ? "" : " (key does not open)"));
        if (keysOpen) values[std::string(key) + "|" + std::string(name)] = std::string(value);
        return keysOpen;
    }

private:
    CallLog& log_;
};

class FakeFiles final : public LauncherFiles {
public:
    explicit FakeFiles(CallLog& log) : log_(log) {}
    std::string executable = "/opt/halvorn/Halvorn";
    std::string current = "/home/player";

    std::string ExecutablePath() override { return executable; }
    std::string CurrentFolder() override { return current; }
    std::vector<std::string> FindFiles(const std::string&, std::string_view) override { return {}; }
    bool DeleteFile(const std::string& path) override { return log_.push_back("DeleteFile " + path), true; }

private:
    CallLog& log_;
};

class FakeBridge final : public LauncherBridge {
public:
    explicit FakeBridge(CallLog& log) : log_(log) {}
    int patchOption = 1, localeAndRegion = 1, tpvInstalled = 1, patcher = 1;
    std::vector<TPVPatchRequest> patches;

    int SetPatchOption(uint32_t option) override {
        return log_.push_back("SetPatchOption " + std::to_string(option)), patchOption;
    }
    int SetLocaleAndRegion(uint32_t locale, uint32_t region) override {
        return log_.push_back("SetLocaleAndRegion " + std::to_string(locale) + " " + std::to_string(region)),
               localeAndRegion;
    }
    int IsTPVInstalled() override { return log_.push_back("IsTPVInstalled"), tpvInstalled; }
    int ExecuteTPVPatcher(const TPVPatchRequest& r) override {
        log_.push_back("ExecuteTPVPatcher " + r.patchUrl);
        patches.push_back(r);
        return patcher;
    }

private:
    CallLog& log_;
};

class FakeMessages final : public MessagePresenter {
public:
    explicit FakeMessages(CallLog& log) : log_(log) {}
    std::vector<LauncherMessage> shown;
    bool answer = true;  // to every question
    void Show(const LauncherMessage& m) override {
        log_.push_back("Message " + m.caption + ": " + m.text);
        shown.push_back(m);
    }
    bool AskYesNo(const LauncherMessage& m) override {
        log_.push_back("Question " + m.caption + ": " + m.text);
        shown.push_back(m);
        return answer;
    }

private:
    CallLog& log_;
};

class FakeShell final : public LauncherShell {
public:
    explicit FakeShell(CallLog& log) : log_(log) {}
    std::vector<std::string> opened;
    bool opens = true;  // false: as without an opener
    bool OpenUrl(const std::string& url) override {
        log_.push_back("OpenUrl " + url);
        if (opens) opened.push_back(url);
        return opens;
    }

private:
    CallLog& log_;
};

class FakeWindows final : public LauncherWindows {
public:
    explicit FakeWindows(CallLog& log) : log_(log) {}
    int splashResult = IDOK;
    int RunSplash(CUpgradeApp&) override { return log_.push_back("Splash"), splashResult; }
    void RunMainWindow(CUpgradeApp&) override { log_.push_back("MainWindow"); }

private:
    CallLog& log_;
};

}  // namespace qlaunch
