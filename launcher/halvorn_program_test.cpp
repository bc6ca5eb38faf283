// The real Halvorn against the fake bridge library, swapped in by the loader's search path: the
// start-up reaches the platform through the game-side API and stops where the bridge says so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "launcher/startup.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

namespace {

// What a launcher without windows still does, and how it ends.
constexpr char kNoWindowsTail[] =
    ": only the start-up's checks run (the install, the bridge, the game manager); no version check, window or "
    "game follows, and the launcher ends with 4\n";

class HalvornProgram : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        previous_ = plat::CurrentFolder();
        ASSERT_TRUE(plat::SetCurrentFolder(root()));
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        log_ = root() + "/bridge.log";
        ::setenv("QUOR_FAKE_BRIDGE_LOG", log_.c_str(), 1);
        ::setenv("QUOR_FAKE_BRIDGE_SUCCEED", "1", 1);
    }
    void TearDown() override {
        for (const char* v : {"LD_LIBRARY_PATH", "QUOR_FAKE_BRIDGE_LOG", "QUOR_FAKE_BRIDGE_SUCCEED",
                              "QUOR_FAKE_BRIDGE_TPV_INSTALLED"}) ::unsetenv(v);
        plat::SetCurrentFolder(previous_);
        IsolatedTest::TearDown();
    }
    std::string BridgeLog() const { return qtest::ReadFile(log_); }

private:
    std::string previous_;
    std::string log_;
};

TEST_F(HalvornProgram, StartUpPassesTheBridgeStepsOrStopsWhereTheBridgeFails) {
    const struct {
        const char* why;
        bool bridge;
        const char* installed;  // null: the check's reply as the fake gives it
        int exitCode;
        const char* message;  // null: none
    } cases[] = {
        // The start-up runs through; without a display its dialogs cannot, which the exit says.
        {"game manager installed", true, "1", 4, nullptr},
        // The launcher's own failure text, then the missing program and where it was looked for, on one line.
        {"game manager missing", true, nullptr, 1,
         "Error to find TPV Module / Missing: the game manager's program TPV, looked for at " QUOR_HALVORN_DIR
         "/TPV and in the \"TPV\" folder of the shared folder"},
        // The library and the loader's words follow the start-up's own text.
        {"no bridge library", false, "1", 1,
         "Error to Initialize TPV / libQuorplay.so: cannot open shared object file: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        plat::RemoveFile(root() + "/bridge.log");
        if (c.bridge) ::setenv("LD_LIBRARY_PATH", QUOR_FAKE_BRIDGE_DIR, 1);
        else ::unsetenv("LD_LIBRARY_PATH");
        if (c.installed) ::setenv("QUOR_FAKE_BRIDGE_TPV_INSTALLED", c.installed, 1);
        else ::unsetenv("QUOR_FAKE_BRIDGE_TPV_INSTALLED");

        qtest::HelperProcess halvorn = qtest::HelperProcess::StartProgram(QUOR_HALVORN_PATH);
        ASSERT_EQ(halvorn.Wait(30000), c.exitCode) << halvorn.Output();
        const std::string out = halvorn.Output(), log = BridgeLog();
        if (c.message) {
            // The whole message on one line of standard error, said once.
            const std::string line = std::string("Error: ") + c.message + "\n";
            EXPECT_NE(out.find(line), std::string::npos) << out;
            EXPECT_EQ(out.find("Error: ", out.find(line) + 1), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("Error"), std::string::npos) << out;
        }
        EXPECT_NE(out.find("Halvorn: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)" + std::string(kNoWindowsTail)),
                  std::string::npos)
            << out;
        if (!c.bridge) {
            EXPECT_EQ(log, "");
            continue;
        }
        // The patch option, then the locale and region (bridge export, then its call), then the
        // game-manager check.
        const std::size_t patch = log.find("SetPatchOption 0\n"), locale = log.find("SetLocaleAndRegion 768 600\n"),
                          check = log.find("Call 0x8017\n");
        EXPECT_NE(patch, std::string::npos) << log;
        EXPECT_NE(locale, std::string::npos) << log;
        EXPECT_NE(check, std::string::npos) << log;
        EXPECT_LT(patch, locale) << log;
        EXPECT_LT(locale, check) << log;
    }
}

// A display that is named but cannot be opened is told as such, with the name given, not as none.
TEST_F(HalvornProgram, ADisplayThatCannotBeOpenedIsNamedAndTheEndIsTold) {
    ::setenv("LD_LIBRARY_PATH", QUOR_FAKE_BRIDGE_DIR, 1);
    ::setenv("QUOR_FAKE_BRIDGE_TPV_INSTALLED", "1", 1);
    const std::string display = ":65431";  // no X server of this machine listens there
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    qtest::HelperProcess halvorn = qtest::HelperProcess::StartProgram(QUOR_HALVORN_PATH);
    const auto code = halvorn.Wait(30000);
    ::unsetenv("DISPLAY");
    ::unsetenv("GDK_BACKEND");
    ASSERT_EQ(code, 4) << halvorn.Output();
    EXPECT_NE(halvorn.Output().find("Halvorn: the display DISPLAY=" + display + " could not be opened" + kNoWindowsTail),
              std::string::npos)
        << halvorn.Output();
}

}  // namespace
