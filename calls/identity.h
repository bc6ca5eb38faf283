// Calls of the domain and identity area: the service domain, statistics, locale and code page, the
// auth-server passport, the security question and code, the machine identifier, and the server
// address entries the service holds.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/func.h"
#include "serial/server_info.h"

// The domain under which the client library attached to the service.
struct CZTGetDomainFunc : Call<CZTGetDomainFunc, CallCode(0x2101)> {
    CZTFixedString<1024> domain;

    using S = CZTGetDomainFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::domain);
};

// A statistics record for the service.
struct CZTSetStatInfoFunc : Call<CZTSetStatInfoFunc, CallCode(0x2103)> {
    static constexpr uint32_t kLaunchKind = 3;  // a game handed to the game manager for launching

    uint32_t kind = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    uint32_t value3 = 0;
    uint32_t value4 = 0;

    CZTSetStatInfoFunc() = default;
    CZTSetStatInfoFunc(uint32_t first, uint32_t second) : kind(kLaunchKind), value1(first), value2(second) {}

    using S = CZTSetStatInfoFunc;
    static constexpr auto request = wire::fields(&S::kind, &S::value1, &S::value2, &S::value3, &S::value4);
    static constexpr auto reply = wire::fields();
};

// Sets the locale and region once per process, before any auth-server session signs in.
struct CZTSetLocaleFunc : Call<CZTSetLocaleFunc, CallCode(0x2104)> {
    uint32_t localeId = 1;
    uint32_t region = 0;

    CZTSetLocaleFunc() = default;
    CZTSetLocaleFunc(uint32_t locale, uint32_t regionNumber) : localeId(locale), region(regionNumber) {}

    using S = CZTSetLocaleFunc;
    static constexpr auto request = wire::fields(&S::localeId, &S::region);
    static constexpr auto reply = wire::fields();
};

// The passport of an auth-server session: 0 the primary one, any other value the secondary.
struct CZTGetBrastelPassportFunc : Call<CZTGetBrastelPassportFunc, CallCode(0x2105)> {
    uint32_t session = 0;
    CZTFixedString<4096> passport;

    CZTGetBrastelPassportFunc() = default;
    explicit CZTGetBrastelPassportFunc(uint32_t sessionNumber) : session(sessionNumber) {}

    using S = CZTGetBrastelPassportFunc;
    static constexpr auto request = wire::fields(&S::session);
    static constexpr auto reply = wire::fields(&S::passport);
};

// The security question text the client library holds.
struct CZTGetSecurityQuestionFunc : Call<CZTGetSecurityQuestionFunc, CallCode(0x2106)> {
    CZTFixedString<1024> question;

    using S = CZTGetSecurityQuestionFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::question);
};

// The machine identifier text.
struct CZTGetBqHWIDFunc : Call<CZTGetBqHWIDFunc, CallCode(0x2107)> {
    CZTFixedString<64> machineId;

    using S = CZTGetBqHWIDFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::machineId);
};

// The security code value the client library holds.
struct CZTGetSecurityCodeCNFunc : Call<CZTGetSecurityCodeCNFunc, CallCode(0x2108)> {
    uint32_t securityCode = 0;

    using S = CZTGetSecurityCodeCNFunc;
    static constexpr auto request = wire::fields();
    static constexpr auto reply = wire::fields(&S::securityCode);
};

// The host's code page; accepted and answered with result 1, nothing is kept.
struct CZTSetCodePageFunc : Call<CZTSetCodePageFunc, CallCode(0x2109)> {
    uint32_t codePage = 0;

    CZTSetCodePageFunc() = default;
    explicit CZTSetCodePageFunc(uint32_t page) : codePage(page) {}

    using S = CZTSetCodePageFunc;
    static constexpr auto request = wire::fields(&S::codePage);
    static constexpr auto reply = wire::fields();
};

// Layers of the server-address configuration, as the server-information request counts them.
// (The layer classes themselves, ServerInfoLayer and its kinds, are config/'s.)
enum ServerLayerIndex : uint32_t {
    kServerLayerDefault = 0,
    kServerLayerSystem = 1,
    kServerLayerDLLConfig = 2,
    kServerLayerEXEConfig = 3,
    kServerLayerXMLConfig = 4,
    kServerLayerCustom = 5,
};

// The service's server address entries of one kind from one layer. The reply carries the entries
// without their URLs, and reading it appends to the entries already held.
struct CZTGetServerInfoFunc : Call<CZTGetServerInfoFunc, CallCode(0x801E)> {
    uint32_t serverKind = 0;
    uint32_t layer = 0;
    std::vector<ServerInfo> entries;

    CZTGetServerInfoFunc() = default;
    explicit CZTGetServerInfoFunc(uint32_t kind) : serverKind(kind), layer(kServerLayerSystem) {}

    using S = CZTGetServerInfoFunc;
    static constexpr auto request = wire::fields(&S::serverKind, &S::layer);
    static constexpr auto reply = wire::fields(wire::appending_list(&S::entries, ServerInfo::withoutUrl));
};

// Their wire operations are instantiated once, with the call factory.
QUOR_CALL_INSTANCE(CZTGetDomainFunc);
QUOR_CALL_INSTANCE(CZTSetStatInfoFunc);
QUOR_CALL_INSTANCE(CZTSetLocaleFunc);
QUOR_CALL_INSTANCE(CZTGetBrastelPassportFunc);
QUOR_CALL_INSTANCE(CZTGetSecurityQuestionFunc);
QUOR_CALL_INSTANCE(CZTGetBqHWIDFunc);
QUOR_CALL_INSTANCE(CZTGetSecurityCodeCNFunc);
QUOR_CALL_INSTANCE(CZTSetCodePageFunc);
QUOR_CALL_INSTANCE(CZTGetServerInfoFunc);
