// The event side of the client object: which windows receive an event, the pass-on flag and the
// value afterwards, the friend-request queue and the heap copies.
#include <gtest/gtest.h>

#include <memory>

#include "client/client_object.h"
#include "platform/host_window.h"
#include "platform/testing/recording_window.h"
#include "client/client_call_testing.h"
#include "serial/events/event_factory.h"
#include "serial/events/friend_events.h"
#include "serial/events/message_events.h"
#include "serial/simple_stream.h"

namespace {

class ClientEventsTest : public ::testing::Test {
protected:
    ClientEventsTest() {
        for (auto& w : windows_)
            w = std::make_unique<qtest::RecordingWindow>(
                [this](intptr_t block) { freed_ += client_.handedOut().Free(reinterpret_cast<void*>(block)) ? 1 : 0; });
        client_.SetTickSource([this] { return now_; });
    }
    ~ClientEventsTest() override { plat::SetForegroundWindow(0); }

    void RegisterBoth(uint32_t flags) {
        client_.Initialize(0x10300, flags);
        client_.RegisterCallback(windows_[0]->handle(), 0x401);
        client_.RegisterCallback(windows_[1]->handle(), 0x402);
    }
    // Messages that reached each window within a short wait.
    std::pair<std::size_t, std::size_t> Received(std::size_t first, std::size_t second) {
        windows_[0]->WaitFor(first, first ? 2000 : 20);
        windows_[1]->WaitFor(second, second ? 2000 : 20);
        return {windows_[0]->messages().size(), windows_[1]->messages().size()};
    }

