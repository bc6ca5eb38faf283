// The server's answer to a room's request (64) and to a channel's join (141), each result as a row,
// against a server that answers the request of each connection with the reply the case scripts:
// what the room or channel takes of the reply, the error it tells, and whether it closes. A reply
// cut short is never taken for a success.
#include <gtest/gtest.h>

#include <optional>

#include "calls/chat_room.h"
#include "calls/rooms.h"
#include "platform/clock.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "service/net/room/channel.h"
#include "service/net/room/chat_room.h"
#include "service/net/room/room_testing.h"
#include "testpeers/messenger/scripted_reply_server.h"

namespace {

constexpr uint64_t kOther = 0x900000000ULL;

using qmsg::ScriptedReplyServer;

class RoomRepliesTest : public qroom::RoomServerFixture<ScriptedReplyServer> {
protected:
    // The events of class E for `key` kept so far.
    template <class E>
    std::vector<E*> KeptFor(uint32_t key) {
        std::vector<E*> out;
        for (E* e : Kept<E>())
            if (e->uSerialKey == key) out.push_back(e);
        return out;
    }
};

// The record a reply of result 0 or 1 carries.
CZTChatRoomInfoEx ServersRoom() {
    CZTChatRoomInfoEx room;
    room.roomSerial = 42;
    room.roomName = u"The server's";
    room.uGameCode = 0x10300;
    room.roomFlags = 0x6;
    room.password = u"pw";
    room.owner = kOther;
    room.ownerProcess = 9999;
    room.levels.emplace_back(uint8_t(1), CZTFixedString<64>(u"First"));
    return room;
}

TEST_F(RoomRepliesTest, EachResultOfTheRoomRequestIsTakenOrToldAndTheRefusalsClose) {
    const struct {
        uint32_t result;
        std::optional<uint32_t> reason;  // of 0x9003; none for an established room
        bool closes;
        bool cut = false;  // the reply goes out cut after its first dword (the result)
    } cases[] = {
        {0, std::nullopt, false}, {1, std::nullopt, false}, {2, 4, true}, {3, 3, true},  {4, 4, true},
        {5, 5, true},             {6, 6, true},             {7, 3, true}, {8, 7, true},  {9, std::nullopt, true},
        {0, std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << (c.cut ? " cut" : ""));
        server_.SetScript([&](const CSPacket&) {
            auto* reply = new CReplyChatRoomPacket;
            reply->result = c.result;
            reply->room = ServersRoom();
            return ScriptedReplyServer::Answer{{reply}, c.cut, ""};
        });
        CZTCreateChatRoomExFunc create(0, 0, u"", u"Mine", 0, 0, 0, u"", u"127.0.0.1", server_.Port(), 1);
        create.callerValue = kMyProcess;
        service_->OnFunc(create);
        ASSERT_EQ(create.replyResult, 1u);
        // The newest room is the case's.
        CZTChatRoom* room = NewestRoom();
        ASSERT_NE(room, nullptr);
        const uint32_t key = room->RoomKey();
        ASSERT_TRUE(Pump([&] {
            TakeEventCodes();
            return !room->IsAlive() || !KeptFor<CZTCRChatRoomEstablishedExEvent>(key).empty();
        }));
        EXPECT_EQ(!room->IsAlive(), c.closes);
        const auto errors = KeptFor<CZTCRChatRoomErrorEvent>(key);
        ASSERT_EQ(errors.size(), c.reason ? 1u : 0u);
        if (c.reason) {
            EXPECT_EQ(errors[0]->error, *c.reason);
        }
        if (c.closes) {
            EXPECT_TRUE(KeptFor<CZTCRChatRoomEstablishedExEvent>(key).empty());
            EXPECT_NE(room->status(), uint32_t(kRoomEstablished));
            continue;
        }
        const CZTChatRoomInfoEx& taken = room->room();
        EXPECT_EQ(taken.status, uint32_t(kRoomEstablished));
        EXPECT_EQ(taken.roomSerial, 42u);
        EXPECT_EQ(taken.uGameCode, 0x10300u);
        EXPECT_EQ(taken.password.view(), u"pw");
        EXPECT_EQ(taken.roomFlags, 0x6u);
        ASSERT_EQ(taken.levels.size(), 1u);
        EXPECT_EQ(taken.ownerProcess, kMyProcess);  // the process that asked, whatever the server says
        if (c.result == 0) {
            // Created: the room stays as asked for, and is ours.
            EXPECT_EQ(taken.roomName.view(), u"Mine");
            EXPECT_EQ(taken.owner, kMe);
        } else {
            // Joined: the room is the server's.
            EXPECT_EQ(taken.roomName.view(), u"The server's");
            EXPECT_EQ(taken.owner, kOther);
        }
        EXPECT_EQ(KeptFor<CZTCRChatRoomEstablishedExEvent>(key).size(), 1u);
        room->Close();
    }
}

TEST_F(RoomRepliesTest, EachResultOfTheChannelJoinIsTakenOrToldAndTheRefusalsClose) {
    ConfigureServer(kServerKindChannel, server_.Port());
    const struct {
        uint32_t result;
        std::optional<uint32_t> reason;  // of 0xC001; none for a join
        bool cut = false;                // the reply goes out cut after its first dword (the result)
    } cases[] = {{0, std::nullopt}, {1, 2}, {2, 3}, {3, 5}, {4, 6}, {0, std::nullopt, true}};
    uint32_t guild = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << (c.cut ? " cut" : ""));
        server_.SetScript([&](const CSPacket&) {
            auto* reply = new CChannelJoinReplyPacket;
            reply->result = c.result;
            reply->channel.roomSerial = 42;
            reply->channel.channelName = u"The server's";
            reply->channel.ownerUserNumber = 9;
            return ScriptedReplyServer::Answer{{reply}, c.cut, ""};
        });
        CZTJoinChannelFunc join;
        join.channel.uGameCode = 0x10300;
        join.channel.guildKeyLow = guild++;  // a channel of its own each
        join.member.userNumber = 7;
        join.member.memberFlags = kChannelMemberPresent;
        join.callerValue = kMyProcess;
        service_->OnFunc(join);
        ASSERT_EQ(join.replyResult, 1u);
        auto* channel = static_cast<CZTChannel*>(objects_->FindChannel(join.keys.newKey));
        ASSERT_NE(channel, nullptr);
        if (c.reason || c.cut) {
            ASSERT_TRUE(Pump([&] { return channel->IsClosed(); }));
            EXPECT_NE(channel->channel().roomSerial, 42u);  // nothing of the reply taken
            const auto errors = KeptFor<CZTChannelErrorEvent>(join.keys.newKey);
            ASSERT_EQ(errors.size(), c.reason ? 1u : 0u);
            if (c.reason) {
                EXPECT_EQ(errors[0]->error, *c.reason);
            }
            continue;
        }
        // Joined: the server's record, with the service's own status and process.
        ASSERT_TRUE(Pump([&] { return channel->channel().roomSerial == 42; }));
        EXPECT_EQ(channel->channel().channelName.view(), u"The server's");
        EXPECT_EQ(channel->channel().ownerProcess, kMyProcess);
        EXPECT_EQ(channel->channel().status, uint32_t(kRoomRequested));
        EXPECT_FALSE(channel->IsClosed());
        EXPECT_TRUE(KeptFor<CZTChannelErrorEvent>(join.keys.newKey).empty());
    }
}

