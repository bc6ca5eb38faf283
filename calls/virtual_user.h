// Calls of the virtual-user area: the signed-in user's game identities, each keyed by
// (uGameCode, uVirtualIDcode).
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/friend.h"
#include "serial/records/user.h"

// Logs a virtual user in; the client library fills in its host's game code.
struct CZTLoginVirtualFunc : Call<CZTLoginVirtualFunc, CallCode(0x1103)> {
    CZTFixedString<32> szNickName;
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<64> position;

    CZTLoginVirtualFunc() = default;
    // The game code stays 0: the client library supplies it.
    CZTLoginVirtualFunc(const char16_t* nickname, uint32_t virtualIdCode, const char16_t* positionText)
        : szNickName(nickname), uVirtualIDcode(virtualIdCode), position(positionText) {}

    using S = CZTLoginVirtualFunc;
    static constexpr auto request = wire::fields(&S::szNickName, &S::uGameCode, &S::uVirtualIDcode, &S::position);
    static constexpr auto reply = wire::fields();
};

// Logs the current virtual user out.
struct CZTLogoutVirtualFunc : Call<CZTLogoutVirtualFunc, CallCode(0x1104)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;

    CZTLogoutVirtualFunc() = default;
    CZTLogoutVirtualFunc(uint32_t gameCode, uint32_t virtualIdCode) : uGameCode(gameCode), uVirtualIDcode(virtualIdCode) {}

    using S = CZTLogoutVirtualFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode);
    static constexpr auto reply = wire::fields();
};

// Lists the caller's virtual users of one game code, all of them for filter 0.
struct CZTGetMyVirtualUserListFunc : Call<CZTGetMyVirtualUserListFunc, CallCode(0x1105)> {
    uint32_t gameCodeFilter = 0;
    std::vector<CZTVirtualUserInfo> virtualUsers;

    CZTGetMyVirtualUserListFunc() = default;
    explicit CZTGetMyVirtualUserListFunc(uint32_t filter) : gameCodeFilter(filter) {}

    using S = CZTGetMyVirtualUserListFunc;
    static constexpr auto request = wire::fields(&S::gameCodeFilter);
    static constexpr auto reply = wire::fields(&S::virtualUsers);
};

// Changes the position text of the current virtual user.
struct CZTChangeMyPositionFunc : Call<CZTChangeMyPositionFunc, CallCode(0x1106)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<64> position;

    CZTChangeMyPositionFunc() = default;
    // The codes stay 0: the client library supplies its current virtual user's.
    explicit CZTChangeMyPositionFunc(const char16_t* positionText) : position(positionText) {}
    CZTChangeMyPositionFunc(uint32_t gameCode, uint32_t virtualIdCode, const char16_t* positionText)
        : uGameCode(gameCode), uVirtualIDcode(virtualIdCode), position(positionText) {}

    using S = CZTChangeMyPositionFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::position);
    static constexpr auto reply = wire::fields();
};

// Asks the service for a refresh message of one kind.
struct CZTSendRefreshMessageFunc : Call<CZTSendRefreshMessageFunc, CallCode(0x1107)> {
    uint32_t refreshKind = 0;

    CZTSendRefreshMessageFunc() = default;
    explicit CZTSendRefreshMessageFunc(uint32_t kind) : refreshKind(kind) {}

    using S = CZTSendRefreshMessageFunc;
    static constexpr auto request = wire::fields(&S::refreshKind);
    static constexpr auto reply = wire::fields();
};

// Changes the level of one of the caller's virtual users.
struct CZTChangeMyLevelFunc : Call<CZTChangeMyLevelFunc, CallCode(0x1108)> {
    CZTVirtualUserKey virtualUser;
    uint32_t level = 0;
    uint32_t secondLevel = 0;

    CZTChangeMyLevelFunc() = default;
    // The key stays 0: the client library supplies its current virtual user's.
    CZTChangeMyLevelFunc(uint32_t newLevel, uint32_t newSecondLevel) : level(newLevel), secondLevel(newSecondLevel) {}

    using S = CZTChangeMyLevelFunc;
    static constexpr auto request = wire::fields(&S::virtualUser, &S::level, &S::secondLevel);
    static constexpr auto reply = wire::fields();
};

// Removes one of the caller's virtual users.
struct CZTRemoveMyVirtualUserFunc : Call<CZTRemoveMyVirtualUserFunc, CallCode(0x1109)> {
    CZTVirtualUserKey virtualUser;

    CZTRemoveMyVirtualUserFunc() = default;
    explicit CZTRemoveMyVirtualUserFunc(const CZTVirtualUserKey& key) : virtualUser(key) {}

    using S = CZTRemoveMyVirtualUserFunc;
    static constexpr auto request = wire::fields(&S::virtualUser);
    static constexpr auto reply = wire::fields();
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTLoginVirtualFunc);
QUOR_CALL_INSTANCE(CZTLogoutVirtualFunc);
QUOR_CALL_INSTANCE(CZTGetMyVirtualUserListFunc);
QUOR_CALL_INSTANCE(CZTChangeMyPositionFunc);
QUOR_CALL_INSTANCE(CZTSendRefreshMessageFunc);
QUOR_CALL_INSTANCE(CZTChangeMyLevelFunc);
QUOR_CALL_INSTANCE(CZTRemoveMyVirtualUserFunc);
