/*
 * Exercises the friend core through a sender that records packets instead of sending them.
 * FriendCoreTest sets up one real friend with two virtual ones and runs the handlers, comparing
 * answers, packets and stored friends. CheckReportTest replaces that data with a friend whose two
 * addresses are known and follows reachability reports from PostCheckReport through the waiting
 * queues into the accept map. Reports are folded in only when the map is used, so a
 * GetConnAcceptFlag call in these tests is often a needed step and not just a check. The last test
 * sends its calls through CZTClient::OnFunc instead.
 */
#include "service/core/cate_friend_core.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "calls/cate_friend_testing.h"
#include "infra/smart_stream.h"
#include "platform/testing/isolated.h"
#include "service/core/word_filter_table.h"
#include "service/core/zt_client.h"

namespace {

// The main connection, capturing what it is handed.
struct CapturingSender final : FriendPacketSender {
    // One record serves all four packets: packet tells which of the other members were filled, and
    // the rest keep their defaults.
    struct Sent {
        int packet = 0;
        uint32_t kind = 0;
        CZTVirtualFriendInfo friendInfo{};
        CZTRequestNewFriendData request{};
        uint32_t confirm[3] = {};
        CategoryPacketContent category{};
    };
    std::vector<Sent> sent;
    // When false, a packet is still recorded but reported as not taken, which the handlers must
    // turn into the answer 0.
    bool accepts = true;

    bool SendVirtualFriendInfo(uint32_t kind, const CZTVirtualFriendInfo& info) override {
        sent.push_back({.packet = 22, .kind = kind, .friendInfo = info});
        return accepts;
    }
    bool SendRequestNewFriend(const CZTRequestNewFriendData& request) override {
        sent.push_back({.packet = 23, .request = request});
        return accepts;
    }
    bool SendConfirmNewFriend(uint32_t a, uint32_t b, uint32_t c) override {
        sent.push_back({.packet = 24, .confirm = {a, b, c}});
        return accepts;
    }
    bool SendCategoryInfo(const CategoryPacketContent& content) override {
        sent.push_back({.packet = 25, .kind = content.kind, .category = content});
        return accepts;
    }
};

using qtest::Category;
using qtest::RealFriend;
using qtest::VirtualFriend;
constexpr uint64_t kOid = qtest::kFriendOid;

CZTVirtualFriendKey Key(uint32_t virtualId, uint64_t oid = kOid) { return qtest::FriendKey(virtualId, oid); }
CZTVirtualFriendKey Partial(uint64_t oid) { return qtest::PartialKey(oid); }

// Holds an unblocked friend, Key(5), and a blocked one, Key(6), under the same oid. The members
// are public because the table's lambdas reach Run through a FriendCoreTest reference, which
// protected access would not allow.
class FriendCoreTest : public ::testing::Test {
public:
    void SetUp() override {
        core_.SetMainConnection(&sender_);
        core_.AddRealFriend(RealFriend(kOid));
        core_.AddVirtualFriend(VirtualFriend(Key(5)));                  // not blocked
        core_.AddVirtualFriend(VirtualFriend(Key(6), 0x1 | 0x40));      // blocked
    }
    // Works on its own copy of the call, so changes a handler makes to the call's data are lost to
    // the test; only the answer comes back.
    template <class Call>
    uint32_t Run(Call call) {
        call.handled = 0;
        // Neither 0 nor 1, so a handler that forgets to set its answer shows up.
        call.replyResult = 77;
        core_.On(call);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }

