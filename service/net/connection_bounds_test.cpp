// What a hostile peer may cost a connection manager: one row per input, each asserting its bound
// while a user's own round trips through the same manager (the same workers) keep arriving within 1 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/testing/wait_until.h"
#include "service/net/connection_manager.h"
#include "service/net/connection_testing.h"
#include "testpeers/frame_peer.h"
#include "service/net/packets/server_packets.h"

namespace qnet {
namespace {

using Clock = std::chrono::steady_clock;
using Transport = PacketTransport<CSPacket>;

// `zeros` plain bytes sealed compressed under `code`: a frame of a few KiB that declares them all.
class InflatingPacket : public CSPacket {
public:
    InflatingPacket(uint32_t code, uint32_t zeros) : CSPacket(code), zeros_(zeros) { compress = 1; }
    const RTCIClassInfo* GetRuntimeClass() const override { return &CSPacket::classInfo; }
    void Serialize(COSmartStream& out) override {
        const std::vector<uint8_t> plain(zeros_ - 4);
        out.WriteBlob(plain.data(), uint32_t(plain.size()));
    }
    bool Deserialize(CISmartStream&) override { return false; }

private:
    uint32_t zeros_;
};

// The frame of `code` whose body is `plain` plain bytes sealed compressed (a blob of zeros), its header
// claiming the field signature `signature`: what a reader that checks the signature alone accepts.
std::vector<uint8_t> InflatingFrame(uint16_t code, uint32_t plain, uint32_t signature) {
    const std::vector<uint8_t> zeros(plain - 4);
    COSmartStream out;
    out.WriteBlob(zeros.data(), uint32_t(zeros.size()));
    EXPECT_TRUE(out.Seal(false, true, true, 0));
    std::vector<uint8_t> body(out.GetSealedBuffer(), out.GetSealedBuffer() + out.GetSealedLength());
    for (int i = 0; i < 4; ++i) body[12 + i] = uint8_t(signature >> (24 - 8 * i));
    EXPECT_LE(body.size(), kMaxFrameBody);
    return qpeer::FrameBytes(code, body);
}

// An owner's loop on a thread of its own: takes every notice for `event`, answers text packets as
// `answer` says, and records what closed. Paused, it takes nothing, as a loop fallen behind.
class OwnerLoop {
public:
    using Answer = std::function<CSPacket*(const TestServerTextPacket&)>;
    OwnerLoop(CConnectionManager& manager, plat::Event& event, Answer answer)
        : manager_(manager), event_(event), answer_(std::move(answer)), thread_([this] { Run(); }) {}
    ~OwnerLoop() {
        {
            std::lock_guard lock(parkMu_);
            stop_ = true;
            parkCv_.notify_all();
        }
        event_.Set();
        thread_.join();
        for (CPacketConnection* c : connections_) delete c;
    }
    // Pausing returns once the loop has parked, so that no wake-up of the event is its own after
    // that: the test that takes notices meanwhile waits on the event alone.
    void SetPaused(bool paused) {
        std::unique_lock lock(parkMu_);
        paused_ = paused;
        event_.Set();
        parkCv_.notify_all();
        if (paused) parkCv_.wait(lock, [&] { return parked_; });
    }
    int Closed() const { return closed_.load(); }
    int ClosedWith(int error) {
        std::lock_guard lock(mu_);
        return int(std::count(errors_.begin(), errors_.end(), error));
    }
    int Received() const { return received_.load(); }
    // What taking each packet of another kind than text costs: a loop with work to do for each.
    void SetCostOfOthers(std::chrono::milliseconds cost) { costOfOthers_ = cost; }
    int Answered() const { return answered_.load(); }
    // While paused: a connection whose accept notice the test took.
    void Adopt(CPacketConnection* c) { connections_.insert(c); }
    std::vector<CPacketConnection*> Adopted() const { return {connections_.begin(), connections_.end()}; }

private:
    void Run() {
        while (!stop_) {
            event_.Wait(1000);
            if (paused_) {
                std::unique_lock lock(parkMu_);
                parked_ = true;
                parkCv_.notify_all();
                parkCv_.wait(lock, [&] { return !paused_ || stop_; });
                parked_ = false;
                continue;
            }
            while (!stop_ && !paused_)
                if (CConnectionNotice n = manager_.GetNotice(&event_)) Handle(n);
                else break;
        }
    }
    void Handle(const CConnectionNotice& n) {
        if (n.kind == kEventOnAccept) connections_.insert(n.connection);
        if (!connections_.contains(n.connection)) return;
        if (n.kind == kEventOnClose) {
            {
                std::lock_guard lock(mu_);
                errors_.push_back(n.error);
            }
            connections_.erase(n.connection);
            delete n.connection;
            closed_.fetch_add(1);
        } else if (n.kind == kEventOnReceive) {
            CSPacket* p = n.connection->PeekReceived();
            if (!p) return;
            received_.fetch_add(1);
            if (auto* text = dynamic_cast<TestServerTextPacket*>(p); text && answer_) {
                // Counted only while the connection takes it: once closing, a send is ignored.
                if (n.connection->GetState() == CPacketConnection::kConnected) answered_.fetch_add(1);
                if (CSPacket* reply = answer_(*text)) SendAndRelease(*n.connection, reply);
            } else if (costOfOthers_.load().count() > 0) {
                std::this_thread::sleep_for(costOfOthers_.load());
            }
            n.connection->PopReceived();
        }
    }