    CZTClientObject client_;
    uint32_t now_ = 1;
    int freed_ = 0;
    std::unique_ptr<qtest::RecordingWindow> windows_[2];
};

std::unique_ptr<CZTEvent> Make(uint32_t code) { return CreateEventByCode(EventCode(code)); }

TEST_F(ClientEventsTest, DeliveryFollowsBroadcastForegroundAndFlagRules) {
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t flags;
        uint32_t receiversLeft;
        bool ourWindowInFront;
        std::size_t first, second;
        int passOn;
    };
    const Case cases[] = {
        {"broadcast to all", 0x1011, 0, 3, false, 1, 1, 1},
        {"foreground rule, neither front nor last", 0x1007, 0, 2, false, 0, 0, 1},
        {"foreground rule, last reader", 0x1007, 0, 1, false, 1, 0, 0},
        {"foreground rule, our window in front", 0x1007, 0, 3, true, 1, 0, 0},
        {"friend request without its flag", 0x1005, 0, 1, false, 0, 0, 1},
        {"friend request with its flag", 0x1005, 0x8, 1, false, 1, 0, 0},
        {"custom notification without its flag", 0x1014, 0, 1, false, 0, 0, 1},
        {"custom notification with its flag", 0x1014, 0x8000, 1, false, 1, 1, 1},
        {"unknown messenger code passes on", 0x10FF, 0, 1, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZTClientObject client;
        qtest::RecordingWindow a, b;
        client.Initialize(0x10300, c.flags);
        client.RegisterCallback(a.handle(), 0x401);
        client.RegisterCallback(b.handle(), 0x402);
        plat::SetForegroundWindow(c.ourWindowInFront ? b.handle() : 0);
        auto event = Make(c.code);
        if (!event) {
            event = std::make_unique<CZTEvent>(c.code);
        }
        EXPECT_EQ(client.OnEvent(*event, c.receiversLeft), c.passOn);
        a.WaitFor(c.first, c.first ? 2000 : 20);
        b.WaitFor(c.second, c.second ? 2000 : 20);
        EXPECT_EQ(a.messages().size(), c.first);
        EXPECT_EQ(b.messages().size(), c.second);
        for (const auto* w : {&a, &b})
            for (const auto& m : w->messages()) {
                EXPECT_EQ(m.wParam, c.code);
                EXPECT_TRUE(client.handedOut().Free(reinterpret_cast<void*>(m.lParam)));
            }
        plat::SetForegroundWindow(0);
    }
}

TEST_F(ClientEventsTest, EachPostCarriesItsOwnCopyThatDecodesBackAndIsFreedOnce) {
    RegisterBoth(0);
    CZTNotifyEvent notice;
    notice.kind = 2;
    notice.uGameCode = 77;
    client_.OnEvent(notice, 1);
    ASSERT_EQ(Received(1, 1), std::make_pair(std::size_t(1), std::size_t(1)));
    const auto& m0 = windows_[0]->messages()[0];
    const auto& m1 = windows_[1]->messages()[0];
    EXPECT_NE(m0.lParam, m1.lParam);
    EXPECT_EQ(m0.message, 0x401u);
    EXPECT_EQ(m1.message, 0x402u);
    DecodedEvent decoded = qtest::DecodePosted(m0);
    ASSERT_TRUE(decoded.accepted);
    EXPECT_EQ(static_cast<CZTNotifyEvent&>(*decoded.event).uGameCode, 77u);
    EXPECT_EQ(client_.handedOut().Count(), 2u);
}

TEST_F(ClientEventsTest, AnInvitationIsTakenOnceAndAServerMessageOfKindSevenStopsRelogin) {
    RegisterBoth(0x1);
    CZTInviteVirtualUserEvent invite;
    invite.sessionType = 1;
    EXPECT_EQ(client_.OnEvent(invite, 1), 1);  // passes on, marked taken
    EXPECT_EQ(invite.GetReturnValue(), 1);
    CZTInviteVirtualUserEvent taken;
    taken.sessionType = 1;
    taken.SetReturnValue(1);
    client_.OnEvent(taken, 1);
    EXPECT_EQ(Received(1, 0), std::make_pair(std::size_t(1), std::size_t(0)));

    CZTServerMessageEvent relogin;
    relogin.message.messageType = 7;
    client_.auth().primary().AdoptPassport(u"QS12:a:0:1:t");
    EXPECT_EQ(client_.OnLoginMessengerFunc(CZTLoginMessengerFunc(0)), 1u);  // turns automatic re-login on
    EXPECT_TRUE(client_.autoRelogin());
    client_.OnEvent(relogin, 1);
    EXPECT_FALSE(client_.autoRelogin());
    EXPECT_EQ(Received(1, 0), std::make_pair(std::size_t(1), std::size_t(0)));
}

TEST_F(ClientEventsTest, QueuedFriendRequestsReachOnlyAWindowRegisteredSoonAfterAReset) {
    client_.Initialize(0x10300, 0x8);
    CZTRequestNewFriendEvent request;
    CZTNotifyEvent notice;
    client_.OnEvent(request, 1);
    client_.OnEvent(notice, 1);  // no window: dropped
    EXPECT_EQ(client_.queuedEvents(), 1u);

    client_.ResetCallback(0);
    now_ += 5000;
    client_.RegisterCallback(windows_[0]->handle(), 0x401);
    EXPECT_EQ(client_.queuedEvents(), 0u);
    EXPECT_EQ(Received(1, 0).first, 1u);
    EXPECT_EQ(windows_[0]->messages()[0].wParam, 0x1005u);

    client_.ResetCallback(0);
    client_.OnEvent(request, 1);
    now_ += 15000;
    client_.RegisterCallback(windows_[1]->handle(), 0x402);
    EXPECT_EQ(client_.queuedEvents(), 0u);
    EXPECT_EQ(Received(1, 0).second, 0u);  // too late: dropped
}

TEST_F(ClientEventsTest, ResetRemovesOneWindowOrAll) {
    RegisterBoth(0);
    client_.ResetCallback(windows_[0]->handle());
    CZTNotifyEvent notice;
    client_.OnEvent(notice, 1);
    EXPECT_EQ(Received(0, 1), std::make_pair(std::size_t(0), std::size_t(1)));
    client_.ResetCallback(0);
    client_.OnEvent(notice, 1);
    EXPECT_EQ(Received(0, 1), std::make_pair(std::size_t(0), std::size_t(1)));
}

TEST_F(ClientEventsTest, InitializeKeepsTheFirstGameAndFlags) {
    client_.Initialize(0x10300, 0x8);
    client_.Initialize(0x20000, 0x1);
    EXPECT_EQ(client_.gameCode(), 0x10300u);
    EXPECT_EQ(client_.flags(), 0x8u);
    EXPECT_TRUE(client_.initialized());
}

}  // namespace
