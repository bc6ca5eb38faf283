/*
 * Checks the launcher's addresses as whole strings, so a wrong scheme, host, path or language
 * parameter fails the comparison. The first tests pass fixed hosts straight to the address
 * functions and vary the language code, the missing selection and the mode. The last one starts a
 * step earlier, reading the hosts from a fake profile store, and then tries the host rule itself
 * on good and bad samples.
 */
#include "launcher/launcher_sites.h"

#include <gtest/gtest.h>

#include "launcher/fake_services.h"
#include "launcher/language_settings.h"

namespace {

LauncherSites Sites() {
    LauncherSites s;
    s.gameSiteHost = "game.test";
    s.signUpSiteHost = "sign.test";
    s.makerSiteHost = "maker.test";
    s.versionServiceHost = "127.0.0.1:8080";
    return s;
}

// From the system's language to the code and on to the three addresses.
TEST(LauncherSites, SystemLanguageToEveryAddress) {
    // The three addresses do not share one language rule. For 0x0410 the banner asks for "it",
    // while the home page and the sign-up page fall back to English; only German and Turkish keep
    // their own language in all three.
    struct Case {
        uint16_t langId;
        const char* banner;
        const char* home;
        const char* signUp;
    } cases[] = {
        {0x0407, "https://game.test/launcher/bannerPrevious?lang=de", "https://game.test/?lang=de",
         "https://sign.test/sign/signup?language=de-DE&site_code=halvorn-v"},
        {0x041F, "https://game.test/launcher/bannerPrevious?lang=tr", "https://game.test/?lang=tr",
         "https://sign.test/sign/signup?language=tr-TR&site_code=halvorn-v"},
        {0x0410, "https://game.test/launcher/bannerPrevious?lang=it", "https://game.test/?lang=en",
         "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v"},
        {0x0415, "https://game.test/launcher/bannerPrevious?lang=pl", "https://game.test/?lang=en",
         "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v"},
        {0x0412, "https://game.test/launcher/bannerPrevious?lang=en", "https://game.test/?lang=en",
         "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v"},
        {0x0804, "https://game.test/launcher/bannerPrevious?lang=en", "https://game.test/?lang=en",
         "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v"},
        {0x0409, "https://game.test/launcher/bannerPrevious?lang=en", "https://game.test/?lang=en",
         "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v"},
    };
    for (const auto& c : cases) {
        // A named string, since the home and sign-up functions take a pointer to the code and the
        // failure output prints it.
        const std::string code = SystemLanguageCodeFor(c.langId);
        EXPECT_EQ(BannerAddress(Sites(), code, false), c.banner) << code;
        EXPECT_EQ(GetHomePageUrl(Sites(), &code), c.home) << code;
        EXPECT_EQ(GetSignUpUrl(Sites(), &code), c.signUp) << code;
    }
}

// An unknown code ends differently by page: "tur" gives the English home page but a blank banner.
// "JPN" is known to the banner table and gets English there, so a blank banner means no entry
// rather than no translation.
TEST(LauncherSites, CodesCompareCaseSensitively) {
    const std::string tur = "tur", jpn = "JPN", fra = "FRA";
    EXPECT_EQ(GetHomePageUrl(Sites(), &tur), "https://game.test/?lang=en");
    EXPECT_EQ(BannerAddress(Sites(), tur, false), kBlankPage);  // not in the table
    EXPECT_EQ(BannerAddress(Sites(), jpn, false), "https://game.test/launcher/bannerPrevious?lang=en");
    EXPECT_EQ(BannerAddress(Sites(), fra, false), kBlankPage);
    EXPECT_EQ(BannerAddress(Sites(), fra, false), kBlankPage);  // kept as an empty address
    EXPECT_EQ(GetHomePageUrl(Sites(), nullptr), "https://game.test/?lang=en");
    EXPECT_EQ(GetSignUpUrl(Sites(), nullptr), "https://sign.test/sign/signup?language=en-US&site_code=halvorn-v");
}

TEST(LauncherSites, BqlModeAlwaysShowsTheMakersPage) {
    for (const char* code : {"ENG", "DEU", "TUR", "xyz"})
        EXPECT_EQ(BannerAddress(Sites(), code, true), "http://maker.test/game/Launcher.aspx?Lang=en") << code;
}

TEST(LauncherSites, HostsAreSettingsThatCanOnlyNameAHost) {
    qlaunch::CallLog log;
    qlaunch::FakeProfiles profiles(log);
    // The path in the key must equal the one ReadLauncherSites builds from the folder "/g";
    // otherwise the fake holds no value for it and the defaults would come back.
    const auto set = [&](const char* key, const char* value) {
        profiles.values[qlaunch::FakeProfiles::Key("/g/Connect.cfg", "Settings", key)] = value;
    };
    set("VersionServiceHost", "127.0.0.1:45123");
    set("GameSiteHost", "evil.test/path?x=");  // refused: the default stays
    set("SignUpSiteHost", "[::1]:8443");
    set("MakerSiteHost", "");
    const LauncherSites sites = ReadLauncherSites(profiles, "/g");
    EXPECT_EQ(VersionCheckUrl(sites), "http://127.0.0.1:45123/dorvane/client_version_check");
    EXPECT_EQ(sites.gameSiteHost, kDefaultGameSiteHost);
    EXPECT_EQ(sites.signUpSiteHost, "[::1]:8443");
    EXPECT_EQ(sites.makerSiteHost, kDefaultMakerSiteHost);

    for (const char* good : {"a.b-c.example", "host:1", "10.0.0.1:65535", "[fe80::1]"}) EXPECT_TRUE(IsPlainHost(good)) << good;
    // A colon needs one to five digits after it and a host before it, so "host:", "host:123456"
    // and ":80" fail; brackets must be closed and not empty.
    for (const char* bad : {"", "a b", "user@host", "host:", "host:123456", "host:x", "a/b", "[::1", "[]", ":80", "h\n"})
        EXPECT_FALSE(IsPlainHost(bad)) << bad;
}

}  // namespace
