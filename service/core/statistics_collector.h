// CZTStatisticsCollector: the usage records the service reports to the messenger server, queued in
// arrival order and sent in batches, one packet 202 per record. The server switches the collection on
// and off with its attendance answer (packet 200); while it is off an added record empties the queue.
// The queue holds at most kMaxQueued records: a record beyond that is dropped (a client can add them
// faster than the tick sends them).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

// One record: five words, in the order packet 202 carries them.
struct CZTStatRecord {
    uint32_t kind = 0;
    uint32_t gameCode = 0;
    uint32_t value = 0;
    uint32_t count = 0;
    uint32_t extra = 0;
    friend bool operator==(const CZTStatRecord&, const CZTStatRecord&) = default;
};

// Where the records go: the main connection. False when a record did not go out.
class StatisticsSender {
public:
    virtual ~StatisticsSender() = default;
    virtual bool SendStatistics(const CZTStatRecord& record) = 0;  // packet 202
};

class CZTStatisticsCollector {
public:
    static constexpr std::size_t kMaxQueued = 10000;

    void SetEnabled(bool enabled) { enabled_.store(enabled); }
    bool enabled() const { return enabled_.load(); }

    // With `merge`, the first queued record of the same kind, game code and value takes the new count
    // and extra added to its own; otherwise the record is appended.
    void Add(const CZTStatRecord& record, bool merge);
    // Sends up to `most` records from the front of the queue and removes those that went out; a
    // record that did not go out stays, with the ones after it. Nothing without a sender.
    void Send(StatisticsSender* sender, std::size_t most);

    std::size_t Queued() const;
    bool Empty() const { return Queued() == 0; }

private:
    mutable std::mutex lock_;
    std::atomic<bool> enabled_{false};
    std::deque<CZTStatRecord> queue_;
};
