// How a login ends, as a host sees it on the real libQuorlink.so and Quorhost against the loopback
// login server: a refused login, servers that are down or not named at all, and a killed service
// each end with the close notice (0x1002) after the refresh of kind 3, well inside the waits, also
// when a call attached the library to the user's own service before; and a note another user sends
// reaches the host's window through the login server.
//
// The loopback login server refuses every login by id and password with a passport blob (210, the
// form of 0x110A): the table keeps passport texts only. So the unknown user and the wrong password
// are refused as any such login is.
#include <gtest/gtest.h>
#include <signal.h>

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

constexpr const char* kEnded = "refresh of kind 3 (event 0x1003)";
constexpr const char* kRefusedClose = "offline, logged out or the login refused (event 0x1002, reason 2)";

TEST_F(HostCloseTest, EveryFailedLoginEndsInTheCloseNoticeSoonAfterTheLoginCall) {
    uint16_t closedPort = 0;  // a port nothing listens on any more
    {
        qmsg::LoginServer gone(server_->Table(), plat::LoopbackIpv4(), 4000);
        ASSERT_TRUE(gone.Start());
        closedPort = gone.Port();
    }
    const std::string down = "servers=1:127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* called;
    } cases[] = {
        {"a wrong passport", {Servers(), "passport=QS12:test:0:1:not-alices"}, "(0x110C): result 1"},
        {"an unknown user", {Servers(), "login=nobody=pw=2"}, "(0x110A): result 1"},
        {"a wrong password", {Servers(), "login=alice=wrong=2"}, "(0x110A): result 1"},
        {"servers that are down", {down, "login=alice=pw-a=2"}, "(0x110A): result 1"},
        // A call that attaches to the user's own service first leaves the login its own way out.
        {"a call before the login", {Servers(), "settings", "login=alice=wrong=2"}, "(0x110A): result 1"},
        {"no servers named", {"login=alice=pw-a=2"}, "(0x110A): result 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> steps = {"init=2", "window"};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        // Well inside the slowest of the library's and the service's waits.
        steps.push_back("wait=offline=20000");
        auto& host = Host(steps);
        ASSERT_EQ(host.Wait(40000), 0) << host.Output();
        const std::string out = host.Output();
        EXPECT_NE(out.find(c.called), std::string::npos) << out;
        const std::size_t ended = out.find(kEnded);
        ASSERT_NE(ended, std::string::npos) << out;
        EXPECT_NE(out.find(kRefusedClose, ended), std::string::npos) << out;
        EXPECT_EQ(out.find("logged in (event 0x1001"), std::string::npos) << out;
    }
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
