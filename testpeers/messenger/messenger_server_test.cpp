// The server core with a role that answers every keep-alive with one of its own: notices taken on the
// role's thread, a client whose packet does not decode closed alone, and a bounded stop.
#include "testpeers/messenger/messenger_server.h"

#include <gtest/gtest.h>

#include "testpeers/messenger/messenger_testing.h"

namespace qmsg {
namespace {

class HelloRole : public MessengerServer {
public:
    ~HelloRole() override { Stop(); }
    std::atomic<int> closed{0};

protected:
    void OnPacket(CPacketConnection& client, CSPacket& packet) override {
        if (packet.code == 1) return Send(client, new CHelloPacket);
        if (packet.code == 2) return Drop(client);
        throw std::runtime_error("not served");  // drops the client, as a role's fault must
    }
    void OnClosed(CPacketConnection&) override { ++closed; }
};

using MessengerServerCore = RawClientFixture;

TEST_F(MessengerServerCore, AClientThatSendsWhatDoesNotDecodeOrIsNotServedIsClosedAlone) {
    HelloRole role;
    ASSERT_TRUE(role.Start());
    EXPECT_FALSE(role.Start());  // one listener per role
    auto good = ConnectTo(role.Port());
    auto* blob = new qnet::TestServerBlobPacket;  // code 20, not a friend-list chunk
    blob->data = {1, 2, 3};
    const struct {
        const char* name;
        CSPacket* packet;
    } cases[] = {
        {"body that does not decode", blob},
        {"code without a class", qnet::Text(1, u"x")},
        {"packet the role refuses", new CLoginPacket},
        {"logout the role drops", new CCloseConnectionPacket},
    };
    int closes = 0;
    for (const auto& c : cases) {
        auto bad = ConnectTo(role.Port());
        bad->Send(c.packet);
        EXPECT_TRUE(bad->WaitClosed()) << c.name;
        ++closes;
        good->Send(new CHelloPacket);
        EXPECT_TRUE(good->Expect<CHelloPacket>()) << c.name;
    }
    EXPECT_FALSE(good->Closed());
    // The role's side of a close may come a moment after the client has seen it.
    EXPECT_TRUE(qtest::WaitUntil([&] { return role.closed.load() == closes && role.ClientCount() == 1; },
                                 int(qnet::kBound)));
}

TEST_F(MessengerServerCore, StopsWithinItsBoundWithClientsConnectedAndClosesThem) {
    HelloRole role;
    ASSERT_TRUE(role.Start());
    auto a = ConnectTo(role.Port());
    auto b = ConnectTo(role.Port());
    a->Send(new CHelloPacket);
    ASSERT_TRUE(a->Expect<CHelloPacket>());
    EXPECT_TRUE(role.Stop());
    EXPECT_TRUE(a->WaitClosed());
    EXPECT_TRUE(b->WaitClosed());
    EXPECT_EQ(role.ClientCount(), 0);
    EXPECT_TRUE(role.Stop());  // nothing left to stop
}

}  // namespace
}  // namespace qmsg
