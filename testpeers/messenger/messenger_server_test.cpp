// The server core with a role that answers every keep-alive with one of its own: notices taken on the
// role's thread, a client whose packet does not decode closed alone, and a bounded stop.
#include "testpeers/messenger/messenger_server.h"

#include <gtest/gtest.h>

#include "testpeers/messenger/flood_testing.h"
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
        if (packet.code == 55) return Relay({&client}, packet);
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

CChatMessagePacket* Chat(std::u16string_view text) {
    auto* p = new CChatMessagePacket;
    p->message.text.Assign(text);
    return p;
}

TEST_F(MessengerServerCore, ScriptedFaultsAreSeenByTheClient) {
    HelloRole role;
    ASSERT_TRUE(role.Start());
    auto steady = ConnectTo(role.Port());
    steady->Send(new CHelloPacket);  // served: the server has taken it in before the faults begin
    ASSERT_TRUE(steady->Expect<CHelloPacket>());

    // Refuse: a new client is closed before anything; the one already there is still served.
    role.SetFault({ServerFault::kRefuse});
    auto refused = ConnectTo(role.Port());
    EXPECT_TRUE(refused->WaitClosed());
    steady->Send(new CHelloPacket);
    EXPECT_TRUE(steady->Expect<CHelloPacket>());

    // Delay: the one answer held back is overtaken by the next.
    role.SetFault({ServerFault::kDelay, 1000, 1});
    steady->Send(Chat(u"first"));
    steady->Send(Chat(u"second"));
    for (const char16_t* expected : {u"second", u"first"}) {
        auto echo = steady->Expect<CChatMessagePacket>();
        ASSERT_TRUE(echo);
        EXPECT_EQ(echo->message.text.view(), expected);
    }

    // Truncate: the answer arrives cut and the client's side refuses it, closing itself.
    role.SetFault({ServerFault::kTruncate});
    auto cut = ConnectTo(role.Port());
    cut->Send(Chat(u"x"));
    EXPECT_FALSE(cut->Next());
    EXPECT_TRUE(cut->Closed());

    // Close, once: a client is closed in place of an answer, the next is served again.
    role.SetFault({ServerFault::kClose, 0, 1});
    steady->Send(new CHelloPacket);
    EXPECT_FALSE(steady->Next());
    EXPECT_TRUE(steady->Closed());

    auto after = ConnectTo(role.Port());
    after->Send(new CHelloPacket);
    EXPECT_TRUE(after->Expect<CHelloPacket>());
}

// A connection that stopped inside a frame, or that was only opened, held its place for good, and
// one address could hold any number of them.
TEST_F(MessengerServerCore, AFrameThatStallsClosesItsConnectionAndOneAddressHoldsItsBoundAlone) {
    HelloRole role;
    role.SetFloodLimits({.connectionsPerAddress = 3, .frameStallMs = 200});
    ASSERT_TRUE(role.Start());
    auto good = ConnectTo(role.Port());
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } stalls[] = {
        {"half a header", {0x00}},
        {"a header alone", FrameHeader(16, 1)},
        {"a header and part of its body", [] {
             auto b = FrameHeader(0xFFF0, 1);
             b.resize(b.size() + 100, 0x5A);
             return b;
         }()},
    };
    for (const auto& stall : stalls) {
        const int fd = ConnectFrom(2, role.Port());
        ASSERT_GE(fd, 0) << stall.name;
        ASSERT_TRUE(SendBytes(fd, stall.bytes)) << stall.name;
        EXPECT_TRUE(ClosedByServer(fd, int(qnet::kBound))) << stall.name;
        ::close(fd);
        good->Send(new CHelloPacket);  // a client between frames is left alone
        EXPECT_TRUE(good->Expect<CHelloPacket>()) << stall.name;
    }

    // Three silent connections of 127.0.0.3 are held; the fourth is closed as it comes, while
    // another address is still let in.
    ASSERT_TRUE(qtest::WaitUntil([&] { return role.ClientCount() == 1; }, int(qnet::kBound)));
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(ConnectFrom(3, role.Port()));
    for (int fd : held) ASSERT_GE(fd, 0);
    ASSERT_TRUE(qtest::WaitUntil([&] { return role.ClientCount() == 4; }, int(qnet::kBound)));
    const int fourth = ConnectFrom(3, role.Port());
    ASSERT_GE(fourth, 0);
    EXPECT_TRUE(ClosedByServer(fourth, int(qnet::kBound)));
    ::close(fourth);
    const int other = ConnectFrom(4, role.Port());
    ASSERT_GE(other, 0);
    EXPECT_TRUE(qtest::WaitUntil([&] { return role.ClientCount() == 5; }, int(qnet::kBound)));
    // Once one of them has gone, the address may come again.
    ::close(held.back());
    held.pop_back();
    ASSERT_TRUE(qtest::WaitUntil([&] { return role.ClientCount() == 4; }, int(qnet::kBound)));
    held.push_back(ConnectFrom(3, role.Port()));
    EXPECT_TRUE(qtest::WaitUntil([&] { return role.ClientCount() == 5; }, int(qnet::kBound)));
    for (int fd : held) ::close(fd);
    ::close(other);
    EXPECT_FALSE(good->Closed());
}

}  // namespace
}  // namespace qmsg