// On the service's clock: a room says hello every 30 s while it is established, a channel every
// 60 s; a room that asked to leave closes itself when the server has not closed it within 30 s.
TEST_F(RoomRepliesTest, RoomsAndChannelsSayHelloOnTheirClockAndALeaveDoesNotWaitForEver) {
    plat::ManualClock clock;
    clock.ticks = 1000;
    plat::SetClock(&clock);
    struct RestoreClock {
        ~RestoreClock() { plat::SetClock(nullptr); }
    } restore;
    ConfigureServer(kServerKindChannel, server_.Port());
    server_.SetScript([](const CSPacket& request) {
        if (request.code == uint32_t(CRequestChatRoomPacket::kCode)) {
            auto* reply = new CReplyChatRoomPacket;
            reply->room = ServersRoom();
            return ScriptedReplyServer::Answer{{reply}, false, "room"};
        }
        return ScriptedReplyServer::Answer{{new CChannelJoinReplyPacket}, false, "channel"};
    });
    CZTCreateChatRoomExFunc create(0, 0, u"", u"Mine", 0, 0, 0, u"", u"127.0.0.1", server_.Port(), 1);
    service_->OnFunc(create);
    CZTJoinChannelFunc join;
    join.channel.uGameCode = 0x10300;
    join.channel.guildKeyLow = 100;
    join.member.userNumber = 7;
    service_->OnFunc(join);
    ASSERT_EQ(create.replyResult, 1u);
    ASSERT_EQ(join.replyResult, 1u);
    CZTChatRoom* room = nullptr;
    objects_->ForEachChatRoom([&](ServiceChatRoom& r) { room = static_cast<CZTChatRoom*>(&r); });
    auto* channel = static_cast<CZTChannel*>(objects_->FindChannel(join.keys.newKey));
    ASSERT_TRUE(room && channel);
    ASSERT_TRUE(Pump([&] { return room->status() == kRoomEstablished && channel->status() == kRoomRequested; }));

    const auto hellosAfter = [&](uint32_t ms, int expected) {
        clock.ticks += ms;
        objects_->ReapDeadObjects();  // the tick of every room and channel
        return Pump([&] { return server_.ReceivedCount(1) == expected; });
    };
    EXPECT_TRUE(hellosAfter(CZTChatRoom::kHelloIntervalMs, 0));  // not more than 30 s yet
    EXPECT_TRUE(hellosAfter(1, 1));                              // the room's
    EXPECT_TRUE(hellosAfter(CZTChannel::kHelloIntervalMs - CZTChatRoom::kHelloIntervalMs, 2));  // the channel's

    CZTCRCloseFunc close(room->RoomKey());
    service_->OnFunc(close);
    EXPECT_EQ(close.replyResult, 1u);
    ASSERT_TRUE(Pump([&] { return server_.ReceivedCount(53) == 1; }));
    clock.ticks += CZTChatRoom::kLeaveWaitMs;
    objects_->ReapDeadObjects();
    EXPECT_TRUE(room->IsAlive());  // the server may still close it
    clock.ticks += 1;
    objects_->ReapDeadObjects();
    EXPECT_FALSE(room->IsAlive());
    EXPECT_TRUE(Pump([&] { return server_.WasClosed("room"); }));
}

}  // namespace
