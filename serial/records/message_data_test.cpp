/*
 * Checks the notification and request records against literal bytes. Fields get small distinct
 * values, so two swapped fields would change the expected hex. Sizes of default bodies are checked
 * as well, and one decode uses altered bytes to show how a widened field is narrowed again.
 */
#include "serial/records/message_data.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;
using qtest::Section;

TEST(MessageData, TextConstructorMakesAServiceText) {
    // The capacity of 4096 includes the terminator, so 5000 letters are cut to 4095.
    const CZTMessageData m(qtest::Letters(5000).c_str());
    EXPECT_EQ(m.messageType, 3u);
    EXPECT_EQ(m.text.view(), qtest::Letters(4095));
    const CZTMessageData small(u"hi");
    EXPECT_BYTES(Encoded(small), Section("md", 1, Hex("03 00 00 00  08 68 00 69 00")));
}

// The identity words travel ahead of the second and third texts.
TEST(RequestNewFriendData, WireOrderDiffersFromTheDeclaredOrder) {
    // Seven u32 values take 28 bytes, four empty texts one byte each and the flag one: 33.
    EXPECT_EQ(qtest::BodyOf(CZTRequestNewFriendData()).size(), 33u);
    CZTRequestNewFriendData r;
    r.firstValue = 1;
    r.requesteeLoginID = u"L";
    r.requesteeGameCode = 2;
    r.requesterGameCode = 3;
    r.requesterVirtualIDcode = 4;
    r.secondText = u"2";
    r.identityGameCode = 5;
    r.identityVirtualIDcode = 6;
    r.thirdText = u"3";
    r.lastValue = 7;
    r.message = u"M";
    r.flag = 8;
    // The values 5 and 6 stand before the texts "2" and "3", although the struct declares the
    // second text ahead of them.
    EXPECT_BYTES(Encoded(r), Section("rf", 1, Hex("01 00 00 00  04 4C 00  02 00 00 00  03 00 00 00  04 00 00 00"
                                                  "05 00 00 00  06 00 00 00  04 32 00  04 33 00  07 00 00 00"
                                                  "04 4D 00  08")));
}

TEST(RequestSessionData, GoldenBytes) {
    CZTRequestSessionData r;
    r.firstValue = 1;
    r.secondValue = 2;
    EXPECT_BYTES(Encoded(r), Section("rs", 1, Hex("01 00 00 00 02 00 00 00 00 00")));
}

TEST(CustomNotifyData, ShortValueTravelsAsU32) {
    // Two u64 and six u32 values make 40 bytes, three empty texts 3, the widened short 4 and the
    // two flags 2: 49.
    EXPECT_EQ(qtest::BodyOf(CZTCustomNotifyData()).size(), 49u);
    CZTCustomNotifyData n;
    n.notifyType = 1;
    n.firstValue64 = 0x0102030405060708;
    n.secondValue = 2;
    n.thirdValue = 3;
    n.secondValue64 = 9;
    n.senderGameCode = 4;
    n.senderVirtualIDcode = 5;
    n.firstText = u"F";
    n.senderNickName = u"N";
    n.text = u"T";
    n.shortValue = 0xBEEF;
    n.firstFlag = 1;
    n.secondFlag = 2;
    n.finalValue = 6;
    std::vector<uint8_t> bytes = Section("cn", 1, Hex("01 00 00 00  08 07 06 05 04 03 02 01  02 00 00 00  03 00 00 00"
                                                      "09 00 00 00 00 00 00 00  04 00 00 00  05 00 00 00"
                                                      "04 46 00  04 4E 00  04 54 00  EF BE 00 00  01  02  06 00 00 00"));
    EXPECT_BYTES(Encoded(n), bytes);

    // Counted from the end, the final value takes four bytes and the flags two, so the short's u32
    // starts ten bytes before the end. Decoding drops the upper half and still reads the final
    // value from its right place.
    bytes[bytes.size() - 8] = 0x01;  // the short value's third byte: 0x0001BEEF
    CZTCustomNotifyData back;
    ASSERT_EQ(DecodeFrom(back, bytes), 1);
    EXPECT_EQ(back.shortValue, 0xBEEF);
    EXPECT_EQ(back.finalValue, 6u);
}

}  // namespace
