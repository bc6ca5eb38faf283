// The fixture of the tests that run quor-host on the real libQuorlink.so and Quorhost against the
// loopback login server: an isolated root and namespace (every host of one test attaches to one
// service), the login server with a small user table, and the hosts and service stopped at the end.
//
// Users: alice and bob are friends; carol is a friend of nobody (her friend requests reach alice).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "link/client_link.h"
#include "link/link_testing.h"
#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/messenger/login_server.h"
#include "testpeers/messenger/presence_board.h"

namespace qtest {

inline constexpr const char* kAlicePassport = "QS12:test:0:1:alice-ticket";
inline constexpr const char* kBobPassport = "QS12:test:0:2:bob-ticket";

class HostTest : public IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        ::setenv("QUOR_CLIENT_SLICE_MS", "300", 1);
        auto table = qmsg::UserTable::Parse(
            qmsg::UserLine(1, "alice", "s1", "pw-a", "Alice") + qmsg::UserLine(2, "bob", "s2", "pw-b", "Bob") +
            qmsg::UserLine(3, "carol", "s3", "pw-c", "Carol") + "friends alice bob\n" +
            qmsg::PassportLine("alice", "ps", kAlicePassport) + qmsg::PassportLine("bob", "pb", kBobPassport));
        ASSERT_TRUE(table);
        server_ = std::make_unique<qmsg::LoginServer>(*table, plat::LoopbackIpv4(), 4000, &presence_);
        server_->SetLog("login", [this](const std::string& line) {
            const std::lock_guard hold(logMutex_);
            serverLog_.push_back(line);
        });
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        hosts_.clear();
        for (uint32_t pid : stopped_) ::kill(pid_t(pid), SIGKILL);
        for (const char* passport : {kAlicePassport, kBobPassport})
            if (auto link = Open(passport)) ::kill(pid_t(link->servicePid()), SIGKILL);
        server_.reset();
        ::unsetenv("QUOR_QUORHOST");
        ::unsetenv("QUOR_CLIENT_SLICE_MS");
        IsolatedTest::TearDown();
    }

    std::string Servers() const { return "servers=1:127.0.0.1:" + std::to_string(server_->Port()); }
    static std::string Passport() { return std::string("passport=") + kAlicePassport; }

    // A host named `name` in its lines, running `steps`; it lives until the test ends.
    HelperProcess& Host(std::vector<std::string> steps, const std::string& name = "alice") {
        steps.insert(steps.begin(), {QUORLINK_PATH, name});
        hosts_.push_back(std::make_unique<HelperProcess>(HelperProcess::StartProgram(QUOR_HOST_PATH, steps)));
        return *hosts_.back();
    }

    // The block of the running service of the passport's user, as a client sees it; null when none runs.
    static std::unique_ptr<ClientLink> Open(const char* passport = kAlicePassport) {
        return ClientLink::Open(CZTClientObject::PassportDomain(plat::Widen(passport))).link;
    }

    // Whether the login server logged a line that holds `text` (its connections, logins and refusals).
    bool ServerSaid(const std::string& text) const {
        const std::lock_guard hold(logMutex_);
        for (const std::string& line : serverLog_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Whether the login server has the user online.
    bool OnlineAtServer(const std::string& loginId) const {
        const qmsg::MessengerUser* user = server_->Table().FindByLogin(loginId);
        return user && presence_.IsOnline(server_->Table().IndexOf(*user));
    }

    mutable std::mutex logMutex_;  // these three before the server, which writes them
    std::vector<std::string> serverLog_;
    qmsg::PresenceBoard presence_;
    std::unique_ptr<qmsg::LoginServer> server_;
    std::vector<std::unique_ptr<HelperProcess>> hosts_;
    std::vector<uint32_t> stopped_;  // processes a test stopped, killed at the end
};

}  // namespace qtest
