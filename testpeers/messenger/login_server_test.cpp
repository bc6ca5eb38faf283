// The login server against raw clients: logins checked against the table, presence handed to online
// friends, invitations and rejections relayed, and clients that misbehave closed alone.
#include "testpeers/messenger/login_server.h"

#include <gtest/gtest.h>

#include "platform/net_socket.h"
#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

constexpr uint16_t kSessionPort = 4321;
constexpr uint64_t kAlice = uint64_t(1) << 32, kBob = uint64_t(2) << 32, kCarol = uint64_t(3) << 32;

UserTable Table() {
    return *UserTable::Parse(UserLine(1, "alice", "s1", "pw-a", "Alice") + UserLine(2, "bob", "s2", "pw-b", "Bob") +
                             UserLine(3, "carol", "s3", "pw-c", "Carol") + UserLine(4, "dave", "s4", "pw-d", "Dave") +
                             "friends alice bob\nguild 77 131073 Knights alice carol\nguild 78 131073 Rooks carol\n" +
                             PassportLine("carol", "ps", "QP:1:3:carol"));
}

struct LoginServerTest : RawClientFixture {
    LoginServer server{Table(), plat::LoopbackIpv4(), kSessionPort};
    LoginServerTest() { EXPECT_TRUE(server.Start()); }

    // A client logged in as `id`, its reply checked for success.
    std::unique_ptr<RawClient> LoggedIn(std::string_view id, std::string_view password, uint32_t address = 0,
                                        uint16_t port = 0, uint64_t* sessionValue = nullptr) {
        auto c = ConnectTo(server.Port());
        c->Send(LoginPacket(id, password, address, port));
        auto reply = c->Expect<CLoginReplyPacket>();
        EXPECT_TRUE(reply && reply->result == 0) << id;
        if (reply && sessionValue) *sessionValue = reply->sessionValue;
        EXPECT_FALSE(c->ExpectFriendList().empty()) << id;
        EXPECT_TRUE(c->Expect<CGuildListPacket>()) << id;
        return c;
    }
};

using LoginServerLogin = LoginServerTest;

TEST_F(LoginServerLogin, TwoFriendsLogInAndSeeEachOtherOnlineAndOffline) {
    auto alice = ConnectTo(server.Port());
    alice->Send(LoginPacket("alice", "pw-a", 0x0100007f, 5001));
    auto reply = alice->Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    EXPECT_EQ(reply->user.szLoginID.view(), u"alice");
    EXPECT_EQ(reply->user.szNickName.view(), u"Alice");
    EXPECT_EQ(reply->user.userKey, kAlice);
    EXPECT_EQ(reply->user.status, LoginServer::kStatusOnline);
    EXPECT_EQ(reply->user.localAddress, 0x0100007fu);
    EXPECT_EQ(reply->user.virtualAddress, plat::LoopbackIpv4());  // where the server sees alice
    EXPECT_EQ(reply->sessionServerAddress, plat::LoopbackIpv4());
    EXPECT_EQ(reply->sessionServerPort, kSessionPort);
    ASSERT_FALSE(alice->ExpectFriendList().empty());
    auto guilds = alice->Expect<CGuildListPacket>();  // only those alice is in
    ASSERT_TRUE(guilds);
    ASSERT_EQ(guilds->guilds.guilds.size(), 1u);
    EXPECT_EQ(guilds->guilds.guilds[0].guildKey, 77u);
    EXPECT_EQ(guilds->guilds.guilds[0].firstText.view(), u"Knights");

    alice->SeeIdentityAnnouncements();
    uint64_t bobSession = 0;
    auto bob = LoggedIn("bob", "pw-b", 0x0200007f, 5002, &bobSession);
    EXPECT_NE(bobSession, reply->sessionValue);  // session keys of the two must not collide

    // Each hears of the other, with the address and session port of the other's login.
    const struct {
        RawClient* who;
        uint64_t key;
        uint32_t address;
        uint16_t port;
    } seen[] = {{bob.get(), kAlice, 0x0100007f, 5001}, {alice.get(), kBob, 0x0200007f, 5002}};
    for (const auto& s : seen) {
        auto info = s.who->Expect<CRealFriendInfoPacket>();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->changeMask, LoginServer::kMaskStatus | LoginServer::kMaskAddresses);
        EXPECT_EQ(info->friendInfo.userKey, s.key);
        EXPECT_EQ(info->friendInfo.status, LoginServer::kStatusOnline);
        EXPECT_EQ(info->friendInfo.localAddress, s.address);
        EXPECT_EQ(info->friendInfo.virtualAddress, plat::LoopbackIpv4());
        EXPECT_EQ(info->friendInfo.sessionPort, s.port);
    }
    // Bob's messenger identity comes online with his account: alice's list took it offline with him.
    auto identity = alice->Expect<CVirtualFriendInfoPacket>();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->changeKind, uint32_t(kVirtualFriendStateChanged));
    EXPECT_EQ(identity->friendInfo.key.oidFriend, kBob);
    EXPECT_EQ(identity->friendInfo.key.keyVirtual, (CZTVirtualUserKey{kMessengerGameCode, 1}));
    EXPECT_EQ(identity->friendInfo.state, 2u);
    EXPECT_EQ(identity->friendInfo.szNickName.view(), u"bob");

    // Carol is nobody's friend: her login tells alice nothing, so the next thing alice hears is bob
    // leaving (carol's reply comes before bob's close is served).
    auto carol = LoggedIn("carol", "pw-c");
    bob.reset();
    auto gone = alice->Expect<CRealFriendInfoPacket>();
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->friendInfo.userKey, kBob);
    EXPECT_EQ(gone->changeMask, LoginServer::kMaskStatus);
    EXPECT_EQ(gone->friendInfo.status, LoginServer::kStatusOffline);
    EXPECT_EQ(gone->friendInfo.localAddress, 0u);
    EXPECT_EQ(gone->friendInfo.virtualAddress, 0u);
}

