// Channels and guild presence against the loopback channel, stat and session servers: a guild
// channel joined with the login's passport, the other member played raw, the guild list (14), the
// stat-server monitors shared by processes and retried when refused, the guild online information
// (80) announced as 0x1012, and a guild room that waits for its session server.
#include "service/net/room/room_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "calls/channel.h"
#include "calls/guild.h"
#include "calls/rooms.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "serial/events/channel_events.h"
#include "serial/events/chat_room_events.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"
#include "service/net/room/channel.h"
#include "service/net/room/chat_room.h"
#include "service/net/room/room_testing.h"
#include "testpeers/messenger/channel_server.h"
#include "testpeers/messenger/session_server.h"
#include "testpeers/messenger/stat_server.h"
#include "testpeers/messenger/user_table.h"

namespace {

using qsession::RawMembers;

constexpr uint64_t kGuild = 77;
constexpr uint32_t kGuildGame = 131073;
constexpr uint32_t kChannelGuildGame = 0x1002009;  // its guild presence comes through the guild's channel
constexpr uint32_t kMyNumber = 7, kOtherNumber = 9;

uint16_t DeadPort() {
    plat::NetSocket s;
    plat::Ipv4Endpoint ep;
    EXPECT_TRUE(s.Open() && s.Bind({plat::LoopbackIpv4(), 0}) && s.LocalEndpoint(ep));
    return ep.port;
}

CZTChannelMemberInfo ChannelMember(uint32_t number, const char16_t* nickname) {
    CZTChannelMemberInfo member;
    member.userNumber = number;
    member.szNickName = nickname;
    member.memberFlags = kChannelMemberPresent;
    return member;
}

class GuildPresenceTest : public qroom::RoomServiceFixture {
protected:
    void SetUp() override {
        RoomServiceFixture::SetUp();
        presence_.SetOnline(0, true, "passport-of-me");
        presence_.SetOnline(1, true, "passport-of-other");
        ASSERT_TRUE(sessionServer_.Start());
        ASSERT_TRUE(channelServer_.Start());
        stat_ = std::make_unique<qmsg::StatServer>(table_, presence_, plat::LoopbackIpv4(), sessionServer_.Port());
        ASSERT_TRUE(stat_->Start());
    }
    void TearDown() override {
        plat::SetClock(nullptr);
        RoomServiceFixture::TearDown();
        stat_.reset();
        channelServer_.Stop();
        sessionServer_.Stop();
    }

    // Packet 14 naming the guild of the table, of `game` (or none).
    void GuildList(bool withGuild, uint32_t game = kGuildGame) {
        CGuildListPacket list;
        if (withGuild) {
            CZTGuildInfoEx guild;
            guild.guildKey = kGuild;
            guild.value1 = game;
            list.guilds.guilds.push_back(guild);
        }
        rooms_->On(list);
    }
    uint32_t Monitor(bool on, uint32_t process) {
        CZTMonitorGuildOnlineInfoExFunc call(kGuild, on ? 1 : 0, process, kGuildGame, 1);
        service_->OnFunc(call);
        EXPECT_EQ(call.handled, 1u);
        return call.replyResult;
    }
    CZTJoinChannelFunc GuildChannelJoin() {
        CZTJoinChannelFunc join;
        join.channel.uGameCode = kGuildGame;
        join.channel.guildKeyLow = uint32_t(kGuild);
        join.member = ChannelMember(kMyNumber, u"Me");
        join.callerValue = kMyProcess;
        return join;
    }
    // The other user joins the channel of `channel` raw; its connection, once the reply came.
    RawMembers::Client& JoinRawOther(const CZTClientChannelInfo& channel) {
        RawMembers::Client& other = raw_.Connect(channelServer_.Port());
        auto* rawJoin = new CChannelJoinPacket;
        rawJoin->passportText = u"passport-of-other";
        rawJoin->channel = static_cast<const CZTChannelInfo&>(channel);
        rawJoin->member = ChannelMember(kOtherNumber, u"Other");
        RawMembers::Send(other, rawJoin);
        EXPECT_TRUE(raw_.Next<CChannelJoinReplyPacket>(other));
        return other;
    }
    std::size_t ChannelCount() const {
        std::size_t n = 0;
        objects_->ForEachChannel([&](ServiceChannel&) { ++n; });
        return n;
    }

