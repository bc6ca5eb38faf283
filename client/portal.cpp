/*
 * Turns page kinds, game codes, guild keys and redirect targets into web addresses, and finds
 * local folders and files. The page and login builders join a host constant with a path, append
 * the caller's values in decimal or through PercentEncode, and cut last so that the limit holds
 * for the whole address. ResolveLocalFileReference tries the folder from GetRegionFolder before
 * the temporary one. The functions work on their arguments and the config singletons; the one
 * result kept between calls is the root in GetPlugRootPath.
 */
#include "client/portal.h"

#include "client/client_object.h"
#include "client/own_data_cache.h"
#include "config/client_string.h"
#include "config/game_info.h"
#include "config/locale_manager.h"
#include "config/path_utils.h"
#include "infra/constants.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/path.h"
#include "platform/text.h"
#include "serial/events/message_events.h"

namespace {

namespace k = quor::constants;

constexpr uint32_t kNotesAfterLoginString = 82;
constexpr uint32_t kNotesUnavailableString = 83;

struct PortalPage {
    uint32_t kind;
    const char16_t* host;
    const char16_t* path;
};

// Rows 14 and 26 end in "=" because BuildPortalUrl appends the user number or the name there.
// Paths carry no leading slash, since Join puts one between host and path.
constexpr PortalPage kPages[] = {
    {8, k::kPortalUserPageHost, u"BQ/Page/Tarvo.aspx?URL=mypage/Personalinfo"},
    {9, k::kPortalHelpHost, u"BQ/Page/Tarvo.aspx?URL=Help/index"},
    {10, k::kPortalHelpHost, u"help/page/bq.aspx?url=faq/faq"},
    {11, k::kPortalMemberHost, u"join/join.aspx"},
    {14, k::kPortalUserPageHost, u"mypage/page/bqpop.aspx?url=member/profile&oidUser="},
    {15, k::kPortalUserPageHost, u"KR/info/agree1_popup.html"},
    {16, k::kPortalUserPageHost, u"KR/info/privacy_popup.html"},
    {17, k::kPortalMemberHost, u"find/findid.aspx"},
    {18, k::kPortalMemberHost, u"find/findpwd.aspx"},
    {22, k::kPortalUserPageSecureHost, u"mypage/page/bq.aspx?url=myinfomanage/changemyinfo"},
    {26, k::kPortalUserPageHost, u"mypage/page/bqpop.aspx?url=member/profile&strBrastelName="},
};

std::u16string Cut(std::u16string text, std::size_t units) {
    if (text.size() > units) text.resize(units);
    return text;
}

std::u16string Join(std::u16string_view host, std::u16string_view path) {
    std::u16string out(host);
    out += u'/';
    out += path;
    return out;
}

// A string that is not found goes out as an empty text, so the message is not built from a null
// pointer. The false limits delivery to the first registered window.
void TellFirstWindow(CZTClientObject& client, uint32_t stringId) {
    const char16_t* text = ClientString::CStringManagerImpl::GetInstance()->GetString(stringId);
    client.ForwardEvent(CZTServerMessageEvent(CZTMessageData(text ? text : u"")), false);
}

bool NameStaysInFolder(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (plat::IsPathSeparator(c)) return false;
    return true;
}

}  // namespace

int BuildPortalUrl(uint32_t pageKind, std::u16string& out, uint32_t userId, std::u16string_view name,
                   uint32_t& openFlag) {
    // Kinds 19 and 20 have no row in kPages, so they end with the main host and the flag at 1. A
    // flag that is already nonzero keeps its value.
    if (openFlag == 0 && (pageKind == 19 || pageKind == 20)) openFlag = 1;
    for (const PortalPage& page : kPages) {
        if (page.kind != pageKind) continue;
        std::u16string url = Join(page.host, page.path);
        if (pageKind == 14) url += plat::Widen(std::to_string(userId));
        // A name is a query value: escaped, so it cannot add parameters of its own.
        if (pageKind == 26) url += PercentEncode(name);
        out = Cut(std::move(url), kUrlUnits);
        return 1;
    }
    out = k::kPortalMainHost;
    return 1;
}

int GetGameHomeUrl(uint32_t gameCode, std::u16string& out) {
    const auto& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
    // An unknown code leaves before the output is touched, so the caller keeps its earlier text.
    if (!games.IsKnownGame(gameCode)) return 0;
    out = Cut(games.FindGame(gameCode).GetHomeUrl(), kUrlUnits);
    return 1;
}

int GetClubUrl(uint64_t guildKey, const CZTGuildListExInfo& guilds, std::u16string& out) {
    // Cleared first so that an empty text after the loop covers both cases that need the fallback:
    // no guild with this key, and a guild whose own address is empty.
    out.clear();
    for (const CZTGuildInfoEx& guild : guilds.guilds) {
        if (guild.guildKey != guildKey) continue;
        out = Cut(std::u16string(guild.longText.view()), kUrlUnits);
        break;
    }
    if (out.empty()) out = Join(k::kPortalClubHost, u"bqclub/club/");
    return 1;
}

