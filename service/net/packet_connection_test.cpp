// Packet connections on loopback, against the scripted frame peer and against each other.
#include "service/net/packet_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/clock.h"
#include "platform/testing/wait_until.h"
#include "service/net/connection_testing.h"
#include "testpeers/frame_peer.h"

namespace qnet {
namespace {

using qpeer::FramePeer;
using qpeer::FrameScript;

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using PacketConnection = ManagerFixture;

// A connection to a frame peer running `script`.
struct PeerSession {
    FramePeer peer;
    std::unique_ptr<CPacketConnection> conn;
    PeerSession(ManagerFixture& f, FrameScript script, uint32_t flags = CPacketConnection::kFlagOutgoing) {
        EXPECT_TRUE(peer.Start(std::move(script)));
        conn = f.ConnectTo(peer.Port(), flags);
    }
};

TEST_F(PacketConnection, FramesAreReassembledHoweverTheyArrive) {
    const auto both = Join({WireOf(Text(1, u"first")), qpeer::FrameBytes(uint32_t(TestServerEmptyPacket::kCode))});
    struct Case {
        const char* name;
        std::size_t chunk;
        uint32_t gapMs;
    };
    for (const Case c : {Case{"byte by byte", 1, 1}, Case{"two frames in one write", 0, 0}, Case{"odd chunks", 7, 1}}) {
        SCOPED_TRACE(c.name);
        PeerSession s(*this, FrameScript().Send(both, c.chunk, c.gapMs).AwaitClose());
        Expect(s.conn.get(), kEventOnReceive);
        Expect(s.conn.get(), kEventOnReceive);
        auto* first = dynamic_cast<TestServerTextPacket*>(s.conn->PeekReceived());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->text, u"first");
        EXPECT_TRUE(s.conn->PopReceived());
        auto* second = dynamic_cast<TestServerEmptyPacket*>(s.conn->PeekReceived());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->deserialized, 0);  // a header alone: no body to decode
        EXPECT_TRUE(s.conn->PopReceived());
        EXPECT_FALSE(s.conn->PopReceived());
        s.conn.reset();
        EXPECT_TRUE(s.peer.Finish()) << s.peer.Failure();
    }
}

