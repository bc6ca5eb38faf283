// Users' hosts on the real library and Quorhost against a loopback login server and session server
// of the test's own: what the tests of chat sessions between two users' local session servers share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>

#include "service/net/session/session_testing.h"
#include "testpeers/host/user_hosts_fixture.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/session_server.h"

namespace qtest {

constexpr uint64_t kAliceKey = uint64_t(1) << 32;  // alice's user key in these tests' user tables
constexpr uint64_t kBobKey = uint64_t(2) << 32;  // bob's user key in these tests' user tables

class SessionHostsTest : public UserHostsTest {
protected:
    // The user table of alice and bob, friends, who log in with their passports.
    static std::string AliceAndBob() {
        return qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
               "friends alice bob\n" + qmsg::PassportLine("alice", "pa", kUserPassports[0]) +
               qmsg::PassportLine("bob", "pb", kUserPassports[1]);
    }
    // Starts the session server and a login server over `users` (a user table's text).
    void StartServers(const std::string& users) {
        ASSERT_TRUE(StartServersOn(users, sessionServer_, login_));
        loginPort_ = login_->Port();
    }
    // The same on servers of the caller's own (rows that run at once, each with its servers).
    static bool StartServersOn(const std::string& users, qmsg::SessionServer& session,
                               std::unique_ptr<qmsg::LoginServer>& login) {
        auto table = qmsg::UserTable::Parse(users);
        if (!table || !session.Start()) return false;
        login = std::make_unique<qmsg::LoginServer>(*table, plat::LoopbackIpv4(), session.Port());
        return login->Start();
    }
    void TearDown() override {
        StopHostsAndServices();
        login_.reset();
        sessionServer_.Stop();
        UserHostsTest::TearDown();
    }

    // The port of `user`'s local session server, as `friendHost`'s friend list tells it.
    uint16_t LocalPortOf(const HelperProcess& friendHost, const std::string& user) {
        const std::regex line("friend " + user + " is online \\(sessions at 127\\.0\\.0\\.1:([0-9]+)\\)");
        std::smatch found;
        std::string out;
        const bool seen = WaitUntil(
            [&] {
                out = friendHost.Output();
                return std::regex_search(out, found, line);
            },
            kLongMs);
        EXPECT_TRUE(seen) << out;
        return seen ? uint16_t(std::stoi(found[1].str())) : 0;
    }

    // What bob's reachability check tells alice's local server (from bob's machine, this one): bob
    // reached her local address. Alice's chat then goes to bob's local server.
    static void ReportBobReachedAlice(uint16_t alicePort) { ReportReached(alicePort, kBobKey); }
    // The same from the user `reporterKey` to the local server at `port`.
    static void ReportReached(uint16_t port, uint64_t reporterKey) {
        qsession::RawMembers checks;
        auto& check = checks.Connect(port);
        auto* report = new CCheckConnectionPacket;
        report->userKey = reporterKey;
        report->virtualAddress = 0;
        qsession::RawMembers::Send(check, report);
        EXPECT_TRUE(checks.WaitClosed(check));  // the server takes the report and lets the connection go
    }

    qmsg::SessionServer sessionServer_;
    std::unique_ptr<qmsg::LoginServer> login_;
};

}  // namespace qtest
