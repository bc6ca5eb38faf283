/*
 * Builds and registers sessions, passes connection notices and calls on to the object they are
 * meant for, and sends invitations and refusals over the main connection. A new session goes from
 * MakeSession through CreateSession into the object maps, which own it; the code here then finds
 * it again by serial key, session key or the pair of identities. The serial key doubles as the id
 * of the session's connection, which is how a notice finds its session. Outgoing packets leave
 * through the login link, so they fail when it has no main connection.
 */
#include "service/net/session/session_service.h"

#include <algorithm>
#include <vector>

#include "config/server_info_manager.h"
#include "platform/net_socket.h"
#include "platform/text.h"
#include "service/core/user_config_manager.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/chat_session.h"
#include "service/net/session/file_download_session.h"
#include "service/net/session/file_upload_session.h"
#include "service/net/session/wb_session.h"

namespace {

// Both ends count: 10, 11 and 12 are online, while 13 (away) and 14 (offline) are not.
bool IsOnline(uint32_t status) { return status >= 10 && status <= 12; }

}  // namespace

SessionService::SessionService(CZTClient& service, CConnectionManager& manager, plat::Event& notices,
                               SessionLoginLink& login, CZTSessionManager::Options localServer)
    : service_(service),
      manager_(manager),
      notices_(notices),
      login_(login),
      localServer_(manager, service.friendCore(), localServer) {
    // Comes last, when every member is built, because from here on the service may call into this
    // object.
    service_.SetSessionCalls(this);
}

// Unregisters before any member is destroyed, so the service cannot reach the maps or the local
// server while they go. The service itself must outlive this object.
SessionService::~SessionService() { service_.SetSessionCalls(nullptr); }

ServerInfo SessionService::SessionServer() const {
    const ServerInfo named = login_.LoginSessionServer();
    // Port 0 marks a login that named no server, as while offline; the first configured session
    // server then stands in.
    if (named.GetAddress().GetPort() != 0) return named;
    return CZTServerInfoManager::GetInstance()->GetFirstServer(kServerKindSession);
}

// The constructors differ in what they take: `invited` goes to chats and whiteboards only, and
// `associatedKey` to whiteboards only. The result is not yet registered and has neither a session
// key nor a server address; CreateSession adds these.
std::unique_ptr<CZTSession> SessionService::MakeSession(uint32_t type, uint32_t invited, uint32_t servingProcessId,
                                                        uint32_t ownGameCode, uint32_t ownVirtualIDcode,
                                                        uint64_t peerUserKey, uint32_t peerGameCode,
                                                        uint32_t peerVirtualIDcode, uint64_t associatedKey) {
    // Drawn before the type is known, so a type without sessions uses up a serial key too. Gaps in
    // the numbering are therefore normal.
    const uint32_t serial = service_.NextSerialKey();
    switch (type) {
        case kSessionTypeChat:
            return std::make_unique<CZTChatSession>(*this, serial, invited, servingProcessId,
                                                    ownGameCode, ownVirtualIDcode, peerUserKey, peerGameCode,
                                                    peerVirtualIDcode);
        case kSessionTypeFileUpload:
            return std::make_unique<CZTFileUploadSession>(*this, serial, servingProcessId, ownGameCode,
                                                          ownVirtualIDcode, peerUserKey, peerGameCode,
                                                          peerVirtualIDcode);
        case kSessionTypeFileDownload: {
            auto download = std::make_unique<CZTFileDownloadSession>(*this, serial, ownGameCode, ownVirtualIDcode,
                                                                     peerUserKey, peerGameCode, peerVirtualIDcode);
            // The folder is read from the user's configuration once, at creation.
            download->SetDownloadDir(CZTUserConfigManager::GetInstance()->GetStringValue());
            return download;
        }
        case kSessionTypeWhiteboard:
            return std::make_unique<CZTWBSession>(*this, serial, associatedKey, invited, servingProcessId,
                                                  ownGameCode, ownVirtualIDcode, peerUserKey, peerGameCode,
                                                  peerVirtualIDcode);
        default: return nullptr;
    }
}

