/*
 * Drives the collector with a sender that notes what it takes and can refuse after a set number.
 * The tests cover merging, switching off, sending in batches and the queue limit, reading the
 * results from the sender's list and the queue length.
 */
#include "service/core/statistics_collector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Takes `capacity` records, then refuses.
class CountingSender : public StatisticsSender {
public:
    // The default capacity is never reached in these tests, so such a sender takes everything
    // offered.
    explicit CountingSender(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}
    bool SendStatistics(const CZTStatRecord& record) override {
        if (sent.size() >= capacity_) return false;
        sent.push_back(record);
        return true;
    }
    std::vector<CZTStatRecord> sent;

private:
    std::size_t capacity_;
};


TEST(StatisticsCollectorTest, AMergeAddsToTheFirstRecordOfTheSameKindGameAndValue) {
    CZTStatisticsCollector collector;
    collector.SetEnabled(true);
    collector.Add({5, 1, 9, 1, 10}, true);
    collector.Add({5, 1, 8, 1, 10}, true);  // another value
    // Merges into the first record, not the one with value 8: count 1 + 2 = 3, extra 10 + 20 = 30.
    collector.Add({5, 1, 9, 2, 20}, true);
    collector.Add({5, 1, 9, 4, 40}, false);  // not merged when not asked
    CountingSender sender;
    collector.Send(&sender, 10);
    EXPECT_EQ(sender.sent, (std::vector<CZTStatRecord>{{5, 1, 9, 3, 30}, {5, 1, 8, 1, 10}, {5, 1, 9, 4, 40}}));
    EXPECT_TRUE(collector.Empty());
}

TEST(StatisticsCollectorTest, SwitchedOffARecordEmptiesTheQueue) {
    CZTStatisticsCollector collector;
    // A new collector starts switched off, so this record is not kept.
    collector.Add({5, 1, 9, 1, 1}, false);
    EXPECT_TRUE(collector.Empty());
    collector.SetEnabled(true);
    collector.Add({5, 1, 9, 1, 1}, false);
    collector.Add({6, 1, 9, 1, 1}, false);
    collector.SetEnabled(false);
    // Switching off alone leaves the two records queued; this call clears them and drops its own
    // record too.
    collector.Add({7, 1, 9, 1, 1}, false);
    EXPECT_TRUE(collector.Empty());
}

TEST(StatisticsCollectorTest, ASendTakesItsBatchFromTheFrontAndKeepsWhatDidNotGoOut) {
    CZTStatisticsCollector collector;
    collector.SetEnabled(true);
    // The value numbers the records from 0 to 119, so the order and any gap show in what was sent.
    for (uint32_t i = 0; i < 120; ++i) collector.Add({100, 1, i, 1, 0}, false);
    collector.Send(nullptr, 50);  // no main connection
    EXPECT_EQ(collector.Queued(), 120u);
    CountingSender sender;
    collector.Send(&sender, 50);
    ASSERT_EQ(sender.sent.size(), 50u);
    EXPECT_EQ(sender.sent.front().value, 0u);
    EXPECT_EQ(sender.sent.back().value, 49u);
    EXPECT_EQ(collector.Queued(), 70u);
    // Takes values 50, 51 and 52 and refuses 53, which stays at the front: 70 - 3 = 67 remain.
    CountingSender closing(3);
    collector.Send(&closing, 50);
    ASSERT_EQ(closing.sent.size(), 3u);
    EXPECT_EQ(collector.Queued(), 67u);
    CountingSender rest;
    collector.Send(&rest, 100);
    ASSERT_EQ(rest.sent.size(), 67u);
    EXPECT_EQ(rest.sent.front().value, 53u);  // nothing lost, nothing twice
}

TEST(StatisticsCollectorTest, TheQueueIsBounded) {
    CZTStatisticsCollector collector;
    collector.SetEnabled(true);
    for (uint32_t i = 0; i < CZTStatisticsCollector::kMaxQueued + 5; ++i) collector.Add({100, 1, i, 1, 0}, false);
    EXPECT_EQ(collector.Queued(), CZTStatisticsCollector::kMaxQueued);
    // Matches the first record, value 0, whose count becomes 1 + 1 = 2 although the queue is full.
    collector.Add({100, 1, 0, 1, 0}, true);  // a merge still counts in
    CountingSender sender;
    collector.Send(&sender, 1);
    EXPECT_EQ(sender.sent[0].count, 2u);
}

}  // namespace
