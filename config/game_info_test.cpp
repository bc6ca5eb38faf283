/*
 * Checks the built-in game table and the lookups that run over it. The expected values are written
 * out here as lists of codes, so a changed table row shows up as a mismatch. The table tests walk
 * kAllCodes and question the shared registry through Games(), while the tag tests mostly use a
 * small record built on the spot, whose server names they control. The registry is only read,
 * through a const reference, so the tests need no order among themselves. The last test looks
 * games up while a child process exits.
 */
#include "config/game_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "infra/constants.h"
#include "platform/text.h"

namespace {

using GameInfo::CGameInfo;
using GameInfo::CGameInfoManagerImpl;

const CGameInfoManagerImpl& Games() { return *CGameInfoManagerImpl::GetInstance(); }

// The 83 registered codes in ascending order. The upper 16 bits are the locale and the lower 16
// the game number, so 0x101200B is game 0x200B of locale 0x101. A new table row needs its code
// here too, or EveryCodeIsRegisteredOnce fails on the size. Not every locale has a portal entry:
// 0x105 has only 0x1052009, which the fallback test relies on.
const std::vector<uint32_t> kAllCodes = {
    0x10000,   0x10001,   0x10002,   0x11001,   0x12009,   0x1200B,   0x12101,   0x12102,   0x12207,   0x12208,
    0x1220F,   0x1221A,   0x1221C,   0x12220,   0x12225,   0x1700C,   0x1700F,   0x17010,   0x17013,   0x1F001,
    0x1F007,   0x1F008,   0x1F009,   0x1F00A,   0x1F00B,   0x1F00E,   0x1F00F,   0x1F011,   0x1F012,   0x1F01D,
    0x1F020,   0x1F02A,   0x1F039,   0x1F03B,   0x1F03D,   0x1000000, 0x1002009, 0x100200A, 0x100200B, 0x1002101,
    0x100700C, 0x100F011, 0x100F012, 0x100F01C, 0x1010000, 0x1012009, 0x101200B, 0x1012101, 0x1012208, 0x101F00E,
    0x101F01C, 0x1020000, 0x1022009, 0x102200B, 0x1022101, 0x102220F, 0x102F01C, 0x1032101, 0x1042101, 0x1052009,
    0x1062009, 0x107220F, 0x1082101, 0x108220F, 0x1092009, 0x109700C, 0x109F011, 0x109F012, 0x10B2009, 0x10C200B,
    0x10CF01C, 0x10D200B, 0x10DF01C, 0x2000000, 0x200200B, 0x2002207, 0x2002211, 0x200F01C, 0x3002009, 0x3002207,
    0x3012101, 0x3022207, 0x4002207};

// Every registered code answers `member` true exactly for the listed codes.
template <typename Member>
void ExpectExactly(const char* what, Member member, const std::set<uint32_t>& listed) {
    // The loop runs over kAllCodes and not over the listed codes, so a listed code must also be in
    // kAllCodes to be tested at all.
    for (uint32_t code : kAllCodes) {
        // The parentheses around the member selection are needed, because a call binds tighter
        // than the .* operator.
        EXPECT_EQ((Games().FindGame(code).*member)(), listed.contains(code)) << what << " " << std::hex << code;
    }
}

// Proves that the table and kAllCodes hold the same codes. The size comparison and the set
// comparison work as a pair: a row entered twice would vanish in the set but make the table one
// row longer, and a wrong code would keep the size but change the set.
TEST(GameTableTest, EveryCodeIsRegisteredOnce) {
    EXPECT_EQ(GameInfo::GameTable().size(), kAllCodes.size());
    for (uint32_t code : kAllCodes) {
        // Asked before FindGame, because FindGame answers for an unregistered code too, with the
        // portal's or the default record.
        ASSERT_TRUE(Games().IsKnownGame(code)) << std::hex << code;
        EXPECT_EQ(Games().FindGame(code).GetGameCode(), code);
    }
    std::set<uint32_t> rows;
    for (const GameInfo::GameRow& row : GameInfo::GameTable()) rows.insert(row.gameCode);
    EXPECT_EQ(rows, std::set<uint32_t>(kAllCodes.begin(), kAllCodes.end()));
}

// Pins the five behaviour flags. Each list is complete: a game that gains a flag without being
// listed fails just as one that loses it.
TEST(GameTableTest, FlagLists) {
    ExpectExactly("supported", &CGameInfo::IsSupported,
                  {0x10000, 0x12009, 0x1200B, 0x12101, 0x1220F, 0x17010, 0x1042101, 0x1082101, 0x3012101});
    ExpectExactly("character", &CGameInfo::HasCharacters,
                  {0x1200B,   0x1700C,   0x17010,   0x1F00A,   0x1F00B,   0x1F00E,   0x1F00F,   0x1F011,   0x1F012,
                   0x100200B, 0x100700C, 0x100F011, 0x100F012, 0x100F01C, 0x101200B, 0x101F00E, 0x101F01C, 0x102200B,
                   0x102F01C, 0x109700C, 0x109F011, 0x109F012, 0x10C200B, 0x10CF01C, 0x10D200B, 0x10DF01C, 0x200200B,
                   0x200F01C});
    ExpectExactly("channel rooms", &CGameInfo::HasChannelRooms,
                  {0x1002009, 0x100200B, 0x100F01C, 0x1012009, 0x101200B, 0x1012101, 0x101F00E, 0x101F01C,
                   0x1022009, 0x102200B, 0x102F01C, 0x1032101, 0x1042101, 0x1052009, 0x1062009, 0x1082101,
                   0x1092009, 0x10B2009, 0x10C200B, 0x10CF01C, 0x10D200B, 0x10DF01C, 0x200200B, 0x2002207,
                   0x200F01C, 0x3002009, 0x3002207, 0x3022207, 0x4002207});
    // The name suffix is on unless a row turns it off, so this set starts with every code and the
    // exceptions are taken out.
    std::set<uint32_t> suffixed(kAllCodes.begin(), kAllCodes.end());
    for (uint32_t code : {0x100200B, 0x100700C, 0x100F011, 0x100F012, 0x100F01C, 0x101200B, 0x101F00E, 0x101F01C,
                          0x102200B, 0x102220F, 0x102F01C, 0x1042101, 0x1052009, 0x1062009, 0x107220F, 0x1082101,
                          0x108220F, 0x1092009, 0x109700C, 0x109F011, 0x109F012, 0x10B2009, 0x10C200B, 0x10CF01C,
                          0x10D200B, 0x10DF01C, 0x200200B, 0x200F01C, 0x3002009, 0x3012101, 0x3022207, 0x4002207}) {
        suffixed.erase(code);
    }
    // Erasing a code that isn't in the set does nothing, so a mistyped or repeated exception would
    // pass unnoticed. The size catches it: 83 codes less 32 exceptions must leave 51.
    EXPECT_EQ(suffixed.size(), 83u - 32u);
    ExpectExactly("name suffix", &CGameInfo::UsesNameSuffix, suffixed);
    ExpectExactly("game token", &CGameInfo::UsesGameToken,
                  {0x1200B, 0x12101, 0x12102, 0x12208, 0x1220F, 0x1221A, 0x12220, 0x1700C, 0x17013, 0x1F00E, 0x1F00F,
                   0x1F011, 0x1F012, 0x1F01D, 0x1F02A, 0x1F03B});
}

// Groups the codes by their default flags. Codes named in no bucket must have flags 0.
TEST(GameTableTest, DefaultFlagBuckets) {
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> buckets = {
        {0x9, {0x1200B,   0x1220F,   0x17010,   0x1F00A,   0x1F00B,   0x100200B, 0x100F01C, 0x101200B,
               0x101F00E, 0x101F01C, 0x102200B, 0x102220F, 0x102F01C, 0x107220F, 0x108220F, 0x109700C,
               0x109F011, 0x109F012, 0x10C200B, 0x10CF01C, 0x10D200B, 0x10DF01C, 0x200200B, 0x200F01C}},
        {0x28, {0x12009, 0x1F007, 0x1F008, 0x1F009, 0x1002009, 0x1012009, 0x1022009, 0x1052009, 0x1062009, 0x1092009,
                0x10B2009, 0x3002009}},
        {0x29, {0x1700C, 0x1F011, 0x1F012, 0x100700C, 0x100F011, 0x100F012}},
        {0x49, {0x12101, 0x12102, 0x12207, 0x1002101, 0x1012101, 0x1022101, 0x1032101, 0x1042101, 0x1082101,
                0x3012101}},
        {0x69, {0x2002207, 0x3002207, 0x3022207, 0x4002207}},
        {0x7FEB, {0x11001}},
        {0x7FFFFFFF, {0x10001, 0x10002}},
    };
    // Starts with every code and loses each one a bucket names. The buckets name 59 different
    // codes, so 24 must be left; a code put in two buckets or left out of its bucket changes that
    // number or fails its own comparison.
    std::set<uint32_t> rest(kAllCodes.begin(), kAllCodes.end());
    for (const auto& [flags, codes] : buckets) {
        for (uint32_t code : codes) {
            EXPECT_EQ(Games().GetDefaultFlags(code), flags) << std::hex << code;
            rest.erase(code);
        }
    }
    EXPECT_EQ(rest.size(), 24u);
    for (uint32_t code : rest) EXPECT_EQ(Games().GetDefaultFlags(code), 0u) << std::hex << code;
}

// Checks the sub codes in both directions, then the rule by which each game reads a server number
// out of a virtual id code.
TEST(GameTableTest, SubCodesAndServerCodeRules) {
    const std::pair<uint32_t, uint32_t> subCodes[] = {
        {0x100001FF, 0x10000}, {0x1000000B, 0x12009}, {0x1000000F, 0x1200B}, {0x10000002, 0x12101}, {0x1000000A, 0x12207}};
    for (auto [sub, code] : subCodes) {
        // For the pair of 0x10000 this line alone proves little, because 0x10000 is also the
        // answer for an unknown sub code. The two checks below show that the portal really holds
        // its sub code.
        EXPECT_EQ(Games().GetGameCodeBySubCode(sub), code) << std::hex << sub;
        EXPECT_TRUE(Games().HasSubCode(code));
        EXPECT_EQ(Games().GetSubCode(code, 7), sub);  // whatever the server
    }
    EXPECT_EQ(Games().GetGameCodeBySubCode(0x10000003), 0x10000u);
    // The 78 records without a sub code all hold kNoSubCode. If registration entered that value in
    // the reverse lookup, one of those games would be found here instead of the fallback.
    EXPECT_EQ(Games().GetGameCodeBySubCode(GameInfo::kNoSubCode), 0x10000u);
    int withSubCode = 0;
    for (uint32_t code : kAllCodes) withSubCode += Games().HasSubCode(code) ? 1 : 0;
    EXPECT_EQ(withSubCode, 5);

    // Top byte 0x20, low byte 5.
    const std::set<uint32_t> topByte = {0x1700C,   0x1F011,   0x1F012,   0x100700C, 0x100F011,
                                        0x100F012, 0x109700C, 0x109F011, 0x109F012};
    const std::set<uint32_t> lowByte = {0x1200B,   0x1F00E,   0x1F00F,   0x100200B, 0x100F01C, 0x101200B,
                                        0x101F00E, 0x101F01C, 0x102200B, 0x102F01C, 0x10C200B, 0x10CF01C,
                                        0x10D200B, 0x10DF01C, 0x200200B, 0x200F01C};
    for (uint32_t code : kAllCodes) {
        // The id 0x20000005 gives each rule a different answer: the top four bits are 2, the top
        // byte is 0x20, the low byte is 5, and a game without a rule answers 0. A game given the
        // wrong rule therefore can't pass by chance.
        const uint8_t wanted = code == 0x17010 ? 2 : topByte.contains(code) ? 0x20 : lowByte.contains(code) ? 5 : 0;
        EXPECT_EQ(Games().ServerCodeOf(code, 0x20000005), wanted) << std::hex << code;
    }
    // The rules on their own, with an id whose digits all differ: 0x12345678 gives 1 from its top
    // four bits, 0x12 from its top byte and 0x78 from its low byte.
    EXPECT_EQ(GameInfo::ApplyServerCodeRule(GameInfo::ServerCodeRule::kTopFourBits, 0x12345678), 0x01);
    EXPECT_EQ(GameInfo::ApplyServerCodeRule(GameInfo::ServerCodeRule::kTopByte, 0x12345678), 0x12);
    EXPECT_EQ(GameInfo::ApplyServerCodeRule(GameInfo::ServerCodeRule::kLowByte, 0x12345678), 0x78);
    EXPECT_EQ(GameInfo::ApplyServerCodeRule(GameInfo::ServerCodeRule::kNone, 0x12345678), 0x00);
}

// Pins the server codes of each game that has servers, then which games have a friend title, a
// home address and a character link. The names and addresses are tested for presence and form, not
// for their wording. The games with servers are the same 28 that FlagLists expects to have
// characters.
TEST(GameTableTest, ServerListsAndTexts) {
    const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> lists = {
        {0x1200B, {1}},          {0x1700C, {1, 2}},       {0x17010, {0, 1}},       {0x1F00A, {100}},
        {0x1F00B, {200}},        {0x1F00E, {1}},          {0x1F00F, {1, 11}},      {0x1F011, {1}},
        {0x1F012, {1}},          {0x100200B, {1}},        {0x100700C, {1}},        {0x100F011, {1}},
        {0x100F012, {1}},        {0x200200B, {1, 2, 3, 4, 10}},                    {0x100F01C, {1}},
        {0x101200B, {1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 21}},                        {0x101F00E, {1}},
        {0x101F01C, {202}},      {0x102200B, {1, 2}},     {0x102F01C, {100}},      {0x109700C, {1, 2}},
        {0x109F011, {1}},        {0x109F012, {1}},        {0x10C200B, {1}},        {0x10CF01C, {1}},
        {0x10D200B, {1}},        {0x10DF01C, {1}},        {0x200F01C, {1, 2, 3, 4, 10}},
    };
    // Counts over all codes, so a game that has servers but is not listed above is noticed too.
    size_t withServers = 0;
    for (uint32_t code : kAllCodes) withServers += Games().FindGame(code).ServerCount() > 0 ? 1 : 0;
    EXPECT_EQ(withServers, lists.size());
    for (const auto& [code, servers] : lists) {
        // The 99 is there to be dropped: a game with servers replaces what the vector held.
        // ServerTags checks the other case, where a game without servers leaves it alone.
        std::vector<uint32_t> codes = {99};
        Games().GetServerCodes(code, codes);
        EXPECT_EQ(codes, servers) << std::hex << code;
        std::vector<std::u16string> names;
        Games().GetServerNames(code, names);
        // Must stop the test on a mismatch, because the loop below uses one index for both
        // vectors.
        ASSERT_EQ(names.size(), servers.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_FALSE(names[i].empty());
            // Names and codes come in the same order, so position i of one belongs to position i
            // of the other. Server 0 is a valid code, as 0x17010 shows.
            EXPECT_EQ(names[i], Games().GetServerName(code, static_cast<int32_t>(servers[i])));
        }
    }

    const std::set<uint32_t> untitled = {0x10001, 0x10002, 0x11001, 0x1221A, 0x1221C, 0x1700F, 0x1F039, 0x1F03B, 0x1F03D};
    const std::set<uint32_t> homes = {
        0x10000, 0x11001, 0x12009, 0x1200B, 0x12101, 0x12102, 0x12207, 0x1220F, 0x1221A, 0x1221C,
        0x12225, 0x1700C, 0x1700F, 0x17010, 0x17013, 0x1F007, 0x1F008, 0x1F009, 0x1F00E, 0x1F00F,
        0x1F011, 0x1F012, 0x1F020, 0x1F039, 0x1F03B, 0x1F03D, 0x1000000, 0x1002009, 0x100700C, 0x1012009,
        0x102220F, 0x1032101, 0x1042101, 0x107220F, 0x1082101, 0x2000000, 0x2002211, 0x3012101};
    const std::set<uint32_t> links = {0x10000, 0x12009, 0x1200B, 0x12101, 0x12102, 0x12207, 0x12208, 0x1220F,
                                      0x1221A, 0x1221C, 0x12220, 0x12225, 0x1700C, 0x1700F, 0x17010, 0x17013,
                                      0x1F007, 0x1F008, 0x1F009, 0x1F00A, 0x1F00B, 0x1F00E, 0x1F00F, 0x1F011,
                                      0x1F012, 0x1F01D, 0x1F020, 0x1F02A, 0x1F039, 0x1F03B, 0x1F03D, 0x100200A};
    const std::u16string path = GameInfo::kCharacterLinkPath;
    for (uint32_t code : kAllCodes) {
        const CGameInfo& game = Games().FindGame(code);
        EXPECT_FALSE(game.GetFullName().empty());
        EXPECT_FALSE(game.GetShortName().empty());
        // Tested for equality, so a missing text and an unexpected one both fail. The same holds
        // for the home address and the link below.
        EXPECT_EQ(game.GetFriendTitle().empty(), untitled.contains(code)) << std::hex << code;
        EXPECT_EQ(game.GetHomeUrl().empty(), !homes.contains(code)) << std::hex << code;
        if (homes.contains(code)) { EXPECT_TRUE(game.GetHomeUrl().starts_with(u"http://")); }
        const std::u16string& link = game.GetCharacterLinkUrl();
        EXPECT_EQ(link.empty(), !links.contains(code)) << std::hex << code;
        if (!link.empty()) {
            EXPECT_TRUE(link.starts_with(u"http://")) << std::hex << code;
            EXPECT_TRUE(link.ends_with(path)) << std::hex << code;
            EXPECT_GT(link.size(), path.size() + 7);  // a host between
        }
    }
}

// Follows the fallback in its two steps. 0x100ABCD has locale 0x100, whose portal entry 0x1000000
// is registered and answers; 0x1052222 has locale 0x105, which has no portal entry, so the default
// record with code 0 answers.
TEST(GameInfoTest, FindGameFallsBackToThePortalThenTheDefault) {
    struct Case {
        uint32_t asked;
        uint32_t found;
    };
    const Case cases[] = {{0x10005, 0x10000},     {0x1010005, 0x1010000}, {0x100ABCD, 0x1000000}, {0x2001234, 0x2000000},
                          {0x1052222, 0},         {0x1050000, 0},         {0, 0},                 {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Games().FindGame(c.asked).GetGameCode(), c.found) << std::hex << c.asked;
        // Only an exact match counts as known. That includes code 0: the default record carries it
        // but is not registered under it.
        EXPECT_FALSE(Games().IsKnownGame(c.asked)) << std::hex << c.asked;
    }
    const CGameInfo& unknown = Games().FindGame(0x1050001);
    EXPECT_EQ(unknown.GetFullName(), u"UnknownGame");
    EXPECT_EQ(unknown.GetShortName(), u"Unknown");
    EXPECT_EQ(unknown.GetFriendTitle(), u"Game ID");
    EXPECT_EQ(unknown.GetHomeUrl(), quor::constants::kDefaultPortalHomeUrl);
    EXPECT_EQ(unknown.GetCharacterLinkUrl(), u"");
    EXPECT_EQ(unknown.GetDefaultFlags(), 0u);
    EXPECT_TRUE(unknown.UsesNameSuffix());
    EXPECT_FALSE(unknown.HasSubCode());
    // Compares addresses, not contents: codes that resolve to nothing share one default record.
    EXPECT_EQ(&Games().FindGame(0), &unknown);
    EXPECT_EQ(Games().GetServerName(0x1050001, 1), u"");
}

// Locales 0x100 and 0x200 have games but none supported, and 0x10A has no games at all; all three
// must give an empty list. The portal entry counts as a game, so 0x10000 heads the list of locale
// 0x001.
TEST(GameInfoTest, SupportedGamesPerLocale) {
    const std::pair<uint16_t, std::vector<uint32_t>> cases[] = {
        {0x001, {0x10000, 0x12009, 0x1200B, 0x12101, 0x1220F, 0x17010}},
        {0x104, {0x1042101}},
        {0x108, {0x1082101}},
        {0x301, {0x3012101}},
        {0x100, {}},
        {0x200, {}},
        {0x10A, {}},
    };
    for (const auto& [locale, codes] : cases) {
        // Old contents that must be gone afterwards, even when the locale has nothing to offer.
        std::vector<uint32_t> got = {1, 2, 3};
        Games().GetSupportedGameCodes(locale, got);
        EXPECT_EQ(got, codes) << std::hex << locale;
    }
}

// A record of its own: servers 1 "Aurora", 7 "Borealis" and 9, whose name is 98 units long.
class TaggedGame final : public CGameInfo {
public:
    explicit TaggedGame(bool withServers) : CGameInfo(0x7777, 0, u"Tagged", u"T", u"", u"", u"") {
        if (withServers) {
            AddServer(1, u"Aurora");
            AddServer(7, u"Borealis");
            AddServer(1, u"Second name");  // the first name stays
            // With its two brackets this name makes a tag of 100 units, one more than
            // GetServerCodeFromTag examines. That gives the two tag readers different answers for
            // the same text.
            AddServer(9, std::u16string(98, u'a'));
        }
    }
};

// Covers finding, stripping and adding a tag. Finding wants the tag at the very start, while
// stripping takes the first matching one anywhere and drops the words before it.
TEST(GameInfoTest, ServerTags) {
    const TaggedGame game(true);
    struct FromTag {
        std::u16string text;
        int32_t code;
    };
    const FromTag fromTag[] = {
        {u"[Aurora]Kim", 1},  {u"[aURORA] Kim", 1}, {u"[BOREALIS]", 7}, {u" [Aurora]Kim", -1}, {u"x[Aurora]", -1},
        {u"[Aurora", -1},     {u"[]Kim", -1},       {u"[Lyra]Kim", -1}, {u"", -1},            {u"Aurora", -1},
        {u"[Second name]", -1},
        {u"[Aurora]" + std::u16string(200, u'k'), 1},
        {u"[" + std::u16string(98, u'a') + u"]", -1},  // the ']' is the 100th unit, past what is examined
    };
    for (const FromTag& c : fromTag) {
        EXPECT_EQ(game.GetServerCodeFromTag(c.text), c.code) << plat::Narrow(c.text);
    }
    EXPECT_EQ(game.GetServerCodeByName(u"borealis"), 7);
    EXPECT_EQ(game.GetServerCodeByName(u""), -1);

    struct Strip {
        std::u16string text;
        std::u16string stripped;
    };
    // Only one tag is removed per call, so "[Aurora][Borealis]Kim" keeps its second tag. Brackets
    // around an unknown name or around nothing are ordinary text and stay.
    const Strip strips[] = {
        {u"some words [aurora]the rest", u"the rest"},
        {u"[Borealis]Kim", u"Kim"},
        {u"[Lyra]Kim", u"[Lyra]Kim"},
        {u"[]Kim", u"[]Kim"},
        {u"Kim [Aurora", u"Kim [Aurora"},
        {u"Kim[", u"Kim["},
        {u"Kim", u"Kim"},
        {u"", u""},
        {u"[Aurora]", u""},
        {u"[Aurora][Borealis]Kim", u"[Borealis]Kim"},
        {u"[" + std::u16string(98, u'a') + u"]Kim", u"Kim"},  // stripping has no such bound
    };
    for (const Strip& c : strips) EXPECT_EQ(game.StripServerTag(c.text), c.stripped) << plat::Narrow(c.text);

    EXPECT_EQ(game.AddServerTag(1, u"Kim"), u"[Aurora]Kim");
    EXPECT_EQ(game.AddServerTag(1, u"[Aurora]Kim"), u"[Aurora]Kim");
    // Adding strips first, so a text never collects two tags: "[aurora]Kim" becomes "Kim" and then
    // "[Borealis]Kim".
    EXPECT_EQ(game.AddServerTag(7, u"[aurora]Kim"), u"[Borealis]Kim");
    EXPECT_EQ(game.AddServerTag(2, u"[Aurora]Kim"), u"[Aurora]Kim");  // no name: unchanged

    // A record without servers leaves the caller's vectors and texts as they were, so a caller
    // that reuses a vector must clear it first.
    const TaggedGame bare(false);
    std::vector<uint32_t> codes = {5, 6};
    bare.GetServerCodes(codes);
    EXPECT_EQ(codes, (std::vector<uint32_t>{5, 6}));
    std::vector<std::u16string> names = {u"kept"};
    bare.GetServerNames(names);
    EXPECT_EQ(names, std::vector<std::u16string>{u"kept"});
    EXPECT_EQ(bare.GetServerCodeFromTag(u"[Aurora]Kim"), -1);
    EXPECT_EQ(bare.StripServerTag(u"[Aurora]Kim"), u"[Aurora]Kim");
    EXPECT_EQ(bare.AddServerTag(1, u"Kim"), u"Kim");
}

TEST(GameInfoTest, RegistryTagOperationsUseTheFoundRecord) {
    // Read from the registry and not written out, so that renaming the server in the table doesn't
    // break this test.
    const std::u16string& name = Games().GetServerName(0x1200B, 1);
    // With an empty name the expected texts below would start with "[]", which is no tag, so the
    // test stops here.
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(Games().AddServerTag(0x1200B, 1, u"Kim"), u"[" + name + u"]Kim");
    EXPECT_EQ(Games().StripServerTag(0x1200B, u"[" + name + u"]Kim"), u"Kim");
    EXPECT_EQ(Games().GetServerCodeFromTag(0x1200B, u"[" + name + u"]Kim"), 1);
    // 0x10005 resolves to the portal, which has no servers.
    EXPECT_EQ(Games().AddServerTag(0x10005, 1, u"Kim"), u"Kim");
    EXPECT_EQ(Games().StripServerTag(0x10005, u"[" + name + u"]Kim"), u"[" + name + u"]Kim");
}

}  // namespace

// A library thread may still look a game up while its host runs the process's exit: the records
// outlive the static destructors, so the lookup reads a live record, never a destroyed one.
TEST(GameInfoTest, ALookupDuringTheProcessExitReadsALiveRecord) {
    // The block runs in a child process, which must end with exit code 0. The child waits until
    // the thread has finished one pair of lookups, so the thread is already at work when std::exit
    // starts to run the static destructors.
    EXPECT_EXIT(
        {
            const auto& games = *GameInfo::CGameInfoManagerImpl::GetInstance();
            std::atomic<bool> looked{false};
            std::thread([&] {
                // The loop has no end on purpose, so lookups go on throughout the exit. The thread
                // is detached because a joinable std::thread would terminate the process when
                // destroyed. Its references to the block's locals stay valid, since std::exit does
                // not unwind the stack.
                for (;;) {
                    // A known game and an unknown one: the table's record and the default.
                    if (!games.GetShortName(0x10000).empty() && !games.GetShortName(0x7FFF0000).empty())
                        looked.store(true);
                }
            }).detach();
            while (!looked.load()) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
