/*
 * Reports leftover crash dumps and log files to the login server and carries out its answers. An
 * announcement sends only facts about a file and leaves it on disk; the server's packet later
 * names the file again and asks for its upload or deletion. Nothing is remembered between the two
 * steps, so the name in the answer is checked again and the facts are read anew from the file, its
 * name and the system. An accepted answer of either kind ends by removing the file, even when the
 * upload could not be made, so the same report does not come up at each login.
 */
#include "service/net/crash_reports.h"

#include <cstdio>
#include <iterator>
#include <vector>

#include "config/log_report_manager.h"
#include "config/path_utils.h"
#include "infra/gzip_file.h"
#include "platform/crash_dump.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/system_sources.h"
#include "platform/text.h"

namespace {

constexpr char kDumpPattern[] = "BQD*.dmp";
constexpr char kLogPattern[] = "BQL*.log";
constexpr char16_t kBrowserKey[] = u"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr char16_t kNoDumpsKey[] =
    u"Software\\Brastel\\BrastelPlug\\{5C1E7A22-94B0-4D1F-8E37-2B6A90C4D1E8}\\NoCheckException";
constexpr char16_t kNoLogsKey[] = u"Software\\Brastel\\BrastelPlug\\NoCheckLogReport";
// The kind byte of both report packets: 0 and 3 go to the server, 1 and 2 are its answers. The
// handlers ignore an incoming 0 or 3.
constexpr uint8_t kAnnounce = 0, kWanted = 1, kDelete = 2, kUpload = 3;

// Rows (major, minor, platform); the index of the first equal row is the OS class.
constexpr uint32_t kOsClasses[][3] = {{4, 0, 1},  {4, 0, 1},  {4, 0, 1}, {4, 10, 1}, {4, 90, 1}, {4, 51, 1},
                                      {4, 0, 2},  {5, 0, 2},  {5, 1, 2}, {5, 2, 2},  {6, 0, 2}};

// Windows 5.1 on platform 2 gives 8, the index of its row. A release without a row, such as 6.1,
// gives 0, the same as 4.0 on platform 1.
uint32_t OsClass(uint32_t major, uint32_t minor, uint32_t platform) {
    for (uint32_t i = 0; i < std::size(kOsClasses); ++i)
        if (kOsClasses[i][0] == major && kOsClasses[i][1] == minor && kOsClasses[i][2] == platform) return i;
    return 0;
}

// The numbers match the third column of kOsClasses; the default 0 is in no row, so such a system
// ends up in class 0.
uint32_t PlatformId(plat::OsFacts::Family family) {
    switch (family) {
        case plat::OsFacts::Family::WindowsNt: return 2;
        case plat::OsFacts::Family::Windows9x: return 1;
        default: return 0;
    }
}

// The numbers of a report file's name: "<3 letters>%u_%u_%016I64X" (dumps) or "<3 letters>_%u_%u_%016I64X" (logs).
struct NameFields {
    uint32_t first = 0, second = 0;
    uint64_t version = 0;
};

// `format` must hold two %u and one %llx conversion, in that order. Fields after the first
// mismatch stay 0, and text after the third number is ignored:
// "BQD2_1_0000000000000001_00000001.dmp" gives 2, 1 and 1.
NameFields ParseName(const std::string& name, const char* format) {
    NameFields f;
    unsigned first = 0, second = 0;
    unsigned long long version = 0;
    if (std::sscanf(name.c_str(), format, &first, &second, &version) >= 1) {
        f.first = first;
        f.second = second;
        f.version = version;
    }
    return f;
}

// A time of 0 means the file's information could not be read; the packet is sent all the same.
uint64_t CreationTime(const std::string& path) {
    const auto info = plat::GetFileInfo(path);
    return info ? info->creationTime : 0;
}

bool ReadUpTo(const std::string& path, std::size_t most, std::vector<uint8_t>& out) {
    return plat::ReadWholeFile(path, out, most) == plat::FileResult::Ok;
}

// Fills only what ReadDumpInfo leaves to its caller. The first number of the name is not sent, and
// the second is cut to its low byte.
void DumpNameFields(const std::string& name, CDumpFacts& facts) {
    const NameFields f = ParseName(name, "BQD%u_%u_%16llX");
    facts.nameNumber = uint8_t(f.second);
    facts.nameKey = f.version;
    facts.systemByte = GetIEVersionClass();
}

}  // namespace

