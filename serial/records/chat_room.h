// Chat-room descriptions, in the extended form that the service and the server protocol use and in
// the older form of the older calls and notifications:
//   CZTGuildMemberLevelInfo "me"  u8 level, wstr(64) name
//   CZTChatRoomInfoEx "re"        u32 type, u64 guild key, u32 serial, u32 game code, wstr(64) guild,
//                                 wstr(1024) room, u32 level limit, u32 capacity, u32 flags,
//                                 wstr(64) password, u64 owner, u32 status, u32 owner process,
//                                 list "me" (last on the wire, though it stands before status)
//   CZTChatRoomInfo "ri"          u32 type, u32 guild key, u32 serial, wstr(64) guild, wstr(1024) room,
//                                 u32 level limit, u32 capacity, u32 flags, wstr(64) password,
//                                 u64 owner, u32 status, u32 owner process, 5 x wstr(64) level names
//                                 (the game code is held in memory only)
//   CZTChatRoomMemberInfo "ui" v3 the CZTRealUserInfo part without its version-2 pair, then
//                                 wstr(32), u32 game code, u32 virtual id, u32, wstr(64), u32 flags,
//                                 u32
//   CZTChatRoomMemberList "ma"    list "ui" v3, each element read into a fresh member
// "ri" is also the tag of CZTReportInfo: every carrier fixes its record class, never choose by tag.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

struct CZTChannelMemberInfo;
struct CZTClientChannelInfo;

// The room's connection state as the service keeps it.
enum ChatRoomStatus : uint32_t {
    kRoomConnecting = 0,    // to the session server
    kRoomRequested = 1,     // connected; the create or join request is out
    kRoomEstablished = 2,
    kRoomClosed = 3,
    kRoomNotConnected = 4,  // the initial state, and the state after a failed connection
};

// Bit of the room flags: set for a public room, clear for a private one.
inline constexpr uint32_t kRoomFlagPublic = 0x2;

struct CZTGuildMemberLevelInfo : Record<CZTGuildMemberLevelInfo, SectionTag('m', 'e')> {
    uint8_t level = 0;
    CZTFixedString<64> levelName;

    CZTGuildMemberLevelInfo() = default;
    CZTGuildMemberLevelInfo(uint8_t levelNumber, const CZTFixedString<64>& name)
        : level(levelNumber), levelName(name) {}

    using S = CZTGuildMemberLevelInfo;
    static constexpr auto fields = wire::fields(&S::level, &S::levelName);
};

struct CZTChatRoomInfoEx : Record<CZTChatRoomInfoEx, SectionTag('r', 'e')> {
    uint32_t roomType = 0;
    uint64_t guildKey = 0;
    uint32_t roomSerial = 0;  // 0 when asking for a new room; the room to enter when joining one
    uint32_t uGameCode = 0;
    CZTFixedString<64> guildName;
    CZTFixedString<1024> roomName;
    uint32_t levelLimit = 0;  // one of the levels of the level list
    uint32_t capacity = 0;    // 0: unlimited
    uint32_t roomFlags = 0;   // kRoomFlagPublic; other bits carried unchanged
    CZTFixedString<64> password;
    uint64_t owner = 0;  // user key of the owner
    std::vector<CZTGuildMemberLevelInfo> levels;
    uint32_t status = 0;        // ChatRoomStatus
    uint32_t ownerProcess = 0;  // the client process that asked for the room

    CZTChatRoomInfoEx() = default;
    // The defaults, then the channel's mapped fields (CopyChannelInfoToChatRoomInfoEx).
    explicit CZTChatRoomInfoEx(const CZTClientChannelInfo& channel);
    // The channel's mapped fields alone; level limit and level list keep what they hold.
    CZTChatRoomInfoEx& operator=(const CZTClientChannelInfo& channel);

    using S = CZTChatRoomInfoEx;
    static constexpr auto fields =
        wire::fields(&S::roomType, &S::guildKey, &S::roomSerial, &S::uGameCode, &S::guildName, &S::roomName,
                     &S::levelLimit, &S::capacity, &S::roomFlags, &S::password, &S::owner, &S::status,
                     &S::ownerProcess, &S::levels);
};

struct CZTChatRoomInfo : Record<CZTChatRoomInfo, SectionTag('r', 'i')> {
    static constexpr uint8_t kLevelCount = 5;  // the levels 1 to 5 have a name each