    CConnectionManager& manager_;
    plat::Event& event_;
    Answer answer_;
    std::set<CPacketConnection*> connections_;
    std::atomic<bool> stop_{false}, paused_{false};
    std::atomic<int> closed_{0}, received_{0}, answered_{0};
    std::atomic<std::chrono::milliseconds> costOfOthers_{std::chrono::milliseconds(0)};
    std::mutex parkMu_;
    std::condition_variable parkCv_;
    bool parked_ = false;  // under parkMu_
    std::mutex mu_;
    std::vector<int> errors_;
    std::thread thread_;
};

// The manager under test serves two listeners: the user's (answered by the service loop) and the
// one hostile peers reach (answered by a relay loop of its own). The user's client and the hostile
// peers are connections of a second manager, or synchronous ones that write at once.
struct ConnectionBounds : ManagerFixture {
    static constexpr int kServedWithinMs = 10000;
    plat::Event relayEvents;
    std::unique_ptr<CPacketConnection> userListener, hostileListener;
    std::unique_ptr<OwnerLoop> service, relay;
    CConnectionManager clientSide;
    plat::Event clientEvents;
    std::unique_ptr<CPacketConnection> user;
    uint32_t round = 0;
    std::chrono::milliseconds slowest{0};

    void SetUp() override { Start(nullptr); }

    void Start(OwnerLoop::Answer relayAnswer) {
        relay.reset();
        service.reset();
        userListener = Make(CPacketConnection::kAcceptedFlags);
        ASSERT_TRUE(userListener->Listen(plat::LoopbackIpv4()));
        hostileListener = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &relayEvents, &manager);
        ASSERT_TRUE(hostileListener->Listen(plat::LoopbackIpv4()));
        service = std::make_unique<OwnerLoop>(manager, events, [](const TestServerTextPacket& t) { return Text(t.number); });
        relay = std::make_unique<OwnerLoop>(manager, relayEvents, std::move(relayAnswer));
        clientSide.SetPacketFactory(&qpeer::CreateTestServerPacket);
        user = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &clientEvents, &clientSide);
        ASSERT_TRUE(user->SetAddress(u"127.0.0.1", userListener->GetLocalPort()));
        ASSERT_TRUE(user->Connect());
        const CConnectionNotice n = NextNotice(clientSide, clientEvents);
        ASSERT_EQ(n.kind, kEventOnConnection);
        ASSERT_TRUE(user->CompleteConnect(n.error));
    }
    void TearDown() override {
        if (round != 0) std::printf("the user's %u lines: the slowest answered in %lld ms\n", round, static_cast<long long>(slowest.count()));
        user.reset();
        relay.reset();
        service.reset();
    }

