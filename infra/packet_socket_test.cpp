/*
 * Runs the packet socket over real loopback sockets, with the resolver, the random source and the
 * clock replaced where a test needs a fixed answer. The sockets are synchronous, so a send writes
 * at once and a peek does the receiving, and both ends can mostly share one thread. A packet
 * holding one number is the payload, and its frame is also cut, lengthened or altered by hand to
 * try malformed datagrams. The resolver and clock are set for the whole process, so a test that
 * installs one takes it out again.
 */
#include "infra/packet_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infra/constants.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace {

// Answers look-ups from a script instead of a real resolver.
class ScriptedResolver final : public plat::Resolver {
public:
    plat::ResolveStatus status = plat::ResolveStatus::Ok;
    int transientFirst = 0;  // this many transient failures before `status`
    std::vector<uint32_t> addresses;
    // Lets a test tell that a host never reached the resolver, and how many tries a transient
    // failure cost.
    int calls = 0;
    plat::ResolveStatus Resolve(const std::string&, std::vector<uint32_t>& out) override {
        ++calls;
        // The count is raised first: with transientFirst 2, calls 1 and 2 fail and call 3 answers.
        // A transient failure leaves `out` untouched.
        if (calls <= transientFirst) return plat::ResolveStatus::Transient;
        // The list is filled in whatever the status, so a NotFound answer carries addresses too
        // and the socket has to go by the status.
        out = addresses;
        return status;
    }
};

class ScopedResolver {
public:
    explicit ScopedResolver(plat::Resolver* r) { plat::SetResolver(r); }
    // Goes back to null and not to an earlier resolver, so these scopes must not be nested.
    ~ScopedResolver() { plat::SetResolver(nullptr); }
};

// One text/number packet, enough to carry something both ways.
class NumberPacket : public CUPacket {
public:
    static constexpr uint32_t kCode = 30;
    NumberPacket() : CUPacket(kCode) {}
    void Serialize(COSmartStream& out) override { out.WriteDWord(number); }
    bool Deserialize(CISmartStream& in) override {
        number = in.ReadDWord();
        // The result is the signature check alone; number has been overwritten even when it fails.
        return in.IsSignatureValid();
    }
    uint32_t number = 0;
};

// The packet comes with its creator's reference, which passes to the receiving socket. Null for an
// unknown code is what the unknown code row below relies on to see the socket close.
CUPacket* CreateNumberPacket(uint32_t code) { return code == NumberPacket::kCode ? new NumberPacket : nullptr; }

constexpr uint32_t kSync = CPacketSocket::kFlagSynchronous | CPacketSocket::kFlagBindKeepsState;

