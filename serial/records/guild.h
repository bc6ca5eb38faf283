// Guild records: the guilds of the user's game identities and who of a watched guild is online.
// A guild key is a u64 (low dword first).
//   "ge" v1  CZTGuildInfoEx        key u64 | wstr(64) | wstr(32) | u32 | wstr(256) | 2 x u32 | 2 x u8
//   "el" v1  CZTGuildListExInfo    list of "ge"
//   "gm" v1  CZTGuildMemberInfo    user key u64 | 2 x wstr(32) | "ai" v1 section | u8 | u8 | u32 | vid u32
//   "oe" v1  CZTGuildOnlineInfoEx  key u64 | 2 x u32 | name wstr(32) | u16 | list of "gm" | trailing u32
//   "go" v1  CZTGuildOnlineInfo    the older form: guild number u32 (the key's low dword) in place of
//                                  the key, no trailing value
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

struct CZTChannelInfo;
struct CZTChannelMemberInfo;

struct CZTGuildInfoEx : Record<CZTGuildInfoEx, SectionTag('g', 'e')> {
    uint64_t guildKey = 0;
    CZTFixedString<64> firstText;
    CZTFixedString<32> secondText;
    uint32_t value1 = 0;
    CZTFixedString<256> longText;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    int32_t flag1 = 0;  // the two flags travel as bytes
    int32_t flag2 = 0;

    using S = CZTGuildInfoEx;
    static constexpr auto fields = wire::fields(&S::guildKey, &S::firstText, &S::secondText, &S::value1,
                                                &S::longText, &S::value2, &S::value3, wire::u8(&S::flag1),
                                                wire::u8(&S::flag2));
};

struct CZTGuildListExInfo : Record<CZTGuildListExInfo, SectionTag('e', 'l')> {
    std::vector<CZTGuildInfoEx> guilds;

    using S = CZTGuildListExInfo;
    static constexpr auto fields = wire::fields(&S::guilds);
};

// One online member of a guild.
struct CZTGuildMemberInfo : Record<CZTGuildMemberInfo, SectionTag('g', 'm')> {
    uint64_t userKey = 0;
    CZTFixedString<32> firstText;
    CZTFixedString<32> nickName;
    CZTAvatarItemInfo avatar;
    int32_t valueA = 0;  // travels as a byte
    uint8_t valueB = 0;
    uint32_t valueC = 0;
    uint32_t uVirtualIDcode = 1;

    CZTGuildMemberInfo() = default;
    // The channel member's number as a user key, its nickname and virtual id; the rest default.
    explicit CZTGuildMemberInfo(const CZTChannelMemberInfo& member);

    using S = CZTGuildMemberInfo;
    static constexpr auto fields = wire::fields(&S::userKey, &S::firstText, &S::nickName, &S::avatar,
                                                wire::u8(&S::valueA), &S::valueB, &S::valueC, &S::uVirtualIDcode);
};

struct CZTGuildOnlineInfoEx : Record<CZTGuildOnlineInfoEx, SectionTag('o', 'e')> {
    uint64_t guildKey = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    CZTFixedString<32> guildName;
    uint16_t value3 = 0;
    std::vector<CZTGuildMemberInfo> members;  // online
    uint32_t trailingValue = 0;

    CZTGuildOnlineInfoEx() = default;
    // A guild's channel and its members: the channel's guild key, serial (value 1) and game code
    // (trailing value), the member count (value 2) and one member record per channel member.
    CZTGuildOnlineInfoEx(const CZTChannelInfo& channel, const std::vector<CZTChannelMemberInfo>& channelMembers);

    using S = CZTGuildOnlineInfoEx;
    static constexpr auto fields = wire::fields(&S::guildKey, &S::value1, &S::value2, &S::guildName, &S::value3,
                                                &S::members, &S::trailingValue);
};

// The fields both presence forms share; the name is cut to the target's capacity.
template <class From, class To>
void CopyGuildPresence(const From& from, To& to) {
    to.value1 = from.value1;
    to.value2 = from.value2;
    to.guildName = from.guildName;
    to.value3 = from.value3;
    to.members = from.members;
}

struct CZTGuildOnlineInfo : Record<CZTGuildOnlineInfo, SectionTag('g', 'o')> {
    uint32_t guildNumber = 0;  // the low dword of the guild key
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    CZTFixedString<32> guildName;
    uint16_t value3 = 0;
    std::vector<CZTGuildMemberInfo> members;  // online

    // The older form keeps the key's low dword and drops the trailing value.
    CZTGuildOnlineInfo& operator=(const CZTGuildOnlineInfoEx& extended) {
        guildNumber = uint32_t(extended.guildKey);
        CopyGuildPresence(extended, *this);
        return *this;
    }

    // The extended form: a key with a zero high dword and trailing value 0.
    CZTGuildOnlineInfoEx ToOnlineInfoEx() const {
        CZTGuildOnlineInfoEx extended;
        extended.guildKey = guildNumber;
        CopyGuildPresence(*this, extended);
        return extended;
    }

    using S = CZTGuildOnlineInfo;
    static constexpr auto fields =
        wire::fields(&S::guildNumber, &S::value1, &S::value2, &S::guildName, &S::value3, &S::members);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTGuildInfoEx);
QUOR_RECORD_INSTANCE(CZTGuildListExInfo);
QUOR_RECORD_INSTANCE(CZTGuildMemberInfo);
QUOR_RECORD_INSTANCE(CZTGuildOnlineInfoEx);
QUOR_RECORD_INSTANCE(CZTGuildOnlineInfo);
