// The fixture of the end-to-end tests between users, each with a quor-host on the real
// libQuorlink.so and a Quorhost of its own (own folder and object namespace), against every role of
// quor-servers (login, session, stat, channel) started in-process from a user table file that
// quor-user-table writes: alice, bob and carol, alice a friend of both, alice and bob the members of
// guild 5 "Knights" of the hosts' game (they initialize for game 1, which the library makes 0x10001
// in the default locale). The steps of different hosts meet through flag files in the test's folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "client/client_object.h"
#include "link/client_link.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "testpeers/messenger/server_set.h"

namespace qtest {

// Kills the Quorhost that a failed run left behind in the namespace (`own` + user) of each user.
inline void KillLeftServices(const std::string& own, std::span<const char* const> users) {
    for (const char* user : users) {
        ::setenv("QUOR_NAMESPACE", (own + user).c_str(), 1);
        if (auto link = ClientLink::Open(CZTClientObject::OnDemandDomain()).link)
            ::kill(pid_t(link->servicePid()), SIGKILL);
    }
    ::setenv("QUOR_NAMESPACE", own.c_str(), 1);
}

class MessengerUsersTest : public IsolatedTest {
protected:
    static constexpr int kLongMs = 60000;
    static constexpr const char* kUsers[] = {"alice", "bob", "carol"};
    static constexpr const char* kPassports[] = {"QS12:test:0:1:alice-ticket", "QS12:test:0:2:bob-ticket",
                                                 "QS12:test:0:3:carol-ticket"};
    static constexpr uint64_t kGuild = 5;
    static constexpr uint32_t kGame = 0x10001;

    void SetUp() override {
        IsolatedTest::SetUp();
        ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);
        ::setenv("QUOR_CLIENT_SLICE_MS", "300", 1);
        // Written as a user writes it, by quor-user-table.
        auto writer = HelperProcess::StartProgram(
            QUOR_USER_TABLE_PATH,
            {root() + "/users.txt", "user=1,alice,pw-a,Alice", "user=2,bob,pw-b,Bob", "user=3,carol,pw-c,Carol",
             "friends=alice,bob", "friends=alice,carol", "guild=5," + std::to_string(kGame) + ",Knights,alice,bob",
             std::string("passport=alice,") + kPassports[0], std::string("passport=bob,") + kPassports[1],
             std::string("passport=carol,") + kPassports[2]});
        ASSERT_EQ(writer.Wait(kLongMs), 0) << writer.Output();
        std::string error;
        const auto config = qmsg::ServerConfig::Parse("users users.txt\n", root(), &error);
        ASSERT_TRUE(config) << error;
        ASSERT_TRUE(servers_.Start(*config, &error)) << error;
    }
    void TearDown() override {
        hosts_.clear();
        KillLeftServices(objectNamespace(), kUsers);
        servers_.Stop();
        ::unsetenv("QUOR_QUORHOST");
        ::unsetenv("QUOR_CLIENT_SLICE_MS");
        IsolatedTest::TearDown();
    }

    std::string Flag(const std::string& name) const { return root() + "/" + name; }
    std::string WaitFile(const std::string& name) const {
        return "wait-file=" + Flag(name) + "=" + std::to_string(kLongMs);
    }
    std::string Touch(const std::string& name) const { return "touch=" + Flag(name); }
    // The session server, as the room steps name it.
    std::string SessionServer() const { return "127.0.0.1:" + std::to_string(servers_.SessionPort()); }

    // The user's host (0 alice, 1 bob, 2 carol) in a folder and namespace of its own: it
    // initializes for game 1 with `flags`, registers a window, names the login, stat and channel
    // servers, logs in with its passport, lists its friends and runs `steps`.
    HelperProcess& UserHost(int user, const std::string& flags, const std::vector<std::string>& steps) {
        const std::string name = kUsers[user];
        const std::string folder = root() + "/" + name;
        std::filesystem::create_directory(folder);
        std::vector<std::string> args = {"QUOR_ROOT=" + folder, "QUOR_NAMESPACE=" + objectNamespace() + name,
                                         QUOR_HOST_PATH, QUORLINK_PATH, name, "init=1=" + flags, "window",
                                         Servers(), std::string("passport=") + kPassports[user],
                                         "wait=online=30000", "friends"};
        args.insert(args.end(), steps.begin(), steps.end());
        hosts_.push_back(std::make_unique<HelperProcess>(HelperProcess::StartProgram("env", args)));
        return *hosts_.back();
    }
    static void ExpectDone(HelperProcess& host, const std::string& others = "") {
        EXPECT_EQ(host.Wait(kLongMs), 0) << host.Output() << others;
    }
    static bool Says(const std::string& output, const std::string& line) {
        return output.find(line) != std::string::npos;
    }
    static bool Matches(const std::string& output, const std::string& pattern) {
        return std::regex_search(output, std::regex(pattern));
    }
    // The first match of `pattern`'s group 1 in `output`; empty when none.
    static std::string Found(const std::string& output, const std::string& pattern) {
        std::smatch match;
        return std::regex_search(output, match, std::regex(pattern)) ? match[1].str() : std::string();
    }

    qmsg::ServerSet servers_;
    std::vector<std::unique_ptr<HelperProcess>> hosts_;

private:
    std::string Servers() const {
        const auto at = [](int kind, uint16_t port) {
            return std::to_string(kind) + ":127.0.0.1:" + std::to_string(port);
        };
        return "servers=" + at(1, servers_.LoginPort()) + "," + at(3, servers_.StatPort()) + "," +
               at(6, servers_.ChannelPort());
    }
};

}  // namespace qtest
