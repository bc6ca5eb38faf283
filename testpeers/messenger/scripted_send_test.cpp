// Scripted server packets through control lines: each kind reaches the users it names, with what the
// line says; lines and files that do not do are refused, a switch order closes everyone, and a close
// closes whom it names.
#include "testpeers/messenger/scripted_send.h"

#include <gtest/gtest.h>

#include <functional>

#include "infra/smart_stream.h"
#include "platform/file_io.h"
#include "platform/net_socket.h"
#include "platform/testing/temp_root.h"
#include "testpeers/messenger/messenger_testing.h"
#include "testpeers/messenger/server_set.h"

namespace qmsg {
namespace {

// Starts the whole server set on a temporary folder and logs in two users who share a guild.
// Members are destroyed in reverse order, so the clients go before the servers, and the servers
// before the isolation that gave them their folder.
struct ScriptedSendTest : RawClientFixture {
    qtest::ScopedIsolation isolation;
    ServerSet servers;
    std::unique_ptr<RawClient> alice, bob;
    std::vector<uint8_t> sealed;  // what the server list files hold

    ScriptedSendTest() {
        const std::string root = isolation.root();
        EXPECT_TRUE(qtest::WriteFile(root + "/users.txt", UserLine(1, "alice", "s", "pw", "Alice") +
                                                              UserLine(2, "bob", "s", "pw", "Bob") +
                                                              "guild 5 131073 Knights alice bob\n"));
        // One list serves two files: the bare stream and the same stream in a sealed file. Its
        // first dword, 204, is what the second case reads back.
        COSmartStream list;
        list.WriteDWord(204);
        list.WriteString(u"127.0.0.1");
        EXPECT_TRUE(list.Seal(true, true, true, 0));
        // Copied out of the stream, which is local to the constructor, for the later comparison.
        sealed.assign(list.GetSealedBuffer(), list.GetSealedBuffer() + list.GetSealedLength());
        EXPECT_TRUE(plat::WriteFileAtomic(root + "/list.bin", sealed));
        EXPECT_TRUE(WriteSealedFile(root + "/newserver.cfg", list));
        // Ten bytes without the head: long enough for the head test, then tried as a bare stream
        // and refused.
        EXPECT_TRUE(qtest::WriteFile(root + "/junk.bin", "not sealed"));
        ServerConfig config;
        // The folder against which control lines resolve names such as "list.bin".
        config.folder = root;
        config.usersPath = root + "/users.txt";
        EXPECT_TRUE(servers.Start(config));
        alice = LoggedIn("alice");
        bob = LoggedIn("bob");
    }
    // Logs in and reads the login reply, the friend list and the guild list. The tests depend on
    // these being taken here, since they treat the next packet as the result of their control
    // line.
    std::unique_ptr<RawClient> LoggedIn(std::string_view id) {
        auto c = ConnectTo(servers.LoginPort());
        c->Send(LoginPacket(id, "pw"));
        EXPECT_TRUE(c->Expect<CLoginReplyPacket>());
        EXPECT_FALSE(c->ExpectFriendList().empty());
        EXPECT_TRUE(c->Expect<CGuildListPacket>());
        return c;
    }
};

// Each line goes through Control, and the next packet alice receives is handed to the check beside
// it. The cases share one connection, so a line that sent two packets would upset the case after
// it.
TEST_F(ScriptedSendTest, EachKindReachesWhomTheLineNames) {
    const struct {
        const char* line;
        std::function<void(CSPacket*)> check;
    } cases[] = {
        {"send alice servers list.bin",
         [&](CSPacket* a) {
             // Null for a packet of another type and for no packet at all, so the ASSERT stops the
             // check before a field is read.
             auto* p = dynamic_cast<CServerConfigPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->serverList, sealed);
             EXPECT_EQ(p->sealedLength, sealed.size());
         }},
        {"send alice servers newserver.cfg",  // the same stream, from a sealed-stream file
         [&](CSPacket* a) {
             auto* p = dynamic_cast<CServerConfigPacket*>(a);
             ASSERT_TRUE(p);
             CISmartStream in;
             // The stream must have arrived without the file's head; opening it and reading the
             // first dword shows that.
             ASSERT_TRUE(in.Open(p->serverList.data(), p->serverList.size()));
             EXPECT_EQ(in.ReadDWord(), 204u);
         }},
        {"send alice session 77 127.0.0.2 5000",
         [](CSPacket* a) {
             auto* p = dynamic_cast<CSessionServerInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->sessionKey, 77u);
             uint32_t address = 0;
             // The expected address comes from the same parser, so the test need not know its byte
             // order.
             ASSERT_TRUE(plat::ParseDottedIpv4("127.0.0.2", address));
             EXPECT_EQ(p->serverAddress, address);
             EXPECT_EQ(p->serverPort, 5000);
         }},
        {"send alice config 5 1 0 3 0",
         [](CSPacket* a) {
             auto* p = dynamic_cast<CConfigPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->validMask, 5u);
             // The nonzero flags of "1 0 3 0" stand at 0 and 2, so flags copied one place off
             // would fail.
             EXPECT_EQ(p->flags[0], 1);
             EXPECT_EQ(p->flags[2], 3);
         }},
        {"send alice message 1 7 the server  stops at noon",
         [](CSPacket* a) {
             auto* p = dynamic_cast<CMessagePacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->messageClass, 1u);
             EXPECT_EQ(p->messageKind, 7u);
             // The two spaces after "server" must survive: the text is cut from the line, not
             // joined again from its words.
             EXPECT_EQ(p->text.view(), u"the server  stops at noon");
         }},
        {"send alice notify 3 a gift",
         [](CSPacket* a) {
             auto* p = dynamic_cast<CCustomNotifyPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->notification.notifyType, 3u);
             EXPECT_EQ(p->notification.text.view(), u"a gift");
         }},
        {"send alice guild 5",
         [&](CSPacket* a) {
             auto* p = dynamic_cast<CGuildOnlineInfoPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->presence.guildKey, 5u);
             // Alice and bob, the two members on the guild line of users.txt.
             EXPECT_EQ(p->presence.members.size(), 2u);
             // The session port reaches this field through the script context.
             EXPECT_EQ(p->presence.value3, servers.SessionPort());
         }},
        {"send alice collect 1",
         [](CSPacket* a) {
             auto* p = dynamic_cast<CEnableCollectSysEventPacket*>(a);
             ASSERT_TRUE(p);
             EXPECT_EQ(p->enable, 1u);
         }},
    };
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(servers.Control(c.line, &error)) << c.line << ": " << error;
        HeldPacket got = alice->Next();
        c.check(got.get());
        // A failed ASSERT in a check leaves only that lambda, so the loop must look for the
        // failure itself to stop and name the line.
        if (::testing::Test::HasFatalFailure()) FAIL() << c.line;
    }
    // Only alice was named; "*" names everyone.
    ASSERT_TRUE(servers.Control("send * collect 0"));
    for (RawClient* who : {alice.get(), bob.get()}) {
        auto p = who->Expect<CEnableCollectSysEventPacket>();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->enable, 0u);
    }
}

