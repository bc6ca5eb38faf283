// Error and event reports to the maker's report service: one HTTP GET per report, its facts in the
// query and in four session cookies, sent by a worker thread from a queue of at most 8 reports so
// that the reporting code never waits on the network.
//
// Request: "<report URL>?ct=%u&&ver=%016I64X&&et=%u&&gc=%u&&sn=%u&&ec1=%d&&ec2=%d", then
// "&&comment=<text>" when a comment is given, then "&&<name>=<value>" for each extra field; the
// whole cut to 2047 units. The comment and the fields are escaped (%XX of their UTF-8 bytes), so
// no text can add or change a field, and the values of passwords and passports are masked.
// Cookies for the URL: "md" (the starter's text), "sn" (%d), "cType" (%u), "eType" (%u). Agent by
// client type: 1 "Dll", 2 "Srv", 3 "Plug", else "Unknown". Direct connection, nothing cached, the
// reply is not read, each report is tried once.
//
// Whether reports are sent is decided at Start from the current locale's report configuration
// document: the first child "config" of the document element whose "version" reads above 0 turns
// reports off; otherwise its child "msg" decides by its "enable" attribute (ParseBool); a "config"
// without "msg" is skipped; no decision means off.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "infra/locks.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/singleton.h"

class CSimpleXmlNode;

class CErrorReportManager : public Singleton<CErrorReportManager> {
public:
    static constexpr uint32_t kClientTypeLibrary = 1;
    static constexpr uint32_t kClientTypeService = 2;
    static constexpr std::size_t kQueueLimit = 8;
    static constexpr std::size_t kUrlUnits = 2048;  // terminator included
    static constexpr int kStopWaitMs = 1000;

    // A query field a caller adds after the comment; name and value are escaped as the comment is.
    struct ReportField {
        std::u16string_view name;
        std::u16string_view value;
    };

    CErrorReportManager();
    ~CErrorReportManager() override;
    CErrorReportManager(const CErrorReportManager&) = delete;
    CErrorReportManager& operator=(const CErrorReportManager&) = delete;

    // 1 when the worker was started; 0 when already started, when reports are off, or when the
    // worker could not be started. The client library's type is 1, the service's 2.
    int Start(const char16_t* md, uint32_t clientType = kClientTypeLibrary);
    // Cancels a report in flight and waits up to kStopWaitMs for the worker. Queued reports stay.
    void Stop();
    // Waits up to `timeoutMs` for the worker to have sent every queued report; true when none is
    // left (also when none was queued), false on the time-out or when the worker is not running.
    bool SendQueued(int timeoutMs);
    // 1 when queued; 0 when not started or not enabled, or when 8 reports already wait.
    int Report(uint32_t eventType, uint32_t gameCode, uint32_t serial, int32_t code1, int32_t code2,
               const char16_t* comment, std::span<const ReportField> fields = {});

    bool IsStarted() const;
    // The decision of a configuration document (its document element; null decides off).
    static bool ConfigAllowsReports(const CSimpleXmlNode* root);
    static const char16_t* AgentOf(uint32_t clientType);

private:
    struct ReportEntry {
        std::u16string md;
        uint32_t clientType = 0;
        uint32_t eventType = 0;
        uint32_t serial = 0;
        std::u16string url;
    };

    static bool LoadConfig(std::u16string& reportUrl);
    void Work(const plat::StopToken& stop);
    static void Send(const ReportEntry& entry, const plat::StopToken& stop);

    uint32_t clientType_ = 0;
    uint32_t started_ = 0;
    uint32_t enabled_ = 1;
    uint64_t version_ = 0;
    std::u16string md_;
    std::u16string reportUrl_;
    mutable CSLock lock_{4000, 0, 0};  // guards every member above and the queue
    std::deque<ReportEntry> queue_;
    bool sending_ = false;  // the worker has taken a report off the queue and not yet ended it
    plat::Event wake_;
    plat::Event idle_;  // set by the worker each time it finds the queue empty
    plat::Thread worker_;  // its stop request is the stop event; declared last, so it ends first
};
