// CZTSession: the service's side of one session (a chat, a file transfer or a whiteboard of two or more
// users) and the base of the four session kinds. It owns one connection to the server that holds the
// session's room (the own local session server, a peer's, or the session server), joins or creates
// the room of its session key, keeps the members, invites the queued invitees, follows the room when
// it moves to the session server, keeps the connection alive, and tells the client processes every
// change with the session events (0xA001 to 0xA00A). The calls of group 0xC are its OnFunc's.
//
// Statuses: 0 connecting, 1 connected (join sent; also while leaving), 2 inviting, 3 established, 4
// moving to the session server, 5 rejoined there and waiting for the earlier members, 6 closed (dead:
// the service deletes it after the pass), 7 failed (the initial one; a failed session may connect
// again).
//
// A session kind plugs in by deriving: it overrides OnPacket for its packets (falling back to this
// one's for 51 and 52), OnFunc for its calls (falling back likewise), and the event operations it
// adds to (OnSessionEstablish, OnSessionFail, OnLeaveMember, OnInviteRejected ...), and
// AssociatedSessionKey for the whiteboard. Every kind writes its lines to the chat log hook.
//
// Service thread only: calls, connection notices and the tick all come from the service loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "config/log_report_manager.h"
#include "serial/func.h"
#include "serial/records/friend.h"
#include "serial/records/session.h"
#include "serial/server_info.h"
#include "service/net/session/session_host.h"

class ChatLogHook;
class CPacketConnection;
class CSPacket;
class CReplySessionRequestPacket;
class CSessionControlPacket;
struct CZTGSWantCloseFunc;
struct CZTGSGetSessionInfoFunc;
struct CZTGSSetServingProcessIDFunc;
struct CZTGSGetMemberListFunc;
struct CZTGSInviteUserFunc;
struct CZTGSGetInviteCandidateListFunc;
struct CZTGSInviteUserExFunc;

class CZTSession {
public:
    using Status = session_status::Status;
    using enum session_status::Status;
    // Where the room is.
    enum AddressKind : uint32_t { kOwnLocalServer = 0, kPeerLocalServer = 1, kSessionServer = 2 };
    // How the peer was reached.
    enum InviteKind : uint32_t { kInviteFriend = 0, kInviteGuildMember = 1, kInviteByNickname = 2 };
    static constexpr uint32_t kInviteWaitMs = 5000;
    static constexpr uint32_t kRejoinWaitMs = 5000;
    static constexpr uint32_t kHelloIntervalMs = 30000;
    static constexpr std::size_t kMaxHostUnits = 255;
    // The status of a member not back yet after the move.
    static constexpr uint32_t kMemberNotBack = 0xFFFFFFFF;
    static constexpr uint16_t kSessionLog = 1;

    struct Invitee {
        uint64_t userKey = 0;  // 0 for one given by nickname
        uint32_t gameCode = 0;
        uint32_t virtualIDcode = 0;
        std::u16string nickname;  // empty for one given by key
        uint32_t value = 0;
    };

    // Posts 0xA001. The creator then sets the session key, the invite kind, the invitees and the
    // session server, registers the session and connects it.
    CZTSession(SessionHost& host, uint32_t serialKey, uint32_t sessionType, uint32_t invited, uint32_t servingProcessId,
               uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey, uint32_t peerGameCode,
               uint32_t peerVirtualIDcode);
    // Posts 0xA004 and deletes the connection.
    virtual ~CZTSession();
    CZTSession(const CZTSession&) = delete;
    CZTSession& operator=(const CZTSession&) = delete;

    // ---- set-up by the creator ----
    // `madeHere`: the key came from this service's counter (the session opens its room), not from an
    // invitation (the inviter opened it).
    void SetSessionKey(uint64_t key, bool madeHere);
    // Kind 2 makes the session a multi-user one without a peer.
    void SetInviteKind(uint32_t kind);
    // The session server: the fall-back and where a move goes; the host is kept to 255 units.
    void SetServerAddress(std::u16string_view host, uint16_t port);
    void SetServerAddressFrom(const ServerInfo& server);
    void SetMulti();
    void SetServingProcessId(uint32_t processId) { info_.processId = processId; }
    void AddInvitee(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode);
    void AddInviteeByName(std::u16string_view nickname, uint32_t value);

    // Chooses where the room is and connects: by the peer's accept flags while the locale lets
    // sessions run between users, else the session server.
    void Connect();
    // Connects to the given server; false (and failed) when the connect could not start.
    bool ConnectToSessionServer(std::u16string_view host, uint16_t port, uint32_t addressKind);
    // Drops the connection and any room first.
    bool ReconnectToSessionServer(std::u16string_view host, uint16_t port, uint32_t addressKind);
    // A failed one-to-one session connects again (by Connect's choice, or to the session server
    // alone): its invitation went out with the room that failed, so the peer is queued again.
    void ReconnectToPeer(bool sessionServerOnly = false);

