/*
 * Checks the field order of CZTSessionInfo against hand-written bytes, using values that differ
 * between neighbouring fields, then decodes those bytes and confirms that the mode comes back as
 * its low byte.
 */
#include "serial/records/session.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::Section;

TEST(SessionInfo, FieldsTravelInOrderWithTheModeAsAByte) {
    CZTSessionInfo session;
    session.sessionType = 1, session.uGameCode = 2, session.uVirtualIDcode = 3;
    session.mode = 0x105;  // its low byte travels
    session.value1 = 4, session.value2 = 5;
    // Each half holds its own number, so the low half must appear first: 06 00 00 00, then 07 00
    // 00 00.
    session.wideValue1 = 0x0000000700000006, session.wideValue2 = 0x0000000900000008;
    session.value3 = 10, session.value4 = 11, session.status = 7, session.processId = 0x1234;
    const std::vector<uint8_t> expected =
        Section("si", 1, Hex("01 00 00 00  02 00 00 00  03 00 00 00  05  04 00 00 00  05 00 00 00"
                                "06 00 00 00 07 00 00 00  08 00 00 00 09 00 00 00"
                                "0A 00 00 00  0B 00 00 00  07 00 00 00  34 12 00 00"));
    EXPECT_BYTES(Encoded(session), expected);

    CZTSessionInfo back;
    ASSERT_EQ(DecodeFrom(back, expected), 1);
    EXPECT_EQ(back.mode, 5);
    EXPECT_EQ(back.wideValue2, session.wideValue2);
    EXPECT_EQ(back.processId, 0x1234u);

    session.mode = 256;
    // The mode byte follows the 8-byte section header and three 32-bit fields; 256 has a zero low
    // byte.
    EXPECT_EQ(Encoded(session)[8 + 12], 0u);
}

}  // namespace