    // Declared before core_, which holds a reference to it, so it is built first and destroyed
    // last; the same order keeps sender_ alive while core_ points at it.
    CWordFilterTable words_;
    CapturingSender sender_;
    CZTCateFriendCoreObject core_{words_};
};

TEST_F(FriendCoreTest, EachCallBecomesItsPacketOrNoneAsTheStoredStateSays) {
    const struct {
        const char* what;
        std::function<uint32_t(FriendCoreTest&)> run;
        uint32_t result;
        // Empty means the row must send nothing; otherwise the function checks the one packet that
        // was sent.
        std::optional<std::function<void(const CapturingSender::Sent&)>> packet;
    } cases[] = {
        {"block an unknown friend", [](auto& t) { return t.Run(CZTBlockFriendFunc(Key(9), 1)); }, 0, {}},
        {"block the blocked", [](auto& t) { return t.Run(CZTBlockFriendFunc(Key(6), 1)); }, 1, {}},
        {"unblock the unblocked", [](auto& t) { return t.Run(CZTBlockFriendFunc(Key(5), 0)); }, 1, {}},
        {"block", [](auto& t) { return t.Run(CZTBlockFriendFunc(Key(5), 1)); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.packet, 22);
             EXPECT_EQ(p.kind, 1u);
             EXPECT_EQ(p.friendInfo.key, Key(5));
             // Key(5) is stored with no flags, so blocking adds just bit 0. The unblock row starts
             // from 0x41 on Key(6) and must keep 0x40.
             EXPECT_EQ(p.friendInfo.statusFlags, 0x1u);
         }},
        {"unblock", [](auto& t) { return t.Run(CZTBlockFriendFunc(Key(6), 0)); }, 1,
         [](const auto& p) { EXPECT_EQ(p.friendInfo.statusFlags, 0x40u); }},
        // Zero identity parts act as wildcards: the first friend of the oid in key order.
        {"block by oid alone", [](auto& t) { return t.Run(CZTBlockFriendFunc(Partial(kOid), 1)); }, 1,
         [](const auto& p) { EXPECT_EQ(p.friendInfo.key, Key(5)); }},
        {"memo unchanged", [](auto& t) { return t.Run(CZTChangeFriendMemoExFunc(Key(5), u"memo")); }, 1, {}},
        {"memo of an unknown friend", [](auto& t) { return t.Run(CZTChangeFriendMemoExFunc(Key(9), u"x")); }, 0, {}},
        {"memo in other case", [](auto& t) { return t.Run(CZTChangeFriendMemoExFunc(Key(5), u"Memo")); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.packet, 22);
             EXPECT_EQ(p.kind, 128u);
             // The stored memo is "memo", so a change of one letter's case is enough for a packet.
             EXPECT_EQ(p.friendInfo.fourthText.view(), u"Memo");
         }},
        {"confirm", [](auto& t) { return t.Run(CZTConfirmNewFriendFunc(11, 0x1FF, 33)); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.packet, 24);
             EXPECT_EQ(p.confirm[0], 11u);
             EXPECT_EQ(p.confirm[1], 0xFFu);  // the answer is a byte
             EXPECT_EQ(p.confirm[2], 33u);
         }},
        {"add to category", [](auto& t) { return t.Run(CZTAddFriendToCategoryFunc(Key(5), 40, 0x101)); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.packet, 25);
             // The flag was given as 0x101 and only its low byte, 1, is sent.
             EXPECT_EQ(p.category, (CategoryPacketContent{.kind = 4, .categoryCode = 40, .key = Key(5), .flag = 1}));
         }},
        {"remove from category", [](auto& t) { return t.Run(CZTDeleteFriendFromCategoryFunc(Key(5), 40, 1)); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.category, (CategoryPacketContent{.kind = 5, .categoryCode = 40, .key = Key(5), .flag = 1}));
         }},
        {"remove with the oid's high half 0",
         [](auto& t) { return t.Run(CZTDeleteFriendFromCategoryFunc(Key(5, 9), 40, 1)); }, 0, {}},
        {"remove with the oid's low half 0",
         [](auto& t) { return t.Run(CZTDeleteFriendFromCategoryFunc(Key(5, 7ull << 32), 40, 1)); }, 0, {}},
        {"remove with no virtual id",
         [](auto& t) { return t.Run(CZTDeleteFriendFromCategoryFunc(Key(0), 40, 1)); }, 0, {}},
        {"move", [](auto& t) { return t.Run(CZTMoveFriendCategoryFunc(Key(5), 40, 41, 1)); }, 1,
         [](const auto& p) {
             // The source category travels in categoryCode and the target in a field of its own,
             // so swapping 40 and 41 would fail here.
             EXPECT_EQ(p.category, (CategoryPacketContent{.kind = 6, .categoryCode = 40, .key = Key(5),
                                                          .targetCategoryCode = 41, .flag = 1}));
         }},
        {"add category", [](auto& t) { return t.Run(CZTAddCategoryFunc(0x20001, 2, u"pals", 0x103, 0x204)); }, 1,
         [](const auto& p) {
             // The property 0x103 and the allow type 0x204 shrink to their low bytes, 0x03 and
             // 0x04, and the category code stays 0 for the server to fill in.
             CategoryPacketContent expected{.kind = 1, .category = Category(0, u"pals", 0x03, {0x20001, 2})};
             expected.category.secondFlags = 0x04;
             EXPECT_EQ(p.category, expected);
         }},
        {"delete category", [](auto& t) { return t.Run(CZTDeleteCategoryFunc(40, 1)); }, 1,
         [](const auto& p) { EXPECT_EQ(p.category, (CategoryPacketContent{.kind = 2, .categoryCode = 40, .flag = 1})); }},
        {"rename category", [](auto& t) { return t.Run(CZTChangeCategoryNameFunc(40, u"new", 1)); }, 1,
         [](const auto& p) {
             EXPECT_EQ(p.category,
                       (CategoryPacketContent{.kind = 3, .subKind = 1, .categoryCode = 40, .name = u"new", .flag = 1}));
         }},
        {"category property", [](auto& t) { return t.Run(CZTChangeCategoryPropertyFunc(40, 0x110, 1)); }, 1,
         [](const auto& p) {
             // 0x110 is cut to 0x10. The equality covers the whole content, so a field filled for
             // the wrong sub-kind would also fail.
             EXPECT_EQ(p.category,
                       (CategoryPacketContent{.kind = 3, .subKind = 2, .categoryCode = 40, .value = 0x10, .flag = 1}));
         }},
        {"category allow type", [](auto& t) { return t.Run(CZTChangeCategoryAllowTypeFunc(40, 2, 0)); }, 1,
         [](const auto& p) {
             // The flag is 0 in this row, which is its default, so the expected content leaves it
             // out.
             EXPECT_EQ(p.category, (CategoryPacketContent{.kind = 3, .subKind = 4, .categoryCode = 40, .value = 2}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row looks at sent[0], so packets of the row before must be gone.
        sender_.sent.clear();
        EXPECT_EQ(c.run(*this), c.result);
        // An ASSERT and not an EXPECT, because the next line would index an empty vector if no
        // packet had come.
        ASSERT_EQ(sender_.sent.size(), c.packet ? 1u : 0u);
        if (c.packet) (*c.packet)(sender_.sent[0]);
        // Only the server's answer changes the stored friends.
        EXPECT_EQ(core_.FindVirtualFriend(Key(5))->statusFlags, 0u);
        EXPECT_EQ(core_.FindVirtualFriend(Key(5))->fourthText.view(), u"memo");
    }

    // Without a main connection, or when it does not take the packet, whatever would be sent answers 0.
    for (FriendPacketSender* sender : {static_cast<FriendPacketSender*>(nullptr), static_cast<FriendPacketSender*>(&sender_)}) {
        core_.SetMainConnection(sender);
        // Matters only in the second pass, where a sender is set but refuses; in the first pass
        // the null pointer alone gives 0.
        sender_.accepts = false;
        EXPECT_EQ(Run(CZTBlockFriendFunc(Key(5), 1)), 0u);
        EXPECT_EQ(Run(CZTAddCategoryFunc(1, 1, u"x", 0, 1)), 0u);
        EXPECT_EQ(Run(CZTConfirmNewFriendFunc(1, 1, 1)), 0u);
        // Key(6) is already blocked, so the handler answers 1 before it looks at the sender.
        EXPECT_EQ(Run(CZTBlockFriendFunc(Key(6), 1)), 1u);  // nothing to send
    }
}

TEST_F(FriendCoreTest, AFriendRequestIsMaskedInTheCallCutTo255AndSentWithoutTheServersFields) {
    // Builds a word table in its stream form: written, sealed, opened for reading and then loaded,
    // so the filter is filled by its own loader.
    COSmartStream out;
    out.WriteDWord(2);
    out.WriteDWord(1);
    out.WriteDWord(0x30000);
    out.WriteDWord(1);
    out.WriteDWord(1);
    out.WriteString(u"rude");
    ASSERT_TRUE(out.Seal(false, false, false, 1));
    CISmartStream in;
    ASSERT_TRUE(in.Open(out.GetSealedBuffer(), out.GetSealedLength()));
    // The core was constructed with words_ still empty; it keeps a reference, so the word loaded
    // now takes effect in it.
    ASSERT_TRUE(words_.Load(in));

    CZTRequestNewFriendData data;
    data.firstValue = 1;
    data.requesteeLoginID = u"pal";
    data.requesteeGameCode = 2;
    data.requesterGameCode = 3;
    data.requesterVirtualIDcode = 4;
    // The three game codes all differ, and only this one is handed to the filter; using either of
    // the others would pass a value that is not near the loaded one.
    data.identityGameCode = 0x30007;  // the masking category
    data.identityVirtualIDcode = 6;
    data.secondText = u"second";
    data.thirdText = u"third";
    data.lastValue = 8;
    // Eight units of text and 300 dots make 308, more than the 255 that may be sent.
    data.message = (u"so rude " + std::u16string(300, u'.')).c_str();
    data.flag = 1;
    CZTRequestNewFriendFunc call(data);
    // Called directly and not through Run, which would mask a copy and leave this call's message
    // unchanged.
    core_.On(call);
    EXPECT_EQ(call.replyResult, 1u);
    // The four letters become four asterisks in the call itself, so the caller sees the text that
    // was sent.
    EXPECT_TRUE(call.requestData.message.view().starts_with(u"so **** ..."));

    ASSERT_EQ(sender_.sent.size(), 1u);
    const CZTRequestNewFriendData& sent = sender_.sent[0].request;
    EXPECT_EQ(sent.message.view().size(), 255u);
    EXPECT_TRUE(sent.message.view().starts_with(u"so **** ..."));
    // These three fields were set to 1, "second" and "third" above, so finding them empty proves
    // that the handler cleared them.
    EXPECT_EQ(sent.firstValue, 0u);
    EXPECT_EQ(sent.secondText.view(), u"");
    EXPECT_EQ(sent.thirdText.view(), u"");
    EXPECT_EQ(sent.requesteeLoginID.view(), u"pal");
    // Everything the server does not fill in must pass through unchanged; the tuples compare these
    // fields pairwise.
    EXPECT_EQ(std::tie(sent.requesteeGameCode, sent.requesterGameCode, sent.requesterVirtualIDcode,
                       sent.identityGameCode, sent.identityVirtualIDcode, sent.lastValue, sent.flag),
              std::tie(data.requesteeGameCode, data.requesterGameCode, data.requesterVirtualIDcode,
                       data.identityGameCode, data.identityVirtualIDcode, data.lastValue, data.flag));
}

TEST_F(FriendCoreTest, ReachabilityAcceptFlagsOfflineAndClear) {
    const struct {
        // The rows cover both ends of the 10 to 12 range and each of the two blocking bits; flags
        // 4 shows that a higher bit has no effect.
        uint32_t status, flags;
        bool reachable;
    } cases[] = {{10, 0, true},  {11, 0, true},  {12, 0, true},  {13, 0, false}, {14, 0, false}, {0, 0, false},
                 {10, 1, false}, {10, 2, false}, {12, 3, false}, {10, 4, true},  {16, 0, false}};
    uint64_t oid = 1000;
    for (const auto& c : cases) {
        ASSERT_TRUE(core_.AddRealFriend(RealFriend(++oid, c.status, c.flags)));
        EXPECT_EQ(core_.IsFriendReachable(oid), c.reachable) << c.status << " " << c.flags;
    }
    // An oid without a record counts as unreachable.
    EXPECT_FALSE(core_.IsFriendReachable(4242));

    // The oid is 2000 plus the status, so the loop after the call can find each friend by the
    // status it started with.
    for (uint32_t status : {0u, 10u, 11u, 12u, 13u, 14u}) ASSERT_TRUE(core_.AddRealFriend(RealFriend(2000 + status, status)));
    core_.SetAllFriendsOffline();
    for (uint32_t status : {0u, 10u, 11u, 12u, 13u, 14u}) {
        // Only status 0 turns into 14, the offline status; 10 to 13 stay as they were.
        EXPECT_EQ(core_.FindRealFriend(2000 + status)->status, status == 0 ? 14u : status);
    }

    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    core_.SetConnAcceptFlag(kOid, CZTCateFriendCoreObject::kReachableLocal | CZTCateFriendCoreObject::kConnectedVirtual);
    // kReachableLocal is 0x8 and kConnectedVirtual 0x1, which together give 0x9.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0x9u);
    core_.Clear();
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    EXPECT_FALSE(core_.FindRealFriend(kOid));
    EXPECT_FALSE(core_.FindVirtualFriend(Key(5)));
}

// The friend's machine as its record announces it; the reports below come from there unless a
// row says otherwise.
constexpr uint32_t kFriendLocal = 0x0200000A;     // 10.0.0.2, network order
// The first part, 198, is 0xC6 and stands in the lowest byte, because network order puts it first
// in memory and a little-endian machine reads that byte as the lowest.
constexpr uint32_t kFriendVirtual = 0x076433C6;   // 198.51.100.7
constexpr uint32_t kElsewhere = 0x0300000A;       // 10.0.0.3

// Starts from a cleared core, so the virtual friends of the base fixture are gone and kOid is the
// one real friend, now with both addresses set.
class CheckReportTest : public FriendCoreTest {
protected:
    void SetUp() override {
        FriendCoreTest::SetUp();
        core_.Clear();
        CZTRealFriendInfo known = RealFriend(kOid);
        known.localAddress = kFriendLocal;
        known.virtualAddress = kFriendVirtual;
        ASSERT_TRUE(core_.AddRealFriend(known));
    }
};

TEST_F(CheckReportTest, ReportsAddTheirBitForKnownFriendsFromTheirOwnAddressesOnlyAndDieWithTheList) {
    core_.SetConnAcceptFlag(kOid, CZTCateFriendCoreObject::kConnectedVirtual);
    core_.PostCheckReport(kOid, 1, kFriendVirtual);  // reached at the virtual address
    core_.PostCheckReport(kOid, 0, kFriendLocal);    // and at the local one
    core_.PostCheckReport(4242, 1, kFriendVirtual);  // nobody the list knows
    // The first use of the map after the posts, so the reports are folded in here: 0x1 set by
    // hand, 0x4 for the virtual address and 0x8 for the local one make 0xD.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0xDu);
    // The report for 4242 found no record, so it is parked and sets no flag.
    EXPECT_EQ(core_.GetConnAcceptFlag(4242), 0u);
    // A report of the session that ends is not applied to the next one.
    core_.PostCheckReport(kOid, 1, kFriendVirtual);
    core_.Clear();
    CZTRealFriendInfo known = RealFriend(kOid);
    known.localAddress = kFriendLocal;
    ASSERT_TRUE(core_.AddRealFriend(known));
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    // Reports waiting for the service thread are bounded: a flood of strangers' fills the queue and
    // what comes after it is dropped; once read, the queue takes reports again.
    for (std::size_t i = 0; i < CZTCateFriendCoreObject::kMaxPendingReports; ++i)
        core_.PostCheckReport(5000 + i, 1, kFriendLocal);
    // The queue already holds 1024 different reports, so this one is dropped although it names a
    // known friend.
    core_.PostCheckReport(kOid, 1, kFriendLocal);
    // This read also empties the queue, which is what lets the next post in.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    core_.PostCheckReport(kOid, 1, kFriendLocal);
    // The bit depends on the address that was reached and not on where the report came from: a
    // report from the friend's local address may set the virtual bit.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), uint32_t(CZTCateFriendCoreObject::kReachableVirtual));
}

// Anybody who reaches the local session server can send a report naming a friend: only one from
// that friend's own machine steers the sessions with it.
TEST_F(CheckReportTest, AReportFromAnAddressTheFriendDidNotAnnounceChangesNothing) {
    const struct {
        const char* row;
        uint32_t from;
    } cases[] = {{"another machine", kElsewhere}, {"no address known", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Both kinds of report are tried, since either bit could be set wrongly.
        core_.PostCheckReport(kOid, 1, c.from);
        core_.PostCheckReport(kOid, 0, c.from);
        EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    }
    CZTRealFriendInfo silent = RealFriend(kOid + 1);  // announced no address at all
    ASSERT_TRUE(core_.AddRealFriend(silent));
    // The sender address 0 would equal the record's empty addresses, so only the separate test for
    // 0 keeps this report out.
    core_.PostCheckReport(kOid + 1, 1, 0);
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid + 1), 0u);
}

// Reports come from whoever reaches the local session server: repeats wait once, and a flood of
// made-up keys is held to the bound until the service thread folds them in.
TEST_F(CheckReportTest, WaitingReportsAreBoundedAndARepeatWaitsOnce) {
    // All three agree in oid, bit and sender address, so the second and third are dropped as
    // repeats.
    for (int i = 0; i < 3; ++i) core_.PostCheckReport(kOid, 1, kFriendVirtual);
    EXPECT_EQ(core_.PendingCheckReports(), 1u);
    // Every key is new and so none counts as a repeat: one report waits already, 1023 more fit,
    // and the others are dropped.
    for (uint64_t key = 1; key <= 5000; ++key) core_.PostCheckReport(0x900000000ULL + key, key % 2, kFriendVirtual);
    EXPECT_EQ(core_.PendingCheckReports(), CZTCateFriendCoreObject::kMaxPendingReports);
    // The report for kOid was posted first, so the flood did not displace it; a full queue turns
    // away the newcomers, not those that wait.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), uint32_t(CZTCateFriendCoreObject::kReachableVirtual));
    // The read above took the whole queue, including the strangers' reports, which are now counted
    // by AwaitingCheckReports instead.
    EXPECT_EQ(core_.PendingCheckReports(), 0u);
}

// At a login both friends probe each other while the friend lists are still on their way: a report
// that comes before the friend's record waits for it, through the list's load, and only for this
// session.
TEST_F(CheckReportTest, AReportBeforeTheFriendsRecordIsAppliedOnceTheListBringsTheRecord) {
    using F = CZTCateFriendCoreObject;
    constexpr uint64_t kLate = kOid + 7;
    CZTRealFriendInfo late = RealFriend(kLate);
    late.virtualAddress = kFriendVirtual;
    // A snapshot of the present lists with the late friend added, so that loading it later brings
    // the record without losing kOid.
    CZTCateFriendWireForm list = core_.WireForm();
    list.realFriends.push_back(late);

    core_.PostCheckReport(kLate, 1, kFriendVirtual);
    core_.PostCheckReport(kLate, 1, kElsewhere);  // waits too, and is refused once the record says where
    // Setting a flag folds the queue in first, so both reports move to the awaiting ones here,
    // before any read. They differ in sender address and are both kept.
    core_.SetConnAcceptFlag(kOid, F::kConnectedVirtual);  // a use of the map before the list comes
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate), 0u);
    EXPECT_EQ(core_.AwaitingCheckReports(), 2u);
    // The posting queue is empty by now and accepts this one; it is recognized as a repeat only
    // when the next read compares it with the awaiting ones.
    core_.PostCheckReport(kLate, 1, kFriendVirtual);  // a repeat waits once
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate), 0u);
    EXPECT_EQ(core_.AwaitingCheckReports(), 2u);
    core_.Load(list);
    // The record is there now, so this read settles both: the report from the announced address
    // sets 0x4 and the one from elsewhere is dropped.
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate), uint32_t(F::kReachableVirtual));
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), uint32_t(F::kConnectedVirtual)) << "the list's load ends no session";
    EXPECT_EQ(core_.AwaitingCheckReports(), 0u);

    // The next session starts with none waiting; strangers' keys push out only the oldest.
    core_.PostCheckReport(kLate + 1, 1, kFriendVirtual);
    // Needed as a step: it moves the report out of the posting queue, so that StartLogin is shown
    // to clear the awaiting ones too.
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate + 1), 0u);
    core_.StartLogin();
    list.realFriends.push_back(RealFriend(kLate + 1));
    list.realFriends.back().virtualAddress = kFriendVirtual;
    core_.Load(list);
    // The record now matches the report's sender address, so a report that had survived StartLogin
    // would have set a bit here.
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate + 1), 0u);
    core_.PostCheckReport(kLate + 2, 1, kFriendVirtual);
    // With the report above, 267 are posted for 256 places. The oldest 11 give way: the one for
    // kLate + 2 and the first ten keys of this loop.
    for (uint64_t key = 1; key <= F::kMaxAwaitingReports + 10; ++key) {
        core_.PostCheckReport(0x900000000ULL + key, 1, kFriendVirtual);
    }
    // Folds the flood in, and also shows that StartLogin removed the kConnectedVirtual flag set
    // earlier.
    EXPECT_EQ(core_.GetConnAcceptFlag(kOid), 0u);
    EXPECT_EQ(core_.AwaitingCheckReports(), F::kMaxAwaitingReports);
    list.realFriends.push_back(RealFriend(kLate + 2));
    list.realFriends.back().virtualAddress = kFriendVirtual;
    core_.Load(list);
    EXPECT_EQ(core_.GetConnAcceptFlag(kLate + 2), 0u) << "the oldest gave way";
}

class ServiceFriendCallsTest : public qtest::IsolatedTest {};

TEST_F(ServiceFriendCallsTest, TheServiceRunsFriendCallsInItsCoreAndLeavesTheOidMemoUnhandled) {
    CZTClient service;
    CapturingSender sender;
    // Without a sender the delete below would answer 0 even if it reached the core.
    service.friendCore().SetMainConnection(&sender);
    CZTDeleteCategoryFunc remove(40, 0);
    EXPECT_EQ(service.OnFunc(remove), 1u);
    EXPECT_EQ(remove.replyResult, 1u);
    EXPECT_EQ(sender.sent.size(), 1u);

    CZTChangeFriendMemoFunc memo(kOid, u"x");
    // A value no handler would give, so finding 5 again shows that the answer was left alone.
    memo.replyResult = 5;
    EXPECT_EQ(service.OnFunc(memo), 0u);
    EXPECT_EQ(memo.replyResult, 5u);
    // Still the one packet of the delete call: the unhandled memo sent nothing.
    EXPECT_EQ(sender.sent.size(), 1u);
}

}  // namespace