TEST_F(PacketConnection, FramesThatCloseTheConnection) {
    // A text frame whose body lost its last bytes, re-framed with the shorter length: it reads as a
    // packet with default values and a signature that does not match.
    std::vector<uint8_t> cut = WireOf(Text(7, u"room created"));
    cut.resize(cut.size() - 6);
    PutFrameHeader(cut.data(), uint32_t(cut.size() - kFrameHeaderSize), uint32_t(TestServerTextPacket::kCode));
    std::vector<uint8_t> oversize(4 + 70000, 0xEE);
    PutFrameHeader(oversize.data(), kMaxFrameBody + 1, uint32_t(TestServerTextPacket::kCode));
    const std::vector<uint8_t> good = WireOf(Text(1, u"before"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    for (const Case& c : {Case{"code 0", qpeer::FrameBytes(0)}, Case{"code 3", qpeer::FrameBytes(3, good)},
                          Case{"code 600", qpeer::FrameBytes(600, good)}, Case{"truncated body", cut},
                          Case{"body of 65532", oversize}, Case{"garbage body", qpeer::FrameBytes(18, oversize)}}) {
        SCOPED_TRACE(c.name);
        // The good frame ahead is delivered; the bad one closes, and nothing of it is queued.
        PeerSession s(*this, FrameScript().Send(Join({good, c.bytes})).AwaitClose());
        Expect(s.conn.get(), kEventOnReceive);
        Expect(s.conn.get(), kEventOnClose);
        EXPECT_EQ(s.conn->GetState(), CPacketConnection::kClosing);
        ASSERT_NE(s.conn->PeekReceived(), nullptr);
        EXPECT_TRUE(s.conn->PopReceived());
        EXPECT_EQ(s.conn->PeekReceived(), nullptr);
        EXPECT_EQ(s.conn->Close(), 1);  // already closing: the second step
        EXPECT_TRUE(s.peer.Finish()) << s.peer.Failure();
    }
}

TEST_F(PacketConnection, CloseDrainsTheQueueThenHalfCloses) {
    constexpr int kCount = 50;
    PeerSession s(*this, FrameScript().Pause(100).AwaitClose());
    for (int i = 0; i < kCount; ++i) {
        auto* p = new TestServerBlobPacket;
        p->data.assign(30000, uint8_t(i));
        SendAndRelease(*s.conn, p);
    }
    EXPECT_EQ(s.conn->Close(), 0);
    EXPECT_EQ(s.conn->GetState(), CPacketConnection::kClosing);
    // Closing takes nothing more; the caller's release frees the packet.
    auto* late = Text(99);
    s.conn->Send(late);
    EXPECT_EQ(late->GetRefCount(), 1u);
    late->Release();

    // The peer saw every packet, then the end of the stream (its AwaitClose ends), and closed.
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    const auto frames = s.peer.Frames();
    ASSERT_EQ(frames.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) {
        CISmartStream in;
        ASSERT_TRUE(in.Open(frames[std::size_t(i)].body.data(), frames[std::size_t(i)].body.size()));
        TestServerBlobPacket seen;
        ASSERT_TRUE(seen.Deserialize(in));
        ASSERT_EQ(seen.data, std::vector<uint8_t>(30000, uint8_t(i)));
    }
    EXPECT_TRUE(s.conn->IsSendQueueEmpty());
    s.peer.Stop();  // the peer closes its end too: an orderly close
    EXPECT_EQ(Expect(s.conn.get(), kEventOnClose), 0);
    EXPECT_EQ(s.conn->Close(), 1);
    EXPECT_EQ(s.conn->GetState(), CPacketConnection::kIdle);
    EXPECT_FALSE(s.conn->IsRegistered());
    EXPECT_EQ(s.conn->GetLocalAddress(), 0u);
}

TEST_F(PacketConnection, AFrameThatCompletesWhileClosingIsDiscarded) {
    // The peer answers the request only once it has seen our end of stream: the connection is
    // closing by then, whatever the scheduling.
    PeerSession s(*this, FrameScript().Expect().AwaitClose().Send(WireOf(Text(2, u"too late"))));
    SendAndRelease(*s.conn, Text(1, u"request"));
    EXPECT_EQ(s.conn->Close(), 0);
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    s.peer.Stop();
    Expect(s.conn.get(), kEventOnClose);  // the close, and no receive before it
    EXPECT_EQ(s.conn->PeekReceived(), nullptr);
}

// Packets with a send deadline wait behind the normal queue and are dropped unsent once their tick
// has passed (the tick count wraps: "passed" is a signed difference).
TEST_F(PacketConnection, DeadlinePacketsGoAfterTheNormalOnesAndOverdueOnesAreDropped) {
    FramePeer peer;
    ASSERT_TRUE(peer.Start(FrameScript().Expect(3).AwaitClose()));
    auto c = Make();
    ASSERT_TRUE(c->SetAddress(u"127.0.0.1", peer.Port()));
    ASSERT_TRUE(c->Connect());
    EXPECT_EQ(Expect(c.get(), kEventOnConnection), 0);
    // Queued while still connecting, so that nothing is written before all of it is there.
    const uint32_t now = plat::GetTickCount();
    const auto withDeadline = [](uint32_t number, uint32_t tick) {
        TestServerTextPacket* p = Text(number);
        p->sendDeadline = 1;
        p->sendDeadlineTick = tick;
        return p;
    };
    TestServerTextPacket* overdue = withDeadline(1, now - 1000);
    TestServerTextPacket* overdueAcrossTheWrap = withDeadline(2, now - 0x7FFF0000u);
    c->Send(overdue);
    SendAndRelease(*c, withDeadline(3, now + 600000));
    c->Send(overdueAcrossTheWrap);
    SendAndRelease(*c, withDeadline(4, now + 0x7FFF0000u));
    SendAndRelease(*c, Text(5));
    ASSERT_TRUE(c->CompleteConnect(0));
    EXPECT_EQ(c->Close(), 0);  // wakes the worker, which drains, then half-closes

    ASSERT_TRUE(peer.Finish()) << peer.Failure();
    std::vector<uint32_t> seen;
    for (const auto& f : peer.Frames()) {
        CISmartStream in;
        ASSERT_TRUE(in.Open(f.body.data(), f.body.size()));
        TestServerTextPacket p;
        ASSERT_TRUE(p.Deserialize(in));
        seen.push_back(p.number);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{5, 3, 4}));
    EXPECT_TRUE(c->IsSendQueueEmpty());
    EXPECT_EQ(overdue->GetRefCount(), 1u);  // the connection let go of them unsent
    EXPECT_EQ(overdueAcrossTheWrap->GetRefCount(), 1u);
    overdue->Release();
    overdueAcrossTheWrap->Release();
}

TEST_F(PacketConnection, CloseWhenDrainedReportsItselfClosed) {
    PeerSession s(*this, FrameScript().Expect(2).AwaitClose(),
                  CPacketConnection::kFlagOutgoing | CPacketConnection::kFlagCloseWhenDrained);
    SendAndRelease(*s.conn, Text(1));
    SendAndRelease(*s.conn, Text(2));
    EXPECT_EQ(s.conn->Close(), 0);
    Expect(s.conn.get(), kEventOnClose);
    EXPECT_TRUE(s.conn->IsSendQueueEmpty());
    s.conn.reset();  // deleting a closing connection closes its socket
    ASSERT_TRUE(s.peer.Finish()) << s.peer.Failure();
    EXPECT_EQ(s.peer.Frames().size(), 2u);
}

TEST_F(PacketConnection, ListenerOnPortZeroAcceptsAndBothEndsExchange) {
    plat::Event listenerEvents;
    CPacketConnection listener(CPacketConnection::kAcceptedFlags, &listenerEvents, &manager);
    ASSERT_TRUE(listener.SetAddress(u"0.0.0.0", 0));
    ASSERT_TRUE(listener.Listen(plat::LoopbackIpv4()));
    EXPECT_EQ(listener.GetState(), CPacketConnection::kListening);
    const uint16_t port = listener.GetLocalPort();
    ASSERT_NE(port, 0);  // the port the system chose

    auto client = ConnectTo(port);
    const CConnectionNotice accepted = NextNotice(manager, listenerEvents);
    ASSERT_EQ(accepted.kind, kEventOnAccept);
    ASSERT_NE(accepted.connection, nullptr);
    std::unique_ptr<CPacketConnection> server(accepted.connection);
    EXPECT_EQ(server->GetFlags(), CPacketConnection::kAcceptedFlags);
    EXPECT_EQ(server->GetNotifyEvent(), &listenerEvents);
    EXPECT_EQ(server->GetState(), CPacketConnection::kConnected);
    EXPECT_EQ(client->GetLocalAddress(), plat::LoopbackIpv4());

    for (uint32_t n = 1; n <= 4; ++n) {
        const bool up = n % 2 == 1;
        CPacketConnection& from = up ? *client : *server;
        CPacketConnection& to = up ? *server : *client;
        SendAndRelease(from, Text(n, u"ping"));
        const CConnectionNotice got = up ? NextNotice(manager, listenerEvents) : Next();
        ASSERT_EQ(got.connection, &to);
        ASSERT_EQ(got.kind, kEventOnReceive);
        auto* p = dynamic_cast<TestServerTextPacket*>(to.PeekReceived());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->number, n);
        EXPECT_TRUE(to.PopReceived());
    }

    // The client's close reaches the accepted end as a close notice.
    EXPECT_EQ(client->Close(), 0);
    const CConnectionNotice closed = NextNotice(manager, listenerEvents);
    EXPECT_EQ(closed.connection, server.get());
    EXPECT_EQ(closed.kind, kEventOnClose);
}

