/*
 * Drives one session from choosing a server to leaving its room, with the status in info_ deciding
 * what each step may do. Connect picks the server, HandleNetworkEvent sends the join once
 * connected and hands packets to OnPacket, and the reply either establishes the session or starts
 * the wait for an invitee. OnTick ends the waits that run too long. Closing takes two steps:
 * WantClose sends the leave, and the connection's close then clears alive_, after which the owner
 * may delete the session. Clients hear of changes when CheckAndNotifySessionInfo finds info_
 * different from announced_.
 */
#include "service/net/session/session.h"

#include <algorithm>

#include "config/game_info.h"
#include "config/locale_manager.h"
#include "platform/clock.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "serial/events/session_events.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/chat_log_hook.h"
#include "service/net/session/own_seat.h"

namespace {

constexpr uint8_t kLeaveNormal = 0;
constexpr uint8_t kLeaveForced = 2;
// OnReplySessionRequestPacket takes any result other than these two as a refusal.
constexpr uint8_t kResultCreated = 0;
constexpr uint8_t kResultJoined = 1;
constexpr uint32_t kStatusAway = 13;
constexpr uint32_t kStatusOffline = 14;

// The kinds OnSessionControlPacket acts on; it ignores others. TellRoomMyMember sends
// kChangeMemberInfo with the own record.
enum ControlKind : uint8_t { kAddMember = 0, kLeaveMember = 1, kChangeMemberInfo = 2, kSwitchToBackupServer = 3 };

std::u16string Dotted(uint32_t address) { return plat::Widen(plat::FormatIpv4(address)); }

bool SameHost(std::u16string_view a, std::u16string_view b) { return plat::SameIgnoringCase(a, b); }

}  // namespace

std::atomic<ChatLogHook*> CZTSession::chatLog_{nullptr};

void CZTSession::AddChatLogLine(const CZTSessionMemberInfo& member, std::u16string_view senderName,
                                std::u16string_view text) {
    // Read once into a local, so a hook removed between the test and the call does not turn into a
    // null here. The hook object itself must outlive the call.
    ChatLogHook* log = chatLog_.load();
    if (!log) return;
    const GameInfo::CGameInfoManagerImpl& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    log->AddMessage(member, games.GetShortName(member.uGameCode), senderName, text);
}

void CZTSession::FlushChatLogWith(const CZTSessionMemberInfo& member) {
    if (ChatLogHook* log = chatLog_.load()) log->FlushWith(member);
}

// A session starts in ConnectionFailed, so a first Connect that is not multi takes the path that
// starts afresh. RefreshMyMemberInfo needs the own codes already in info_. Setting announced_ to
// the same values keeps the first tick from announcing a change that never happened.
CZTSession::CZTSession(SessionHost& host, uint32_t serialKey, uint32_t sessionType, uint32_t invited,
                       uint32_t servingProcessId, uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                       uint32_t peerGameCode, uint32_t peerVirtualIDcode)
    : host_(host), serialKey_(serialKey) {
    info_.sessionType = sessionType;
    info_.uGameCode = ownGameCode;
    info_.uVirtualIDcode = ownVirtualIDcode;
    info_.mode = int32_t(invited);
    info_.wideValue2 = peerUserKey;
    info_.value3 = peerGameCode;
    info_.value4 = peerVirtualIDcode;
    info_.status = kStatus_ConnectionFailed;
    info_.processId = servingProcessId;
    announced_ = info_;
    helloTick_ = plat::GetTickCount();
    RefreshMyMemberInfo();
    CZTSession::OnSessionCreate();
}

// The host must outlive the session: the closing event, the release of the seat and the withdrawal
// of the key all go through it. Naming the class on OnSessionClose shows that no override runs,
// since the derived part is already destroyed.
CZTSession::~CZTSession() {
    CZTSession::OnSessionClose();
    DeleteConnection();
    AllowKeyOnLocalServer(false);
}

// ---- set-up ----

void CZTSession::SetSessionKey(uint64_t key, bool madeHere) {
    keyMadeHere_ = madeHere;
    if (key == sessionKey()) return;
    // Remembered first, because the withdrawal below clears keyAllowed_. The new key is then
    // served only if the old one was.
    const bool served = keyAllowed_;
    AllowKeyOnLocalServer(false);  // the room of the old key is no longer this session's
    info_.wideValue1 = key;
    if (served) AllowKeyOnLocalServer(true);
}

void CZTSession::SetInviteKind(uint32_t kind) {
    info_.value1 = kind;
    if (kind == kInviteByNickname) SetMulti();
}

// A multi session has no single partner, so its partner key is cleared and FindSession no longer
// finds it by the former one. FailIfDeserted and MeetOnSessionServer leave such a session alone.
// Resetting value2 later does not bring the partner key back.
void CZTSession::SetMulti() {
    info_.value2 = 1;
    ClearPeerKey();
}

