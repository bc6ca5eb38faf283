/*
 * Runs room, channel and guild-watch requests on the service thread and writes each result into
 * the call it came with. Rooms and channels are made here, handed to the shared object maps, then
 * told to connect; later calls find them there by key. Guild watching takes one of two routes: a
 * channel for games with channel rooms, otherwise a monitor record with its own stat-server
 * connection. Connection notices move such a record between its states, and presence records that
 * arrive are kept by game and guild, then posted as events. Closing a monitor may erase its record
 * at once or only at a later notice, so loops over the monitors must allow for both.
 */
#include "service/net/room/room_service.h"

#include <algorithm>

#include "calls/guild.h"
#include "calls/rooms.h"
#include "config/game_info.h"
#include "config/server_info_manager.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "serial/events/connection_events.h"
#include "serial/events/message_events.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/room/channel.h"
#include "service/net/room/chat_room.h"

namespace {

constexpr uint32_t kRefreshGuildList = 3;
// Only when both halves of a guild key hold this value does a refresh reach every monitor; one
// half alone is compared as an ordinary key word.
constexpr uint32_t kAllKeys = 0xFFFFFFFF;

// The guild list entry's game code.
uint32_t GameCodeOf(const CZTGuildInfoEx& guild) { return guild.value1; }

}  // namespace

// Only references are kept, so all five objects must outlive this one. The service can route calls
// here as soon as SetRoomCalls has run.
RoomService::RoomService(CZTClient& service, CConnectionManager& manager, plat::Event& notices,
                         CZTObjectMaps& objects, const RoomLoginLink& login)
    : service_(service), manager_(manager), notices_(notices), objects_(objects), login_(login) {
    service_.SetRoomCalls(this);
}

RoomService::~RoomService() {
    // The rooms and channels reach the service through this object.
    objects_.DeleteRoomsAndChannels();
    service_.SetRoomCalls(nullptr);
    // The records hold plain pointers and GuildMonitor has no destructor of its own, so the
    // connections are deleted here. No close notice is awaited, since the records go with this
    // object.
    for (GuildMonitor& monitor : monitors_) DeletePacketConnection(monitor.connection);
}

// Sets handled for failures as well: it says that the call was dealt with, while replyResult
// carries the outcome. Being void, it can be used in a return statement to answer and leave in one
// step.
void RoomService::Answer(CZTFunc& call, uint32_t result) {
    call.replyResult = result;
    call.handled = 1;
}

// ---- chat rooms ----

void RoomService::On(CZTCreateChatRoomExFunc& call) {
    CZTChatRoomInfoEx room = call.room;
    // The owner comes from the calling process, not from the request's record; CloseProcessObjects
    // later compares it to find the rooms of a process.
    room.ownerProcess = call.callerValue;
    auto made = std::make_unique<CZTChatRoom>(*this, service_.NextSerialKey(), room, call.member);
    auto* chatRoom = static_cast<CZTChatRoom*>(objects_.RegisterChatRoom(std::move(made)));
    if (!chatRoom) return Answer(call, 0);
    Answer(call, chatRoom->ConnectToSessionServer(call.host.view(), call.port) ? 1 : 0);
}

// Three outcomes: a live room with the same serial is reused, a request with host and port
// connects at once, and one lacking either waits for the guild presence to supply the address.
void RoomService::On(CZTJoinToChatRoomExFunc& call) {
    ServiceChatRoom* existing = nullptr;
    // Serial 0 names no particular room, so it must not match another room whose serial is still
    // 0.
    if (call.room.roomSerial != 0) {
        objects_.ForEachChatRoom([&](ServiceChatRoom& room) {
            if (!existing && room.IsAlive() && room.RoomSerial() == call.room.roomSerial) existing = &room;
        });
    }
    if (existing) {
        call.keys.existingKey = existing->RoomKey();
        // The caller joins nothing new here, so the room announces its information again to let it
        // catch up.
        existing->NotifyRoomInfo();
        return Answer(call, 1);
    }
    CZTChatRoomInfoEx room = call.room;
    room.ownerProcess = call.callerValue;
    auto made = std::make_unique<CZTChatRoom>(*this, service_.NextSerialKey(), room, call.member);
    auto* chatRoom = static_cast<CZTChatRoom*>(objects_.RegisterChatRoom(std::move(made)));
    if (!chatRoom) return Answer(call, 0);
    // Filled before any connect is tried. A reused room sets existingKey instead, which lets the
    // caller tell the two cases apart.
    call.keys.newKey = chatRoom->RoomKey();
    if (!call.host.view().empty() && call.port != 0) {
        return Answer(call, chatRoom->ConnectToSessionServer(call.host.view(), call.port) ? 1 : 0);
    }
    // A guild room: the guild presence tells where it is. The room exists and goes on, so the
    // caller hears success.
    chatRoom->WaitForGuildServer();
    Answer(call, chatRoom->IsAlive() ? 1 : 0);
}

