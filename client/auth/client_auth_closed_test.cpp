// The client object's auth side: its keep-alive threads run from construction, and a primary
// session the server ends reaches every window as event 0x1017 with the reason.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <memory>

#include "client/auth/auth_logins.h"
#include "client/auth/auth_testing.h"
#include "client/client_call_testing.h"
#include "client/client_object.h"
#include "platform/testing/recording_window.h"
#include "serial/events/connection_events.h"
#include "serial/events/event_factory.h"

namespace {

class ClientAuthClosedTest : public qtest::AuthServerTest {
protected:
    static CZTClientObject::Timing Fast() { return qtest::FastClientTiming(); }
    std::unique_ptr<CZTClientObject> client = std::make_unique<CZTClientObject>(Fast());  // outlives the windows
};

TEST_F(ClientAuthClosedTest, ARefusedRenewalReachesEveryWindowWithItsReason) {
    // The window receives handed-out blocks and has to give them back to the client, which is why
    // the client must outlive it.
    qtest::RecordingWindow window([this](intptr_t block) { client->handedOut().Free(reinterpret_cast<void*>(block)); });
    client->Initialize(0x10300, 0);
    client->RegisterCallback(window.handle(), 0x401);
    // Set before the sign-in, because the one-second renewal interval reaches the client in the
    // sign-in's reply.
    ScriptRefusedRenewals(20014);

    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 2, finalNumber), 0u);
    // The notice comes from a keep-alive thread about a second after the sign-in; the long limit
    // only matters on a slow machine.
    ASSERT_TRUE(window.WaitFor(1, 20000));
    const auto& m = window.messages()[0];
    EXPECT_EQ(m.message, 0x401u);
    const auto* frame = reinterpret_cast<const uint8_t*>(m.lParam);
    uint32_t payload = 0;
    // The payload length is stored 4 bytes into the frame. The decoder wants the whole frame, 12
    // bytes more: a payload of 4 makes 16.
    std::memcpy(&payload, frame + 4, 4);
    DecodedEvent decoded = DecodeEventFrame(EventCode(0x1017), frame, payload + 12);
    ASSERT_TRUE(decoded.accepted);
    EXPECT_EQ(static_cast<CZTAuthConnectionClosedEvent&>(*decoded.event).reason, 20014u);
    EXPECT_EQ(client->closingReason(), 1u);
    EXPECT_EQ(client->auth().primary().GetState(), 0u);

    client->Finalize();  // stops the keep-alive threads
}

TEST_F(ClientAuthClosedTest, ASignInGivesTheOwnRecordItsIdentityAndASignOutTakesItBack) {
    client->Initialize(0x10300, 0);
    uint32_t finalNumber = 0;
    ASSERT_EQ(client->auth().LoginAuth(client->auth().primary(), u"alice", u"pw", u"", 0, 2, finalNumber), 0u);
    CZTRealUserInfo own = client->ownData().ownRecord();
    // The user's number is in the upper 32 bits and 0x10000 in the lower ones, so the game log
    // below is expected to name 1000 alone.
    EXPECT_EQ(own.userKey, (uint64_t(1000) << 32) | 0x10000);  // the server's identifier for alice
    EXPECT_EQ(own.status, 17u);
    EXPECT_TRUE(client->ownData().primaryAuth().signedIn);
    EXPECT_EQ(client->gameLog().userId(), 1000u);  // the game-log reports name the user

    client->auth().LogoutAuth(client->auth().primary(), true);
    // `own` is a copy, so it has to be fetched again to see what the sign-out changed.
    own = client->ownData().ownRecord();
    EXPECT_EQ(own.userKey, 0u);
    EXPECT_EQ(own.status, 14u);
    EXPECT_FALSE(client->ownData().primaryAuth().signedIn);
    client->Finalize();
}

// Two threads renew the same session and both can be refused, but the session may be closed and
// reported only once.
TEST_F(ClientAuthClosedTest, RenewalsRunningAtOnceTellALostSessionOnce) {
    // Atomic because the hooks run on whichever of the two threads finds the session lost.
    std::atomic<int> closedSessions{0}, notices{0};
    AuthLoginHooks hooks;
    hooks.gameCode = [] { return 0x10300u; };
    hooks.closeSession = [&] { ++closedSessions; };
    hooks.primaryClosed = [&](uint32_t) { ++notices; };
    AuthLogins logins(hooks, qtest::FastAuthTiming());  // no keep-alive thread: the two below race alone
    uint32_t finalNumber = 0;
    ASSERT_EQ(logins.LoginAuth(logins.primary(), u"alice", u"pw", u"", 0, 2, finalNumber), 0u);
    qpeer::AuthScript refused;
    refused.result = 20014;
    ScriptRenewals(refused);
    std::thread keepAlive([&] { logins.UpdatePrimarySession(); });
    std::thread afterClose([&] { logins.UpdatePrimarySession(); });
    // Both threads must be done before the counters are read, or a second notice could still be on
    // its way.
    keepAlive.join();
    afterClose.join();
    EXPECT_EQ(closedSessions.load(), 1);
    EXPECT_EQ(notices.load(), 1);
    EXPECT_EQ(logins.primary().GetState(), 0u);
}

}  // namespace
