// What a session needs of the service around it: the service object, where its connection
// registers and files its notices, the own local session server, the session server, and packet 30
// on the main connection. The session side implements it; tests give their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "serial/server_info.h"

class CZTClient;
class CZTSession;
class CConnectionManager;

// One invitation (packet 30) as a session sends it.
struct InvitationOut {
    uint64_t sessionKey = 0;
    uint32_t sessionType = 0;
    std::u16string host;  // the session server's host, or "remote" or "local"
    uint16_t port = 0;
    uint32_t multi = 0;
    uint32_t ownGameCode = 0;
    uint32_t ownVirtualIDcode = 0;
    uint64_t peerUserKey = 0;  // the invitee
    uint32_t peerGameCode = 0;
    uint32_t peerVirtualIDcode = 0;
};

class SessionHost {
public:
    virtual ~SessionHost() = default;

    virtual CZTClient& service() = 0;
    virtual CConnectionManager& connections() = 0;
    // Where session connections file their notices; null: the manager's default event.
    virtual plat::Event* notices() = 0;

    // The own local session server: its port (0 without a listener), the address an own session
    // reaches it at (network order: where it is bound, loopback for every interface), and the keys of
    // the own sessions it is to serve (`creates`: the session made the key and opens the room itself).
    virtual uint16_t LocalServerPort() = 0;
    virtual uint32_t LocalServerAddress() = 0;
    virtual void AllowLocalSessionKey(uint64_t key, bool creates) = 0;
    virtual void ForgetLocalSessionKey(uint64_t key, bool creates) = 0;
    // The user that may join the room of an allowed key there once, from one of the addresses `from`:
    // an invitee of the session that holds the room.
    virtual void AdmitToLocalRoom(uint64_t key, uint64_t userKey, std::vector<uint32_t> from) = 0;
    // The one-time value whose join alone takes this user's seat in the room of `key` there
    // (own_seat.h), claimed before the session connects; released when it gives that connection up.
    virtual void ClaimOwnLocalSeat(uint64_t key, uint64_t token) = 0;
    virtual void ReleaseOwnLocalSeat(uint64_t key, uint64_t token) = 0;

    // Packet 30 (with the guild flag for `guild`); false when it did not go out.
    virtual bool SendInvitation(const InvitationOut& invitation, bool guild) = 0;

    // The registered session of a session key; null when there is none (or no table to look in).
    virtual CZTSession* FindSessionByKey(uint64_t /*sessionKey*/) { return nullptr; }
};