TEST(PacketSocket, SetAddress) {
    ScriptedResolver resolver;
    const ScopedResolver scoped(&resolver);
    std::vector<uint32_t> many;
    // The last octet sits in the top byte of the word, so i << 24 steps it. The largest i, 149,
    // gives 150, which still fits the octet.
    for (uint32_t i = 0; i < 150; ++i) many.push_back(0x0100007Fu + (i << 24));  // 127.0.0.1, 127.0.0.2, ...

    struct Case {
        const char* name;
        std::u16string host;
        plat::ResolveStatus status;
        int transientFirst;
        int result;
        int calls;
    };
    // The first try is not a retry, so endless transient failures cost retries + 1 calls.
    const int retries = quor::constants::kResolveTransientRetries;
    // The dotted text row has status Failed, so a needless look-up would turn its result into 0.
    // Empty and over-long hosts have to be refused before the resolver is asked, hence their 0
    // calls.
    for (const Case& c : {
             Case{"dotted text, no look-up", u"127.0.0.1", plat::ResolveStatus::Failed, 0, 1, 0},
             Case{"a name", u"server.test", plat::ResolveStatus::Ok, 0, 1, 1},
             Case{"transient failures, then an answer", u"server.test", plat::ResolveStatus::Ok, 2, 1, 3},
             Case{"transient for ever: bounded", u"server.test", plat::ResolveStatus::Ok, 1000, 0, retries + 1},
             Case{"not found", u"nowhere.test", plat::ResolveStatus::NotFound, 0, 0, 1},
             Case{"empty", u"", plat::ResolveStatus::Ok, 0, 0, 0},
             Case{"too long", std::u16string(300, u'a'), plat::ResolveStatus::Ok, 0, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        resolver.calls = 0;
        resolver.status = c.status;
        resolver.transientFirst = c.transientFirst;
        resolver.addresses = many;
        CPacketSocket s(kSync, 0, &CreateNumberPacket);
        // The pick is rand() modulo the number of addresses kept, which is at most 100.
        const plat::ScopedRandSource rand([] { return 199; });
        EXPECT_EQ(s.SetAddress(c.host, 80), c.result);
        EXPECT_EQ(resolver.calls, c.calls);
    }
}

TEST(PacketSocket, NameLookUpPicksAmongTheFirstHundredAndConnects) {
    // Listen on 127.0.0.100 and let the look-up offer 150 loopback addresses; rand() = 199 keeps
    // 199 % 100 = 99, the hundredth: 127.0.0.100.
    ScriptedResolver resolver;
    for (uint32_t i = 0; i < 150; ++i) resolver.addresses.push_back(0x0100007Fu + (i << 24));
    const ScopedResolver scoped(&resolver);
    const plat::ScopedRandSource rand([] { return 199; });

    CPacketSocket listener(kSync, 0, &CreateNumberPacket);
    uint32_t where = 0;
    ASSERT_TRUE(plat::ParseDottedIpv4("127.0.0.100", where));
    ASSERT_EQ(listener.Listen(where), 1);
    CPacketSocket s(kSync, 0, &CreateNumberPacket);
    ASSERT_EQ(s.SetAddress(u"many.test", listener.GetLocalPort()), 1);
    // No thread has to accept meanwhile: the system completes the connection into the listener's
    // backlog.
    ASSERT_EQ(s.Connect(1), 1);
    EXPECT_EQ(s.GetPeerAddress(), where);
}

TEST(PacketSocket, ConnectFailuresLeaveItClosed) {
    // A bound socket that does not listen refuses connections and holds its port.
    plat::NetSocket closedPort;
    ASSERT_TRUE(closedPort.Open());
    ASSERT_TRUE(closedPort.Bind({plat::LoopbackIpv4(), 0}));
    plat::Ipv4Endpoint ep;
    // The bind asked for port 0, so the port the system chose has to be read back before it can be
    // dialled.
    ASSERT_TRUE(closedPort.LocalEndpoint(ep));

    CPacketSocket s(kSync, 0, &CreateNumberPacket);
    EXPECT_EQ(s.Connect(1), 0);  // no address yet
    ASSERT_EQ(s.SetAddress(u"127.0.0.1", ep.port), 1);
    EXPECT_EQ(s.Connect(1), 0);
    EXPECT_EQ(s.GetState(), CPacketSocket::kClosed);
    EXPECT_EQ(s.PeekPacket(), nullptr);
    EXPECT_EQ(s.PopPacket(), 0);

    // Nothing to write to: the packet is not taken.
    auto* p = new NumberPacket;
    EXPECT_FALSE(s.SendPacket(p));
    // Still the creator's single reference: the refused packet was not queued, and freeing it is
    // left to the test.
    EXPECT_EQ(p->GetRefCount(), 1u);
    p->Release();
}

TEST(PacketSocket, AcceptedPairExchangesBothWays) {
    CPacketSocket listener(kSync, 0, &CreateNumberPacket);
    ASSERT_EQ(listener.SetAddress(u"127.0.0.1", 0), 1);
    ASSERT_EQ(listener.Listen(plat::LoopbackIpv4()), 1);
    EXPECT_EQ(listener.GetState(), CPacketSocket::kListening);

    CPacketSocket client(kSync, 0, &CreateNumberPacket);
    ASSERT_EQ(client.SetAddress(u"127.0.0.1", listener.GetLocalPort()), 1);
    int connected = 0;
    // Connect and Accept both wait, so they run on two threads. The result is read after the join,
    // which orders the two accesses.
    std::thread t([&] { connected = client.Connect(1); });
    std::unique_ptr<CPacketSocket> server(listener.Accept());
    t.join();
    ASSERT_EQ(connected, 1);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->GetState(), CPacketSocket::kConnected);
    EXPECT_EQ(server->GetPeerAddress(), plat::LoopbackIpv4());

    for (uint32_t n : {1u, 2u, 3u}) {
        auto* p = new NumberPacket;
        p->number = n;
        // Odd numbers travel from client to server and even ones back: 1 and 3 reach the server, 2
        // reaches the client.
        ASSERT_TRUE((n % 2 ? client : *server).SendPacket(p));
        p->Release();
        CPacketSocket& receiver = n % 2 ? *server : client;
        auto* got = static_cast<NumberPacket*>(receiver.PeekPacket());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->number, n);
        // releaseOnPop is still set, so the pop releases the packet and got must not be used
        // afterwards.
        EXPECT_EQ(receiver.PopPacket(), 1);
    }

    // A packet whose owner clears release-on-pop survives the pop and is the owner's to release.
    auto* p = new NumberPacket;
    ASSERT_TRUE(client.SendPacket(p));
    p->Release();
    auto* kept = server->PeekPacket();
    ASSERT_NE(kept, nullptr);
    kept->releaseOnPop = 0;
    EXPECT_EQ(server->PopPacket(), 1);
    // What remains is the reference from CreateNumberPacket, which the pop would otherwise have
    // dropped.
    EXPECT_EQ(kept->GetRefCount(), 1u);
    kept->Release();

    // The client's close reaches the server's waiter as a close, not a time-out.
    client.Close();
    EXPECT_EQ(server->PeekPacket(), nullptr);
    // A time-out would have given the same null from PeekPacket; the state is what tells the two
    // apart.
    EXPECT_EQ(server->GetState(), CPacketSocket::kClosing);
}

