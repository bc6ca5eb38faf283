// The game-information registry: for each game code the platform serves, the game's names, the
// caption of a user's in-game identity, its web addresses, its servers, its sub code, the client
// flags a client of it starts with and five behaviour flags. The records are built into the
// program (config/game_table.cpp) and registered once; lookups never fail.
//
// A game code is (locale id << 16) | game number; game number 0 is the locale's portal entry. A
// code that is not registered resolves to its locale's portal entry, else to the default record
// (code 0, "UnknownGame").
//
// Server tags: a text may begin with a server's name in brackets ("[Aurora]Kim"); the tag
// operations find, strip and add the tag of one of the game's servers.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/singleton.h"

namespace GameInfo {

inline constexpr uint32_t kNoSubCode = 0x10000000;
// The path and query of every character-link template, after "http://" and the game's host: the
// caller fills in six wide-printf conversions.
inline constexpr char16_t kCharacterLinkPath[] =
    u"/messenger.aspx?_vb=%s&n4GameCode=%d&n4BrastelSN=%d&n4ServerCode=%d&n8CharacterSN=%I64u&strCharacterName=%s";

class CGameInfo {
public:
    CGameInfo(uint32_t gameCode, uint32_t defaultFlags, std::u16string fullName, std::u16string shortName,
              std::u16string friendTitle, std::u16string homeUrl, std::u16string characterLinkUrl);
    CGameInfo(const CGameInfo&) = delete;
    CGameInfo& operator=(const CGameInfo&) = delete;
    virtual ~CGameInfo() = 0;

    virtual bool HasSubCode() const { return uSubCode != kNoSubCode; }
    // Every record answers its one sub code, whatever the server.
    virtual uint32_t GetSubCode(uint32_t serverCode) const;
    // The number of the server a character (virtual id code) lives on; 0 unless the game says.
    virtual uint8_t ServerCodeOf(uint32_t virtualIdCode) const;

    uint32_t GetGameCode() const { return uGameCode; }
    uint32_t GetDefaultFlags() const { return uDefaultFlags; }
    bool IsSupported() const { return bSupported; }
    bool HasCharacters() const { return bCharacter; }
    bool HasChannelRooms() const { return bChannelRooms; }
    bool UsesNameSuffix() const { return bNameSuffix; }
    bool UsesGameToken() const { return bGameToken; }
    const std::u16string& GetFullName() const { return strFullName; }
    const std::u16string& GetShortName() const { return strShortName; }
    const std::u16string& GetFriendTitle() const { return strFriendTitle; }
    const std::u16string& GetHomeUrl() const { return strHomeUrl; }
    const std::u16string& GetCharacterLinkUrl() const { return strCharacterLinkUrl; }

    size_t ServerCount() const { return mapServerName.size(); }
    // A shared empty text when the server has no name.
    const std::u16string& GetServerName(int32_t serverCode) const;
    // No servers: the vector keeps what it held. Else it holds every code (name) in code order.
    void GetServerCodes(std::vector<uint32_t>& codes) const;
    void GetServerNames(std::vector<std::u16string>& names) const;
    // The first server in code order whose name matches ignoring case; -1 when none.
    int32_t GetServerCodeByName(std::u16string_view name) const;
    // The server named in brackets at the very start of the text; -1 when none. Only the first 99
    // units are examined, so a tag that closes later is no tag.
    int32_t GetServerCodeFromTag(std::u16string_view text) const;
    // The text after the first bracketed name of one of the game's servers (what stood before the
    // '[' goes too); the text as it is when there is none.
    std::u16string StripServerTag(std::u16string_view text) const;
    // "[name]" and the text without its tag; the text as it is for a game without servers or a
    // server without a name.
    std::u16string AddServerTag(int32_t serverCode, std::u16string_view text) const;