    uint32_t roomType = 0;
    uint32_t guildKey = 0;  // the low 32 bits of the extended guild key
    uint32_t roomSerial = 0;
    uint32_t uGameCode = 0;  // in memory only: decoding leaves it as it was
    CZTFixedString<64> guildName;
    CZTFixedString<1024> roomName;
    uint32_t levelLimit = 0;
    uint32_t capacity = 0;
    uint32_t roomFlags = 0;
    CZTFixedString<64> password;
    uint64_t owner = 0;
    CZTFixedString<64> levelName1;
    CZTFixedString<64> levelName2;
    CZTFixedString<64> levelName3;
    CZTFixedString<64> levelName4;
    CZTFixedString<64> levelName5;
    uint32_t status = 0;
    uint32_t ownerProcess = 0;

    // Fills this older form from the extended one. Each level entry of 1 to 5 writes its name (a
    // later entry of the same level wins); other levels are ignored, and a name without an entry
    // keeps the text it had.
    CZTChatRoomInfo& operator=(const CZTChatRoomInfoEx& room);
    // The extended form, with exactly five level entries (levels 1 to 5, empty names included).
    CZTChatRoomInfoEx GetChatRoomInfoEx() const;

    // The name of a level from 1 to kLevelCount.
    CZTFixedString<64>& LevelName(uint8_t level) { return this->*kLevelNames[level - 1]; }
    const CZTFixedString<64>& LevelName(uint8_t level) const { return this->*kLevelNames[level - 1]; }

    using S = CZTChatRoomInfo;
    static constexpr CZTFixedString<64> S::*kLevelNames[kLevelCount] = {&S::levelName1, &S::levelName2,
                                                                         &S::levelName3, &S::levelName4,
                                                                         &S::levelName5};
    static constexpr auto fields =
        wire::fields(&S::roomType, &S::guildKey, &S::roomSerial, &S::guildName, &S::roomName, &S::levelLimit,
                     &S::capacity, &S::roomFlags, &S::password, &S::owner, &S::status, &S::ownerProcess,
                     &S::levelName1, &S::levelName2, &S::levelName3, &S::levelName4, &S::levelName5);
};

// Bit of the chat-room member flags: set while the member is in the room or channel.
inline constexpr uint32_t kRoomMemberPresent = 0x1;

// A room member: the user's record and the game identity under which he is in the room. The
// version byte 3 keeps the user record's version-2 pair off the wire.
struct CZTChatRoomMemberInfo : Record<CZTChatRoomMemberInfo, SectionTag('u', 'i'), 3, CZTRealUserInfo> {
    CZTFixedString<32> memberText1;
    uint32_t uGameCode = 0;  // of the member's game identity
    uint32_t uVirtualIDcode = 0;
    uint32_t memberValue = 0;
    CZTFixedString<64> memberText2;
    uint32_t memberFlags = 0;  // kRoomMemberPresent; other bits carried unchanged
    uint32_t lastMemberValue = 0;

    CZTChatRoomMemberInfo() = default;
    // The member's channel number as a user key, nickname, virtual id and flags; the given game code.
    CZTChatRoomMemberInfo(const CZTChannelMemberInfo& member, uint32_t gameCode);

    using S = CZTChatRoomMemberInfo;
    static constexpr auto fields = wire::fields(&S::memberText1, &S::uGameCode, &S::uVirtualIDcode, &S::memberValue,
                                                &S::memberText2, &S::memberFlags, &S::lastMemberValue);
};

// Unlike the other lists, an element whose section is refused is a default member, not a repeat of
// the one before it.
struct CZTChatRoomMemberList : Record<CZTChatRoomMemberList, SectionTag('m', 'a')> {
    std::vector<CZTChatRoomMemberInfo> members;

    using S = CZTChatRoomMemberList;
    static constexpr auto fields = wire::fields(wire::fresh_list(&S::members));
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTGuildMemberLevelInfo);
QUOR_RECORD_INSTANCE(CZTChatRoomInfoEx);
QUOR_RECORD_INSTANCE(CZTChatRoomInfo);
QUOR_RECORD_INSTANCE(CZTChatRoomMemberInfo);
QUOR_RECORD_INSTANCE(CZTChatRoomMemberList);