// What a server needs against a flood: peers it refuses closed before they cost a notice, and a
// frame that stopped arriving midway told apart from a connection between frames.
TEST_F(PacketConnection, AListenerRefusesPeersUnseenAndAFrameArrivingMidwayIsMarked) {
    plat::Event listenerEvents;
    CPacketConnection listener(CPacketConnection::kAcceptedFlags, &listenerEvents, &manager);
    std::atomic<bool> admit{false};
    std::atomic<uint32_t> asked{0};
    listener.SetAdmission([&](uint32_t peer) {
        asked.store(peer);
        return admit.load();
    });
    ASSERT_TRUE(listener.SetAddress(u"0.0.0.0", 0));
    ASSERT_TRUE(listener.Listen(plat::LoopbackIpv4()));
    auto refused = ConnectTo(listener.GetLocalPort());
    EXPECT_EQ(Expect(refused.get(), kEventOnClose), 0);
    refused.reset();  // and any further notice of its close with it
    EXPECT_EQ(asked.load(), plat::LoopbackIpv4());
    admit.store(true);
    auto client = ConnectTo(listener.GetLocalPort());
    const CConnectionNotice accepted = NextNotice(manager, listenerEvents);  // the refused one filed none
    ASSERT_EQ(accepted.kind, kEventOnAccept);
    std::unique_ptr<CPacketConnection> server(accepted.connection);
    EXPECT_EQ(server->GetAcceptedPeerAddress(), plat::LoopbackIpv4());
    SendAndRelease(*client, Text(7, u"mine"));  // it is the admitted client's end
    const CConnectionNotice got = NextNotice(manager, listenerEvents);
    EXPECT_EQ(got.connection, server.get());
    EXPECT_EQ(got.kind, kEventOnReceive);

    const auto whole = WireOf(Text(1, u"whole"));
    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "a frame and the start of the next" : "a whole frame");
        auto bytes = whole;
        if (midway) bytes.insert(bytes.end(), whole.begin(), whole.begin() + 5);
        PeerSession s(*this, FrameScript().Send(bytes).AwaitClose());
        Expect(s.conn.get(), kEventOnReceive);
        EXPECT_TRUE(s.conn->PopReceived());
        if (midway) {
            EXPECT_TRUE(qtest::WaitUntil([&] { return s.conn->PartialFrameSinceMs() != 0; }, int(kBound)));
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
            EXPECT_LE(s.conn->PartialFrameSinceMs(), now.count());
        } else {
            EXPECT_EQ(s.conn->PartialFrameSinceMs(), 0);
        }
        s.conn.reset();
        EXPECT_TRUE(s.peer.Finish()) << s.peer.Failure();
    }
}