void RoomService::OnRoomFunc(CZTFunc& call) {
    // With an unknown key the call is left as it came, handled included; no failure is written
    // into it.
    if (ServiceChatRoom* room = objects_.FindChatRoom(call.requestKey)) room->OnFunc(call);
}

// ---- channels ----

void RoomService::On(CZTJoinChannelFunc& call) {
    const ServerInfo server =
        CZTServerInfoManager::GetInstance()->GetServerForKey(kServerKindChannel, call.channel.guildKeyLow);
    const std::u16string host(server.GetAddress().GetHost().view());
    const uint16_t port = server.GetAddress().GetPort();
    // Without a channel server nothing is made, and the caller is told so.
    if (host.empty() || port == 0) return Answer(call, 0);
    if (CZTChannel* channel =
            FindLiveGuildChannel(call.channel.uGameCode, call.channel.guildKeyHigh, call.channel.guildKeyLow)) {
        call.keys.existingKey = channel->ChannelKey();
        // A guild has one channel here, possibly made just to watch. If its own member is not
        // present yet and this join asks to be, the join is turned into a change of member
        // information on the open connection; in the other cases the channel only announces itself
        // again.
        const bool takesPart = channel->myMember().memberFlags & kChannelMemberPresent;
        if (takesPart || !(call.member.memberFlags & kChannelMemberPresent)) {
            channel->NotifyChannelInfo();
        } else {
            CZTCHChangeMyInfoFunc change(channel->ChannelKey(), call.member);
            channel->OnFunc(change);
        }
        return Answer(call, 1);
    }
    CZTClientChannelInfo record = call.channel;
    // An owner already in the record wins: the guild watch fills in its watcher's process before
    // it runs this join, and callerValue must not replace it.
    if (record.ownerProcess == 0) record.ownerProcess = call.callerValue;
    auto made = std::make_unique<CZTChannel>(*this, service_.NextChannelKey(), record, call.member);
    auto* channel = static_cast<CZTChannel*>(objects_.RegisterChannel(std::move(made)));
    if (!channel) return Answer(call, 0);
    call.keys.newKey = channel->ChannelKey();
    // The address found goes back into the call, so the caller sees which server was used.
    call.host.Assign(host);
    call.port = port;
    channel->SetPublish(call.guildFlag != 0);
    Answer(call, channel->ConnectToChannelServer(host, port) ? 1 : 0);
}

void RoomService::OnChannelFunc(CZTFunc& call) {
    // A closed channel can still be in the maps, so being found is not enough for it to get the
    // call.
    if (ServiceChannel* channel = objects_.FindChannel(call.requestKey); channel && !channel->IsClosed())
        channel->OnFunc(call);
}

// Objects are closed but not erased, which leaves the maps unchanged while they are being walked.
// Those already closed are skipped.
void RoomService::CloseProcessObjects(uint32_t processId) {
    objects_.ForEachChatRoom([&](ServiceChatRoom& room) {
        if (room.IsAlive() && room.OwnerProcess() == processId) room.Close();
    });
    objects_.ForEachChannel([&](ServiceChannel& channel) {
        if (!channel.IsClosed() && channel.OwnerProcess() == processId) channel.Close();
    });
}

