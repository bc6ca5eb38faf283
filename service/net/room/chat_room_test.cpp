// The service's chat rooms against the loopback session server: create and join, the other member
// played raw, the member list in chunks, messages both ways with the service's sender name, the
// owner's calls, the server's refusals, a second join of a room already held, the leave.
#include "service/net/room/chat_room.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "calls/chat_room.h"
#include "calls/rooms.h"
#include "serial/events/chat_room_events.h"
#include "service/net/room/room_testing.h"
#include "testpeers/messenger/session_server.h"

namespace {

using qroom::RoomMember;
using qsession::RawMembers;

constexpr uint64_t kOther = 0x900000000ULL;

class ChatRoomTest : public qroom::RoomServerFixture<qmsg::SessionServer> {
protected:
    // Creates a room on the server; the room once established.
    CZTChatRoom* Create(uint32_t capacity = 0, const char16_t* password = u"") {
        CZTCreateChatRoomExFunc create(0, 0, u"", u"Lobby", 0, capacity, kRoomFlagPublic, password, u"127.0.0.1",
                                       server_.Port(), 1);
        create.member = RoomMember(kMe, u"Me");
        create.callerValue = kMyProcess;
        service_->OnFunc(create);
        EXPECT_EQ(create.handled, 1u);
        EXPECT_EQ(create.replyResult, 1u);
        auto* established = WaitEvent<CZTCRChatRoomEstablishedExEvent>();
        if (!established) return nullptr;
        EXPECT_NE(established->room.roomSerial, 0u);
        EXPECT_EQ(established->room.owner, kMe);
        auto* room = static_cast<CZTChatRoom*>(objects_->FindChatRoom(established->uSerialKey));
        EXPECT_TRUE(room && Pump([&] { return room->members().size() == 1; }));  // the list with us
        return room;
    }
    RawMembers::Client& JoinRaw(uint32_t serial, uint64_t key, const char16_t* nickname) {
        return qroom::JoinRoomRaw(raw_, server_.Port(), serial, RoomMember(key, nickname));
    }
    template <class Call>
    uint32_t Run(Call& call) {
        service_->OnFunc(call);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }

    RawMembers raw_;
};

TEST_F(ChatRoomTest, ACreatedRoomMeetsAMemberAndMessagesGoBothWaysUnderTheServicesName) {
    CZTChatRoom* room = Create();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->status(), uint32_t(kRoomEstablished));
    EXPECT_EQ(Kept<CZTCRChatRoomCreatedExEvent>().size(), 1u);

    RawMembers::Client& other = JoinRaw(room->room().roomSerial, kOther, u"Other");
    ASSERT_TRUE(Pump([&] { return room->members().size() == 2; }));
    ASSERT_FALSE(Kept<CZTCRChatRoomMemberEvent>().empty());
    EXPECT_EQ(Kept<CZTCRChatRoomMemberEvent>().back()->kind, 2u);
    EXPECT_EQ(Kept<CZTCRChatRoomMemberEvent>().back()->firstMember.userKey, kOther);

    // A client's sender name never reaches the room: the name is the service's. The message counts
    // for the statistics as a chat-room message (kind 6) of the room's game.
    service_->statistics().SetEnabled(true);
    uint64_t recipients[10] = {kOther};
    CZTChatMessage text;
    text.szSenderName = u"Impostor";
    text.text = u"hello room";
    CZTCRSendChatMessageFunc send(room->RoomKey(), &recipients, text);
    send.callerValue = kMyProcess;
    EXPECT_EQ(Run(send), 1u);
    struct : StatisticsSender {
        std::vector<CZTStatRecord> sent;
        bool SendStatistics(const CZTStatRecord& record) override {
            sent.push_back(record);
            return true;
        }
    } statistics;
    service_->statistics().Send(&statistics, 10);
    ASSERT_EQ(statistics.sent.size(), 1u);
    EXPECT_EQ(statistics.sent[0].kind, 6u);
    EXPECT_EQ(statistics.sent[0].count, 1u);
    auto arrived = raw_.Next<CChatRoomMessagePacket>(other);
    ASSERT_TRUE(arrived);
    auto& message = static_cast<CChatRoomMessagePacket&>(*arrived);
    EXPECT_EQ(message.senderKey, kMe);
    EXPECT_EQ(message.message.text.view(), u"hello room");
    EXPECT_NE(message.message.szSenderName.view(), u"Impostor");
    EXPECT_EQ(message.message.szSenderName.view().substr(0, 2), u"Me");

