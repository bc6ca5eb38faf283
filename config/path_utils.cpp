/*
 * Finds the folders and files the program works with, and holds small helpers for the registry,
 * text conversion, versions, checksums and error texts. Program paths come from a replaceable
 * source. The folder functions build on each other: the report folder lies in the region folder,
 * which lies in the shared folder, and the locale manager decides whether that is a common folder
 * or the program's own. Most results come through an output parameter that counts only when the
 * function returns true.
 */
#include "config/path_utils.h"

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>

#include "config/locale_manager.h"
#include "config/text_parse.h"
#include "infra/adler32.h"
#include "infra/constants.h"
#include "infra/xml_connector.h"
#include "platform/file_io.h"
#include "platform/input_file.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/system_error.h"
#include "platform/system_sources.h"
#include "platform/text.h"

std::u16string ProgramPathSource::OwnProgram() { return plat::Widen(plat::ExecutablePath()); }
std::u16string ProgramPathSource::ModuleOf(const void* address) { return plat::Widen(plat::ModulePath(address)); }
std::u16string ProgramPathSource::ParentProgram() { return plat::Widen(plat::ParentProcessExecutablePath()); }

namespace {

std::atomic<ProgramPathSource*> installedSource{nullptr};

// The platform source serves whenever none is installed. The acquire load pairs with the release
// store in SetProgramPathSource, so another thread sees the installed object fully built.
ProgramPathSource& Source() {
    static ProgramPathSource platformSource;
    ProgramPathSource* source = installedSource.load(std::memory_order_acquire);
    return source != nullptr ? *source : platformSource;
}

constexpr std::u16string_view kTpvWord = u"TPV";
constexpr std::u16string_view kTpvProgram = u"TPV";  // "TPV.exe" elsewhere; programs carry no suffix here
constexpr std::u16string_view kPlugInVersionPath = u"/brastelplug/install/version.xml";

// `path` when it fits a path buffer, with `fileName` joined to its folder when given; else empty.
bool FinishProgramPath(std::u16string& out, std::u16string path, const char16_t* fileName) {
    out.clear();
    // A path that is too long is refused, not cut, since a shortened path could name another file.
    if (path.empty() || path.size() >= plat::kMaxPath) return false;
    if (fileName != nullptr) {
        // The last component is replaced: "/opt/app/tool" with "data.xml" becomes
        // "/opt/app/data.xml".
        if (!plat::PathRemoveFileSpec(path) || !plat::PathAppend(path, fileName)) return false;
    }
    out = std::move(path);
    return true;
}

bool ProgramFolder(std::u16string& out) {
    if (!GetModuleFilePath(out)) return false;
    plat::PathRemoveFileSpec(out);
    return !out.empty();
}

bool Exists(const std::u16string& path) { return plat::FileExists(plat::Narrow(path)); }

}  // namespace

// Only the pointer is kept, so the source must outlive its use; null brings back the platform
// source.
void SetProgramPathSource(ProgramPathSource* source) { installedSource.store(source, std::memory_order_release); }

// With a null module the path is that of the running program, otherwise that of the module
// containing the address.
bool GetModuleFilePath(std::u16string& out, const void* module, const char16_t* fileName) {
    return FinishProgramPath(out, module == nullptr ? Source().OwnProgram() : Source().ModuleOf(module), fileName);
}

bool GetParentProcessFilePath(std::u16string& out, const char16_t* fileName) {
    return FinishProgramPath(out, Source().ParentProgram(), fileName);
}

bool ReadRegistryString(std::u16string_view keyPath, std::u16string_view valueName, std::u16string& out) {
    const auto key = plat::RegKey::Open(plat::RegHive::LocalMachine, keyPath);
    if (!key) return false;
    // Read into a local first, so that the caller's text stays unchanged when the value is missing
    // or too long.
    std::u16string value;
    if (key->ReadString(valueName, value) != plat::RegResult::Ok || value.size() >= plat::kMaxPath) return false;
    out = std::move(value);
    return true;
}

bool WriteRegistryValue(plat::RegHive hive, std::u16string_view keyPath, std::u16string_view valueName,
                        std::u16string_view text) {
    const auto key = plat::RegKey::Create(hive, keyPath);
    return key && key->WriteString(valueName, text) == plat::RegResult::Ok;
}

bool WriteRegistryValue(plat::RegHive hive, std::u16string_view keyPath, std::u16string_view valueName,
                        uint32_t number) {
    const auto key = plat::RegKey::Create(hive, keyPath);
    return key && key->WriteU32(valueName, number) == plat::RegResult::Ok;
}

