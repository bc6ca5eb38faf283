// SessionService: the service's sessions on the network side. It keeps the session, chat-room and
// channel maps and the local session server, runs the session requests (0xA001 to 0xA00D) and the
// sessions' calls for the service object, takes the session packets of the main connection (29
// where sessions now go, 30 an invitation, 31 its refusal), sends the sessions' invitations, and
// hands each session, room and channel the notices of its connection.
//
// A request to a friend (0xA001, 0xA00B, 0xA003, 0xA00D, 0xA004) needs the user online and the
// friend known, not away or offline, with a confirmed game identity (for chat also not blocked);
// it uses a session of the type with that peer again (a failed one reconnects; reply word 0) or,
// when the friend can be reached, makes one (word 1). A session to a guild member (0xA008) names an
// online member of a guild the room side watches. An invitation is taken only from a friend with a
// known game identity, guild invitations included.
//
// Service thread only, but for the local session server's relay thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "serial/records/guild.h"
#include "serial/server_info.h"
#include "service/core/session_call_handler.h"
#include "service/net/main_packet_sender.h"
#include "service/net/session/object_maps.h"
#include "service/net/session/session_host.h"
#include "service/net/session/session_manager.h"

class CZTClient;
class CConnectionManager;
struct CConnectionNotice;
class CSessionServerInfoPacket;
class CInviteVirtualUserPacket;
class CRejectInvitePacket;

// The messenger login as the sessions use it: the main connection, the session server its reply
// named, and the session-key counter it set.
class SessionLoginLink : public MainPacketSender {
public:
    // The login reply's session server; no port while offline.
    virtual ServerInfo LoginSessionServer() const = 0;
    // The counter's value, which then moves on by one.
    virtual uint64_t NextSessionKey() = 0;
};

// The guilds' presence as the room side keeps it: who of a guild is online, for a session asked for
// with a guild member's nickname (0xA008).
class GuildPresence {
public:
    virtual ~GuildPresence() = default;
    // The online record of each guild the service knows, with its game code.
    using GuildVisit = std::function<void(uint32_t gameCode, const CZTGuildOnlineInfoEx&)>;
    virtual void ForEachGuildOnline(const GuildVisit& visit) = 0;
    // The key of the own guild the game identity belongs to; false when none is known.
    virtual bool GuildOfIdentity(uint32_t gameCode, uint32_t virtualIDcode, uint64_t& guildKey) = 0;
};

class SessionService final : public SessionCallHandler, public SessionHost {
public:
    // Registers with `service` as its session side (until destroyed). Connections register with
    // `manager`; session connections file their notices for `notices`.
    SessionService(CZTClient& service, CConnectionManager& manager, plat::Event& notices, SessionLoginLink& login,
                   CZTSessionManager::Options localServer = {});
    ~SessionService() override;
    SessionService(const SessionService&) = delete;
    SessionService& operator=(const SessionService&) = delete;

    // The local session server, beside the service loop.
    bool StartLocalServer() { return localServer_.Start(); }
    void StopLocalServer() { localServer_.Stop(); }

    // A notice of a connection keyed for a session or a room (1000 to 0x6FFFFFFF) or a channel.
    void OnSessionOrRoomNotice(const CConnectionNotice& notice);
    void OnChannelNotice(const CConnectionNotice& notice);

    // ---- the friend packets' duties ----
    // The failed chat sessions with the friend: each invites it again on the session server.
    void RestartFailedChats(uint64_t friendKey);
    // The sessions with that game identity (whiteboard, chat, upload, download): each tells its room
    // the user is offline and closes.
    void EndSessionsWith(const CZTVirtualFriendKey& key);

    // ---- the main connection's session packets ----
    void On(CSessionServerInfoPacket& packet);
    void On(CInviteVirtualUserPacket& invitation);
    void On(CRejectInvitePacket& refusal);

    // ---- SessionCallHandler ----
    void On(CZTRequestChatSessionFunc& call) override;
    void On(CZTRequestChatSessionExFunc& call) override;
    void On(CZTRequestMultiChatSessionFunc& call) override;
    void On(CZTRequestFileUploadSessionFunc& call) override;
    void On(CZTRequestFileUploadSessionExFunc& call) override;
    void On(CZTRequestWBSessionFunc& call) override;
    void On(CZTReplySessionRequestFunc& call) override;
    void On(CZTRequestSessionToOtherFunc& call) override;
    void OnSessionFunc(CZTFunc& call) override;

