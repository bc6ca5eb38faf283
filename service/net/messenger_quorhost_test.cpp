// The real Quorhost logging in to the loopback login server for a fake_host client: the events of
// the login, of the server's close and of a refused login reach the host.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "link/client_link.h"
#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/messenger/login_server.h"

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
            for (CPacketConnection* client : clients_) Drop(*client);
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

class MessengerQuorhostTest : public qtest::IsolatedTest {};

TEST_F(MessengerQuorhostTest, TheHostLogsInAndHearsTheServersCloseAndARefusedLogin) {
    auto table = qmsg::UserTable::Parse(qmsg::UserLine(7, "alice", "salt", "pa55", "Alice") + "\n");
    ASSERT_TRUE(table);
    PassportLoginServer server(*table, plat::LoopbackIpv4(), 4000);
    ASSERT_TRUE(server.Start());

    const std::string domain = "qh-messenger-login";
    auto started = plat::StartProcess(u"\"" + plat::Widen(QUORHOST_PATH) + u"\" -domain:" + plat::Widen(domain), false);
    ASSERT_EQ(started.error, 0);
    ASSERT_TRUE(qtest::Eventually([&] { return ClientLink::ServiceRuns(plat::Widen(domain)); }));
    auto client = qtest::HelperProcess::Start(
        "fake_host", {domain, "open", "attach", "server-set=1:127.0.0.1:" + std::to_string(server.Port()),
                      "login=alice=pa55=1", "read=2", "read=1=20000", "login=alice=wrong=1", "read=2", "detach"});
    ASSERT_TRUE(Says(client, "accepted=1 kind=2")) << client.Output();
    server.CloseEveryClient();
    ASSERT_EQ(client.Wait(30000), 0) << client.Output();
    const std::string out = client.Output();
    const auto at = [&](const std::string& line) { return out.find(line); };
    // Online: the reply and the friend-list refresh.
    ASSERT_NE(at("call 0x110A replied result=1"), std::string::npos) << out;
    ASSERT_NE(at("accepted=1 result=0"), std::string::npos) << out;
    // The server closed the connection: offline, closed cleanly.
    ASSERT_NE(at("accepted=1 reason=0"), std::string::npos) << out;
    EXPECT_LT(at("accepted=1 result=0"), at("accepted=1 reason=0"));
    // A wrong password: the server's refusal, then the close of the refused connection.
    EXPECT_NE(at("accepted=1 result=2"), std::string::npos) << out;
    EXPECT_GT(at("accepted=1 result=2"), at("accepted=1 reason=0"));
    EXPECT_EQ(qtest::CountOf(client, "accepted=1 reason=0"), 2) << out;
    auto& service = started.process;
    EXPECT_TRUE(service.WaitForExit(10000));
}

}  // namespace
