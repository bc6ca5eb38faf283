// The service's object maps: the first keys, the look-ups' rules, the reaping, the re-announcement
// and the close of everything.
#include "service/net/session/object_maps.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/isolated.h"
#include "service/net/session/session_testing.h"

namespace {

using qsession::TestSessionHost;

constexpr uint32_t kGame = 0x10000;

// SetStatus is made public so that a test can put a session into a state directly, without a
// server or a connection.
class TestSession : public CZTSession {
public:
    using CZTSession::CZTSession;
    using CZTSession::SetStatus;
};

// Counts its ticks and announcements. Close only clears alive, so the room stays in the map until
// a reaping, which is the gap the look-up test examines.
struct TestRoom final : ServiceChatRoom {
    explicit TestRoom(uint32_t key) : key(key) {}
    uint32_t RoomKey() const override { return key; }
    bool IsAlive() const override { return alive; }
    void OnTick() override { ++ticks; }
    void HandleNetworkEvent(int32_t, int32_t) override {}
    void NotifyRoomInfo() override { ++notified; }
    void Close() override { alive = false; }
    uint32_t key;
    bool alive = true;
    int ticks = 0, notified = 0;
};

// Reports its end through IsClosed, the opposite sense of a room's IsAlive, so the reaping has to
// test it the other way round.
struct TestChannel final : ServiceChannel {
    TestChannel(uint32_t key, uint32_t game, uint64_t guild) : key(key), game(game), guild(guild) {}
    uint32_t ChannelKey() const override { return key; }
    bool IsClosed() const override { return closed; }
    void OnTick() override {}
    void HandleNetworkEvent(int32_t, int32_t) override {}
    void NotifyChannelInfo() override {}
    void Close() override { closed = true; }
    uint32_t GameCode() const override { return game; }
    uint64_t GuildKey() const override { return guild; }
    uint32_t key, game;
    uint64_t guild;
    bool closed = false;
};

// The host and the maps are held by pointer so that TearDown can choose the order in which they
// go.
class ObjectMapsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        hostHeld_ = std::make_unique<TestSessionHost>();
        mapsHeld_ = std::make_unique<CZTObjectMaps>();
    }
    void TearDown() override {
        mapsHeld_.reset();  // its sessions tell the host's service they go
        hostHeld_.reset();
        IsolatedTest::TearDown();
    }
    // Every session gets the own identity (kGame, 1) and a partner with identity (kGame, 1), so
    // tests tell them apart by partner key, type and status. The returned reference is good until
    // the session is reaped. Constructing it posts a creation event, which a test that counts
    // events has to drain first.
    TestSession& AddSession(uint32_t type, uint64_t peer, uint32_t status) {
        auto made = std::make_unique<TestSession>(host(), host().service().NextSerialKey(), type, 0, 0, kGame, 1,
                                                  peer, kGame, 1);
        made->SetStatus(status);
        TestSession& session = *made;
        EXPECT_EQ(maps().RegisterSession(std::move(made)), &session);
        return session;
    }

    TestSessionHost& host() { return *hostHeld_; }
    CZTObjectMaps& maps() { return *mapsHeld_; }

    std::unique_ptr<TestSessionHost> hostHeld_;
    std::unique_ptr<CZTObjectMaps> mapsHeld_;
};

TEST_F(ObjectMapsTest, SessionsAndRoomsDrawOneCounterFrom1001AndChannelsTheirsFrom0x70000001) {
    CZTClient& service = host().service();
    EXPECT_EQ(AddSession(kSessionTypeChat, 1, 7).serialKey(), 1001u);
    // The room draws its key between two sessions, so the sequence 1001, 1002, 1003 shows that
    // both kinds use one counter.
    auto room = std::make_unique<TestRoom>(service.NextSerialKey());
    EXPECT_EQ(room->key, 1002u);
    ASSERT_TRUE(maps().RegisterChatRoom(std::move(room)));
    EXPECT_EQ(AddSession(kSessionTypeChat, 2, 7).serialKey(), 1003u);
    EXPECT_EQ(service.NextChannelKey(), 0x70000001u);
    EXPECT_EQ(service.NextChannelKey(), 0x70000002u);
    // A key is held once.
    auto twice = std::make_unique<TestSession>(host(), 1001, kSessionTypeChat, 0, 0, kGame, 1, 9, kGame, 1);
    EXPECT_EQ(maps().RegisterSession(std::move(twice)), nullptr);
    // The two are 1001 and 1003: the refused duplicate did not replace the first, and the room
    // 1002 is in another map.
    EXPECT_EQ(maps().SessionCount(), 2u);
}

