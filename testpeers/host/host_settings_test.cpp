// The user's server-side settings through the whole road: a host changes them, the login server
// confirms, the service takes them in and tells the hosts, and the next login brings them back.
#include <gtest/gtest.h>

#include <string>

#include "testpeers/host/host_test_fixture.h"

namespace {

using HostSettingsTest = qtest::HostTest;

TEST_F(HostSettingsTest, AChangeIsConfirmedToldAndKeptForTheNextLogin) {
    auto& first = Host({"init=1", "window", Servers(), Passport(), "wait=online", "settings", "set-settings=1=0=2=0",
                        "wait=settings", "settings", "logout"});
    ASSERT_EQ(first.Wait(60000), 0) << first.Output();
    const std::string out = first.Output();
    const std::size_t before = out.find("alice: settings (0x2004): flags 0 0 0 0");
    const std::size_t change = out.find("alice: change the settings (0x2005): result 1");
    const std::size_t told = out.find("alice: refresh message of kind 4 (event 0x1009)", change);
    const std::size_t after = out.find("alice: settings (0x2004): flags 1 0 2 0", told);
    EXPECT_NE(before, std::string::npos) << out;
    EXPECT_LT(before, change) << out;
    EXPECT_NE(told, std::string::npos) << out;
    EXPECT_NE(after, std::string::npos) << out;

    // The logout lets the service end; the next login's record carries what the server kept.
    ASSERT_TRUE(qtest::Eventually([] { return !Open(); }, 20000)) << "the service did not end";
    auto& second = Host({"init=1", "window", Servers(), Passport(), "wait=online", "settings", "logout"});
    ASSERT_EQ(second.Wait(60000), 0) << second.Output();
    EXPECT_TRUE(qtest::Says(second, "alice: settings (0x2004): flags 1 0 2 0")) << second.Output();
}

}  // namespace