    qmsg::UserTable table_ = *qmsg::UserTable::Parse(qmsg::UserLine(kMyNumber, "me", "s1", "pw-me", "Me") +
                                                    qmsg::UserLine(kOtherNumber, "other", "s2", "pw-o", "Other") +
                                                    "guild 77 131073 Knights me other\n");
    qmsg::PresenceBoard presence_;
    qmsg::SessionServer sessionServer_;
    qmsg::ChannelServer channelServer_{table_, presence_};
    std::unique_ptr<qmsg::StatServer> stat_;
    RawMembers raw_;
};

TEST_F(GuildPresenceTest, AChannelNeedsAServerAndTheLoginsPassport) {
    CZTJoinChannelFunc none = GuildChannelJoin();
    service_->OnFunc(none);
    EXPECT_EQ(none.replyResult, 0u);
    EXPECT_EQ(ChannelCount(), 0u);

    ConfigureServer(kServerKindChannel, channelServer_.Port());
    login_.passport = u"not-the-login's";
    CZTJoinChannelFunc refused = GuildChannelJoin();
    service_->OnFunc(refused);
    EXPECT_EQ(refused.replyResult, 1u);
    auto* error = WaitEvent<CZTChannelErrorEvent>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error, 3u);  // refusal 2: the passport is not the login's
}

TEST_F(GuildPresenceTest, TwoMembersOfAGuildChannelSeeEachOtherAndChat) {
    ConfigureServer(kServerKindChannel, channelServer_.Port());
    CZTJoinChannelFunc join = GuildChannelJoin();
    service_->OnFunc(join);
    ASSERT_EQ(join.replyResult, 1u);
    EXPECT_EQ(join.host.view(), u"127.0.0.1");
    EXPECT_EQ(join.port, channelServer_.Port());
    ASSERT_GE(join.keys.newKey, 0x70000001u);
    auto* established = WaitEvent<CZTChannelEstablishedEvent>();
    ASSERT_NE(established, nullptr);
    auto* channel = static_cast<CZTChannel*>(objects_->FindChannel(join.keys.newKey));
    ASSERT_NE(channel, nullptr);

    // The other member joins raw; the service sees it and publishes both as the guild's presence.
    RawMembers::Client& other = JoinRawOther(join.channel);
    ASSERT_TRUE(Pump([&] { return channel->members().size() == 2; }));
    ASSERT_TRUE(Pump([&] {
        TakeEventCodes();
        auto infos = Kept<CZTGuildOnlineInfoExEvent>();
        return !infos.empty() && infos.back()->guild.members.size() == 2;
    }));

    CZTChannelMessage text;
    text.senderName = u"_SYSTEM_";
    text.senderUserNumber = kOtherNumber;
    text.text = u"hello guild";
    CZTCHSendChannelMessageFunc send(channel->ChannelKey(), text);
    service_->OnFunc(send);
    EXPECT_EQ(send.replyResult, 1u);
    for (;;) {  // the member list and our join come first
        RawMembers::Client& c = other;
        auto p = raw_.Next<CSPacket>(c);
        ASSERT_TRUE(p);
        auto* message = dynamic_cast<CChannelMessagePacket*>(p.get());
        if (!message) continue;
        EXPECT_EQ(message->message.text.view(), u"hello guild");
        EXPECT_EQ(message->message.senderUserNumber, kMyNumber);  // the service's, not the client's
        EXPECT_EQ(message->message.senderName.view(), u"Me");
        break;
    }
    auto* echoed = WaitEvent<CZTChannelMessageEvent>();
    ASSERT_NE(echoed, nullptr);

    // A second join of the guild's channel gives the one held; leaving keeps the connection.
    CZTJoinChannelFunc again = GuildChannelJoin();
    service_->OnFunc(again);
    EXPECT_EQ(again.replyResult, 1u);
    EXPECT_EQ(again.keys.existingKey, channel->ChannelKey());
    EXPECT_EQ(ChannelCount(), 1u);
    CZTCHCloseFunc leave(channel->ChannelKey());
    service_->OnFunc(leave);
    EXPECT_EQ(leave.replyResult, 1u);
    EXPECT_EQ(channel->myMember().memberFlags & kChannelMemberPresent, 0u);
    EXPECT_NE(channel->connection(), nullptr);
    EXPECT_FALSE(channel->IsClosed());
}

