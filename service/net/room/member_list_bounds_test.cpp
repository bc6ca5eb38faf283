// What a room's or channel's server, or the main connection, can make the room side keep: member
// lists from chunks that jump, pass their total or never end are dropped whole; a member that
// "joins" twice is listed once; guild records of guilds neither the user's nor watched are not kept.
// Each case ends with a message from the server, whose event shows every chunk before it was taken.
#include <gtest/gtest.h>

#include <vector>

#include "calls/rooms.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "service/net/room/channel.h"
#include "service/net/room/chat_room.h"
#include "service/net/room/room_testing.h"
#include "testpeers/messenger/scripted_reply_server.h"

namespace {

using qmsg::ScriptedReplyServer;

constexpr uint32_t kMyNumber = 7;

// Events are matched by key as well as class, so an event of another case's room or channel cannot
// end a wait early.
class MemberListBoundsTest : public qroom::RoomServerFixture<ScriptedReplyServer> {
protected:
    // Pumps until an event of class E for `key` came (then the packets before it were taken).
    template <class E>
    bool WaitFor(uint32_t key) {
        // The kept events are asked for again on each check, because new ones come in while the
        // wait pumps.
        return Pump([&] {
            for (E* e : Kept<E>())
                if (e->uSerialKey == key) return true;
            return false;
        });
    }
};

// `start` is an offset in members, not in chunks: after {70, 0, 32} the chunk that follows on is
// {70, 32, 32}.
struct RoomChunk {
    uint32_t total, start, count;
};

// Total and start go out as given, unchecked against the count, so that a case can script chunks
// that contradict each other.
CSPacket* RoomMembers(const RoomChunk& chunk, uint64_t firstKey) {
    auto* packet = new CChatRoomMemberPacket;
    packet->totalMembers = chunk.total;
    packet->chunkStart = chunk.start;
    // The upper half of a member's key is firstKey plus its place in the list: with firstKey 100,
    // the chunk at 32 holds 132 to 163. Chunks in order thus never repeat a key, and the size of
    // the list shows exactly what was taken.
    for (uint32_t i = 0; i < chunk.count; ++i)
        packet->members.push_back(qroom::RoomMember((firstKey + chunk.start + i) << 32, u"Member"));
    return packet;
}

TEST_F(MemberListBoundsTest, ARoomsMemberChunksThatJumpOrPassTheirTotalAreDroppedWhole) {
    // After 32 members the next chunk must start at 32, so one at 40 breaks the list; 32 + 32
    // passes a total of 40. A chunk that starts at 0 begins anew, which is why the last case ends
    // with 3 members.
    const struct {
        const char* name;
        std::vector<RoomChunk> chunks;
        std::size_t listed;  // the member list at the end (0: none was told)
    } cases[] = {
        {"seventy in three chunks", {{70, 0, 32}, {70, 32, 32}, {70, 64, 6}}, 70},
        {"a chunk that jumps", {{70, 0, 32}, {70, 40, 30}}, 0},
        {"a chunk without a beginning", {{70, 32, 32}, {70, 64, 6}}, 0},
        {"a list that passes its total", {{40, 0, 32}, {40, 32, 32}}, 0},
        {"a total never reached", {{0xFFFFFFFF, 0, 32}, {0xFFFFFFFF, 32, 32}, {0xFFFFFFFF, 64, 32}}, 0},
        {"a broken list, then a whole one", {{70, 0, 32}, {70, 40, 30}, {3, 0, 3}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script answers whatever the request holds, and is set before the room is created, so
        // that the connection finds this case's chunks.
        server_.SetScript([&](const CSPacket&) {
            auto* reply = new CReplyChatRoomPacket;
            reply->result = 0;
            reply->room.roomSerial = 42;
            ScriptedReplyServer::Answer answer{{reply}, false, ""};
            for (const RoomChunk& chunk : c.chunks) answer.packets.push_back(RoomMembers(chunk, 100));
            answer.packets.push_back(new CChatRoomMessagePacket);
            return answer;
        });
        CZTCreateChatRoomExFunc create(0, 0, u"", u"Mine", 0, 0, 0, u"", u"127.0.0.1", server_.Port(), 1);
        create.member = qroom::RoomMember(kMe, u"Me");
        service_->OnFunc(create);
        // This result only says that the request was taken up; what the server sent is known after
        // the wait below.
        ASSERT_EQ(create.replyResult, 1u);
        CZTChatRoom* room = NewestRoom();
        ASSERT_NE(room, nullptr);
        // Without this wait, the cases that expect an empty list would pass simply because no
        // chunk had arrived yet.
        ASSERT_TRUE(WaitFor<CZTCRChatRoomMessageReceivedEvent>(room->RoomKey()));
        EXPECT_EQ(room->members().size(), c.listed);
        // An unfinished list must not linger either: with a total of 0xFFFFFFFF, the 96 members
        // sent are expected to be gone from here too.
        EXPECT_TRUE(room->pendingMembers().empty());
        // A whole list is told once, not once per chunk: the three chunks of seventy make one
        // event, a dropped list none.
        std::size_t lists = 0;
        for (auto* e : Kept<CZTCRChatRoomMemberEvent>())
            if (e->uSerialKey == room->RoomKey()) ++lists;
        EXPECT_EQ(lists, c.listed ? 1u : 0u);
        room->Close();
    }
}

TEST_F(MemberListBoundsTest, AMemberThatJoinsTwiceIsListedOnceWithItsNewRecord) {
    server_.SetScript([&](const CSPacket&) {
        auto* reply = new CReplyChatRoomPacket;
        reply->room.roomSerial = 42;
        // A complete list of one member comes first, so the one who joins is the second entry.
        ScriptedReplyServer::Answer answer{{reply, RoomMembers({1, 0, 1}, 100)}, false, ""};
        for (const char16_t* name : {u"First", u"Again"}) {
            auto* joined = new CChatRoomControlPacket;
            joined->kind = 110;
            // Both joins carry the same key and differ in name only, so the name shows which
            // record was kept.
            joined->member = qroom::RoomMember(uint64_t(200) << 32, name);
            answer.packets.push_back(joined);
        }
        answer.packets.push_back(new CChatRoomMessagePacket);
        return answer;
    });
    CZTCreateChatRoomExFunc create(0, 0, u"", u"Mine", 0, 0, 0, u"", u"127.0.0.1", server_.Port(), 1);
    service_->OnFunc(create);
    ASSERT_EQ(create.replyResult, 1u);
    CZTChatRoom* room = NewestRoom();
    ASSERT_NE(room, nullptr);
    ASSERT_TRUE(WaitFor<CZTCRChatRoomMessageReceivedEvent>(room->RoomKey()));
    ASSERT_EQ(room->members().size(), 2u);
    EXPECT_EQ(room->members()[1].szNickName.view(), u"Again");
}

// Unlike a room's chunk this one has no total: `index` counts chunks, and only a `more` of 0 ends
// the list.
struct ChannelChunk {
    uint16_t index, more, count;
};

// `chunks` chunks of 32 in order, the last one ending the list.
std::vector<ChannelChunk> ChunksInOrder(uint16_t chunks) {
    std::vector<ChannelChunk> out;
    // Three chunks give {0, 1, 32}, {1, 1, 32}, {2, 0, 32}. The cast is needed because the
    // conditional yields an int, which braces would not narrow.
    for (uint16_t i = 0; i < chunks; ++i) out.push_back({i, uint16_t(i + 1 < chunks ? 1 : 0), 32});
    return out;
}

TEST_F(MemberListBoundsTest, AChannelsMemberChunksOutOfOrderAreDroppedWhole) {
    // The join below names no address, so the channel's server has to be configured beforehand.
    ConfigureServer(kServerKindChannel, server_.Port());
    // The bound of 4096 is 128 chunks of 32; one chunk more makes 4128 and loses the whole list.
    // The 200 chunks that never end all have index 0 and would add up to 6400 members if they were
    // gathered.
    const struct {
        const char* name;
        std::vector<ChannelChunk> chunks;
        std::size_t listed;  // the member list at the end (0: none was taken)
    } cases[] = {
        {"three chunks in order", {{0, 1, 32}, {1, 1, 32}, {2, 0, 6}}, 70},
        {"a chunk that jumps", {{0, 1, 32}, {2, 0, 6}}, 0},
        {"a chunk without a beginning", {{1, 1, 32}, {2, 0, 6}}, 0},
        {"chunks that never end", std::vector<ChannelChunk>(200, {0, 1, 32}), 0},
        {"more than the bound", ChunksInOrder(kMostListedMembers / 32 + 1), 0},
        {"just the bound", ChunksInOrder(kMostListedMembers / 32), kMostListedMembers},
        {"a broken list, then a whole one", {{0, 1, 32}, {5, 0, 6}, {0, 0, 3}}, 3},
    };
    // Each case joins another guild's channel, so no list is left over from the case before.
    uint32_t guild = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetScript([&](const CSPacket&) {
            ScriptedReplyServer::Answer answer{{new CChannelJoinReplyPacket}, false, ""};
            uint32_t number = 100;
            for (const ChannelChunk& chunk : c.chunks) {
                auto* packet = new CChannelMemberPacket;
                packet->chunkIndex = chunk.index;
                packet->more = chunk.more;
                for (uint16_t i = 0; i < chunk.count; ++i) {
                    CZTChannelMemberInfo member;
                    // The joining user comes first in the ending chunk, and the others count up
                    // across chunks without repeats. Three chunks in order hold 100 to 131, 132 to
                    // 163, then 7 and 164 to 168: 70 members.
                    member.userNumber = chunk.more == 0 && i == 0 ? kMyNumber : number++;
                    packet->members.members.push_back(member);
                }
                answer.packets.push_back(packet);
            }
            answer.packets.push_back(new CChannelMessagePacket);
            return answer;
        });
        CZTJoinChannelFunc join;
        join.channel.uGameCode = 0x10300;
        join.channel.guildKeyLow = guild++;
        join.member.userNumber = kMyNumber;
        join.member.memberFlags = kChannelMemberPresent;
        service_->OnFunc(join);
        ASSERT_EQ(join.replyResult, 1u);
        auto* channel = static_cast<CZTChannel*>(objects_->FindChannel(join.keys.newKey));
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(WaitFor<CZTChannelMessageEvent>(join.keys.newKey));
        EXPECT_EQ(channel->members().size(), c.listed);
        // Holds for every case, also while a list is still unfinished.
        EXPECT_LE(channel->pendingMembers().size(), kMostListedMembers);
        if (c.listed == 0) {
            EXPECT_LE(channel->pendingMembers().size(), 32u);  // what a last chunk alone may leave
        }
        channel->Close();
    }
}

TEST_F(MemberListBoundsTest, GuildRecordsAreKeptOnlyForTheUsersOwnOrWatchedGuilds) {
    CGuildListPacket list;
    CZTGuildInfoEx own;
    own.guildKey = 5;
    own.value1 = 0x10300;
    list.guilds.guilds.push_back(own);
    rooms_->On(list);
    // Each key ends in the same low byte as the own guild's 5 but is never 5: the first is 0x105.
    // A comparison of only that byte would keep them all.
    for (uint64_t key = 1; key <= 20000; ++key) {
        CGuildOnlineInfoPacket info;
        info.presence.guildKey = key << 8 | 5;
        // The game code is the own guild's too, so only the guild key tells these records apart
        // from one to keep.
        info.presence.trailingValue = 0x10300;
        info.presence.members.resize(8);
        rooms_->On(info);
    }
    CGuildOnlineInfoPacket ownInfo;
    ownInfo.presence.guildKey = 5;
    rooms_->On(ownInfo);  // no game code of its own: the own list's
    // One record, that of guild 5, shows both that the 20000 others left nothing and that the own
    // one was still taken after them.
    ASSERT_EQ(rooms_->guildInfo().size(), 1u);
    EXPECT_EQ(rooms_->guildInfo().begin()->second.guildKey, 5u);
}

}  // namespace
