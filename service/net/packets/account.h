// Packets about the signed-in user and other users on the main connection: profile changes, virtual
// users (game identities), and looking users up.
//
//   15 change user info      mask u32 | 0x2: status u32 | 0x4: nickname text(64) | 0x8: second text text(32)
//   16 user info changed     mask u32 | own user record
//   17 virtual user info     kind u32 | game code u32 | virtual id u32 | kinds 1, 9: nickname text(32)
//                            | kind 1: login flag u8 | kinds 1, 3: position text(64)
//                            | kind 10: meta data text(1000) | kind 7: level u32 | extra u32
//   37 get user info         login id text(32) | request value u32 | request flag u32 | found u8
//                            | while found: user record
//   38 find user             own user key u64 | most results u32 | query record
//   39 find user reply       search serial u32 | user key u64 | count u32, count x result record (<= 100)
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/records/find_user.h"
#include "serial/records/user.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

class CChangeUserInfoPacket : public Packet<CChangeUserInfoPacket, ServerPacketCode(15)> {
public:
    // Bits 0x1 and 0x40 carry no field: each is sent alone as a refresh notice.
    uint32_t changeMask = 0;
    uint32_t status = 0;
    CZTFixedString<64> nickname;
    CZTFixedString<32> secondText;

    using S = CChangeUserInfoPacket;
    static constexpr auto fields = wire::fields(
        wire::masked(&S::changeMask, wire::bit(0x2, &S::status), wire::bit(0x4, &S::nickname),
                     wire::bit(0x8, &S::secondText)));
};

class CUserInfoChangedPacket : public Packet<CUserInfoChangedPacket, ServerPacketCode(16)> {
public:
    uint32_t changeMask = 0;
    CZTRealUserInfo user;

    using S = CUserInfoChangedPacket;
    static constexpr auto fields = wire::fields(&S::changeMask, &S::user);
};

class CVirtualUserInfoPacket : public Packet<CVirtualUserInfoPacket, ServerPacketCode(17)> {
public:
    // 1 log in, 2 log out, 3 change position, 7 change level, 8 remove, 9 change nickname,
    // 10 change meta data
    uint32_t kind = 0;
    uint32_t gameCode = 0;
    uint32_t virtualID = 0;
    CZTFixedString<32> nickname;
    uint8_t loginFlag = 0;
    CZTFixedString<64> position;
    CZTFixedString<1000> metaData;
    uint32_t level = 0;
    uint32_t extraValue = 0;

    using S = CVirtualUserInfoPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, &S::gameCode, &S::virtualID, wire::when(&S::kind, wire::is(1, 9), &S::nickname),
                     wire::when(&S::kind, wire::is(1), &S::loginFlag),
                     wire::when(&S::kind, wire::is(1, 3), &S::position),
                     wire::when(&S::kind, wire::is(10), &S::metaData), wire::when(&S::kind, wire::is(7), &S::level),
                     &S::extraValue);
};

class CGetUserInfoPacket : public Packet<CGetUserInfoPacket, ServerPacketCode(37)> {
public:
    CZTFixedString<32> loginID;  // the user asked about
    uint32_t requestValue = 0;   // echoed by the server
    uint32_t requestFlag = 0;
    uint8_t found = 0;
    CZTRealUserInfo user;

    using S = CGetUserInfoPacket;
    static constexpr auto fields = wire::fields(&S::loginID, &S::requestValue, &S::requestFlag, &S::found,
                                                wire::when_nonzero(&S::found, &S::user));
};

class CFindUserPacket : public Packet<CFindUserPacket, ServerPacketCode(38)> {
public:
    uint64_t userKey = 0;  // the asking user's own
    uint32_t maximumResults = 0;
    CZTFindUserRequestInfo query;

    using S = CFindUserPacket;
    static constexpr auto fields = wire::fields(&S::userKey, &S::maximumResults, &S::query);
};

class CFindUserReplyPacket : public Packet<CFindUserReplyPacket, ServerPacketCode(39)> {
public:
    static constexpr uint32_t kMostResults = 100;

    uint32_t searchSerial = 0;  // the value the query carried
    uint64_t userKey = 0;       // of the user who asked
    std::vector<CZTFindUserInfo> results;

    using S = CFindUserReplyPacket;
    static constexpr auto fields =
        wire::fields(&S::searchSerial, &S::userKey, wire::list<uint32_t, kMostResults>(&S::results));
};

using AccountPackets = WireList<CChangeUserInfoPacket, CUserInfoChangedPacket, CVirtualUserInfoPacket,
                                CGetUserInfoPacket, CFindUserPacket, CFindUserReplyPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CChangeUserInfoPacket);
QUOR_PACKET_INSTANCE(CUserInfoChangedPacket);
QUOR_PACKET_INSTANCE(CVirtualUserInfoPacket);
QUOR_PACKET_INSTANCE(CGetUserInfoPacket);
QUOR_PACKET_INSTANCE(CFindUserPacket);
QUOR_PACKET_INSTANCE(CFindUserReplyPacket);