// Sets the session server that the fallbacks return to. Port 0 means none is known, and the
// fallback tests then give up instead. A host longer than kMaxHostUnits is cut.
void CZTSession::SetServerAddress(std::u16string_view host, uint16_t port) {
    serverHost_.assign(host.substr(0, kMaxHostUnits));
    serverPort_ = port;
}

void CZTSession::SetServerAddressFrom(const ServerInfo& server) {
    SetServerAddress(server.GetAddress().GetHost().view(), server.GetAddress().GetPort());
}

// Only queues the invitee; SendQueuedInvitations sends it once there is a room. With the own
// record alone in members_ the session stays one-to-one, but with somebody else already there a
// further invitee makes it multi.
void CZTSession::AddInvitee(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode) {
    invitees_.push_back({userKey, gameCode, virtualIDcode, u"", 0});
    if (members_.size() > 1) SetMulti();
}

// The zero user key marks an invitee still to be resolved. SendQueuedInvitations looks for a
// friend with this nickname whose game code equals value. The name is cut to 31 units.
void CZTSession::AddInviteeByName(std::u16string_view nickname, uint32_t value) {
    invitees_.push_back({0, 0, 0, std::u16string(nickname.substr(0, 31)), value});
    if (members_.size() > 1) SetMulti();
}

void CZTSession::ClearPeerKey() {
    info_.wideValue2 = 0;
    info_.value3 = 0;
    info_.value4 = 0;
}

// ---- connecting ----

void CZTSession::Connect() {
    std::u16string host = serverHost_;
    uint16_t port = serverPort_;
    uint32_t kind = kSessionServer;
    CZTClient& service = host_.service();
    // A local server is considered only for a partner who is a known friend and not offline, and
    // only where the locale allows it. In every other case the session server set above stands.
    const CZTRealFriendInfo* peer = peerUserKey() ? service.friendCore().FindRealFriend(peerUserKey()) : nullptr;
    if (CZTLocaleManager::GetInstance()->AllowsPeerSessions() && peer && peer->status != kStatusOffline) {
        const uint32_t flags = service.friendCore().GetConnAcceptFlag(peerUserKey());
        using F = CZTCateFriendCoreObject;
        // The own server wins when the flags allow both directions. In the other branch the
        // partner's virtual address is preferred to its local one.
        if (flags & (F::kLocalServerVirtual | F::kLocalServerLocal)) {
            kind = kOwnLocalServer;  // ConnectToSessionServer finds where it listens
        } else if (flags & (F::kReachableVirtual | F::kReachableLocal)) {
            host = Dotted((flags & F::kReachableVirtual) ? peer->virtualAddress : peer->localAddress);
            port = peer->sessionPort;
            kind = kPeerLocalServer;
        }
    }
    // Starting afresh would clear the members and the multi flag, so a multi session connects
    // without that and keeps both.
    if (status() == kStatus_ConnectionFailed && !multi()) {
        ReconnectToSessionServer(host, port, kind);
    } else {
        ConnectToSessionServer(host, port, kind);
    }
}

bool CZTSession::ConnectToSessionServer(std::u16string_view host, uint16_t port, uint32_t addressKind) {
    // The own local server is reached where it listens, whatever address a caller or an invitation
    // had for it: at another address of its port anybody on this machine may listen.
    std::u16string ownHost;
    if (addressKind == kOwnLocalServer) {
        ownHost = Dotted(host_.LocalServerAddress());
        host = ownHost;
        port = host_.LocalServerPort();
    }
    // The kind is recorded only together with a changed address, so dialling the same address
    // again keeps the earlier kind. ReconnectToSessionServer empties currentHost_ and currentPort_
    // first, which makes a real address count as new.
    if (!SameHost(host, currentHost_) || port != currentPort_) {
        currentHost_.assign(host.substr(0, kMaxHostUnits));
        currentPort_ = port;
        addressKind_ = addressKind;
    }
    // Goes before the new claim: it releases the old seat with the old token, which the assignment
    // below would otherwise overwrite.
    DeleteConnection();
    // The own local server serves this session's room only while the session goes there; a
    // session invited into a friend's room there is let into it.
    AllowKeyOnLocalServer(addressKind_ == kOwnLocalServer);
    // This user's seat there goes to this session's join alone: the value it claims before it
    // connects, which nobody else has seen, and which goes nowhere but to that server.
    if (addressKind_ == kOwnLocalServer && DialsOwnLocalServer()) {
        ownSeatKey_ = sessionKey();
        ownSeatToken_ = NewOwnSeatToken();
        host_.ClaimOwnLocalSeat(ownSeatKey_, ownSeatToken_);
    }
    connection_ = new CPacketConnection(CPacketConnection::kFlagOutgoing, host_.notices(), &host_.connections());
    // The serial key as connection id is what leads the connection's notices back to this session.
    connection_->SetConnectionId(serialKey_);
    if (connection_->SetAddress(currentHost_, currentPort_) && connection_->Connect()) {
        // SwitchingServer is kept through the reconnect, because the reply handler needs it to
        // recognise a return to the room and merge the members instead of replacing them.
        if (status() != kStatus_SwitchingServer) SetStatus(kStatus_Connecting);
        // Starts the time OnTick allows a local server for answering the join.
        joinTick_ = plat::GetTickCount();
        return true;
    }
    DeleteConnection();
    // A local server that cannot be reached at all leaves the session server, tried once.
    if (addressKind_ != kSessionServer && serverPort_ != 0) {
        // The nesting ends there: the second attempt has the kind kSessionServer, so if it fails
        // too it goes on to Fail.
        return FallBackToSessionServer();
    }
    Fail();
    return false;
}

