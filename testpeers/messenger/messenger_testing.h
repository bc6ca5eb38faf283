// Raw clients for the messenger test servers' tests: a packet connection of the test's own manager
// (making the catalogue's packets) with its own notify event, and the packets it receives taken one by
// one with a bound.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/net/connection_testing.h"
#include "service/net/packets/server_packets.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/packet_relay.h"
#include "testpeers/messenger/user_table.h"

namespace qmsg {

class RawClient {
public:
    explicit RawClient(CConnectionManager& manager) : manager_(manager) {}

    bool Connect(uint16_t port) {
        c_ = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &events_, &manager_);
        if (!c_->SetAddress(u"127.0.0.1", port) || !c_->Connect()) return false;
        const CConnectionNotice n = qnet::NextNotice(manager_, events_);
        return n.kind == kEventOnConnection && n.error == 0 && c_->CompleteConnect(0);
    }
    void Send(CSPacket* packet) { qnet::SendAndRelease(*c_, packet); }

    // The messenger identity's state (22) that follows each friend's online presence is passed over
    // unless a test asks to see it.
    void SeeIdentityAnnouncements() { seeIdentities_ = true; }

    // The next packet received, or null when the connection closed or nothing came in time.
    HeldPacket Next(uint32_t bound = qnet::kBound) {
        while (!closed_) {
            const CConnectionNotice n = qnet::NextNotice(manager_, events_, bound);
            if (!n) return nullptr;
            if (n.kind == kEventOnClose) {
                closed_ = true;
            } else if (n.kind == kEventOnReceive) {
                CSPacket* p = c_->PeekReceived();
                if (!p) continue;
                p->AddRef();
                c_->PopReceived();
                HeldPacket held(p);
                if (!seeIdentities_ && IsIdentityAnnouncement(*held)) continue;
                return held;
            }
        }
        return nullptr;
    }
    // The next packet as `P`; null (and a test failure) when it is another or none came.
    template <class P>
    std::unique_ptr<P, ReleasePacket> Expect(uint32_t bound = qnet::kBound) {
        HeldPacket p = Next(bound);
        P* typed = dynamic_cast<P*>(p.get());
        EXPECT_NE(typed, nullptr) << "expected code " << uint32_t(P::kCode) << ", got "
                                  << (p ? int64_t(p->code) : int64_t(-1));
        if (typed) p.release();
        return std::unique_ptr<P, ReleasePacket>(typed);
    }
    // The friend list that follows a login reply: its chunks joined, or empty (and a test failure)
    // when they do not come whole and in order.
    std::vector<uint8_t> ExpectFriendList() {
        std::vector<uint8_t> joined;
        for (uint32_t index = 1;; ++index) {
            auto chunk = Expect<CFriendListPacket>();
            if (!chunk) return {};
            EXPECT_EQ(chunk->chunkIndex, index);
            joined.insert(joined.end(), chunk->chunk.begin(), chunk->chunk.end());
            if (chunk->chunkIndex >= chunk->chunkCount) {
                EXPECT_EQ(chunk->sealedLength, joined.size());
                return joined;
            }
        }
    }
    // True once the server has closed the connection (packets before the close are passed over).
    bool WaitClosed() {
        while (!closed_)
            if (!Next() && !closed_) return false;
        return true;
    }
    bool Closed() const { return closed_; }
    CPacketConnection& Connection() { return *c_; }

private:
    static bool IsIdentityAnnouncement(const CSPacket& p) {
        const auto* identity = dynamic_cast<const CVirtualFriendInfoPacket*>(&p);
        return identity && identity->changeKind == kVirtualFriendStateChanged &&
               identity->friendInfo.key.keyVirtual.uGameCode == kMessengerGameCode;
    }

    CConnectionManager& manager_;
    plat::Event events_;
    std::unique_ptr<CPacketConnection> c_;
    bool closed_ = false;
    bool seeIdentities_ = false;
};

inline CLoginPacket* LoginPacket(std::string_view id, std::string_view password, uint32_t localAddress = 0,
                                 uint16_t sessionPort = 0) {
    auto* p = new CLoginPacket;
    p->login.loginID.Assign(plat::Widen(id));
    p->login.password.Assign(plat::Widen(password));
    p->login.localAddress = localAddress;
    p->login.localSessionPort = sessionPort;
    return p;
}

// A manager making the catalogue's packets, shared by a test's raw clients.
struct RawClientFixture : ::testing::Test {
    CConnectionManager manager;
    RawClientFixture() { manager.SetPacketFactory(&CreateServerPacket); }
    std::unique_ptr<RawClient> ConnectTo(uint16_t port) {
        auto c = std::make_unique<RawClient>(manager);
        EXPECT_TRUE(c->Connect(port));
        return c;
    }
};

}  // namespace qmsg
