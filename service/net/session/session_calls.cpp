// The calls a client process steers a session with (0xC002 to 0xC008): CZTSession::OnFunc and its
// handlers. Every handler but the close answers 0 on a dead session.
#include <set>
#include <tuple>

#include "calls/general_session.h"
#include "platform/clock.h"
#include "serial/events/session_events.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/session.h"
#include "service/net/session/typed_call.h"

namespace {

constexpr uint32_t kStatusOffline = 14;
// The relay obeys kind 3 only when it comes from the first member of the room, so InviteUser sends
// it only for a session with roomCreator_ set.
constexpr uint8_t kSwitchToBackupServer = 3;

// Neither a member, offline, nor marked unreachable for sessions.
bool IsCandidate(const CZTFriendInfo& f, const std::vector<CZTSessionMemberInfo>& members) {
    for (const CZTSessionMemberInfo& member : members) {
        if (member.userKey == f.userKey) return false;
    }
    // Either of the two low flag bits rules a friend out: flags of 2 fail, flags of 4 pass.
    return f.status != kStatusOffline && (f.flags & 0x3) == 0;
}

// Gives the set in OnGetInviteCandidateListFunc its order and its idea of equality: two entries
// are one friend only when all five fields agree. With a field left out, friends that differ in
// that field alone would merge and one would be missing from the list.
auto KeyTuple(const CZTVirtualFriendKey& k) {
    return std::make_tuple(k.oidFriend, k.keyOwner.uGameCode, k.keyOwner.uVirtualIDcode, k.keyVirtual.uGameCode,
                           k.keyVirtual.uVirtualIDcode);
}

}  // namespace

// Each code has to stay paired with the call class its handler expects, since the handler works on
// the typed object. A code not listed here leaves the call's handled value as it was.
uint32_t CZTSession::OnFunc(CZTFunc& call) {
    switch (call.code) {
        case 0xC002: return RunTypedCall<CZTGSWantCloseFunc>(call, [this](auto& c) { return OnWantCloseFunc(c); });
        case 0xC003:
            return RunTypedCall<CZTGSGetSessionInfoFunc>(call, [this](auto& c) { return OnGetSessionInfoFunc(c); });
        case 0xC004:
            return RunTypedCall<CZTGSSetServingProcessIDFunc>(call,
                                                              [this](auto& c) { return OnSetServingProcessIDFunc(c); });
        case 0xC005:
            return RunTypedCall<CZTGSGetMemberListFunc>(call, [this](auto& c) { return OnGetMemberListFunc(c); });
        case 0xC006: return RunTypedCall<CZTGSInviteUserFunc>(call, [this](auto& c) { return OnInviteUserFunc(c); });
        case 0xC007:
            return RunTypedCall<CZTGSGetInviteCandidateListFunc>(
                call, [this](auto& c) { return OnGetInviteCandidateListFunc(c); });
        case 0xC008:
            return RunTypedCall<CZTGSInviteUserExFunc>(call, [this](auto& c) { return OnInviteUserExFunc(c); });
        default: return call.handled;
    }
}

// Has no alive_ check, so a dead session can still be closed. The chat logs are flushed first,
// while members_ still tells whom they were with; WantClose comes last.
uint32_t CZTSession::OnWantCloseFunc(CZTGSWantCloseFunc& call) {
    Log(u"%s, OnWantCloseFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnWantCloseFunc",
        serialKey_, status());
    for (const CZTSessionMemberInfo& member : members_) {
        if (member.userKey != myMember_.userKey) FlushChatLogWith(member);
    }
    WantClose(call.closeMode != 0);
    return 1;
}

uint32_t CZTSession::OnGetSessionInfoFunc(CZTGSGetSessionInfoFunc& call) {
    Log(u"%s, OnGetSessionInfoFunc\r\n\tuSerialKey = %d\r\n\treturn = %d\r\n\tSession Status = %d",
        u"CZTSession::OnGetSessionInfoFunc", serialKey_, uint32_t(alive_), status());
    if (!alive_) return 0;
    call.session = info_;
    // The client makes its session object from this answer: the members come with the record.
    call.members = members_;
    return 1;
}