TEST_F(ObjectMapsTest, LookUpsFollowTheirRules) {
    constexpr uint64_t kPeer = 0x77;
    // Two downloads with the same partner differ only in status. Map order is not fixed, so the
    // look-up must skip the connecting one wherever it comes.
    TestSession& connecting = AddSession(kSessionTypeFileDownload, kPeer, CZTSession::kStatus_Connecting);
    TestSession& established = AddSession(kSessionTypeFileDownload, kPeer, CZTSession::kStatus_SessionEstablished);
    TestSession& chat = AddSession(kSessionTypeChat, kPeer, CZTSession::kStatus_ConnectionFailed);
    // A download counts only once established.
    EXPECT_EQ(maps().FindSession(kSessionTypeFileDownload, kPeer, kGame, 1, 0, 0), &established);
    // The chat is found although its status is ConnectionFailed, since only downloads are held to
    // the established rule.
    EXPECT_EQ(maps().FindSession(kSessionTypeChat, kPeer, kGame, 1, kGame, 1), &chat);
    EXPECT_EQ(maps().FindSession(kSessionTypeChat, kPeer, kGame, 1, kGame, 2), nullptr);  // another own identity
    EXPECT_EQ(maps().FindSession(kSessionTypeChat, kPeer, kGame, 2, 0, 0), nullptr);      // another peer identity
    // The look-up by serial key ignores the status, so it reaches the connecting download that
    // FindSession skips.
    EXPECT_EQ(maps().FindSessionBySerial(connecting.serialKey()), &connecting);
    EXPECT_EQ(maps().FindSessionBySerial(connecting.serialKey(), kSessionTypeChat), nullptr);

    // A closed room is not found before the reaping deletes it.
    auto* room = maps().RegisterChatRoom(std::make_unique<TestRoom>(host().service().NextSerialKey()));
    ASSERT_TRUE(room);
    EXPECT_EQ(maps().FindChatRoom(room->RoomKey()), room);
    room->Close();
    EXPECT_EQ(maps().FindChatRoom(room->RoomKey()), nullptr);

    // The two guild keys differ only in their low halves, 5 and 6, so a look-up that dropped the
    // low half could return the wrong channel.
    ASSERT_TRUE(maps().RegisterChannel(std::make_unique<TestChannel>(0x70000001, 7, 0x100001FF00000005ULL)));
    auto* guild = maps().RegisterChannel(std::make_unique<TestChannel>(0x70000002, 7, 0x100001FF00000006ULL));
    EXPECT_EQ(maps().FindGuildChannel(7, 0x100001FF, 6), guild);
    // The same guild key under another game code is no match.
    EXPECT_EQ(maps().FindGuildChannel(8, 0x100001FF, 6), nullptr);
    EXPECT_EQ(maps().FindChannel(0x70000002), guild);
}

TEST_F(ObjectMapsTest, TheReapingTicksTheLiveAndDeletesTheDeadAndTheCloseAndAnnouncementReachAll) {
    // Both sessions are in ConnectionFailed, the state in which WantClose ends a session at once,
    // so no server is needed to see them die.
    TestSession& failed = AddSession(kSessionTypeChat, 1, CZTSession::kStatus_ConnectionFailed);
    AddSession(kSessionTypeWhiteboard, 2, CZTSession::kStatus_ConnectionFailed);
    auto* room = static_cast<TestRoom*>(maps().RegisterChatRoom(std::make_unique<TestRoom>(5000)));
    auto* channel = static_cast<TestChannel*>(maps().RegisterChannel(std::make_unique<TestChannel>(0x70000009, 1, 1)));
    // Drains the creation events so that the next check sees only what NotifyObjects posts.
    host().TakeEventCodes();

    maps().NotifyObjects();
    // One event for each session; the test room and channel post none and are checked through
    // their own fields.
    EXPECT_EQ(host().TakeEventCodes(), (std::vector<uint32_t>{0xA009, 0xA009}));
    EXPECT_EQ(room->notified, 1);
    maps().ReapDeadObjects();
    EXPECT_EQ(room->ticks, 1);
    EXPECT_EQ(maps().SessionCount(), 2u);

    failed.WantClose(true);  // dead: gone at the next reaping, which tells the clients
    maps().ReapDeadObjects();
    EXPECT_EQ(maps().SessionCount(), 1u);
    // Only the destructor of the reaped session posts. It was not ticked once dead, and the
    // whiteboard's tick found nothing changed to announce.
    EXPECT_EQ(host().TakeEventCodes(), std::vector<uint32_t>{0xA004});

    maps().CloseAllObjects();
    // Checked before the reaping, which deletes the channel and leaves this pointer dangling.
    EXPECT_TRUE(channel->closed);
    maps().ReapDeadObjects();
    EXPECT_EQ(maps().SessionCount(), 0u);
    EXPECT_EQ(maps().FindChatRoom(5000), nullptr);
    // FindChannel does not look at IsClosed, so a null here shows that the channel was really
    // erased.
    EXPECT_EQ(maps().FindChannel(0x70000009), nullptr);
}

}  // namespace
