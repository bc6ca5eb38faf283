// CZTSessionManager: the local session server every service runs, so that two users can hold a
// session without the central session server. It keeps one room per session key on a listener of
// its own, answers joins, relays what members send one another, the member changes and the order to
// move to the session server, and records the reachability reports of friends' checks.
//
// A relay thread of its own handles every notice of the listener and of the members it accepted,
// every notice queued at each wake-up of its event. Per packet, and whether the sender's connection stays:
//   1 hello: nothing. 50 join: makes the room of a new key (reply 51 result 0) or joins it (51 result
//   1, the members in order, the newcomer last; the room's first member gets 52 kind 0 with the
//   newcomer, and a late joiner of a moved room the move, 52 kind 3). 52 kind 2: the sender's record
//   replaced (under the key it joined with) and sent to every member, the sender too; kind 3: the
//   room moves, every member told.
//   53: with reason 0 in a room of several the leaver stays idle while a member that took part is
//   left, else it goes. 54: the check report goes to the friend core and the connection goes. 55:
//   chat to the others ("_OPEN_" only wakes the sender; a member alone gets "_SYSTEM_" with server
//   message 34), or the connection goes when it is in no room. 56 to 60: files to the other member
//   of a room of two. 61: whiteboard data to the others, 62 back to the sender. Any other code: the
//   connection goes. A member that goes from a room leaves one other member there: that one's
//   connection is closed too.
//
// What it accepts, since it listens on every interface (anybody who reaches the machine may talk
// to it): connections are admitted before they are registered, at most kMaxConnections in all and
// kMaxConnectionsPerPeer from one address, not counting this service's own sessions' connections
// (proved at their join), and while an own session is about to connect a loopback connection is let
// in past the bounds (it is closed at its join unless it proves to be that session's). An address
// whose joins were refused or opened rooms kMaxJoinTriesPerPeer times within joinTriesWindowMs gets
// no new connection until the window ends. One that has not joined within joinWithinMs, stalls inside
// a frame for frameStallMs or is silent (no hello, nothing) for silentMs is closed; a room that never
// held two members is closed unfilledRoomMs after it was made. A connection is a member of one room at
// most (a second join drops it); a room holds at most 30 members (the reply lists no more).
// The own seat: only the join that carries the one-time value an own session claimed for its key
// (ClaimOwnSeat, own_seat.h) makes the room of a key made here or joins a friend's room as this user.
// A key no session here holds may open a room (a friend's service opens the room of its own session
// here before it invites this user to it), at most kMaxUnfilledOpenedPerPeer such rooms from one
// address at a time, but only a session here may join such a room; such a room is dissolved when a
// session here that makes that key comes to open it. Into an existing room only the own session or a
// user admitted to it (AdmitToRoom: invited by the session here that holds the room, from an address
// the messenger announced for that friend) comes, once, and while no member of that user key is in
// it. A member speaks as the record it joined with: its changes keep that key, its chat lines carry
// that name. A move counts only from the room's first member, its creator. A check report counts only
// on a connection that is no member, and only for a friend whose announced address it came from. A
// member that does not read what the server itself answers it is closed once kMaxUnreadAnswers wait.
//
// Threads: Start, Stop and the session keys belong to the service thread; rooms and connections to
// the relay thread; the admission to the listener's worker; GetPort reads from anywhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/records/session.h"
#include "service/net/connection_manager.h"

class CZTCateFriendCoreObject;
class CSPacket;
class CRequestSessionPacket;
class CSessionControlPacket;
class CLeaveSessionPacket;
class CChatMessagePacket;
class CWhiteBoardMsgPacket;

// Where the local session server listens, and how long it waits for what a connection owes it.
struct LocalSessionServerOptions {
    uint32_t bindAddress = 0;  // network order; 0: every interface
    int joinWithinMs = 5000;   // from the accept to the join (or the check report)
    int frameStallMs = 5000;   // a frame begun and not completed
    int silentMs = 60000;      // twice the sessions' hello interval
    // A room its invitation has not filled: three of the inviting session's 5 s windows.
    int unfilledRoomMs = 15000;
    int joinTriesWindowMs = 1000;  // over which an address's refused joins and opened rooms are counted
};

