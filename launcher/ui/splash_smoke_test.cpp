// The splash on a real (virtual) display: it appears with its picture and ends on the service's reply.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>

#include "platform/file_io.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/wait_until.h"
#include "testpeers/version_service.h"

namespace {

// A virtual display of its own, on a free display number, gone with the test.
class SplashSmoke : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (!plat::FileExists(kXvfb)) GTEST_SKIP() << "Xvfb is not installed";
        server_.emplace(qtest::HelperProcess::StartProgram(
            kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}));
        qtest::WaitUntil([&] { return server_->Output().find('\n') != std::string::npos; }, 30000);
        const std::string number = server_->Output().substr(0, server_->Output().find('\n'));
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("DISPLAY");
        server_.reset();
        IsolatedTest::TearDown();
    }

private:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    std::optional<qtest::HelperProcess> server_;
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
