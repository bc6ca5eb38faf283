// Calls of the configuration area: the server-side settings, the local per-user settings the service keeps, two counters, and
// the news and attendance requests.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/records/game.h"

// Bits of the settings mask: four flags, each held in a u32 and carried as a byte, and the game
// settings record. The bits above 0x10 select nothing.
enum : uint32_t {
    kConfigFlag1 = 0x01,
    kConfigFlag2 = 0x02,
    kConfigFlag3 = 0x04,
    kConfigFlag4 = 0x08,
    kConfigGameSettings = 0x10,
};

// The masked settings of the server-side configuration, one declaration for both calls that carry them.
struct ConfigSettings {
    uint32_t mask = 0;
    uint32_t flag1 = 0;
    uint32_t flag2 = 0;
    uint32_t flag3 = 0;
    uint32_t flag4 = 0;
    CZTMyGameInfo gameSettings;

    using S = ConfigSettings;
    static constexpr auto selected = wire::masked(
        &S::mask, wire::bit(kConfigFlag1, wire::u8(&S::flag1)), wire::bit(kConfigFlag2, wire::u8(&S::flag2)),
        wire::bit(kConfigFlag3, wire::u8(&S::flag3)), wire::bit(kConfigFlag4, wire::u8(&S::flag4)),
        wire::bit(kConfigGameSettings, &S::gameSettings));
};

// Reads the settings the mask asks for: the request holds the mask alone, the reply the mask and the
// selected settings.
struct CZTGetConfigFunc : Call<CZTGetConfigFunc, CallCode(0x2004)>, ConfigSettings {
    CZTGetConfigFunc() = default;
    explicit CZTGetConfigFunc(uint32_t wanted) { mask = wanted; }

    using S = CZTGetConfigFunc;
    static constexpr auto request = wire::fields(&ConfigSettings::mask);
    static constexpr auto reply = wire::fields(ConfigSettings::selected);
};

// Changes the settings the mask selects.
struct CZTChangeConfigFunc : Call<CZTChangeConfigFunc, CallCode(0x2005)>, ConfigSettings {
    CZTChangeConfigFunc() = default;
    // Selects each flag that is non-zero, and the game settings when given. A flag passed as 0 is
    // left out, so the server keeps its value: to switch a flag off, set mask and flag directly.
    CZTChangeConfigFunc(uint32_t newFlag1, uint32_t newFlag2, uint32_t newFlag3, uint32_t newFlag4,
                        const CZTMyGameInfo* newGameSettings) {
        const uint32_t given[] = {newFlag1, newFlag2, newFlag3, newFlag4};
        uint32_t* flags[] = {&flag1, &flag2, &flag3, &flag4};
        for (int i = 0; i < 4; ++i) {
            if (given[i]) {
                mask |= 1u << i;
                *flags[i] = given[i];
            }
        }
        if (newGameSettings) {
            mask |= kConfigGameSettings;
            gameSettings = *newGameSettings;
        }
    }

    static constexpr auto request = wire::fields(ConfigSettings::selected);
    static constexpr auto reply = wire::fields();
};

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

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetConfigFunc);
QUOR_CALL_INSTANCE(CZTChangeConfigFunc);
QUOR_CALL_INSTANCE(CZTGetLocalConfigFunc);
QUOR_CALL_INSTANCE(CZTChangeLocalConfigFunc);
QUOR_CALL_INSTANCE(CZTGetCountFunc);
QUOR_CALL_INSTANCE(CZTSetCountFunc);
QUOR_CALL_INSTANCE(CZTRequestNewsFunc);
QUOR_CALL_INSTANCE(CZTCheckNewsFunc);
