// Another user's invitation (packet 30): where its room is, whether a session of this service takes
// it, and the refusal (packet 31) when none can.
#include "platform/net_socket.h"
#include "platform/text.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/session_service.h"

namespace {

constexpr uint32_t kRejectUnknown = 1;
constexpr uint32_t kRejectNoSession = 5;
// The flag a client process needs to present the offered session.
uint32_t FlagOf(uint32_t sessionType) {
    switch (sessionType) {
        case kSessionTypeChat: return kSessionFlagChat;
        case kSessionTypeFileUpload:
        case kSessionTypeFileDownload: return kSessionFlagFile;
        case kSessionTypeWhiteboard: return kSessionFlagWhiteboard;
        default: return 0;
    }
}

// An offer to send files is a session to receive them here, and the other way round.
uint32_t LocalTypeOf(uint32_t sessionType) {
    if (sessionType == kSessionTypeFileUpload) return kSessionTypeFileDownload;
    if (sessionType == kSessionTypeFileDownload) return kSessionTypeFileUpload;
    return sessionType;
}

std::u16string Dotted(uint32_t address) { return plat::Widen(plat::FormatIpv4(address)); }

}  // namespace

void SessionService::On(CInviteVirtualUserPacket& in) {
    const CZTCateFriendCoreObject& friends = service_.friendCore();
    // The invitation makes this service connect where it says: only a friend's is taken, a guild
    // member's too.
    const CZTRealFriendInfo* inviter = friends.FindRealFriend(in.peerUserKey);
    const CZTVirtualFriendKey inviterKey{
        in.peerUserKey, {in.uGameCode, in.uVirtualIDcode}, {in.peerGameCode, in.peerVirtualIDcode}};
    if (!inviter || !friends.FindVirtualFriend(inviterKey)) return Reject(in, kRejectUnknown);
    const std::u16string_view host = in.sessionHost.view();

    if (in.multiFlag == 1) {
        uint32_t servingProcessId = 0;
        if (in.sessionType != kSessionTypeChat || !FindServingProcess(kSessionFlagChat, servingProcessId))
            return Reject(in, kRejectNoSession);
        CZTSession* session = CreateSession(kSessionTypeChat, 1, servingProcessId, in.uGameCode, in.uVirtualIDcode, 0,
                                            0, 0, in.sessionKey);
        if (!session) return Reject(in, kRejectNoSession);
        session->SetInviteKind(in.guildFlag);
        session->SetMulti();
        RememberInvitation(in);
        session->ConnectToSessionServer(host, in.sessionPort, CZTSession::kSessionServer);
        return;
    }

    std::u16string peerHost;
    uint32_t kind = CZTSession::kSessionServer;
    if (host == u"remote") {
        // The room is on the inviter's own server, reached where its check reached it.
        const uint32_t flags = friends.GetConnAcceptFlag(in.peerUserKey);
        if (flags & CZTCateFriendCoreObject::kReachableVirtual) {
            peerHost = Dotted(inviter->virtualAddress);
        } else if (flags & CZTCateFriendCoreObject::kReachableLocal) {
            peerHost = Dotted(inviter->localAddress);
        } else {
            return;  // out of reach: no answer
        }
        kind = CZTSession::kPeerLocalServer;
    } else if (host == u"local") {
        peerHost = u"127.0.0.1";
        kind = CZTSession::kOwnLocalServer;
    } else {
        peerHost.assign(host);
    }

    const uint32_t type = LocalTypeOf(in.sessionType);
    if (CZTSession* existing = objects_.FindSession(type, in.peerUserKey, in.peerGameCode, in.peerVirtualIDcode,
                                                    in.uGameCode, in.uVirtualIDcode)) {
        // The key of the room this session was invited to, again: the inviter moved (to the session
        // server, once this side had not come to its local room in time) and this session follows,
        // unless it is on its way there already.
        const bool inviterMoved = existing->sessionKey() == in.sessionKey;
        // A session the inviter's invitation made, alone in its room now that the inviter left, waits for nobody: the
        // inviter's new invitation (its restarted service's, of a fresh key or of the old one again, as it numbers its
        // sessions afresh) is neither a move nor a crossing. The session fails, and follows it as a failed one does.
        if ((existing->invited() || inviterMoved) && type != kSessionTypeWhiteboard) existing->FailIfDeserted();
        const bool failed = existing->status() == CZTSession::kStatus_ConnectionFailed;
        if (inviterMoved && !failed && existing->currentPort() == in.sessionPort &&
            plat::SameIgnoringCase(existing->currentHost(), peerHost))
            return;
        // Two users inviting each other at once, each with a key of its own: the higher user key
        // keeps its own session, the other's joins it.
        if (!inviterMoved && type == kSessionTypeChat && !failed && in.peerUserKey < service_.selfInfo().userKey)
            return;
        existing->SetSessionKey(in.sessionKey, false);
        existing->SetServerAddressFrom(SessionServer());
        existing->ReconnectToSessionServer(peerHost, in.sessionPort, kind);
        return;
    }

    bool allowed = service_.HasClientWithFlags(FlagOf(in.sessionType)) != 0;
    std::u16string fullScreen;
    if (type == kSessionTypeWhiteboard && service_.sessionValues().Get(u"FullScreenMode", fullScreen) &&
        fullScreen.starts_with(u"1"))
        allowed = false;  // a game that holds the whole screen takes no whiteboard
    CZTSession* session = allowed ? CreateSession(type, 1, 0, in.uGameCode, in.uVirtualIDcode, in.peerUserKey,
                                                  in.peerGameCode, in.peerVirtualIDcode, in.sessionKey,
                                                  in.associatedSessionKey)
                                  : nullptr;
    if (!session) return Reject(in, kRejectNoSession);
    session->SetInviteKind(in.guildFlag);
    RememberInvitation(in);
    session->ConnectToSessionServer(peerHost, in.sessionPort, kind);
}

void SessionService::RememberInvitation(const CInviteVirtualUserPacket& in) {
    // An answer to an invitation whose session went is of no use: the list keeps the live ones.
    std::erase_if(pending_, [&](const auto& entry) { return !objects_.FindSessionByKey(entry.first); });
    pending_[in.sessionKey] = {in.peerUserKey, in.peerGameCode, in.peerVirtualIDcode};
}
