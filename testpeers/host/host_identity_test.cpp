// A game identity through the whole road: the host's login of one of its characters goes through
// the library and Quorhost to the login server, and its logout is refused by the service, which
// knows only the identities the server listed.
#include <gtest/gtest.h>

#include <string>

#include "testpeers/host/host_test_fixture.h"

namespace {

using HostIdentityTest = qtest::HostTest;

constexpr const char* kGameWithoutCharacterLink = "init=61441";  // game 0x1F001

TEST_F(HostIdentityTest, ALoginOfAGameIdentityReachesTheServerAndAnUnlistedOneCannotLogOut) {
    auto& host = Host({kGameWithoutCharacterLink, "window", "identity=Knight=4", Servers(), Passport(), "wait=online",
                       "identity=Knight=4", "identity=Knight=4", "identity-logout", "logout"});
    // The early identity login is refused on purpose, so the host ends with 1 and names it.
    ASSERT_EQ(host.Wait(60000), 1) << host.Output();
    const std::string out = host.Output();
    EXPECT_NE(out.find("alice: done, with a failed step: log in the game identity Knight (0x1103): result 0\n"),
              std::string::npos)
        << out;
    // Before the messenger is online the library keeps it to itself.
    const std::size_t early = out.find("alice: log in the game identity Knight (0x1103): result 0");
    const std::size_t online = out.find("alice: logged in (event 0x1001", early);
    const std::size_t login = out.find("alice: log in the game identity Knight (0x1103): result 1", online);
    EXPECT_NE(early, std::string::npos) << out;
    EXPECT_NE(online, std::string::npos) << out;
    EXPECT_NE(login, std::string::npos) << out;
    EXPECT_NE(out.find("alice: log out the game identity (0x1104): result 0", login), std::string::npos) << out;
}

}  // namespace
