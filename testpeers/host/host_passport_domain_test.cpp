// Which service a passport login reaches once the servers closed the messenger of this client's
// service: the service still counts the client, but it stands for the user its domain names, so a
// passport of another user goes to that user's own service, and the user's own comes back to it.
// Once that service was killed instead, the library finds it gone: each passport goes to its own
// user's service, the first user's started afresh.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "testpeers/host/host_test_fixture.h"

namespace {

using HostPassportDomainTest = qtest::HostTest;

constexpr const char* kLoggedIn = "alice: logged in (event 0x1001, result 0)";

TEST_F(HostPassportDomainTest, AfterTheServersCloseOrItsServiceDiesAPassportLogsInInItsOwnUsersServiceOnly) {
    const struct Row {
        const char* name;
        const char* passport;  // given after the close
        const char* user;      // who is online then
        bool killed;           // alice's service killed (kill -9) rather than closed by the servers
    } rows[] = {
        // Another user's goes to that user's own service, and the first user's stays hers.
        {"another user's passport after the close", qtest::kBobPassport, "bob", false},
        // The user's own comes back to the service that still counts the client.
        {"the user's own passport after the close", qtest::kAlicePassport, "alice", false},
        {"another user's passport after the kill", qtest::kBobPassport, "bob", true},
        // The user's own starts her service again.
        {"the user's own passport after the kill", qtest::kAlicePassport, "alice", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string done = root() + "/done";
        std::remove(done.c_str());
        auto& alice = Host({"init=1", "window", Servers(), Passport(), "wait=online", "wait=offline=20000",
                            std::string("passport=") + row.passport, "wait=online", "me", "wait-file=" + done});
        ASSERT_TRUE(qtest::Says(alice, kLoggedIn, 20000)) << alice.Output();
        const auto before = Open(qtest::kAlicePassport);
        ASSERT_TRUE(before);
        if (row.killed) {
            ASSERT_EQ(::kill(pid_t(before->servicePid()), SIGKILL), 0);
        } else {
            server_->CloseUser("alice");
        }
        ASSERT_TRUE(qtest::Says(alice, "alice: own record (0x2001)", 60000)) << alice.Output();
        const std::string out = alice.Output();
        EXPECT_NE(out.find(std::string("alice: own record (0x2001): login id ") + row.user + ", online"),
                  std::string::npos)
            << out;
        const auto own = Open(row.passport);
        ASSERT_TRUE(own) << out;
        if (row.passport == qtest::kAlicePassport) {
            EXPECT_EQ(own->servicePid() == before->servicePid(), !row.killed) << out;
            EXPECT_FALSE(Open(qtest::kBobPassport));
        } else {
            EXPECT_NE(own->servicePid(), before->servicePid()) << out;
            // A fresh host of alice's logs in as alice, in her own service, while bob stays online.
            auto& fresh = Host({"init=1", "window", Servers(), Passport(), "wait=online", "me"}, "fresh");
            ASSERT_EQ(fresh.Wait(60000), 0) << fresh.Output() << out;
            const std::string f = fresh.Output();
            EXPECT_NE(f.find("fresh: logged in (event 0x1001, result 0)"), std::string::npos) << f;
            EXPECT_NE(f.find("fresh: own record (0x2001): login id alice, online"), std::string::npos) << f;
            EXPECT_TRUE(OnlineAtServer("bob"));
        }

        { std::ofstream(done).put('\n'); }
        ASSERT_EQ(alice.Wait(30000), 0) << alice.Output();
        hosts_.clear();
        for (const char* passport : {qtest::kAlicePassport, qtest::kBobPassport})
            if (auto link = Open(passport)) ::kill(pid_t(link->servicePid()), SIGKILL);
        ASSERT_TRUE(qtest::Eventually([&] { return !OnlineAtServer("alice") && !OnlineAtServer("bob"); }, 20000));
    }
}

}  // namespace
