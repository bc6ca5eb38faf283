/*
 * Checks the wire form of the game and connection records against hand-written bytes, in both
 * directions. Records are encoded and compared with hex, then bytes are decoded into objects that
 * already hold other values, so leftovers would show. The cases also cover a flag narrowed to a
 * byte, texts cut to capacity and a list that shrinks.
 */
#include "serial/records/game_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/golden.h"
#include "serial/records/record_testing.h"

namespace {

using qtest::DecodeFrom;
using qtest::Encoded;
using qtest::Hex;

TEST(GameRecords, DefaultsAndValuesHaveTheirBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Eight header bytes come first: the tag's second letter precedes its first (63 67 for
        // "gc"), and a little-endian u32 gives the body length. An empty text takes one zero byte,
        // so default connection settings need 1+2+1+2+1+1+2 = 10 bytes, 0A.
        const char* expected;
    } cases[] = {
        {"game code", Encoded(CZTGameCode(0x00010002)), "01 01 63 67 04 00 00 00  02 00 01 00"},
        {"server code", Encoded(CZTGameServerCode(7)), "01 01 73 67 04 00 00 00  07 00 00 00"},
        {"connection settings", Encoded(CZTConnConfig()),
         "01 01 63 63 0A 00 00 00  00  00 00  00  00 00  01  00  00 00"},
        {"game information", Encoded(CZTGameInfo()),
         "01 01 66 67 19 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00 00 00  00  00 00 00 00  00 00"
         "  00 00 00 00"},
        {"empty game list", Encoded(CZTGameListData()), "01 01 64 67 04 00 00 00  00 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_BYTES(c.bytes, Hex(c.expected));
    }
}

TEST(ConnConfig, CarriesTheFlagAsItsLowByteAndTheAuthAddressInline) {
    const CZTConnConfig config(u"L", 0x1234, u"S", 0x5678, 0x101, u"A", 0x9ABC);
    const char* const kBytes =
        "01 01 63 63 10 00 00 00"
        "04 4C 00  34 12  04 53 00  78 56  01  04 41 00  BC 9A";
    EXPECT_BYTES(Encoded(config), Hex(kBytes));

    CZTConnConfig back;
    // A value with high bits set shows that decoding replaces the whole integer; storing only the
    // low byte would leave 0x7701.
    back.flag = 0x7777;
    ASSERT_EQ(DecodeFrom(back, Hex(kBytes)), 1);
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.loginHost.view(), u"L");
    EXPECT_EQ(back.statPort, 0x5678);
    EXPECT_EQ(back.authServer.GetHost().view(), u"A");
    EXPECT_EQ(back.authServer.GetPort(), 0x9ABC);

    // Texts are cut to 31 units; a copy keeps every field.
    const std::u16string longHost(40, u'h');
    const CZTConnConfig cut(longHost.c_str(), 1, longHost.c_str(), 2, 3, longHost.c_str(), 4);
    EXPECT_EQ(cut.loginHost.view(), longHost.substr(0, 31));
    EXPECT_EQ(cut.statHost.view(), longHost.substr(0, 31));
    EXPECT_EQ(cut.authServer.GetHost().view(), longHost.substr(0, 31));
    CZTConnConfig copy;
    copy = cut;
    EXPECT_TRUE(copy == cut);
    EXPECT_EQ(copy.flag, 3);
}

TEST(GameListData, ReplacesItsGamesWhenDecoded) {
    CZTGameListData list;
    list.games.resize(2);
    list.games[0].value1 = 5;
    list.games[1].text12 = u"x";
    const std::vector<uint8_t> bytes = Encoded(list);

    CZTGameListData back;
    // Four old elements against two on the wire: appending would give six, and overwriting in
    // place would leave four.
    back.games.resize(4);
    ASSERT_EQ(DecodeFrom(back, bytes), 1);
    ASSERT_EQ(back.games.size(), 2u);
    EXPECT_EQ(back.games[0].value1, 5u);
    EXPECT_EQ(back.games[1].text12.view(), u"x");
}

}  // namespace