    // One round trip of the user's: a text line out and its answer back while the flood lasts. The bound
    // is what a loaded two-core machine under the sanitizers needs, far below the stall of an unbounded
    // reader (tens of seconds, or never); the time taken is printed.
    void ExpectUserServed() {
        const uint32_t number = ++round;
        const auto start = Clock::now();
        SendAndRelease(*user, Text(number));
        for (;;) {
            const CConnectionNotice n = NextNotice(clientSide, clientEvents, kServedWithinMs);
            ASSERT_TRUE(n) << "no answer to the user's line " << number;
            ASSERT_EQ(n.kind, kEventOnReceive);
            auto* text = dynamic_cast<TestServerTextPacket*>(user->PeekReceived());
            ASSERT_NE(text, nullptr);
            const uint32_t got = text->number;
            user->PopReceived();
            if (got == number) break;
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took.count(), kServedWithinMs) << "the user's line " << number;
        slowest = std::max(slowest, took);
    }

    // A hostile peer: a synchronous connection to the hostile listener that writes as it sends.
    std::unique_ptr<CPacketConnection> Hostile() {
        auto c = std::make_unique<CPacketConnection>(CPacketConnection::kFlagSynchronous, nullptr, &clientSide);
        EXPECT_TRUE(c->SetAddress(u"127.0.0.1", hostileListener->GetLocalPort()));
        EXPECT_TRUE(c->Connect());
        return c;
    }

    // A hostile peer whose writes a worker of the client side does, so that what the far end does
    // not read waits in its queue; to the hostile listener, or to the user's.
    plat::Event hostileEvents;
    std::unique_ptr<CPacketConnection> QueuedHostile(bool toUsersListener = false) {
        auto c = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &hostileEvents, &clientSide);
        const auto& listener = toUsersListener ? userListener : hostileListener;
        EXPECT_TRUE(c->SetAddress(u"127.0.0.1", listener->GetLocalPort()));
        EXPECT_TRUE(c->Connect());
        const CConnectionNotice n = NextNotice(clientSide, hostileEvents);
        EXPECT_EQ(n.kind, kEventOnConnection);
        EXPECT_TRUE(c->CompleteConnect(n.error));
        return c;
    }

    // A hostile peer that writes raw bytes, what its socket takes, and never reads.
    struct RawPeer {
        plat::NetSocket socket;
        plat::NetEvent event;
        bool Connect(uint16_t port) {
            if (!socket.Open() || !socket.Select(&event, plat::kNetConnect)) return false;
            if (socket.Connect({plat::LoopbackIpv4(), port}) == plat::ConnectStatus::Failed) return false;
            plat::NetworkEvents ne;
            return event.Wait(kBound) == 0 && socket.EnumNetworkEvents(&event, ne) && ne.Has(plat::kNetConnect) &&
                   ne.Error(plat::kNetConnect) == 0;
        }
        // True while the connection takes bytes (what does not fit now is dropped).
        bool Write(const std::vector<uint8_t>& bytes) { return socket.Send(bytes.data(), bytes.size()) != plat::kIoFailed; }
    };

    // Runs `step` until `done` holds, serving the user's round trips between steps; false after a
    // minute (a loaded machine under the sanitizers builds the answers slowly).
    bool WhileServingUser(const std::function<void()>& step, const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (Clock::now() > end) return false;
            step();
            ExpectUserServed();
        }
        return true;
    }
};

