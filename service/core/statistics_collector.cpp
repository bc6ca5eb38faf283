/*
 * Queues records under a lock and hands them to a sender from the front.
 */
#include "service/core/statistics_collector.h"

void CZTStatisticsCollector::Add(const CZTStatRecord& record, bool merge) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!enabled_) {
        queue_.clear();
        return;
    }
    // Merging comes before the size check, so a full queue still takes counts for a record it
    // holds.
    if (merge) {
        for (CZTStatRecord& queued : queue_) {
            if (queued.kind == record.kind && queued.gameCode == record.gameCode && queued.value == record.value) {
                queued.count += record.count;
                queued.extra += record.extra;
                return;
            }
        }
    }
    if (queue_.size() < kMaxQueued) queue_.push_back(record);
}

void CZTStatisticsCollector::Send(StatisticsSender* sender, std::size_t most) {
    if (sender == nullptr) return;
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t sent = 0; sent < most && !queue_.empty(); ++sent) {
        // The record is popped only after the sender took it; the first refusal ends the batch and
        // keeps the order.
        if (!sender->SendStatistics(queue_.front())) return;
        queue_.pop_front();
    }
}

std::size_t CZTStatisticsCollector::Queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size();
}
