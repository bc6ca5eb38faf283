// The host's auth calls through libQuorlink.so's exports, from a host program of its own, against
// the loopback auth server that the library finds in "quorlink.ini" of the region folder.
#include <gtest/gtest.h>

#include <string>

#include "config/path_utils.h"
#include "link/link_testing.h"
#include "platform/file_io.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"
#include "testpeers/auth_server.h"

namespace {

using qtest::Says;

class QuorlinkAuthTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        ASSERT_TRUE(server.Start());
        server.AddUser(u"alice", u"pw");
        std::u16string folder;
        ASSERT_TRUE(GetRegionFolder(folder, true));
        const std::string ini =
            "[Settings]\r\nServerIp=127.0.0.1\r\nServerPort=" + std::to_string(server.Port()) + "\r\n";
        ASSERT_TRUE(plat::WriteFileAtomic(plat::Narrow(folder) + "/quorlink.ini", ini.data(), ini.size()));
    }
    void TearDown() override {
        server.Stop();
        IsolatedTest::TearDown();
    }

    qpeer::AuthServer server;
};

TEST_F(QuorlinkAuthTest, ASignInThroughTheExportsFollowsTheServersAnswer) {
    auto host = qtest::HelperProcess::StartProgram(
        QUORLINK_HOST_PATH, {QUORLINK_PATH, "auth=alice=pw", "init=3", "auth=alice=wrong", "auth=alice=pw", "auth-logout"});
    ASSERT_TRUE(Says(host, "done", 30000)) << host.Output();
    const std::string out = host.Output();
    // Before initialization the gate answers; then a wrong password, a right one and the sign-out.
    const std::string expected = "call 0x110F ret=1 result=0 auth=20000\n"
                                 "call 0x1111 ret=1 result=1\n"
                                 "call 0x110F ret=1 result=0 auth=20006\n"
                                 "call 0x110F ret=1 result=1 auth=0\n"
                                 "call 0x1110 ret=1 result=1\n";
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // The server saw the two sign-ins with the passwords the host gave, and the sign-out.
    int signIns = 0, signOuts = 0;
    for (const auto& r : server.Requests()) {
        if (r.code == 51) ++signIns;
        if (r.code == 53) ++signOuts;
    }
    EXPECT_EQ(signIns, 2);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(host.Wait(10000), 0) << host.Output();
}

}  // namespace