TEST_F(GuildPresenceTest, AWatcherOfAGuildChannelTakesNoPartUntilAJoinOfItsOwnAsksTo) {
    ConfigureServer(kServerKindChannel, channelServer_.Port());
    GuildList(true, kChannelGuildGame);
    CZTMonitorGuildOnlineInfoExFunc watch(kGuild, 1, kMyProcess, kChannelGuildGame, 1);
    service_->OnFunc(watch);
    ASSERT_EQ(watch.replyResult, 1u);
    auto* channel = static_cast<CZTChannel*>(objects_->FindGuildChannel(kChannelGuildGame, 0, uint32_t(kGuild)));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(Pump([&] { return channel->members().size() == 1; }));
    EXPECT_EQ(channel->myMember().memberFlags & kChannelMemberPresent, 0u);
    EXPECT_TRUE(Kept<CZTChannelEstablishedEvent>().empty());
    EXPECT_TRUE(Kept<CZTChannelMemberInfoListEvent>().empty());
    EXPECT_FALSE(Kept<CZTGuildOnlineInfoExEvent>().empty());

    // The other side lists the watcher as one that takes no part.
    RawMembers::Client& other = JoinRawOther(channel->channel());
    auto chunk = raw_.Next<CChannelMemberPacket>(other);
    ASSERT_TRUE(chunk);
    const auto& listed = static_cast<CChannelMemberPacket&>(*chunk).members.members;
    const auto watcher = std::find_if(listed.begin(), listed.end(),
                                      [](const CZTChannelMemberInfo& m) { return m.userNumber == kMyNumber; });
    ASSERT_NE(watcher, listed.end());
    EXPECT_EQ(watcher->memberFlags & kChannelMemberPresent, 0u);

    // A later join that asks to take part re-sends the own record on the channel held.
    CZTJoinChannelFunc join = GuildChannelJoin();
    join.channel.uGameCode = kChannelGuildGame;
    service_->OnFunc(join);
    EXPECT_EQ(join.replyResult, 1u);
    EXPECT_EQ(join.keys.existingKey, channel->ChannelKey());
    ASSERT_TRUE(Pump([&] { return (channel->myMember().memberFlags & kChannelMemberPresent) != 0; }));
    for (;;) {
        auto p = raw_.Next<CChannelControlPacket>(other);
        ASSERT_TRUE(p);
        const auto& control = static_cast<CChannelControlPacket&>(*p);
        if (control.kind != 102 || control.member.userNumber != kMyNumber) continue;
        EXPECT_NE(control.member.memberFlags & kChannelMemberPresent, 0u);
        break;
    }
    EXPECT_EQ(ChannelCount(), 1u);
}

