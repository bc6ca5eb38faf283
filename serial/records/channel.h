// Channel records: a chat room on a channel server, as the service and the client library pass it.
//   CZTChannelInfo "hi" v1        u32 serial, u32 spare, u32 type, u32 game code, u32 guild key high,
//                                 wstr(1024) name, wstr(64) password, u32 capacity, u32 flags,
//                                 u32 owner user number, u32 spare, u32 guild key low, wstr(64) guild
//   CZTClientChannelInfo "hi" v2  the above inline, then u32 status, u32 owner process
//   CZTChannelMemberInfo "hm"     u32 user number, u32 virtual id, wstr(32) nickname,
//                                 wstr(1024) member text, u32 flags
//   CZTChannelMemberInfoList "hl" list "hm"
//   CZTChannelMessage "hs"        u32 kind, u32 sender user number, u32 sender virtual id,
//                                 wstr(32) sender name, u32 spare, u32 spare, wstr(4096) text,
//                                 wstr(1024) spare text, u32 flags
// A channel knows a user by the high 32 bits of the user key alone; where a 64-bit key is made from
// it again, it is (number << 32) | kChannelUserKeyLow.
//
// Both "hi" classes read each other's sections: a v1 section gives the client form status and owner
// process 0, and the plain form skips them at a v2 section's end.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/records/chat_room.h"
#include "serial/wire_class.h"

struct CZTChatMessage;

inline constexpr uint32_t kChannelUserKeyLow = 0x00010000;

constexpr uint64_t UserKeyFromChannelNumber(uint32_t userNumber) {
    return uint64_t(userNumber) << 32 | kChannelUserKeyLow;
}
constexpr uint32_t ChannelNumberFromUserKey(uint64_t userKey) { return uint32_t(userKey >> 32); }

struct CZTChannelInfo : MemberwiseRecord<CZTChannelInfo, SectionTag('h', 'i')> {
    uint32_t roomSerial = 0;  // the channel's number; the room serial when shown as a room
    uint32_t spare1 = 0;      // carried unchanged
    uint32_t roomType = 0;
    uint32_t uGameCode = 0;
    uint32_t guildKeyHigh = 0;
    CZTFixedString<1024> channelName;
    CZTFixedString<64> password;
    uint32_t capacity = 0;  // 0: unlimited
    uint32_t roomFlags = 0;  // kRoomFlagPublic
    uint32_t ownerUserNumber = 0;
    uint32_t spare2 = 0;  // carried unchanged
    uint32_t guildKeyLow = 0;
    CZTFixedString<64> guildName;

    uint64_t GuildKey() const { return uint64_t(guildKeyHigh) << 32 | guildKeyLow; }

    using S = CZTChannelInfo;
    static constexpr auto fields =
        wire::fields(&S::roomSerial, &S::spare1, &S::roomType, &S::uGameCode, &S::guildKeyHigh, &S::channelName,
                     &S::password, &S::capacity, &S::roomFlags, &S::ownerUserNumber, &S::spare2, &S::guildKeyLow,
                     &S::guildName);
};

// The channel with the two values the service keeps about its own connection to it.
struct CZTClientChannelInfo : Record<CZTClientChannelInfo, SectionTag('h', 'i'), 2, CZTChannelInfo> {
    uint32_t status = kRoomNotConnected;  // ChatRoomStatus
    uint32_t ownerProcess = 0;            // the client process that joined the channel

    CZTClientChannelInfo() = default;
    // The channel's fields; status and owner process at their defaults.
    explicit CZTClientChannelInfo(const CZTChannelInfo& channel) { CZTChannelInfo::operator=(channel); }
    // The defaults, then CopyChatRoomInfoExToChannelInfo.
    explicit CZTClientChannelInfo(const CZTChatRoomInfoEx& room);

    // The channel's fields alone: status and owner process stay.
    CZTClientChannelInfo& operator=(const CZTChannelInfo& channel) {
        CZTChannelInfo::operator=(channel);
        return *this;
    }
    // CopyChatRoomInfoExToChannelInfo alone.
    CZTClientChannelInfo& operator=(const CZTChatRoomInfoEx& room);

    using S = CZTClientChannelInfo;
    static constexpr auto fields = wire::fields(&S::status, &S::ownerProcess);
};