CLoginBrastelPassportPacket* PassportLogin(const char16_t* passport) {
    auto* p = new CLoginBrastelPassportPacket;
    p->passport = passport;
    return p;
}

// The login a host's 0x110A makes: its id and password, and the passport blob it was given.
CSPacket* BlobLogin(const char16_t* id, const char16_t* password, std::string_view blob) {
    auto* p = new CLoginPassportPacket;
    p->login.loginID = id;
    p->login.password = password;
    p->passport.assign(blob.begin(), blob.end());
    return p;
}

TEST(LoginServerPassport, EachLoginFormLogsInItsUserAndPostsItsPassportForTheOtherRoles) {
    const struct {
        const char* name;
        CSPacket* login;
        std::size_t user;
        const char* passport;  // as posted: empty for an id and password login
    } cases[] = {
        {"a passport text", PassportLogin(u"QP:1:3:carol"), 2, "QP:1:3:carol"},
        {"an id and password", LoginPacket("alice", "pw-a"), 0, ""},
        // The passport decides, whatever id the block names; the blob's text ends at its first zero.
        {"a passport blob", BlobLogin(u"", u"", std::string("QP:1:3:carol\0junk", 17)), 2, "QP:1:3:carol"},
        {"a blob login without a blob", BlobLogin(u"dave", u"pw-d", ""), 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresenceBoard presence;
        LoginServer server{Table(), plat::LoopbackIpv4(), kSessionPort, &presence};
        ASSERT_TRUE(server.Start());
        CConnectionManager manager;
        manager.SetPacketFactory(&CreateServerPacket);
        RawClient client(manager);
        ASSERT_TRUE(client.Connect(server.Port()));
        client.Send(c.login);
        auto reply = client.Expect<CLoginReplyPacket>();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->result, 0u);
        EXPECT_EQ(reply->user.userKey, uint64_t(c.user + 1) << 32);
        ASSERT_TRUE(qtest::WaitUntil([&] { return presence.IsOnline(c.user); }, 10000));
        EXPECT_EQ(presence.LoginOf(c.user)->passport, c.passport);
        EXPECT_EQ(presence.LoginOf(c.user)->address, plat::LoopbackIpv4());
        EXPECT_FALSE(presence.LoginOf(1));  // bob, who did not log in
    }
}

