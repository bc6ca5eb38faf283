// The real Quorhost logging in to the loopback login server for a fake_host client: the events of
// the login, of the friend list and a friend's arrival, of the server's close and of a refused login
// reach the host.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "link/client_link.h"
#include "link/link_testing.h"
#include "link/link_names.h"
#include "platform/named.h"
#include "platform/net_socket.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/messenger_testing.h"

namespace {

using qtest::Says;

// The loopback login server, which serves the plain login (10), taking the passport login (210) as
// one; and a close of every client on the test's word.
class PassportLoginServer : public qmsg::LoginServer {
public:
    using LoginServer::LoginServer;
    ~PassportLoginServer() override { Stop(); }

    void CloseEveryClient() {
        Post([this] {
            // A drop reports the close at once, which takes the client out of the set.
            const std::set<CPacketConnection*> clients = clients_;
            for (CPacketConnection* client : clients) Drop(*client);
        });
    }

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override {
        clients_.insert(&client);
        auto* passport = dynamic_cast<CLoginPassportPacket*>(&packet);
        if (!passport) return LoginServer::OnPacket(client, packet);
        auto* plain = new CLoginPacket;
        plain->login = passport->login;
        LoginServer::OnPacket(client, *plain);
        plain->Release();
    }
    void OnClosed(CPacketConnection& client) override {
        clients_.erase(&client);
        LoginServer::OnClosed(client);
    }

private:
    std::set<CPacketConnection*> clients_;  // the server thread's
};

class MessengerQuorhostTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        auto table = qmsg::UserTable::Parse(qmsg::UserLine(7, "alice", "salt", "pa55", "Alice") + "\n" +
                                            qmsg::UserLine(8, "bob", "salt", "b0b", "Bob") + "\n");
        ASSERT_TRUE(table);
        ASSERT_TRUE(table->AddFriends(0, 1));
        server_ = std::make_unique<PassportLoginServer>(*table, plat::LoopbackIpv4(), 4000);
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        server_.reset();
        IsolatedTest::TearDown();
    }
    plat::Process StartService(const std::string& domain) {
        auto started =
            plat::StartProcess(u"\"" + plat::Widen(QUORHOST_PATH) + u"\" -domain:" + plat::Widen(domain), false);
        EXPECT_EQ(started.error, 0);
        EXPECT_TRUE(qtest::Eventually([&] { return ClientLink::ServiceRuns(plat::Widen(domain)); }));
        return std::move(started.process);
    }
    std::vector<std::string> LoginSteps(const std::string& domain) const {
        return {domain, "open", "attach", "server-set=1:127.0.0.1:" + std::to_string(server_->Port()),
                "login=alice=pa55=1", "read=3"};
    }

    std::unique_ptr<PassportLoginServer> server_;
};

TEST_F(MessengerQuorhostTest, TheHostLogsInAndHearsTheServersCloseAndARefusedLogin) {
    const std::string domain = "qh-messenger-login";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    for (const char* step : {"read=1=20000", "login=alice=wrong=1", "read=2", "detach"}) steps.push_back(step);
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(client, "read 3")) << client.Output();
    server_->CloseEveryClient();
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    const std::string out = client.Output();
    const auto at = [&](const std::string& line) { return out.find(line); };
    // Online: the reply, the friend-list refresh and the list loaded from the server's chunks.
    ASSERT_NE(at("call 0x110A replied result=1"), std::string::npos) << out;
    ASSERT_NE(at("accepted=1 result=0"), std::string::npos) << out;
    // The server closed the connection: offline (cleanly, or reset when the server's close met what
    // the service had sent meanwhile).
    ASSERT_NE(at("accepted=1 reason="), std::string::npos) << out;
    EXPECT_LT(at("accepted=1 result=0"), at("accepted=1 reason="));
    // A wrong password: the server's refusal, then the close of the refused connection.
    EXPECT_NE(at("accepted=1 result=2"), std::string::npos) << out;
    EXPECT_GT(at("accepted=1 result=2"), at("accepted=1 reason="));
    EXPECT_EQ(qtest::CountOf(client, "accepted=1 reason="), 2) << out;
    EXPECT_EQ(qtest::CountOf(client, "accepted=1 reason=2"), 0) << out;  // nobody logged out
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);
}

TEST_F(MessengerQuorhostTest, TheFriendListArrivesAFriendComingOnlineReachesTheHostAndTheLastDetachLogsOut) {
    const std::string domain = "qh-messenger-friends";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    for (const char* step : {"read=1=20000", "detach"}) steps.push_back(step);
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    // The reply's refresh, then the one of the friend list loaded from the server's chunks.
    ASSERT_TRUE(Says(client, "read 3")) << client.Output();
    EXPECT_EQ(qtest::CountOf(client, "code=0x1003"), 2) << client.Output();
    CConnectionManager manager;
    manager.SetPacketFactory(&CreateServerPacket);
    qmsg::RawClient bob(manager);
    ASSERT_TRUE(bob.Connect(server_->Port()));
    bob.Send(qmsg::LoginPacket("bob", "b0b", plat::LoopbackIpv4(), 4100));
    auto reply = bob.Expect<CLoginReplyPacket>();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    // Bob's presence, from the server's change of him, as a real friend's change.
    EXPECT_EQ(qtest::CountOf(client, "code=0x100E"), 1) << client.Output();
    // The host's detach was the last: the service logs out and ends.
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);
}

TEST_F(MessengerQuorhostTest, AServiceStoppedWhileOnlineEndsCleanly) {
    const std::string domain = "qh-messenger-online-stop";
    plat::Process service = StartService(domain);
    std::vector<std::string> steps = LoginSteps(domain);
    steps.push_back("wait-gone=20000");
    auto client = qtest::HelperProcess::Start("fake_host", steps);
    ASSERT_TRUE(Says(client, "accepted=1 kind=2")) << client.Output();
    auto patch = plat::NamedEvent::Create(kPatchEventName, true, false).object;
    ASSERT_TRUE(patch);
    patch->Set();
    ASSERT_TRUE(service.WaitForExit(10000));
    EXPECT_EQ(service.ExitCode(), 0);  // the main connection went before the connection manager
    EXPECT_EQ(client.Wait(20000), 0) << client.Output();
}

}  // namespace