std::optional<std::string> ReportFolder(bool create) {
    std::u16string folder;
    if (!GetReportFolder(folder, create)) return std::nullopt;
    return plat::Narrow(folder);
}

bool ReadDumpInfo(const std::string& path, CDumpFacts& facts) {
    const auto dump = plat::ReadCrashDump(path);
    if (!dump) return false;
    uint32_t major = dump->system.osMajor, minor = dump->system.osMinor, build = dump->system.osBuild,
             platform = dump->system.osPlatform;
    uint16_t spMajor = 0, spMinor = 0;
    // The running system's own answer replaces the release stored in the dump, which serves only
    // as the fallback; service pack numbers stay 0 in that case. The processor fields below come
    // from the dump either way.
    if (const auto os = plat::CurrentSystemSources().Os()) {
        major = os->major;
        minor = os->minor;
        build = 0;  // the system names no build number apart from its release
        platform = PlatformId(os->family);
        spMajor = os->servicePackMajor;
        spMinor = os->servicePackMinor;
    }
    facts.firstValues[0] = major;
    facts.firstValues[1] = minor;
    facts.firstValues[2] = build;
    facts.firstValues[3] = platform;
    facts.firstWords[0] = spMajor;
    facts.firstWords[1] = spMinor;
    facts.middleValue = OsClass(major, minor, platform);
    facts.secondWords[0] = dump->system.processorArchitecture;
    facts.secondWords[1] = dump->system.processorLevel;
    // The packet's words hold 32-bit addresses: 64-bit ones travel as their low half.
    facts.lastValues[0] = uint32_t(dump->instructionPointer);
    // Slot 0 holds the fault address, so return address i goes to slot i + 1 and lastValues needs
    // one slot more than kCrashReturnAddresses.
    for (std::size_t i = 0; i < plat::kCrashReturnAddresses; ++i)
        facts.lastValues[i + 1] = uint32_t(dump->returnAddresses[i]);
    return true;
}

uint8_t IEVersionClass(const std::optional<std::u16string>& version) {
    if (!version) return 0;
    unsigned major = 0, minor = 0, build = 0, revision = 0;
    char tail = 0;
    // The extra %c catches text after the fourth number: "8.0.6001.18702x" converts five items and
    // "8.0.6001" only three, so both fail the test for exactly four.
    if (std::sscanf(plat::Narrow(*version).c_str(), "%u.%u.%u.%u%c", &major, &minor, &build, &revision, &tail) != 4)
        return 1;
    if (major >= 7) return 6;
    if (major == 6) return 5;
    if (major == 5) return minor < 5 ? 3 : 4;
    if (major == 4) return 2;
    return 1;
}

uint8_t GetIEVersionClass() {
    const auto key = plat::RegKey::Open(plat::RegHive::LocalMachine, kBrowserKey);
    if (!key) return IEVersionClass(std::nullopt);
    std::u16string version;
    // A key without a readable version must not look like a missing key: the emptied text fails to
    // parse and gives class 1, while no key gives 0.
    if (key->ReadString(u"Version", version) != plat::RegResult::Ok) version.clear();
    return IEVersionClass(version);
}

bool IsReportFileName(std::u16string_view name, std::string_view pattern) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Both kinds of separator are refused because the name is appended to the folder path. A zero
    // character would end the name early wherever it is read as a C string, after the pattern had
    // matched the whole of it.
    for (char16_t c : name)
        if (plat::IsPathSeparator(c) || c == 0) return false;
    return plat::MatchesFilePattern(plat::Narrow(name), pattern);
}

void CrashReports::AnnounceAll() {
    // The mere existence of the key opts the user out; no value in it is read.
    if (!plat::RegKey::Open(plat::RegHive::CurrentUser, kNoDumpsKey)) SendPendingDumps();
    if (!plat::RegKey::Open(plat::RegHive::CurrentUser, kNoLogsKey)) SendPendingLogs();
}

