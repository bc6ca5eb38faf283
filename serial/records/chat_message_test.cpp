/*
 * Pins the wire form of a chat message from both sides: one test encodes a filled and a default
 * record, the other decodes a hand-built section whose text exceeds the field's capacity.
 */
#include "serial/records/chat_message.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::kAvatarItem;
using qtest::Join;
using qtest::Section;

TEST(ChatMessage, GoldenBytes) {
    CZTChatMessage m;
    m.uGameCode = 0x10002;
    m.uVirtualIDcode = 3;
    m.szSenderName = u"S";
    m.secondText = u"2";
    m.thirdText = u"3";
    m.text = u"hi";
    m.messageFlags = 1;
    EXPECT_BYTES(Encoded(m), Section("cm", 1, Join({Hex("02 00 01 00  03 00 00 00"), kAvatarItem,
                                                     Hex("04 53 00  04 32 00  04 33 00  08 68 00 69 00  01 00 00 00")})));
    // A default body is two words, the 13-byte avatar section, four empty texts of one byte each
    // and the flags: 29 bytes.
    EXPECT_EQ(qtest::BodyOf(CZTChatMessage()).size(), 4u + 4 + 13 + 4 + 4);
}

TEST(ChatMessage, ALongTextKeeps1023Units) {
    const std::u16string text = qtest::Letters(1500);
    const std::vector<uint8_t> bytes = Section(
        "cm", 1, Join({Hex("00 00 00 00  00 00 00 00"), kAvatarItem, Hex("00 00 00"), qtest::WStr(text), Hex("07 00 00 00")}));
    CZTChatMessage m;
    ASSERT_EQ(qtest::DecodeFrom(m, bytes), 1);
    EXPECT_EQ(m.text.view(), text.substr(0, 1023));
    EXPECT_EQ(m.messageFlags, 7u);  // the whole text was read past
}

}  // namespace
