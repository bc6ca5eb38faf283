// The login server of the messenger test servers (the service's main connection). A client logs in
// with id and password (10), which are checked against the user table; the reply (11) carries the
// user's record, a session value of its own and the session server's address, then the guilds of the
// user follow (14). The server keeps the
// local address and session port of each login and hands them, with the presence, to the user's
// online friends (21), and tells the new user of the friends online. Invitations (30) and their
// rejections (31) go between users with the names filled in and the peer fields naming the sender.
//
// What the server picks: result 0 logs in, kResultRefused is a wrong id or password (and the
// passport logins, for which the table has no passports), kResultAlreadyOnline a second login of a
// user; a refused client is closed once the reply is out. A packet before the login, a second login
// or a packet whose class does not fit its code drops the client.
#pragma once

#include <cstdint>
#include <map>

#include "service/net/packets/server_packets.h"
#include "testpeers/messenger/messenger_server.h"
#include "testpeers/messenger/presence_board.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

class LoginServer : public MessengerServer {
public:
    static constexpr uint32_t kResultRefused = 2;
    static constexpr uint32_t kResultAlreadyOnline = 3;
    static constexpr uint32_t kStatusOnline = 10;
    static constexpr uint32_t kStatusOffline = 14;
    static constexpr uint32_t kMaskStatus = 0x4;
    static constexpr uint32_t kMaskAddresses = 0x8;

    // `sessionAddress` IPv4 in network order; `presence` (may be null) learns who is online and
    // outlives the server.
    LoginServer(UserTable table, uint32_t sessionAddress, uint16_t sessionPort, PresenceBoard* presence = nullptr);
    const UserTable& Table() const { return table_; }
    // Any thread: orders every client logged in to another server (12), then closes it.
    void OrderSwitch(std::u16string host, uint16_t port);
    ~LoginServer() override;

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override;
    void OnClosed(CPacketConnection& client) override;

private:
    struct Online {
        std::size_t user = 0;
        uint32_t localAddress = 0;
        uint16_t sessionPort = 0;
    };

    void OnLogin(CPacketConnection& client, const CLoginBlock& login);
    void Refuse(CPacketConnection& client, uint32_t result);
    void OnInvite(const Online& from, CInviteVirtualUserPacket& invite);
    void OnReject(const Online& from, CRejectInvitePacket& reject);
    // Tells each online friend of `who` its presence, and `who` (when online) of each friend online.
    void SendPresence(const Online& who, uint32_t status, bool toSelfToo);
    CRealFriendInfoPacket* PresenceOf(const Online& who, uint32_t status, uint32_t mask) const;
    CPacketConnection* ConnectionOf(std::size_t user);

    const UserTable table_;
    const uint32_t sessionAddress_;
    const uint16_t sessionPort_;
    std::map<CPacketConnection*, Online> online_;  // the server thread's
    PresenceBoard* const presence_;
    uint32_t loginCount_ = 0;
};

}  // namespace qmsg
