// Packets of what the service reports to the login server: crash dumps and log files (announced,
// asked for, deleted, uploaded; both sent unscrambled), statistics and the system's facts.
//
//   40  exception data      kind u8 (0 announce, 1 wanted, 2 delete, 3 upload) | kinds 0-2: file name
//                           text(260) | kinds 0, 3: name number u8 | name key u64 | system byte u8
//                           | 4 x u32 | 2 x u16 | u32 | 2 x u16 | 4 x u32 | creation time low u32, high u32
//                           | kind 3: gzip content blob(0xE000)
//   43  log report          kind u8 (as above) | log number u16 | kinds 0-2: file name text(260)
//                           | kinds 0, 3: log byte u8 | log key u64 | time low u32, high u32
//                           | kind 3: content blob(0x2900)
//   202 statistics          kind u32 | game code u32 | value u32 | count u32 | extra u32
//   203 user system info    game code u32 | serial u32 | locale u32 | language u16 | 5 x u32 | 3 x u64
//                           | collection time u32 | 4 whole texts
//   204 enable collection   enable u32
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"
#include "service/core/sys_info_reporter.h"

// What the dump file says of itself; the server gives the values their meaning.
struct CDumpFacts {
    uint8_t nameNumber = 0;  // low byte of the second number in the dump file's name
    uint64_t nameKey = 0;    // the 64-bit number in the dump file's name
    uint8_t systemByte = 0;
    uint32_t firstValues[4] = {};
    uint16_t firstWords[2] = {};
    uint32_t middleValue = 0;
    uint16_t secondWords[2] = {};
    uint32_t lastValues[4] = {};
    uint64_t creationTime = 0;  // FILETIME

    using S = CDumpFacts;
    static constexpr auto fields =
        wire::fields(&S::nameNumber, &S::nameKey, &S::systemByte, &S::firstValues, &S::firstWords, &S::middleValue,
                     &S::secondWords, &S::lastValues, wire::low_dword_first(&S::creationTime));
};

class CExceptionDataPacket : public Packet<CExceptionDataPacket, ServerPacketCode(40), kPlainPacket> {
public:
    uint8_t kind = 0;  // 0 announce a dump, 1 the server wants it, 2 the server wants it deleted, 3 upload
    CZTFixedString<260> fileName;
    CDumpFacts facts;
    std::vector<uint8_t> content;  // the gzip-compressed dump

    using S = CExceptionDataPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, wire::when(&S::kind, wire::is(0, 1, 2), &S::fileName),
                     wire::when(&S::kind, wire::is(0, 3), &S::facts),
                     wire::when(&S::kind, wire::is(3), wire::blob<0xE000>(&S::content)));
};

class CLogReportPacket : public Packet<CLogReportPacket, ServerPacketCode(43), kPlainPacket> {
public:
    uint8_t kind = 0;  // as the exception data's
    uint16_t logNumber = 0;
    CZTFixedString<260> fileName;
    uint8_t logByte = 0;
    uint64_t logKey = 0;  // 0 from the service
    uint64_t time = 0;    // the log file's FILETIME
    std::vector<uint8_t> content;

    using S = CLogReportPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, &S::logNumber, wire::when(&S::kind, wire::is(0, 1, 2), &S::fileName),
                     wire::when(&S::kind, wire::is(0, 3), &S::logByte, &S::logKey, wire::low_dword_first(&S::time)),
                     wire::when(&S::kind, wire::is(3), wire::blob<0x2900>(&S::content)));
};

// One statistics record.
class CStatisticsPacket : public Packet<CStatisticsPacket, ServerPacketCode(202)> {
public:
    uint32_t kind = 0;
    uint32_t gameCode = 0;
    uint32_t value = 0;
    uint32_t count = 0;
    uint32_t extra = 0;

    using S = CStatisticsPacket;
    static constexpr auto fields = wire::fields(&S::kind, &S::gameCode, &S::value, &S::count, &S::extra);
};

// The system-information record of one (game code, serial) pair registered with the reporter.
class CUserSysInfoPacket : public Packet<CUserSysInfoPacket, ServerPacketCode(203)> {
public:
    uint32_t gameCode = 0;
    uint32_t serial = 0;
    CZTSysInfoRecord facts;

    using S = CUserSysInfoPacket;
    static constexpr auto fields = wire::fields(&S::gameCode, &S::serial, &S::facts);
};

class CEnableCollectSysEventPacket : public Packet<CEnableCollectSysEventPacket, ServerPacketCode(204)> {
public:
    uint32_t enable = 0;  // not 0 starts the system-event collector, 0 stops it

    using S = CEnableCollectSysEventPacket;
    static constexpr auto fields = wire::fields(&S::enable);
};

using ReportPackets = WireList<CExceptionDataPacket, CLogReportPacket, CStatisticsPacket, CUserSysInfoPacket,
                               CEnableCollectSysEventPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CExceptionDataPacket);
QUOR_PACKET_INSTANCE(CLogReportPacket);
QUOR_PACKET_INSTANCE(CStatisticsPacket);
QUOR_PACKET_INSTANCE(CUserSysInfoPacket);
QUOR_PACKET_INSTANCE(CEnableCollectSysEventPacket);