// Each overwrites the fields it maps in its second argument and leaves the others as they were. Into
// a channel: the room's serial, level limit and level list are not carried, the channel's serial and
// spare words stay. Into a room: the level limit and level list stay.
void CopyChatRoomInfoExToChannelInfo(const CZTChatRoomInfoEx& room, CZTClientChannelInfo& channel);
void CopyChannelInfoToChatRoomInfoEx(const CZTClientChannelInfo& channel, CZTChatRoomInfoEx& room);

// Bit of the channel member flags: set while the member is in the channel.
inline constexpr uint32_t kChannelMemberPresent = 0x1;

struct CZTChannelMemberInfo : MemberwiseRecord<CZTChannelMemberInfo, SectionTag('h', 'm')> {
    uint32_t userNumber = 0;  // high 32 bits of the member's user key
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> szNickName;
    CZTFixedString<1024> memberText;  // carried unchanged
    uint32_t memberFlags = 0;         // kChannelMemberPresent; other bits carried unchanged

    CZTChannelMemberInfo() = default;
    // The member's user number, virtual id, nickname and flags; an empty member text.
    explicit CZTChannelMemberInfo(const CZTChatRoomMemberInfo& member) { *this = member; }
    // The same fields; the member text stays.
    CZTChannelMemberInfo& operator=(const CZTChatRoomMemberInfo& member);

    using S = CZTChannelMemberInfo;
    static constexpr auto fields =
        wire::fields(&S::userNumber, &S::uVirtualIDcode, &S::szNickName, &S::memberText, &S::memberFlags);
};

struct CZTChannelMemberInfoList : Record<CZTChannelMemberInfoList, SectionTag('h', 'l')> {
    std::vector<CZTChannelMemberInfo> members;

    CZTChannelMemberInfoList() = default;
    explicit CZTChannelMemberInfoList(std::vector<CZTChannelMemberInfo> list) : members(std::move(list)) {}

    using S = CZTChannelMemberInfoList;
    static constexpr auto fields = wire::fields(&S::members);
};

// Kinds of channel message.
enum ChannelMessageKind : uint32_t {
    kChannelMessageOrdinary = 0,
    kChannelMessageNotice = 1,
    kChannelMessageSystem = 2,
};

// Bit of the message flags: the service found a restricted word in the text.
inline constexpr uint32_t kChannelMessageRestrictedWord = 0x1;

// The kind a chat message's sender name stands for: "_SYSTEM_" a system message, "_NOTICE_" or
// "_OPEN_" a notice, anything else an ordinary one. Whole names compared unit by unit, so letter
// case and trailing blanks count.
ChannelMessageKind ChannelMessageKindOfSender(std::u16string_view senderName);

struct CZTChannelMessage : MemberwiseRecord<CZTChannelMessage, SectionTag('h', 's')> {
    uint32_t messageKind = kChannelMessageOrdinary;  // ChannelMessageKind
    uint32_t senderUserNumber = 0;                   // high 32 bits of the sender's user key
    uint32_t senderVirtualIDcode = 0;
    CZTFixedString<32> senderName;
    uint32_t spare1 = 0;  // carried unchanged
    uint32_t spare2 = 0;  // carried unchanged
    CZTFixedString<4096> text;
    CZTFixedString<1024> spareText;  // carried unchanged
    uint32_t messageFlags = 0;       // kChannelMessageRestrictedWord; other bits carried unchanged

    CZTChannelMessage() = default;
    // The chat message's sender virtual id, name, text and flags, with the given sender number; the
    // kind follows the sender's full name (ChannelMessageKindOfSender). Its game code is not carried.
    CZTChannelMessage(const CZTChatMessage& message, uint32_t userNumber);

    using S = CZTChannelMessage;
    static constexpr auto fields =
        wire::fields(&S::messageKind, &S::senderUserNumber, &S::senderVirtualIDcode, &S::senderName, &S::spare1,
                     &S::spare2, &S::text, &S::spareText, &S::messageFlags);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTChannelInfo);
QUOR_RECORD_INSTANCE(CZTClientChannelInfo);
QUOR_RECORD_INSTANCE(CZTChannelMemberInfo);
QUOR_RECORD_INSTANCE(CZTChannelMemberInfoList);
QUOR_RECORD_INSTANCE(CZTChannelMessage);
