// Calls of the virtual-user area: the signed-in user's game identities.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/func.h"
#include "serial/records/user.h"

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