// A channel whose connect was refused is no channel to reuse: the next join or watch of its guild
// makes a new one, which connects once the server is up.
TEST_F(GuildPresenceTest, AGuildChannelWhoseConnectFailedIsMadeAnewByTheNextJoinOrWatch) {
    GuildList(true, kChannelGuildGame);
    const auto open = [&](bool watch) {
        if (watch) {
            CZTMonitorGuildOnlineInfoExFunc call(kGuild, 1, kMyProcess, kChannelGuildGame, 1);
            service_->OnFunc(call);
            return call.replyResult;
        }
        CZTJoinChannelFunc call = GuildChannelJoin();
        call.channel.uGameCode = kChannelGuildGame;
        service_->OnFunc(call);
        return call.replyResult;
    };
    for (const bool watch : {false, true}) {
        SCOPED_TRACE(watch ? "watch" : "join");
        ConfigureServer(kServerKindChannel, DeadPort());
        TakeEventCodes();  // the end of the row before is not this row's
        std::size_t from = events_.size();
        ASSERT_EQ(open(watch), 1u);
        auto* refused = WaitEvent<CZTChannelErrorEvent>(&from);
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->error, uint32_t(CZTChannel::kErrorConnection));
        const uint32_t deadKey = refused->uSerialKey;

        ConfigureServer(kServerKindChannel, channelServer_.Port());
        EXPECT_EQ(open(watch), 1u);
        auto* channel = static_cast<CZTChannel*>(objects_->FindGuildChannel(kChannelGuildGame, 0, uint32_t(kGuild)));
        ASSERT_NE(channel, nullptr);
        EXPECT_NE(channel->ChannelKey(), deadKey);
        EXPECT_EQ(ChannelCount(), 1u);
        ASSERT_TRUE(Pump([&] { return channel->members().size() == 1; }));
        if (!watch) {
            EXPECT_NE(WaitEvent<CZTChannelEstablishedEvent>(&from), nullptr);
        }
        rooms_->CloseProcessObjects(kMyProcess);
        objects_->EraseChannel(channel->ChannelKey());
    }
}