class CZTSessionManager {
public:
    using Options = LocalSessionServerOptions;
    static constexpr std::size_t kRelayThreadStack = 0x100000;
    static constexpr std::size_t kMaxRoomMembers = 30;
    static constexpr std::size_t kMaxConnections = 256;
    // One address (a friend's machine, or a whole office behind one) holds a few sessions at once.
    static constexpr std::size_t kMaxConnectionsPerPeer = 32;
    // The "_SYSTEM_" answers and whiteboard acknowledgements that may wait for a member that does not
    // read, counted since its send queue was last seen empty.
    static constexpr uint32_t kMaxUnreadAnswers = 256;
    // Rooms a friend's service opens here ahead of its invitations: one per session it offers at once.
    static constexpr std::size_t kMaxUnfilledOpenedPerPeer = 4;
    // Joins refused or rooms opened per address and window: a friend opens a few rooms a second at most.
    static constexpr uint32_t kMaxJoinTriesPerPeer = 10;
    // Own sessions connecting at once that may pass the bounds strangers have filled.
    static constexpr std::size_t kMaxOwnSeatsWaiting = 16;
    static constexpr std::size_t kServerMessageAlone = 34;

    // `manager` registers its connections (it must make the server catalogue's packets); `friends`
    // takes the reports of friends' checks. Both outlive this object.
    CZTSessionManager(CConnectionManager& manager, CZTCateFriendCoreObject& friends, Options options = {});
    ~CZTSessionManager();  // Stop
    CZTSessionManager(const CZTSessionManager&) = delete;
    CZTSessionManager& operator=(const CZTSessionManager&) = delete;

    // Listens and starts the relay thread (a second call while started does nothing); false, and
    // stopped, when either fails.
    bool Start();
    // Stops the relay thread and closes every connection; nothing while not started.
    void Stop();
    bool started() const { return started_.load(); }
    // The listener's port, 0 when there is none.
    uint16_t GetPort() const { return port_.load(); }
    // Where this service's own sessions reach it (network order): the address it bound, loopback when
    // it listens on every interface; 0 when it does not listen. Nothing else of this user's listens
    // at another address of that port, and any local user may.
    uint32_t GetAddress() const { return address_.load(); }

    // A session key one of the service's sessions holds, and its end (counted: two sessions may hold
    // one key). `creates`: the session made the key itself and opens its room here, rather than being
    // invited into a room a friend opened.
    void AllowSessionKey(uint64_t key, bool creates = false);
    void ForgetSessionKey(uint64_t key, bool creates = false);
    // The user `userKey` may join the room of `key` once, from one of the addresses `from` (network
    // order; a key no session holds admits nobody).
    void AdmitToRoom(uint64_t key, uint64_t userKey, std::vector<uint32_t> from);
    // The own session of `key` is about to connect and join with `token` (own_seat.h): that join alone
    // takes this user's seat, once. Release: the session gave up that connection. A key no session
    // holds takes no claim.
    void ClaimOwnSeat(uint64_t key, uint64_t token);
    void ReleaseOwnSeat(uint64_t key, uint64_t token);
    // Connections held (accepted and not yet removed), for the tests of the bounds.
    std::size_t HeldConnections() const;

private:
    struct Member {
        CZTSessionMemberInfo record;
        bool idle = true;  // nothing passed through the room since it joined or left normally
        CPacketConnection* connection = nullptr;
    };
    // An accepted connection: where it came from and when it was last heard.
    struct Peer {
        uint32_t address = 0;
        int64_t acceptedMs = 0;
        int64_t heardMs = 0;
        uint32_t unreadAnswers = 0;
        bool own = false;  // proved at its join to be an own session's
    };
    struct Room {
        uint64_t key = 0;
        bool switched = false;  // the creator ordered the move to the session server
        bool opened = false;    // opened by a member whose key no session here held
        bool filled = false;    // has held two members
        int64_t madeMs = 0;
        uint32_t openerAddress = 0;
        std::u16string backupHost;
        uint16_t backupPort = 0;
        std::vector<Member> members;
    };
    enum class Fate { kKeep, kRemove };

