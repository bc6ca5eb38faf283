/*
 * Checks the guild records byte for byte and the conversion between the extended and the older
 * presence form. Two builders supply a member and a presence record with distinct values, and the
 * expected member section is written out once and reused inside both presence forms. The
 * conversion test then follows a record to the older form and back to show which fields are lost.
 */
#include "serial/records/guild.h"

#include <gtest/gtest.h>

#include "serial/records/record_testing.h"

namespace {

using qtest::Encoded;
using qtest::Hex;
using qtest::kAvatarItem;
using qtest::Join;
using qtest::Section;

// The key's high dword 4660 is 0x1234, so the key travels as 00 00 01 00 34 12 00 00. The first
// value exceeds a byte on purpose: 0x1FE travels as FE.
CZTGuildMemberInfo Member() {
    CZTGuildMemberInfo m;
    m.userKey = (uint64_t(4660) << 32) | 0x10000;
    m.firstText = u"F";
    m.nickName = u"N";
    m.valueA = 0x1FE;
    m.valueB = 2;
    m.valueC = 3;
    m.uVirtualIDcode = 9;
    return m;
}

// The nonzero high dword of the key and the nonzero trailing value make their loss in the older
// form visible.
CZTGuildOnlineInfoEx OnlineEx() {
    CZTGuildOnlineInfoEx ex;
    ex.guildKey = 0x0000000500000007;
    ex.value1 = 1;
    ex.value2 = 2;
    ex.guildName = u"G";
    ex.value3 = 0xBEEF;
    ex.members = {Member()};
    ex.trailingValue = 0x44;
    return ex;
}

const std::vector<uint8_t> kMember = Section("gm", 1, Join({Hex("00 00 01 00 34 12 00 00  04 46 00  04 4E 00"), kAvatarItem,
                                                             Hex("FE  02  03 00 00 00  09 00 00 00")}));

TEST(GuildRecords, GoldenBytes) {
    EXPECT_BYTES(Encoded(CZTGuildMemberInfo()),
                 Section("gm", 1, Join({Hex("00 00 00 00 00 00 00 00  00  00"), kAvatarItem,
                                        Hex("00  00  00 00 00 00  01 00 00 00")})));  // vid 1 by default
    EXPECT_BYTES(Encoded(Member()), kMember);

    CZTGuildInfoEx g;
    g.guildKey = 0x0000000500000007;
    g.firstText = u"A";
    g.secondText = u"B";
    g.value1 = 1;
    g.longText = u"C";
    g.value2 = 2;
    g.value3 = 3;
    g.flag1 = 0x101;
    g.flag2 = 0;
    const std::vector<uint8_t> guild = Section("ge", 1, Hex("07 00 00 00 05 00 00 00  04 41 00  04 42 00  01 00 00 00"
                                                            "04 43 00  02 00 00 00  03 00 00 00  01  00"));
    EXPECT_BYTES(Encoded(g), guild);
    CZTGuildListExInfo list;
    // Each list element is a complete section with its own header, placed after a u32 count.
    list.guilds = {g, g};
    EXPECT_BYTES(Encoded(list), Section("el", 1, Join({Hex("02 00 00 00"), guild, guild})));

    const CZTGuildOnlineInfoEx ex = OnlineEx();
    EXPECT_BYTES(Encoded(ex), Section("oe", 1, Join({Hex("07 00 00 00 05 00 00 00  01 00 00 00  02 00 00 00  04 47 00"
                                                         "EF BE  01 00 00 00"),
                                                     kMember, Hex("44 00 00 00")})));

    CZTGuildOnlineInfo online;
    online = ex;
    EXPECT_BYTES(Encoded(online), Section("go", 1, Join({Hex("07 00 00 00  01 00 00 00  02 00 00 00  04 47 00"
                                                             "EF BE  01 00 00 00"),
                                                         kMember})));
}

// Through the older form a key loses its high dword and the trailing value is dropped.
TEST(GuildRecords, ExtendedToOlderAndBack) {
    CZTGuildOnlineInfoEx ex = OnlineEx();
    // A default member joins the list while value2 stays 2, as the conversion copies that value
    // and does not count members.
    ex.members.push_back(CZTGuildMemberInfo());

    CZTGuildOnlineInfo online;
    online = ex;
    EXPECT_EQ(online.guildNumber, 7u);
    const CZTGuildOnlineInfoEx back = online.ToOnlineInfoEx();
    EXPECT_EQ(back.guildKey, 7u);
    EXPECT_EQ(back.trailingValue, 0u);
    // Only the two lost fields are changed in the expected record, so the comparison covers what
    // must survive the round trip.
    CZTGuildOnlineInfoEx expected = ex;
    expected.guildKey = 7;
    expected.trailingValue = 0;
    EXPECT_TRUE(back == expected);
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(back.members[0].nickName.view(), u"N");
    EXPECT_EQ(back.members[1].uVirtualIDcode, 1u);
}

}  // namespace
