// Packets of logging in on the main connection: keep-alive and logout notice, the three login
// requests with their common block, the login reply and the switch to another server.
//
//   login block   version u64 | login value u64 | host game code high u16, low u16 | login id text(32)
//                 | password text(128) | login text text(1024) | local IPv4 u32 | local session port u16
//                 | server-list result u32 | friend-list cache result u32 | country u32 | login flags u32
//   10  login                   the block
//   210 passport login          the block | passport blob(4096)
//   212 Brastel passport login  the block | passport text(4096) | ignore-switch flag u8
//   11  login reply             result u32 | while 0 or 1: own user record | session value u64
//                               | login text text(1024) | value A u64 | value B u64 | 2 x u32 0
//                               | session server IPv4 u32 | port u16 | 10 x u32 0
//   12  switch server           host text(20) | port u16
// Keep-alive (1) and the logout notice (2) have no body (infra/packet.h).
#pragma once

#include <cstdint>
#include <vector>

#include "infra/packet.h"
#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/records/user.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// What every login request carries first.
struct CLoginBlock {
    uint64_t version = 0;  // the service program's own file version
    uint64_t loginValue = 0;
    uint16_t gameCodeHigh = 0;  // the two halves of the login call's host game code
    uint16_t gameCodeLow = 0;
    CZTFixedString<32> loginID;
    CZTFixedString<128> password;
    CZTFixedString<1024> loginText;  // sent empty
    uint32_t localAddress = 0;       // the service's end of the main connection
    uint16_t localSessionPort = 0;   // 0 while the local session server does not run
    uint32_t serverListResult = 0;
    uint32_t friendListCacheResult = 0;
    uint32_t country = 0;
    uint32_t loginFlags = 0;

    using S = CLoginBlock;
    static constexpr auto fields =
        wire::fields(&S::version, &S::loginValue, &S::gameCodeHigh, &S::gameCodeLow, &S::loginID, &S::password,
                     &S::loginText, &S::localAddress, &S::localSessionPort, &S::serverListResult,
                     &S::friendListCacheResult, &S::country, &S::loginFlags);
};

class CLoginPacket : public Packet<CLoginPacket, ServerPacketCode(10)> {
public:
    CLoginBlock login;

    using S = CLoginPacket;
    static constexpr auto fields = wire::fields(&S::login);
};

class CLoginPassportPacket : public Packet<CLoginPassportPacket, ServerPacketCode(210)> {
public:
    CLoginBlock login;
    std::vector<uint8_t> passport;

    using S = CLoginPassportPacket;
    static constexpr auto fields = wire::fields(&S::login, wire::blob<4096>(&S::passport));
};

class CLoginBrastelPassportPacket : public Packet<CLoginBrastelPassportPacket, ServerPacketCode(212)> {
public:
    CLoginBlock login;
    CZTFixedString<4096> passport;
    bool ignoreSwitch = false;  // any non-zero byte

    using S = CLoginBrastelPassportPacket;
    static constexpr auto fields = wire::fields(&S::login, &S::passport, wire::u8(&S::ignoreSwitch));
};

class CLoginReplyPacket : public Packet<CLoginReplyPacket, ServerPacketCode(11)> {
public:
    uint32_t result = 0;  // 0 and 1 are success; any other value carries nothing more
    CZTRealUserInfo user;
    uint64_t sessionValue = 0;  // kept until the service goes offline
    CZTFixedString<1024> loginText;
    uint64_t valueA = 0;
    uint64_t valueB = 0;
    uint32_t sessionServerAddress = 0;  // IPv4
    uint16_t sessionServerPort = 0;

    using S = CLoginReplyPacket;
    static constexpr auto fields = wire::fields(
        &S::result, wire::when(&S::result, wire::is(0, 1), &S::user, &S::sessionValue, &S::loginText, &S::valueA,
                               &S::valueB, wire::zeros<uint32_t, 2>, &S::sessionServerAddress,
                               &S::sessionServerPort, wire::zeros<uint32_t, 10>));
};

class CSwitchServerPacket : public Packet<CSwitchServerPacket, ServerPacketCode(12)> {
public:
    CZTFixedString<20> host;
    uint16_t port = 0;

    using S = CSwitchServerPacket;
    static constexpr auto fields = wire::fields(&S::host, &S::port);
};

using LoginPackets = WireList<CHelloPacket, CCloseConnectionPacket, CLoginPacket, CLoginReplyPacket,
                              CSwitchServerPacket, CLoginPassportPacket, CLoginBrastelPassportPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CLoginPacket);
QUOR_PACKET_INSTANCE(CLoginPassportPacket);
QUOR_PACKET_INSTANCE(CLoginBrastelPassportPacket);
QUOR_PACKET_INSTANCE(CLoginReplyPacket);
QUOR_PACKET_INSTANCE(CSwitchServerPacket);