void SessionService::QueueFiles(CZTSession& session, const std::vector<CZTFilePath>* files) {
    // The cast picks out upload sessions, so callers may pass a session of any type, and a null
    // list, without checking first.
    auto* upload = dynamic_cast<CZTFileUploadSession*>(&session);
    if (!upload || !files) return;
    for (const CZTFilePath& file : *files) upload->AddFile(file.path.view());
}

CZTSession* SessionService::CreateSession(uint32_t type, uint32_t invited, uint32_t servingProcessId,
                                          uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                                          uint32_t peerGameCode, uint32_t peerVirtualIDcode, uint64_t sessionKey,
                                          uint64_t associatedKey) {
    std::unique_ptr<CZTSession> made = MakeSession(type, invited, servingProcessId, ownGameCode, ownVirtualIDcode,
                                                   peerUserKey, peerGameCode, peerVirtualIDcode, associatedKey);
    if (!made) return nullptr;
    // The second argument is true for a session the user starts and false for one made by an
    // invitation (`invited` not 0). Key and server address are both set before the session enters
    // the maps, so no lookup finds it half set up.
    made->SetSessionKey(sessionKey, invited == 0);
    made->SetServerAddressFrom(SessionServer());
    // The maps take ownership; callers get a borrowed pointer.
    return objects_.RegisterSession(std::move(made));
}

// ---- the friend packets' duties ----

void SessionService::RestartFailedChats(uint64_t friendKey) {
    // The chats are collected first and reconnected after the walk, so no session changes state
    // while the friend list is being visited.
    std::vector<CZTSession*> failed;
    service_.friendCore().ForEachVirtualFriend([&](const CZTVirtualFriendInfo& f) {
        // Leaves only this entry; the walk goes on, since one friend can have several game
        // identities.
        if (f.key.oidFriend != friendKey) return;
        const CZTVirtualUserKey& own = f.key.keyOwner;
        const CZTVirtualUserKey& peer = f.key.keyVirtual;
        CZTSession* chat = objects_.FindSession(kSessionTypeChat, friendKey, peer.uGameCode, peer.uVirtualIDcode,
                                                own.uGameCode, own.uVirtualIDcode);
        // Only failed chats count, so one that is connecting or established is left alone. The
        // search keeps a chat found through two identities from being reconnected twice.
        if (chat && chat->status() == CZTSession::kStatus_ConnectionFailed &&
            std::find(failed.begin(), failed.end(), chat) == failed.end())
            failed.push_back(chat);
    });
    for (CZTSession* chat : failed) chat->ReconnectToPeer(true);
}

void SessionService::EndSessionsWith(const CZTVirtualFriendKey& key) {
    const CZTVirtualUserKey& own = key.keyOwner;
    const CZTVirtualUserKey& peer = key.keyVirtual;
    for (uint32_t type : {kSessionTypeWhiteboard, kSessionTypeChat, kSessionTypeFileUpload, kSessionTypeFileDownload}) {
        CZTSession* session = objects_.FindSession(type, key.oidFriend, peer.uGameCode, peer.uVirtualIDcode,
                                                   own.uGameCode, own.uVirtualIDcode);
        if (!session || !session->alive()) continue;
        // The room must hear this before the close, while the session can still reach it.
        session->SendMyOfflineInfo();
        session->WantClose(true);
    }
}

// ---- notices ----

void SessionService::OnSessionOrRoomNotice(const CConnectionNotice& notice) {
    const uint32_t key = notice.connection->GetConnectionId();
    if (CZTSession* session = objects_.FindSessionBySerial(key)) {
        // A session that reconnected has a new connection under the same id. A late notice from
        // the old one, such as its failure, is dropped here instead of failing the new attempt.
        if (session->connection() == notice.connection) session->HandleNetworkEvent(notice.kind, notice.error);
        // An id held by a session never falls through to the rooms, even when its notice was
        // dropped.
        return;
    }
    if (ServiceChatRoom* room = objects_.FindChatRoom(key)) room->HandleNetworkEvent(notice.kind, notice.error);
}

