// Calls of the game-information area, answered from the client library's per-game table: the
// supported games, a game's server codes and names, and the full game list (not supported).
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/game_info.h"

// The full game list; answered with result 0 and nothing filled.
struct CZTGetGameListFunc : Call<CZTGetGameListFunc, CallCode(0x8008)> {
    CZTGameListData gameList;

    using S = CZTGetGameListFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::gameList);
};

// The game codes the client library supports in the current region.
struct CZTGetSupportGameListFunc : Call<CZTGetSupportGameListFunc, CallCode(0x800C)> {
    uint32_t reservedFlag = 1;
    std::vector<CZTGameCode> gameCodes;

    CZTGetSupportGameListFunc() = default;
    explicit CZTGetSupportGameListFunc(uint32_t flag) : reservedFlag(flag) {}

    using S = CZTGetSupportGameListFunc;
    static constexpr auto request = wire::fields(wire::u8(&S::reservedFlag));
    static constexpr auto reply = wire::fields(&S::gameCodes);
};

// The server codes of one game; result 0 for a game the table does not hold.
struct CZTGetGameServerListFunc : Call<CZTGetGameServerListFunc, CallCode(0x800D)> {
    uint32_t uGameCode = 0;
    std::vector<CZTGameServerCode> serverCodes;

    CZTGetGameServerListFunc() = default;
    explicit CZTGetGameServerListFunc(uint32_t gameCode) : uGameCode(gameCode) {}

    using S = CZTGetGameServerListFunc;
    static constexpr auto request = wire::fields(&S::uGameCode);
    static constexpr auto reply = wire::fields(&S::serverCodes);
};

// One name of a game by its code: the three calls differ only in which name the table gives.
template <class D, CallCode kCallCode>
struct GameNameCall : Call<D, kCallCode> {
    uint32_t uGameCode = 0;
    CZTFixedString<128> name;

    GameNameCall() = default;
    explicit GameNameCall(uint32_t gameCode) : uGameCode(gameCode) {}

    static constexpr auto request = wire::fields(&GameNameCall::uGameCode);
    static constexpr auto reply = wire::fields(&GameNameCall::name);
};

struct CZTGetGameFullNameFunc : GameNameCall<CZTGetGameFullNameFunc, CallCode(0x800E)> {
    using GameNameCall::GameNameCall;
};

struct CZTGetGameShortNameFunc : GameNameCall<CZTGetGameShortNameFunc, CallCode(0x800F)> {
    using GameNameCall::GameNameCall;
};

// The title under which friends see the game.
struct CZTGetGameFriendTitleFunc : GameNameCall<CZTGetGameFriendTitleFunc, CallCode(0x8010)> {
    using GameNameCall::GameNameCall;
};

// The name of one server of a game.
struct CZTGetGameServerNameFunc : Call<CZTGetGameServerNameFunc, CallCode(0x8011)> {
    uint32_t uGameCode = 0;
    uint32_t uServerCode = 0;
    CZTFixedString<128> serverName;

    CZTGetGameServerNameFunc() = default;
    CZTGetGameServerNameFunc(uint32_t gameCode, uint32_t serverCode) : uGameCode(gameCode), uServerCode(serverCode) {}

    using S = CZTGetGameServerNameFunc;
    static constexpr auto request = wire::fields(&S::uGameCode, &S::uServerCode);
    static constexpr auto reply = wire::fields(&S::serverName);
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetGameListFunc);
QUOR_CALL_INSTANCE(CZTGetSupportGameListFunc);
QUOR_CALL_INSTANCE(CZTGetGameServerListFunc);
QUOR_CALL_INSTANCE(CZTGetGameFullNameFunc);
QUOR_CALL_INSTANCE(CZTGetGameShortNameFunc);
QUOR_CALL_INSTANCE(CZTGetGameFriendTitleFunc);
QUOR_CALL_INSTANCE(CZTGetGameServerNameFunc);