bool GetProgramFilesFolder(std::u16string& out, bool create) {
    const std::string folder = plat::KnownFolderPath(plat::KnownFolder::ProgramFiles);
    if (!folder.empty()) {
        out = plat::Widen(folder);
        return true;
    }
    // No fixed "C:\Program Files" here: a relative stand-in would land in the current folder.
    if (!ReadRegistryString(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", u"ProgramFilesDir", out)) return false;
    return create ? CreateDirectoryTree(out) : true;
}

bool GetCommonAppDataFolder(std::u16string& out, bool /*create: the platform creates known folders*/) {
    const std::string folder = plat::KnownFolderPath(plat::KnownFolder::CommonAppData);
    if (folder.empty()) return false;
    out = plat::Widen(folder);
    return true;
}

// In shared mode a folder recorded in the registry comes first, then one named after the locale's
// display name under the common application data. Otherwise it is the program's own folder.
bool GetSharedFolder(std::u16string& out, bool create) {
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    if (locales.UsesSharedFolder()) {
        const std::u16string& display = locales.GetDisplayName(locales.GetCurrentLocale());
        if (!ReadRegistryString(u"SOFTWARE\\" + display + u"\\Shared", u"", out)) {
            if (!GetCommonAppDataFolder(out, create) || !plat::PathAppend(out, display)) {
                out.clear();
                return false;
            }
        }
    } else if (!ProgramFolder(out)) {
        return false;
    }
    return create ? CreateDirectoryTree(out) : true;
}

// The region's subfolder is added only in shared mode; otherwise the result equals the shared
// folder. The output may already hold the parent folder when this returns false.
bool GetRegionFolder(std::u16string& out, bool create) {
    if (!GetSharedFolder(out, create)) return false;
    const CZTLocaleManager& locales = *CZTLocaleManager::GetInstance();
    if (locales.UsesSharedFolder() && !plat::PathAppend(out, locales.GetRegionInfo()->folderName)) return false;
    return create ? CreateDirectoryTree(out) : true;
}

bool GetReportFolder(std::u16string& out, bool create) {
    if (!GetRegionFolder(out, create) || !plat::PathAppend(out, u"ExData")) return false;
    return create ? CreateDirectoryTree(out) : true;
}

// Looks up the path without creating anything. Outside shared mode both values of fromProgram lead
// to the program's own folder.
bool GetTPVFolder(std::u16string& out, bool fromProgram) {
    if (fromProgram) return ProgramFolder(out);
    if (!GetSharedFolder(out, false)) return false;
    return !CZTLocaleManager::GetInstance()->UsesSharedFolder() || plat::PathAppend(out, kTpvWord);
}

// Tries two places. In shared mode these are TPV/TPV under the shared folder, then TPV beside the
// program; otherwise TPV beside the program, then TPV/TPV under the program's folder.
bool IsTPVExePresent() {
    const bool shared = CZTLocaleManager::GetInstance()->UsesSharedFolder();
    // Without a folder the candidates would be relative: never looked up in the current folder.
    std::u16string first;
    if (!GetSharedFolder(first, false)) first.clear();
    if (!first.empty()) {
        if (shared && !plat::PathAppend(first, kTpvWord)) first.clear();
        if (!first.empty() && plat::PathAppend(first, kTpvProgram) && Exists(first)) return true;
    }
    std::u16string second;
    if (shared) {
        if (!ProgramFolder(second)) return false;
    } else {
        if (first.empty()) return false;
        // The first candidate ends in the program name, so removing its last component gives back
        // the folder to search below.
        second = first;
        plat::PathRemoveFileSpec(second);
        if (!plat::PathAppend(second, kTpvWord)) return false;
    }
    return plat::PathAppend(second, kTpvProgram) && Exists(second);
}

bool CreateDirectoryTree(std::u16string_view path) {
    const auto canonical = plat::PathCanonicalize(config_text::Trim(path));
    if (!canonical) return false;
    // Trailing separators are removed, but a lone "/" stays, so the root is not reduced to an
    // empty path.
    std::u16string_view folder = config_text::Trim(*canonical);
    while (folder.size() > 1 && plat::IsPathSeparator(folder.back())) folder.remove_suffix(1);
    if (folder.empty()) return false;
    const std::string narrow = plat::Narrow(folder);
    if (plat::GetFileInfo(narrow)) return true;
    // Only a rooted path is built, never one that depends on the current folder.
    return plat::IsPathSeparator(folder.front()) && plat::MakeFolders(narrow);
}

// Everything but "false" and "0" counts as true, empty or unknown text included.
bool ParseBool(std::u16string_view text) {
    const std::u16string lower = config_text::TrimmedLower(text);
    return !(lower == u"false" || lower == u"0");
}

int32_t ParseInt(std::u16string_view text) {
    return static_cast<int32_t>(config_text::ScanInteger(text, false).low32);
}

// Keeps the low 16 bits of the parsed number: 65537 becomes 1 and -1 becomes 65535.
uint16_t ParseU16(std::u16string_view text) { return static_cast<uint16_t>(ParseInt(text)); }

std::u16string IntToText(int32_t value) { return plat::Widen(std::to_string(value)); }

uint64_t ParseDottedVersion(std::u16string_view text) {
    uint64_t parts[4] = {};
    int count = 0;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed without a dot after it. Empty
    // parts are skipped, so "1..2.3.4" still has four.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'.') continue;
        if (i > start) {
            if (count == 4) return 0;
            parts[count++] = static_cast<uint16_t>(ParseInt(text.substr(start, i - start)));
        }
        start = i + 1;
    }
    if (count != 4) return 0;
    return (parts[0] << 48) | (parts[1] << 32) | (parts[2] << 16) | parts[3];
}

namespace {

std::mutex plugInSiteLock;
// Returns a reference to the shared text, so callers must hold plugInSiteLock for as long as they
// use it.
std::u16string& PlugInSite() {
    static std::u16string site = quor::constants::kDefaultPlugInSite;
    return site;
}

}  // namespace

// The copy is made under the lock, so GetPlugInVersion can run its request without holding it.
std::u16string GetPlugInSite() {
    std::lock_guard guard(plugInSiteLock);
    return PlugInSite();
}

void SetPlugInSite(std::u16string_view site) {
    std::lock_guard guard(plugInSiteLock);
    PlugInSite() = site;
}

uint64_t GetPlugInVersion() {
    // Stays in place when the request fails, the root has another name or the attribute is empty;
    // the result is then 0.
    std::u16string version = u"0.0.0.0";
    CSimpleAjaxConnector connector;
    if (connector.RequestUrl(GetPlugInSite() + std::u16string(kPlugInVersionPath))) {
        const CSimpleXmlNode* root = connector.GetRoot();
        if (root != nullptr && root->GetName() == u"BrastelPlug" && !root->GetAttribute(u"Version").empty()) {
            version = root->GetAttribute(u"Version");
        }
    }
    return ParseDottedVersion(version);
}

uint32_t GetSystemCountryNumber(bool /*system: the process has one locale*/) {
    return static_cast<uint32_t>(ParseInt(plat::Widen(plat::CurrentSystemSources().Locale().countryCode)));
}

std::u16string GetServiceProgramName() { return u"Quorhost"; }
std::u16string GetClientLibraryName() { return u"libQuorlink.so"; }

// Gives the low 32 bits of the size, so a file of 4 GiB plus 5 bytes reports 5. A result of 0 may
// also mean that the file was not found.
uint32_t GetFileSize32(std::u16string_view path) {
    const auto info = plat::GetFileInfo(plat::Narrow(path));
    return info ? static_cast<uint32_t>(info->size) : 0;
}

uint32_t GetFileAdler32(std::u16string_view path) {
    plat::InputFile file;
    if (!file.Open(plat::Narrow(path))) return 0;
    constexpr std::size_t kPiece = 64 * 1024;
    const auto piece = std::make_unique<uint8_t[]>(kPiece);
    uint32_t sum = 0;
    std::size_t read = 0;
    // Each piece continues the sum of the one before, so the memory needed does not grow with the
    // file. A piece that is not full marks the end; a file of exactly 128 KiB takes a third read
    // of 0 bytes. An open or read error also gives 0.
    do {
        if (!file.Read(piece.get(), kPiece, read)) return 0;
        sum = Adler32Seed0(piece.get(), read, sum);
    } while (read == kPiece);
    return sum;  // an empty file sums to 0
}

std::u16string GetErrorText(uint32_t code) {
    // Larger codes would turn negative in the conversion to int, so they get an empty text.
    return code <= INT32_MAX ? plat::SystemErrorText(static_cast<int>(code)) : std::u16string();
}

std::u16string GetLastErrorText() { return GetErrorText(static_cast<uint32_t>(plat::LastSystemError())); }

bool IsWindows2000OrLater() { return true; }