void SessionService::OnChannelNotice(const CConnectionNotice& notice) {
    if (ServiceChannel* channel = objects_.FindChannel(notice.connection->GetConnectionId()))
        channel->HandleNetworkEvent(notice.kind, notice.error);
}

// ---- the sessions' calls ----

void SessionService::OnSessionFunc(CZTFunc& call) {
    // With no session of that key the call stays untouched, and the service reports it as
    // unhandled.
    if (CZTSession* session = objects_.FindSessionBySerial(call.requestKey)) session->OnFunc(call);
}

// ---- the main connection ----

void SessionService::On(CSessionServerInfoPacket& packet) {
    // The address has its first octet in the lowest byte: 0x0403027F becomes 127.2.3.4.
    const std::u16string host = plat::Widen(plat::FormatIpv4(packet.serverAddress));
    objects_.ForEachSession([&](CZTSession& session) { session.SetServerAddress(host, packet.serverPort); });
}

void SessionService::On(CRejectInvitePacket& refusal) {
    // A refusal may arrive after its session is gone; it is then ignored.
    if (CZTSession* session = objects_.FindSessionByKey(refusal.sessionKey))
        session->OnInviteRejected(refusal.name1.view(), refusal.name2.view(), refusal.reason);
}

bool SessionService::SendInvitation(const InvitationOut& out, bool guild) {
    if (!IsOnline(service_.status())) return false;
    // Stays 0 for every type but the whiteboard, which must name the chat it belongs to. Without a
    // registered whiteboard under this key there is no such chat to name, and nothing is sent.
    uint64_t associated = 0;
    if (out.sessionType == kSessionTypeWhiteboard) {
        const CZTSession* whiteboard = objects_.FindSessionByKey(out.sessionKey);
        if (!whiteboard || whiteboard->sessionType() != kSessionTypeWhiteboard) return false;
        associated = whiteboard->AssociatedSessionKey();
    }
    auto* packet = new CInviteVirtualUserPacket;
    packet->uGameCode = out.ownGameCode;
    packet->uVirtualIDcode = out.ownVirtualIDcode;
    packet->peerUserKey = out.peerUserKey;
    packet->peerGameCode = out.peerGameCode;
    packet->peerVirtualIDcode = out.peerVirtualIDcode;
    packet->sessionKey = out.sessionKey;
    packet->associatedSessionKey = associated;
    packet->sessionType = out.sessionType;
    packet->sessionHost.Assign(out.host);
    packet->sessionPort = out.port;
    packet->multiFlag = uint8_t(out.multi);
    packet->guildFlag = guild ? 1 : 0;
    const bool sent = login_.SendMainPacket(*packet);
    // Drops this function's own reference; a sender that keeps the packet holds another. The
    // packet must not be used after this, so the result is saved first.
    packet->Release();
    return sent;
}

bool SessionService::SendRejection(uint64_t inviterKey, uint32_t inviterGameCode, uint32_t inviterVirtualIDcode,
                                   uint32_t reason, uint64_t sessionKey) {
    auto* packet = new CRejectInvitePacket;
    packet->userKey = inviterKey;
    packet->uGameCode = inviterGameCode;
    packet->uVirtualIDcode = inviterVirtualIDcode;
    packet->reason = reason;
    packet->sessionKey = sessionKey;
    const bool sent = login_.SendMainPacket(*packet);
    packet->Release();
    return sent;
}

void SessionService::Reject(const CInviteVirtualUserPacket& invitation, uint32_t reason) {
    // In a received invitation the peer fields name the inviter, so they become the address of the
    // refusal.
    SendRejection(invitation.peerUserKey, invitation.peerGameCode, invitation.peerVirtualIDcode, reason,
                  invitation.sessionKey);
}

bool SessionService::FindServingProcess(uint32_t flag, uint32_t& processId) const {
    for (const AttachedClients::Record& record : service_.clients().records()) {
        // One shared bit is enough: a client with flags 0x7 serves a request for 0x4, one with 0x1
        // does not. When none matches, `processId` keeps the caller's value.
        if (record.flags & flag) {
            processId = record.processId;
            return true;
        }
    }
    return false;
}