// A watch "off" of a guild channel with no live channel (none yet, or one whose connect failed)
// has nothing to stop: it removes the dead one and joins nothing, while an "on" joins and is seated.
TEST_F(GuildPresenceTest, AWatchOffWithNoLiveGuildChannelJoinsNothingAndAnOnJoins) {
    GuildList(true, kChannelGuildGame);
    const struct {
        const char* name;
        bool dead;
        bool on;
    } rows[] = {
        {"off, no channel", false, false},
        {"off, a dead channel", true, false},
        {"on, no channel", false, true},
        {"on, a dead channel", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TakeEventCodes();
        std::size_t from = events_.size();
        if (row.dead) {
            ConfigureServer(kServerKindChannel, DeadPort());
            CZTMonitorGuildOnlineInfoExFunc watch(kGuild, 1, kMyProcess, kChannelGuildGame, 1);
            service_->OnFunc(watch);
            ASSERT_EQ(watch.replyResult, 1u);
            ASSERT_NE(WaitEvent<CZTChannelErrorEvent>(&from), nullptr);
            ASSERT_EQ(ChannelCount(), 1u);
        }
        ConfigureServer(kServerKindChannel, channelServer_.Port());
        CZTMonitorGuildOnlineInfoExFunc watch(kGuild, row.on ? 1 : 0, kMyProcess, kChannelGuildGame, 1);
        service_->OnFunc(watch);
        auto* channel = static_cast<CZTChannel*>(objects_->FindGuildChannel(kChannelGuildGame, 0, uint32_t(kGuild)));
        EXPECT_EQ(watch.replyResult, row.on ? 1u : 0u);
        EXPECT_EQ(ChannelCount(), row.on ? 1u : 0u);
        const auto seated = [&] {
            return channel && std::any_of(channel->members().begin(), channel->members().end(),
                                          [](const CZTChannelMemberInfo& m) { return m.userNumber == kMyNumber; });
        };
        if (row.on) {
            ASSERT_NE(channel, nullptr);
            EXPECT_TRUE(Pump(seated));
        } else {
            // The channel server seats nobody for it: a member joining after is listed without it.
            EXPECT_TRUE(Pump([&] { return !channel || seated(); }));
            CZTClientChannelInfo record;
            record.uGameCode = kChannelGuildGame;
            record.guildKeyLow = uint32_t(kGuild);
            RawMembers::Client& other = JoinRawOther(record);
            auto chunk = raw_.Next<CChannelMemberPacket>(other);
            ASSERT_TRUE(chunk);
            for (const CZTChannelMemberInfo& m : static_cast<CChannelMemberPacket&>(*chunk).members.members)
                EXPECT_NE(m.userNumber, kMyNumber);
            raw_.Drop(other);
        }
        if (channel) {  // the next row starts with none
            rooms_->CloseProcessObjects(kMyProcess);
            objects_->EraseChannel(channel->ChannelKey());
        }
    }
}

TEST_F(GuildPresenceTest, OnlyTheChannelsOwnerChangesItOrBansAMember) {
    ConfigureServer(kServerKindChannel, channelServer_.Port());
    const struct {
        uint32_t guildKeyLow;  // a channel of its own each
        bool weJoinFirst;      // the first to join owns the channel
        uint32_t result;
    } cases[] = {{77, true, 1}, {78, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weJoinFirst);
        CZTJoinChannelFunc join = GuildChannelJoin();
        join.channel.guildKeyLow = c.guildKeyLow;
        if (!c.weJoinFirst) JoinRawOther(join.channel);
        service_->OnFunc(join);
        ASSERT_EQ(join.replyResult, 1u);
        auto* channel = static_cast<CZTChannel*>(objects_->FindChannel(join.keys.newKey));
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(Pump([&] { return channel->members().size() == (c.weJoinFirst ? 1u : 2u); }));
        if (c.weJoinFirst) JoinRawOther(join.channel);
        ASSERT_TRUE(Pump([&] { return channel->members().size() == 2; }));
        CZTClientChannelInfo renamed = channel->channel();
        renamed.channelName = u"Renamed";
        CZTCHChangeChannelInfoFunc change(channel->ChannelKey(), renamed);
        service_->OnFunc(change);
        EXPECT_EQ(change.replyResult, c.result);
        CZTCHBanUserFunc ban(channel->ChannelKey(), kOtherNumber);
        service_->OnFunc(ban);
        EXPECT_EQ(ban.replyResult, c.result);
    }
}

TEST_F(GuildPresenceTest, MonitorsShareAConnectionAndTheGuildListPrunesThem) {
    ConfigureServer(kServerKindStat, stat_->Port());
    EXPECT_EQ(Monitor(true, 1), 0u);  // not a guild of the own list yet
    CZTMonitorGuildOnlineInfoExFunc noGuild(0, 1, 1, kGuildGame, 1);
    service_->OnFunc(noGuild);
    EXPECT_EQ(noGuild.replyResult, 0u);
    CZTGuildInfoEx guild;
    EXPECT_FALSE(rooms_->FindGuildOfVirtualUser(kGuildGame, 1, guild));
    GuildList(true);
    EXPECT_TRUE(rooms_->FindGuildOfVirtualUser(kGuildGame, 1, guild));
    EXPECT_EQ(guild.guildKey, kGuild);
    TakeEventCodes();
    ASSERT_EQ(Kept<CZTRefreshEvent>().size(), 1u);
    EXPECT_EQ(Kept<CZTRefreshEvent>()[0]->kind, 3u);

    EXPECT_EQ(Monitor(true, 1), 1u);
    EXPECT_EQ(Monitor(true, 2), 1u);
    ASSERT_EQ(rooms_->monitors().size(), 1u);  // one connection for both
    auto* info = WaitEvent<CZTGuildOnlineInfoExEvent>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->guild.guildKey, kGuild);
    EXPECT_EQ(info->guild.members.size(), 2u);
    std::u16string host;
    uint16_t port = 0;
    EXPECT_TRUE(rooms_->GetServerAddress(kGuildGame, 0, uint32_t(kGuild), host, port));
    EXPECT_EQ(host, u"127.0.0.1");
    EXPECT_EQ(port, sessionServer_.Port());

    // The tick's refresh asks the connected monitor's server again (80): fresh presence follows.
    std::size_t from = events_.size();
    rooms_->RefreshMonitoredGuilds();
    ASSERT_NE(WaitEvent<CZTGuildOnlineInfoExEvent>(&from), nullptr);

    EXPECT_EQ(Monitor(false, 1), 1u);
    EXPECT_EQ(rooms_->monitors()[0].state, uint32_t(RoomService::kConnected));
    EXPECT_EQ(Monitor(false, 2), 1u);
    EXPECT_EQ(rooms_->monitors()[0].state, uint32_t(RoomService::kClosing));
    ASSERT_TRUE(Pump([&] { return rooms_->monitors().empty(); }));

    // A guild that leaves the list is no longer watched and its information goes.
    EXPECT_EQ(Monitor(true, 1), 1u);
    ASSERT_TRUE(Pump([&] { return !rooms_->guildInfo().empty(); }));
    GuildList(false);
    EXPECT_TRUE(rooms_->guildInfo().empty());
    ASSERT_TRUE(Pump([&] { return rooms_->monitors().empty(); }));
    EXPECT_EQ(Monitor(true, 1), 0u);
}