    // The other member's message to everyone comes back to the service as 0x9006.
    auto* reply = new CChatRoomMessagePacket;
    reply->message.szSenderName = u"Other";
    reply->message.text = u"hi";
    RawMembers::Send(other, reply);
    auto* received = WaitEvent<CZTCRChatRoomMessageReceivedEvent>();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->message.text.view(), u"hi");
    EXPECT_EQ(received->addressed, 0);

    // The owner bans the other member: the server closes it and the room tells it as kind 4.
    CZTCRBanUserFunc ban(room->RoomKey(), kOther);
    EXPECT_EQ(Run(ban), 1u);
    EXPECT_TRUE(raw_.WaitClosed(other));
    ASSERT_TRUE(Pump([&] { return room->members().size() == 1; }));
    EXPECT_EQ(Kept<CZTCRChatRoomMemberEvent>().back()->kind, 4u);
    CZTCRBanUserFunc nobody(room->RoomKey(), kOther);
    EXPECT_EQ(Run(nobody), 0u);  // no longer a member
}

// The records as the tick would send them to the server.
class RecordedStatistics final : public StatisticsSender {
public:
    bool SendStatistics(const CZTStatRecord& record) override {
        records.push_back(record);
        return true;
    }
    std::vector<CZTStatRecord> records;
};

// What the user writes in a room counts once per message for the game of the writing process; the
// system's own lines do not count.
TEST_F(ChatRoomTest, TheUsersMessagesAreCountedForTheWritersGameAndTheSystemsLinesAreNot) {
    constexpr uint32_t kWriterGame = 0x10002;
    const uint32_t writer = uint32_t(getpid());
    ASSERT_TRUE(service_->clients().Attach(writer, 0, kWriterGame));
    service_->statistics().SetEnabled(true);
    CZTChatRoom* room = Create();
    ASSERT_NE(room, nullptr);
    uint64_t recipients[10] = {};
    for (const char16_t* sender : {u"", u"anyone", u"_SYSTEM_", u"_NOTICE_", u"_OPEN_"}) {
        CZTChatMessage text;
        text.szSenderName = sender;
        text.text = u"counted?";
        CZTCRSendChatMessageFunc send(room->RoomKey(), &recipients, text);
        send.callerValue = writer;
        EXPECT_EQ(Run(send), 1u);
    }
    RecordedStatistics sent;
    service_->statistics().Send(&sent, 10);
    const std::vector<CZTStatRecord> expected = {{6, kWriterGame, room->room().uGameCode, 2, 0}};
    EXPECT_EQ(sent.records, expected);
}

TEST_F(ChatRoomTest, OnlyTheOwnerChangesTheRoomAndOnlyWhatDiffers) {
    CZTChatRoom* room = Create();
    ASSERT_NE(room, nullptr);
    const uint32_t same = room->room().capacity;
    CZTCRChangeRoomInfoFunc unchanged(room->RoomKey(), nullptr, nullptr, &same, nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(unchanged), 0u);
    CZTCRChangeRoomInfoFunc rename(room->RoomKey(), u"Renamed", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(rename), 1u);
    auto* info = WaitEvent<CZTCRChatRoomInfoExEvent>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->room.roomName.view(), u"Renamed");

    // Handed to another key, the room is no longer ours to change or to ban in.
    const uint64_t newOwner = kOther;
    CZTCRChangeRoomInfoFunc handOver(room->RoomKey(), nullptr, nullptr, nullptr, nullptr, nullptr, &newOwner);
    EXPECT_EQ(Run(handOver), 1u);
    ASSERT_TRUE(Pump([&] { return room->room().owner == kOther; }));
    CZTCRChangeRoomInfoFunc again(room->RoomKey(), u"Mine again", nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Run(again), 0u);
    CZTCRBanUserFunc ban(room->RoomKey(), kMe);
    EXPECT_EQ(Run(ban), 0u);
}

TEST_F(ChatRoomTest, SeventyMembersInThreeChunksAreAnnouncedOnce) {
    CZTChatRoom* first = Create();
    ASSERT_NE(first, nullptr);
    const uint32_t serial = first->room().roomSerial;
    for (uint64_t i = 0; i < 69; ++i) JoinRaw(serial, (0x1000 + i) << 32, u"Member");
    ASSERT_TRUE(Pump([&] { return first->members().size() == 70; }));
    // The first own room leaves and a second one joins: its list of 70 comes in three chunks of
    // 32 at most.
    TakeEventCodes();
    const std::size_t before = events_.size();
    CZTJoinToChatRoomExFunc join(0, serial, u"", u"127.0.0.1", server_.Port(), 0, 1);
    join.member = RoomMember(kMe + 1, u"Me too");
    first->Close();  // the first own room leaves, so the serial is free to join again
    ASSERT_TRUE(Pump([&] { return !first->IsAlive(); }));
    EXPECT_EQ(Run(join), 1u);
    ASSERT_NE(join.keys.newKey, 0u);
    auto* joined = static_cast<CZTChatRoom*>(objects_->FindChatRoom(join.keys.newKey));
    ASSERT_NE(joined, nullptr);
    ASSERT_TRUE(Pump([&] { return joined->members().size() == 70; }));
    TakeEventCodes();
    int lists = 0;
    for (std::size_t i = before; i < events_.size(); ++i) {
        auto* e = dynamic_cast<CZTCRChatRoomMemberEvent*>(events_[i].get());
        if (!e || e->kind != 1 || e->uSerialKey != joined->RoomKey()) continue;
        ++lists;
        EXPECT_EQ(e->members.size(), 70u);  // the whole list, not a chunk of it
    }
    EXPECT_EQ(lists, 1);
}

