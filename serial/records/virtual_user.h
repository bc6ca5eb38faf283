// CZTVirtualUserInfo ("uv"): one game identity of a user, keyed by (uGameCode, uVirtualIDcode).
// Wire order differs from the member order: the meta data text travels last.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

struct CZTVirtualUserInfo : Record<CZTVirtualUserInfo, SectionTag('u', 'v')> {
    uint32_t uGameCode = 0;       // (region << 16) | game
    uint32_t uVirtualIDcode = 0;  // the identity's number within the game
    CZTFixedString<32> szNickName;
    CZTFixedString<64> position;
    CZTFixedString<1000> metaData;
    uint32_t flag1 = 0;
    uint32_t flag2 = 0;
    uint32_t flag3 = 0;
    uint32_t level = 0;

    using S = CZTVirtualUserInfo;
    static constexpr auto fields =
        wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::szNickName, &S::position, wire::u8(&S::flag1),
                     wire::u8(&S::flag2), wire::u8(&S::flag3), &S::level, &S::metaData);
};
