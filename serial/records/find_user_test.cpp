/*
 * Pins the bytes of the find-user query, default and filled, and of a default result record.
 */
#include "serial/records/find_user.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::Join;
using qtest::Section;

TEST(FindUserRecords, DefaultBodies) {
    // 26 zeros: the kind (4), an empty text (1), five criteria (20) and the flag (1).
    EXPECT_BYTES(Encoded(CZTFindUserRequestInfo()), Section("fr", 1, std::vector<uint8_t>(26, 0)));
    EXPECT_BYTES(Encoded(CZTFindUserInfo()),
                 Section("fu", 1, Join({std::vector<uint8_t>(8 + 3 + 16, 0), qtest::kAvatarItem,
                                        Hex("00 00 00 00")})));

    CZTFindUserRequestInfo r;
    r.queryKind = 1;
    r.searchText = u"s";
    // Criteria 10 to 14 appear as 0A to 0E, which proves their order.
    for (uint32_t i = 0; i < 5; ++i) r.criteria[i] = 10 + i;
    r.queryFlag = 1;
    EXPECT_BYTES(Encoded(r), Section("fr", 1, Hex("01 00 00 00  04 73 00  0A 00 00 00  0B 00 00 00  0C 00 00 00"
                                                  "0D 00 00 00  0E 00 00 00  01")));
}

}  // namespace