TEST_F(ChatRoomTest, ASecondJoinOfAHeldRoomGivesItsKeyWithoutAConnection) {
    CZTChatRoom* room = Create();
    ASSERT_NE(room, nullptr);
    CZTJoinToChatRoomExFunc join(0, room->room().roomSerial, u"", u"127.0.0.1", server_.Port(), 0, 1);
    EXPECT_EQ(Run(join), 1u);
    EXPECT_EQ(join.keys.existingKey, room->RoomKey());
    EXPECT_EQ(join.keys.newKey, 0u);
    TakeEventCodes();
    EXPECT_EQ(Kept<CZTCRChatRoomInfoExEvent>().size(), 1u);
    std::size_t rooms = 0;
    objects_->ForEachChatRoom([&](ServiceChatRoom&) { ++rooms; });
    EXPECT_EQ(rooms, 1u);
}

// The server's refusals as error reasons; each closes the room.
TEST_F(ChatRoomTest, TheServersRefusalsAreErrorsAndCloseTheRoom) {
    // A room of one with a password, held by another member.
    RawMembers::Client& holder = raw_.Connect(server_.Port());
    auto* create = new CRequestChatRoomPacket;
    create->kind = 1;
    create->room.capacity = 1;
    create->room.password = u"pw";
    create->member = RoomMember(kOther, u"Other");
    RawMembers::Send(holder, create);
    auto created = raw_.Next<CReplyChatRoomPacket>(holder);
    ASSERT_TRUE(created);
    const uint32_t serial = static_cast<CReplyChatRoomPacket&>(*created).room.roomSerial;
    struct Case {
        uint32_t serial;
        const char16_t* password;
        uint32_t reason;
    } const cases[] = {
        {0xDEAD, u"", 4},                         // no such room (2)
        {serial, u"wrong", 3},  // wrong password (3)
        {serial, u"pw", 4},     // full (4)
    };
    for (const Case& c : cases) {
        std::size_t from = events_.size();
        CZTJoinToChatRoomExFunc join(0, c.serial, c.password, u"127.0.0.1", server_.Port(), 0, 1);
        EXPECT_EQ(Run(join), 1u);  // the connect started
        auto* refused = WaitEvent<CZTCRChatRoomErrorEvent>(&from);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->error, c.reason) << c.serial;
        auto* room = static_cast<CZTChatRoom*>(objects_->FindChatRoom(join.keys.newKey));
        ASSERT_TRUE(Pump([&] { return !room || !room->IsAlive(); }));
    }
}

TEST_F(ChatRoomTest, AnUnreachableServerIsAnErrorAndAClosedRoomIsReapedWithReasonTwo) {
    uint16_t dead = 0;
    {
        qmsg::SessionServer gone;
        ASSERT_TRUE(gone.Start());
        dead = gone.Port();
    }
    CZTCreateChatRoomExFunc create(0, 0, u"", u"Lobby", 0, 0, 0, u"", u"127.0.0.1", dead, 1);
    Run(create);
    auto* failed = WaitEvent<CZTCRChatRoomErrorEvent>();
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error, uint32_t(CZTChatRoom::kErrorConnection));

    CZTChatRoom* room = Create();
    ASSERT_NE(room, nullptr);
    CZTCRCloseFunc close(room->RoomKey());
    EXPECT_EQ(Run(close), 1u);
    EXPECT_TRUE(room->IsAlive());  // the leave went out; the server's close ends it
    ASSERT_TRUE(Pump([&] { return !room->IsAlive(); }));
    const uint32_t key = room->RoomKey();
    objects_->ReapDeadObjects();
    TakeEventCodes();
    bool deleted = false;
    for (auto* e : Kept<CZTCRChatRoomErrorEvent>()) deleted |= e->uSerialKey == key && e->error == 2;
    EXPECT_TRUE(deleted);
}

}  // namespace
