// The session server of the messenger test servers, with the chat-room protocol on the same port.
//
// Sessions: a request (50) creates the session of its key (reply 51 result 0) or joins it (result 1),
// the reply listing every member; the members already there get the newcomer (52 kind 0). Chat (55)
// and whiteboard (61) packets go to the other members, file packets (56-60) to the other member of
// a session of two only (elsewhere they go nowhere); a whiteboard message is acknowledged to its
// sender (62). A member's own record change (52 kind 2, bound to the key it joined under, and kept
// for later joiners' replies) and a switch order (52 kind 3, not kept: this server is where a switch
// leads) go to every member, the sender included; other kinds from a member change nothing. A
// leaver (53) is closed; on a leave or a close the others get 52 kind 1.
//
// Chat rooms: 63 kind 1 creates a room under a new serial (64 result 0), kind 2 joins one by serial and
// password (64 result 1, or kResultNoRoom, kResultWrongPassword, kResultRoomFull, after which the client
// is closed). A guild has one room, keyed by the create's game code and guild key: the first create
// makes it, every later one joins it (64 result 1 with the room's whole record). The joiner then gets
// the member list (65, at most 32 to a chunk) and the others the newcomer (66 kind 110). Settings (66
// kind 1, the owner's: title = room name, values 1-3 = level limit, capacity, flags, room key =
// owner, room text = the record's 64-unit text) are kept and go to all as kind 100; a member's change
// of its own record (kind 11, bound to its key) is kept and goes to all as 112; a ban (kind 10, the
// owner's) goes to all as 113 and closes the banned member with no 111 after it. A message (67) goes
// to its recipients (each once), or with none to every member including the sender; its sender key
// is the sender's own. A leaver (53) is closed and the others get 66 kind 111, as on a close.
//
// A connection serves one session or one room; anything before the request, or a second request,
// drops it.
//
// The server can end sessions of itself (CloseSessionsOf): every member's connection closes with
// nothing told ahead, as when a server lets its sessions go. It keeps every session chat message
// (55) it was sent, with the key its sender joined under, for a test to read (ChatLines).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "infra/locks.h"

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"

namespace qmsg {

class SessionServer : public MessengerServer {
public:
    static constexpr uint8_t kResultSessionFull = 2;
    static constexpr uint32_t kResultNoRoom = 2;
    static constexpr uint32_t kResultWrongPassword = 3;
    static constexpr uint32_t kResultRoomFull = 4;

    ~SessionServer() override;

    // Any thread: ends every session the user of `userKey` is a member of; what is queued to its
    // members still goes out, then each one's connection closes. A later request of the key makes
    // the session anew.
    void CloseSessionsOf(uint64_t userKey);
    // What a test plays between the two members of a file session: on the role's thread, each file
    // packet (56-60) goes to the hook before it is relayed; the hook may change it, or hold it back
    // by returning false.
    using FilePacketHook = std::function<bool(CSPacket& packet)>;
    // Any thread; takes effect before the next notice. An empty hook relays every file packet as it came.
    void SetFilePacketHook(FilePacketHook hook);

    // A session chat message as a member sent it.
    struct ChatLine {
        uint64_t senderKey = 0;  // the member's, as it joined
        std::u16string sender, text;
    };
    // Any thread: every session chat message sent to the server so far, in the order it came.
    std::vector<ChatLine> ChatLines() const;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    struct SessionMember {
        CPacketConnection* connection;
        CZTSessionMemberInfo info;
    };
    struct RoomMember {
        CPacketConnection* connection;
        CZTChatRoomMemberInfo info;
    };
    struct Room {
        CZTChatRoomInfoEx info;
        std::vector<RoomMember> members;
    };
    struct Place {
        bool room = false;
        uint64_t key = 0;  // the session key or the room serial
    };

    void OnSessionRequest(CPacketConnection& client, CRequestSessionPacket& request);
    void OnSessionPacket(CPacketConnection& client, uint64_t key, CSPacket& packet);
    void OnSessionControl(CPacketConnection& client, uint64_t key, CSessionControlPacket& control);
    void OnRoomRequest(CPacketConnection& client, CRequestChatRoomPacket& request);
    void OnRoomPacket(CPacketConnection& client, uint32_t serial, CSPacket& packet);
    void SendMemberList(CPacketConnection& to, const Room& room);
    // Takes `client` out of the room (its place is the caller's), dropping a room left empty; its
    // member record.
    CZTChatRoomMemberInfo LeaveRoom(CPacketConnection& client, uint32_t serial);

    // Everyone of the session or room but `except` (null: everyone).
    std::vector<CPacketConnection*> SessionPeers(uint64_t key, const CPacketConnection* except) const;
    std::vector<CPacketConnection*> RoomPeers(uint32_t serial, const CPacketConnection* except) const;

    std::map<uint64_t, std::vector<SessionMember>> sessions_;  // the server thread's, as are the others
    std::map<uint32_t, Room> rooms_;
    using GuildRoomKey = std::pair<uint32_t, uint64_t>;  // game code, guild key
    std::map<GuildRoomKey, uint32_t> guildRooms_;       // the serial of each guild's room
    std::map<CPacketConnection*, Place> places_;
    uint32_t lastSerial_ = 0;
    FilePacketHook fileHook_;
    mutable CSLock chatLinesLock_{4000};
    std::vector<ChatLine> chatLines_;  // under chatLinesLock_
};

}  // namespace qmsg