// Begins again as a one-to-one session without members, pending close or remembered address. The
// session key, the partner key and the queued invitees are kept for the new room.
bool CZTSession::ReconnectToSessionServer(std::u16string_view host, uint16_t port, uint32_t addressKind) {
    DeleteConnection();
    members_.clear();
    SetStatus(kStatus_ConnectionFailed);
    info_.value2 = 0;
    currentHost_.clear();
    currentPort_ = 0;
    closePending_ = false;
    return ConnectToSessionServer(std::u16string(host), port, addressKind);
}

void CZTSession::ReconnectToPeer(bool sessionServerOnly) {
    // An earlier attempt has taken the partner off the queue, so it is queued again for the new
    // room. A queue that is not empty is left as it is, which avoids inviting the partner twice.
    if (!multi() && invitees_.empty() && peerUserKey() != 0) AddInvitee(peerUserKey(), peerGameCode(), peerVirtualIDcode());
    if (sessionServerOnly) {
        ReconnectToSessionServer(std::u16string(serverHost_), serverPort_, kSessionServer);
    } else {
        Connect();
    }
}

// True when the session was found deserted and has been failed, so the caller must not go on as if
// it were established.
bool CZTSession::FailIfDeserted() {
    // A multi session has no partner key and is never judged here. A session already closing is
    // left to finish its close.
    if (status() != kStatus_SessionEstablished || peerUserKey() == 0 || closePending_) return false;
    for (const CZTSessionMemberInfo& member : members_)
        if (member.userKey != myMember_.userKey) return false;
    // The partner's service ended (or it left): the room holds nobody who could take what comes next,
    // and the partner's next service knows nothing of it.
    DeleteConnection();
    Fail();
    return true;
}

// Can be repeated: a zero token means that no seat is claimed. The claim is released under
// ownSeatKey_, since the session key may have changed after the claim was made.
void CZTSession::DeleteConnection() {
    DeletePacketConnection(connection_);
    connection_ = nullptr;
    if (ownSeatToken_ != 0) host_.ReleaseOwnLocalSeat(ownSeatKey_, ownSeatToken_);
    ownSeatToken_ = 0;
}

// Registers or withdraws the session key with the own local server, and does nothing when the
// wanted state already holds. allowedKey_ and keyAllowedAsCreator_ keep what was actually
// registered, so the withdrawal matches it even after SetSessionKey changed the key or its origin.
// Allowing a changed key withdraws the old one first.
void CZTSession::AllowKeyOnLocalServer(bool allow) {
    if (keyAllowed_ && (!allow || allowedKey_ != sessionKey())) {
        host_.ForgetLocalSessionKey(allowedKey_, keyAllowedAsCreator_);
        keyAllowed_ = false;
    }
    if (allow && !keyAllowed_) {
        allowedKey_ = sessionKey();
        // A key from an invitation names the room its inviter opened; a key made here, a room of its own.
        keyAllowedAsCreator_ = keyMadeHere_;
        host_.AllowLocalSessionKey(allowedKey_, keyAllowedAsCreator_);
        keyAllowed_ = true;
    }
}

// Compares the address really dialled rather than addressKind_, because the seat token must go to
// no other server. Port 0 never counts as a match.
bool CZTSession::DialsOwnLocalServer() {
    const uint16_t port = host_.LocalServerPort();
    return port != 0 && currentPort_ == port && SameHost(currentHost_, Dotted(host_.LocalServerAddress()));
}

bool CZTSession::RefusedBeforeJoining() const {
    // Connected is also the status while a leave is under way. The members tell the two apart:
    // before the reply there are none, while a session leaving its room still holds at least its
    // own record.
    const bool joining = status() == kStatus_Connecting || (status() == kStatus_Connected && members_.empty());
    return joining && addressKind_ != kSessionServer && serverPort_ != 0;
}

bool CZTSession::FallBackToSessionServer() {
    // Lets the reply handler know that an invitee who now creates the room should wait for its
    // inviter instead of giving up.
    fellBack_ = true;
    return ReconnectToSessionServer(std::u16string(serverHost_), serverPort_, kSessionServer);
}