TEST_F(GuildPresenceTest, ARefusedStatServerIsRetriedOnANewConnectionWithoutEvents) {
    ConfigureServer(kServerKindStat, DeadPort());
    GuildList(true);
    TakeEventCodes();
    const std::size_t before = events_.size();
    ASSERT_EQ(Monitor(true, 1), 1u);
    ASSERT_TRUE(Pump([&] { return rooms_->monitors()[0].state == RoomService::kFailed; }));
    EXPECT_EQ(rooms_->monitors()[0].connection, nullptr);
    // A second "on" finds the failed record: no second record.
    EXPECT_EQ(Monitor(true, 2), 1u);
    EXPECT_EQ(rooms_->monitors().size(), 1u);
    rooms_->RefreshMonitoredGuilds();
    EXPECT_EQ(rooms_->monitors()[0].state, uint32_t(RoomService::kConnecting));
    EXPECT_NE(rooms_->monitors()[0].connection, nullptr);
    ASSERT_TRUE(Pump([&] { return rooms_->monitors()[0].state == RoomService::kFailed; }));
    TakeEventCodes();
    EXPECT_EQ(events_.size(), before);
    // The service's tick calls for the refresh every 20 ticks while a guild is watched.
    EXPECT_TRUE(service_->HasMonitoredGuilds());
    rooms_->RemoveGuildMonitors(0);
    EXPECT_TRUE(rooms_->monitors().empty());
    EXPECT_FALSE(service_->HasMonitoredGuilds());
}

TEST_F(GuildPresenceTest, AGuildRoomWaitsForItsSessionServerThenConnects) {
    plat::ManualClock clock;
    clock.ticks = 1000;
    plat::SetClock(&clock);
    ConfigureServer(kServerKindStat, stat_->Port());
    GuildList(true);
    ASSERT_EQ(Monitor(true, 1), 1u);
    ASSERT_TRUE(WaitEvent<CZTGuildOnlineInfoExEvent>());

    CZTJoinToChatRoomExFunc join(kGuild, 0, u"", u"", 0, 0, 1);
    join.room.uGameCode = kGuildGame;
    join.member.userKey = kMe;
    join.member.szNickName = u"Me";
    service_->OnFunc(join);
    EXPECT_EQ(join.replyResult, 1u);  // the room exists and waits
    auto* room = static_cast<CZTChatRoom*>(objects_->FindChatRoom(join.keys.newKey));
    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(room->waitingForServer());
    objects_->ReapDeadObjects();  // not yet 2 s
    EXPECT_TRUE(room->waitingForServer());
    clock.ticks += CZTChatRoom::kRetryIntervalMs + 1;
    objects_->ReapDeadObjects();
    EXPECT_FALSE(room->waitingForServer());
    auto* established = WaitEvent<CZTCRChatRoomEstablishedExEvent>();
    ASSERT_NE(established, nullptr);
    EXPECT_EQ(established->room.guildKey, kGuild);
}

