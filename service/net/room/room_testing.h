// Test support for the rooms, channels and guild presence: a member of a room played raw, a room
// service on a service object and a connection manager of the test's own, the notices routed as the
// service's network routes them, the posted events kept, and the configured channel and stat servers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/server_info_manager.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "service/core/zt_client.h"
#include "service/net/connection_manager.h"
#include "service/net/packets/server_packets.h"
#include "service/net/room/chat_room.h"
#include "service/net/room/room_service.h"
#include "service/net/session/session_testing.h"

namespace qroom {

inline CZTChatRoomMemberInfo RoomMember(uint64_t key, const char16_t* nickname) {
    CZTChatRoomMemberInfo member;
    member.userKey = key;
    member.szNickName = nickname;
    member.memberFlags = kRoomMemberPresent;
    return member;
}

// A member the test plays joins the room of `serial` on the session server at `port`: its
// connection, once the reply (which must let it in) and the whole member list were read.
inline qsession::RawMembers::Client& JoinRoomRaw(qsession::RawMembers& raw, uint16_t port, uint32_t serial,
                                                 const CZTChatRoomMemberInfo& member) {
    qsession::RawMembers::Client& c = raw.Connect(port);
    auto* request = new CRequestChatRoomPacket;
    request->kind = 2;
    request->room.roomSerial = serial;
    request->member = member;
    qsession::RawMembers::Send(c, request);
    auto reply = raw.Next<CReplyChatRoomPacket>(c);
    EXPECT_TRUE(reply && static_cast<CReplyChatRoomPacket&>(*reply).result == 1);
    while (auto chunk = raw.Next<CChatRoomMemberPacket>(c)) {
        const auto& members = static_cast<CChatRoomMemberPacket&>(*chunk);
        if (members.chunkStart + members.members.size() >= members.totalMembers) break;
    }
    return c;
}

class FakeRoomLogin final : public RoomLoginLink {
public:
    std::u16string LoginPassportText() const override { return passport; }
    std::u16string passport = u"passport-of-me";
};

class RoomServiceFixture : public qtest::IsolatedTest {
protected:
    static constexpr uint64_t kMe = 0x700000000ULL | kChannelUserKeyLow;  // user number 7
    static constexpr uint32_t kMyProcess = 4242;

    void SetUp() override {
        IsolatedTest::SetUp();
        manager_.SetPacketFactory(&CreateServerPacket);
        service_ = std::make_unique<CZTClient>();
        service_->SetStatus(10);
        service_->selfInfo().userKey = kMe;
        service_->selfInfo().szNickName = u"Me";
        objects_ = std::make_unique<CZTObjectMaps>();
        rooms_ = std::make_unique<RoomService>(*service_, manager_, notices_, *objects_, login_);
    }
    void TearDown() override {
        rooms_.reset();  // deletes its rooms and channels
        objects_.reset();
        service_.reset();
        CZTServerInfoManager::GetInstance()->Rebuild();
        IsolatedTest::TearDown();
    }

    static void ConfigureServer(uint32_t kind, uint16_t port) {
        CZTServerInfoManager::GetInstance()->SetLayerEntry(CZTServerInfoManager::kCustom,
                                                          ServerInfo(kind, u"127.0.0.1", port));
    }

    // Routes the notices as the network does until `done` or the bound.
    bool Pump(const std::function<bool()>& done, int boundMs = qsession::kBoundMs) {
        return qtest::WaitUntil(
            [&] {
                PumpOnce();
                return done();
            },
            boundMs);
    }
    void PumpOnce() {
        while (const CConnectionNotice n = manager_.GetNotice(&notices_)) {
            const uint32_t key = n.connection->GetConnectionId();
            if (int32_t(key) < 0) {
                rooms_->OnGuildNotice(n);
            } else if (key > 0x6FFFFFFF) {
                if (ServiceChannel* channel = objects_->FindChannel(key)) channel->HandleNetworkEvent(n.kind, n.error);
            } else if (ServiceChatRoom* room = objects_->FindChatRoom(key)) {
                room->HandleNetworkEvent(n.kind, n.error);
            }
        }
    }

    // The room made last (the highest key); null when there is none.
    CZTChatRoom* NewestRoom() {
        CZTChatRoom* newest = nullptr;
        objects_->ForEachChatRoom([&](ServiceChatRoom& r) {
            auto* typed = static_cast<CZTChatRoom*>(&r);
            if (!newest || typed->RoomKey() > newest->RoomKey()) newest = typed;
        });
        return newest;
    }

    // Keeps the events posted since the last call; the codes of those.
    std::vector<uint32_t> TakeEventCodes() {
        std::vector<uint32_t> codes;
        for (auto& event : service_->pendingEvents().TakeAll()) {
            codes.push_back(event->code);
            events_.push_back(std::move(event));
        }
        return codes;
    }
    // Pumps until an event of class E is posted; the first such kept event after `from`.
    template <class E>
    E* WaitEvent(std::size_t* from = nullptr) {
        std::size_t start = from ? *from : 0;
        E* found = nullptr;
        Pump([&] {
            TakeEventCodes();
            for (std::size_t i = start; i < events_.size() && !found; ++i) {
                if ((found = dynamic_cast<E*>(events_[i].get())) && from) *from = i + 1;
            }
            return found != nullptr;
        });
        return found;
    }
    // The events of class E posted so far, in order.
    template <class E>
    std::vector<E*> Kept() {
        TakeEventCodes();
        std::vector<E*> out;
        for (const auto& e : events_)
            if (auto* typed = dynamic_cast<E*>(e.get())) out.push_back(typed);
        return out;
    }

    FakeRoomLogin login_;
    CConnectionManager manager_;
    plat::Event notices_;
    std::unique_ptr<CZTClient> service_;
    std::unique_ptr<CZTObjectMaps> objects_;
    std::unique_ptr<RoomService> rooms_;
    std::vector<std::unique_ptr<CZTEvent>> events_;
};

// The fixture with a server of the test's own, started before each test and stopped after it.
template <class Server>
class RoomServerFixture : public RoomServiceFixture {
protected:
    void SetUp() override {
        RoomServiceFixture::SetUp();
        ASSERT_TRUE(server_.Start());
    }
    void TearDown() override {
        RoomServiceFixture::TearDown();
        server_.Stop();
    }

    Server server_;
};

}  // namespace qroom
