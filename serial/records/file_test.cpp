/*
 * Pins the bytes of the two file-transfer records, filled and default, with a different number in
 * each 32-bit field so that a swapped pair would show.
 */
#include "serial/records/file.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::Section;

TEST(FileRecords, GoldenBytes) {
    CZTFileEvent e;
    e.fileNumber = 2;
    e.fileName = u"a";
    e.transferValue1 = 3;
    e.transferValue2 = 4;
    e.transferValue3 = 5;
    e.direction = 1;
    EXPECT_BYTES(Encoded(e), Section("fe", 1, Hex("02 00 00 00  04 61 00  03 00 00 00  04 00 00 00  05 00 00 00  01")));
    EXPECT_BYTES(Encoded(CZTFileEvent()), Section("fe", 1, Hex("00 00 00 00  00  00 00 00 00  00 00 00 00  00 00 00 00  00")));

    CZTFilePath p;
    p.path = u"/x";
    // The length byte holds four times the number of UTF-16 units: two units give 08.
    EXPECT_BYTES(Encoded(p), Section("fp", 1, Hex("08 2F 00 78 00")));
    EXPECT_BYTES(Encoded(CZTFilePath()), Section("fp", 1, Hex("00")));
}

}  // namespace
