/*
 * Puts the launcher's service interfaces on top of the platform library. Most methods only pass
 * their arguments on, widening text where the library wants wide strings. The parts with rules of
 * their own are the named mutex, whose ownership is tracked beside its handle, and the messages,
 * which are flattened to one line before they reach the standard error stream.
 */
#include "launcher/platform_services.h"

#include <cstdio>

#include "launcher/failure_notes.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/command_line.h"
#include "platform/ini_file.h"
#include "platform/known_folders.h"
#include "platform/named.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

class HeldMutex final : public HeldObject {
public:
    HeldMutex(std::unique_ptr<plat::NamedMutex> mutex, bool owned) : mutex_(std::move(mutex)), owned_(owned) {}
    // Unlocks while mutex_ is still there; the member is destroyed, and the mutex closed, only
    // after this body.
    ~HeldMutex() override { Release(); }
    // Clearing owned_ makes a second call harmless, so an explicit Release followed by the
    // destructor unlocks once. A holder that never owned the mutex unlocks nothing.
    void Release() override {
        if (owned_) mutex_->Unlock();
        owned_ = false;
    }

private:
    std::unique_ptr<plat::NamedMutex> mutex_;
    bool owned_;
};

}  // namespace

CreatedObject PlatformInstanceObjects::CreateMutex(std::string_view name, bool initialOwner) {
    plat::Opened<plat::NamedMutex> opened = plat::NamedMutex::CreateOrOpen(plat::Widen(name));
    CreatedObject created;
    // The caller sees a null handle with alreadyExisted false, so it must test the handle before
    // it reads the flag as "first instance".
    if (!opened.object) return created;
    created.alreadyExisted = opened.alreadyExisted();
    bool owned = false;
    // Creating and locking are two steps here. If another process opens and locks the mutex in
    // between, TryLock does not get it, and the result is an open handle without ownership.
    if (initialOwner && !created.alreadyExisted) {
        const auto r = opened.object->TryLock();
        // Abandoned means the last owner ended without unlocking; the lock has still passed to
        // this caller and must be released like any other.
        owned = r == plat::NamedMutex::LockResult::Acquired || r == plat::NamedMutex::LockResult::Abandoned;
    }
    created.handle = std::make_unique<HeldMutex>(std::move(opened.object), owned);
    return created;
}

uint32_t PlatformProfiles::GetInt(std::string_view section, std::string_view key, int32_t defaultValue,
                                  const std::string& path) {
    return plat::GetPrivateProfileInt(section, key, defaultValue, path);
}

std::string PlatformProfiles::GetString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                        std::size_t bufferBytes, const std::string& path) {
    return plat::GetPrivateProfileString(section, key, defaultValue, bufferBytes, path);
}

bool PlatformProfiles::WriteString(std::string_view section, std::string_view key, std::string_view value,
                                   const std::string& path) {
    return plat::WritePrivateProfileString(section, key, value, path);
}

bool PlatformProfiles::HasFile(const std::string& path) { return plat::FileExists(path); }

bool PlatformRegistry::SetMachineString(std::string_view keyPath, std::string_view name, std::string_view value) {
    const auto key = plat::RegKey::Create(plat::RegHive::LocalMachine, plat::Widen(keyPath));
    // False both when the key cannot be created or opened and when the write fails; callers cannot
    // tell the two apart.
    return key && key->WriteString(plat::Widen(name), plat::Widen(value)) == plat::RegResult::Ok;
}

std::string PlatformFiles::ExecutablePath() { return plat::ExecutablePath(); }
std::string PlatformFiles::CurrentFolder() { return plat::CurrentFolder(); }
std::vector<std::string> PlatformFiles::FindFiles(const std::string& folder, std::string_view pattern) {
    return plat::FindFiles(folder, pattern);
}
bool PlatformFiles::DeleteFile(const std::string& path) { return plat::RemoveFile(path); }

// Caption "Error" with text "a\r\nb" becomes "Error: a / b": the line feed turns into the
// separator and the carriage return is dropped, so a Windows line break does not count twice.
std::string MessageLine(const LauncherMessage& message) {
    std::string line = message.caption + ": ";
    for (const char c : message.text) {
        if (c == '\n') line += " / ";
        else if (c != '\r') line += c;
    }
    return line;
}

void WriteMessageLine(const LauncherMessage& message) { std::fprintf(stderr, "%s\n", MessageLine(message).c_str()); }

void StderrMessages::Show(const LauncherMessage& message) { WriteMessageLine(message); }

bool StderrMessages::AskYesNo(const LauncherMessage& question) {
    Show(question);
    return false;
}

bool PlatformShell::OpenUrl(const std::string& url) {
    // Each text stays one argument of the opener, whatever it holds.
    const auto line = plat::JoinCommandLine({plat::Widen(kUrlOpenerProgram), plat::Widen(url)});
    // True means that the opener process started, not that a page was shown. When the arguments
    // cannot be joined into a command line, nothing is started.
    return line && plat::StartProcess(*line, true).process.valid();
}