std::u16string GuildMarkAddress(std::u16string_view storageHost, uint64_t guildKey) {
    // Example: for the key (77 << 32) | 0x0100000A the low half is 16777226, which is even, so the
    // address runs through Data01, 77, 1 (the top byte) and 16777226.jpg.
    const uint32_t low = static_cast<uint32_t>(guildKey);
    std::u16string url(storageHost);
    url += (low & 1) ? u"/Data02/" : u"/Data01/";
    url += k::kStorageExportFolder;
    url += u"/GuildMark/" + plat::Widen(std::to_string(guildKey >> 32)) + u"/" + plat::Widen(std::to_string(low >> 24)) +
           u"/" + plat::Widen(std::to_string(low)) + u".jpg";
    return url;
}

std::u16string GuildMarkFile(std::u16string_view folder, uint64_t guildKey) {
    std::u16string path(folder);
    // The signed cast shows in the name: a low half of 0xFFFFFFFF gives "-1.jpg", while values
    // below 0x80000000 read the same as in the address.
    const std::u16string name = plat::Widen(std::to_string(static_cast<int32_t>(guildKey))) + u".jpg";
    return plat::PathAppend(path, name) ? path : std::u16string();
}

std::u16string PercentEncode(std::u16string_view text) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string out;
    // The unsigned type keeps bytes from 0x80 up positive, so byte >> 4 stays a valid index into
    // kHex. A character of two UTF-8 bytes gives two escapes, as U+00E9 becomes %C3%A9.
    for (unsigned char byte : plat::Narrow(text)) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += static_cast<char16_t>(byte);
        } else {
            out += u'%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

int BuildLoginRedirectUrl(std::u16string_view target, std::u16string& out, uint32_t maskGameCode,
                          const PortalUser& user) {
    // The refusals return before the output is assigned, so a result of 0 leaves the caller's text
    // as it was.
    if (!user.signedIn || user.userKey == 0 || user.status == kOfflineStatus) return 0;
    if (target.empty()) return 0;
    const std::u16string escaped = PercentEncode(target);
    // The length is measured after escaping, where one unit can become three: 400 slashes make
    // 1200 units and are refused, because a shortened target would name another address.
    if (escaped.size() > kUrlUnits) return 0;
    std::u16string url = Join(k::kPortalLoginHost, u"login/page/loginmes.aspx?redirect=");
    url += escaped;
    url += u"&Passport=";
    url += PercentEncode(user.passport);
    url += u"&maskGameCode=";
    url += plat::Widen(std::to_string(static_cast<int32_t>(maskGameCode)));
    out = Cut(std::move(url), kUrlUnits);
    return 1;
}

// Sign-in is checked first, so a signed-out user is told to log in whatever the region offers.
int CheckNoteService(CZTClientObject& client, bool signedIn) {
    if (!signedIn) {
        TellFirstWindow(client, kNotesAfterLoginString);
        return 0;
    }
    if (CZTLocaleManager::GetInstance()->HasNoteService()) return 1;
    TellFirstWindow(client, kNotesUnavailableString);
    return 0;
}

std::u16string GetRegionFolder() {
    std::u16string folder;
    // This calls the overload that fills a string and reports success; it is not recursion.
    if (!GetRegionFolder(folder, false)) return std::u16string();
    return Cut(std::move(folder), kPathUnits);
}

std::u16string FindPlugRootPath() {
    std::u16string root;
    // A registry value is taken as the complete root, with nothing appended to it.
    if (ReadRegistryString(kPlugRegistryKey, u"RootPath", root)) return Cut(std::move(root), kPathUnits);
    if (!GetProgramFilesFolder(root, true) || !plat::PathAppend(root, u"Brastel") ||
        !plat::PathAppend(root, u"BrastelPlug"))
        return std::u16string();
    return root;
}

std::u16string GetPlugRootPath() {
    // Initialized on the first call, and by one thread even when several arrive together. An empty
    // answer is kept too, and later registry changes go unseen.
    static const std::u16string root = FindPlugRootPath();
    return root;
}

int ResolveLocalFileReference(std::u16string_view reference, std::u16string& out) {
    out.clear();
    const std::u16string_view prefix(kLocalFileReferencePrefix);
    if (reference.size() <= prefix.size() || reference.substr(0, prefix.size()) != prefix) return 0;
    // The name starts after the last colon, so "QSF:a:b:x.dat" gives "x.dat". The search cannot
    // fail, because the prefix checked above contains a colon.
    const std::u16string_view name = reference.substr(reference.rfind(u':') + 1);
    if (!NameStaysInFolder(name)) return 0;

    if (std::u16string region = GetRegionFolder(); !region.empty()) {
        out = region;
        if (plat::PathAppend(out, name) && plat::FileExists(plat::Narrow(out))) return 1;
    }
    const std::string temp = plat::KnownFolderPath(plat::KnownFolder::Temp);
    // The output still holds the region folder's path here if one was built.
    if (temp.empty()) return 0;
    out = plat::Widen(temp);
    if (!plat::PathAppend(out, name)) return 0;
    return plat::FileExists(plat::Narrow(out)) ? 1 : 0;
}
