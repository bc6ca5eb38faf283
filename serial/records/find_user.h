// Find-user records: the query a host sends and one result per user found.
//   "fr" v1  CZTFindUserRequestInfo  kind u32 | text wstr(32) | 5 x u32 | flag u8
//   "fu" v1  CZTFindUserInfo         user key u64 | 3 x wstr(32) | 4 x u32 | "ai" v1 section | u32
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/records/user.h"
#include "serial/wire_class.h"

struct CZTFindUserRequestInfo : Record<CZTFindUserRequestInfo, SectionTag('f', 'r')> {
    uint32_t queryKind = 0;
    CZTFixedString<32> searchText;
    uint32_t criteria[5] = {};
    uint8_t queryFlag = 0;

    using S = CZTFindUserRequestInfo;
    static constexpr auto fields = wire::fields(&S::queryKind, &S::searchText, &S::criteria, &S::queryFlag);
};

struct CZTFindUserInfo : Record<CZTFindUserInfo, SectionTag('f', 'u')> {
    uint64_t userKey = 0;
    CZTFixedString<32> firstText;
    CZTFixedString<32> secondText;
    CZTFixedString<32> thirdText;
    uint32_t values[4] = {};
    CZTAvatarItemInfo avatar;
    uint32_t trailingValue = 0;

    using S = CZTFindUserInfo;
    static constexpr auto fields = wire::fields(&S::userKey, &S::firstText, &S::secondText, &S::thirdText,
                                                &S::values, &S::avatar, &S::trailingValue);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTFindUserRequestInfo);
QUOR_RECORD_INSTANCE(CZTFindUserInfo);
