// Halvorn as it ships, on a virtual display: the real bridge libQuorplay.so over the real
// libQuorlink.so (the service program set beside them), the loopback version service, and an install
// folder with the stand-in game manager beside the launcher and the stand-in game. A user's click
// comes through xdotool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/ui/virtual_display_testing.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/known_folders.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "testpeers/fake_program.h"
#include "testpeers/fake_tpv.h"
#include "testpeers/version_service.h"

namespace {

using qpeer::VersionServiceReply;

constexpr char kXdotool[] = "/usr/bin/xdotool";
constexpr char kTitle[] = "^Halvorn Vesped$";  // the splash and the main window alike
// Inside the main window's start button (launcher/main_window_layout.h).
constexpr int kStartX = 632, kStartY = 463;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// xdotool's output, or nothing when it fails (as a search that finds nothing does).
std::optional<std::string> Xdo(const std::vector<std::string>& args) {
    qtest::HelperProcess xdo = qtest::HelperProcess::StartProgram(kXdotool, args);
    if (xdo.Wait(10000) != 0) return std::nullopt;
    return xdo.Output();
}

// The visible window of the title with the main window's size (727 x 486), "" when there is none.
std::string MainWindow() {
    const std::string ids = Xdo({"search", "--onlyvisible", "--name", kTitle}).value_or("");
    for (std::size_t at = 0, end; (end = ids.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string id = ids.substr(at, end - at);
        const std::string shape = Xdo({"getwindowgeometry", "--shell", id}).value_or("");
        if (Has(shape, "WIDTH=727\n") && Has(shape, "HEIGHT=486\n")) return id;
    }
    return {};
}

class HalvornEndToEnd : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (!qtest::VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed: Halvorn's start-up is not run";
        if (!plat::FileExists(kXdotool)) GTEST_SKIP() << "xdotool is not installed: no click can reach Halvorn";
        ASSERT_FALSE(display_.Start().empty()) << "Xvfb did not start";
        previous_ = plat::CurrentFolder();
        ASSERT_TRUE(plat::SetCurrentFolder(root()));
        for (const auto& [name, value] : kEnvironment) ::setenv(name, value, 1);
        halvornPath_ = root() + "/Halvorn";
        records_ = root() + "/records";
        tpvRecord_ = root() + "/tpv.record";
        ASSERT_TRUE(plat::MakeFolders(records_));
        ::setenv(qpeer::kFakeRecordDirVariable, records_.c_str(), 1);
        ::setenv(qpeer::kFakeTpvRecordVariable, tpvRecord_.c_str(), 1);

        // The install folder: the launcher (a link to the built one, so that this is its folder),
        // the game manager beside it, the settings with the version service's address (and the
        // sites' on a closed loopback port, so the banner asks nothing off this machine), the
        // languages, the game and its registration program.
        std::error_code linked;
        std::filesystem::create_hard_link(QUOR_HALVORN_PATH, halvornPath_, linked);
        if (linked) std::filesystem::copy_file(QUOR_HALVORN_PATH, halvornPath_);
        ASSERT_EQ(::symlink(qtest::HelperPath("fake_tpv").c_str(), (root() + "/TPV").c_str()), 0);
        ASSERT_TRUE(qtest::WriteFile(root() + "/Connect.cfg", "[Settings]\r\nVersionServiceHost=" + service_.Host() +
                                                           "\r\nGameSiteHost=127.0.0.1:1\r\nSignUpSiteHost=127.0.0.1:1"
                                                           "\r\nMakerSiteHost=127.0.0.1:1\r\n"));
        ASSERT_TRUE(plat::MakeFolders(root() + "/Language"));
        ASSERT_TRUE(qtest::WriteFile(root() + "/Language/Language.cfg", "[LanguageList]\r\nLanguageCode0=ENG\r\n"));
        ASSERT_TRUE(qtest::WriteFile(root() + "/Language/UserLanguage.cfg", "[Config]\r\nLanguageCode=ENG\r\n"));
        for (const auto& [name, helper] : {std::pair{"Engine", "fake_engine"}, {"DllRegister", "fake_dll_register"}})
            ASSERT_EQ(::symlink(qtest::HelperPath(helper).c_str(), (root() + "/" + name).c_str()), 0);
    }
    void TearDown() override {
        halvorn_.reset();
        for (const auto& [name, value] : kEnvironment) ::unsetenv(name);
        ::unsetenv(qpeer::kFakeRecordDirVariable);
        ::unsetenv(qpeer::kFakeTpvRecordVariable);
        if (!previous_.empty()) plat::SetCurrentFolder(previous_);
        IsolatedTest::TearDown();
    }

    void StartHalvorn(VersionServiceReply reply) {
        service_.Answer(reply);
        halvorn_.emplace(qtest::HelperProcess::StartProgram(halvornPath_, {"/BrastelPP:pp1", "/Server:7"}));
    }

    // The main window's id once it shows; "" (the reason recorded) when Halvorn ends or shows an error.
    std::string AwaitMainWindow() {
        std::string id;
        qtest::WaitUntil([&] {
            id = MainWindow();
            return !id.empty() || halvorn_->Wait(0) || Xdo({"search", "--onlyvisible", "--name", "^Error$"});
        }, 90000);
        if (id.empty()) ADD_FAILURE() << "no main window; Halvorn said: " << halvorn_->Output();
        return id;
    }

    // The first visible error box, waited for; "" when none shows before Halvorn ends.
    std::string AwaitErrorBox() {
        std::string id;
        qtest::WaitUntil([&] {
            const std::string ids = Xdo({"search", "--onlyvisible", "--name", "^Error$"}).value_or("");
            id = ids.substr(0, ids.find('\n'));
            return !id.empty() || halvorn_->Wait(0);
        }, 90000);
        return id;
    }

    static void Click(const std::string& window, int x, int y) {
        EXPECT_TRUE(Xdo({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}))
            << "xdotool could not click";
    }

    // Closes the first error box once it shows; Halvorn's exit code then (-1, a failure, without a box).
    int CloseErrorBoxAndAwaitExit() {
        const std::string box = AwaitErrorBox();
        if (box.empty()) {
            ADD_FAILURE() << "no error box; Halvorn said: " << halvorn_->Output();
            return -1;
        }
        EXPECT_TRUE(Xdo({"windowfocus", "--sync", box, "key", "Escape"})) << "xdotool could not close the box";
        return HalvornExit();
    }

    int HalvornExit() {
        const auto code = halvorn_->Wait(60000);
        EXPECT_TRUE(code.has_value()) << "Halvorn still runs: " << halvorn_->Output();
        return code.value_or(-1);
    }

    qpeer::VersionService service_;
    std::optional<qtest::HelperProcess> halvorn_;
    std::string halvornPath_, records_, tpvRecord_;

private:
    static constexpr std::pair<const char*, const char*> kEnvironment[] = {
        {"LD_LIBRARY_PATH", QUORPLAY_DIR},
        {"QUOR_QUORLINK", QUORLINK_PATH},
        {"QUOR_QUORHOST", QUORHOST_PATH},
        // The web view needs no graphics card and no accessibility bus here.
        {"GDK_BACKEND", "x11"},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"LIBGL_ALWAYS_SOFTWARE", "1"},
        {"NO_AT_BRIDGE", "1"},
    };
    qtest::VirtualDisplay display_;
    std::string previous_;
};