// True when the session has moved to the session server, in which case the caller must not send a
// leave. It applies only to a one-to-one session still alone on a local server.
bool CZTSession::MeetOnSessionServer() {
    if (addressKind_ == kSessionServer || serverPort_ == 0 || multi() || peerUserKey() == 0 || members_.size() > 1)
        return false;
    // The partner's join there failed or never came: it went to the session server (or will, once
    // invited there), and so does this one, with the same key and the invitation again.
    members_.clear();
    ReconnectToPeer(true);
    return true;
}

// The virtual address comes first. An unknown friend, or one without addresses, gives an empty
// list.
std::vector<uint32_t> CZTSession::AnnouncedAddressesOf(uint64_t userKey) {
    std::vector<uint32_t> addresses;
    if (const CZTRealFriendInfo* f = host_.service().friendCore().FindRealFriend(userKey)) {
        for (uint32_t address : {f->virtualAddress, f->localAddress})
            if (address != 0) addresses.push_back(address);
    }
    return addresses;
}

// The first call for a member is always due. A call that comes too early does not move the tick,
// so the gap runs from the last flush and not from the last question.
bool CZTSession::StatusFlushDue(uint64_t memberKey) {
    const uint32_t now = plat::GetTickCount();
    for (auto& [key, tick] : statusFlushes_) {
        if (key != memberKey) continue;
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFFF0 to 0x10 it
        // gives 0x20, or 32 ms.
        if (now - tick < kStatusFlushGapMs) return false;
        tick = now;
        return true;
    }
    statusFlushes_.emplace_back(memberKey, now);
    return true;
}

// Callers drop the connection first. The session stays alive in ConnectionFailed, so it can
// connect again or be closed for good by WantClose.
void CZTSession::Fail() {
    members_.clear();
    info_.value2 = 0;
    closePending_ = false;
    SetStatus(kStatus_ConnectionFailed);
    // Comes last so that overrides and the event see the failed status and an empty room.
    OnSessionFail();
}

// ---- the connection's notices ----

void CZTSession::HandleNetworkEvent(int32_t kind, int32_t error) {
    static constexpr char16_t kMethod[] = u"CZTSession::HandleNetworkEvent";
    Log(u"%s, HandleNetworkEvent\r\n\tSession Status = %d", kMethod, status());
    switch (kind) {
        case kEventOnConnection: {
            Log(u"%s, \tkEventOnConnection", kMethod);
            // A notice can still arrive after DeleteConnection has dropped the connection, and
            // there is then nothing to complete.
            if (!connection_) break;
            if (error == 0) {
                auto* request = new CRequestSessionPacket;
                request->sessionKey = sessionKey();
                request->multiFlag = multi() ? 1 : 0;
                request->uGameCode = ownGameCode();
                request->member = myMember_;
                // Must follow the assignments of multiFlag and uGameCode, as it overwrites both:
                // the token 0x1122334455667788 puts 0x55667788 into uGameCode and 0x11223344 into
                // multiFlag.
                if (ownSeatToken_ != 0 && DialsOwnLocalServer()) PutOwnSeatToken(*request, ownSeatToken_);
                if (status() != kStatus_SwitchingServer) SetStatus(kStatus_Connected);
                connection_->CompleteConnect(0);
                Send(request);
                break;
            }
            connection_->CompleteConnect(error);
            DeleteConnection();
            if (addressKind_ != kSessionServer && serverPort_ != 0) {
                FallBackToSessionServer();
            } else {
                Fail();
            }
            break;
        }
        case kEventOnReceive: {
            if (!connection_) break;
            CSPacket* packet = connection_->PeekReceived();
            if (!packet) break;
            // Off the queue first: what the packet causes may replace the connection.
            packet->AddRef();
            connection_->PopReceived();
            OnPacket(*packet);
            packet->Release();
            break;
        }
        case kEventOnClose: {
            Log(u"%s, \tkEventOnClose", kMethod);
            DeleteConnection();
            // The order of these tests matters, since a switch to another server must not be taken
            // for a failure. Once the new connection has the kind kSessionServer, its close no
            // longer matches here and the session does not reconnect a second time.
            if (addressKind_ != kSessionServer && status() == kStatus_SwitchingServer) {
                Log(u"%s, \t\tConnectToSessionServer", kMethod);
                ConnectToSessionServer(std::u16string(serverHost_), serverPort_, kSessionServer);
            } else if (closePending_) {
                Log(u"%s, \t\tExpect Close", kMethod);
                members_.clear();
                SetStatus(kStatus_Closed);
                // No failure is reported for an expected close. The next reaping deletes the
                // session, and its destructor tells the clients.
                alive_ = false;
            } else if (RefusedBeforeJoining()) {
                // A local server that closes before it answers the join (refused, or full) costs the
                // chat no more than one that cannot be reached: the session server, once.
                Log(u"%s, \t\tConnectToSessionServer", kMethod);
                FallBackToSessionServer();
            } else {
                Log(u"%s, \t\tUnexpect Close", kMethod);
                Fail();
            }
            break;
        }
        default: break;
    }
    // Whatever the notice changed goes out as one event, after all steps are done.
    CheckAndNotifySessionInfo();
}

