// The session requests of the client processes (0xA001 to 0xA00D).
#include <random>

#include "calls/session_kinds.h"
#include "platform/text.h"
#include "service/core/call_answer.h"
#include "service/core/zt_client.h"
#include "service/net/session/chat_session.h"
#include "service/net/session/file_upload_session.h"
#include "service/net/session/session_service.h"

namespace {

// These two values are compared with a friend's status, while IsOnline tests the user's own.
constexpr uint32_t kStatusAway = 13;
constexpr uint32_t kStatusOffline = 14;
constexpr uint32_t kRejectDeclined = 1;
// The one game whose guilds are all searched for a member: their keys carry its sub code.
constexpr uint32_t kAllGuildsGame = 0x10000;
// Compared with the upper 32 bits of a guild key, so 0x100001FF00000005 matches whatever its lower
// half holds.
constexpr uint32_t kAllGuildsKeyHigh = 0x100001FF;

// Both ends count: 10, 11 and 12 are online, while 9, 13 and 14 are not.
bool IsOnline(uint32_t status) { return status >= 10 && status <= 12; }

// A plain request names the friend's game identity; the owner identity is any of the user's.
CZTVirtualFriendKey LookupKey(const CZTPeerKey& peer) {
    return {peer.oidFriend, {0, 0}, {peer.uGameCode, peer.uVirtualIDcode}};
}

}  // namespace

// Joins two halves: the upper 32 bits come from the login's next key, the lower 32 are drawn at
// random. If the login gives 0x0000001200000007 and the device 0xABCD, the key is
// 0x000000120000ABCD.
uint64_t SessionService::NewSessionKey() {
    constexpr uint64_t kHighHalf = 0xFFFFFFFF00000000ULL;
    const uint64_t range = login_.NextSessionKey() & kHighHalf;
    std::random_device device;  // the system's unpredictable source
    for (;;) {
        const uint64_t key = range | device();
        // A zero lower half, or a key that a held session already has, is drawn again. The upper
        // half stays the same through these retries.
        if (uint32_t(key) != 0 && !objects_.FindSessionByKey(key)) return key;
    }
}

// Returns 1 with exactly one of the two keys set, existingKey for a session taken up again and
// newKey for one made here. It returns 0 with the pair cleared when a check fails or no session
// can be created. All the refusals before the session lookup therefore apply to existing sessions
// too.
uint32_t SessionService::RequestToFriend(const FriendRequest& request, CZTReplyKeyPair& keys) {
    keys = {};
    const CZTCateFriendCoreObject& friends = service_.friendCore();
    if (!IsOnline(service_.status())) return 0;
    const CZTRealFriendInfo* real = friends.FindRealFriend(request.key.oidFriend);
    // A friend who is away or offline is refused here, before any identity is looked up.
    if (!real || real->status == kStatusAway || real->status == kStatusOffline) return 0;
    const CZTVirtualFriendInfo* identity = friends.FindVirtualFriend(request.key);
    if (!identity || identity->state == 0) return 0;
    // The blocked flag stops chat requests only; file and whiteboard requests pass this test.
    if (request.type == kSessionTypeChat && (identity->statusFlags & CZTCateFriendCoreObject::kBlockedFlag)) return 0;
    // A whiteboard belongs to a chat that is already held. The chat is found by its serial key,
    // but the new session is given that chat's session key.
    const CZTSession* chat =
        request.type == kSessionTypeWhiteboard ? objects_.FindSessionBySerial(request.chatSerialKey, kSessionTypeChat)
                                               : nullptr;
    if (request.type == kSessionTypeWhiteboard && !chat) return 0;
    // Files of which none can be sent ask for nothing: the host hears so, not a partner a session with no file.
    if (request.files && !CZTFileUploadSession::AnyToOffer(*request.files)) return 0;
    // Taken from the entry found, not from the request: a key built by LookupKey has {0, 0} as its
    // owner, and the session needs the real own identity. It is a copy, so later steps don't
    // depend on the friend entry.
    const CZTVirtualFriendKey key = identity->key;
    const CZTVirtualUserKey& own = key.keyOwner;
    const CZTVirtualUserKey& peer = key.keyVirtual;
    if (CZTSession* existing = objects_.FindSession(request.type, key.oidFriend, peer.uGameCode, peer.uVirtualIDcode,
                                                    own.uGameCode, own.uVirtualIDcode)) {
        // A whiteboard ends when it fails: one its partner left is not taken back.
        if (request.type != kSessionTypeWhiteboard) existing->FailIfDeserted();
        QueueFiles(*existing, request.files);
        // The status is read after FailIfDeserted, so a failure set there is seen in this same
        // request. The files are queued before the reconnect starts.
        if (existing->status() == CZTSession::kStatus_ConnectionFailed) existing->ReconnectToPeer();
        keys.existingKey = existing->serialKey();
        return 1;
    }
    // Only a new session needs this; an existing one has already been returned above.
    if (!friends.IsFriendReachable(key.oidFriend)) return 0;
    CZTSession* session =
        CreateSession(request.type, 0, request.servingProcessId, own.uGameCode, own.uVirtualIDcode, key.oidFriend,
                      peer.uGameCode, peer.uVirtualIDcode, NewSessionKey(), chat ? chat->sessionKey() : 0);
    if (!session) return 0;
    session->SetInviteKind(CZTSession::kInviteFriend);
    session->AddInvitee(key.oidFriend, peer.uGameCode, peer.uVirtualIDcode);
    QueueFiles(*session, request.files);
    // Connecting comes last, once the invite kind, the invitee and the files are in place.
    session->Connect();
    keys.newKey = session->serialKey();
    return 1;
}