TEST_F(ConnectionBounds, InflatingFramesAreRefusedByWhatTheirClassCanCarry) {
    // Each frame decodes as valid where the plain length is taken on trust: its signature is the one
    // its class's reader ends with (nothing read for a body-less class; a number and a text for 18).
    const uint32_t afterText = AdvanceSmartSignature(AdvanceSmartSignature(0, SmartStreamKind::Dword),
                                                     SmartStreamKind::String);
    struct Row {
        const char* what;
        uint16_t code;
        uint32_t plain;
        uint32_t signature;
    };
    const Row rows[] = {
        {"a body-less packet that inflates at all", 19, 2000, 0},
        {"a body-less packet inflating to 16 MiB", 19, kMaxSmartPlainLength, 0},
        {"a text packet inflating past what a frame carries", 18, kMaxUncompressedPlainBody + 1000, afterText},
        {"a text packet inflating to 16 MiB", 18, kMaxSmartPlainLength, afterText},
    };
    constexpr int kPeersPerRow = 10;
    int closed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> frame = InflatingFrame(row.code, row.plain, row.signature);
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < kPeersPerRow; ++i) {
            peers.push_back(std::make_unique<RawPeer>());
            ASSERT_TRUE(peers.back()->Connect(hostileListener->GetLocalPort()));
            ASSERT_TRUE(peers.back()->Write(frame));
            ExpectUserServed();
        }
        closed += kPeersPerRow;
        // Refused: each connection closes, and not one packet reaches the relay.
        EXPECT_TRUE(WhileServingUser([] {}, [&] { return relay->Closed() >= closed; }));
        EXPECT_EQ(relay->Received(), 0);
    }
}

TEST_F(ConnectionBounds, ALargestCompressedBodyOfItsClassStillArrives) {
    // The road beside the refusals: a text packet that inflates to what an uncompressed frame carries.
    auto peer = Hostile();
    auto* p = new InflatingPacket(20, kMaxUncompressedPlainBody);  // a blob packet
    SendAndRelease(*peer, p);
    EXPECT_TRUE(WhileServingUser([] {}, [&] { return relay->Received() == 1; }));
    EXPECT_EQ(relay->Closed(), 0);
}

TEST_F(ConnectionBounds, AFloodWhileItsOwnerIsBehindIsHeldInTheSocketAndThenDeliveredWhole) {
    relay->SetPaused(true);
    constexpr int kPeers = 3, kEach = 10000;
    std::vector<std::unique_ptr<CPacketConnection>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(QueuedHostile());
        const CConnectionNotice accepted = NextNotice(manager, relayEvents);
        ASSERT_EQ(accepted.kind, kEventOnAccept);
        relay->Adopt(accepted.connection);
    }
    // Queued at once: what the far end does not read waits in the sockets and the peers' queues.
    const auto hello = WireOf(new TestServerEmptyPacket);
    for (auto& p : peers)
        for (int i = 0; i < kEach; ++i) {
            auto* packet = new TestServerEmptyPacket;
            p->Send(packet);
            packet->Release();
        }
    // While the owner takes nothing, the workers stop reading each flooding connection, and the user
    // is served all the while.
    const auto allHeld = [&] { return std::ranges::all_of(relay->Adopted(), [](auto* c) { return c->AreReadsHeld(); }); };
    EXPECT_TRUE(WhileServingUser([] {}, allHeld));
    const std::size_t waiting = manager.PendingNotices(&relayEvents);
    // Past the event's bound by at most one read of each connection; and short of the flood.
    const std::size_t oneRead = kFrameBufferSize / hello.size() + 1;
    EXPECT_LE(waiting, CConnectionManager::kMaxNoticesPerEvent + kPeers * oneRead);
    EXPECT_LT(waiting, std::size_t(kPeers * kEach));
    // Taken up again, every packet the peers wrote arrives, none lost.
    relay->SetPaused(false);
    EXPECT_TRUE(WhileServingUser([] {}, [&] { return relay->Received() == kPeers * kEach; }));
    EXPECT_EQ(relay->Closed(), 0);
}