void CrashReports::SendPendingDumps() {
    for (const std::string& name : plat::FindFiles(folder_, kDumpPattern)) {
        const std::string path = PathOf(name);
        if (!plat::FileExists(path)) continue;  // plain files only
        auto* packet = new CExceptionDataPacket;
        packet->kind = kAnnounce;
        // Reading comes first because an unreadable dump has nothing to announce. It is deleted so
        // that the next login does not try it again, and the packet's reference is dropped on this
        // path too.
        if (!ReadDumpInfo(path, packet->facts)) {
            plat::RemoveFile(path);
            packet->Release();
            continue;
        }
        packet->fileName.Assign(plat::Widen(name));
        DumpNameFields(name, packet->facts);
        packet->facts.creationTime = CreationTime(path);
        send_.SendMainPacket(*packet);
        packet->Release();
    }
}

// Unlike dumps, logs are not opened here: everything announced comes from the name and the file's
// creation time. "BQL_1_3_0000000000000001_00000001.log" gives logNumber 1, logByte 3 and logKey
// 1.
void CrashReports::SendPendingLogs() {
    for (const std::string& name : plat::FindFiles(folder_, kLogPattern)) {
        const std::string path = PathOf(name);
        if (!plat::FileExists(path)) continue;
        const NameFields f = ParseName(name, "BQL_%u_%u_%16llX");
        auto* packet = new CLogReportPacket;
        packet->kind = kAnnounce;
        packet->logNumber = uint16_t(f.first);
        packet->fileName.Assign(plat::Widen(name));
        packet->logByte = uint8_t(f.second);
        packet->logKey = f.version;
        packet->time = CreationTime(path);
        send_.SendMainPacket(*packet);
        packet->Release();
    }
}

void CrashReports::OnExceptionDataPacket(const CExceptionDataPacket& packet) {
    const std::u16string name(packet.fileName.view());
    if (!IsReportFileName(name, kDumpPattern)) return;
    const std::string path = PathOf(plat::Narrow(name));
    if (packet.kind == kDelete) return void(plat::RemoveFile(path));
    if (packet.kind != kWanted) return;
    const std::string compressed = path + ".gz";
    auto* upload = new CExceptionDataPacket;
    upload->kind = kUpload;
    // The order matters: a missing or unreadable dump fails in ReadDumpInfo, before any compressed
    // file is made. The size limit applies to the compressed bytes, so a dump larger than 0xE000
    // can still be sent if it shrinks enough.
    if (ReadDumpInfo(path, upload->facts) && GzipFile(path, compressed)) {
        if (ReadUpTo(compressed, kMostDumpUploadBytes, upload->content)) {
            DumpNameFields(plat::Narrow(name), upload->facts);
            upload->facts.creationTime = CreationTime(compressed);
            send_.SendMainPacket(*upload);
        }
        plat::RemoveFile(compressed);
    }
    upload->Release();
    plat::RemoveFile(path);  // whatever became of the upload
}

void CrashReports::OnLogReportPacket(const CLogReportPacket& packet) {
    const std::u16string name(packet.fileName.view());
    if (!IsReportFileName(name, kLogPattern)) return;
    const std::string path = PathOf(plat::Narrow(name));
    if (packet.kind == kDelete) {
        plat::RemoveFile(path);
        // The number comes from the server's packet, not from the file name, and the log is
        // disabled whether or not the file could be removed.
        CLogReportManager::GetInstance()->DisableLog(packet.logNumber);
        return;
    }
    if (packet.kind != kWanted || !plat::FileExists(path)) return;
    auto* upload = new CLogReportPacket;
    upload->kind = kUpload;
    // A log over the limit is not cut short: nothing is sent, and the file is still removed below.
    if (ReadUpTo(path, kMostLogUploadBytes, upload->content)) {
        const NameFields f = ParseName(plat::Narrow(name), "BQL_%u_%u_%16llX");
        upload->logNumber = uint16_t(f.first);
        upload->logByte = uint8_t(f.second);
        upload->logKey = f.version;
        upload->time = CreationTime(path);
        send_.SendMainPacket(*upload);
    }
    upload->Release();
    plat::RemoveFile(path);
}