uint32_t CZTSession::OnSetServingProcessIDFunc(CZTGSSetServingProcessIDFunc& call) {
    if (!alive_) return 0;
    info_.processId = call.processId;
    // The event has to carry the new process id, so info_ changes before it is posted. announced_
    // then records what was just announced; set any earlier it would hold the old id.
    host_.service().PostEvent(std::make_unique<CZTGSSessionInfoChangedEvent>(serialKey_, info_));
    announced_ = info_;
    return 1;
}

uint32_t CZTSession::OnGetMemberListFunc(CZTGSGetMemberListFunc& call) {
    if (!alive_) return 0;
    call.items = members_;
    return 1;
}

uint32_t CZTSession::OnGetInviteCandidateListFunc(CZTGSGetInviteCandidateListFunc& call) {
    if (!alive_) return 0;
    const CZTCateFriendCoreObject& friends = host_.service().friendCore();
    // Rebuilt on every call. The own friend list goes in first and the category lists add only
    // whom it lacked: a friend in the own list and in two categories comes out once, at the place
    // the own list gave it.
    candidates_.clear();
    std::set<decltype(KeyTuple(CZTVirtualFriendKey{}))> listed;
    std::vector<CZTFriendInfo> own;
    friends.GetFriendInfoList(own, ownGameCode(), ownVirtualIDcode());
    for (const CZTFriendInfo& f : own) {
        if (!IsCandidate(f, members_)) continue;
        candidates_.push_back(f);
        listed.insert(KeyTuple(f.key));
    }
    std::vector<CZTCateFriendInfo> categories;
    friends.GetCategoryFriendLists(categories, ownGameCode(), ownVirtualIDcode());
    for (const CZTCateFriendInfo& category : categories) {
        for (const CZTFriendInfo& f : category.friends) {
            // insert reports true only for a key not seen before, which drops repeats between
            // categories too. The candidate test stands before it, so that a friend ruled out
            // never enters the set.
            if (IsCandidate(f, members_) && listed.insert(KeyTuple(f.key)).second) candidates_.push_back(f);
        }
    }
    call.items = candidates_;
    return 1;
}

uint32_t CZTSession::OnInviteUserFunc(CZTGSInviteUserFunc& call) {
    Log(u"%s, OnInviteUserFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnInviteUserFunc",
        serialKey_, status());
    return InviteUser(call.userId, call.uGameCode, call.uVirtualIDcode);
}

uint32_t CZTSession::OnInviteUserExFunc(CZTGSInviteUserExFunc& call) {
    Log(u"%s, OnInviteUserExFunc\r\n\tuSerialKey = %d\r\n\tSession Status = %d", u"CZTSession::OnInviteUserExFunc",
        serialKey_, status());
    return InviteUser(call.userId, call.uGameCode, call.uVirtualIDcode);
}

// Answers 1 when the invitation went out or is waiting for the move to the session server, and 0
// when the session is not up, the user is a member already or cannot be reached, or no move is
// possible.
uint32_t CZTSession::InviteUser(uint64_t userKey, uint32_t gameCode, uint32_t virtualIDcode) {
    if (!alive_) return 0;
    if (status() != kStatus_SessionEstablished && status() != kStatus_SwitchingServer) return 0;
    if (FindMember(userKey) || !host_.service().friendCore().IsFriendReachable(userKey)) return 0;
    if (addressKind_ == kSessionServer) {
        // With two members present the invitee would be the third, so the session turns multi
        // before the invitation is made.
        if (members_.size() > 1) SetMulti();
        return Invite(userKey, gameCode, virtualIDcode) ? 1 : 0;
    }
    // A room on a local server takes two: everybody moves to the session server first, and the
    // invitation goes out once the earlier members are back there. Without a session server to
    // move to, the room would be sent nowhere; and a local server moves a room only at the order of
    // the member it created the room for.
    if (serverPort_ == 0 || serverHost_.empty() || !roomCreator_) return 0;
    // The move is ordered once. A second user invited while it is under way skips this block and
    // just joins the waiting invitees.
    if (!switchRequested_) {
        auto* move = new CSessionControlPacket;
        move->kind = kSwitchToBackupServer;
        move->host.Assign(serverHost_);
        move->port = serverPort_;
        Send(move);
        switchRequested_ = true;
    }
    // Nothing has been sent to the invitee yet: the 1 below means the invitation was taken, not
    // that it went out.
    AddInvitee(userKey, gameCode, virtualIDcode);
    return 1;
}
