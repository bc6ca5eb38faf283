// Notifications about other users (0x1005, 0x100A to 0x100C, 0x100E, 0x100F, 0x1010, 0x1015). The
// friend-change events carry an avatar section only behind a non-zero avatar flag byte.
#pragma once

#include <cstdint>

#include "serial/event.h"
#include "serial/fixed_string.h"
#include "serial/records/friend.h"
#include "serial/records/message_data.h"
#include "serial/records/user.h"

struct CZTRequestNewFriendEvent : Event<CZTRequestNewFriendEvent, EventCode(0x1005)> {
    CZTRequestNewFriendData request;

    CZTRequestNewFriendEvent() = default;
    explicit CZTRequestNewFriendEvent(const CZTRequestNewFriendData& data) : request(data) {}

    using S = CZTRequestNewFriendEvent;
    static constexpr auto fields = wire::fields(&S::request);
};

struct CZTFindUserReplyEvent : Event<CZTFindUserReplyEvent, EventCode(0x100A)> {
    uint32_t result = 0;

    CZTFindUserReplyEvent() = default;
    explicit CZTFindUserReplyEvent(uint32_t value) : result(value) {}

    using S = CZTFindUserReplyEvent;
    static constexpr auto fields = wire::fields(&S::result);
};

// The return value stays with the object: it tells later client instances that a host has been
// given the invitation, and never travels.
struct CZTInviteVirtualUserEvent : Event<CZTInviteVirtualUserEvent, EventCode(0x100B)> {
    uint64_t key = 0;
    uint32_t sessionType = 0;  // 1 chat, 3 receiving a file transfer, 4 whiteboard
    uint32_t values[5] = {2, 0, 0, 0, 0};  // values 2 to 6
    CZTFixedString<32> firstText;
    CZTFixedString<32> secondText;
    CZTFixedString<256> thirdText;
    int32_t returnValue_ = 0;

    CZTInviteVirtualUserEvent() = default;
    CZTInviteVirtualUserEvent(uint64_t inviteKey, uint32_t type, uint32_t value2, uint32_t value3, uint32_t value4,
                              uint32_t value5, uint32_t value6, const char16_t* first, const char16_t* second)
        : key(inviteKey), sessionType(type), values{value2, value3, value4, value5, value6},
          firstText(first), secondText(second) {}

    using S = CZTInviteVirtualUserEvent;
    static constexpr auto fields =
        wire::fields(&S::key, &S::sessionType, &S::values, &S::firstText, &S::secondText, &S::thirdText);
    static constexpr auto returnValue = &S::returnValue_;
};

struct CZTUserInfoEvent : Event<CZTUserInfoEvent, EventCode(0x100C)> {
    CZTRealUserInfo user;

    CZTUserInfoEvent() = default;
    explicit CZTUserInfoEvent(const CZTRealUserInfo& info) { user = info; }

    using S = CZTUserInfoEvent;
    static constexpr auto fields = wire::fields(&S::user);
};

struct CZTRealFriendInfoChangedEvent : Event<CZTRealFriendInfoChangedEvent, EventCode(0x100E)> {
    uint32_t uChangeFlag = 0;
    CZTRealFriendInfo friendInfo;
    int32_t avatarFlag = 0;
    CZTAvatarFullInfo avatar;

    CZTRealFriendInfoChangedEvent() = default;
    CZTRealFriendInfoChangedEvent(uint32_t changeFlag, const CZTRealFriendInfo& info)
        : uChangeFlag(changeFlag), friendInfo(info) {}

    using S = CZTRealFriendInfoChangedEvent;
    static constexpr auto fields = wire::fields(&S::uChangeFlag, &S::friendInfo, wire::u8(&S::avatarFlag),
                                                wire::when_nonzero(&S::avatarFlag, &S::avatar));
};

struct CZTVirtualFriendInfoChangedEvent : Event<CZTVirtualFriendInfoChangedEvent, EventCode(0x100F)> {
    uint32_t uChangeFlag = 0;
    CZTVirtualFriendInfo friendInfo;

    CZTVirtualFriendInfoChangedEvent() = default;
    CZTVirtualFriendInfoChangedEvent(uint32_t changeFlag, const CZTVirtualFriendInfo& info)
        : uChangeFlag(changeFlag), friendInfo(info) {}

    using S = CZTVirtualFriendInfoChangedEvent;
    static constexpr auto fields = wire::fields(&S::uChangeFlag, &S::friendInfo);
};

struct CZTFriendInfoChangedEvent : Event<CZTFriendInfoChangedEvent, EventCode(0x1010)> {
    CZTFriendInfo friendInfo;
    int32_t avatarFlag = 0;
    CZTAvatarFullInfo avatar;

    CZTFriendInfoChangedEvent() = default;
    // The avatar is copied only with a set flag; callers without one pass 0 and null.
    CZTFriendInfoChangedEvent(const CZTFriendInfo& info, int32_t flag, const CZTAvatarFullInfo* full)
        : friendInfo(info), avatarFlag(flag) {
        if (flag != 0 && full) avatar = *full;
    }

    using S = CZTFriendInfoChangedEvent;
    static constexpr auto fields =
        wire::fields(&S::friendInfo, wire::u8(&S::avatarFlag), wire::when_nonzero(&S::avatarFlag, &S::avatar));
};

// Built only by its raiser: the factory does not make it from its code.
struct CZTRejectedUserListChangedEvent : Event<CZTRejectedUserListChangedEvent, EventCode(0x1015)> {
    static constexpr auto fields = wire::fields();
};

// Their wire operations are instantiated once, with the event factory.
QUOR_EVENT_INSTANCE(CZTRequestNewFriendEvent);
QUOR_EVENT_INSTANCE(CZTFindUserReplyEvent);
QUOR_EVENT_INSTANCE(CZTInviteVirtualUserEvent);
QUOR_EVENT_INSTANCE(CZTUserInfoEvent);
QUOR_EVENT_INSTANCE(CZTRealFriendInfoChangedEvent);
QUOR_EVENT_INSTANCE(CZTVirtualFriendInfoChangedEvent);
QUOR_EVENT_INSTANCE(CZTFriendInfoChangedEvent);
QUOR_EVENT_INSTANCE(CZTRejectedUserListChangedEvent);