TEST_F(HalvornEndToEnd, UpToDateTheWindowAndStartLaunchTheGame) {
    StartHalvorn(VersionServiceReply::UpToDate);
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty());
    Click(window, kStartX, kStartY);
    EXPECT_EQ(HalvornExit(), 0) << halvorn_->Output();

    ASSERT_EQ(service_.Requests().size(), 1u);
    EXPECT_EQ(service_.Requests()[0].body, "service_code=hv_vesped&client_version=1905.05");
    // Halvorn does not wait for the game.
    ASSERT_TRUE(qtest::WaitUntil([&] { return qpeer::ReadFakeProgramRecord(records_, "Engine").found; }, 10000))
        << halvorn_->Output();
    const qpeer::FakeProgramRecord game = qpeer::ReadFakeProgramRecord(records_, "Engine");
    EXPECT_EQ(game.workingFolder, root());
    const std::vector<std::string> expected = {root() + "/Engine", "-windowtitle", "Halvorn", "-rez", "Engine.REZ",
                                               "-rez", "Game", "--lc=EN", "/BrastelPP:pp1", "/Server:7",
                                               "-Passport", "pp1", "-ServerCode", "7"};
    EXPECT_EQ(game.arguments, expected);
    EXPECT_EQ(qtest::ReadFile(records_ + "/order"), "DllRegister\nEngine\n");
}

TEST_F(HalvornEndToEnd, InMaintenanceStartDoesNothingAndEscapeEndsHalvorn) {
    StartHalvorn(VersionServiceReply::Maintenance);
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty());
    Click(window, kStartX, kStartY);
    // The click is taken before the key. A start would have closed the window, and Halvorn waits for
    // the registration program, which records itself first, before it starts the game.
    EXPECT_TRUE(Xdo({"windowfocus", "--sync", window, "key", "Escape"})) << "the window went at the click";
    EXPECT_EQ(HalvornExit(), 0) << halvorn_->Output();
    EXPECT_FALSE(plat::FileExists(records_ + "/order")) << qtest::ReadFile(records_ + "/order");
    EXPECT_FALSE(plat::FileExists(tpvRecord_));
}

