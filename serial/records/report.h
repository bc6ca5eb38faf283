// CZTReportInfo ("ri" v1): an abuse report about a user or a note, which the service forwards to
// the messenger server and the client library to the note web service.
//   kind u8 | reason u8 | 2 x u32 | wstr(32) | explanation wstr(4000) | wstr(20000) | note number u32
//   | reported user wstr(32)
// The tag is the chat-room description's too: a reader of either accepts the other's section and
// reads it in its own field order.
#pragma once

#include <cstdint>

#include "serial/fixed_string.h"
#include "serial/wire_class.h"

struct CZTReportInfo : Record<CZTReportInfo, SectionTag('r', 'i')> {
    int32_t reportKind = 0;  // travels as a byte
    int32_t reasonCode = 0;  // travels as a byte; "rrc" to the note web service
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    CZTFixedString<32> firstText;
    CZTFixedString<4000> explanation;  // "rre", URL-encoded, to the note web service
    CZTFixedString<20000> longText;
    uint32_t noteNumber = 0;  // "nts" to the note web service
    // The service sends a report to the server only when this is not empty.
    CZTFixedString<32> reportedUser;

    using S = CZTReportInfo;
    static constexpr auto fields =
        wire::fields(wire::u8(&S::reportKind), wire::u8(&S::reasonCode), &S::value1, &S::value2, &S::firstText,
                     &S::explanation, &S::longText, &S::noteNumber, &S::reportedUser);
};

// Their wire operations are instantiated once, with the record list.
QUOR_RECORD_INSTANCE(CZTReportInfo);
