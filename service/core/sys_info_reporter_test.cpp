/*
 * Tests the reporter with a collector that returns fixed facts and counts its runs, and a sender
 * that records each packet. Since collection runs on its own thread, the tests wait for the
 * collected or running flag to change before they go on. The last test checks the start page's
 * host on its own, without a reporter.
 */
#include "service/core/sys_info_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/testing/wait_until.h"

namespace {

constexpr int kBoundMs = 10000;

struct SentFacts {
    uint32_t gameCode, serial;
    CZTSysInfoRecord facts;
};

class RecordingSender : public SysInfoSender {
public:
    bool SendSysInfo(uint32_t gameCode, uint32_t serial, const CZTSysInfoRecord& facts) override {
        sent.push_back({gameCode, serial, facts});
        // The measured time differs from run to run; zeroed, the facts can be compared whole with
        // SomeFacts.
        sent.back().facts.collectionTimeMs = 0;
        return true;
    }
    std::vector<SentFacts> sent;
};

CZTSysInfoRecord SomeFacts() {
    CZTSysInfoRecord r;
    r.country = 81;
    r.language = 0x412;
    r.memoryMiB = 2048;
    r.processorDescription = u"cpu";
    r.startPageHost = u"www";
    return r;
}

class SysInfoReporterTest : public ::testing::Test {
protected:
    // Declared before the reporter, whose thread counts in it: members are destroyed in reverse
    // order, so the reporter ends its thread while the counter still exists.
    std::atomic<int> collections{0};
    CZTUserSysInfoReporter reporter{[this] {
        ++collections;
        return SomeFacts();
    }};
    RecordingSender sender;

    void EnableAndWaitCollected() {
        reporter.OnEnable(1);
        ASSERT_TRUE(reporter.running());
        ASSERT_TRUE(qtest::WaitUntil([&] { return reporter.collected(); }, kBoundMs));
    }
};

TEST_F(SysInfoReporterTest, EachRecordedPairGetsItsOwnPacketOnceCollectedAndRunning) {
    reporter.AddPair(1, 10);
    reporter.AddPair(2, 20);
    reporter.AddPair(3, 30);
    // The pairs survive a Send that comes too early and go out with the one after the collection.
    reporter.Send(&sender);  // not running yet: nothing
    EXPECT_TRUE(sender.sent.empty());
    EnableAndWaitCollected();
    reporter.Send(&sender);
    ASSERT_EQ(sender.sent.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sender.sent[i].gameCode, i + 1);
        EXPECT_EQ(sender.sent[i].serial, 10 * (i + 1));
        EXPECT_EQ(sender.sent[i].facts, SomeFacts());
    }
    EXPECT_TRUE(reporter.pairs().empty());
    reporter.Send(&sender);  // each pair once
    EXPECT_EQ(sender.sent.size(), 3u);
}

TEST_F(SysInfoReporterTest, ZeroStopsAndClearsThePairsAndTheFactsAreCollectedOnce) {
    EnableAndWaitCollected();
    reporter.AddPair(1, 10);
    reporter.OnEnable(0);
    EXPECT_FALSE(reporter.running());
    EXPECT_TRUE(reporter.pairs().empty());
    // A pair is still recorded while switched off, but Send holds it back because the running flag
    // is clear.
    reporter.AddPair(2, 20);
    reporter.Send(&sender);
    EXPECT_TRUE(sender.sent.empty());
    // Collected once per lifetime: a second switch-on starts nothing, so nothing goes out again.
    reporter.OnEnable(1);
    EXPECT_FALSE(reporter.running());
    EXPECT_EQ(collections.load(), 1);
}

TEST_F(SysInfoReporterTest, TheLogoutEndsTheThreadAndAKeptRunningFlagSendsTheNextLoginsPair) {
    EnableAndWaitCollected();
    reporter.EndThread();
    // The collection had finished before the thread was ended, so EndThread leaves the flag set
    // and the new pair needs no second OnEnable.
    EXPECT_TRUE(reporter.running());
    reporter.AddPair(7, 70);
    reporter.Send(&sender);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].gameCode, 7u);
}

TEST(SysInfoReporter, ACollectionThatFailedLetsALaterSwitchOnCollectAgain) {
    std::atomic<int> collections{0};
    CZTUserSysInfoReporter reporter([&] {
        // Only the first run throws; the second returns facts, so the final count of 2 shows that
        // a new collection really took place.
        if (++collections == 1) throw std::runtime_error("no facts");
        return SomeFacts();
    });
    reporter.OnEnable(1);
    // The flag clears shortly before the thread's body returns, so the next OnEnable may meet a
    // thread still ending and joins it first.
    ASSERT_TRUE(qtest::WaitUntil([&] { return !reporter.running(); }, kBoundMs));
    EXPECT_FALSE(reporter.collected());
    reporter.OnEnable(1);
    ASSERT_TRUE(qtest::WaitUntil([&] { return reporter.collected(); }, kBoundMs));
    EXPECT_EQ(collections.load(), 2);
}

TEST(StartPageHost, TheMakersHostIsCutBeforeTheSuffixAndEverythingElseIsUnknown) {
    const struct {
        const char16_t* page;
        const char16_t* host;
    } cases[] = {
        {u"http://www.brastel.example/start", u"www"},
        {u"https://games.brastel.example", u"games"},
        {u"http://www.other.example/", u"Unknown"},
        {u"not a url", u"Unknown"},
        {u"", u"Unknown"},
    };
    // In the second case the suffix starts at 5, leaving "games"; the third is a valid URL without
    // the suffix, and the last two give no host.
    for (const auto& c : cases) EXPECT_EQ(StartPageHostOf(c.page, u".brastel.example"), c.host) << (const char*)c.page;
}

}  // namespace
