/*
 * Checks the layout of CBqUserInfo in both directions: one test compares an encoded user with
 * bytes spelled out by hand and decodes them back, the other decodes a text longer than its member
 * and expects the fields behind it to stay aligned.
 */
#include "serial/records/bq_user.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/record_testing.h"

namespace {

using qtest::Hex;

TEST(BqUserInfo, KeysTextsAndValuesTravelInOrder) {
    CBqUserInfo user;
    // Only the top byte of key3 is set, so it must appear last of its eight.
    user.key1 = 1, user.key2 = 2, user.key3 = 0x0300000000000000;
    user.text1 = u"ab", user.text3 = u"c";
    user.value1 = 4, user.value5 = 5;
    const std::vector<uint8_t> expected =
        qtest::Section("bq", 1, Hex("01 00 00 00 00 00 00 00  02 00 00 00 00 00 00 00  00 00 00 00 00 00 00 03"
                                    "08 61 00 62 00  00  04 63 00"
                                    "04 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  05 00 00 00"));
    EXPECT_BYTES(qtest::Encoded(user), expected);

    CBqUserInfo back;
    ASSERT_EQ(qtest::DecodeFrom(back, expected), 1);
    EXPECT_TRUE(back == user);
    EXPECT_EQ(back.text1.view(), u"ab");
}

TEST(BqUserInfo, ALongerTextIsCutToItsCapacity) {
    const std::u16string longText = qtest::Letters(40);
    // The 24 zero bytes are the three keys, the final 16 value2 to value5.
    const std::vector<uint8_t> section = qtest::Section(
        "bq", 1,
        qtest::Join({std::vector<uint8_t>(24), qtest::WStr(u""), qtest::WStr(longText), qtest::WStr(u""),
                     Hex("07 00 00 00"), std::vector<uint8_t>(16)}));
    CBqUserInfo back;
    ASSERT_EQ(qtest::DecodeFrom(back, section), 1);
    EXPECT_EQ(back.text2.view(), longText.substr(0, 31));
    EXPECT_EQ(back.value1, 7u);  // the fields after it read from their own bytes
}

}  // namespace