    // A one-to-one session that every partner left (established, nobody else in it) fails, its
    // connection dropped, so that its next use connects it again and invites the partner anew, as a
    // failed one's does; true when it did. A session on a local server fails by itself when its
    // partner goes; on the session server it would wait alone for good.
    bool FailIfDeserted();

    // A notice of the session's connection (the service loop routes it here by the serial key).
    void HandleNetworkEvent(int32_t kind, int32_t error);
    // Every pass of the service loop while alive: the hello, the join, invite and rejoin time-outs.
    virtual void OnTick();
    // A call of group 0xC; returns the call's handled flag (0 for a code it does not run).
    virtual uint32_t OnFunc(CZTFunc& call);

    // An orderly close; `forced` leaves with reason 2.
    void WantClose(bool forced);
    // Posts 0xA009 (a client attached) / 0xA005 when what the clients know changed.
    void NotifySessionInfo();
    void CheckAndNotifySessionInfo();
    // The own member record again (the profile changed) / as offline (before the session closes),
    // told to the room while in it.
    void SendMyMemberInfo();
    void SendMyOfflineInfo();
    void RefreshMyMemberInfo();
    // The peer refused the invitation (packet 31) or nobody could be invited.
    virtual void OnInviteRejected(std::u16string_view firstText, std::u16string_view secondText, uint32_t reason);

    CZTSessionMemberInfo* FindMember(uint64_t userKey);
    // The process's chat log writer; null: none (nothing is logged). It outlives its setting.
    static void SetChatLogHook(ChatLogHook* hook) { chatLog_.store(hook); }
    // A member's change to away or offline writes its conversation out at most once per gap: a member
    // that flips its status cannot make the service rewrite the log at each flip.
    static constexpr uint32_t kStatusFlushGapMs = 10000;

    // A whiteboard's chat session key; 0 for the other kinds.
    virtual uint64_t AssociatedSessionKey() const { return 0; }

    // A line of the session log (log 1), opened by the running operation's name.
    template <class... Args>
    static void Log(std::u16string_view format, const char16_t* method, const Args&... args) {
        CLogReportManager::GetInstance()->Log(kSessionLog, format, method, args...);
    }

    uint32_t serialKey() const { return serialKey_; }
    const CZTSessionInfo& info() const { return info_; }
    uint32_t sessionType() const { return info_.sessionType; }
    uint32_t status() const { return info_.status; }
    uint64_t sessionKey() const { return info_.wideValue1; }
    uint32_t inviteKind() const { return info_.value1; }
    bool multi() const { return info_.value2 != 0; }
    bool invited() const { return info_.mode != 0; }
    uint64_t peerUserKey() const { return info_.wideValue2; }
    uint32_t peerGameCode() const { return info_.value3; }
    uint32_t peerVirtualIDcode() const { return info_.value4; }
    uint32_t ownGameCode() const { return info_.uGameCode; }
    uint32_t ownVirtualIDcode() const { return info_.uVirtualIDcode; }
    bool alive() const { return alive_; }
    uint32_t addressKind() const { return addressKind_; }
    const std::u16string& currentHost() const { return currentHost_; }
    uint16_t currentPort() const { return currentPort_; }
    const std::u16string& serverHost() const { return serverHost_; }
    uint16_t serverPort() const { return serverPort_; }
    const std::vector<CZTSessionMemberInfo>& members() const { return members_; }
    const CZTSessionMemberInfo& myMember() const { return myMember_; }
    const std::deque<Invitee>& invitees() const { return invitees_; }
    CPacketConnection* connection() const { return connection_; }

protected:
    // Packets of the connection; 1 when handled. The base runs 51 and 52.
    virtual uint32_t OnPacket(CSPacket& packet);
    virtual void OnSessionCreate();
    virtual void OnSessionEstablish();
    virtual void OnSessionFail();
    virtual void OnSessionClose();
    virtual void OnAddMember(const CZTSessionMemberInfo& member);
    virtual void OnLeaveMember(const CZTSessionMemberInfo& member);
    virtual void OnChangeMemberInfo(const CZTSessionMemberInfo& before, const CZTSessionMemberInfo& after);
    // A line of the conversation with `member`, kept until that conversation is written out.
    static void AddChatLogLine(const CZTSessionMemberInfo& member, std::u16string_view senderName,
                               std::u16string_view text);
    // Writes out the chat log of the conversation with `member`.
    static void FlushChatLogWith(const CZTSessionMemberInfo& member);