    // Builders, used while the table is built.
    void AddServer(int32_t serverCode, std::u16string name) { mapServerName.emplace(serverCode, std::move(name)); }
    void SetSubCode(uint32_t subCode) { uSubCode = subCode; }
    void SetSupported(bool supported) { bSupported = supported; }
    void SetCharacter() { bCharacter = true; }
    void SetChannelRooms() { bChannelRooms = true; }
    void SetGameToken() { bGameToken = true; }
    void ClearNameSuffix() { bNameSuffix = false; }

private:
    uint32_t uGameCode;
    uint32_t uDefaultFlags;
    bool bSupported = false;
    bool bCharacter = false;
    bool bChannelRooms = false;
    bool bNameSuffix = true;
    bool bGameToken = false;
    std::u16string strFullName;
    std::u16string strShortName;
    std::u16string strFriendTitle;
    std::u16string strHomeUrl;
    std::u16string strCharacterLinkUrl;
    std::map<int32_t, std::u16string> mapServerName;
    uint32_t uSubCode = kNoSubCode;
};

// The record of a code that resolves to nothing registered.
class CGameDefault final : public CGameInfo {
public:
    CGameDefault();
    ~CGameDefault() override;
};

// The rules by which a game's virtual id codes carry the server number.
enum class ServerCodeRule : uint8_t { kNone, kTopFourBits, kTopByte, kLowByte };
uint8_t ApplyServerCodeRule(ServerCodeRule rule, uint32_t virtualIdCode);

// One row of the built-in table: a record's values, declared once.
struct ServerEntry {
    int32_t code;
    const char16_t* name;
};
struct GameRow {
    enum Flag : uint8_t {
        kSupported = 1,
        kCharacter = 2,
        kChannelRooms = 4,
        kNoNameSuffix = 8,
        kGameToken = 16,
    };
    uint32_t gameCode;
    uint32_t defaultFlags;
    uint8_t flags;
    ServerCodeRule rule;
    uint32_t subCode;
    const char16_t* fullName;
    const char16_t* shortName;
    const char16_t* friendTitle;
    const char16_t* homeUrl;
    const char16_t* characterHost;  // empty: the game has no character link
    std::span<const ServerEntry> servers;
};
// The rows in registration order.
std::span<const GameRow> GameTable();

class CGameInfoManagerImpl : public AtomicSingleton<CGameInfoManagerImpl> {
public:
    ~CGameInfoManagerImpl() override;

    const CGameInfo& FindGame(uint32_t gameCode) const;
    bool IsKnownGame(uint32_t gameCode) const { return games_.contains(gameCode); }
    const std::u16string& GetServerName(uint32_t gameCode, int32_t serverCode) const;
    // 0x10000 (the portal entry of locale 0x001) when no game has the sub code.
    uint32_t GetGameCodeBySubCode(uint32_t subCode) const;
    // The supported games of the locale in code order; the vector's old contents are dropped.
    void GetSupportedGameCodes(uint16_t locale, std::vector<uint32_t>& codes) const;
    std::u16string StripServerTag(uint32_t gameCode, std::u16string_view text) const;
    std::u16string AddServerTag(uint32_t gameCode, int32_t serverCode, std::u16string_view text) const;

    // Each of these is the record's answer on FindGame(gameCode).
    uint32_t GetDefaultFlags(uint32_t gameCode) const { return FindGame(gameCode).GetDefaultFlags(); }
    bool IsSupported(uint32_t gameCode) const { return FindGame(gameCode).IsSupported(); }
    bool HasCharacters(uint32_t gameCode) const { return FindGame(gameCode).HasCharacters(); }
    bool HasChannelRooms(uint32_t gameCode) const { return FindGame(gameCode).HasChannelRooms(); }
    bool UsesNameSuffix(uint32_t gameCode) const { return FindGame(gameCode).UsesNameSuffix(); }
    bool UsesGameToken(uint32_t gameCode) const { return FindGame(gameCode).UsesGameToken(); }
    const std::u16string& GetFullName(uint32_t gameCode) const { return FindGame(gameCode).GetFullName(); }
    const std::u16string& GetShortName(uint32_t gameCode) const { return FindGame(gameCode).GetShortName(); }
    const std::u16string& GetFriendTitle(uint32_t gameCode) const { return FindGame(gameCode).GetFriendTitle(); }
    const std::u16string& GetHomeUrl(uint32_t gameCode) const { return FindGame(gameCode).GetHomeUrl(); }
    const std::u16string& GetCharacterLinkUrl(uint32_t gameCode) const {
        return FindGame(gameCode).GetCharacterLinkUrl();
    }
    bool HasSubCode(uint32_t gameCode) const { return FindGame(gameCode).HasSubCode(); }
    uint32_t GetSubCode(uint32_t gameCode, uint32_t serverCode) const {
        return FindGame(gameCode).GetSubCode(serverCode);
    }
    uint8_t ServerCodeOf(uint32_t gameCode, uint32_t virtualIdCode) const {
        return FindGame(gameCode).ServerCodeOf(virtualIdCode);
    }
    void GetServerCodes(uint32_t gameCode, std::vector<uint32_t>& codes) const {
        FindGame(gameCode).GetServerCodes(codes);
    }
    void GetServerNames(uint32_t gameCode, std::vector<std::u16string>& names) const {
        FindGame(gameCode).GetServerNames(names);
    }
    int32_t GetServerCodeByName(uint32_t gameCode, std::u16string_view name) const {
        return FindGame(gameCode).GetServerCodeByName(name);
    }
    int32_t GetServerCodeFromTag(uint32_t gameCode, std::u16string_view text) const {
        return FindGame(gameCode).GetServerCodeFromTag(text);
    }

private:
    friend class AtomicSingleton<CGameInfoManagerImpl>;
    CGameInfoManagerImpl();
    void Register(const CGameInfo* record);

    std::map<uint32_t, const CGameInfo*> games_;
    std::map<uint32_t, uint32_t> subCodes_;
};

}  // namespace GameInfo
