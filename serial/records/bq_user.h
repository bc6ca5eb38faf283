// CBqUserInfo ("bq" v1): a user as the servers hand one another, carried by their add-user packet.
//   3 x key u64 | 3 x wstr(32) | 5 x value u32
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

struct CBqUserInfo : Record<CBqUserInfo, SectionTag('b', 'q')> {
    uint64_t key1 = 0, key2 = 0, key3 = 0;
    CZTFixedString<32> text1, text2, text3;
    uint32_t value1 = 0, value2 = 0, value3 = 0, value4 = 0, value5 = 0;

    using S = CBqUserInfo;
    static constexpr auto fields = wire::fields(&S::key1, &S::key2, &S::key3, &S::text1, &S::text2, &S::text3,
                                                &S::value1, &S::value2, &S::value3, &S::value4, &S::value5);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CBqUserInfo);
