// The event handler: which handler each code reaches, what each notification does to the cache, and
// that every frame goes back to the bridge exactly once.
#include <map>
#include <stdexcept>

#include "calls/profile.h"
#include "gameapi/client_object.h"
#include "gameapi/event_handler.h"
#include "gameapi/gameapi_testing.h"
#include "serial/events/event_factory.h"

namespace gameapi_test {
namespace {

// Records the number of the handler each event reached, and whether it was marked handled.
class RecordingHandler : public CZTEventHandler {
public:
    // 0 means no handler ran. It keeps its value between deliveries, so tests clear it before each
    // one they check.
    int slot = 0;
    uint32_t handled = 0;
    // Makes each handler throw after it has recorded its number.
    bool throwInHandler = false;
    // Written by handler 3 alone; it shows that the event's contents were decoded, not just its
    // code matched.
    uint32_t secondaryReason = 0;

    // Copies the mark out while the event still exists: OnEvent owns the decoded event and
    // destroys it before returning. If a handler throws, the copy is skipped and the old value
    // stays.
    void DispatchEvent(CZTEvent* event) override {
        CZTEventHandler::DispatchEvent(event);
        handled = event->handled;
    }

// The number is written by hand rather than taken from HandlerOf, so a table in the wrong order
// shows up as a mismatch. The override keyword rejects a wrong handler name or event type at
// compile time.
#define SLOT(n, Handler, Event) \
    void Handler(Event*) override { Got(n); }
    SLOT(1, OnMessengerReply, CZTMessengerReplyEvent)
    SLOT(2, OnAuthConnectionClosed, CZTAuthConnectionClosedEvent)
    void OnAuthSecondaryConnectionClosed(CZTAuthSecondaryConnectionClosedEvent* event) override {
        // Read before Got, which may throw.
        secondaryReason = event->reason;
        Got(3);
    }
    SLOT(4, OnMsgConnectionClosed, CZTMsgConnectionClosedEvent)
    SLOT(5, OnRefresh, CZTRefreshEvent)
    SLOT(6, OnSpecial, CZTSpecialEvent)
    SLOT(7, OnRequestNewFriend, CZTRequestNewFriendEvent)
    SLOT(8, OnServerMessage, CZTServerMessageEvent)
    SLOT(9, OnCustomMessage, CZTCustomMessageEvent)
    SLOT(10, OnNoteInstantMsg, CZTNoteInstantMsgEvent)
    SLOT(11, OnRefreshMessage, CZTRefreshMessageEvent)
    SLOT(12, OnFindUserReply, CZTFindUserReplyEvent)
    SLOT(13, OnInviteVirtualUser, CZTInviteVirtualUserEvent)
    SLOT(14, OnUserInfo, CZTUserInfoEvent)
    SLOT(15, OnGuildOnlineInfoEx, CZTGuildOnlineInfoExEvent)
    SLOT(16, OnGuildChatMessage, CZTGuildChatMessageEvent)
    SLOT(17, OnFriendInfoChanged, CZTFriendInfoChangedEvent)
    SLOT(18, OnNotify, CZTNotifyEvent)
    SLOT(19, OnCustomNotify, CZTCustomNotifyEvent)
    SLOT(20, OnNoteInfo, CZTNoteInfoEvent)
    SLOT(21, OnAttendanceEvent, CZTAttendanceEventEvent)
    SLOT(22, OnLogReportSync, CZTLogReportSyncEvent)
    SLOT(23, OnChatRoomCreatedEx, CZTCRChatRoomCreatedExEvent)
    SLOT(24, OnChatRoomEstablishedEx, CZTCRChatRoomEstablishedExEvent)
    SLOT(25, OnChatRoomError, CZTCRChatRoomErrorEvent)
    SLOT(26, OnChatRoomMember, CZTCRChatRoomMemberEvent)
    SLOT(27, OnChatRoomInfoEx, CZTCRChatRoomInfoExEvent)
    SLOT(28, OnChatRoomMessageReceived, CZTCRChatRoomMessageReceivedEvent)
    SLOT(29, OnSessionCreated, CZTGSSessionCreatedEvent)
    SLOT(30, OnSessionEstablished, CZTGSSessionEstablishedEvent)
    SLOT(31, OnSessionFailed, CZTGSSessionFailedEvent)
    SLOT(32, OnSessionClosed, CZTGSSessionClosedEvent)
    SLOT(33, OnSessionInfoChanged, CZTGSSessionInfoChangedEvent)
    SLOT(34, OnNewMemberJoined, CZTGSNewMemberJoinedEvent)
    SLOT(35, OnMemberLeaved, CZTGSMemberLeavedEvent)
    SLOT(36, OnMemberInfoChanged, CZTGSMemberInfoChangedEvent)
    SLOT(37, OnChatMessageReceived, CZTCSChatMessageReceivedEvent)
    SLOT(38, OnFileUploadEventReceived, CZTFUSFileUploadEventReceivedEvent)
    SLOT(39, OnFileDownloadEventReceived, CZTFDSFileDownloadEventReceivedEvent)
    SLOT(40, OnWhiteBoardMsgReceived, CZTWSWhiteBoardMsgReceivedEvent)
    SLOT(41, OnWhiteBoardAckReceived, CZTWSWhiteBoardAckReceivedEvent)
#undef SLOT

private:
    // The number is stored before the throw, so a test can still see which handler was reached.
    void Got(int n) {
        slot = n;
        if (throwInHandler) throw std::runtime_error("a game's handler failed");
    }
};

// The dispatch table written out once more: event code -> handler number.
const std::map<uint32_t, int> kExpectedSlots = {
    {0x1001, 1},  {0x1017, 2},  {0x1018, 3},  {0x1002, 4},  {0x1003, 5},  {0x1004, 6},  {0x1005, 7},
    {0x1006, 8},  {0x1007, 9},  {0x1008, 10}, {0x1009, 11}, {0x100A, 12}, {0x100B, 13}, {0x100C, 14},
    {0x1012, 15}, {0x1013, 16}, {0x1010, 17}, {0x1011, 18}, {0x1014, 19}, {0x1016, 20}, {0xB001, 21},
    {0xD001, 22}, {0x9007, 23}, {0x9008, 24}, {0x9003, 25}, {0x9004, 26}, {0x9009, 27}, {0x9006, 28},
    {0xA001, 29}, {0xA002, 30}, {0xA003, 31}, {0xA004, 32}, {0xA005, 33}, {0xA006, 34}, {0xA007, 35},
    {0xA008, 36}, {0xA101, 37}, {0xA201, 38}, {0xA301, 39}, {0xA401, 40}, {0xA402, 41},
};

// The client object is a singleton that outlives each test, so its cache is emptied both before
// and after.
class EventHandlerTest : public BridgeTest {
protected:
    // CacheEffectsByCode also calls this directly, once per case, so it has to work repeatedly
    // without a TearDown in between.
    void SetUp() override {
        BridgeTest::SetUp();
        CZTCOClientObject::GetInstance()->ResetCache();
        // Every own-record refresh (0x2001) answers this record.
        fake_bridge::SetHandler([](uint32_t code, CZTFunc* call) {
            // Calls with other codes report 0 and leave the call object untouched.
            if (code != 0x2001) return 0;
            auto& c = static_cast<CZTGetMyInfoFunc&>(*call);
            // A nonzero key tells a fetched record from an emptied cache, whose key reads 0.
            c.userInfo.userKey = 0x4242;
            c.userInfo.Word = u"fresh";
            c.replyResult = 1;
            return 1;
        });
    }
    void TearDown() override {
        CZTCOClientObject::GetInstance()->ResetCache();
        BridgeTest::TearDown();
    }

