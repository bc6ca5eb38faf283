/*
 * Keeps one record per process id in a vector that each lookup scans from the front. Attaching and
 * detaching move a record's count up and down, and the record leaves when that count reaches zero
 * or its process is found to have ended. Removed records are moved out to the caller.
 */
#include "service/core/attached_clients.h"

#include <algorithm>

// The pointer is good only until records_ next grows or erases.
AttachedClients::Record* AttachedClients::Find(uint32_t processId) {
    for (Record& r : records_) {
        if (r.processId == processId) return &r;
    }
    return nullptr;
}

AttachedClients::AttachResult AttachedClients::Attach(uint32_t processId, uint32_t flags, uint32_t gameCode) {
    AttachResult result;
    if (Record* r = Find(processId)) {
        if (!r->process.WaitForExit(0)) {
            ++r->attachCount;
            result.attached = true;
            return result;
        }
        // The record is moved out before the erase destroys its slot, and it is returned even if
        // the new attach fails below.
        const auto at = records_.begin() + (r - records_.data());
        result.ended = std::move(*at);
        records_.erase(at);
    }
    plat::Process process = plat::Process::Open(processId);
    // An exited process can still be opened until it is reaped, hence the second check.
    if (!process.valid() || process.WaitForExit(0)) return result;
    Record record;
    record.processId = processId;
    record.process = std::move(process);
    record.flags = flags;
    record.gameCode = gameCode;
    record.attachCount = 1;
    records_.push_back(std::move(record));
    result.attached = true;
    return result;
}

std::optional<AttachedClients::Record> AttachedClients::Detach(uint32_t processId) {
    Record* r = Find(processId);
    // The count drops only for a record that was found: 2 becomes 1 and returns nothing, 1 becomes
    // 0 and goes on to removal.
    if (!r || --r->attachCount > 0) return std::nullopt;
    const auto at = records_.begin() + (r - records_.data());
    Record removed = std::move(*at);
    records_.erase(at);
    return removed;
}

std::vector<AttachedClients::Record> AttachedClients::RemoveEnded() {
    std::vector<Record> ended;
    for (auto it = records_.begin(); it != records_.end();) {
        // Liveness is counted down only once the process has ended, so the default of 1 removes
        // the record on the first such pass.
        if (it->process.WaitForExit(0) && --it->liveness == 0) {
            ended.push_back(std::move(*it));
            it = records_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

uint32_t AttachedClients::ReceiverCount() const {
    uint32_t sum = 0;
    for (const Record& r : records_) sum += r.attachCount;
    return sum;
}

uint32_t AttachedClients::HasClientWithFlags(uint32_t mask) const {
    // A mask of 0 matches any record, yet an empty list still gives 0.
    return std::any_of(records_.begin(), records_.end(), [&](const Record& r) { return (r.flags & mask) == mask; })
               ? 1
               : 0;
}

uint32_t AttachedClients::GameCodeOf(uint32_t processId) const {
    for (const Record& r : records_) {
        if (r.processId == processId) return r.gameCode;
    }
    return 0;
}
