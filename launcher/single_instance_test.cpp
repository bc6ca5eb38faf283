// One launcher at a time across real processes: the mutexes live with their holders, so a launcher
// killed outright leaves nothing that blocks the next one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/startup.h"
#include "platform/find_files.h"
#include "platform/named.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"

namespace {

using qtest::HelperProcess;

// Polls the output gathered so far, so the text may arrive in pieces; false once the time limit
// passes without it.
bool WaitForOutput(const HelperProcess& p, const std::string& text) {
    return qtest::WaitUntil([&] { return p.Output().find(text) != std::string::npos; }, 20000);
}

// Runs each test with the isolated root as current folder, so a Connect.cfg written there is the
// one the launchers find.
class SingleInstance : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        previous_ = plat::CurrentFolder();
        ASSERT_TRUE(plat::SetCurrentFolder(root()));  // Connect.cfg is looked up in the current folder
    }
    void TearDown() override {
        // Leaves the root before the base class tears down, so the test process no longer stands
        // in it by then.
        plat::SetCurrentFolder(previous_);
        IsolatedTest::TearDown();
    }

private:
    std::string previous_;
};

TEST_F(SingleInstance, SecondLauncherIsRefusedUntilTheFirstDiesEvenByKill) {
    HelperProcess first = HelperProcess::Start("startup");
    // The first launcher must have passed its instance check before the second starts; otherwise
    // either of them could win.
    ASSERT_TRUE(WaitForOutput(first, "main window")) << first.Output();

    HelperProcess second = HelperProcess::Start("startup");
    ASSERT_EQ(second.Wait(20000), 1);
    EXPECT_NE(second.Output().find(kAlreadyRunningText), std::string::npos) << second.Output();
    EXPECT_EQ(second.Output().find("main window"), std::string::npos);

    first.Kill();
    // Kill alone does not show that the process is gone, and the mutex lasts as long as its
    // holder, so the third launcher starts only after this wait.
    ASSERT_TRUE(first.Wait(10000));
    HelperProcess third = HelperProcess::Start("startup");
    EXPECT_TRUE(WaitForOutput(third, "main window")) << third.Output();
}

// Both launchers are alive at once here, the same situation in which the test above sees the
// second one refused.
TEST_F(SingleInstance, MutexEnableZeroLetsAnyNumberRun) {
    ASSERT_TRUE(qtest::WriteFile(root() + "/Connect.cfg", "[MutexSetup]\r\nMutexEnable=0\r\n"));
    HelperProcess first = HelperProcess::Start("startup");
    ASSERT_TRUE(WaitForOutput(first, "main window")) << first.Output();
    HelperProcess second = HelperProcess::Start("startup");
    EXPECT_TRUE(WaitForOutput(second, "main window")) << second.Output();
}

TEST_F(SingleInstance, HalvornRefusesToStartWhileTheGameRuns) {
    // The game holds its mutex as long as it runs.
    auto game = plat::NamedMutex::CreateOrOpen(plat::Widen(kGameMutexName));
    // The mutex is opened but never locked: its existence is enough for the refusal. The local
    // keeps it open until the test ends, past Halvorn's exit.
    ASSERT_TRUE(game.object);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    HelperProcess halvorn = HelperProcess::StartProgram(QUOR_HALVORN_PATH);
    // Without a display the message goes to the standard error stream as "<caption>: <text>". Exit
    // code 1 rather than 4 shows that the start-up itself failed, not merely that no window could
    // be shown.
    ASSERT_EQ(halvorn.Wait(30000), 1) << halvorn.Output();
    EXPECT_NE(halvorn.Output().find(std::string("Error: ") + kAlreadyRunningText), std::string::npos)
        << halvorn.Output();
}

}  // namespace
