// The splash on a real (virtual) display: it appears with its picture and ends on the service's reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "launcher/ui/virtual_display_testing.h"
#include "platform/file_io.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "testpeers/version_service.h"

namespace {

class SplashSmoke : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (!qtest::VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display_.Start().empty()) << "Xvfb did not start";
    }

private:
    qtest::VirtualDisplay display_;
};

TEST_F(SplashSmoke, AppearsAndEndsOnTheServicesReply) {
    qpeer::VersionService service;
    service.AnswerUpToDateAfterRelease();
    const std::string shot = std::string(QUOR_SPLASH_SHOT_DIR) + "/splash_smoke.png";
    plat::RemoveFile(shot);

    auto splash = qtest::HelperProcess::Start("splash_smoke", {service.Url(), shot});
    ASSERT_TRUE(splash.started());
    // The check is under way (its request is held) and the splash has been photographed.
    ASSERT_TRUE(service.WaitForStalled(1, std::chrono::seconds(60))) << splash.Output();
    ASSERT_TRUE(qtest::WaitUntil([&] { return plat::FileExists(shot); }, 60000)) << splash.Output();
    EXPECT_EQ(splash.Wait(0), std::nullopt);  // still up while the reply is held
    service.ReleaseStalls();

    ASSERT_EQ(splash.Wait(60000), 0) << splash.Output();
    const std::string out = splash.Output();
    EXPECT_NE(out.find("picture shown"), std::string::npos) << out;
    EXPECT_NE(out.find("result=1"), std::string::npos) << out;
    EXPECT_EQ(service.Requests().size(), 1u);
}

}  // namespace