TEST_F(LoginServerLogin, RefusedLoginsAreAnsweredAndClosed) {
    auto first = LoggedIn("bob", "pw-b");
    const struct {
        const char* name;
        CSPacket* login;
        uint32_t result;
    } cases[] = {
        {"wrong password", LoginPacket("alice", "pw-b"), LoginServer::kResultRefused},
        {"empty password", LoginPacket("alice", ""), LoginServer::kResultRefused},
        {"unknown user", LoginPacket("zed", "pw-a"), LoginServer::kResultRefused},
        {"passport blob the table does not hold", BlobLogin(u"alice", u"pw-a", "\1\2\3"), LoginServer::kResultRefused},
        {"no blob and a wrong password", BlobLogin(u"alice", u"pw-b", ""), LoginServer::kResultRefused},
        {"no blob and an unknown user", BlobLogin(u"zed", u"pw-a", ""), LoginServer::kResultRefused},
        {"unknown passport text", PassportLogin(u"QP:1:3:caro"), LoginServer::kResultRefused},
        {"empty passport text", PassportLogin(u""), LoginServer::kResultRefused},
        {"already online", LoginPacket("bob", "pw-b"), LoginServer::kResultAlreadyOnline},
    };
    for (const auto& c : cases) {
        auto client = ConnectTo(server.Port());
        client->Send(c.login);
        auto reply = client->Expect<CLoginReplyPacket>();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->result, c.result) << c.name;
        EXPECT_TRUE(client->WaitClosed()) << c.name;
    }
    // The first login of bob is untouched by the refused second one: it still gets alice's presence.
    auto alice = LoggedIn("alice", "pw-a");
    auto info = first->Expect<CRealFriendInfoPacket>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->friendInfo.userKey, kAlice);
}

TEST_F(LoginServerLogin, AMisbehavingClientIsClosedAloneAndTheOthersAreStillServed) {
    auto alice = LoggedIn("alice", "pw-a");
    auto bob = LoggedIn("bob", "pw-b");
    ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());
    ASSERT_TRUE(bob->Expect<CRealFriendInfoPacket>());

    auto blob = [] {  // code 20 with a body that is not a friend-list chunk
        auto* p = new qnet::TestServerBlobPacket;
        p->data = {1, 2, 3};
        return static_cast<CSPacket*>(p);
    };
    const struct {
        const char* name;
        bool logIn;
        CSPacket* packet;
    } cases[] = {
        {"malformed before the login", false, blob()},
        {"malformed after the login", true, blob()},
        {"invitation before the login", false, new CInviteVirtualUserPacket},
        {"second login", true, LoginPacket("carol", "pw-c")},
    };
    // Each case that logs in takes a user of its own: a closed client's user may still be online
    // for a moment after the client has seen the close.
    const char* users[][2] = {{"carol", "pw-c"}, {"dave", "pw-d"}};
    int used = 0;
    for (const auto& c : cases) {
        auto client = c.logIn ? LoggedIn(users[used][0], users[used][1]) : ConnectTo(server.Port());
        used += c.logIn;
        client->Send(c.packet);
        EXPECT_TRUE(client->WaitClosed()) << c.name;
    }
    // Alice and bob are still online and served: an invitation still goes through.
    auto* invite = new CInviteVirtualUserPacket;
    invite->peerUserKey = kBob;
    invite->sessionKey = 99;
    alice->Send(invite);
    auto got = bob->Expect<CInviteVirtualUserPacket>();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->sessionKey, 99u);
    EXPECT_FALSE(alice->Closed());
}

TEST_F(LoginServerLogin, ASwitchOrderGoesToEveryUserOnlineWhoIsThenClosed) {
    auto alice = LoggedIn("alice", "pw-a");
    auto bob = LoggedIn("bob", "pw-b");
    ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());
    auto waiting = ConnectTo(server.Port());  // not logged in: not ordered anywhere
    server.OrderSwitch(u"127.0.0.2", 7777);
    for (RawClient* who : {alice.get(), bob.get()}) {
        auto order = who->Next();
        if (order && order->code == 21) order = who->Next();  // bob has alice's presence ahead
        auto* typed = dynamic_cast<CSwitchServerPacket*>(order.get());
        ASSERT_NE(typed, nullptr) << (order ? int(order->code) : -1) << " closed " << who->Closed();
        EXPECT_EQ(typed->host.view(), u"127.0.0.2");
        EXPECT_EQ(typed->port, 7777);
        EXPECT_TRUE(who->WaitClosed());
    }
    waiting->Send(LoginPacket("carol", "pw-c"));
    EXPECT_TRUE(waiting->Expect<CLoginReplyPacket>());
    EXPECT_FALSE(waiting->ExpectFriendList().empty());
}

