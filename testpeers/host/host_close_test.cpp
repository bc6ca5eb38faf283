// How a login ends, as a host sees it on the real libQuorlink.so and Quorhost against the loopback
// login server: a refused login, servers that are down or not named at all, and a killed service
// each end with the close notice (0x1002) after the refresh of kind 3, well inside the waits, also
// when a call attached the library to the user's own service before; a login the library cannot
// make at all is told as the reply event of why; a login after such a call logs in; and a note
// another user sends reaches the host's window through the login server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/net_socket.h"
#include "platform/text.h"
#include "service/net/packets/notes.h"
#include "testpeers/host/host_test_fixture.h"
#include "testpeers/messenger/messenger_testing.h"

namespace {

using HostCloseTest = qtest::HostTest;

constexpr const char* kEnded = "the guild list is to be read again (event 0x1003, kind 3)";
constexpr const char* kRefusedClose = "offline, logged out or the login refused (event 0x1002, reason 2)";
// The refusal's own event comes first, so the host can tell the server's no from no server.
constexpr const char* kRefusedByServer = "login refused (event 0x1001, result 2)";
constexpr const char* kNoServer = "login refused (event 0x1001, result -99)";
constexpr const char* kServiceRefused = "Quorhost: login failed: login refused: result 2";

TEST_F(HostCloseTest, EveryFailedLoginEndsInTheCloseNoticeOrTheReplyEventOfWhy) {
    uint16_t closedPort = 0;  // a port nothing listens on any more
    {
        qmsg::LoginServer gone(server_->Table(), plat::LoopbackIpv4(), 4000);
        ASSERT_TRUE(gone.Start());
        closedPort = gone.Port();
    }
    const std::string down = "servers=1:127.0.0.1:" + std::to_string(closedPort);
    const std::string noProgram = root() + "/no/Quorhost";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* called;
        // What the host is told after the call, in this order; the refused reply event (a login the
        // service never made) or the refresh of kind 3 and then the close.
        std::vector<std::string> told;
        const char* serverSaid;  // the login server's reason, when the login reached it
        // Quorhost's line of the cause (on its standard error, which is the host's), when it ran.
        std::string serviceSaid;
        const char* program = nullptr;  // the service program the library starts, when not Quorhost
    } cases[] = {
        {"a wrong passport", {Servers(), "passport=QS12:test:0:1:not-alices", "wait=offline=20000"},
         "(0x110C): result 1", {kRefusedByServer, kEnded, kRefusedClose}, "a passport the user table does not hold",
         kServiceRefused},
        {"an unknown user", {Servers(), "login=nobody=pw=2", "wait=offline=20000"}, "(0x110A): result 1",
         {kRefusedByServer, kEnded, kRefusedClose}, "no user nobody with that password", kServiceRefused},
        {"a wrong password", {Servers(), "login=alice=wrong=2", "wait=offline=20000"}, "(0x110A): result 1",
         {kRefusedByServer, kEnded, kRefusedClose}, "no user alice with that password", kServiceRefused},
        {"servers that are down", {down, "login=alice=pw-a=2", "wait=offline=20000"}, "(0x110A): result 1",
         {kNoServer, kEnded, kRefusedClose}, nullptr,
         "Quorhost: login failed: cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": connection refused"},
        // A call that attaches to the user's own service first leaves the login its own way out.
        {"a call before the login", {Servers(), "settings", "login=alice=wrong=2", "wait=offline=20000"},
         "(0x110A): result 1", {kRefusedByServer, kEnded, kRefusedClose}, "no user alice with that password",
         kServiceRefused},
        // The library's own refusals: the messenger login from a sign-in that never was, and a
        // service it cannot start.
        {"no auth sign-in", {Servers(), "messenger", "wait=refused"}, "(0x110D): result 0",
         {"login refused (event 0x1001, result -17)"}, nullptr, ""},
        {"no service program", {Servers(), "login=alice=pw-a=2", "wait=refused"}, "(0x110A): result 0",
         {"login refused (event 0x1001, result -99)"}, nullptr, "", noProgram.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps = {"init=2", "window"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        if (c.program) ::setenv("QUOR_QUORHOST", c.program, 1);
        auto& host = Host(steps);
        if (c.program) ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        // The waits above are well inside the slowest of the library's and the service's own; a
        // login call that itself failed, or the settings call before any login (no service has
        // the user's settings yet), ends the host with 1.
        const bool settingsFirst = std::find(c.steps.begin(), c.steps.end(), "settings") != c.steps.end();
        const int failedCall = std::string(c.called).find("result 0") != std::string::npos || settingsFirst ? 1 : 0;
        ASSERT_EQ(host.Wait(40000), failedCall) << host.Output();
        const std::string out = host.Output();
        std::size_t at = out.find(c.called);
        ASSERT_NE(at, std::string::npos) << out;
        for (const std::string& line : c.told) {
            at = out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << out;
        }
        EXPECT_EQ(out.find("logged in (event 0x1001"), std::string::npos) << out;
        if (!c.serviceSaid.empty()) {
            EXPECT_NE(out.find(c.serviceSaid), std::string::npos) << c.serviceSaid << "\n" << out;
        }
        if (c.serverSaid) {
            EXPECT_TRUE(ServerSaid(c.serverSaid)) << c.serverSaid;
        }
    }
}

TEST_F(HostCloseTest, ACallBeforeAnIdAndPasswordLoginLeavesTheLoginToLogIn) {
    auto& host = Host({"init=2", "window", Servers(), "settings", "login=alice=pw-a=2", "wait=online=20000", "me",
                       "logout"});
    ASSERT_EQ(host.Wait(40000), 1) << host.Output();  // the settings call before the login fails
    const std::string out = host.Output();
    const std::size_t login = out.find("log in as alice (0x110A): result 1");
    ASSERT_NE(login, std::string::npos) << out;
    EXPECT_GT(login, out.find("(0x2004)")) << out;  // the settings call came first
    const std::size_t online = out.find("alice: logged in (event 0x1001, result 0)", login);
    ASSERT_NE(online, std::string::npos) << out;
    EXPECT_NE(out.find("alice: own record (0x2001): login id alice, online", online), std::string::npos) << out;
    EXPECT_TRUE(ServerSaid("alice logged in with id and password"));
}

TEST_F(HostCloseTest, AKilledServiceIsToldAsTheRefreshThenTheClosedConnection) {
    const std::string go = root() + "/go";
    auto& host = Host({"init=1", "window", Servers(), Passport(), "wait=online", "touch=" + root() + "/in",
                       "wait=offline=20000", "me"});
    ASSERT_TRUE(qtest::Says(host, "logged in", 20000)) << host.Output();
    ASSERT_TRUE(qtest::Eventually([&] { return std::ifstream(root() + "/in").good(); }, 20000));
    auto service = Open();
    ASSERT_TRUE(service);
    ASSERT_EQ(::kill(pid_t(service->servicePid()), SIGKILL), 0);
    ASSERT_EQ(host.Wait(30000), 0) << host.Output();
    const std::string out = host.Output();
    const std::size_t ended = out.find(kEnded, out.find("logged in"));
    ASSERT_NE(ended, std::string::npos) << out;
    const std::size_t closed = out.find("alice: offline, the connection failed (event 0x1002, reason 1)", ended);
    ASSERT_NE(closed, std::string::npos) << out;
    EXPECT_NE(out.find("alice: own record (0x2001): no login id, offline", closed), std::string::npos) << out;
}

TEST_F(HostCloseTest, ANoteOfAnotherUserReachesTheWindowThroughTheLoginServer) {
    auto& bob = Host({"init=1", "window", Servers(), std::string("passport=") + qtest::kBobPassport, "wait=online",
                      "wait-file=" + root() + "/sent=30000"},
                     "bob");
    ASSERT_TRUE(qtest::Says(bob, "logged in", 20000)) << bob.Output();

    CConnectionManager manager;
    manager.SetPacketFactory(&CreateServerPacket);
    qmsg::RawClient carol(manager);
    ASSERT_TRUE(carol.Connect(server_->Port()));
    carol.Send(qmsg::LoginPacket("carol", "pw-c"));
    auto login = carol.Expect<CLoginReplyPacket>();
    ASSERT_TRUE(login);
    ASSERT_EQ(login->result, 0u);
    auto* note = new CNoteInfoPacket;
    note->note.type = 1;
    note->note.message.Assign(u"see you at eight");
    note->note.recipients.push_back(CZTCharacter(0, u"bob", u"", 0));
    carol.Send(note);
    // What follows carol's login (her friend list and the like) comes first.
    const CNoteReplyPacket* reply = nullptr;
    qmsg::HeldPacket next;
    while (!reply && (next = carol.Next())) reply = dynamic_cast<const CNoteReplyPacket*>(next.get());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 0u);

    // The service tells the note in both its forms; a host of every note shows both.
    EXPECT_TRUE(qtest::Says(bob, "bob: note from carol: \"see you at eight\" (event 0x1008)", 20000)) << bob.Output();
    EXPECT_TRUE(qtest::Says(bob, "bob: note from carol: \"see you at eight\" (event 0x1016)", 20000)) << bob.Output();
    { std::ofstream(root() + "/sent").put('\n'); }
    EXPECT_EQ(bob.Wait(30000), 0) << bob.Output();
}

}  // namespace