CZTChannel* RoomService::FindLiveGuildChannel(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow) {
    auto* channel = static_cast<CZTChannel*>(objects_.FindGuildChannel(gameCode, guildKeyHigh, guildKeyLow));
    if (!channel || channel->connection()) return channel;
    // A channel whose connect failed (or that was closed) is never connected again: it counts as
    // absent, and goes, so that the guild can be joined and watched anew.
    channel->Close();
    // The key is read while the channel still exists. After the erase the pointer must not be
    // used, hence the null result, which callers treat as no channel.
    objects_.EraseChannel(channel->ChannelKey());
    return nullptr;
}

// ---- guild presence ----

const CZTGuildInfoEx* RoomService::FindOwnGuild(uint64_t guildKey, uint32_t gameCode) {
    // The pointer returned leads into the service's own list, which the next CGuildListPacket
    // replaces, so it must not be kept beyond the current call.
    for (const CZTGuildInfoEx& guild : service_.guildList().guilds) {
        if (guild.guildKey == guildKey && (gameCode == 0 || GameCodeOf(guild) == gameCode)) return &guild;
    }
    return nullptr;
}

void RoomService::On(CZTMonitorGuildOnlineInfoExFunc& call) {
    if (call.guildKey == 0) return Answer(call, 0);
    // The high word is the upper 32 bits: key 0x0000000500000007 gives keyHigh 5 and keyLow 7.
    // GuildKey() and GetServerAddress put the halves together the same way.
    const uint32_t keyLow = uint32_t(call.guildKey), keyHigh = uint32_t(call.guildKey >> 32);
    const bool on = call.monitorFlag != 0;
    const uint32_t processId = call.watcherTag;
    // Games with channel rooms are watched through the guild's channel and get no monitor record;
    // the others go on to the stat-server route below.
    if (GameInfo::CGameInfoManagerImpl::GetInstance()->HasChannelRooms(call.uGameCode)) {
        if (!FindOwnGuild(call.guildKey, call.uGameCode)) return Answer(call, 0);
        if (CZTChannel* channel = FindLiveGuildChannel(call.uGameCode, keyHigh, keyLow)) {
            channel->SetPublish(on);
            if (on) {
                NotifyGuildOnlineInfo(MapKey(call.uGameCode, call.guildKey));
            } else {
                RemoveGuildChannel(MapKey(call.uGameCode, call.guildKey));
            }
            return Answer(call, 1);
        }
        // Nothing watched to stop: an "off" takes no seat in the channel (a dead one went above).
        if (!on) return Answer(call, 0);
        CZTJoinChannelFunc join;
        join.callerValue = call.callerValue;
        join.channel.uGameCode = call.uGameCode;
        join.channel.guildKeyLow = keyLow;
        join.channel.guildKeyHigh = keyHigh;
        join.channel.status = kRoomNotConnected;
        join.channel.ownerProcess = processId;
        join.member.userNumber = ChannelNumberFromUserKey(service_.selfInfo().userKey);
        join.member.uVirtualIDcode = call.uVirtualIDcode;
        // A watcher only: it takes part once a join of its own asks to (0xA011, re-sent as 0xD005).
        join.member.memberFlags = 0;
        if (const CZTVirtualUserInfo* identity = service_.FindIdentity(call.uGameCode, call.uVirtualIDcode))
            join.member.szNickName = identity->szNickName;
        // Makes the join turn publishing on for the new channel, as SetPublish(on) does above for
        // one that exists.
        join.guildFlag = 1;
        On(join);
        return Answer(call, join.handled);
    }
    // The stat-server route. A failed record counts too: a second "on" must not make a second
    // connection, and an "off" must be able to end its retries.
    const auto found = std::find_if(monitors_.begin(), monitors_.end(), [&](const GuildMonitor& m) {
        // A closing record is passed over, so a new "on" during the close makes a fresh record
        // beside it instead of reviving a connection that is going away.
        return m.GuildKey() == call.guildKey && m.state != kClosing;
    });
    if (found != monitors_.end()) {
        if (on) {
            // Each process is listed once however often it asks, so a single "off" is enough to
            // take it out.
            if (std::find(found->processes.begin(), found->processes.end(), processId) == found->processes.end())
                found->processes.push_back(processId);
            // A second watcher gets the presence already stored at once, without waiting for the
            // server's next packet.
            NotifyGuildOnlineInfo(MapKey(found->gameCode, call.guildKey));
        } else {
            std::erase(found->processes, processId);
            // The connection is shared by the watching processes and closes only when the last has
            // left. With processes 10 and 20 listed, an "off" from 10 leaves it open and one from
            // 20 then ends it.
            if (found->processes.empty()) CloseMonitor(*found);
        }
        return Answer(call, 1);
    }
    if (!on) return Answer(call, 0);
    const CZTGuildInfoEx* guild = FindOwnGuild(call.guildKey);
    if (!guild) return Answer(call, 0);
    GuildMonitor monitor;
    // A request without a game code takes that of the own list's entry, because presence is stored
    // and looked up under game and guild together.
    monitor.gameCode = call.uGameCode != 0 ? call.uGameCode : GameCodeOf(*guild);
    monitor.guildKeyLow = keyLow;
    monitor.guildKeyHigh = keyHigh;
    monitor.processes.push_back(processId);
    // The record joins the list only after the connect has started, so a request answered with 0
    // leaves nothing behind to retry.
    if (!ConnectMonitor(monitor)) return Answer(call, 0);
    monitors_.push_back(std::move(monitor));
    Answer(call, 1);
}

