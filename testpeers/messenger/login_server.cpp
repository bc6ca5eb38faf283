#include "testpeers/messenger/login_server.h"

#include <algorithm>

#include "platform/text.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

LoginServer::LoginServer(UserTable table, uint32_t sessionAddress, uint16_t sessionPort, PresenceBoard* presence)
    : table_(std::move(table)), sessionAddress_(sessionAddress), sessionPort_(sessionPort), presence_(presence) {}

LoginServer::~LoginServer() { Stop(); }

void LoginServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    const auto online = online_.find(&client);
    switch (packet.code) {
        case 1:  // keep-alive
            return;
        case 2:  // the client logs out
            Drop(client);
            return;
        case 10:
            if (online != online_.end()) break;
            OnLogin(client, PacketAs<CLoginPacket>(packet).login);
            return;
        case 210:
        case 212:
            if (online != online_.end()) break;
            Refuse(client, kResultRefused);
            return;
        case 30:
            if (online == online_.end()) break;
            OnInvite(online->second, PacketAs<CInviteVirtualUserPacket>(packet));
            return;
        case 31:
            if (online == online_.end()) break;
            OnReject(online->second, PacketAs<CRejectInvitePacket>(packet));
            return;
        default:
            // Another packet of a logged-in client is not served here and is left unanswered.
            if (online != online_.end()) return;
            break;
    }
    Drop(client);
}

void LoginServer::OnLogin(CPacketConnection& client, const CLoginBlock& login) {
    const MessengerUser* user = table_.Check(plat::Narrow(login.loginID.view()), plat::Narrow(login.password.view()));
    if (!user) return Refuse(client, kResultRefused);
    const std::size_t index = table_.IndexOf(*user);
    if (ConnectionOf(index)) return Refuse(client, kResultAlreadyOnline);
    const Online& me = online_[&client] = Online{index, login.localAddress, login.localSessionPort};
    if (presence_) presence_->SetOnline(index, true);

    auto* reply = new CLoginReplyPacket;
    reply->result = 0;
    reply->user.szLoginID.Assign(plat::Widen(user->loginId));
    reply->user.szNickName.Assign(plat::Widen(user->nickname));
    reply->user.userKey = user->UserKey();
    reply->user.status = kStatusOnline;
    reply->user.localAddress = me.localAddress;
    reply->user.sessionPort = me.sessionPort;
    // Distinct per user and per login: the service derives its session keys from it.
    reply->sessionValue = (uint64_t(user->number) << 32) | ++loginCount_;
    reply->sessionServerAddress = sessionAddress_;
    reply->sessionServerPort = sessionPort_;
    Send(client, reply);

    auto* guilds = new CGuildListPacket;
    for (const MessengerGuild& guild : table_.Guilds()) {
        if (std::find(guild.members.begin(), guild.members.end(), index) == guild.members.end()) continue;
        CZTGuildInfoEx info;
        info.guildKey = guild.key;
        info.firstText.Assign(plat::Widen(guild.name));
        guilds->guilds.guilds.push_back(std::move(info));
    }
    Send(client, guilds);
    SendPresence(me, kStatusOnline, true);
}

void LoginServer::OrderSwitch(std::u16string host, uint16_t port) {
    Post([this, host = std::move(host), port] {
        std::vector<CPacketConnection*> clients;
        for (const auto& [connection, online] : online_) clients.push_back(connection);
        // Every order goes out before the first close tells the friends anything.
        for (CPacketConnection* c : clients) {
            auto* order = new CSwitchServerPacket;
            order->host.Assign(host);
            order->port = port;
            Send(*c, order);
        }
        for (CPacketConnection* c : clients) Drop(*c);
    });
}

void LoginServer::Refuse(CPacketConnection& client, uint32_t result) {
    auto* reply = new CLoginReplyPacket;
    reply->result = result;
    Send(client, reply);
    Drop(client);
}

void LoginServer::OnClosed(CPacketConnection& client) {
    const auto it = online_.find(&client);
    if (it == online_.end()) return;
    const Online gone = it->second;
    online_.erase(it);
    if (presence_) presence_->SetOnline(gone.user, false);
    SendPresence(gone, kStatusOffline, false);
}

CRealFriendInfoPacket* LoginServer::PresenceOf(const Online& who, uint32_t status, uint32_t mask) const {
    const MessengerUser& user = table_.Users()[who.user];
    auto* p = new CRealFriendInfoPacket;
    p->changeMask = mask;
    p->friendInfo.szLoginID.Assign(plat::Widen(user.loginId));
    p->friendInfo.userKey = user.UserKey();
    p->friendInfo.status = status;
    if (status == kStatusOnline) {
        p->friendInfo.localAddress = who.localAddress;
        p->friendInfo.sessionPort = who.sessionPort;
    }
    return p;
}

void LoginServer::SendPresence(const Online& who, uint32_t status, bool toSelfToo) {
    const uint32_t mask = status == kStatusOnline ? kMaskStatus | kMaskAddresses : kMaskStatus;
    CPacketConnection* self = toSelfToo ? ConnectionOf(who.user) : nullptr;
    for (const std::size_t f : table_.Users()[who.user].friends) {
        CPacketConnection* friendConnection = ConnectionOf(f);
        if (!friendConnection) continue;
        Send(*friendConnection, PresenceOf(who, status, mask));
        if (self) Send(*self, PresenceOf(online_.at(friendConnection), kStatusOnline, kMaskStatus | kMaskAddresses));
    }
}

void LoginServer::OnInvite(const Online& from, CInviteVirtualUserPacket& invite) {
    const MessengerUser* invitee = table_.FindByKey(invite.peerUserKey);
    CPacketConnection* to = invitee ? ConnectionOf(table_.IndexOf(*invitee)) : nullptr;
    if (!to) return;  // not online: nobody to hand it to
    CheckUnframed(invite);
    const MessengerUser& inviter = table_.Users()[from.user];
    // The invitee receives its own identity first and the inviter in the peer fields.
    std::swap(invite.uGameCode, invite.peerGameCode);
    std::swap(invite.uVirtualIDcode, invite.peerVirtualIDcode);
    invite.peerUserKey = inviter.UserKey();
    invite.name1.Assign(plat::Widen(inviter.loginId));
    invite.name2.Assign(plat::Widen(inviter.nickname));
    Relay({to}, invite);
}

void LoginServer::OnReject(const Online& from, CRejectInvitePacket& reject) {
    const MessengerUser* inviter = table_.FindByKey(reject.userKey);
    CPacketConnection* to = inviter ? ConnectionOf(table_.IndexOf(*inviter)) : nullptr;
    if (!to) return;
    CheckUnframed(reject);
    const MessengerUser& rejecter = table_.Users()[from.user];
    // The inviter finds the session by its key; the user fields now name who refused.
    reject.userKey = rejecter.UserKey();
    reject.name1.Assign(plat::Widen(rejecter.loginId));
    reject.name2.Assign(plat::Widen(rejecter.nickname));
    Relay({to}, reject);
}

CPacketConnection* LoginServer::ConnectionOf(std::size_t user) {
    for (auto& [connection, online] : online_)
        if (online.user == user) return connection;
    return nullptr;
}

}  // namespace qmsg