// Leaves out kFlagBindKeepsState, so BindDatagram moves the socket to kBound, a state in which it
// may send and peek.
constexpr uint32_t kDatagramSync = CPacketSocket::kFlagDatagram | CPacketSocket::kFlagSynchronous;

NumberPacket* Number(uint32_t n) {
    auto* p = new NumberPacket;
    p->number = n;
    return p;
}

// The wire image of a number packet.
std::vector<uint8_t> NumberFrame(uint32_t n) {
    NumberPacket* p = Number(n);
    // This reference builds the frame; before it the buffer is null.
    p->AddRef();
    std::vector<uint8_t> out(p->GetFrameBuffer(), p->GetFrameBuffer() + p->GetFrameLength());
    // One release for the reference added above and one for the creator's. The bytes are copied
    // first because the frame goes with the packet.
    p->Release();
    p->Release();
    return out;
}

TEST(PacketSocket, DatagramsBothWaysOverLoopback) {
    CPacketSocket bound(kDatagramSync, 0, &CreateNumberPacket);
    ASSERT_EQ(bound.BindDatagram(0), 1);
    EXPECT_EQ(bound.GetState(), CPacketSocket::kBound);
    ASSERT_NE(bound.GetLocalPort(), 0);

    CPacketSocket client(kDatagramSync, 0, &CreateNumberPacket);
    ASSERT_EQ(client.SetAddress(u"127.0.0.1", bound.GetLocalPort()), 1);
    // Succeeds although the other end accepts nothing: a datagram connect has no partner to wait
    // for.
    ASSERT_EQ(client.Connect(1), 1);
    EXPECT_EQ(client.GetState(), CPacketSocket::kConnected);

    NumberPacket* out = Number(7);
    ASSERT_TRUE(client.SendPacket(out));
    out->Release();
    auto* got = static_cast<NumberPacket*>(bound.PeekPacket());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->number, 7u);
    EXPECT_EQ(got->peerAddress, plat::LoopbackIpv4());
    EXPECT_EQ(got->peerPort, client.GetLocalPort());

    // The bound socket answers the sender it learnt from the packet.
    ASSERT_EQ(bound.SetAddress(u"127.0.0.1", got->peerPort), 1);
    // The sender's port had to be read before this, since the pop releases the packet.
    EXPECT_EQ(bound.PopPacket(), 1);
    out = Number(8);
    ASSERT_TRUE(bound.SendPacket(out));
    out->Release();
    got = static_cast<NumberPacket*>(client.PeekPacket());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->number, 8u);
    EXPECT_EQ(client.PopPacket(), 1);

    // With flag 2 a bind leaves the state as it was.
    CPacketSocket keeps(kDatagramSync | CPacketSocket::kFlagBindKeepsState, 0, &CreateNumberPacket);
    ASSERT_EQ(keeps.BindDatagram(0), 1);
    // While the state stays closed, PeekPacket returns null and a synchronous SendPacket refuses.
    EXPECT_EQ(keeps.GetState(), CPacketSocket::kClosed);
    // A stream socket has no datagram bind.
    CPacketSocket stream(kSync, 0, &CreateNumberPacket);
    EXPECT_EQ(stream.BindDatagram(0), 0);
}