using LoginServerRelay = LoginServerTest;

TEST_F(LoginServerRelay, AnInvitationReachesTheInviteeNamedAndTurnedAndTheRejectionComesBack) {
    auto alice = LoggedIn("alice", "pw-a");
    auto bob = LoggedIn("bob", "pw-b");
    ASSERT_TRUE(alice->Expect<CRealFriendInfoPacket>());
    ASSERT_TRUE(bob->Expect<CRealFriendInfoPacket>());

    auto* invite = new CInviteVirtualUserPacket;
    invite->uGameCode = 7;
    invite->uVirtualIDcode = 70;
    invite->peerUserKey = kBob;
    invite->peerGameCode = 8;
    invite->peerVirtualIDcode = 80;
    invite->sessionKey = 0x1122334455667788;
    invite->associatedSessionKey = 5;
    invite->sessionType = 1;
    invite->sessionHost = u"local";
    invite->sessionPort = 5555;
    invite->multiFlag = 1;
    alice->Send(invite);

    auto got = bob->Expect<CInviteVirtualUserPacket>();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->uGameCode, 8u);  // the invitee's own identity
    EXPECT_EQ(got->uVirtualIDcode, 80u);
    EXPECT_EQ(got->peerUserKey, kAlice);  // the peer is now the inviter
    EXPECT_EQ(got->peerGameCode, 7u);
    EXPECT_EQ(got->peerVirtualIDcode, 70u);
    EXPECT_EQ(got->name1.view(), u"alice");
    EXPECT_EQ(got->name2.view(), u"Alice");
    EXPECT_EQ(got->sessionKey, 0x1122334455667788u);
    EXPECT_EQ(got->associatedSessionKey, 5u);
    EXPECT_EQ(got->sessionType, 1u);
    EXPECT_EQ(got->sessionHost.view(), u"local");
    EXPECT_EQ(got->sessionPort, 5555);
    EXPECT_EQ(got->multiFlag, 1);

    auto* reject = new CRejectInvitePacket;
    reject->userKey = kAlice;
    reject->uGameCode = 7;
    reject->uVirtualIDcode = 70;
    reject->reason = 1;
    reject->sessionKey = got->sessionKey;
    bob->Send(reject);
    auto back = alice->Expect<CRejectInvitePacket>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userKey, kBob);
    EXPECT_EQ(back->name1.view(), u"bob");
    EXPECT_EQ(back->name2.view(), u"Bob");
    EXPECT_EQ(back->reason, 1u);
    EXPECT_EQ(back->sessionKey, 0x1122334455667788u);
    EXPECT_EQ(back->uGameCode, 7u);

    // An invitation for a user not online, or not in the table, is rejected at once; the inviter
    // stays connected.
    const struct {
        uint64_t key;
        const char16_t* id;
        const char16_t* nickname;
    } absent[] = {{kCarol, u"carol", u"Carol"}, {0x0000006300000000, u"", u""}};
    for (const auto& a : absent) {
        auto* toAbsent = new CInviteVirtualUserPacket;
        toAbsent->peerUserKey = a.key;
        toAbsent->peerGameCode = 0x20001;
        toAbsent->peerVirtualIDcode = 3;
        toAbsent->sessionKey = 0x77;
        alice->Send(toAbsent);
        auto rejected = alice->Expect<CRejectInvitePacket>();
        ASSERT_TRUE(rejected);
        EXPECT_EQ(rejected->userKey, a.key);
        EXPECT_EQ(rejected->name1.view(), a.id);
        EXPECT_EQ(rejected->name2.view(), a.nickname);
        EXPECT_EQ(rejected->uGameCode, 0x20001u);
        EXPECT_EQ(rejected->uVirtualIDcode, 3u);
        EXPECT_EQ(rejected->reason, LoginServer::kRejectNotOnline);
        EXPECT_EQ(rejected->sessionKey, 0x77u);
    }
    auto carol = LoggedIn("carol", "pw-c");
    auto* again = new CInviteVirtualUserPacket;
    again->peerUserKey = kCarol;
    again->sessionKey = 3;
    alice->Send(again);
    auto late = carol->Expect<CInviteVirtualUserPacket>();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->sessionKey, 3u);  // the one sent while carol was offline was not kept
}

}  // namespace
}  // namespace qmsg