// Starts a connect and returns without waiting; OnGuildNotice learns how it ended. On false the
// record has no connection and its state is unchanged, so a failed one stays failed and is tried
// again at the next refresh.
bool RoomService::ConnectMonitor(GuildMonitor& monitor) {
    DeletePacketConnection(monitor.connection);
    monitor.connection = nullptr;
    const ServerInfo server = CZTServerInfoManager::GetInstance()->GetServerByValue(kServerKindStat, monitor.GuildKey());
    auto* connection = new CPacketConnection(CPacketConnection::kFlagOutgoing, &notices_, &manager_);
    connection->SetConnectionId(kGuildConnectionId);
    if (!connection->SetAddress(server.GetAddress().GetHost().view(), server.GetAddress().GetPort()) ||
        !connection->Connect()) {
        DeletePacketConnection(connection);
        return false;
    }
    monitor.connection = connection;
    monitor.state = kConnecting;
    return true;
}

// Afterwards the reference may be dead: a record without a connection is erased here, while one
// with a connection stays as kClosing until its notice arrives. Callers that loop compare the
// list's size before and after.
void RoomService::CloseMonitor(GuildMonitor& monitor) {
    monitor.state = kClosing;
    if (monitor.connection) {
        monitor.connection->Close();
    } else {
        // Nothing to wait for: the record goes with the next notice-free pass.
        std::erase_if(monitors_, [&](const GuildMonitor& m) { return &m == &monitor; });
    }
}

void RoomService::OnGuildNotice(const CConnectionNotice& notice) {
    // All guild connections share one connection id, so the record is found by the connection's
    // address. A notice whose connection belongs to no record is dropped.
    const auto found = std::find_if(monitors_.begin(), monitors_.end(),
                                    [&](const GuildMonitor& m) { return m.connection == notice.connection; });
    if (found == monitors_.end()) return;
    GuildMonitor& monitor = *found;
    switch (notice.kind) {
        case kEventOnConnection:
            if (!monitor.connection->CompleteConnect(notice.error) || notice.error != 0) {
                // Made anew at the next refresh.
                DeletePacketConnection(monitor.connection);
                monitor.connection = nullptr;
                // The watch was ended while the connect was still under way. Nothing remains to be
                // closed, so the record goes now instead of becoming kFailed, which would bring it
                // back at the next refresh.
                if (monitor.state == kClosing) {
                    monitors_.erase(found);
                } else {
                    monitor.state = kFailed;
                }
                return;
            }
            // A record already closing keeps that state even if its connect succeeds, and waits
            // for the close notice.
            if (monitor.state == kConnecting) {
                monitor.state = kConnected;
                RefreshGuildOnlineInfo(monitor.guildKeyLow, monitor.guildKeyHigh, true);
            }
            return;
        case kEventOnReceive: {
            CSPacket* packet = monitor.connection->PeekReceived();
            if (!packet) return;
            // This reference keeps the packet alive once it has left the queue, until the Release
            // below. Packets of other types are taken off the queue and dropped.
            packet->AddRef();
            monitor.connection->PopReceived();
            if (auto* info = dynamic_cast<CGuildOnlineInfoPacket*>(packet)) On(*info);
            packet->Release();
            return;
        }
        case kEventOnClose:
            DeletePacketConnection(monitor.connection);
            monitor.connection = nullptr;
            if (monitor.state == kClosing) {
                monitors_.erase(found);
            } else {
                // A connection lost without being asked to close leaves its watchers listed, and
                // kFailed makes the next refresh connect again.
                monitor.state = kFailed;
            }
            return;
        default: return;
    }
}

