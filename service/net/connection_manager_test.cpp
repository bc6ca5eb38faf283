// The connection manager's workers and notices, over loopback connections.
#include "service/net/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "service/net/connection_testing.h"
#include "testpeers/frame_peer.h"

namespace qnet {
namespace {

using qpeer::FramePeer;
using qpeer::FrameScript;
using ConnectionManager = ManagerFixture;

// A listener in a manager of its own, with its own notify event.
struct ListenerSide {
    CConnectionManager manager;
    plat::Event events;
    std::unique_ptr<CPacketConnection> listener;
    ListenerSide() {
        manager.SetPacketFactory(&qpeer::CreateTestServerPacket);
        listener = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, &events, &manager);
        EXPECT_TRUE(listener->Listen(plat::LoopbackIpv4()));
    }
    uint16_t Port() const { return listener->GetLocalPort(); }
    CConnectionNotice Next() { return NextNotice(manager, events); }
};

TEST_F(ConnectionManager, SeventyConnectionsOverTwoWorkersWithANoticePerEvent) {
    ListenerSide far;
    std::vector<std::unique_ptr<CPacketConnection>> clients, servers;
    for (int i = 0; i < 70; ++i) {
        clients.push_back(ConnectTo(far.Port()));
        // The 64th connection is the first that does not fit one worker.
        EXPECT_EQ(manager.WorkerCount(), i < CConnectionManager::kConnectionsPerWorker ? 1 : 2) << i;
        const CConnectionNotice accepted = far.Next();
        ASSERT_EQ(accepted.kind, kEventOnAccept);
        servers.emplace_back(accepted.connection);
    }
    EXPECT_EQ(manager.WorkerLoad(0), 63);
    EXPECT_EQ(manager.WorkerLoad(1), 7);

    // One packet down each connection: one receive notice each, none lost, none doubled.
    for (std::size_t i = 0; i < servers.size(); ++i) SendAndRelease(*servers[i], Text(uint32_t(i)));
    std::set<CPacketConnection*> heard;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const CConnectionNotice n = Next();
        ASSERT_EQ(n.kind, kEventOnReceive);
        EXPECT_TRUE(heard.insert(n.connection).second);
        auto* p = dynamic_cast<TestServerTextPacket*>(n.connection->PeekReceived());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(n.connection, clients[p->number].get());
        EXPECT_TRUE(n.connection->PopReceived());
    }
    EXPECT_FALSE(Next(50));

    // A worker left without connections ends, the last one excepted: the first worker goes once its
    // 63 are gone, the second stays when its 7 are.
    clients.erase(clients.begin(), clients.begin() + CConnectionManager::kConnectionsPerWorker);
    EXPECT_EQ(manager.WorkerCount(), 1);
    EXPECT_EQ(manager.WorkerLoad(0), 7);
    clients.clear();
    EXPECT_EQ(manager.WorkerCount(), 1);
    EXPECT_EQ(manager.WorkerLoad(0), 0);
    // And serves again: a new connection goes to it.
    clients.push_back(ConnectTo(far.Port()));
    EXPECT_EQ(manager.WorkerCount(), 1);
    EXPECT_EQ(manager.WorkerLoad(0), 1);
    CConnectionNotice accepted = far.Next();
    while (accepted && accepted.kind != kEventOnAccept) accepted = far.Next();  // the closes of the others first
    ASSERT_TRUE(accepted);
    servers.emplace_back(accepted.connection);
}

TEST_F(ConnectionManager, TwoPacketsInOneReadAreTwoNoticesAndTheEventIsSetAgain) {
    const auto two = WireOf(Text(1));
    std::vector<uint8_t> bytes = two;
    bytes.insert(bytes.end(), two.begin(), two.end());
    FramePeer peer;
    ASSERT_TRUE(peer.Start(FrameScript().Send(bytes).AwaitClose()));
    auto c = ConnectTo(peer.Port());
    ASSERT_TRUE(events.Wait(int(kBound)));
    // Both frames have been read by now (one write, one read), so both notices wait.
    while (!c->PeekReceived()) ASSERT_TRUE(events.Wait(int(kBound)));
    CConnectionNotice n = manager.GetNotice(&events);
    ASSERT_EQ(n.kind, kEventOnReceive);
    EXPECT_TRUE(events.Wait(0));  // set again for the notice that remains
    EXPECT_TRUE(c->PopReceived());
    n = manager.GetNotice(&events);
    EXPECT_EQ(n.connection, c.get());
    EXPECT_EQ(n.kind, kEventOnReceive);
    EXPECT_TRUE(c->PopReceived());
    EXPECT_FALSE(events.Wait(0));
}

