/*
 * Builds the launcher's web addresses from configured host names and a language code.
 * ReadLauncherSites takes over a host only if IsPlainHost accepts it, and the other functions join
 * scheme, host and path without checking again. The banner paths sit in one table for the whole
 * process, guarded by a mutex.
 */
#include "launcher/launcher_sites.h"

#include <cctype>
#include <map>
#include <mutex>

#include "launcher/startup.h"

namespace {

// Characters such as '/', '@' and '_' are refused, so a host cannot bring a path or user part into
// the address.
bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The banner pages by code, built on first use; codes met later are kept with an empty address.
class LauncherUrlTable {
public:
    static LauncherUrlTable& Instance() {
        static LauncherUrlTable table;
        return table;
    }

    std::string Find(std::string_view code) {
        // Even a lookup may insert, so it needs the lock; the result is a copy made while the lock
        // is held.
        std::lock_guard lock(mutex_);
        // A known code keeps its path. An unlisted one such as FRA is added with an empty path,
        // which BannerAddress turns into the blank page.
        return paths_.try_emplace(std::string(code)).first->second;
    }

private:
    LauncherUrlTable()
        : paths_{{"ENG", "/launcher/bannerPrevious?lang=en"}, {"TUR", "/launcher/bannerPrevious?lang=tr"},
                 {"DEU", "/launcher/bannerPrevious?lang=de"}, {"ITA", "/launcher/bannerPrevious?lang=it"},
                 {"POL", "/launcher/bannerPrevious?lang=pl"}, {"KOR", "/launcher/bannerPrevious?lang=en"},
                 {"CHN", "/launcher/bannerPrevious?lang=en"}, {"JPN", "/launcher/bannerPrevious?lang=en"}} {}

    std::mutex mutex_;
    std::map<std::string, std::string> paths_;
};

// A null code equals nothing, so callers end up with their English default.
bool Is(const std::string* code, std::string_view value) { return code && *code == value; }

}  // namespace

bool IsPlainHost(std::string_view host) {
    std::string_view name = host, port;
    if (host.starts_with("[")) {
        // For "[::1]:80" the bracket closes at 4, the characters checked are "::1" and the port
        // part is ":80". Empty brackets close at 1 and are refused.
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        // The cast is needed because isxdigit is undefined for negative char values.
        for (char c : host.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        name = {};
        port = host.substr(close + 1);
        if (!port.empty() && !port.starts_with(":")) return false;
    } else {
        // Splits at the first colon, so an IPv6 address without brackets fails: "::1" has an empty
        // name.
        const std::size_t colon = host.find(':');
        name = host.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view{} : host.substr(colon);
        if (name.empty()) return false;
        for (char c : name)
            if (!IsHostChar(c)) return false;
    }
    if (!port.empty()) {
        // Drops the colon and then wants one to five digits, so "host:" is refused.
        port.remove_prefix(1);
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (c < '0' || c > '9') return false;
    }
    return true;
}

LauncherSites ReadLauncherSites(ProfileStore& profiles, const std::string& folder) {
    LauncherSites sites;
    const std::string path = PathInFolder(folder, kConnectConfigFile);
    const auto read = [&](std::string_view key, std::string& into) {
        const std::string value = profiles.GetString("Settings", key, "", 256, path);
        // A missing key reads as empty, which IsPlainHost refuses, so the host already in sites
        // stays.
        if (IsPlainHost(value)) into = value;
    };
    read("VersionServiceHost", sites.versionServiceHost);
    read("GameSiteHost", sites.gameSiteHost);
    read("SignUpSiteHost", sites.signUpSiteHost);
    read("MakerSiteHost", sites.makerSiteHost);
    return sites;
}

std::string VersionCheckUrl(const LauncherSites& sites) {
    // An empty result means that there is no address to ask.
    if (sites.versionServiceHost.empty()) return {};
    return "http://" + sites.versionServiceHost + kVersionCheckPath;
}

std::string BannerAddress(const LauncherSites& sites, std::string_view code, bool bqlMode) {
    // This mode ignores the language code and uses another host.
    if (bqlMode) return "http://" + sites.makerSiteHost + "/game/Launcher.aspx?Lang=en";
    const std::string path = LauncherUrlTable::Instance().Find(code);
    return path.empty() ? std::string(kBlankPage) : "https://" + sites.gameSiteHost + path;
}

std::string GetHomePageUrl(const LauncherSites& sites, const std::string* code) {
    // Only TUR and DEU have their own value; ITA, for instance, gets "en" here although its banner
    // is Italian.
    const char* lang = Is(code, "TUR") ? "tr" : Is(code, "DEU") ? "de" : "en";
    return "https://" + sites.gameSiteHost + "/?lang=" + lang;
}

std::string GetSignUpUrl(const LauncherSites& sites, const std::string* code) {
    // The same choice as for the home page, but with the region added.
    const char* lang = Is(code, "TUR") ? "tr-TR" : Is(code, "DEU") ? "de-DE" : "en-US";
    return "https://" + sites.signUpSiteHost + "/sign/signup?language=" + lang + "&site_code=halvorn-v";
}
