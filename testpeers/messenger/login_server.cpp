/*
 * Logs messenger clients in by password or passport, sends each its record, friend list and
 * guilds, then tells friends who comes and goes and passes session invites and refusals between
 * users. OnPacket sorts packets by code and drops a client that acts before logging in or logs in
 * twice. online_, by connection, and connectionOf_, by user index, mirror each other: OnLogin
 * fills both and OnClosed clears both. The same index reaches a user's fixed data in table_ and
 * changing data in states_. SendScripted, OrderSwitch and CloseUser go through Post instead of
 * touching the connections directly.
 */
#include "testpeers/messenger/login_server.h"

#include <algorithm>

#include "platform/text.h"
#include "testpeers/messenger/friend_list_blob.h"
#include "testpeers/messenger/packet_relay.h"

namespace qmsg {

// startTable_ has to copy the table before table_ moves from it, and states_ takes its size from
// table_, so the class must declare the three in this order. Without a presence board from the
// caller, the server keeps its own.
LoginServer::LoginServer(UserTable table, uint32_t sessionAddress, uint16_t sessionPort, PresenceBoard* presence,
                         LoginOptions options)
    : startTable_(table),
      table_(std::move(table)),
      states_(table_.Users().size()),
      options_(std::move(options)),
      sessionAddress_(sessionAddress),
      sessionPort_(sessionPort),
      presence_(presence ? presence : &ownPresence_) {
    // Puts what an earlier Save wrote back into the state with the same index.
    for (std::size_t i = 0; i < states_.size(); ++i)
        for (const MessengerUser::Kept& kept : table_.Users()[i].kept) states_[i].Restore(kept);
}

// Stops while online_, table_ and the other members the handlers use still exist.
LoginServer::~LoginServer() { Stop(); }

// In this switch a return means the packet was accepted, and a break leads to the log line and the
// drop at the end. Login codes break only for a client already logged in, the others only for one
// that is not, so the two texts there cover both cases.
void LoginServer::OnPacket(CPacketConnection& client, CSPacket& packet) {
    const auto online = online_.find(&client);
    switch (packet.code) {
        case 1:  // keep-alive
            return;
        case 2:  // the client logs out
            // Logged before the drop, because closing the client makes OnClosed erase the entry
            // that `online` points to.
            if (online != online_.end()) Log(online->second.user, "2 logout");
            Drop(client);
            return;
        case 10:
            if (online != online_.end()) break;
            return LoginByPassword(client, PacketAs<CLoginPacket>(packet).login);
        case 212: {
            if (online != online_.end()) break;
            auto& login = PacketAs<CLoginBrastelPassportPacket>(packet);
            return LoginByPassport(client, login.login, plat::Narrow(login.passport.view()));
        }
        case 210: {
            if (online != online_.end()) break;
            // The blob is the auth server's passport text.
            auto& login = PacketAs<CLoginPassportPacket>(packet);
            // A client without a passport uses the same packet with an id and password in its
            // login block.
            if (login.passport.empty()) return LoginByPassword(client, login.login);
            // The text ends at the first zero byte, or at the end of the blob if there is none:
            // the bytes a, b, 0, c give "ab".
            const auto end = std::find(login.passport.begin(), login.passport.end(), uint8_t(0));
            return LoginByPassport(client, login.login, std::string(login.passport.begin(), end));
        }
        case 30:
            if (online == online_.end()) break;
            OnInvite(client, online->second, PacketAs<CInviteVirtualUserPacket>(packet));
            return;
        case 31:
            if (online == online_.end()) break;
            OnReject(online->second, PacketAs<CRejectInvitePacket>(packet));
            return;
        default:
            // Another packet of a logged-in client is served or left unanswered.
            if (online == online_.end()) break;
            OnRequest(client, online->second, packet);
            return;
    }
    LogClient(client, "sent packet " + std::to_string(packet.code) +
                          (online == online_.end() ? " before logging in: closed" : ", a second login: closed"));
    Drop(client);
}

// An unknown id and a wrong password get the same result code. The empty passport handed on tells
// OnLogin how the user came in.
void LoginServer::LoginByPassword(CPacketConnection& client, const CLoginBlock& login) {
    const std::string id = plat::Narrow(login.loginID.view());
    const MessengerUser* user = table_.Check(id, plat::Narrow(login.password.view()));
    if (!user) return Refuse(client, kResultRefused, "no user " + id + " with that password");
    OnLogin(client, login, *user, {});
}

void LoginServer::LoginByPassport(CPacketConnection& client, const CLoginBlock& login, const std::string& passport) {
    // The passport alone picks the user; the login block then serves only for the client's address
    // and port.
    const MessengerUser* user = table_.CheckPassport(passport);
    // The passport itself is a secret: never in the log.
    if (!user) return Refuse(client, kResultRefused, "a passport the user table does not hold");
    OnLogin(client, login, *user, passport);
}

void LoginServer::OnLogin(CPacketConnection& client, const CLoginBlock& login, const MessengerUser& user,
                          const std::string& passport) {
    const std::size_t index = table_.IndexOf(user);
    // A user has one connection at most. The newcomer is refused and the first one stays, so
    // connectionOf_ never needs to hold two.
    if (ConnectionOf(index)) return Refuse(client, kResultAlreadyOnline, user.loginId + " is logged in already");
    LogClient(client, user.loginId + " logged in " + (passport.empty() ? "with id and password" : "by passport"));
    const uint32_t seenFrom = client.GetPeerAddress();
    // Both maps must be filled before the reply is built: RecordOf and SendPresence look the user
    // up there, and without the entry the reply would show the user offline and without addresses.
    const Online& me = online_[&client] =
        Online{index, login.localAddress, login.localSessionPort, kStatusOnline, seenFrom};
    connectionOf_[index] = &client;
    presence_->SetOnline(index, true, passport, seenFrom);

    auto* reply = new CLoginReplyPacket;
    // The session value below puts the user number over the login count: if user 2 logs in as the
    // count reaches 3, it is 0x200000003.
    reply->result = 0;
    reply->user = RecordOf(index);
    // Distinct per user and per login: the service derives its session keys from it.
    reply->sessionValue = (uint64_t(user.number) << 32) | ++loginCount_;
    reply->sessionServerAddress = sessionAddress_;
    reply->sessionServerPort = sessionPort_;
    Send(client, reply);
    for (HeldPacket& chunk : FriendListChunks(FriendListOf(index))) Send(client, chunk.release());

    // Sent even when the user is in no guild; the list is then empty. Members are held as user
    // indices, hence the search for index.
    auto* guilds = new CGuildListPacket;
    for (const MessengerGuild& guild : table_.Guilds()) {
        if (std::find(guild.members.begin(), guild.members.end(), index) == guild.members.end()) continue;
        CZTGuildInfoEx info;
        info.guildKey = guild.key;
        info.value1 = guild.gameCode;  // the entry's first value names the guild's game
        info.firstText.Assign(plat::Widen(guild.name));
        guilds->guilds.guilds.push_back(std::move(info));
    }
    Send(client, guilds);
    // Comes after the friend list, so that the client already knows the friends whose presence it
    // is told. Waiting notes follow last.
    SendPresence(me, kStatusOnline, true);
    SendWaitingNotes(client, index);
}

// Saving after the clear keeps a restarted server from delivering the same notes again. With none
// waiting, nothing is written.
void LoginServer::SendWaitingNotes(CPacketConnection& client, std::size_t user) {
    auto& waiting = states_[user].waitingNotes;
    if (waiting.empty()) return;
    for (HeldPacket& note : waiting) Send(client, note.release());
    waiting.clear();
    Save();
}

// An empty loginId means everyone online. make runs once per matching client, since each Send is
// given a packet of its own; a null result skips that client.
void LoginServer::SendScripted(std::string loginId, std::function<CSPacket*()> make) {
    Post([this, loginId = std::move(loginId), make = std::move(make)] {
        for (const auto& [connection, online] : online_) {
            if (!loginId.empty() && table_.Users()[online.user].loginId != loginId) continue;
            if (CSPacket* packet = make()) Send(*connection, packet);
        }
    });
}

void LoginServer::Save() {
    if (options_.dataPath.empty()) return;
    // The reverse of the restoring in the constructor: the states go back into the table, which is
    // what gets written. Without a data path nothing is kept, and a failed write is only counted.
    for (std::size_t i = 0; i < states_.size(); ++i) table_.KeptOf(i) = states_[i].Kept();
    if (!table_.Save(options_.dataPath)) saveFailures_.fetch_add(1);
}

// Each friend gives one real entry, one messenger identity and one more per game identity. If bob
// has two game identities, he adds one real and three virtual friends to alice's list, next to the
// virtual ones from her own state.
std::vector<uint8_t> LoginServer::FriendListOf(std::size_t index) {
    const UserState& state = states_[index];
    CZTCateFriendWireForm form;
    form.virtualFriends = state.virtualFriends;
    for (const std::size_t f : table_.Users()[index].friends) {
        const Online* online = OnlineOf(f);
        // An offline friend has no entry, so a bare one with just the index stands in; PresenceOf
        // reads no addresses when the status is offline. The holder frees the packet at the end of
        // each round, so `real` must be copied before that.
        HeldPacket info(PresenceOf(online ? *online : Online{f}, online ? online->status : kStatusOffline, 0));
        const CZTRealFriendInfo& real = static_cast<CRealFriendInfoPacket&>(*info).friendInfo;
        form.realFriends.push_back(real);
        form.virtualFriends.push_back(MessengerIdentityOf(real));
        for (const UserState::GameIdentity& g : states_[f].gameIdentities)
            form.virtualFriends.push_back(GameIdentityOf(f, g));
    }
    form.categories = state.categories;
    for (const UserState::Filed& filed : state.filed) {
        CZTCategoryMember member;
        member.categoryCode = filed.categoryCode;
        member.key = filed.Key();
        form.memberships.push_back(member);
    }
    CZTCateFriendObject friends;
    friends.Load(form);
    return FriendListStream(plat::Widen(table_.Users()[index].loginId), friends, {});
}

CZTVirtualFriendInfo LoginServer::MessengerIdentityOf(const CZTRealFriendInfo& real) {
    CZTVirtualFriendInfo identity;
    // The last pair is what sets a user's identities apart: here it is the messenger's own, in
    // GameIdentityOf it is the game code and virtual id.
    identity.key = {real.userKey, {kMessengerGameCode, 1}, {kMessengerGameCode, 1}};
    identity.szNickName = real.szLoginID;
    identity.state = 2;  // the account's presence is the identity's
    return identity;
}

CZTVirtualFriendInfo LoginServer::GameIdentityOf(std::size_t user, const UserState::GameIdentity& identity) const {
    CZTVirtualFriendInfo info;
    info.key = {table_.Users()[user].UserKey(), {kMessengerGameCode, 1}, {identity.gameCode, identity.virtualID}};
    info.szNickName = identity.nickname;
    info.position = identity.position;
    info.metaData = identity.metaData;
    info.level = identity.level;
    // Uses the same 2 for present as the messenger identity. loggedIn is cleared for all of a
    // user's game identities when the connection closes.
    info.state = identity.loggedIn ? 2 : 0;
    return info;
}

void LoginServer::Log(std::size_t user, const std::string& what) {
    const std::string line = table_.Users()[user].loginId + ' ' + what;
    {
        // The lock covers only the list, which Logged copies under the same lock. At the limit the
        // oldest line goes, so the log keeps the latest ones.
        CSLockGuard guard(logLock_);
        if (logged_.size() >= kMostLogLines) logged_.pop_front();
        logged_.push_back(line);
    }
    if (CPacketConnection* client = Logging() ? ConnectionOf(user) : nullptr)
        LogClient(*client, "taken unanswered: " + line);
}

std::vector<uint64_t> LoginServer::InvitedSessionKeys() const {
    CSLockGuard guard(logLock_);
    return invitedKeys_;
}

std::vector<std::string> LoginServer::Logged() const {
    CSLockGuard guard(logLock_);
    return {logged_.begin(), logged_.end()};
}

// A nickname the user has changed wins over the one in the table.
std::u16string LoginServer::NicknameOf(std::size_t user) const {
    const auto& changed = states_[user].nickname;
    return changed ? *changed : plat::Widen(table_.Users()[user].nickname);
}

// Null means offline. The pointer leads into online_ and must not be used after that user's entry
// is erased. at() relies on the two maps agreeing.
const LoginServer::Online* LoginServer::OnlineOf(std::size_t user) {
    CPacketConnection* c = ConnectionOf(user);
    return c ? &online_.at(c) : nullptr;
}

// For an offline user the status says so and the address fields keep their defaults; names and
// settings are filled in either way.
CZTRealUserInfo LoginServer::RecordOf(std::size_t index) {
    const MessengerUser& user = table_.Users()[index];
    const Online* online = OnlineOf(index);
    CZTRealUserInfo record;
    record.szLoginID.Assign(plat::Widen(user.loginId));
    record.szNickName.Assign(NicknameOf(index));
    if (states_[index].word) record.Word.Assign(*states_[index].word);
    const uint8_t* settings = states_[index].settings;
    record.profileFlag1 = settings[0];
    record.profileFlag2 = settings[1];
    record.profileFlag3 = settings[2];
    record.profileFlag4 = settings[3];
    record.userKey = user.UserKey();
    record.status = online ? online->status : kStatusOffline;
    if (online) {
        record.localAddress = online->localAddress;
        record.virtualAddress = online->virtualAddress;
        record.sessionPort = online->sessionPort;
    }
    return record;
}

void LoginServer::OrderSwitch(std::u16string host, uint16_t port) {
    Post([this, host = std::move(host), port] {
        // The connections are copied out first, because a drop ends in OnClosed, which erases from
        // online_ and would break a loop over it.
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

// An empty loginId closes everyone. The list is gathered before the first drop for the same reason
// as in OrderSwitch.
void LoginServer::CloseUser(std::string loginId) {
    Post([this, loginId = std::move(loginId)] {
        std::vector<CPacketConnection*> clients;
        for (const auto& [connection, online] : online_)
            if (loginId.empty() || table_.Users()[online.user].loginId == loginId) clients.push_back(connection);
        for (CPacketConnection* c : clients) Drop(*c);
    });
}

void LoginServer::Refuse(CPacketConnection& client, uint32_t result, const std::string& why) {
    LogClient(client, "login refused (result " + std::to_string(result) + "): " + why);
    auto* reply = new CLoginReplyPacket;
    // The reply goes out before the drop and carries nothing but the result, as no user has been
    // established.
    reply->result = result;
    Send(client, reply);
    Drop(client);
}

void LoginServer::OnClosed(CPacketConnection& client) {
    const auto it = online_.find(&client);
    // A client that never logged in, or was refused, has no entry and nobody to tell.
    if (it == online_.end()) return;
    // Copied because the entry is erased before the friends are told. Erasing first makes the user
    // count as offline for any lookup made from here on.
    const Online gone = it->second;
    online_.erase(it);
    connectionOf_.erase(gone.user);
    LogClient(client, table_.Users()[gone.user].loginId + " is offline");
    presence_->SetOnline(gone.user, false);
    // The account's game identities went offline with it (the friends' services take them so).
    for (UserState::GameIdentity& g : states_[gone.user].gameIdentities) g.loggedIn = false;
    SendPresence(gone, kStatusOffline, false);
}

// The caller takes over the packet. The status is passed separately from `who` so that OnClosed
// can report a user offline whose copied entry still says online.
CRealFriendInfoPacket* LoginServer::PresenceOf(const Online& who, uint32_t status, uint32_t mask) const {
    const MessengerUser& user = table_.Users()[who.user];
    auto* p = new CRealFriendInfoPacket;
    p->changeMask = mask;
    p->friendInfo.szLoginID.Assign(plat::Widen(user.loginId));
    p->friendInfo.userKey = user.UserKey();
    p->friendInfo.status = status;
    if (states_[who.user].word) p->friendInfo.Word.Assign(*states_[who.user].word);
    if (status != kStatusOffline) {
        p->friendInfo.localAddress = who.localAddress;
        p->friendInfo.virtualAddress = who.virtualAddress;
        p->friendInfo.sessionPort = who.sessionPort;
    }
    return p;
}

// With toSelfToo the news goes both ways: when bob logs in while alice is online, she gets his
// presence and his messenger identity, and he gets her presence. Friends who are offline are
// skipped.
void LoginServer::SendPresence(const Online& who, uint32_t status, bool toSelfToo) {
    const uint32_t mask = status == kStatusOnline ? kMaskStatus | kMaskAddresses : kMaskStatus;
    CPacketConnection* self = toSelfToo ? ConnectionOf(who.user) : nullptr;
    for (const std::size_t f : table_.Users()[who.user].friends) {
        CPacketConnection* friendConnection = ConnectionOf(f);
        if (!friendConnection) continue;
        CRealFriendInfoPacket* presence = PresenceOf(who, status, mask);
        // Offline took the account's identities offline with it; online brings the messenger one back.
        CVirtualFriendInfoPacket* identity = nullptr;
        if (status == kStatusOnline) {
            identity = new CVirtualFriendInfoPacket;
            identity->changeKind = kVirtualFriendStateChanged;
            // Built from the presence packet before that is sent, since Send takes the packet over
            // and it must not be read afterwards.
            identity->friendInfo = MessengerIdentityOf(presence->friendInfo);
        }
        Send(*friendConnection, presence);
        if (identity) Send(*friendConnection, identity);
        const Online& other = online_.at(friendConnection);
        if (self) Send(*self, PresenceOf(other, other.status, kMaskStatus | kMaskAddresses));
    }
}

void LoginServer::OnInvite(CPacketConnection& client, const Online& from, CInviteVirtualUserPacket& invite) {
    // The receiver is looked up before anything is rewritten: peerUserKey names the invitee now
    // and the inviter further down.
    const MessengerUser* invitee = table_.FindByKey(invite.peerUserKey);
    CPacketConnection* to = invitee ? ConnectionOf(table_.IndexOf(*invitee)) : nullptr;
    if (!to) {
        // Nobody to hand it to: the inviter hears so now rather than when its session gives up.
        auto* reject = new CRejectInvitePacket;
        reject->userKey = invite.peerUserKey;
        // An invitee who is known but offline is named in the refusal; for a key the table does
        // not hold, the names stay empty.
        if (invitee) {
            reject->name1.Assign(plat::Widen(invitee->loginId));
            reject->name2.Assign(NicknameOf(table_.IndexOf(*invitee)));
        }
        // The refusal speaks as the invitee would, so the peer fields of the invite become its
        // user fields, and the session key tells the inviter which session it ends.
        reject->uGameCode = invite.peerGameCode;
        reject->uVirtualIDcode = invite.peerVirtualIDcode;
        reject->reason = kRejectNotOnline;
        reject->sessionKey = invite.sessionKey;
        return Send(client, reject);
    }
    CheckUnframed(invite);
    {
        CSLockGuard guard(logLock_);
        // Unlike the log lines, the first keys are the ones kept: at the limit new ones are left
        // out.
        if (invitedKeys_.size() < kMostLogLines) invitedKeys_.push_back(invite.sessionKey);
    }
    const MessengerUser& inviter = table_.Users()[from.user];
    // The invitee receives its own identity first and the inviter in the peer fields.
    std::swap(invite.uGameCode, invite.peerGameCode);
    std::swap(invite.uVirtualIDcode, invite.peerVirtualIDcode);
    // With inviter code A and peer code B, the invitee now reads B as its own and A as the peer's.
    // Key and names are taken from the inviter's login, replacing what the packet said.
    invite.peerUserKey = inviter.UserKey();
    invite.name1.Assign(plat::Widen(inviter.loginId));
    invite.name2.Assign(NicknameOf(from.user));
    Relay({to}, invite);
}

void LoginServer::OnReject(const Online& from, CRejectInvitePacket& reject) {
    const MessengerUser* inviter = table_.FindByKey(reject.userKey);
    CPacketConnection* to = inviter ? ConnectionOf(table_.IndexOf(*inviter)) : nullptr;
    // If the inviter is unknown or has gone offline, the refusal ends here and the rejecter is
    // told nothing.
    if (!to) return;
    CheckUnframed(reject);
    const MessengerUser& rejecter = table_.Users()[from.user];
    // The inviter finds the session by its key; the user fields now name who refused.
    reject.userKey = rejecter.UserKey();
    reject.name1.Assign(plat::Widen(rejecter.loginId));
    reject.name2.Assign(NicknameOf(from.user));
    Relay({to}, reject);
}

// Null means the user is not logged in; callers use this as the test for being online.
CPacketConnection* LoginServer::ConnectionOf(std::size_t user) {
    const auto found = connectionOf_.find(user);
    return found == connectionOf_.end() ? nullptr : found->second;
}

}  // namespace qmsg