TEST_F(PacketConnection, RefusedConnectIsAConnectNoticeWithTheError) {
    plat::NetSocket closedPort;  // bound, never listening: connects to it are refused
    ASSERT_TRUE(closedPort.Open());
    ASSERT_TRUE(closedPort.Bind({plat::LoopbackIpv4(), 0}));
    plat::Ipv4Endpoint ep;
    ASSERT_TRUE(closedPort.LocalEndpoint(ep));

    auto c = Make();
    EXPECT_FALSE(c->Connect());  // no address yet
    ASSERT_TRUE(c->SetAddress(u"127.0.0.1", ep.port));
    if (!c->Connect()) {  // refused at once: nothing stays registered
        EXPECT_EQ(c->GetState(), CPacketConnection::kIdle);
        EXPECT_FALSE(c->IsRegistered());
        return;
    }
    EXPECT_EQ(Expect(c.get(), kEventOnConnection), plat::kNetErrorConnectionRefused);
    EXPECT_FALSE(c->CompleteConnect(plat::kNetErrorConnectionRefused));
    EXPECT_EQ(c->GetState(), CPacketConnection::kClosing);
    EXPECT_FALSE(Next(50));  // no close notice follows
}

TEST_F(PacketConnection, LargePacketsBothWaysWhileTheSocketsAreFull) {
    plat::Event listenerEvents;
    CPacketConnection listener(CPacketConnection::kAcceptedFlags, &listenerEvents, &manager);
    ASSERT_TRUE(listener.Listen(plat::LoopbackIpv4()));
    auto client = ConnectTo(listener.GetLocalPort());
    std::unique_ptr<CPacketConnection> server(NextNotice(manager, listenerEvents).connection);
    ASSERT_NE(server, nullptr);

    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        for (CPacketConnection* c : {client.get(), server.get()}) {
            auto* p = new TestServerBlobPacket;
            p->data.assign(60000, uint8_t(i));
            SendAndRelease(*c, p);
        }
    }
    // Each end takes its packets in order while the other side's are still being written.
    int atClient = 0, atServer = 0;
    while (atClient < kCount || atServer < kCount) {
        const bool serverTurn = atServer < kCount && (atServer <= atClient || atClient == kCount);
        const CConnectionNotice n = serverTurn ? NextNotice(manager, listenerEvents) : Next();
        ASSERT_EQ(n.kind, kEventOnReceive);
        int& count = n.connection == client.get() ? atClient : atServer;
        auto* p = dynamic_cast<TestServerBlobPacket*>(n.connection->PeekReceived());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->data.size(), 60000u);
        ASSERT_EQ(p->data[59999], uint8_t(count));
        ++count;
        n.connection->PopReceived();
    }
}