// The refusals cover missing words, an unknown kind, an address of three parts and numbers too
// large for their field: 70000 for a 16-bit port, 256 for a flag byte. The last three lines are
// refused by Control itself, before any scripted send is parsed.
TEST_F(ScriptedSendTest, LinesAndFilesThatDoNotDoAreRefused) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"send alice", "not understood"},
        {"send alice frobnicate 1", "not understood"},
        {"send alice session 77 127.0.0 5000", "not understood"},
        {"send alice session 77 127.0.0.1 70000", "not understood"},
        {"send alice config 5 1 0 3", "not understood"},
        {"send alice config 5 1 0 3 256", "not understood"},
        {"send alice collect", "not understood"},
        {"send alice guild x", "not understood"},
        {"send alice servers none.bin", "cannot read"},
        {"send alice servers junk.bin", "holds no sealed stream"},
        {"switch 127.0.0.1", "not understood"},
        {"close", "not understood"},
        {"reboot", "not understood"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(servers.Control(c.line, &error)) << c.line;
        // Matched as a part of the error, because the file refusals also carry the path.
        EXPECT_NE(error.find(c.why), std::string::npos) << c.line << ": " << error;
    }
    // Nothing went out: the next thing alice gets is what the next line sends.
    ASSERT_TRUE(servers.Control("send alice collect 1"));
    EXPECT_TRUE(alice->Expect<CEnableCollectSysEventPacket>());
}

// The line names no user, so both clients must get the order. It has to arrive before the close,
// or they would not learn the new host and port.
TEST_F(ScriptedSendTest, ASwitchOrderGoesToEveryoneOnlineWhoIsThenClosed) {
    ASSERT_TRUE(servers.Control("switch 127.0.0.3 7001"));
    for (RawClient* who : {alice.get(), bob.get()}) {
        auto order = who->Expect<CSwitchServerPacket>();
        ASSERT_TRUE(order);
        EXPECT_EQ(order->host.view(), u"127.0.0.3");
        EXPECT_EQ(order->port, 7001);
        EXPECT_TRUE(who->WaitClosed());
    }
}

TEST_F(ScriptedSendTest, ACloseEndsTheNamedLoginWithNothingSentAheadAndTheUserMayComeBack) {
    ASSERT_TRUE(servers.Control("close alice"));
    // The connection ends without a packet, so Next has nothing to give.
    EXPECT_FALSE(alice->Next());
    EXPECT_TRUE(alice->Closed());
    // Bob was not named: still served.
    ASSERT_TRUE(servers.Control("send bob collect 1"));
    EXPECT_TRUE(bob->Expect<CEnableCollectSysEventPacket>());
    // The new login replaces the closed client and shows that a close does not bar the user. It
    // also puts alice online again for "close *", which must reach both.
    alice = LoggedIn("alice");
    ASSERT_TRUE(servers.Control("close *"));
    for (RawClient* who : {alice.get(), bob.get()}) {
        EXPECT_FALSE(who->Next());
        EXPECT_TRUE(who->Closed());
    }
}

}  // namespace
}  // namespace qmsg
