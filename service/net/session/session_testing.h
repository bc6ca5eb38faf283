// Test support for the sessions: raw members of a session server (packet connections whose packets
// the test reads one by one), a session host of the test's own, chat rooms and channels that only
// count what is done to them, and packets by value.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net_socket.h"
#include "platform/testing/wait_until.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/session/session_host.h"
#include "service/net/session/object_maps.h"
#include "service/net/session/session_manager.h"

namespace qsession {

constexpr int kBoundMs = 10000;

struct ReleasePacket {
    void operator()(CSPacket* p) const { p->Release(); }
};
using HeldPacket = std::unique_ptr<CSPacket, ReleasePacket>;

inline CZTSessionMemberInfo Member(uint64_t userKey, const char16_t* nickname) {
    CZTSessionMemberInfo member;
    member.userKey = userKey;
    member.szNickName = nickname;
    member.status = 10;
    return member;
}

inline CRequestSessionPacket* Join(uint64_t sessionKey, const CZTSessionMemberInfo& member) {
    auto* p = new CRequestSessionPacket;
    p->sessionKey = sessionKey;
    p->member = member;
    return p;
}

inline CSessionControlPacket* Control(uint8_t kind, const CZTSessionMemberInfo& member = {},
                                      const char16_t* host = u"", uint16_t port = 0) {
    auto* p = new CSessionControlPacket;
    p->kind = kind;
    p->member = member;
    p->host = host;
    p->port = port;
    return p;
}

inline CLeaveSessionPacket* Leave(uint8_t reason) {
    auto* p = new CLeaveSessionPacket;
    p->reason = reason;
    return p;
}

inline CChatMessagePacket* Chat(const char16_t* sender, const char16_t* text) {
    auto* p = new CChatMessagePacket;
    p->message.szSenderName = sender;
    p->message.text = text;
    return p;
}

// Members of a session server as the test plays them: each a packet connection whose received
// packets and close the test collects.
class RawMembers {
public:
    struct Client {
        std::unique_ptr<CPacketConnection> connection;
        std::deque<HeldPacket> received;
        bool closed = false;
    };

    RawMembers() { manager_.SetPacketFactory(&CreateServerPacket); }
    ~RawMembers() { clients_.clear(); }

    // A member connected to 127.0.0.1:`port`.
    Client& Connect(uint16_t port) {
        auto client = std::make_unique<Client>();
        client->connection = std::make_unique<CPacketConnection>(CPacketConnection::kFlagOutgoing, &events_, &manager_);
        EXPECT_TRUE(client->connection->SetAddress(u"127.0.0.1", port));
        EXPECT_TRUE(client->connection->Connect());
        clients_.push_back(std::move(client));
        Client& c = *clients_.back();
        bool connected = false;
        EXPECT_TRUE(PumpUntil([&] { return connected || c.closed; }, &c, &connected));
        EXPECT_TRUE(connected);
        return c;
    }
    // Sends a packet the caller made and lets go of it.
    static void Send(Client& c, CSPacket* p) {
        c.connection->Send(p);
        p->Release();
    }
    // The next packet `c` receives, as P; null (and a failure) when none came in time or it is
    // another class.
    template <class P>
    HeldPacket Next(Client& c) {
        EXPECT_TRUE(PumpUntil([&] { return !c.received.empty() || c.closed; }));
        if (c.received.empty()) {
            ADD_FAILURE() << "no packet came";
            return nullptr;
        }
        HeldPacket p = std::move(c.received.front());
        c.received.pop_front();
        if (!dynamic_cast<P*>(p.get())) {
            ADD_FAILURE() << "packet " << p->code << " came instead";
            return nullptr;
        }
        return p;
    }
    // True once `c` is closed by the other side.
    bool WaitClosed(Client& c) { return PumpUntil([&] { return c.closed; }); }
    // Closes `c` and forgets it (a test of many rounds keeps no socket of the rounds before).
    void Drop(Client& c) {
        std::erase_if(clients_, [&](const std::unique_ptr<Client>& each) { return each.get() == &c; });
    }
    // Takes the notices that came within `ms`: what a member should not receive stays unseen.
    void Settle(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) PumpOnce(10);
    }

    bool PumpUntil(const std::function<bool()>& done, Client* connecting = nullptr, bool* connected = nullptr) {
        return qtest::WaitUntil(
            [&] {
                PumpOnce(0, connecting, connected);
                return done();
            },
            kBoundMs);
    }

private:
    void PumpOnce(int waitMs, Client* connecting = nullptr, bool* connected = nullptr) {
        if (waitMs) events_.Wait(waitMs);
        while (const CConnectionNotice n = manager_.GetNotice(&events_)) {
            Client* c = nullptr;
            for (auto& each : clients_)
                if (each->connection.get() == n.connection) c = each.get();
            if (!c) continue;
            if (n.kind == kEventOnConnection) {
                const bool ok = c->connection->CompleteConnect(n.error) && n.error == 0;
                if (c == connecting && connected) *connected = ok;
                if (!ok) c->closed = true;
            } else if (n.kind == kEventOnReceive) {
                if (CSPacket* p = c->connection->PeekReceived()) {
                    p->AddRef();
                    c->received.emplace_back(p);
                    c->connection->PopReceived();
                }
            } else if (n.kind == kEventOnClose) {
                c->closed = true;
            }
        }
    }