    // gameCode goes into trailingValue, the part a lookup by the 12-byte key must match besides
    // the guild key itself.
    static CZTGuildOnlineInfoEx Guild(uint64_t key, uint32_t value, uint32_t gameCode) {
        CZTGuildOnlineInfoEx guild;
        guild.guildKey = key;
        guild.value1 = value;
        guild.trailingValue = gameCode;
        return guild;
    }

    // Encodes the event into a new bridge block and hands that block over; OnEvent gives it back,
    // so it must not be used afterwards. The result is that of the free, not a sign that a handler
    // ran.
    int Deliver(const CZTEvent& event) { return handler.OnEvent(event.code, fake_bridge::NewEventFrame(event)); }

    RecordingHandler handler;
};

// Walks the factory's own table, so a code added there is covered at once. If it gets a handler
// without an entry in kExpectedSlots, this test fails.
TEST_F(EventHandlerTest, EveryCodeReachesItsHandlerAndIsMarkedHandled) {
    for (const auto& entry : EventFactory::Table()) {
        const uint32_t code = uint32_t(entry.code);
        SCOPED_TRACE(code);
        std::unique_ptr<CZTEvent> event = CreateEventByCode(entry.code);
        ASSERT_NE(event, nullptr);
        // Cleared on each pass, or the previous code's result could hide an event that reached
        // nothing.
        handler.slot = 0;
        handler.handled = 0;
        // The result is 1 for codes without a handler too, since it only reports the frame's
        // return.
        EXPECT_EQ(Deliver(*event), 1);
        const auto expected = kExpectedSlots.find(code);
        // A code absent from the map is expected to reach nothing, which is the same 0 HandlerOf
        // gives for it.
        const int slot = expected == kExpectedSlots.end() ? 0 : expected->second;
        EXPECT_EQ(handler.slot, slot);
        // For a code without a handler the recording DispatchEvent still runs and copies the
        // event's unset mark.
        EXPECT_EQ(handler.handled, slot != 0 ? 1u : 0u);
        EXPECT_EQ(CZTEventHandler::HandlerOf(code), slot);
    }
    // Handler 3's code is not the factory's, and its notice still reaches it, as the client
    // library sends it, and only a whole one.
    EXPECT_EQ(CZTEventHandler::HandlerOf(0x1018), 3);
    // The factory makes no event for this code, so the delivery below succeeds only through the
    // special case in Decode.
    EXPECT_EQ(CreateEventByCode(EventCode(0x1018)), nullptr);
    handler.slot = 0;
    EXPECT_EQ(handler.OnEvent(0x1018, fake_bridge::NewEventFrame(CZTAuthSecondaryConnectionClosedEvent(20015))), 1);
    EXPECT_EQ(handler.slot, 3);
    // The reason survives encoding and decoding, so the handler got the sent event and not a
    // default one.
    EXPECT_EQ(handler.secondaryReason, 20015u);
    handler.slot = 0;
    void* whole = fake_bridge::NewEventFrame(CZTAuthSecondaryConnectionClosedEvent(2));
    // The bound of 13 is below the length the frame states, so the event is not accepted and no
    // handler runs. The block is still freed, hence the 1.
    EXPECT_EQ(handler.OnEvent(0x1018, whole, 13), 1);  // cut short by the size the caller knows
    EXPECT_EQ(handler.slot, 0);
    // One block for each table entry plus the two 0x1018 frames, the cut one included.
    EXPECT_EQ(fake_bridge::FreedBlocks(), EventFactory::Table().size() + 2);
    EXPECT_EQ(fake_bridge::ForeignFrees(), 0u);
    EXPECT_EQ(fake_bridge::BlocksOutstanding(), 0u);
}

TEST_F(EventHandlerTest, CacheEffectsByCode) {
    // kGuildsCleared implies a refresh of the own record as well. kGuildKept means the delivered
    // guild is added beside the one already stored.
    enum Effect { kNone, kRefresh, kGuildKept, kGuildsCleared };
    struct Case {
        const char* name;
        // A function rather than an event, so each event is built inside the loop, after that
        // case's SetUp.
        std::function<std::unique_ptr<CZTEvent>()> event;
        // The expected handler number is checked next to the cache effect because the two are
        // independent: reply 2 reaches handler 1 yet changes nothing in the cache.
        int slot;
        Effect effect;
    };
    const Case cases[] = {
        {"reply 0", [] { return std::make_unique<CZTMessengerReplyEvent>(0); }, 1, kRefresh},
        {"reply 1", [] { return std::make_unique<CZTMessengerReplyEvent>(1); }, 1, kRefresh},
        {"reply 2", [] { return std::make_unique<CZTMessengerReplyEvent>(2); }, 1, kNone},
        {"refresh 1", [] { return std::make_unique<CZTRefreshEvent>(1); }, 5, kRefresh},
        {"refresh 2", [] { return std::make_unique<CZTRefreshEvent>(2); }, 5, kNone},
        {"guild", [] { return std::make_unique<CZTGuildOnlineInfoExEvent>(Guild(9, 1, 0)); }, 15, kGuildKept},
        {"messenger closed", [] { return std::make_unique<CZTMsgConnectionClosedEvent>(1); }, 4, kGuildsCleared},
        {"channel error", [] { return std::make_unique<CZTChannelErrorEvent>(); }, 0, kNone},
    };
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This also restarts the bridge's counts, which is why the checks below compare with 1 and
        // not with a running total.
        SetUp();  // a fresh bridge and cache for each case
        // One stored guild makes the three outcomes distinct: 0 if the list is cleared, 1 if
        // untouched, 2 once guild 9 joins guild 1.
        client->UpdateGuildOnlineInfo(Guild(1, 1, 0));
        handler.slot = 0;
        // The temporary event lives until the end of this statement, so the reference Deliver
        // takes stays valid throughout the call.
        Deliver(*c.event());
        EXPECT_EQ(handler.slot, c.slot);
        // A closed messenger connection both clears the guild list and fetches the own record
        // again.
        const bool refreshed = c.effect == kRefresh || c.effect == kGuildsCleared;
        // A refresh makes exactly one bridge call. Returning the frame is not counted here, as the
        // cases without a refresh show.
        EXPECT_EQ(fake_bridge::CallCount(), refreshed ? 1u : 0u);
        EXPECT_EQ(client->GetMyUserKey(), refreshed ? 0x4242u : 0u);
        EXPECT_EQ(client->GetGuildOnlineInfoCount(), c.effect == kGuildsCleared ? 0u : c.effect == kGuildKept ? 2u : 1u);
        EXPECT_EQ(fake_bridge::FreedBlocks(), 1u);
    }
}

TEST_F(EventHandlerTest, GuildRecordsAreKeptByGuildKeyAndResetWithTheAuthConnection) {
    CZTCOClientObject* client = CZTCOClientObject::GetInstance();
    // The low half has its top bit set, so as an int32_t it is negative. Joining it to the high
    // half 7 with sign extension would give 0xFFFFFFFFF0000001 and miss the record.
    const uint64_t key = 0x00000007F0000001ull;
    Deliver(CZTGuildOnlineInfoExEvent(Guild(key, 1, 0x10005)));
    // The same guild key again: the second record replaces the first, so the count stays 1 and
    // value1 becomes 2.
    Deliver(CZTGuildOnlineInfoExEvent(Guild(key, 2, 0x10005)));
    ASSERT_EQ(client->GetGuildOnlineInfoCount(), 1u);
    CZTGuildOnlineInfoEx found;
    ASSERT_EQ(client->FindGuildOnlineInfoByGuildKey(key, found), 1);
    EXPECT_EQ(found.value1, 2u);
    // The 12-byte key turns into the 64-bit key the watch request sends.
    const CZTGuildOnlineKey twelve{0x10005, 7, int32_t(0xF0000001)};
    // Here 7 is the high half and 0xF0000001 the low half, which together make the key stored
    // above.
    EXPECT_EQ(client->FindGuildOnlineInfo(twelve, found), 1);
    // The same guild under another game code must not match.
    EXPECT_EQ(client->FindGuildOnlineInfo({0x10006, 7, int32_t(0xF0000001)}, found), 0);
    EXPECT_EQ(client->FindGuildOnlineInfoByGuildKey(key + 1, found), 0);

    // Fills the own record first; otherwise the check for an empty record after the reset would
    // hold without any reset.
    client->GetMyInfo();
    EXPECT_EQ(client->GetMyUserKey(), 0x4242u);
    Deliver(CZTAuthConnectionClosedEvent(3));
    EXPECT_EQ(handler.slot, 2);
    // Unlike a closed messenger connection, a closed auth connection fetches nothing afterwards,
    // so the record stays at its defaults.
    EXPECT_TRUE(client->GetCachedMyInfo() == CZTRealUserInfo());
    EXPECT_EQ(client->GetGuildOnlineInfoCount(), 0u);
    // Three deliveries, three blocks; the direct GetMyInfo call adds none.
    EXPECT_EQ(fake_bridge::FreedBlocks(), 3u);
    EXPECT_EQ(fake_bridge::ForeignFrees(), 0u);
}

TEST_F(EventHandlerTest, EveryFrameGoesBackOnce) {
    // Kind 2 has no cache effect, so these cases concern only dispatch and the frame's return.
    CZTRefreshEvent refresh(2);
    struct Case {
        const char* name;
        uint32_t code;
        void* frame;
        int slot;
    };
    // These bytes do not decode as a refresh event, so handler 5 stays silent although the code is
    // a known one.
    std::vector<uint8_t> damaged(20, 0xEE);
    // All five blocks are allocated here, before the loop, and each delivery gives back its own.
    // The unknown code carries a well-formed refresh frame, which shows that the code passed in,
    // not the frame, selects the event.
    const Case cases[] = {
        {"handled", 0x1003, fake_bridge::NewEventFrame(refresh), 5},
        {"no handler", 0xC001, fake_bridge::NewEventFrame(CZTChannelErrorEvent()), 0},
        {"unknown code", 0x7777, fake_bridge::NewEventFrame(refresh), 0},
        {"raised by the library alone", 0x1018, fake_bridge::NewEventFrame(CZTAuthSecondaryConnectionClosedEvent(1)), 3},
        {"damaged frame", 0x1003, fake_bridge::NewBlock(damaged), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.slot = 0;
        // The same result whether the event was handled, ignored or could not be decoded.
        EXPECT_EQ(handler.OnEvent(c.code, c.frame), 1);
        EXPECT_EQ(handler.slot, c.slot);
    }
    // The exception passes through the recording DispatchEvent and is caught in OnEvent, so the
    // call below still returns the result of the free.
    handler.throwInHandler = true;
    EXPECT_EQ(handler.OnEvent(0x1003, fake_bridge::NewEventFrame(refresh)), 1);
    // Five cases and the throwing one make six blocks.
    EXPECT_EQ(fake_bridge::FreedBlocks(), std::size(cases) + 1);
    EXPECT_EQ(fake_bridge::ForeignFrees(), 0u);
    EXPECT_EQ(fake_bridge::BlocksOutstanding(), 0u);
    // A null frame decodes nothing; it is still offered to the bridge, which takes nothing back.
    EXPECT_EQ(handler.OnEvent(0x1003, nullptr), 0);
}

}  // namespace
}  // namespace gameapi_test
