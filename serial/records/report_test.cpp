/*
 * Pins the byte layout of CZTReportInfo, first with defaults and then with a distinct value in
 * each field, and decodes the filled bytes again to show what narrowing loses.
 */
#include "serial/records/report.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::Section;

TEST(ReportInfo, GoldenBytesAndTheByteWideValues) {
    EXPECT_BYTES(Encoded(CZTReportInfo()), Section("ri", 1, Hex("00 00  00 00 00 00  00 00 00 00  00 00 00  00 00 00 00  00")));

    CZTReportInfo r;
    r.reportKind = 300;  // travels as 300 & 0xFF = 44
    r.reasonCode = 0x102;
    r.value1 = 1;
    r.value2 = 2;
    r.firstText = u"F";
    r.explanation = u"E";
    r.longText = u"L";
    r.noteNumber = 0x11223344;
    r.reportedUser = u"U";
    // 300 becomes 2C and 0x102 becomes 02; the note number travels low byte first.
    const std::vector<uint8_t> bytes = Section("ri", 1, Hex("2C 02  01 00 00 00  02 00 00 00  04 46 00  04 45 00  04 4C 00"
                                                            "44 33 22 11  04 55 00"));
    EXPECT_BYTES(Encoded(r), bytes);

    CZTReportInfo back;
    ASSERT_EQ(qtest::DecodeFrom(back, bytes), 1);
    EXPECT_EQ(back.reportKind, 44);
    EXPECT_EQ(back.reasonCode, 2);
    EXPECT_EQ(back.reportedUser.view(), u"U");

    const CZTReportInfo copy(r);  // the copy constructor keeps every field
    EXPECT_TRUE(copy == r);
    // Copying does not pass through the wire form, so the full 300 survives here although decoding
    // gave 44.
    EXPECT_EQ(copy.reportKind, 300);
}

}  // namespace
