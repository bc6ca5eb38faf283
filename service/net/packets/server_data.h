// Packets in which the login server hands the service its data: the server list, guilds,
// configuration flags, server messages, the filtered-word file in chunks, attendance and news.
//
//   13  server config       server list blob(60000), a sealed stream | its sealed length u32
//   14  guild list          guilds record
//   32  config              valid mask u32 (0x1..0x8: which flag carries a value) | 4 x flag u8
//   34  message             message class u32 (1 server, 2 custom) | message kind u32 | text(4096)
//   41  data list           kind u32 | data kind u32 (1: filtered words) | kinds 0, 1: file size u32
//                           | file time high u32, low u32 | kind 1: chunk count u32 | chunk index u32
//                           (from 1) | chunk blob(60000)
//   200 attendance event    game code u32 | 2 request values u32 | result u32
//   201 request news        no fields
// CGameListPacket shares code 41 but no factory makes it: the code always means the data list.
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/packet_kinds.h"
#include "serial/records/guild.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// Files travel in chunks of this size at most.
inline constexpr uint32_t kServerDataChunk = 60000;

class CServerConfigPacket : public Packet<CServerConfigPacket, ServerPacketCode(13)> {
public:
    std::vector<uint8_t> serverList;  // a sealed smart stream
    uint32_t sealedLength = 0;        // as the server states it; not checked against the blob here

    using S = CServerConfigPacket;
    static constexpr auto fields = wire::fields(wire::blob<kServerDataChunk>(&S::serverList), &S::sealedLength);
};

class CGuildListPacket : public Packet<CGuildListPacket, ServerPacketCode(14)> {
public:
    CZTGuildListExInfo guilds;

    using S = CGuildListPacket;
    static constexpr auto fields = wire::fields(&S::guilds);
};

class CConfigPacket : public Packet<CConfigPacket, ServerPacketCode(32)> {
public:
    uint32_t validMask = 0;
    uint8_t flags[4] = {};

    using S = CConfigPacket;
    static constexpr auto fields = wire::fields(&S::validMask, &S::flags);
};

class CMessagePacket : public Packet<CMessagePacket, ServerPacketCode(34)> {
public:
    uint32_t messageClass = 0;  // 1 server message, 2 custom message
    uint32_t messageKind = 0;   // the kind word of the message data
    CZTFixedString<4096> text;

    using S = CMessagePacket;
    static constexpr auto fields = wire::fields(&S::messageClass, &S::messageKind, &S::text);
};

// The state of a file (kind 0, offered by the service) or one chunk of it (kind 1, from the server).
class CDataListPacket : public Packet<CDataListPacket, ServerPacketCode(41)> {
public:
    uint32_t kind = 0;
    uint32_t dataKind = 0;
    uint32_t fileSize = 0;
    uint64_t fileTime = 0;  // the file's last-write FILETIME
    uint32_t chunkCount = 0;
    uint32_t chunkIndex = 0;
    std::vector<uint8_t> chunk;

    using S = CDataListPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, &S::dataKind,
                     wire::when(&S::kind, wire::is(0, 1), &S::fileSize, wire::high_dword_first(&S::fileTime)),
                     wire::when(&S::kind, wire::is(1), &S::chunkCount, &S::chunkIndex,
                                wire::blob<kServerDataChunk>(&S::chunk)));
};

// The data list without its data kind.
class CGameListPacket : public Packet<CGameListPacket, ServerPacketCode(41)> {
public:
    uint32_t kind = 0;
    uint32_t values[3] = {};
    uint32_t chunkCount = 0;
    uint32_t chunkIndex = 0;
    std::vector<uint8_t> chunk;

    using S = CGameListPacket;
    static constexpr auto fields =
        wire::fields(&S::kind, wire::when(&S::kind, wire::is(0, 1), &S::values),
                     wire::when(&S::kind, wire::is(1), &S::chunkCount, &S::chunkIndex,
                                wire::blob<kServerDataChunk>(&S::chunk)));
};

class CAttendanceEventPacket : public Packet<CAttendanceEventPacket, ServerPacketCode(200)> {
public:
    uint32_t gameCode = 0;
    uint32_t requestValues[2] = {};
    uint32_t result = 0;  // 0 from the service

    using S = CAttendanceEventPacket;
    static constexpr auto fields = wire::fields(&S::gameCode, &S::requestValues, &S::result);
};

class CRequestNewsPacket : public Packet<CRequestNewsPacket, ServerPacketCode(201)> {
public:
    static constexpr auto fields = wire::fields();
};

using ServerDataPackets = WireList<CServerConfigPacket, CGuildListPacket, CConfigPacket, CMessagePacket,
                                   CDataListPacket, CAttendanceEventPacket, CRequestNewsPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CServerConfigPacket);
QUOR_PACKET_INSTANCE(CGuildListPacket);
QUOR_PACKET_INSTANCE(CConfigPacket);
QUOR_PACKET_INSTANCE(CMessagePacket);
QUOR_PACKET_INSTANCE(CDataListPacket);
QUOR_PACKET_INSTANCE(CAttendanceEventPacket);
QUOR_PACKET_INSTANCE(CRequestNewsPacket);