    CConnectionManager manager_;
    plat::Event events_;
    std::vector<std::unique_ptr<Client>> clients_;
};

// A session host of the test: a service object of its own, connections on a manager of the test's
// making the server packets, a local server port the test sets (or a real local server's), and the
// invitations kept.
class TestSessionHost : public SessionHost {
public:
    TestSessionHost() { manager_.SetPacketFactory(&CreateServerPacket); }

    CZTClient& service() override { return service_; }
    CConnectionManager& connections() override { return manager_; }
    plat::Event* notices() override { return &notices_; }
    uint16_t LocalServerPort() override { return localServer ? localServer->GetPort() : localPort; }
    uint32_t LocalServerAddress() override { return localServer ? localServer->GetAddress() : plat::LoopbackIpv4(); }
    void AllowLocalSessionKey(uint64_t key, bool creates) override {
        allowedKeys.push_back(key);
        if (localServer) localServer->AllowSessionKey(key, creates);
    }
    void ForgetLocalSessionKey(uint64_t key, bool creates) override {
        std::erase(allowedKeys, key);
        if (localServer) localServer->ForgetSessionKey(key, creates);
    }
    void AdmitToLocalRoom(uint64_t key, uint64_t userKey, std::vector<uint32_t> from) override {
        if (localServer) localServer->AdmitToRoom(key, userKey, std::move(from));
    }
    void ClaimOwnLocalSeat(uint64_t key, uint64_t token) override {
        if (localServer) localServer->ClaimOwnSeat(key, token);
    }
    void ReleaseOwnLocalSeat(uint64_t key, uint64_t token) override {
        if (localServer) localServer->ReleaseOwnSeat(key, token);
    }
    bool SendInvitation(const InvitationOut& invitation, bool guild) override {
        invitations.push_back({invitation, guild});
        return true;
    }
    // The sessions the test registered, by session key.
    CZTSession* FindSessionByKey(uint64_t sessionKey) override {
        for (CZTSession* session : sessions)
            if (session->sessionKey() == sessionKey) return session;
        return nullptr;
    }

    // The next notice of the test's connections, waiting up to the bound.
    CConnectionNotice NextNotice(int boundMs = kBoundMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            if (CConnectionNotice n = manager_.GetNotice(&notices_)) return n;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !notices_.Wait(int(left.count()))) return manager_.GetNotice(&notices_);
        }
    }
    // The codes of the events posted since the last call.
    std::vector<uint32_t> TakeEventCodes() {
        std::vector<uint32_t> codes;
        for (auto& event : service_.pendingEvents().TakeAll()) {
            codes.push_back(event->code);
            events.push_back(std::move(event));
        }
        return codes;
    }

    struct Sent {
        InvitationOut invitation;
        bool guild;
    };
    uint16_t localPort = 0;
    CZTSessionManager* localServer = nullptr;  // the test's, which outlives the host's sessions
    std::vector<uint64_t> allowedKeys;
    std::vector<Sent> invitations;
    std::vector<CZTSession*> sessions;  // registered: what FindSessionByKey looks in
    std::vector<std::unique_ptr<CZTEvent>> events;  // what TakeEventCodes took

private:
    CZTClient service_;
    CConnectionManager manager_;
    plat::Event notices_;
};

// A chat room and a channel of the object maps that only record what is done to them.
struct TestRoom final : ServiceChatRoom {
    explicit TestRoom(uint32_t key) : key(key) {}
    uint32_t RoomKey() const override { return key; }
    bool IsAlive() const override { return alive; }
    void OnTick() override { ++ticks; }
    void HandleNetworkEvent(int32_t, int32_t) override {}
    void NotifyRoomInfo() override { ++notified; }
    void Close() override { alive = false; }
    uint32_t OnFunc(CZTFunc&) override { return 0; }
    uint32_t OwnerProcess() const override { return 0; }
    uint32_t RoomSerial() const override { return 0; }
    uint32_t key;
    bool alive = true;
    int ticks = 0, notified = 0;
};

struct TestChannel final : ServiceChannel {
    TestChannel(uint32_t key, uint32_t game, uint64_t guild) : key(key), game(game), guild(guild) {}
    uint32_t ChannelKey() const override { return key; }
    bool IsClosed() const override { return closed; }
    void OnTick() override {}
    void HandleNetworkEvent(int32_t, int32_t) override {}
    void NotifyChannelInfo() override {}
    void Close() override { closed = true; }
    uint32_t GameCode() const override { return game; }
    uint64_t GuildKey() const override { return guild; }
    uint32_t OnFunc(CZTFunc&) override { return 0; }
    uint32_t OwnerProcess() const override { return 0; }
    void SetPublish(bool) override {}
    void NotifyGuildInfo() override {}
    uint32_t key, game;
    uint64_t guild;
    bool closed = false;
};

}  // namespace qsession
