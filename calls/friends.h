// Calls of the friend area. A friend is addressed by its virtual-friend key, which travels inline
// (24 bytes, no section).
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/category.h"
#include "serial/records/friend.h"
#include "serial/records/message_data.h"

// The friend list of one owner identity: its categories with their friends, then the friends in no
// category. The owner (0xFFFFFFFF, 0) stands for the caller's own game with virtual id code 1.
struct CZTGetFriendListFunc : Call<CZTGetFriendListFunc, CallCode(0x4001)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    std::vector<CZTCateFriendInfo> categories;
    std::vector<CZTFriendInfo> uncategorized;

    CZTGetFriendListFunc() = default;
    CZTGetFriendListFunc(uint32_t gameCode, uint32_t virtualIdCode) : uGameCode(gameCode), uVirtualIDcode(virtualIdCode) {}

    using S = CZTGetFriendListFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode);
    static constexpr auto reply = wire::fields(&S::categories, &S::uncategorized);
};

struct CZTGetFriendInfoFunc : Call<CZTGetFriendInfoFunc, CallCode(0x4002)> {
    CZTVirtualFriendKey key;
    CZTFriendInfo friendInfo;

    CZTGetFriendInfoFunc() = default;
    explicit CZTGetFriendInfoFunc(CZTVirtualFriendKey friendKey) : key(friendKey) {}

    using S = CZTGetFriendInfoFunc;
    static constexpr auto request = wire::fields(&S::key);
    static constexpr auto reply = wire::fields(&S::friendInfo);
};

struct CZTRequestNewFriendFunc : Call<CZTRequestNewFriendFunc, CallCode(0x4003)> {
    CZTRequestNewFriendData requestData;

    CZTRequestNewFriendFunc() = default;
    explicit CZTRequestNewFriendFunc(const CZTRequestNewFriendData& data) { requestData = data; }

    using S = CZTRequestNewFriendFunc;
    static constexpr auto request = wire::fields(&S::requestData);
    static constexpr auto reply = wire::fields();
};

// Answers a friend request; the three values go to the messenger server unchanged.
struct CZTConfirmNewFriendFunc : Call<CZTConfirmNewFriendFunc, CallCode(0x4004)> {
    uint32_t requestValue = 0;
    uint32_t answer = 3;  // travels as a byte
    uint32_t thirdValue = 0;

    CZTConfirmNewFriendFunc() = default;
    CZTConfirmNewFriendFunc(uint32_t value, uint32_t answerValue, uint32_t third)
        : requestValue(value), answer(answerValue), thirdValue(third) {}

    using S = CZTConfirmNewFriendFunc;
    static constexpr auto request = wire::fields(&S::requestValue, wire::u8(&S::answer), &S::thirdValue);
    static constexpr auto reply = wire::fields();
};

// Blocks (flag non-zero) or unblocks a virtual friend.
struct CZTBlockFriendFunc : Call<CZTBlockFriendFunc, CallCode(0x4005)> {
    CZTVirtualFriendKey key;
    uint32_t blockFlag = 0;  // travels as a byte

    CZTBlockFriendFunc() = default;
    CZTBlockFriendFunc(CZTVirtualFriendKey friendKey, uint32_t flag) : key(friendKey), blockFlag(flag) {}

    using S = CZTBlockFriendFunc;
    static constexpr auto request = wire::fields(&S::key, wire::u8(&S::blockFlag));
    static constexpr auto reply = wire::fields();
};

// The service has no handler for this form: it always answers with result 0.
struct CZTChangeFriendMemoFunc : Call<CZTChangeFriendMemoFunc, CallCode(0x4006)> {
    uint64_t oidFriend = 0;
    CZTFixedString<32> memo;

    CZTChangeFriendMemoFunc() = default;
    CZTChangeFriendMemoFunc(uint64_t friendOid, const char16_t* memoText) : oidFriend(friendOid), memo(memoText) {}

    using S = CZTChangeFriendMemoFunc;
    static constexpr auto request = wire::fields(&S::oidFriend, &S::memo);
    static constexpr auto reply = wire::fields();
};

struct CZTChangeFriendMemoExFunc : Call<CZTChangeFriendMemoExFunc, CallCode(0x400A)> {
    CZTVirtualFriendKey key;
    CZTFixedString<32> memo;

    CZTChangeFriendMemoExFunc() = default;
    CZTChangeFriendMemoExFunc(CZTVirtualFriendKey friendKey, const char16_t* memoText) : key(friendKey), memo(memoText) {}

    using S = CZTChangeFriendMemoExFunc;
    static constexpr auto request = wire::fields(&S::key, &S::memo);
    static constexpr auto reply = wire::fields();
};

// Files a virtual friend into or out of one category.
template <class D, CallCode kCallCode>
struct FriendCategoryCall : Call<D, kCallCode> {
    CZTVirtualFriendKey key;
    uint32_t categoryCode = 0;
    uint32_t flag = 0;  // travels as a byte

    FriendCategoryCall() = default;
    FriendCategoryCall(CZTVirtualFriendKey friendKey, uint32_t category, uint32_t flagValue)
        : key(friendKey), categoryCode(category), flag(flagValue) {}

    using S = FriendCategoryCall;
    static constexpr auto request = wire::fields(&S::key, &S::categoryCode, wire::u8(&S::flag));
    static constexpr auto reply = wire::fields();
};

struct CZTAddFriendToCategoryFunc : FriendCategoryCall<CZTAddFriendToCategoryFunc, CallCode(0x4007)> {
    using FriendCategoryCall::FriendCategoryCall;
};

// The service passes it on only when all four identity values of the key are non-zero.
struct CZTDeleteFriendFromCategoryFunc : FriendCategoryCall<CZTDeleteFriendFromCategoryFunc, CallCode(0x4008)> {
    using FriendCategoryCall::FriendCategoryCall;
};

struct CZTMoveFriendCategoryFunc : Call<CZTMoveFriendCategoryFunc, CallCode(0x4009)> {
    CZTVirtualFriendKey key;
    uint32_t sourceCategoryCode = 0;
    uint32_t targetCategoryCode = 0;
    uint32_t flag = 0;  // travels as a byte

    CZTMoveFriendCategoryFunc() = default;
    CZTMoveFriendCategoryFunc(CZTVirtualFriendKey friendKey, uint32_t source, uint32_t target, uint32_t flagValue)
        : key(friendKey), sourceCategoryCode(source), targetCategoryCode(target), flag(flagValue) {}

    using S = CZTMoveFriendCategoryFunc;
    static constexpr auto request =
        wire::fields(&S::key, &S::sourceCategoryCode, &S::targetCategoryCode, wire::u8(&S::flag));
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetFriendListFunc);
QUOR_CALL_INSTANCE(CZTGetFriendInfoFunc);
QUOR_CALL_INSTANCE(CZTRequestNewFriendFunc);
QUOR_CALL_INSTANCE(CZTConfirmNewFriendFunc);
QUOR_CALL_INSTANCE(CZTBlockFriendFunc);
QUOR_CALL_INSTANCE(CZTChangeFriendMemoFunc);
QUOR_CALL_INSTANCE(CZTChangeFriendMemoExFunc);
QUOR_CALL_INSTANCE(CZTAddFriendToCategoryFunc);
QUOR_CALL_INSTANCE(CZTDeleteFriendFromCategoryFunc);
QUOR_CALL_INSTANCE(CZTMoveFriendCategoryFunc);