    void RelayThread(const plat::StopToken& stop);
    void Handle(const CConnectionNotice& notice);
    Fate OnPacket(CPacketConnection& from, CSPacket& packet);
    Fate OnRequestSession(CPacketConnection& from, CRequestSessionPacket& request);
    void OnSessionControl(CPacketConnection& from, CSessionControlPacket& control);
    Fate OnLeaveSession(CPacketConnection& from, const CLeaveSessionPacket& leave);
    Fate OnChatMessage(CPacketConnection& from, CChatMessagePacket& message);
    void RelayFilePacket(CPacketConnection& from, CSPacket& packet);
    Fate RelayWhiteBoardMessage(CPacketConnection& from, CWhiteBoardMsgPacket& message);
    void RemoveMember(CPacketConnection* connection);
    void DeleteAllConnections();
    // Closes the connections that owe a join, a frame's end or a sign of life past their time.
    void CloseOverdue();
    bool Admit(uint32_t peerAddress);
    void ReleaseAdmission(const Peer& peer);
    // Counts a refused join or an opened room of `address`.
    void SpendJoinTry(uint32_t address);
    // Whether `token` is a claim of `key`'s own session, which it then uses up.
    bool TakeOwnSeat(uint64_t key, uint64_t token);
    // Marks `from` as an own session's connection, out of the strangers' count.
    void CountAsOwn(CPacketConnection& from);
    std::size_t UnfilledOpenedFrom(uint32_t address) const;
    // Under admissionLock_: the address spent its join tries within the window.
    bool OutOfTries(uint32_t address) const;
    bool OpeningOutOfTries(uint32_t address) const;
    // Strangers hold more than the bounds, in all or from `address`: one came in on an own slot.
    bool StrangerPastBounds(uint32_t address) const;
    // Sends the server's own answer to `to`; false when `to` has too many unread already.
    bool Answer(CPacketConnection& to, CSPacket* packet);
    bool AdmittedToRoom(uint64_t key, uint64_t userKey, uint32_t address);

    Room* RoomOf(const CPacketConnection& connection);
    static Member* MemberOn(Room& room, const CPacketConnection& connection);
    enum class KeyUse { kUnknown, kJoins, kCreates };
    KeyUse SessionKeyUse(uint64_t key);
    // Closes every member's connection of the room and forgets it.
    void DissolveRoom(uint64_t key);
    // Sends `packet` to each connection and lets go of the caller's reference.
    static void SendTo(const std::vector<CPacketConnection*>& to, CSPacket* packet);
    static std::vector<CPacketConnection*> ConnectionsOf(const Room& room, const CPacketConnection* except);

    CConnectionManager& manager_;
    CZTCateFriendCoreObject& friends_;
    const Options options_;
    plat::Event relayEvent_;
    plat::Thread thread_;
    CPacketConnection* listener_ = nullptr;  // the service thread's
    std::atomic<bool> started_{false};
    std::atomic<uint16_t> port_{0};
    std::atomic<uint32_t> address_{0};
    // Where the own sessions' connections come from: loopback, or the bound address when that is
    // outside 127/8 (the kernel gives a connection to one of this machine's addresses that address
    // as its source). Set before the listener listens.
    uint32_t ownSource_ = 0;

    std::mutex keysLock_;
    struct KeyHolders {
        uint32_t sessions = 0;  // holding the key
        uint32_t creators = 0;  // of them, the ones that made it
        struct Admitted {
            uint64_t userKey = 0;
            std::vector<uint32_t> from;
        };
        std::vector<Admitted> admitted;  // users that may join the room once
        std::vector<uint64_t> ownSeats;  // the claims of its own sessions' joins
    };
    std::unordered_map<uint64_t, KeyHolders> sessionKeys_;  // under keysLock_

    // The relay thread's.
    std::unordered_map<uint64_t, Room> rooms_;
    std::unordered_map<const CPacketConnection*, uint64_t> roomOf_;  // member connection -> its room
    std::unordered_map<CPacketConnection*, Peer> connections_;         // accepted, not removed
    int64_t lastOverdueCheckMs_ = 0;

    // The admission's count of connections let in and not yet let go, in all and per address.
    mutable std::mutex admissionLock_;
    std::size_t admitted_ = 0;
    std::size_t own_ = 0;  // of them, own sessions' (all from ownSource_)
    std::unordered_map<uint32_t, std::size_t> admittedFrom_;
    struct JoinTries {
        int64_t sinceMs = 0;
        uint32_t spent = 0;
    };
    std::unordered_map<uint32_t, JoinTries> joinTries_;
    std::atomic<std::size_t> ownSeatsWaiting_{0};  // claims not yet used or released
};