TEST_F(PacketConnection, SynchronousModeDoesItsIoOnTheCaller) {
    const auto reply = WireOf(Text(5, u"sync reply"));
    FramePeer peer;
    ASSERT_TRUE(peer.Start(FrameScript().Expect().Send(reply).AwaitClose()));
    CPacketConnection c(CPacketConnection::kFlagSynchronous, &events, &manager);
    ASSERT_TRUE(c.SetAddress(u"127.0.0.1", peer.Port()));
    ASSERT_TRUE(c.Connect());  // waited for here
    EXPECT_EQ(c.GetState(), CPacketConnection::kConnected);
    EXPECT_FALSE(c.IsRegistered());
    SendAndRelease(c, Text(1, u"request"));
    auto* got = dynamic_cast<TestServerTextPacket*>(c.PeekReceived());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->text, u"sync reply");
    EXPECT_FALSE(manager.GetNotice(&events));  // no worker, no notices
    EXPECT_EQ(manager.WorkerCount(), 0);
    EXPECT_EQ(c.Close(), 0);
    EXPECT_EQ(c.Close(), 1);
    ASSERT_TRUE(peer.Finish()) << peer.Failure();
}

TEST_F(PacketConnection, DatagramConnectionsCarryWholeFrames) {
    plat::NetSocket peer;  // a plain UDP socket as the other end
    ASSERT_TRUE(peer.Open(plat::SocketKind::Datagram));
    ASSERT_TRUE(peer.Bind({plat::LoopbackIpv4(), 0}));
    plat::Ipv4Endpoint peerAt;
    ASSERT_TRUE(peer.LocalEndpoint(peerAt));

    CPacketConnection c(CPacketConnection::kFlagDatagram, &events, &manager);
    ASSERT_TRUE(c.SetAddress(u"127.0.0.1", peerAt.port));
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(Expect(&c, kEventOnConnection), 0);  // a datagram connect completes at once
    ASSERT_TRUE(c.CompleteConnect(0));

    // Out: one datagram per packet, each exactly its frame.
    SendAndRelease(c, Text(11, u"out"));
    SendAndRelease(c, Text(12, u"and out"));
    for (uint32_t n : {11u, 12u}) {
        std::vector<uint8_t> buf(kFrameBufferSize);
        ssize_t got;
        plat::NetEvent e;
        ASSERT_TRUE(peer.Select(&e, plat::kNetRead));
        while ((got = peer.RecvFrom(buf.data(), buf.size(), nullptr)) == plat::kIoWouldBlock)
            ASSERT_EQ(e.Wait(kBound), 0);
        ASSERT_GT(got, 0);
        buf.resize(std::size_t(got));
        EXPECT_EQ(std::size_t(buf[0] << 8 | buf[1]) + kFrameHeaderSize, buf.size());
        EXPECT_EQ(buf[2] << 8 | buf[3], int(TestServerTextPacket::kCode));
        CISmartStream in;
        ASSERT_TRUE(in.Open(buf.data() + kFrameHeaderSize, buf.size() - kFrameHeaderSize));
        TestServerTextPacket seen;
        ASSERT_TRUE(seen.Deserialize(in));
        EXPECT_EQ(seen.number, n);
    }

    // In: a datagram that is not one whole frame is skipped; a whole one names its sender.
    const auto frame = WireOf(Text(13, u"in"));
    const plat::Ipv4Endpoint to{plat::LoopbackIpv4(), c.GetLocalPort()};
    ASSERT_EQ(peer.SendTo(frame.data(), frame.size() - 1, to), ssize_t(frame.size() - 1));
    ASSERT_EQ(peer.SendTo(frame.data(), frame.size(), to), ssize_t(frame.size()));
    Expect(&c, kEventOnReceive);
    auto* got = dynamic_cast<TestServerTextPacket*>(c.PeekReceived());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->number, 13u);
    EXPECT_EQ(got->peerAddress, plat::LoopbackIpv4());
    EXPECT_EQ(got->peerPort, peerAt.port);
    EXPECT_TRUE(c.PopReceived());

    // An empty datagram ends it.
    ASSERT_EQ(peer.SendTo("", 0, to), 0);
    Expect(&c, kEventOnClose);
    EXPECT_EQ(c.GetState(), CPacketConnection::kClosing);
}

}  // namespace
}  // namespace qnet
