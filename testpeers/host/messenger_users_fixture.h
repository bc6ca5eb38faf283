// The fixture of the end-to-end tests of chat rooms, channels, guild presence, whiteboards and
// notes: the users' hosts of user_hosts_fixture.h against every role of quor-servers (login,
// session, stat, channel) started in-process from a user table file that quor-user-table writes:
// alice, bob and carol, alice a friend of both, alice and bob the members of guild 5 "Knights" of
// the hosts' game (they initialize for game 1, which the library makes 0x10001 in the default
// locale). The steps of different hosts meet through flag files in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/testing/helper_process.h"
#include "testpeers/host/user_hosts_fixture.h"
#include "testpeers/messenger/server_set.h"

namespace qtest {

class MessengerUsersTest : public UserHostsTest {
protected:
    static constexpr uint64_t kGuild = 5;
    static constexpr uint32_t kGame = 0x10001;

    void SetUp() override {
        UserHostsTest::SetUp();
        // Written as a user writes it, by quor-user-table.
        auto writer = HelperProcess::StartProgram(
            QUOR_USER_TABLE_PATH,
            {root() + "/users.txt", "user=1,alice,pw-a,Alice", "user=2,bob,pw-b,Bob", "user=3,carol,pw-c,Carol",
             "friends=alice,bob", "friends=alice,carol", "guild=5," + std::to_string(kGame) + ",Knights,alice,bob",
             std::string("passport=alice,") + kUserPassports[0], std::string("passport=bob,") + kUserPassports[1],
             std::string("passport=carol,") + kUserPassports[2]});
        ASSERT_EQ(writer.Wait(kLongMs), 0) << writer.Output();
        std::string error;
        const auto config = qmsg::ServerConfig::Parse("users users.txt\n", root(), &error);
        ASSERT_TRUE(config) << error;
        ASSERT_TRUE(servers_.Start(*config, &error)) << error;
        loginPort_ = servers_.LoginPort();
    }
    void TearDown() override {
        StopHostsAndServices();
        servers_.Stop();
        UserHostsTest::TearDown();
    }

    // The session server, as the room steps name it.
    std::string SessionServer() const { return "127.0.0.1:" + std::to_string(servers_.SessionPort()); }

    using UserHostsTest::UserHost;
    // The user's host that initializes for game 1 with `flags`, registers a window, names the login,
    // stat and channel servers, logs in with its passport, lists its friends and runs `steps`.
    HelperProcess& UserHost(int user, const std::string& flags, const std::vector<std::string>& steps) {
        return UserHostRunning(user, Join({"init=1=" + flags, "window", Servers(),
                                           std::string("passport=") + kUserPassports[user], "wait=online=30000",
                                           "friends"},
                                          steps));
    }
    static bool Says(const std::string& output, const std::string& line) {
        return output.find(line) != std::string::npos;
    }
    static std::size_t Occurrences(const std::string& output, const std::string& part) {
        std::size_t count = 0;
        for (auto at = output.find(part); at != std::string::npos; at = output.find(part, at + 1)) ++count;
        return count;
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
    uint16_t channelPort_ = 0;  // the channel server the hosts name; 0: quor-servers' own

    // The step that names the login, stat and channel servers.
    std::string Servers() const {
        const auto at = [](int kind, uint16_t port) {
            return std::to_string(kind) + ":127.0.0.1:" + std::to_string(port);
        };
        return "servers=" + at(1, servers_.LoginPort()) + "," + at(3, servers_.StatPort()) + "," +
               at(6, channelPort_ ? channelPort_ : servers_.ChannelPort());
    }
};

}  // namespace qtest
