// Game and connection records of the utility calls:
//   CZTGameCode "gc"        u32 game code ((region << 16) | game)
//   CZTGameServerCode "gs"  u32 server code
//   CZTGameInfo "gf"        13 values by position (no component fills them; the format is kept)
//   CZTGameListData "gd"    list of CZTGameInfo
//   CZTConnConfig "cc"      wstr(32) login host, u16 port, wstr(32) stat host, u16 port, u8 flag,
//                           wstr(32) auth host, u16 port (the auth address inline, no section)
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/server_info.h"
#include "serial/wire_class.h"

struct CZTGameCode : Record<CZTGameCode, SectionTag('g', 'c')> {
    uint32_t uGameCode = 0;

    CZTGameCode() = default;
    explicit CZTGameCode(uint32_t gameCode) : uGameCode(gameCode) {}

    using S = CZTGameCode;
    static constexpr auto fields = wire::fields(&S::uGameCode);
};

struct CZTGameServerCode : Record<CZTGameServerCode, SectionTag('g', 's')> {
    uint32_t uServerCode = 0;

    CZTGameServerCode() = default;
    explicit CZTGameServerCode(uint32_t serverCode) : uServerCode(serverCode) {}

    using S = CZTGameServerCode;
    static constexpr auto fields = wire::fields(&S::uServerCode);
};

// Nothing in the system sets or reads these values; they are named by their position.
struct CZTGameInfo : Record<CZTGameInfo, SectionTag('g', 'f')> {
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    CZTFixedString<32> text3;
    CZTFixedString<64> text4;
    CZTFixedString<32> text5;
    CZTFixedString<1024> text6;
    CZTFixedString<1024> text7;
    CZTFixedString<1024> text8;
    uint8_t value9 = 0;
    uint32_t value10 = 0;
    CZTFixedString<1024> text11;
    CZTFixedString<1024> text12;
    uint32_t value13 = 0;

    using S = CZTGameInfo;
    static constexpr auto fields =
        wire::fields(&S::value1, &S::value2, &S::text3, &S::text4, &S::text5, &S::text6, &S::text7, &S::text8,
                     &S::value9, &S::value10, &S::text11, &S::text12, &S::value13);
};

struct CZTGameListData : Record<CZTGameListData, SectionTag('g', 'd')> {
    std::vector<CZTGameInfo> games;

    using S = CZTGameListData;
    static constexpr auto fields = wire::fields(&S::games);
};

// The client library's connection settings: login, "stat" and auth server.
struct CZTConnConfig : Record<CZTConnConfig, SectionTag('c', 'c')> {
    CZTFixedString<32> loginHost;
    uint16_t loginPort = 0;
    CZTFixedString<32> statHost;
    uint16_t statPort = 0;
    int32_t flag = 1;  // travels as its low byte; nothing reads it
    ServerAddress authServer;

    CZTConnConfig() = default;
    CZTConnConfig(const char16_t* login, uint16_t loginPortNumber, const char16_t* stat, uint16_t statPortNumber,
                  int32_t flagValue, const char16_t* auth, uint16_t authPort)
        : loginHost(login), loginPort(loginPortNumber), statHost(stat), statPort(statPortNumber), flag(flagValue),
          authServer(auth, authPort) {}

    using S = CZTConnConfig;
    static constexpr auto fields = wire::fields(&S::loginHost, &S::loginPort, &S::statHost, &S::statPort,
                                                wire::u8(&S::flag), &S::authServer);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTGameCode);
QUOR_RECORD_INSTANCE(CZTGameServerCode);
QUOR_RECORD_INSTANCE(CZTGameInfo);
QUOR_RECORD_INSTANCE(CZTGameListData);
QUOR_RECORD_INSTANCE(CZTConnConfig);
