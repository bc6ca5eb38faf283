// The main window on a virtual display, with its banner site on a loopback HTTPS server whose
// certificate only this run trusts, and the fake game in its install folder: the banner, shape,
// hover, language change and the game start as a user sees them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "launcher/ui/virtual_display_testing.h"
#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/known_folders.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "testpeers/fake_program.h"
#include "launcher/ui/web_banner.h"
#include "testpeers/banner_site.h"

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MainWindowSmoke : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        if (!qtest::VirtualDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(display_.Start().empty()) << "Xvfb did not start";
        // The web view needs no graphics card and no accessibility bus here.
        ::setenv("GDK_BACKEND", "x11", 1);
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        records_ = root() + "/records";
        ASSERT_TRUE(plat::MakeFolders(records_));
        ::setenv(qpeer::kFakeRecordDirVariable, records_.c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : {"GDK_BACKEND", "WEBKIT_DISABLE_COMPOSITING_MODE", "LIBGL_ALWAYS_SOFTWARE", "NO_AT_BRIDGE",
                              qpeer::kFakeRecordDirVariable, kBannerCertificateVariable})
            ::unsetenv(v);
        IsolatedTest::TearDown();
    }
    // The install folder: settings pointing at the banner site, the language files, the fake game.
    void Install(const std::string& gameSite) {
        ASSERT_TRUE(qtest::WriteFile(root() + "/Connect.cfg", "[Settings]\r\nGameSiteHost=" + gameSite + "\r\n"));
        ASSERT_TRUE(plat::MakeFolders(root() + "/Language"));
        ASSERT_TRUE(qtest::WriteFile(root() + "/Language/Language.cfg",
                                     "[LanguageList]\r\nLanguageCode0=ENG\r\nLanguageCode1=DEU\r\nLanguageCode2=TUR\r\n"));
        ASSERT_TRUE(qtest::WriteFile(root() + "/Language/UserLanguage.cfg", "[Config]\r\nLanguageCode=ENG\r\n"));
        for (const auto& [name, helper] : {std::pair{"Engine", "fake_engine"}, {"DllRegister", "fake_dll_register"}})
            ASSERT_EQ(::symlink(qtest::HelperPath(helper).c_str(), (root() + "/" + name).c_str()), 0);
    }

    std::string records_;

private:
    qtest::VirtualDisplay display_;
};

TEST_F(MainWindowSmoke, BannerShapedHoverLanguageChangeAndStart) {
    qpeer::BannerSite site(root());
    Install(site.Host());
    // The banner checks the site's certificate as any other, trusting this one by the setting alone.
    ::setenv(kBannerCertificateVariable, site.CertificatePath().c_str(), 1);

    qtest::HelperProcess window =
        qtest::HelperProcess::Start("main_window_smoke", {qpeer::kBannerPageColour, QUOR_SPLASH_SHOT_DIR});
    ASSERT_TRUE(window.started());
    ASSERT_EQ(window.Wait(150000), 0) << window.Output();
    const std::string out = window.Output();
    EXPECT_TRUE(Has(out, "banner shown\n")) << out;
    EXPECT_FALSE(Has(out, "banner load failed")) << out;
    EXPECT_TRUE(Has(out, "shaped\n")) << out;
    EXPECT_TRUE(Has(out, "hover face\n")) << out;
    EXPECT_TRUE(Has(out, "language DEU\n")) << out;
    EXPECT_TRUE(Has(out, "no right button\n")) << out;
    EXPECT_TRUE(Has(out, "result=1\n")) << out;

    // The banner followed the language, with the page's path and query.
    std::vector<std::string> banners;
    for (const qpeer::HttpLoggedRequest& r : site.Requests())
        if (r.path == "/launcher/bannerPrevious") banners.push_back(r.target);
    EXPECT_EQ(banners, (std::vector<std::string>{"/launcher/bannerPrevious?lang=en", "/launcher/bannerPrevious?lang=de"}));
    EXPECT_TRUE(Has(qtest::ReadFile(root() + "/Language/UserLanguage.cfg"), "LanguageCode=DEU"));

    // The start button ran the registration program, then the game in German with the passport. The
    // launcher does not wait for the game, which may write its record after the window is gone.
    qpeer::FakeProgramRecord game;
    ASSERT_TRUE(qtest::WaitUntil(
        [&] {
            game = qpeer::ReadFakeProgramRecord(records_, "Engine");
            return game.found && Has(qtest::ReadFile(records_ + "/order"), "Engine\n");  // written last
        },
        30000))
        << out;
    EXPECT_EQ(game.workingFolder, root());
    const std::vector<std::string> expected = {root() + "/Engine", "-windowtitle", "Halvorn", "-rez", "Engine.REZ",
                                               "-rez", "Game", "--lc=DE", "/BrastelPP:pp1", "-Passport", "pp1"};
    EXPECT_EQ(game.arguments, expected);
    EXPECT_EQ(qtest::ReadFile(records_ + "/order"), "DllRegister\nEngine\n");
}

}  // namespace