// Returns 1 for a packet handled here and 0 for any other, so an override can tell which packets
// are left to it.
uint32_t CZTSession::OnPacket(CSPacket& packet) {
    if (auto* reply = dynamic_cast<CReplySessionRequestPacket*>(&packet)) {
        OnReplySessionRequestPacket(*reply);
        return 1;
    }
    if (auto* control = dynamic_cast<CSessionControlPacket*>(&packet)) {
        OnSessionControlPacket(*control);
        return 1;
    }
    return 0;
}

void CZTSession::OnReplySessionRequestPacket(const CReplySessionRequestPacket& reply) {
    Log(u"%s, OnReplySessionRequestPacket\r\n\tuSerialKey = %d\r\n\tSession Status = %d",
        u"CZTSession::OnReplySessionRequestPacket", serialKey_, status());
    if (reply.result != kResultCreated && reply.result != kResultJoined) {
        // The server would not have this session: no room, no members.
        DeleteConnection();
        return Fail();
    }
    if (status() == kStatus_SwitchingServer && !members_.empty()) {
        // Back on the session server: the earlier members count as away until each is seen here.
        SetStatus(kStatus_Rejoined);
        // The own record is marked too, so it also has to come back, either in this list or by a
        // later kAddMember.
        for (CZTSessionMemberInfo& member : members_) member.status = kMemberNotBack;
        for (const CZTSessionMemberInfo& back : reply.members) {
            if (CZTSessionMemberInfo* member = FindMember(back.userKey)) *member = back;
        }
        return CheckReconnection();
    }
    roomCreator_ = reply.result == kResultCreated;
    if (reply.result == kResultCreated) {
        members_.push_back(myMember_);
        // A multi room is open as soon as it exists, with only this user in it. A one-to-one room
        // counts as established only when the other side arrives.
        if (multi()) {
            ClearPeerKey();
            SetStatus(kStatus_SessionEstablished);
            OnSessionEstablish();
        } else {
            SetStatus(kStatus_Inviting);
        }
        // Set back to the normal wait, since an earlier fallback may have doubled it.
        inviteWaitMs_ = kInviteWaitMs;
        // The wait now runs from the tick that Invite set, and ends with the first kAddMember or
        // with the time-out in OnTick.
        if (SendQueuedInvitations()) return;
        // An invitee whose local room would not take it waits here for its inviter, which comes
        // once its own wait there ends.
        if (fellBack_ && invited() && !multi() && addressKind_ == kSessionServer && peerUserKey() != 0) {
            inviteTick_ = plat::GetTickCount();
            inviteWaitMs_ = 2 * kInviteWaitMs;
            return;
        }
        // Nobody to invite, or nobody that can be addressed: nobody will come.
        OnInviteRejected(u"", u"", 4);
        return;
    }
    members_ = reply.members;
    // The list includes the own record, so two members are still one-to-one and a third makes the
    // session multi.
    if (reply.multiFlag == 1 || members_.size() > 2) SetMulti();
    SetStatus(kStatus_SessionEstablished);
    OnSessionEstablish();
}

// Called after each return, and does nothing while anybody is still marked as missing. If somebody
// never comes back, OnTick leaves the room after kRejoinWaitMs.
void CZTSession::CheckReconnection() {
    for (const CZTSessionMemberInfo& member : members_) {
        if (member.status == kMemberNotBack) return;
    }
    // A session that went through a server switch is multi from here on, even with two members,
    // and so loses its partner key.
    SetMulti();
    SendQueuedInvitations();
    SetStatus(kStatus_SessionEstablished);
    OnSessionEstablish();
}

