// CZTUserSysInfoReporter: the facts about this machine that the service reports to the messenger
// server once per login, as one packet 203 per (game code, serial) pair the logins recorded. The
// server switches the collection on with packet 204; the facts are gathered once per service
// lifetime on a thread of their own (it may take a while), and the tick sends them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "serial/packet_kinds.h"

// The machine's facts and the time their collection took, declared in the order packet 203 carries
// them after its (game code, serial) pair.
struct CZTSysInfoRecord {
    uint32_t country = 0;
    uint16_t language = 0;
    uint32_t processorClock = 0;  // MHz
    uint32_t screenSize = 0;      // width << 16 | height
    uint32_t monitors = 0;
    uint32_t memoryMiB = 0;
    uint32_t is64BitSystem = 0;
    uint64_t osVersion = 0;
    uint64_t directXVersion = 0;
    uint64_t browserVersion = 0;
    uint32_t collectionTimeMs = 0;
    std::u16string processorDescription;
    std::u16string graphicsAdapter;
    std::u16string startPageHost;
    std::u16string defaultBrowser;
    friend bool operator==(const CZTSysInfoRecord&, const CZTSysInfoRecord&) = default;

    using S = CZTSysInfoRecord;
    static constexpr auto fields =
        wire::fields(&S::country, &S::language, &S::processorClock, &S::screenSize, &S::monitors, &S::memoryMiB,
                     &S::is64BitSystem, &S::osVersion, &S::directXVersion, &S::browserVersion, &S::collectionTimeMs,
                     &S::processorDescription, &S::graphicsAdapter, &S::startPageHost, &S::defaultBrowser);
};

// Where the facts go: the main connection. False when the packet did not go out.
class SysInfoSender {
public:
    virtual ~SysInfoSender() = default;
    virtual bool SendSysInfo(uint32_t gameCode, uint32_t serial, const CZTSysInfoRecord& facts) = 0;  // packet 203
};

class CZTUserSysInfoReporter {
public:
    using Collector = std::function<CZTSysInfoRecord()>;
    struct Pair {
        uint32_t gameCode = 0, serial = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    static constexpr int kStopWaitMs = 10000;

    // `collect` gathers the facts (the machine's own by default; tests give their own).
    explicit CZTUserSysInfoReporter(Collector collect = CollectSystemFacts);
    ~CZTUserSysInfoReporter();  // ends the collector thread
    CZTUserSysInfoReporter(const CZTUserSysInfoReporter&) = delete;
    CZTUserSysInfoReporter& operator=(const CZTUserSysInfoReporter&) = delete;

    // Packet 204: 0 stops (running cleared, pairs dropped); otherwise, when neither running nor
    // collected, starts the collector thread.
    void OnEnable(uint32_t enable);
    // The logout: the collector thread ends. A collection that failed or was cut short clears the
    // running flag, so a later 204 can start one again.
    void EndThread();
    void AddPair(uint32_t gameCode, uint32_t serial);
    void ClearPairs();
    // While running, collected and holding pairs: one packet per pair in order, then the pairs and
    // the collection time are cleared. Nothing without a sender.
    void Send(SysInfoSender* sender);

    bool running() const;
    bool collected() const;
    std::vector<Pair> pairs() const;

    // The facts of this machine (the system-information routines; what Linux cannot tell is 0 or empty).
    static CZTSysInfoRecord CollectSystemFacts();

private:
    void Collect(const plat::StopToken& stop);

    Collector collect_;
    mutable std::mutex lock_;
    CZTSysInfoRecord record_;
    bool collected_ = false;
    bool running_ = false;
    uint32_t collectionTimeMs_ = 0;
    std::vector<Pair> pairs_;
    plat::Thread thread_;
};

// The host of the start page the user's browser opens, before the maker's web-domain suffix when it
// ends in it; "Unknown" otherwise, and for a missing value or one that is not a URL.
std::u16string GetBrowserStartPageHost();
std::u16string StartPageHostOf(std::u16string_view startPage, std::u16string_view makerSuffix);