// Asks connected guilds for their presence and restarts failed ones. A restarted monitor gets no
// request in this pass; OnGuildNotice refreshes it once it is connected. Records connecting or
// closing are left alone.
void RoomService::RefreshGuildOnlineInfo(uint32_t guildKeyLow, uint32_t guildKeyHigh, bool guildChat) {
    const bool all = guildKeyLow == kAllKeys && guildKeyHigh == kAllKeys;
    for (GuildMonitor& monitor : monitors_) {
        if (!all && (monitor.guildKeyLow != guildKeyLow || monitor.guildKeyHigh != guildKeyHigh)) continue;
        if (monitor.state == kConnected && monitor.connection) {
            auto* request = new CGuildOnlineInfoPacket;
            request->presence.guildKey = monitor.GuildKey();
            monitor.connection->Send(request);
            request->Release();
            if (guildChat) {
                auto* chat = new CGuildChatMessagePacket;
                chat->kind = 0;
                chat->guildKey = monitor.GuildKey();
                chat->senderKey = service_.selfInfo().userKey;
                monitor.connection->Send(chat);
                // Gives up the reference held here once the packet was handed to Send, as with the
                // request above.
                chat->Release();
            }
        } else if (monitor.state == kFailed) {
            ConnectMonitor(monitor);  // stays failed when the connect does not start
        }
    }
}

void RoomService::RemoveGuildMonitors(uint32_t processId) {
    // The index moves on only if the record is still there. With two records, closing the first
    // without a connection leaves one, and index 0 now names the former second; with a connection
    // the size stays 2 and the index goes to 1.
    for (std::size_t i = 0; i < monitors_.size();) {
        GuildMonitor& monitor = monitors_[i];
        if (processId == CZTClient::kAllProcesses) {
            monitor.processes.clear();
        } else {
            std::erase(monitor.processes, processId);
        }
        if (!monitor.processes.empty() || monitor.state == kClosing) {
            ++i;
            continue;
        }
        // The stored presence goes first, while the record can still be read: CloseMonitor may
        // erase it.
        guildInfo_.erase(MapKey(monitor.gameCode, monitor.GuildKey()));
        const std::size_t before = monitors_.size();
        CloseMonitor(monitor);
        if (monitors_.size() == before) ++i;
    }
}

void RoomService::On(CGuildListPacket& packet) {
    // The packet's list replaces the old one whole, before the loop, so that FindOwnGuild below
    // judges the monitors by the new membership.
    service_.guildList() = packet.guilds;
    for (std::size_t i = 0; i < monitors_.size();) {
        GuildMonitor& monitor = monitors_[i];
        if (FindOwnGuild(monitor.GuildKey()) || monitor.state == kClosing) {
            ++i;
            continue;
        }
        guildInfo_.erase(MapKey(monitor.gameCode, monitor.GuildKey()));
        // The guild is no longer on the own list, so its watchers are dropped whoever they are,
        // and the monitor closes.
        monitor.processes.clear();
        const std::size_t before = monitors_.size();
        CloseMonitor(monitor);
        if (monitors_.size() == before) ++i;
    }
    // Posted last, so the event follows both the new list and the clearing of monitors that no
    // longer belong to it.
    service_.PostEvent(std::make_unique<CZTRefreshEvent>(kRefreshGuildList));
}