TEST_F(GuildPresenceTest, AGuildRoomWithNoAddressGivesUpAfterFiveTries) {
    plat::ManualClock clock;
    clock.ticks = 1000;
    plat::SetClock(&clock);
    CZTJoinToChatRoomExFunc join(kGuild, 0, u"", u"", 0, 0, 1);
    join.room.uGameCode = kGuildGame;
    service_->OnFunc(join);
    auto* room = static_cast<CZTChatRoom*>(objects_->FindChatRoom(join.keys.newKey));
    ASSERT_NE(room, nullptr);
    for (uint32_t tries = 1; tries < CZTChatRoom::kMostRetries; ++tries) {
        EXPECT_EQ(room->retryCount(), tries);
        clock.ticks += CZTChatRoom::kRetryIntervalMs + 1;
        room->OnTick();
    }
    EXPECT_TRUE(room->IsAlive());
    clock.ticks += CZTChatRoom::kRetryIntervalMs + 1;
    room->OnTick();
    EXPECT_FALSE(room->IsAlive());
    TakeEventCodes();
    ASSERT_FALSE(Kept<CZTCRChatRoomErrorEvent>().empty());
    EXPECT_EQ(Kept<CZTCRChatRoomErrorEvent>().back()->error, uint32_t(CZTChatRoom::kErrorConnection));
}

// A game that ties its identities to guild members by nickname finds an identity's guild among the
// presence of its world only: the guild key's high word against the world of the identity's id.
TEST_F(GuildPresenceTest, AGameIdentitysGuildIsFoundByNicknameInItsOwnWorld) {
    constexpr uint32_t kCharacterGame = 0x1200B;  // an id's low byte is its world
    constexpr uint64_t kWorld5Guild = 5ULL << 32 | 77, kWorld6Guild = 6ULL << 32 | 78;
    for (const uint32_t id : {0x105u, 0x106u, 0x107u, 0x205u}) {
        CZTVirtualUserInfo identity;
        identity.uGameCode = kCharacterGame;
        identity.uVirtualIDcode = id;
        identity.szNickName = u"Knight";
        service_->myVirtualUsers().push_back(identity);
    }
    CGuildListPacket list;
    for (const uint64_t key : {kWorld5Guild, kWorld6Guild}) {
        CZTGuildInfoEx guild;
        guild.guildKey = key;
        guild.value1 = kCharacterGame;
        list.guilds.guilds.push_back(guild);
    }
    rooms_->On(list);
    // Who is online in each guild: world 5 lists the ids 0x105 and 0x107, world 6 the id 0x106.
    const auto presence = [&](uint64_t key, std::initializer_list<uint32_t> ids) {
        CGuildOnlineInfoPacket info;
        info.presence.guildKey = key;
        info.presence.trailingValue = kCharacterGame;
        for (const uint32_t id : ids) {
            CZTGuildMemberInfo member;
            member.nickName = u"Knight";
            member.uVirtualIDcode = id;
            info.presence.members.push_back(member);
        }
        rooms_->On(info);
    };
    presence(kWorld5Guild, {0x105, 0x107});
    presence(kWorld6Guild, {0x106});
    const struct {
        uint32_t id;
        uint64_t guild;  // 0: none found
    } cases[] = {
        {0x105, kWorld5Guild},
        {0x106, kWorld6Guild},
        {0x107, 0},  // listed, but in a guild of world 5
        {0x205, 0},  // of world 5, but not listed
        {0x305, 0},  // no such identity
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CZTGuildInfoEx found;
        EXPECT_EQ(rooms_->FindGuildOfVirtualUser(kCharacterGame, c.id, found), c.guild != 0);
        if (c.guild) {
            EXPECT_EQ(found.guildKey, c.guild);
        }
    }
}

}  // namespace
