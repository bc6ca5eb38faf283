// Short in-memory logs: per log id a ring of the newest lines, at most 10240 bytes (two per UTF-16
// unit), dumped on request into a file of the "ExData" folder under the region folder. Logging
// never touches the disk.
//
// Line: "[MM/DD hh:mm:ss.mmm] <0x%04x> " (local time, the calling thread's id in lower-case hex),
// the caller's formatted text with the values of passwords and passports masked, then CR LF.
// Dump file: "BQL_%u_%u_%016I64X_%08X.log" of the id, the client kind, the version of the
// process's own program and the tick count (the next free tick when a dump of the same tick
// exists); its content the lines in order as UTF-16LE, no byte-order mark; owner-only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "infra/locks.h"
#include "platform/wide_format.h"
#include "serial/singleton.h"

// The owner's side of a log-report sync; the base does nothing.
class CLogReportHandler {
public:
    virtual void OnLogReportSync(uint16_t logId);
    virtual ~CLogReportHandler() = default;
};

class CLogReportManager : public Singleton<CLogReportManager> {
public:
    static constexpr uint32_t kRingBytes = 10240;
    static constexpr uint16_t kClientLogId = 1;
    static constexpr uint32_t kClientKindLibrary = 3;

    struct LogData {
        uint16_t id = 0;
        std::deque<std::u16string> lines;  // oldest first
        uint32_t total = 0;                // bytes of all lines
        uint32_t disabled = 0;
    };

    CLogReportManager();
    ~CLogReportManager() override;
    CLogReportManager(const CLogReportManager&) = delete;
    CLogReportManager& operator=(const CLogReportManager&) = delete;

    // Enters id 1 when it is absent.
    void RegisterLogData();
    // Client kind 3, then RegisterLogData.
    void InitClientLog();
    void SetClientKind(uint32_t kind);
    void SetHandler(CLogReportHandler* handler);
    CLogReportHandler* GetHandler() const;

    // Id 0 appends the line to every registered id that is not disabled; an unknown id is ignored.
    template <typename... Args>
    void Log(uint16_t id, std::u16string_view format, const Args&... args) {
        const plat::FormatArg list[] = {plat::FormatArg(args)..., plat::FormatArg()};
        LogArgs(id, format, std::span<const plat::FormatArg>(list, sizeof...(Args)));
    }
    void LogArgs(uint16_t id, std::u16string_view format, std::span<const plat::FormatArg> args);

    // Writes the id's lines to a new dump file and empties its ring. Nothing happens for an unknown,
    // disabled or empty id; when the folder or the file cannot be made, the lines stay.
    void DumpLog(uint16_t id);
    // Empties the id's ring for good: it takes no more lines and is never dumped.
    void DisableLog(uint16_t id);

    // A copy of the id's lines, oldest first (empty for an unknown id).
    std::vector<std::u16string> GetLines(uint16_t id) const;
    uint32_t GetTotal(uint16_t id) const;

private:
    static void Append(LogData& data, const std::u16string& line);

    uint32_t clientKind_ = 0;
    CLogReportHandler* handler_ = nullptr;  // the owner's; never called here
    std::map<uint16_t, std::shared_ptr<LogData>> table_;
    mutable CSLock lock_{4000, 0, 0};
};