TEST_F(ConnectionManager, RemovingAConnectionDropsItsPendingNotices) {
    const auto frame = WireOf(Text(1));
    std::vector<uint8_t> three;
    for (int i = 0; i < 3; ++i) three.insert(three.end(), frame.begin(), frame.end());
    FramePeer peerA, peerB;
    // Each peer answers only once both connections are up and have asked.
    ASSERT_TRUE(peerA.Start(FrameScript().Expect().Send(three).AwaitClose()));
    ASSERT_TRUE(peerB.Start(FrameScript().Expect().Send(frame).AwaitClose()));
    auto a = ConnectTo(peerA.Port());
    auto b = ConnectTo(peerB.Port());
    SendAndRelease(*a, Text(0));
    SendAndRelease(*b, Text(0));
    // Wait until both have their packets (and so their notices) without taking any notice.
    while (!a->PeekReceived() || !b->PeekReceived()) ASSERT_TRUE(events.Wait(int(kBound)));
    a.reset();
    CConnectionNotice n = Next();
    EXPECT_EQ(n.connection, b.get());  // a's are gone, b's is still there
    EXPECT_EQ(n.kind, kEventOnReceive);
    EXPECT_FALSE(Next(50));
}

TEST_F(ConnectionManager, NoticesWithoutAnEvent) {
    plat::Event never;
    const CConnectionNotice n = manager.GetNotice(&never);
    EXPECT_FALSE(n);
    EXPECT_EQ(n.kind, 0);
    EXPECT_EQ(n.error, 0);

    // Without an event of its own and without a default, a notice is dropped; with the default set,
    // it goes there.
    CPacketConnection c(CPacketConnection::kFlagOutgoing, nullptr, &manager);
    manager.PostNotice(&c, kEventOnClose, 5);
    manager.SetDefaultNotifyEvent(&never);
    manager.PostNotice(&c, kEventOnClose, 7);
    const CConnectionNotice got = manager.GetNotice(&never);
    EXPECT_EQ(got.connection, &c);
    EXPECT_EQ(got.error, 7);
    EXPECT_FALSE(manager.GetNotice(&never));
    EXPECT_EQ(manager.GetDefaultNotifyEvent(), &never);
}

