// Packets of notes (offline messages) and other messages on the main connection: the note box,
// a note and its delivery reply, user reports, extended notes and custom notifications.
//
//   26 note box info    kind u32 | kind 4: 2 x u8 | 2 x u16 | count u8, count x note record (<= 10)
//                       | kinds 6, 7: note record | kind 10: note value u32 | note record
//                       | any other kind: note value u32
//   27 note info        request value u8 | note record | game code u32
//   28 note reply       reply value u32 | result u8 | count u8, count x (name text(32) | result u8) (<= 10)
//   35 report           report record
//   36 note ex          note record
//   42 custom notify    notification record
#pragma once

#include <cstdint>
#include <vector>

#include "serial/fixed_string.h"
#include "serial/packet.h"
#include "serial/records/message_data.h"
#include "serial/records/note.h"
#include "serial/records/report.h"
#include "serial/wire_conditions.h"
#include "serial/wire_factory.h"

// No path of the service sends or handles it.
class CNoteBoxInfoPacket : public Packet<CNoteBoxInfoPacket, ServerPacketCode(26)> {
public:
    static constexpr uint32_t kMostNotes = 10;

    uint32_t kind = 0;
    uint8_t boxBytes[2] = {};
    uint16_t boxWords[2] = {};
    std::vector<CZTNoteInfo2> notes;
    uint32_t noteValue = 0;
    CZTNoteInfo2 note;

    using S = CNoteBoxInfoPacket;
    static constexpr auto fields = wire::fields(
        &S::kind,
        wire::either(&S::kind, wire::is(4, 6, 7, 10),
                     wire::fields(wire::when(&S::kind, wire::is(4), &S::boxBytes, &S::boxWords,
                                             wire::list<uint8_t, kMostNotes>(&S::notes)),
                                  wire::when(&S::kind, wire::is(6, 7), &S::note),
                                  wire::when(&S::kind, wire::is(10), &S::noteValue, &S::note)),
                     wire::fields(&S::noteValue)));
};

class CNoteInfoPacket : public Packet<CNoteInfoPacket, ServerPacketCode(27)> {
public:
    uint8_t requestValue = 0;  // the note call's word, cut to a byte
    CZTNoteInfo2 note;
    uint32_t gameCode = 0;  // of the client process that sent the note; 0 when unknown

    using S = CNoteInfoPacket;
    static constexpr auto fields = wire::fields(&S::requestValue, &S::note, &S::gameCode);
};

struct CNoteRecipientResult {
    CZTFixedString<32> name;
    uint8_t result = 0;

    using S = CNoteRecipientResult;
    static constexpr auto fields = wire::fields(&S::name, &S::result);
};

class CNoteReplyPacket : public Packet<CNoteReplyPacket, ServerPacketCode(28)> {
public:
    static constexpr uint32_t kMostRecipients = 10;

    uint32_t replyValue = 0;
    uint8_t result = 0;
    std::vector<CNoteRecipientResult> recipients;

    using S = CNoteReplyPacket;
    static constexpr auto fields =
        wire::fields(&S::replyValue, &S::result, wire::list<uint8_t, kMostRecipients>(&S::recipients));
};

class CReportPacket : public Packet<CReportPacket, ServerPacketCode(35)> {
public:
    CZTReportInfo report;

    using S = CReportPacket;
    static constexpr auto fields = wire::fields(&S::report);
};

class CNoteExPacket : public Packet<CNoteExPacket, ServerPacketCode(36)> {
public:
    CZTNoteInfoEx note;

    using S = CNoteExPacket;
    static constexpr auto fields = wire::fields(&S::note);
};

class CCustomNotifyPacket : public Packet<CCustomNotifyPacket, ServerPacketCode(42)> {
public:
    CZTCustomNotifyData notification;

    using S = CCustomNotifyPacket;
    static constexpr auto fields = wire::fields(&S::notification);
};

using NotePackets = WireList<CNoteBoxInfoPacket, CNoteInfoPacket, CNoteReplyPacket, CReportPacket, CNoteExPacket,
                             CCustomNotifyPacket>;

// Their wire operations are instantiated once, with the packet factory.
QUOR_PACKET_INSTANCE(CNoteBoxInfoPacket);
QUOR_PACKET_INSTANCE(CNoteInfoPacket);
QUOR_PACKET_INSTANCE(CNoteReplyPacket);
QUOR_PACKET_INSTANCE(CReportPacket);
QUOR_PACKET_INSTANCE(CNoteExPacket);
QUOR_PACKET_INSTANCE(CCustomNotifyPacket);
