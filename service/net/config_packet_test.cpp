// The user's server-side settings in the service: packet 32 writes the four flags of the own record,
// 0x2004 reads them back by mask, 0x2005 sends the selected flags as packet 32.
#include "service/net/config_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/testing/isolated.h"
#include "serial/events/connection_events.h"
#include "service/core/own_packet_testing.h"
#include "service/core/zt_client.h"
#include "service/net/packets/server_data.h"

namespace {

using qtest::RecordingSender;
using qtest::SentFlags;

class ConfigTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        service = std::make_unique<CZTClient>();
    }
    void TearDown() override {
        service.reset();
        IsolatedTest::TearDown();
    }
    void Receive(uint32_t mask, uint8_t f1, uint8_t f2, uint8_t f3, uint8_t f4) {
        CConfigPacket packet;
        packet.validMask = mask;
        const uint8_t flags[4] = {f1, f2, f3, f4};
        std::copy(std::begin(flags), std::end(flags), std::begin(packet.flags));
        OnConfigPacket(*service, packet);
    }
    std::vector<uint32_t> RefreshKinds() {
        std::vector<uint32_t> kinds;
        for (auto& event : service->TakePostedEvents()) {
            if (auto* refresh = dynamic_cast<CZTRefreshMessageEvent*>(event.get())) kinds.push_back(refresh->kind);
        }
        return kinds;
    }
    CZTGetConfigFunc Read(uint32_t mask) {
        CZTGetConfigFunc call(mask);
        call.flag1 = call.flag2 = call.flag3 = call.flag4 = 0xEE;  // what the reply does not select stays
        service->OnFunc(call);
        return call;
    }

    std::unique_ptr<CZTClient> service;
};

TEST_F(ConfigTest, PacketThirtyTwoWritesTheSelectedFlagsAndTheReadReturnsThemByMask) {
    Receive(0x0F, 1, 2, 3, 4);
    EXPECT_EQ(RefreshKinds(), std::vector<uint32_t>{4});
    // Only flags 2 and 4 change; the bytes of the others are not looked at.
    Receive(0x0A, 9, 20, 9, 40);
    EXPECT_EQ(RefreshKinds(), std::vector<uint32_t>{4});
    // An empty mask changes nothing and says nothing.
    Receive(0, 7, 7, 7, 7);
    EXPECT_TRUE(RefreshKinds().empty());

    struct Case {
        uint32_t mask;
        uint32_t flags[4];
    };
    const Case cases[] = {
        {0x0F, {1, 20, 3, 40}},
        {0x05, {1, 0xEE, 3, 0xEE}},
        {0x08, {0xEE, 0xEE, 0xEE, 40}},
        {0x10, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const CZTGetConfigFunc call = Read(c.mask);
        EXPECT_EQ(call.handled, 1u);
        EXPECT_EQ(call.replyResult, 1u);
        EXPECT_EQ(call.mask, c.mask);
        EXPECT_EQ(call.flag1, c.flags[0]);
        EXPECT_EQ(call.flag2, c.flags[1]);
        EXPECT_EQ(call.flag3, c.flags[2]);
        EXPECT_EQ(call.flag4, c.flags[3]);
    }
}

TEST_F(ConfigTest, TheChangeSendsOnlyTheSelectedFlagsAndAnswersOneInEveryCase) {
    CZTChangeConfigFunc noSender(1, 0, 0, 0, nullptr);
    service->OnFunc(noSender);
    EXPECT_EQ(noSender.replyResult, 1u);  // no main connection: nothing to send it on

    RecordingSender sender;
    service->SetOwnPacketSender(&sender);
    CZTMyGameInfo game;
    struct Case {
        const char* name;
        CZTChangeConfigFunc call;
        std::vector<SentFlags> sent;
    };
    Case cases[] = {
        {"flags 2 and 4", CZTChangeConfigFunc(0, 1, 0, 0x102, nullptr), {{0x0A, {0, 1, 0, 0x02}}}},
        {"the game settings alone stay here", CZTChangeConfigFunc(0, 0, 0, 0, &game), {}},
        {"nothing selected", CZTChangeConfigFunc(), {}},
        {"a flag and the game settings", CZTChangeConfigFunc(5, 0, 0, 0, &game), {{0x01, {5, 0, 0, 0}}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        sender.sent.clear();
        service->OnFunc(c.call);
        EXPECT_EQ(c.call.handled, 1u);
        EXPECT_EQ(c.call.replyResult, 1u);
        EXPECT_EQ(sender.sent, c.sent);
    }
    // A flag switched off travels when the mask selects it.
    CZTChangeConfigFunc off;
    off.mask = kConfigFlag3;
    sender.sent.clear();
    service->OnFunc(off);
    EXPECT_EQ(sender.sent, (std::vector<SentFlags>{{0x04, {0, 0, 0, 0}}}));
    service->SetOwnPacketSender(nullptr);
}

}  // namespace