// Owners on several threads open, use and delete connections while an echo owner accepts and answers,
// and some accepts fail: nothing deadlocks, no notice names a deleted connection; workers start and
// end as the connections come and go.
TEST_F(ConnectionManager, AddAndRemoveUnderTrafficWithFailedAccepts) {
    constexpr int kOwners = 4, kRounds = 8, kPerRound = 20;
    plat::Event echoEvents;
    CPacketConnection listener(CPacketConnection::kAcceptedFlags, &echoEvents, &manager);
    ASSERT_TRUE(listener.Listen(plat::LoopbackIpv4()));
    const uint16_t port = listener.GetLocalPort();
    plat::FailNextAccepts(kOwners * kRounds / 2);

    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0}, peakWorkers{0};
    std::thread echo([&] {
        std::set<CPacketConnection*> open;
        while (!stop.load()) {
            const CConnectionNotice n = NextNotice(manager, echoEvents, 100);
            if (!n) continue;
            if (n.kind == kEventOnAccept) {
                EXPECT_TRUE(open.insert(n.connection).second);
                ++accepted;
            } else {
                ASSERT_TRUE(open.count(n.connection)) << "a notice for a connection deleted before";
                if (n.kind == kEventOnReceive) {
                    auto* p = dynamic_cast<TestServerTextPacket*>(n.connection->PeekReceived());
                    ASSERT_NE(p, nullptr);
                    const uint32_t number = p->number;
                    n.connection->PopReceived();
                    SendAndRelease(*n.connection, Text(number));
                } else if (n.kind == kEventOnClose) {
                    open.erase(n.connection);
                    delete n.connection;
                }
            }
        }
        for (CPacketConnection* c : open) delete c;
    });

    auto owner = [&](int index) {
        plat::Event mine;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::unique_ptr<CPacketConnection>> conns;
            for (int i = 0; i < kPerRound; ++i) {
                conns.push_back(std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &mine, &manager));
                ASSERT_TRUE(conns.back()->SetAddress(u"127.0.0.1", port));
                ASSERT_TRUE(conns.back()->Connect());
            }
            std::set<CPacketConnection*> waiting;
            for (auto& c : conns) waiting.insert(c.get());
            int seen = peakWorkers.load();
            while (!peakWorkers.compare_exchange_weak(seen, std::max(seen, manager.WorkerCount()))) {
            }
            // Connected ones send at once; the last few are deleted right after their send, with
            // their echo (and its notice) possibly on the way.
            int echoed = 0;
            const int keep = kPerRound - 3;
            while (echoed < keep) {
                const CConnectionNotice n = NextNotice(manager, mine);
                ASSERT_TRUE(n) << "owner " << index << " round " << round;
                ASSERT_TRUE(waiting.count(n.connection));
                const auto at = std::find_if(conns.begin(), conns.end(), [&](auto& c) { return c.get() == n.connection; });
                const int slot = int(at - conns.begin());
                if (n.kind == kEventOnConnection) {
                    ASSERT_EQ(n.error, 0);
                    ASSERT_TRUE(n.connection->CompleteConnect(0));
                    SendAndRelease(*n.connection, Text(uint32_t(index * 1000 + slot)));
                    if (slot >= keep) {
                        waiting.erase(n.connection);
                        at->reset();
                    }
                } else {
                    ASSERT_EQ(n.kind, kEventOnReceive);
                    auto* p = dynamic_cast<TestServerTextPacket*>(n.connection->PeekReceived());
                    ASSERT_NE(p, nullptr);
                    EXPECT_EQ(p->number, uint32_t(index * 1000 + slot));
                    n.connection->PopReceived();
                    ++echoed;
                }
            }
            conns.clear();
            EXPECT_FALSE(manager.GetNotice(&mine));  // nothing left that names a deleted connection
        }
    };
    std::vector<std::thread> owners;
    for (int i = 0; i < kOwners; ++i) owners.emplace_back(owner, i);
    for (auto& t : owners) t.join();
    // The connections deleted right after their send may still wait to be accepted.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (accepted.load() < kOwners * kRounds * kPerRound && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    stop = true;
    echo.join();

    EXPECT_EQ(plat::FailNextAccepts(0), 0);  // every failure was met, and the connections still came
    EXPECT_EQ(accepted.load(), kOwners * kRounds * kPerRound);
    EXPECT_GE(peakWorkers.load(), 2);
    // Only the listener is left, on the one worker that stays.
    EXPECT_EQ(manager.WorkerCount(), 1);
}

TEST(ConnectionManagerEnd, WaitsForAWorkerStillBusyAndLeavesItsConnectionsNothingToReach) {
    auto manager = std::make_unique<CConnectionManager>();
    manager->SetPacketFactory(&qpeer::CreateTestServerPacket);
    CConnectionManager* const raw = manager.get();
    plat::Event admitting, release;
    std::atomic<int> workersSeen{-1};
    auto listener = std::make_unique<CPacketConnection>(CPacketConnection::kAcceptedFlags, nullptr, raw);
    // The admission runs on the worker: it holds the worker there until the test lets it go, then
    // uses the manager, as a worker's next steps would.
    listener->SetAdmission([&](uint32_t) {
        admitting.Set();
        release.Wait(int(kBound));
        workersSeen = raw->WorkerCount();
        return false;
    });
    ASSERT_TRUE(listener->Listen(plat::LoopbackIpv4()));
    CConnectionManager clientSide;
    clientSide.SetPacketFactory(&qpeer::CreateTestServerPacket);
    plat::Event clientEvents;
    CPacketConnection client(CPacketConnection::kFlagOutgoing, &clientEvents, &clientSide);
    ASSERT_TRUE(client.SetAddress(u"127.0.0.1", listener->GetLocalPort()));
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(admitting.Wait(int(kBound)));

    plat::Event ended;
    std::thread end([&] {
        manager.reset();
        ended.Set();
    });
    // Past the second a worker was once given before it was abandoned, the end still waits.
    EXPECT_FALSE(ended.Wait(1500));
    release.Set();
    EXPECT_TRUE(ended.Wait(int(kBound)));
    end.join();
    EXPECT_EQ(workersSeen.load(), 1);
    listener.reset();  // registered to the end, and let go by it
}

}  // namespace
}  // namespace qnet
