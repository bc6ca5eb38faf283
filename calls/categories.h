// Calls of the category area: a new category is addressed by its owner identity, an existing one by
// its category code. Every request but the first ends in a flag byte for the messenger server.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

struct CZTAddCategoryFunc : Call<CZTAddCategoryFunc, CallCode(0x4101)> {
    uint32_t uGameCode = 0;
    uint32_t uVirtualIDcode = 0;
    CZTFixedString<32> name;
    uint32_t property = 0;
    uint32_t allowType = 1;

    CZTAddCategoryFunc() = default;
    CZTAddCategoryFunc(uint32_t gameCode, uint32_t virtualIdCode, const char16_t* categoryName, uint32_t propertyValue,
                       uint32_t allowTypeValue)
        : uGameCode(gameCode), uVirtualIDcode(virtualIdCode), name(categoryName), property(propertyValue),
          allowType(allowTypeValue) {}

    using S = CZTAddCategoryFunc;
    static constexpr auto request =
        wire::fields(&S::uGameCode, &S::uVirtualIDcode, &S::name, &S::property, &S::allowType);
    static constexpr auto reply = wire::fields();
};

struct CZTDeleteCategoryFunc : Call<CZTDeleteCategoryFunc, CallCode(0x4102)> {
    uint32_t categoryCode = 0;
    uint32_t flag = 0;  // travels as a byte

    CZTDeleteCategoryFunc() = default;
    CZTDeleteCategoryFunc(uint32_t category, uint32_t flagValue) : categoryCode(category), flag(flagValue) {}

    using S = CZTDeleteCategoryFunc;
    static constexpr auto request = wire::fields(&S::categoryCode, wire::u8(&S::flag));
    static constexpr auto reply = wire::fields();
};

struct CZTChangeCategoryNameFunc : Call<CZTChangeCategoryNameFunc, CallCode(0x4103)> {
    uint32_t categoryCode = 0;
    CZTFixedString<32> name;
    uint32_t flag = 0;  // travels as a byte

    CZTChangeCategoryNameFunc() = default;
    CZTChangeCategoryNameFunc(uint32_t category, const char16_t* categoryName, uint32_t flagValue)
        : categoryCode(category), name(categoryName), flag(flagValue) {}

    using S = CZTChangeCategoryNameFunc;
    static constexpr auto request = wire::fields(&S::categoryCode, &S::name, wire::u8(&S::flag));
    static constexpr auto reply = wire::fields();
};

// A category code, one u32 setting (the record keeps its low byte) and the flag byte.
template <class D, CallCode kCallCode, uint32_t kDefault>
struct CategoryValueCall : Call<D, kCallCode> {
    uint32_t categoryCode = 0;
    uint32_t value = kDefault;
    uint32_t flag = 0;  // travels as a byte

    CategoryValueCall() = default;
    CategoryValueCall(uint32_t category, uint32_t newValue, uint32_t flagValue)
        : categoryCode(category), value(newValue), flag(flagValue) {}

    using S = CategoryValueCall;
    static constexpr auto request = wire::fields(&S::categoryCode, &S::value, wire::u8(&S::flag));
    static constexpr auto reply = wire::fields();
};

// The value is the new category flags byte ("property").
struct CZTChangeCategoryPropertyFunc : CategoryValueCall<CZTChangeCategoryPropertyFunc, CallCode(0x4104), 0> {
    using CategoryValueCall::CategoryValueCall;
};

// The value is the new second flag byte ("allow type").
struct CZTChangeCategoryAllowTypeFunc : CategoryValueCall<CZTChangeCategoryAllowTypeFunc, CallCode(0x4105), 1> {
    using CategoryValueCall::CategoryValueCall;
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTAddCategoryFunc);
QUOR_CALL_INSTANCE(CZTDeleteCategoryFunc);
QUOR_CALL_INSTANCE(CZTChangeCategoryNameFunc);
QUOR_CALL_INSTANCE(CZTChangeCategoryPropertyFunc);
QUOR_CALL_INSTANCE(CZTChangeCategoryAllowTypeFunc);