    // ---- SessionHost ----
    CZTClient& service() override { return service_; }
    CConnectionManager& connections() override { return manager_; }
    plat::Event* notices() override { return &notices_; }
    uint16_t LocalServerPort() override { return localServer_.GetPort(); }
    uint32_t LocalServerAddress() override { return localServer_.GetAddress(); }
    void AllowLocalSessionKey(uint64_t key, bool creates) override { localServer_.AllowSessionKey(key, creates); }
    void ForgetLocalSessionKey(uint64_t key, bool creates) override { localServer_.ForgetSessionKey(key, creates); }
    void AdmitToLocalRoom(uint64_t key, uint64_t userKey, std::vector<uint32_t> from) override {
        localServer_.AdmitToRoom(key, userKey, std::move(from));
    }
    void ClaimOwnLocalSeat(uint64_t key, uint64_t token) override { localServer_.ClaimOwnSeat(key, token); }
    void ReleaseOwnLocalSeat(uint64_t key, uint64_t token) override { localServer_.ReleaseOwnSeat(key, token); }
    bool SendInvitation(const InvitationOut& invitation, bool guild) override;
    CZTSession* FindSessionByKey(uint64_t sessionKey) override { return objects_.FindSessionByKey(sessionKey); }

    // Where a session to a guild member finds it; null (none: no guild member can be named) or
    // outliving this object.
    void SetGuildPresence(GuildPresence* presence) { guilds_ = presence; }

    CZTObjectMaps& objects() { return objects_; }
    CZTSessionManager& localServer() { return localServer_; }
    // The session server new sessions fall back to: the login's, else the configuration's.
    ServerInfo SessionServer() const;

private:
    // What a friend-targeted request names: the friend's key as looked up, and the serving process.
    struct FriendRequest {
        uint32_t type = 0;
        CZTVirtualFriendKey key;  // a zero owner identity matches any
        uint32_t servingProcessId = 0;
        uint32_t chatSerialKey = 0;  // for a whiteboard: its chat session
        const std::vector<CZTFilePath>* files = nullptr;  // for an upload: what it sends
    };
    // An invitation that made a session, until the user answers it (0xA005).
    struct PendingInvitation {
        uint64_t inviterKey = 0;
        uint32_t inviterGameCode = 0;
        uint32_t inviterVirtualIDcode = 0;
    };

    // The key of a new session: the login's counter gives its high half (the range the session
    // server keeps for this user) and advances; the low half is drawn at random, never the key of a
    // session held now. Whoever knew an earlier key of this user cannot tell the next one.
    uint64_t NewSessionKey();
    // Sets the call's reply pair and returns the result.
    uint32_t RequestToFriend(const FriendRequest& request, CZTReplyKeyPair& keys);
    // A new session of the type, or null for a type without sessions. The session kinds plug in here;
    // `associatedKey` is a whiteboard's chat session key.
    std::unique_ptr<CZTSession> MakeSession(uint32_t type, uint32_t invited, uint32_t servingProcessId,
                                            uint32_t ownGameCode, uint32_t ownVirtualIDcode, uint64_t peerUserKey,
                                            uint32_t peerGameCode, uint32_t peerVirtualIDcode,
                                            uint64_t associatedKey);
    // Registers the new session with the next session key and the session server; null when the
    // type has no sessions.
    CZTSession* CreateSession(uint32_t type, uint32_t invited, uint32_t servingProcessId, uint32_t ownGameCode,
                              uint32_t ownVirtualIDcode, uint64_t peerUserKey, uint32_t peerGameCode,
                              uint32_t peerVirtualIDcode, uint64_t sessionKey, uint64_t associatedKey = 0);
    // An upload session takes the request's files in order; other sessions none.
    static void QueueFiles(CZTSession& session, const std::vector<CZTFilePath>* files);
    void Reject(const CInviteVirtualUserPacket& invitation, uint32_t reason);
    void RememberInvitation(const CInviteVirtualUserPacket& invitation);
    bool SendRejection(uint64_t inviterKey, uint32_t inviterGameCode, uint32_t inviterVirtualIDcode, uint32_t reason,
                       uint64_t sessionKey);
    // The online member of a guild of the request's game with the request's nickname; false when
    // there is none.
    bool FindGuildMember(const CZTRequestSessionToOtherFunc& call, CZTGuildMemberInfo& member);
    // The first attached client process whose flags have `flag`; false when there is none.
    bool FindServingProcess(uint32_t flag, uint32_t& processId) const;

    CZTClient& service_;
    CConnectionManager& manager_;
    plat::Event& notices_;
    SessionLoginLink& login_;
    CZTSessionManager localServer_;  // before the sessions, which tell it their keys till they go
    CZTObjectMaps objects_;
    std::map<uint64_t, PendingInvitation> pending_;  // by session key
    GuildPresence* guilds_ = nullptr;
};