// The plain requests go through LookupKey and leave the owner open; the Ex forms pass the caller's
// full key, own identity included.
void SessionService::On(CZTRequestChatSessionFunc& call) {
    AnswerCall(call, RequestToFriend({kSessionTypeChat, LookupKey(call.key), call.processId, 0}, call.keys));
}

void SessionService::On(CZTRequestChatSessionExFunc& call) {
    AnswerCall(call, RequestToFriend({kSessionTypeChat, call.key, call.processId, 0}, call.keys));
}

// The file list is passed by address and stays owned by the call, which outlives this request.
void SessionService::On(CZTRequestFileUploadSessionFunc& call) {
    AnswerCall(call, RequestToFriend({kSessionTypeFileUpload, LookupKey(call.key), call.processId, 0, &call.files}, call.keys));
}

void SessionService::On(CZTRequestFileUploadSessionExFunc& call) {
    AnswerCall(call, RequestToFriend({kSessionTypeFileUpload, call.key, call.processId, 0, &call.files}, call.keys));
}

// The call's chatSessionKey is matched against serial keys in RequestToFriend, the same kind of
// key that the replies hand out.
void SessionService::On(CZTRequestWBSessionFunc& call) {
    AnswerCall(call, RequestToFriend({kSessionTypeWhiteboard, LookupKey(call.key), call.processId, call.chatSessionKey},
                                     call.keys));
}

// No existing session is looked for, so each successful request makes a new one. The peer fields
// are 0 because there is no single partner; the invitees are added one by one afterwards.
void SessionService::On(CZTRequestMultiChatSessionFunc& call) {
    // The serving process comes after the announcement, as the host asked for the session itself.
    CZTSession* session = CreateSession(kSessionTypeChat, 0, 0, call.uGameCode, call.uVirtualIDcode, 0, 0, 0,
                                        NewSessionKey());
    if (!session) return AnswerCall(call, 0);
    session->SetServingProcessId(call.processId);
    session->SetInviteKind(CZTSession::kInviteFriend);
    // A chat object has its own way of becoming multi; a session of another class takes the
    // general one.
    if (auto* chat = dynamic_cast<CZTChatSession*>(session)) {
        chat->SetMultiChat();
    } else {
        session->SetMulti();
    }
    for (const CZTPeerKey& invitee : call.invitees)
        session->AddInvitee(invitee.oidFriend, invitee.uGameCode, invitee.uVirtualIDcode);
    session->Connect();
    call.sessionKey = session->serialKey();  // the host learns which session it asked for
    AnswerCall(call, 1);
}

