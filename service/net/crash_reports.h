// The crash dumps and log files of the report folder (the region folder's "ExData"), announced to
// the login server after a login and uploaded or deleted as the server answers (packets 40 and 43).
// Dumps travel gzip-compressed with the facts read from them, logs as they are. The server names a
// file by its bare name: one with a folder separator, "." or "..", or that is not named as a dump
// (or a log) is refused, so nothing outside those files is read or deleted.
//
// Service thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/net/main_packet_sender.h"
#include "service/net/packets/reports.h"

// The upload limits: a compressed dump and a log file above them are not sent.
inline constexpr std::size_t kMostDumpUploadBytes = 0xE000;
inline constexpr std::size_t kMostLogUploadBytes = 0x2900;

// The report folder, created when `create`; nothing when there is none.
std::optional<std::string> ReportFolder(bool create);

// The facts of a dump file (system, processor, fault address, return addresses); false for a file
// that is not a readable dump. The name fields and the creation time are the caller's.
bool ReadDumpInfo(const std::string& path, CDumpFacts& facts);

// The browser's version class from its registry version ("%u.%u.%u.%u"): 7 and up 6, 6 5, 5.0-5.4 3,
// 5.5 and up 4, 4 2, anything else or a text that does not parse 1, no key 0.
uint8_t IEVersionClass(const std::optional<std::u16string>& version);
uint8_t GetIEVersionClass();

// A bare file name of the report folder that matches `pattern` ("BQD*.dmp", "BQL*.log").
bool IsReportFileName(std::u16string_view name, std::string_view pattern);

class CrashReports {
public:
    // `folder`: the report folder; `send`: the main connection. Both outlive this.
    CrashReports(std::string folder, MainPacketSender& send) : folder_(std::move(folder)), send_(send) {}

    // After a login: the dumps, then the log files, each unless the user's opt-out key exists.
    void AnnounceAll();
    // Announces every dump (an unreadable one is deleted instead) and every log file.
    void SendPendingDumps();
    void SendPendingLogs();
    void OnExceptionDataPacket(const CExceptionDataPacket& packet);
    void OnLogReportPacket(const CLogReportPacket& packet);

private:
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
    MainPacketSender& send_;
};
