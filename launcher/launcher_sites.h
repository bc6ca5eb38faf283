// The launcher's web addresses: the version service, the banner pages, the home page and the
// sign-up page. Their hosts are settings: "Connect.cfg" [Settings] VersionServiceHost, GameSiteHost,
// SignUpSiteHost and MakerSiteHost (a host name or address, optionally with ":port"), each with the
// default below when missing or not a plain host. The version service has no default: a made-up
// host would only send the machine's resolver a query off the machine, so without the setting the
// check asks no one.
//
// Banner addresses by language code (case-sensitive): ENG, TUR, DEU, ITA, POL their own language,
// KOR, CHN, JPN English, "-bql" mode always the maker's page; a code the table does not hold gets an
// empty address, which the browser shows as a blank page.
#pragma once

#include <string>
#include <string_view>

#include "launcher/services.h"

inline constexpr char kDefaultGameSiteHost[] = "www.halvorn.example";
inline constexpr char kDefaultSignUpSiteHost[] = "signup.halvorn.example";
inline constexpr char kDefaultMakerSiteHost[] = "game.quor.example";
inline constexpr char kVersionCheckPath[] = "/dorvane/client_version_check";
inline constexpr char kBlankPage[] = "about:blank";

struct LauncherSites {
    std::string versionServiceHost;                       // empty: not set
    std::string gameSiteHost = kDefaultGameSiteHost;      // publisher's game site (HTTPS)
    std::string signUpSiteHost = kDefaultSignUpSiteHost;  // publisher's sign-up site (HTTPS)
    std::string makerSiteHost = kDefaultMakerSiteHost;    // maker's game site (plain HTTP)
};

// A host setting that can only ever name a host: letters, digits, "-" and "." (or an IPv6 address in
// brackets), then an optional port.
bool IsPlainHost(std::string_view host);

// The hosts from "Connect.cfg" in `folder`.
LauncherSites ReadLauncherSites(ProfileStore& profiles, const std::string& folder);

// The version check's address; "" when no version service is set.
std::string VersionCheckUrl(const LauncherSites& sites);

// The address the banner shows for `code`; kBlankPage for a code without one.
std::string BannerAddress(const LauncherSites& sites, std::string_view code, bool bqlMode);

// Home page and sign-up page for the selected code (null: no selection).
std::string GetHomePageUrl(const LauncherSites& sites, const std::string* selectedCode);
std::string GetSignUpUrl(const LauncherSites& sites, const std::string* selectedCode);