// The call's sessionId is the session key, used both for the pending entry and for the session
// itself. Accepting only removes the pending entry and leaves the session as it is; declining also
// notifies the inviter and asks the session to close. Both are answered with 1.
void SessionService::On(CZTReplySessionRequestFunc& call) {
    // The invitations made their sessions when they came; the answer keeps one or declines it.
    const auto found = pending_.find(call.sessionId);
    if (found == pending_.end()) return AnswerCall(call, 0);
    // Copied before the erase, which ends the iterator's use; the rejection below still needs the
    // inviter's identity.
    const PendingInvitation invitation = found->second;
    // Erased before the session is checked, so a second answer to the same invitation gets 0 even
    // if the first one failed.
    pending_.erase(found);
    CZTSession* session = objects_.FindSessionByKey(call.sessionId);
    if (!session || !session->alive() || !session->invited()) return AnswerCall(call, 0);
    if (call.acceptFlag == 0) {
        SendRejection(invitation.inviterKey, invitation.inviterGameCode, invitation.inviterVirtualIDcode,
                      kRejectDeclined, call.sessionId);
        session->WantClose(true);
    }
    AnswerCall(call, 1);
}

// Settles who the partner is according to the mode, then reuses or creates a session much as
// RequestToFriend does. With kSessionToNickname the peer values stay 0, as only a name is known.
void SessionService::On(CZTRequestSessionToOtherFunc& call) {
    call.keys = {};
    const uint32_t type = call.sessionType;
    uint64_t peerKey = 0;
    uint32_t peerGameCode = 0, peerVirtualIDcode = 0;
    if (call.mode == kSessionToFriend) {
        // The first friend of the named own identity with that nickname.
        const CZTVirtualFriendInfo* target = nullptr;
        const CZTVirtualUserKey own{call.uGameCode, call.uVirtualIDcode};
        service_.friendCore().ForEachVirtualFriend([&](const CZTVirtualFriendInfo& f) {
            // The walk visits the remaining friends as well, so the test on target is what keeps
            // the first match.
            if (!target && f.key.keyOwner == own && plat::SameIgnoringCase(f.szNickName.view(), call.requestId.view()))
                target = &f;
        });
        if (!target) return AnswerCall(call, 0);
        const CZTPeerKey peer{target->key.oidFriend, target->key.keyVirtual.uGameCode,
                              target->key.keyVirtual.uVirtualIDcode};
        if (service_.friendCore().FindRealFriend(peer.oidFriend)) {
            // A friend is asked for as any friend is; its reply pair is this one's.
            const auto run = [&](auto&& inner) {
                // The inner request runs through the service's usual dispatch, and its handler
                // leaves the result and keys in the object. They are read back here to answer the
                // outer call.
                service_.OnFunc(inner);
                call.keys = inner.keys;
                AnswerCall(call, inner.replyResult);
            };
            switch (type) {
                case kSessionTypeChat: return run(CZTRequestChatSessionFunc(peer, call.processId));
                case kSessionTypeFileUpload:
                    return run(CZTRequestFileUploadSessionFunc(peer, call.processId, call.files));
                case kSessionTypeWhiteboard:
                    return run(CZTRequestWBSessionFunc(peer, call.chatSessionKey, call.processId));
                default: return AnswerCall(call, 0);
            }
        }
        // Reached when the identity matched but its owner is not among the real friends; the
        // session is then set up directly from the peer's values.
        peerKey = peer.oidFriend;
        peerGameCode = peer.uGameCode;
        peerVirtualIDcode = peer.uVirtualIDcode;
    } else if (call.mode == kSessionToGuildMember) {
        CZTGuildMemberInfo member;
        // A member entry with a user key of 0 cannot be addressed and counts as not found.
        if (!FindGuildMember(call, member) || member.userKey == 0) return AnswerCall(call, 0);
        peerKey = member.userKey;
        // The caller's own game code serves for the member too, since FindGuildMember refuses a
        // request across two games.
        peerGameCode = call.uGameCode;
        peerVirtualIDcode = member.uVirtualIDcode;
    }
    if (CZTSession* existing = objects_.FindSession(type, peerKey, peerGameCode, peerVirtualIDcode, call.uGameCode,
                                                    call.uVirtualIDcode)) {
        if (type != kSessionTypeWhiteboard) existing->FailIfDeserted();
        if (existing->status() == CZTSession::kStatus_ConnectionFailed) existing->ReconnectToPeer();
        call.keys.existingKey = existing->serialKey();
        return AnswerCall(call, 1);
    }
    if (type != kSessionTypeChat && type != kSessionTypeFileUpload && type != kSessionTypeWhiteboard)
        return AnswerCall(call, 0);
    const CZTSession* chat =
        type == kSessionTypeWhiteboard ? objects_.FindSessionBySerial(call.chatSessionKey, kSessionTypeChat) : nullptr;
    if (type == kSessionTypeWhiteboard && !chat) return AnswerCall(call, 0);
    // The list is always present in this call, so the type decides whether it matters;
    // RequestToFriend tells by a null pointer instead.
    if (type == kSessionTypeFileUpload && !CZTFileUploadSession::AnyToOffer(call.files)) return AnswerCall(call, 0);
    CZTSession* session = CreateSession(type, 0, call.processId, call.uGameCode, call.uVirtualIDcode, peerKey,
                                        peerGameCode, peerVirtualIDcode, NewSessionKey(),
                                        chat ? chat->sessionKey() : 0);
    if (!session) return AnswerCall(call, 0);
    session->SetInviteKind(call.mode);
    // By nickname, the invitee is given as a name and a game code; the other modes have a resolved
    // identity to add.
    if (call.mode == kSessionToNickname) {
        session->AddInviteeByName(call.requestId.view(), call.requesteeGameCode);
    } else {
        session->AddInvitee(peerKey, peerGameCode, peerVirtualIDcode);
    }
    QueueFiles(*session, &call.files);
    session->Connect();
    call.keys.newKey = session->serialKey();
    AnswerCall(call, 1);
}

