// Test helpers for packet connections: a manager of their own that makes the test packets, waiting for
// notices with a bound, and packets by value.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "service/net/connection_manager.h"
#include "testpeers/test_packets.h"

namespace qnet {

using qpeer::TestServerBlobPacket;
using qpeer::TestServerEmptyPacket;
using qpeer::TestServerTextPacket;

constexpr uint32_t kBound = 10000;  // upper bound for anything that must happen

// The next notice for `event`, waiting up to `bound` ms; empty when none came.
inline CConnectionNotice NextNotice(CConnectionManager& manager, plat::Event& event, uint32_t bound = kBound) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound);
    for (;;) {
        if (CConnectionNotice n = manager.GetNotice(&event)) return n;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !event.Wait(int(left.count()))) return manager.GetNotice(&event);
    }
}

inline TestServerTextPacket* Text(uint32_t number, std::u16string text = u"") {
    auto* p = new TestServerTextPacket;
    p->number = number;
    p->text = std::move(text);
    return p;
}

// Sends a packet the caller made and lets go of the caller's reference.
inline void SendAndRelease(CPacketConnection& c, CSPacket* p) {
    c.Send(p);
    p->Release();
}

// The wire image of a packet.
inline std::vector<uint8_t> WireOf(CSPacket* packet) {
    packet->AddRef();
    std::vector<uint8_t> out(packet->GetFrameBuffer(), packet->GetFrameBuffer() + packet->GetFrameLength());
    packet->Release();
    packet->Release();
    return out;
}

// A manager of the test's own, making the test server packets, with one notify event for the test.
struct ManagerFixture : ::testing::Test {
    CConnectionManager manager;
    plat::Event events;
    ManagerFixture() { manager.SetPacketFactory(&qpeer::CreateTestServerPacket); }

    CConnectionNotice Next(uint32_t bound = kBound) { return NextNotice(manager, events, bound); }
    // Expects the next notice to be `kind` for `c` and returns its error.
    int Expect(CPacketConnection* c, int32_t kind, uint32_t bound = kBound) {
        const CConnectionNotice n = Next(bound);
        EXPECT_EQ(n.connection, c);
        EXPECT_EQ(n.kind, kind);
        return n.error;
    }
    std::unique_ptr<CPacketConnection> Make(uint32_t flags = CPacketConnection::kFlagOutgoing) {
        return std::make_unique<CPacketConnection>(flags, &events, &manager);
    }
    // A connection to 127.0.0.1:`port`, connected and completed.
    std::unique_ptr<CPacketConnection> ConnectTo(uint16_t port, uint32_t flags = CPacketConnection::kFlagOutgoing) {
        auto c = Make(flags);
        EXPECT_TRUE(c->SetAddress(u"127.0.0.1", port));
        EXPECT_TRUE(c->Connect());
        EXPECT_EQ(Expect(c.get(), kEventOnConnection), 0);
        // (The state may be 3 already: a peer's first frame can close it at once.)
        EXPECT_TRUE(c->CompleteConnect(0));
        return c;
    }
};

}  // namespace qnet
