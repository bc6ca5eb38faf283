// Calls of the configuration area: the local per-user settings the service keeps, two counters, and
// the news and attendance requests.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"

// Reads one text setting of the user's local configuration in the service, selected by its key.
struct CZTGetLocalConfigFunc : Call<CZTGetLocalConfigFunc, CallCode(0x2006)> {
    uint32_t key = 0;
    CZTFixedString<1024> value;

    CZTGetLocalConfigFunc() = default;
    explicit CZTGetLocalConfigFunc(uint32_t settingKey) : key(settingKey) {}

    using S = CZTGetLocalConfigFunc;
    static constexpr auto request = wire::fields(&S::key);
    static constexpr auto reply = wire::fields(&S::value);
};

// Writes one text setting of the user's local configuration in the service.
struct CZTChangeLocalConfigFunc : Call<CZTChangeLocalConfigFunc, CallCode(0x2007)> {
    uint32_t key = 0;
    CZTFixedString<1024> value;

    CZTChangeLocalConfigFunc() = default;
    CZTChangeLocalConfigFunc(uint32_t settingKey, const char16_t* settingValue) : key(settingKey), value(settingValue) {}

    using S = CZTChangeLocalConfigFunc;
    static constexpr auto request = wire::fields(&S::key, &S::value);
    static constexpr auto reply = wire::fields();
};

// Reads a counter; the client library answers kind 2 (notes) only.
struct CZTGetCountFunc : Call<CZTGetCountFunc, CallCode(0x2008)> {
    uint32_t kind = 0;
    uint32_t count = 0;

    CZTGetCountFunc() = default;
    explicit CZTGetCountFunc(uint32_t counterKind) : kind(counterKind) {}

    using S = CZTGetCountFunc;
    static constexpr auto request = wire::fields(&S::kind);
    static constexpr auto reply = wire::fields(&S::count);
};

// Sets a counter; the client library answers it with result 0.
struct CZTSetCountFunc : Call<CZTSetCountFunc, CallCode(0x2009)> {
    uint32_t count = 0;
    uint32_t kind = 0;

    CZTSetCountFunc() = default;
    CZTSetCountFunc(uint32_t counterKind, uint32_t value) : count(value), kind(counterKind) {}

    using S = CZTSetCountFunc;
    static constexpr auto request = wire::fields(&S::kind, &S::count);  // the kind first, unlike the members
    static constexpr auto reply = wire::fields();
};

// Asks the messenger server for news.
struct CZTRequestNewsFunc : Call<CZTRequestNewsFunc, CallCode(0x200C)> {
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields();
};

// An attendance check with three values.
struct CZTCheckNewsFunc : Call<CZTCheckNewsFunc, CallCode(0x200D)> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;

    CZTCheckNewsFunc() = default;
    CZTCheckNewsFunc(uint32_t first, uint32_t second, uint32_t third) : value1(first), value2(second), value3(third) {}

    using S = CZTCheckNewsFunc;
    static constexpr auto request = wire::fields(&S::value1, &S::value2, &S::value3);
    static constexpr auto reply = wire::fields();
};