// On success the entry is copied into member, so it doesn't depend on the guild list afterwards.
// On false, member is left as the caller passed it.
bool SessionService::FindGuildMember(const CZTRequestSessionToOtherFunc& call, CZTGuildMemberInfo& member) {
    if (!guilds_ || call.requesteeGameCode != call.uGameCode) return false;
    const auto named = [&](const CZTGuildOnlineInfoEx& guild) {
        for (const CZTGuildMemberInfo& m : guild.members) {
            if (plat::SameIgnoringCase(m.nickName.view(), call.requestId.view())) {
                member = m;
                return true;
            }
        }
        return false;
    };
    // The one game's guilds are all searched; elsewhere the guild of the identity that asks.
    const bool allGuilds = call.uGameCode == kAllGuildsGame;
    uint64_t ownGuildKey = 0;
    // An identity without a guild ends the search here, except in the one game where no own guild
    // is needed.
    if (!allGuilds && !guilds_->GuildOfIdentity(call.uGameCode, call.uVirtualIDcode, ownGuildKey)) return false;
    bool found = false;
    guilds_->ForEachGuildOnline([&](uint32_t gameCode, const CZTGuildOnlineInfoEx& guild) {
        // In the one game the upper half of the guild key decides; elsewhere both the game code
        // and the whole key must match.
        const bool searched = allGuilds ? uint32_t(guild.guildKey >> 32) == kAllGuildsKeyHigh
                                        : gameCode == call.uGameCode && guild.guildKey == ownGuildKey;
        // The walk over the guilds isn't cut short, so testing found first keeps a later guild
        // from overwriting the match.
        if (!found && searched) found = named(guild);
    });
    return found;
}
