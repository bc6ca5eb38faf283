// The client processes attached to the service: one record per process, in attach order, each
// watching its process through a pidfd (which a reused pid cannot fool). The receiver count, the
// number of client-library instances that read every event, is the sum of the attach counts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/process.h"

class AttachedClients {
public:
    struct Record {
        uint32_t processId = 0;
        plat::Process process;
        uint32_t flags = 0;
        uint32_t liveness = 1;
        uint32_t gameCode = 0;
        uint32_t attachCount = 0;
    };

    struct AttachResult {
        bool attached = false;          // false: nothing counted, the process cannot be watched
        std::optional<Record> ended;    // a record of an ended process that had this id, removed
        explicit operator bool() const { return attached; }
    };
    // Counts one more attach of the process. A record of that id whose process has ended is of
    // another process (the id was reused): it is removed and given back, and the attach is new.
    AttachResult Attach(uint32_t processId, uint32_t flags, uint32_t gameCode);
    // Counts one detach; the record when that was its last attach (it is removed), else nothing.
    // Nothing either for a process without a record.
    std::optional<Record> Detach(uint32_t processId);
    // Removes the records of processes that have ended and returns them.
    std::vector<Record> RemoveEnded();

    uint32_t ReceiverCount() const;
    uint32_t ProcessCount() const { return static_cast<uint32_t>(records_.size()); }
    // 1 when some record's flags hold every bit of the mask.
    uint32_t HasClientWithFlags(uint32_t mask) const;
    // The game code of an attached process; 0 when it is not attached.
    uint32_t GameCodeOf(uint32_t processId) const;
    const std::vector<Record>& records() const { return records_; }

private:
    Record* Find(uint32_t processId);
    std::vector<Record> records_;
};