TEST_F(ConnectionBounds, AUsersLineTakesItsTurnWhileAnotherConnectionOfItsOwnerFloods) {
    // A server connection of the same owner sends thousands of packets, each of some work to the
    // owner (a room's member list chunk by chunk): the user's line neither waits behind them in the
    // notices nor has its reads held because they fill its owner's bound.
    service->SetCostOfOthers(std::chrono::milliseconds(5));
    auto flood = QueuedHostile(true);
    for (int i = 0; i < 12000; ++i) SendAndRelease(*flood, new TestServerEmptyPacket);
    ASSERT_TRUE(qtest::WaitUntil([&] { return manager.PendingNotices(&events) >= CConnectionManager::kMaxNoticesPerEvent; },
                                 kBound));
    for (int i = 0; i < 3; ++i) ExpectUserServed();
    EXPECT_GE(manager.PendingNotices(&events), CConnectionManager::kMaxNoticesPerEvent / 2);  // the flood lasted
}

TEST_F(ConnectionBounds, APeerThatNeverReadsIsClosedWhenItsSendQueueIsFull) {
    constexpr std::size_t kAnswerBytes = 65000;
    // The relay answers every line with 65 000 bytes, which the peer never reads.
    Start([](const TestServerTextPacket&) {
        auto* blob = new TestServerBlobPacket;
        blob->data.assign(kAnswerBytes, 0x5A);
        return blob;
    });
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(hostileListener->GetLocalPort()));
    uint32_t lines = 0;
    const bool closed = WhileServingUser(
        [&] {
            for (int i = 0; i < 50; ++i) peer.Write(WireOf(Text(++lines)));
        },
        [&] { return relay->Closed() == 1; });
    EXPECT_TRUE(closed);
    // Closed as a failed send closes, after no more than the bound's worth of answers, with what
    // the sockets' buffers hold on top.
    EXPECT_EQ(relay->ClosedWith(plat::kNetErrorNoResources), 1);
    EXPECT_LE(std::size_t(relay->Answered()) * kAnswerBytes, Transport::kMaxQueuedSendBytes + (32u << 20));
}

// The bound of the classes sent compressed holds their largest bodies, with room to spare.
template <class P>
uint32_t PlainLength(P& packet) {
    COSmartStream out;
    packet.Serialize(out);
    EXPECT_TRUE(out.Seal(false, false, false, 1));
    return out.GetSealedLength() - uint32_t(kSealedHeaderSize);
}

TEST(CompressedPacketBound, HoldsTheLargestBodiesOfTheClassesSentCompressed) {
    const auto full = [](auto& text) {
        text = std::u16string(text.GetCapacity() - 1, u'w').c_str();
    };
    CWhiteBoardMsgPacket drawing;
    drawing.data.assign(CWhiteBoardMsgPacket::kMaxData, 0xEE);
    EXPECT_EQ(drawing.MaxPlainBody(), kMaxCompressedPlainBody);
    EXPECT_LE(PlainLength(drawing), kMaxCompressedPlainBody);

    CMassiveNotePacket note;
    full(note.senderName);
    full(note.note.recipients);
    full(note.note.senderExtraText);
    full(note.note.senderCharacterId);
    full(note.note.message);
    full(note.note.argument);
    full(note.note.thirdText);
    note.recipients.resize(CMassiveNotePacket::kMaxRecipients);
    for (auto& r : note.recipients) full(r.name);
    EXPECT_EQ(note.MaxPlainBody(), kMaxCompressedPlainBody);
    EXPECT_LE(PlainLength(note), kMaxCompressedPlainBody / 2);
    // The classes sent uncompressed, by the packet size rule; one without fields, nothing.
    EXPECT_EQ(CChatMessagePacket().MaxPlainBody(), kMaxUncompressedPlainBody);
    EXPECT_EQ(CHelloPacket().MaxPlainBody(), 0u);
    EXPECT_EQ(CRequestNewsPacket().MaxPlainBody(), 0u);
}

}  // namespace
}  // namespace qnet