TEST_F(HalvornEndToEnd, APatchGoesToTheGameManagerAndHalvornEnds) {
    StartHalvorn(VersionServiceReply::PatchNeeded);
    EXPECT_EQ(HalvornExit(), 0) << halvorn_->Output();
    ASSERT_TRUE(qtest::WaitUntil([&] { return plat::FileExists(tpvRecord_); }, 10000)) << halvorn_->Output();
    const qpeer::FakeTpvRecord tpv = qpeer::ReadFakeTpvRecord(tpvRecord_);
    ASSERT_TRUE(tpv.found);
    std::string arguments;
    for (const std::string& a : tpv.arguments) arguments += a + "\n";
    EXPECT_TRUE(Has(arguments, "-mode:patch\n")) << arguments;
    EXPECT_TRUE(Has(arguments, qpeer::kDefaultPatchUrl)) << arguments;
    EXPECT_FALSE(qpeer::ReadFakeProgramRecord(records_, "Engine").found);
}

TEST_F(HalvornEndToEnd, AVersionCheckThatFailsEndsWithItsOwnExitCode) {
    StartHalvorn(VersionServiceReply::WrongServiceCode);
    EXPECT_EQ(CloseErrorBoxAndAwaitExit(), 2) << halvorn_->Output();
    EXPECT_TRUE(MainWindow().empty());
}

// Without its settings file the launcher knows no version service: it asks no one (no query leaves
// the machine for a made-up host) and its box names the file.
TEST_F(HalvornEndToEnd, WithoutConnectCfgTheCheckAsksNoOneAndNamesTheFile) {
    ASSERT_TRUE(plat::RemoveFile(root() + "/Connect.cfg"));
    StartHalvorn(VersionServiceReply::UpToDate);
    EXPECT_EQ(CloseErrorBoxAndAwaitExit(), 2) << halvorn_->Output();
    EXPECT_TRUE(Has(halvorn_->Output(), "Error Code = no version service address is set / Missing: " + root() +
                                            "/Connect.cfg, whose [Settings] VersionServiceHost names the version "
                                            "service: no check was sent\n"))
        << halvorn_->Output();
    EXPECT_TRUE(service_.Requests().empty());
}

// Without its language list the launcher runs on with an empty language box, and a line says so.
TEST_F(HalvornEndToEnd, WithoutTheLanguageListTheWindowOpensAndALineSaysSo) {
    ASSERT_TRUE(plat::RemoveFile(root() + "/Language/Language.cfg"));
    StartHalvorn(VersionServiceReply::UpToDate);
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(Xdo({"windowfocus", "--sync", window, "key", "Escape"})) << "xdotool could not close the window";
    EXPECT_EQ(HalvornExit(), 0) << halvorn_->Output();
    EXPECT_TRUE(Has(halvorn_->Output(), "Halvorn: Missing: " + root() +
                                            "/Language/Language.cfg, so the language box offers no language"))
        << halvorn_->Output();
}

TEST_F(HalvornEndToEnd, AStartWithoutTheGameEndsWithItsOwnExitCodeAndSaysWhy) {
    ASSERT_TRUE(plat::RemoveFile(root() + "/Engine"));
    StartHalvorn(VersionServiceReply::UpToDate);
    const std::string window = AwaitMainWindow();
    ASSERT_FALSE(window.empty());
    Click(window, kStartX, kStartY);
    // The box names the missing program; the window ends once it is closed.
    EXPECT_EQ(CloseErrorBoxAndAwaitExit(), 3) << halvorn_->Output();
    EXPECT_TRUE(Has(halvorn_->Output(), "Error: The game did not start. Missing: the game's program " + root() +
                                            "/Engine\n"))
        << halvorn_->Output();
}

TEST_F(HalvornEndToEnd, AStartWithoutTheGameManagerNamesWhereItWasLookedFor) {
    ASSERT_TRUE(plat::RemoveFile(root() + "/TPV"));
    StartHalvorn(VersionServiceReply::UpToDate);
    EXPECT_EQ(CloseErrorBoxAndAwaitExit(), 1) << halvorn_->Output();
    EXPECT_TRUE(Has(halvorn_->Output(), "Error: Error to find TPV Module / Missing: the game manager's program TPV, "
                                        "looked for at " + root() + "/TPV and in the \"TPV\" folder of the shared "
                                        "folder\n"))
        << halvorn_->Output();
    EXPECT_TRUE(service_.Requests().empty()) << "the start-up stops before the version check";
}

}  // namespace
