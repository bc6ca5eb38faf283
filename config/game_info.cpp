/*
 * Holds one record per game, built from the rows of GameTable, and looks games up by game code or
 * sub code. The manager keeps pointers to records that are made once, shared by its instances and
 * handed out as const. FindGame ends in a default record, so the calls built on it need no null
 * check. The server functions of a record work on its map of codes and names, and the tag
 * functions use them to read, remove or add a "[name]" prefix.
 */
#include "config/game_info.h"

#include <deque>

#include "infra/constants.h"

namespace GameInfo {
namespace {

// Server names compare without case: ASCII, Latin-1, Greek and Cyrillic capitals fold to small.
char16_t FoldCase(char16_t unit) {
    // In these ranges the small letter lies 0x20 higher, as U+0410 to U+0430. U+00D7 is the
    // multiplication sign and U+03A2 is unassigned, so both are left out.
    if ((unit >= u'A' && unit <= u'Z') || (unit >= 0x00C0 && unit <= 0x00DE && unit != 0x00D7) ||
        (unit >= 0x0391 && unit <= 0x03AB && unit != 0x03A2) || (unit >= 0x0410 && unit <= 0x042F)) {
        return static_cast<char16_t>(unit + 0x20);
    }
    // These Cyrillic capitals have their small letters 0x50 higher, as U+0401 to U+0451.
    if (unit >= 0x0400 && unit <= 0x040F) return static_cast<char16_t>(unit + 0x50);
    return unit;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so names of different length can't be equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// GetServerName returns a reference, so its "not found" answer needs an object that outlives the
// call.
const std::u16string& EmptyName() {
    static const std::u16string empty;
    return empty;
}

// The working buffer of a tag: 100 units, the last for the NUL.
constexpr size_t kTagBufferUnits = 100;

// A record built from one row of the table.
class CGameRow final : public CGameInfo {
public:
    explicit CGameRow(const GameRow& row)
        : CGameInfo(row.gameCode, row.defaultFlags, row.fullName, row.shortName, row.friendTitle, row.homeUrl,
                    *row.characterHost == u'\0'
                        ? std::u16string()
                        : std::u16string(u"http://") + row.characterHost + kCharacterLinkPath),
          rule_(row.rule) {
        for (const ServerEntry& server : row.servers) AddServer(server.code, server.name);
        SetSubCode(row.subCode);
        if (row.flags & GameRow::kSupported) SetSupported(true);
        if (row.flags & GameRow::kCharacter) SetCharacter();
        if (row.flags & GameRow::kChannelRooms) SetChannelRooms();
        if (row.flags & GameRow::kNoNameSuffix) ClearNameSuffix();
        if (row.flags & GameRow::kGameToken) SetGameToken();
    }
    ~CGameRow() override = default;

    uint8_t ServerCodeOf(uint32_t virtualIdCode) const override {
        return ApplyServerCodeRule(rule_, virtualIdCode);
    }

private:
    ServerCodeRule rule_;
};

}  // namespace

// For 0x12345678 the top four bits give 1, the top byte 0x12 and the low byte 0x78. kNone gives 0.
uint8_t ApplyServerCodeRule(ServerCodeRule rule, uint32_t virtualIdCode) {
    switch (rule) {
        case ServerCodeRule::kTopFourBits: return static_cast<uint8_t>(virtualIdCode >> 28);
        case ServerCodeRule::kTopByte: return static_cast<uint8_t>(virtualIdCode >> 24);
        case ServerCodeRule::kLowByte: return static_cast<uint8_t>(virtualIdCode & 0xFF);
        case ServerCodeRule::kNone: break;
    }
    return 0;
}

CGameInfo::CGameInfo(uint32_t gameCode, uint32_t defaultFlags, std::u16string fullName, std::u16string shortName,
                     std::u16string friendTitle, std::u16string homeUrl, std::u16string characterLinkUrl)
    : uGameCode(gameCode),
      uDefaultFlags(defaultFlags),
      strFullName(std::move(fullName)),
      strShortName(std::move(shortName)),
      strFriendTitle(std::move(friendTitle)),
      strHomeUrl(std::move(homeUrl)),
      strCharacterLinkUrl(std::move(characterLinkUrl)) {}

CGameInfo::~CGameInfo() = default;

uint32_t CGameInfo::GetSubCode(uint32_t) const { return uSubCode; }
uint8_t CGameInfo::ServerCodeOf(uint32_t) const { return 0; }

const std::u16string& CGameInfo::GetServerName(int32_t serverCode) const {
    auto it = mapServerName.find(serverCode);
    return it == mapServerName.end() ? EmptyName() : it->second;
}

// A game without servers leaves the caller's vector as it was, not emptied. Otherwise the codes
// come in the same order as the names of GetServerNames, so equal indexes belong together.
void CGameInfo::GetServerCodes(std::vector<uint32_t>& codes) const {
    if (mapServerName.empty()) return;
    codes.clear();
    for (const auto& [code, name] : mapServerName) codes.push_back(static_cast<uint32_t>(code));
}

void CGameInfo::GetServerNames(std::vector<std::u16string>& names) const {
    if (mapServerName.empty()) return;
    names.clear();
    for (const auto& [code, name] : mapServerName) names.push_back(name);
}

// Returns the first match in map order, or -1, which the tag functions take as "no such server".
int32_t CGameInfo::GetServerCodeByName(std::u16string_view name) const {
    for (const auto& [code, serverName] : mapServerName) {
        if (EqualIgnoringCase(serverName, name)) return code;
    }
    return -1;
}

// The tag must open the text and close within its first 99 units. In "[Alpha]hi" the bracket
// closes at index 6, so the five units from index 1 are looked up.
int32_t CGameInfo::GetServerCodeFromTag(std::u16string_view text) const {
    const std::u16string_view examined = text.substr(0, kTagBufferUnits - 1);
    if (examined.empty() || examined.front() != u'[') return -1;
    const size_t close = examined.find(u']');
    if (close == std::u16string_view::npos) return -1;
    return GetServerCodeByName(examined.substr(1, close - 1));
}

// Looks at the first "[" wherever it stands, unlike GetServerCodeFromTag, and returns only what
// follows the matching "]": for a known server Alpha both "[Alpha]hi" and "x[Alpha]hi" give "hi".
std::u16string CGameInfo::StripServerTag(std::u16string_view text) const {
    const std::u16string unchanged(text);
    if (mapServerName.empty() || text.empty()) return unchanged;
    const size_t open = text.find(u'[');
    if (open == std::u16string_view::npos || open + 1 >= text.size()) return unchanged;
    const size_t close = text.find(u']', open + 1);
    // An empty "[]" is not a tag.
    if (close == std::u16string_view::npos || open + 1 >= close) return unchanged;
    // Brackets around something other than a server of this game belong to the text and stay.
    if (GetServerCodeByName(text.substr(open + 1, close - open - 1)) == -1) return unchanged;
    return std::u16string(text.substr(close + 1));
}

// Removes a known tag before adding the new one, so tags don't pile up: "[Alpha]hi" tagged for
// Beta becomes "[Beta]hi". With an unknown server code the text comes back unchanged, old tag
// included.
std::u16string CGameInfo::AddServerTag(int32_t serverCode, std::u16string_view text) const {
    const std::u16string& name = GetServerName(serverCode);
    if (mapServerName.empty() || name.empty()) return std::u16string(text);
    return u"[" + name + u"]" + StripServerTag(text);
}

CGameDefault::CGameDefault()
    : CGameInfo(0, 0, u"UnknownGame", u"Unknown", u"Game ID", quor::constants::kDefaultPortalHomeUrl, u"") {}
CGameDefault::~CGameDefault() = default;

CGameInfoManagerImpl::CGameInfoManagerImpl() {
    // Built once with the registry and, like it, never destroyed: a thread of the library may still
    // look a game up while the process runs its exit.
    static const std::deque<CGameRow>* const rows = [] {
        // A deque builds each record in place and doesn't move it when more are added, so the
        // pointers kept by Register stay valid.
        auto* made = new std::deque<CGameRow>;
        for (const GameRow& row : GameTable()) made->emplace_back(row);
        return made;
    }();
    for (const CGameRow& row : *rows) Register(&row);
}

CGameInfoManagerImpl::~CGameInfoManagerImpl() = default;

void CGameInfoManagerImpl::Register(const CGameInfo* record) {
    // emplace keeps an existing entry, so of two rows with the same code the first one counts; the
    // same goes for sub codes below.
    games_.emplace(record->GetGameCode(), record);
    const uint32_t subCode = record->GetSubCode(0);
    // Records with game code 0 or without a sub code can't be found by sub code.
    if (record->GetGameCode() != 0 && subCode != kNoSubCode) subCodes_.emplace(subCode, record->GetGameCode());
}

const CGameInfo& CGameInfoManagerImpl::FindGame(uint32_t gameCode) const {
    if (auto it = games_.find(gameCode); it != games_.end()) return *it->second;
    // Second try with the low 16 bits cleared: an unlisted 0x00010005 gets the record of
    // 0x00010000 if there is one. The exact code has to be tried first, or that general record
    // would hide the game's own.
    if (auto it = games_.find(gameCode & 0xFFFF0000u); it != games_.end()) return *it->second;
    static const CGameDefault* const unknown = new CGameDefault;  // never destroyed, as the records
    return *unknown;
}

const std::u16string& CGameInfoManagerImpl::GetServerName(uint32_t gameCode, int32_t serverCode) const {
    return FindGame(gameCode).GetServerName(serverCode);
}

uint32_t CGameInfoManagerImpl::GetGameCodeBySubCode(uint32_t subCode) const {
    auto it = subCodes_.find(subCode);
    // An unknown sub code gives game code 0x10000, not an error value, so a caller can't tell the
    // two apart.
    return it == subCodes_.end() ? 0x10000 : it->second;
}

void CGameInfoManagerImpl::GetSupportedGameCodes(uint16_t locale, std::vector<uint32_t>& codes) const {
    // With no games registered the caller's list keeps its content; otherwise it is replaced,
    // possibly by an empty one.
    if (games_.empty()) return;
    codes.clear();
    for (const auto& [code, record] : games_) {
        // The upper 16 bits of a game code are compared with the locale, so 0x00010001 belongs to
        // locale 1.
        if ((code >> 16) == locale && record->IsSupported()) codes.push_back(code);
    }
}

std::u16string CGameInfoManagerImpl::StripServerTag(uint32_t gameCode, std::u16string_view text) const {
    return FindGame(gameCode).StripServerTag(text);
}

std::u16string CGameInfoManagerImpl::AddServerTag(uint32_t gameCode, int32_t serverCode,
                                                  std::u16string_view text) const {
    return FindGame(gameCode).AddServerTag(serverCode, text);
}

}  // namespace GameInfo