void CZTSession::OnSessionControlPacket(const CSessionControlPacket& control) {
    static constexpr char16_t kMethod[] = u"CZTSession::OnSessionControlPacket";
    Log(u"%s, OnSessionControlPacket\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey_, status());
    const CZTSessionMemberInfo& record = control.member;
    switch (control.kind) {
        case kAddMember: {
            Log(u"%s, \tAddMember\r\n\tszNickName = %s\r\n\tSession Status = %d", kMethod, record.szNickName.view(),
                status());
            // A known key means a renewed record and not a newcomer, so no join is announced.
            // After a server switch the new record replaces the missing mark.
            if (CZTSessionMemberInfo* member = FindMember(record.userKey)) {
                *member = record;
                if (status() == kStatus_Rejoined) CheckReconnection();
                return;
            }
            members_.push_back(record);
            if (status() == kStatus_Inviting) {
                // The establishment brings the members: no join of its own.
                SetStatus(kStatus_SessionEstablished);
                // WantClose could only note the wish while the room waited for its invitee. Now
                // that the session is established, it can send the leave.
                if (closePending_) {
                    WantClose(true);
                } else {
                    OnSessionEstablish();
                }
                return;
            }
            if (!multi() && members_.size() > 2) {
                SetMulti();
                // Posted at once, so clients learn that the session is multi before they hear of
                // the member who made it so.
                CheckAndNotifySessionInfo();
            }
            OnAddMember(record);
            return;
        }
        case kLeaveMember: {
            Log(u"%s, \tLeaveMember\r\n\tszNickName = %s\r\n\tSession Status = %d", kMethod, record.szNickName.view(),
                status());
            if (!FindMember(record.userKey)) return;
            // Called before the erase, so an override still finds the member in the list.
            OnLeaveMember(record);
            std::erase_if(members_, [&](const CZTSessionMemberInfo& m) { return m.userKey == record.userKey; });
            return;
        }
        case kChangeMemberInfo: {
            Log(u"%s, \tChangeMemberInfo\r\n\tszNickName = %s\r\n\tuStatus = %d\r\n\tSession Status = %d", kMethod,
                record.szNickName.view(), record.status, status());
            CZTSessionMemberInfo* member = FindMember(record.userKey);
            if (!member) return;
            const CZTSessionMemberInfo before = *member;
            *member = record;
            // StatusFlushDue stands last because it records the time of the flush, so it must run
            // only when a flush would really follow.
            if ((record.status == kStatusAway || record.status == kStatusOffline) &&
                record.userKey != myMember_.userKey && StatusFlushDue(record.userKey)) {
                FlushChatLogWith(record);
            }
            OnChangeMemberInfo(before, record);
            return;
        }
        case kSwitchToBackupServer: {
            Log(u"%s, \tSwitchToBackupServer\r\n\tszNickName = %s\r\n\tSession Status = %d", kMethod,
                record.szNickName.view(), status());
            // Stored before the leave, because the close that follows connects to serverHost_ and
            // serverPort_.
            SetServerAddress(control.host.view(), control.port);
            SendLeave(kLeaveForced);
            SetStatus(kStatus_SwitchingServer);
            // OnTick measures the wait for the members from here, so the time spent reconnecting
            // counts towards it.
            rejoinTick_ = plat::GetTickCount();
            switchRequested_ = false;
            return;
        }
        default: return;
    }
}

// ---- invitations ----

std::u16string CZTSession::AddressText() const {
    switch (addressKind_) {
        case kOwnLocalServer: return u"remote";  // the invitee reaches this machine
        case kPeerLocalServer: return u"local";  // the room is on the invitee's own server
        default: return currentHost_;
    }
}

bool CZTSession::Invite(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode) {
    InvitationOut out;
    out.sessionKey = sessionKey();
    out.sessionType = sessionType();
    out.host = AddressText();
    out.port = currentPort_;
    out.multi = multi() ? 1 : 0;
    out.ownGameCode = ownGameCode();
    out.ownVirtualIDcode = ownVirtualIDcode();
    out.peerUserKey = userKey;
    out.peerGameCode = gameCode;
    out.peerVirtualIDcode = virtualIDcode;
    // The own local server takes into this room whom it invites, from where the messenger says that
    // friend is, nobody else.
    if (addressKind_ == kOwnLocalServer) host_.AdmitToLocalRoom(sessionKey(), userKey, AnnouncedAddressesOf(userKey));
    // Sent after the admission above, so even a quick invitee is already on the list when it
    // arrives.
    const bool sent = host_.SendInvitation(out, inviteKind() == kInviteGuildMember);
    // Each invitation restarts the wait, and one that could not be sent does so too, which leaves
    // the time-out to end the room.
    inviteTick_ = plat::GetTickCount();
    return sent;
}

// True when at least one invitee had a user key to address; whether its invitation was sent does
// not count. The queue is empty afterwards in either case.
bool CZTSession::SendQueuedInvitations() {
    bool addressed = false;
    while (!invitees_.empty()) {
        const Invitee invitee = invitees_.front();
        invitees_.pop_front();
        Invitee to = invitee;
        if (to.userKey == 0 && !to.nickname.empty()) {
            host_.service().friendCore().ForEachVirtualFriend([&](const CZTVirtualFriendInfo& f) {
                // The walk cannot be stopped early, so the test for a zero key keeps the first
                // friend that matches.
                if (to.userKey == 0 && f.key.keyVirtual.uGameCode == to.value &&
                    plat::SameIgnoringCase(f.szNickName.view(), to.nickname)) {
                    to.userKey = f.key.oidFriend;
                    to.gameCode = f.key.keyVirtual.uGameCode;
                    to.virtualIDcode = f.key.keyVirtual.uVirtualIDcode;
                }
            });
        }
        // Without a user key the server could deliver it to nobody.
        if (to.userKey == 0) continue;
        Invite(to.userKey, to.gameCode, to.virtualIDcode);
        addressed = true;
    }
    return addressed;
}

void CZTSession::OnInviteRejected(std::u16string_view firstText, std::u16string_view secondText, uint32_t reason) {
    // Cleared before the event is built, so the info it carries no longer names the partner.
    ClearPeerKey();
    host_.service().PostEvent(std::make_unique<CZTGSInviteRejectedEvent>(
        serialKey_, info_, std::u16string(firstText).c_str(), std::u16string(secondText).c_str(), reason));
    // Others in the session stay with it: one refusal ends only a session nobody else is in.
    if (members_.size() > 1) return;
    WantClose(true);
    // With the flag cleared, the server's close after the leave from a waiting room ends in Fail:
    // the session remains as a failed one instead of being deleted.
    closePending_ = false;
    // A room that waits for nobody is left now rather than at the invitation's time-out.
    if (status() == kStatus_Inviting) {
        SendLeave(kLeaveForced);
        // Leaving the Inviting status keeps OnTick from running the invitation time-out, and with
        // it a move to the session server, on a room already given up.
        SetStatus(kStatus_Connected);
    }
}

// ---- closing, the tick, announcements ----

void CZTSession::WantClose(bool forced) {
    static constexpr char16_t kMethod[] = u"CZTSession::WantClose";
    Log(u"%s, WantClose\r\n\tuSerialKey = %d\r\n\tSession Status = %d", kMethod, serialKey_, status());
    // An open room is left with a message, and the session dies when the server closes the
    // connection. A failed session has no close to wait for and dies at once. In other states only
    // the wish is kept, for the first arrival, the connection's close or OnTick to act on.
    if (status() == kStatus_SessionEstablished || (status() == kStatus_Inviting && multi())) {
        Log(u"%s, uStatus = kStatus_SessionEstablished", kMethod);
        SendLeave(forced ? kLeaveForced : kLeaveNormal);
        closePending_ = true;
    } else if (status() == kStatus_ConnectionFailed) {
        Log(u"%s, uStatus = kStatus_ConnectionFailed", kMethod);
        members_.clear();
        SetStatus(kStatus_Closed);
        DeleteConnection();
        alive_ = false;
    } else {
        closePending_ = true;
    }
}

void CZTSession::OnTick() {
    const uint32_t now = plat::GetTickCount();
    if (now - helloTick_ > kHelloIntervalMs) {
        const uint32_t s = status();
        if (s != kStatus_Connecting && s != kStatus_Closed && s != kStatus_ConnectionFailed) Send(new CHelloPacket);
        // Moves on even when the status allowed no hello, so a session that has just connected
        // does not send one for the time it was down.
        helloTick_ = now;
    }
    if (status() == kStatus_Rejoined && now - rejoinTick_ > kRejoinWaitMs) {
        // Leaving the Rejoined status first keeps the next tick from sending the leave again.
        SetStatus(kStatus_Connected);
        SendLeave(kLeaveNormal);
    }
    // MeetOnSessionServer acts as well as answers, so it must come last and run only once the wait
    // is over. When it has moved the session, no leave is due.
    if (status() == kStatus_Inviting && now - inviteTick_ > inviteWaitMs_ && !MeetOnSessionServer()) {
        SetStatus(kStatus_Connected);
        SendLeave(kLeaveNormal);
    }
    // A local server that took the connection and never answered the join (a partner's service
    // stopped, or a silent listener on its port) keeps the chat no longer than the invite window:
    // the session server then, as after a refusal; a session closing meanwhile just ends.
    if (RefusedBeforeJoining() && now - joinTick_ > kInviteWaitMs) {
        if (closePending_) {
            DeleteConnection();
            SetStatus(kStatus_Closed);
            alive_ = false;
        } else {
            FallBackToSessionServer();
        }
    }
    CheckAndNotifySessionInfo();
}

// Takes over the caller's reference and gives it up even without a connection, so a packet must
// not be used after it was passed here.
void CZTSession::Send(CSPacket* packet) {
    if (connection_) connection_->Send(packet);
    packet->Release();
}

void CZTSession::SendLeave(uint8_t reason) {
    auto* leave = new CLeaveSessionPacket;
    leave->reason = reason;
    Send(leave);
}

void CZTSession::NotifySessionInfo() {
    host_.service().PostEvent(std::make_unique<CZTGSSessionInfoEvent>(serialKey_, info_, members_, 0));
    // The full record covers any change not yet announced, so no separate change event follows for
    // it.
    announced_ = info_;
}

void CZTSession::CheckAndNotifySessionInfo() {
    // Covers the multi flag, the session key, the partner and the status; a change of the invite
    // kind alone is not announced. Several changes between two calls make one event, and a value
    // that has changed back makes none.
    const bool changed = info_.value2 != announced_.value2 || info_.wideValue1 != announced_.wideValue1 ||
                         info_.wideValue2 != announced_.wideValue2 || info_.value3 != announced_.value3 ||
                         info_.value4 != announced_.value4 || info_.status != announced_.status;
    if (!changed) return;
    Log(u"%s, CheckAndNotifySessionInfo\r\n\tuSerialKey = %d\r\n\tSession Status = %d",
        u"CZTSession::CheckAndNotifySessionInfo", serialKey_, status());
    host_.service().PostEvent(std::make_unique<CZTGSSessionInfoChangedEvent>(serialKey_, info_));
    announced_ = info_;
}

// ---- the own member record ----

void CZTSession::RefreshMyMemberInfo() {
    CZTClient& service = host_.service();
    const CZTRealUserInfo& self = service.selfInfo();
    // The user's own parts always, so the room never sees a member without a key or a name.
    myMember_.userKey = self.userKey;
    myMember_.szLoginID = self.szLoginID;
    myMember_.Word = self.Word;
    myMember_.status = self.status;
    myMember_.avatar = self.avatar;
    myMember_.uGameCode = ownGameCode();
    myMember_.uVirtualIDcode = ownVirtualIDcode();
    if (const CZTVirtualUserInfo* identity = service.FindIdentity(ownGameCode(), ownVirtualIDcode())) {
        // When the identity is not found, a name already held is kept. The user's own nickname
        // fills in only when there is none.
        myMember_.szNickName = identity->szNickName;
    } else if (myMember_.szNickName.view().empty()) {
        myMember_.szNickName = self.szNickName;
    }
}

void CZTSession::SendMyMemberInfo() {
    RefreshMyMemberInfo();
    TellRoomMyMember();
}

// Changes only the status in the room's record; the next RefreshMyMemberInfo takes the user's real
// status again.
void CZTSession::SendMyOfflineInfo() {
    myMember_.status = kStatusOffline;
    TellRoomMyMember();
}

void CZTSession::TellRoomMyMember() {
    const uint32_t s = status();
    // In the other states nothing is sent; a later join carries myMember_ as it stands then.
    if (s != kStatus_Inviting && s != kStatus_SessionEstablished && s != kStatus_Rejoined) return;
    auto* changed = new CSessionControlPacket;
    changed->kind = kChangeMemberInfo;
    changed->member = myMember_;
    Send(changed);
}

// The pointer is good only until members_ is next changed, since adding or erasing may move the
// records.
CZTSessionMemberInfo* CZTSession::FindMember(uint64_t userKey) {
    for (CZTSessionMemberInfo& member : members_) {
        if (member.userKey == userKey) return &member;
    }
    return nullptr;
}

// ---- events ----

void CZTSession::OnSessionCreate() {
    Log(u"%s, OnSessionCreate\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnSessionCreate",
        serialKey_, status());
    host_.service().PostEvent(std::make_unique<CZTGSSessionCreatedEvent>(serialKey_, info_, members_, 0));
}

// Can run more than once for a session: after a join, a first arrival, a new multi room or a
// completed return from a server switch. Overrides must expect the repeat.
void CZTSession::OnSessionEstablish() {
    Log(u"%s, OnSessionEstablish\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnSessionEstablish",
        serialKey_, status());
    host_.service().PostEvent(std::make_unique<CZTGSSessionEstablishedEvent>(serialKey_, info_, members_, 0));
}

void CZTSession::OnSessionFail() {
    Log(u"%s, OnSessionFail\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnSessionFail", serialKey_,
        status());
    host_.service().PostEvent(std::make_unique<CZTGSSessionFailedEvent>(serialKey_, info_));
}

void CZTSession::OnSessionClose() {
    Log(u"%s, OnSessionClose\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnSessionClose",
        serialKey_, status());
    host_.service().PostEvent(std::make_unique<CZTGSSessionClosedEvent>(serialKey_, info_));
}

// Not called for the partner whose arrival establishes a waiting session; the establishment event
// carries that member.
void CZTSession::OnAddMember(const CZTSessionMemberInfo& member) {
    host_.service().PostEvent(std::make_unique<CZTGSNewMemberJoinedEvent>(serialKey_, member));
}

void CZTSession::OnLeaveMember(const CZTSessionMemberInfo& member) {
    Log(u"%s, OnLeaveMember\r\n\tuSerialKey = %d\r\n\tszNickName = %s\r\n\tSession Status = %d",
        u"CZTSession::OnLeaveMember", serialKey_, member.szNickName.view(), status());
    host_.service().PostEvent(std::make_unique<CZTGSMemberLeavedEvent>(serialKey_, member));
}

// The new record is already in members_ when this runs, so the former values are to be had only
// from before.
void CZTSession::OnChangeMemberInfo(const CZTSessionMemberInfo& before, const CZTSessionMemberInfo& after) {
    Log(u"%s, OnChangeMemberInfo\r\n\tuSerialKey = %d\r\n\tszNickName = %s\r\n\tuStatus: %d => %d\r\n\tSession "
        u"Status = %d",
        u"CZTSession::OnChangeMemberInfo", serialKey_, after.szNickName.view(), before.status, after.status, status());
    host_.service().PostEvent(std::make_unique<CZTGSMemberInfoChangedEvent>(serialKey_, before, after));
}