void RoomService::On(CGuildOnlineInfoPacket& packet) {
    const CZTGuildOnlineInfoEx& info = packet.presence;
    if (info.guildKey == 0) return;
    uint32_t gameCode = info.trailingValue;
    // The record may come without a game code; the own list then supplies it. If that fails too,
    // the record is dropped, since it could not be given a key.
    if (gameCode == 0) {
        if (const CZTGuildInfoEx* guild = FindOwnGuild(info.guildKey)) gameCode = GameCodeOf(*guild);
    }
    if (gameCode == 0) return;
    // Kept only for a guild of the own list or one watched, as the lookups need: a server's records
    // of other guilds would pile up unread.
    const bool watched = std::any_of(monitors_.begin(), monitors_.end(),
                                     [&](const GuildMonitor& m) { return m.GuildKey() == info.guildKey; });
    if (!watched && !FindOwnGuild(info.guildKey)) return;
    const GuildMapKey key = MapKey(gameCode, info.guildKey);
    guildInfo_[key] = info;
    NotifyGuildOnlineInfo(key);
}

// The way in for rooms and channels. trailingValue must already hold the game code, as no fallback
// from the own list is tried here.
void RoomService::UpdateGuildOnlineInfo(const CZTGuildOnlineInfoEx& info) {
    const GuildMapKey key = MapKey(info.trailingValue, info.guildKey);
    guildInfo_[key] = info;
    NotifyGuildOnlineInfo(key);
}

void RoomService::NotifyGuildOnlineInfo(const GuildMapKey& key) {
    const auto found = guildInfo_.find(key);
    // Without stored presence nothing is posted; the event then comes when the first record
    // arrives.
    if (found != guildInfo_.end()) service_.PostEvent(std::make_unique<CZTGuildOnlineInfoExEvent>(found->second));
}

void RoomService::RemoveGuildChannel(const GuildMapKey& key) {
    const auto [gameCode, keyHigh, keyLow] = key;
    // The casts undo those of MapKey without loss: a word 0xFFFFFFFF is stored as -1 and comes
    // back as 0xFFFFFFFF.
    ServiceChannel* channel = objects_.FindGuildChannel(uint32_t(gameCode), uint32_t(keyHigh), uint32_t(keyLow));
    if (!channel) return;
    channel->Close();
    objects_.EraseChannel(channel->ChannelKey());
}

bool RoomService::GetServerAddress(uint32_t gameCode, uint32_t guildKeyHigh, uint32_t guildKeyLow,
                                   std::u16string& host, uint16_t& port) {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 5 and low 7 give 0x0000000500000007.
    const auto found = guildInfo_.find(MapKey(gameCode, uint64_t(guildKeyHigh) << 32 | guildKeyLow));
    if (found == guildInfo_.end()) return false;
    // The stat server names the guild room's session server by its IPv4 (network order) and port.
    const CZTGuildOnlineInfoEx& info = found->second;
    // An address not yet complete counts as unknown, and host and port are left as the caller
    // passed them.
    if (info.value1 == 0 || info.value3 == 0) return false;
    host = plat::Widen(plat::FormatIpv4(info.value1));
    port = info.value3;
    return true;
}

// For games with characters the identity is sought among the members in the stored presence, so a
// guild whose presence has not arrived cannot be found. On false, guild is left untouched.
bool RoomService::FindGuildOfVirtualUser(uint32_t gameCode, uint32_t virtualId, CZTGuildInfoEx& guild) {
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    if (games.HasCharacters(gameCode)) {
        const CZTVirtualUserInfo* identity = service_.FindIdentity(gameCode, virtualId);
        if (!identity) return false;
        // A guild key's high word is the world of its guild; the identity's world comes of its id.
        const uint32_t world = games.FindGame(gameCode).ServerCodeOf(virtualId);
        for (const auto& [key, info] : guildInfo_) {
            if (uint32_t(info.guildKey >> 32) != world) continue;
            for (const CZTGuildMemberInfo& member : info.members) {
                // Name and id must both match; either alone is not taken as proof of the same
                // character.
                if (member.nickName == identity->szNickName && member.uVirtualIDcode == virtualId) {
                    const CZTGuildInfoEx* own = FindOwnGuild(info.guildKey);
                    // The first matching member settles the search: if its guild is not on the own
                    // list, no further guilds are tried.
                    if (!own) return false;
                    guild = *own;
                    return true;
                }
            }
        }
        return false;
    }
    // Without characters there is no identity to compare, so the first own guild of that game is
    // the answer.
    for (const CZTGuildInfoEx& entry : service_.guildList().guilds) {
        if (GameCodeOf(entry) == gameCode) {
            guild = entry;
            return true;
        }
    }
    return false;
}