// Each row sends one bad datagram and then a good one to the same socket. A wrong length costs
// just that datagram, while an unknown code or an empty datagram moves the socket to closing, and
// the good one is not delivered.
TEST(PacketSocket, DatagramsThatAreNotOneWholeFrame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
        uint32_t endState;
        bool goodOneArrives;  // the next well-formed datagram is still received
    };
    std::vector<uint8_t> shortBody = NumberFrame(1);
    // The whole frame is 24 bytes: 4 of header, 16 of container and 4 for the number. Now the
    // header announces 20 body bytes and 19 follow.
    shortBody.pop_back();
    std::vector<uint8_t> longer = NumberFrame(1);
    longer.push_back(0);
    std::vector<uint8_t> unknown = NumberFrame(1);
    // Bytes 2 and 3 hold the code, high byte first, so code 30 becomes 99, which
    // CreateNumberPacket does not know.
    unknown[3] = 99;
    for (const Case& c : {Case{"body shorter than announced", shortBody, CPacketSocket::kBound, true},
                          Case{"bytes behind the frame", longer, CPacketSocket::kBound, true},
                          Case{"header cut short", {0, 4, 0}, CPacketSocket::kBound, true},
                          Case{"unknown code", unknown, CPacketSocket::kClosing, false},
                          Case{"empty datagram", {}, CPacketSocket::kClosing, false}}) {
        SCOPED_TRACE(c.name);
        CPacketSocket bound(kDatagramSync, 0, &CreateNumberPacket);
        bound.SetConnectTimeout(5000);
        ASSERT_EQ(bound.BindDatagram(0), 1);
        plat::NetSocket raw;
        ASSERT_TRUE(raw.Open(plat::SocketKind::Datagram));
        const plat::Ipv4Endpoint to{plat::LoopbackIpv4(), bound.GetLocalPort()};
        // The empty row sends a real datagram of length 0, for which the expected result is 0 and
        // not an error.
        ASSERT_EQ(raw.SendTo(c.datagram.data(), c.datagram.size(), to), ssize_t(c.datagram.size()));
        const std::vector<uint8_t> good = NumberFrame(42);
        ASSERT_EQ(raw.SendTo(good.data(), good.size(), to), ssize_t(good.size()));

        // The peek does the receiving, so the state can be judged only after it. For the first
        // three rows it has to pass over the bad datagram and go on to the good one.
        auto* got = static_cast<NumberPacket*>(bound.PeekPacket());
        EXPECT_EQ(bound.GetState(), c.endState);
        if (c.goodOneArrives) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->number, 42u);
        } else {
            EXPECT_EQ(got, nullptr);
        }
    }
}

// A clock on which every look costs 20 s.
class RacingClock final : public plat::Clock {
public:
    // If a wait reads 20000 as its start, the next look reads 40000, which is already past a 10000
    // ms bound.
    uint32_t TickCount() override { return ticks += 20000; }
    plat::SystemTime LocalTime() override { return {}; }
    int64_t UnixTime() override { return 0; }
    uint32_t ticks = 0;
};

TEST(PacketSocket, WaitBoundsAreMeasuredOnThePlatformClock) {
    CPacketSocket listener(kSync, 0, &CreateNumberPacket);
    ASSERT_EQ(listener.Listen(plat::LoopbackIpv4()), 1);
    listener.SetConnectTimeout(10000);
    RacingClock clock;
    // The platform now points at a local object. Only EXPECT checks stand before the reset,
    // because a failing ASSERT would return and leave that pointer behind.
    plat::SetClock(&clock);
    // Nobody connects; by the platform clock the 10 s are gone at the first look.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(listener.Accept(), nullptr);
    plat::SetClock(nullptr);
    // Taken on the standard library's clock, which the racing one does not affect. A wait by real
    // time would last the full 10 s and miss this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Shows that the platform clock was asked at all; an Accept that gave up at once would pass
    // the checks above.
    EXPECT_GT(clock.ticks, 0u);
}

TEST(NetworkFunc, StartupAndDottedText) {
    CNetworkFunc& net = CNetworkFunc::GetInstance();
    EXPECT_EQ(net.Startup(), 1);
    EXPECT_TRUE(net.IsStarted());
    net.Cleanup();
    EXPECT_FALSE(net.IsStarted());

    uint32_t a = 0;
    ASSERT_TRUE(plat::ParseDottedIpv4("192.168.10.254", a));
    EXPECT_STREQ(CNetworkFunc::FormatAddress(a), "192.168.10.254");
    // Room for 7 characters and the terminator, and 192.168 is exactly 7 long.
    char small[8];
    CNetworkFunc::FormatAddress(a, small, sizeof small);
    EXPECT_STREQ(small, "192.168");  // cut to the buffer, still terminated
}

}  // namespace