    // The calls of 0xC002 to 0xC008; each returns the call's result.
    virtual uint32_t OnWantCloseFunc(CZTGSWantCloseFunc& call);
    virtual uint32_t OnGetSessionInfoFunc(CZTGSGetSessionInfoFunc& call);
    virtual uint32_t OnSetServingProcessIDFunc(CZTGSSetServingProcessIDFunc& call);
    virtual uint32_t OnGetMemberListFunc(CZTGSGetMemberListFunc& call);
    virtual uint32_t OnInviteUserFunc(CZTGSInviteUserFunc& call);
    virtual uint32_t OnInviteUserExFunc(CZTGSInviteUserExFunc& call);
    virtual uint32_t OnGetInviteCandidateListFunc(CZTGSGetInviteCandidateListFunc& call);

    // Sends `packet` on the connection when there is one, and lets go of it.
    void Send(CSPacket* packet);
    void SendLeave(uint8_t reason);
    SessionHost& host() { return host_; }
    void SetStatus(uint32_t status) { info_.status = status; }
    // Set by a close on its way; a chat also takes it as "nothing said yet".
    bool closePending() const { return closePending_; }
    void SetClosePending(bool pending) { closePending_ = pending; }
    // For a kind whose failure ends it without telling the clients.
    void MarkDead() { alive_ = false; }

private:
    void OnReplySessionRequestPacket(const CReplySessionRequestPacket& reply);
    void OnSessionControlPacket(const CSessionControlPacket& control);
    void CheckReconnection();
    // The own member record to the room, while in it.
    void TellRoomMyMember();
    // The queued invitations go out; false when none could be addressed. One given by nickname goes
    // to the friend whose game identity of its game has that name, and is dropped when none has.
    bool SendQueuedInvitations();
    // The invitation to `userKey` where the room is; true when it went out.
    bool Invite(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode);
    uint32_t InviteUser(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode);
    std::u16string AddressText() const;
    void ClearPeerKey();
    void DeleteConnection();
    // Members cleared, multi 0, close pending 0, failed, 0xA003.
    void Fail();
    void AllowKeyOnLocalServer(bool allow);
    // The connection is (to be) made to the own local server's address and port, the one place the
    // own seat's value may go.
    bool DialsOwnLocalServer();
    // The room has not answered the join (or the connection went before it did), on a local server,
    // with the session server still to try.
    bool RefusedBeforeJoining() const;
    bool StatusFlushDue(uint64_t memberKey);
    // The partner never came to the local room: both meet on the session server (true), or there is
    // no other server to go to.
    bool MeetOnSessionServer();
    // A local server that could not be reached or refused the join: the session server, once.
    bool FallBackToSessionServer();
    // The messenger's addresses of the friend `userKey`, where its join may come from.
    std::vector<uint32_t> AnnouncedAddressesOf(uint64_t userKey);

    SessionHost& host_;
    const uint32_t serialKey_;
    CZTSessionInfo info_;
    CZTSessionInfo announced_;
    std::deque<Invitee> invitees_;
    bool closePending_ = false;
    uint32_t rejoinTick_ = 0;
    uint32_t inviteTick_ = 0;
    uint32_t joinTick_ = 0;  // when the connection for the current join was started
    // How long the room waits for its partner: longer for an invitee that fell back to the session
    // server alone, since its inviter comes there only after its own wait.
    uint32_t inviteWaitMs_ = kInviteWaitMs;
    bool fellBack_ = false;  // came to the session server because a local server failed it
    uint32_t addressKind_ = kPeerLocalServer;
    CPacketConnection* connection_ = nullptr;
    std::u16string currentHost_;
    uint16_t currentPort_ = 0;
    std::u16string serverHost_;
    uint16_t serverPort_ = 0;
    CZTSessionMemberInfo myMember_;
    std::vector<CZTSessionMemberInfo> members_;
    std::vector<CZTFriendInfo> candidates_;
    bool alive_ = true;
    uint32_t helloTick_ = 0;
    bool switchRequested_ = false;
    bool roomCreator_ = false;  // the server created the room for this session's join (reply 51 result 0)
    uint64_t allowedKey_ = 0;  // the key the own local server serves for this session
    bool keyAllowed_ = false;
    bool keyAllowedAsCreator_ = false;
    bool keyMadeHere_ = false;  // the key came from this service's counter, not from an invitation
    uint64_t ownSeatKey_ = 0, ownSeatToken_ = 0;  // the claim on the own local server (own_seat.h)
    std::vector<std::pair<uint64_t, uint32_t>> statusFlushes_;  // member key, tick of its last status flush
    static std::atomic<ChatLogHook*> chatLog_;
};
