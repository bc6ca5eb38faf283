/*
 * Checks the built-in locale data and the manager's lookups against tables typed out by hand, so
 * an accidental edit of the built-in rows shows up as a mismatch. The table tests walk each record
 * and region; the others cover note addresses, partition values, fallbacks and the first
 * concurrent use of the manager. Tests in this process share one manager, so those that change the
 * current pair use the LocaleTest fixture, which resets it. Note addresses are not reset by the
 * fixture, and a test that sets one has to put it back itself.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "config/locale_manager.h"
#include "platform/testing/helper_process.h"
#include "platform/text.h"

namespace {

// The same object is returned to every test, so whatever a test sets stays set for the next one.
CZTLocaleManager& Manager() { return *CZTLocaleManager::GetInstance(); }

// Restores the process's current pair after a test changed it.
class LocaleTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT as well, so a test that stops early does not leave its locale
    // behind. The values are the manager's own starting pair.
    void TearDown() override {
        Manager().SetCurrentLocale(1);
        Manager().SetCurrentRegion(0);
    }
};

// The region table written out once more, typed independently of the built-in rows.
struct ExpectedRegion {
    // Locale and region together are the lookup key, so the order of the rows below does not
    // matter.
    uint32_t locale;
    int32_t region;
    const char16_t* folder;  // null: a game name, only checked to be non-empty
    // Expected number of servers of kinds 16, 1, 2 and 3, in that order.
    int auth, login, session, stat;
    // Sign-in, sign-out and keep-alive versions, then the sign-in area code.
    uint32_t in, out, alive, area;
    // The note flag says only whether a base address is present; its text is checked by prefix and
    // ending.
    bool peer, log, note;
};

// A null folder and u"" mean different things: null accepts some non-empty name, while u"" in the
// row for 0x108, region 1203, demands an empty one. A region added to the built-in rows needs a
// row here too, because the totals are compared.
constexpr ExpectedRegion kRegions[] = {
    {0x001, 0, u"Common", 1, 4, 2, 2, 8, 2, 2, 0, true, true, true},
    {0x100, 503, u"503", 10, 1, 0, 0, 8, 2, 2, 0, true, false, true},
    {0x100, 506, u"506", 10, 1, 0, 0, 8, 2, 2, 0, true, false, false},
    {0x100, 508, u"508", 10, 0, 0, 0, 8, 2, 2, 0, true, false, false},
    {0x102, 0, u"Common", 0, 5, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x102, 300, nullptr, 2, 9, 0, 0, 7, 2, 2, 0, true, false, true},
    {0x102, 301, u"301", 4, 4, 0, 0, 1, 1, 1, 0, true, false, false},
    {0x102, 303, nullptr, 1, 2, 0, 0, 1, 1, 1, 0, true, false, false},
    {0x102, 304, nullptr, 2, 0, 0, 0, 9, 2, 2, 0, true, false, false},
    {0x101, 0, u"Common", 0, 0, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x101, 3, u"Common", 0, 10, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x101, 5, u"Common", 1, 6, 0, 0, 9, 2, 2, 1, true, false, true},
    {0x101, 6, u"Common", 1, 5, 0, 0, 9, 2, 2, 2, true, false, true},
    {0x101, 7, u"Common", 1, 3, 0, 0, 9, 2, 2, 3, true, false, true},
    {0x101, 11, u"Common", 1, 0, 0, 0, 9, 2, 2, 11, true, false, false},
    {0x101, 12, u"Common", 1, 0, 0, 0, 9, 2, 2, 12, true, false, false},
    {0x101, 13, u"Common", 0, 10, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x101, 15, u"Common", 1, 5, 0, 0, 9, 2, 2, 11, true, false, true},
    {0x101, 16, u"Common", 1, 3, 0, 0, 9, 2, 2, 12, true, false, true},
    {0x101, 30, u"Common", 1, 2, 0, 0, 9, 2, 2, 1, true, false, false},
    {0x101, 33, u"Common", 1, 2, 0, 0, 9, 2, 2, 12, true, false, false},
    {0x101, 34, u"Common", 1, 2, 0, 0, 9, 2, 2, 3, true, false, false},
    {0x101, 35, u"Common", 1, 2, 0, 0, 9, 2, 2, 4, true, false, false},
    {0x101, 36, u"Common", 1, 2, 0, 0, 9, 2, 2, 13, true, false, false},
    {0x200, 0, u"Common", 0, 0, 0, 0, 1, 1, 1, 0, true, false, false},
    {0x200, 200, u"200", 8, 4, 0, 0, 8, 2, 2, 0, false, false, true},
    {0x200, 201, u"201", 8, 0, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x200, 202, nullptr, 8, 2, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x200, 203, nullptr, 8, 2, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x200, 204, nullptr, 8, 2, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x200, 205, nullptr, 8, 1, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x200, 206, u"206", 8, 2, 0, 0, 8, 2, 2, 0, false, false, false},
    {0x300, 600, u"600", 8, 5, 0, 0, 9, 2, 2, 0, false, false, true},
    {0x300, 604, u"604", 8, 1, 0, 0, 9, 2, 2, 0, false, false, true},
    {0x300, 602, u"602", 6, 0, 0, 0, 9, 2, 2, 0, false, false, false},
    {0x300, 603, u"603", 6, 2, 0, 0, 9, 2, 2, 0, false, false, true},
    {0x301, 0, u"Common", 0, 0, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x301, 800, u"800", 0, 1, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x400, 900, u"900", 1, 2, 0, 0, 9, 2, 2, 0, true, false, true},
    {0x105, 1000, u"1000", 1, 1, 0, 0, 0, 0, 1, 0, true, false, true},
    {0x106, 1200, u"1200", 1, 2, 0, 0, 0, 0, 1, 0, true, false, true},
    {0x107, 0, u"Common", 0, 0, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x107, 1105, u"1105", 0, 1, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x108, 1201, u"1201", 0, 1, 0, 0, 0, 0, 1, 0, true, false, false},
    {0x108, 1203, u"", 1, 1, 0, 0, 9, 2, 2, 0, true, false, false},
    {0x109, 401, nullptr, 1, 1, 0, 0, 6, 2, 2, 0, true, false, true},
    {0x109, 402, nullptr, 1, 1, 0, 0, 6, 2, 2, 0, true, false, false},
    {0x302, 801, u"Halvorn", 1, 1, 0, 0, 6, 2, 2, 0, true, false, true},
    {0x10B, 1300, nullptr, 1, 2, 0, 0, 9, 2, 2, 0, true, false, true},
    {0x10C, 310, u"310", 2, 4, 0, 0, 9, 2, 2, 0, true, false, false},
    {0x10D, 403, u"403", 2, 4, 0, 0, 9, 2, 2, 0, true, false, false},
};

struct ExpectedLocale {
    // Also the expected localeCode, since each record carries the same number in both fields.
    uint32_t id;
    const char16_t* country;
    const char16_t* display;  // null: a partner's name, only checked to be non-empty
    // Expected tpvFolderName.
    const char16_t* word;
    bool shared;
    // Expected partitionMode: 0 picks the high byte of a key, 1 the byte sum.
    uint32_t mode;
};

// In the manager's insertion order.
constexpr ExpectedLocale kLocales[] = {
    {0x001, u"KR", u"Brastel", u"TPV", true, 0},    {0x100, u"JP", u"BrastelJP", u"TPV", true, 0},
    {0x102, u"TW", nullptr, u"TPW", true, 1},       {0x101, u"CN", nullptr, u"TPV", true, 0},
    {0x200, u"US", u"BrastelUS", u"TPV", true, 1},  {0x300, u"EU", u"BrastelEU", u"TPV", true, 1},
    {0x301, u"RU", u"BrastelRU", u"TPV", true, 0},  {0x400, u"BR", nullptr, u"TPV", false, 1},
    {0x105, u"SG", u"BrastelSG", u"TPV", true, 0},  {0x106, u"ID", nullptr, u"TPV", true, 1},
    {0x107, u"CN2", nullptr, u"TPV", true, 1},      {0x108, u"ID2", nullptr, u"TPV", false, 1},
    {0x109, u"TH2", nullptr, u"TPV", true, 1},      {0x302, u"RU2", nullptr, u"TPV", true, 1},
    {0x10B, u"VN_KLD", u"KLD", u"TPV", false, 1},   {0x10C, u"", u"", u"TPV", true, 1},
    {0x10D, u"", u"", u"TPV", true, 1},
};

// Servers of all kinds share one vector, so a kind can only be counted by a full pass.
int CountKind(const RegionInfo& region, uint32_t kind) {
    int n = 0;
    for (const ServerInfo& s : region.servers) n += s.GetKind() == kind ? 1 : 0;
    return n;
}

// Tests the shape only, digits and exactly three dots, which is enough to tell a literal from a
// host name. It does not check that each number fits in a byte.
bool IsIPv4Literal(std::u16string_view host) {
    int dots = 0;
    for (char16_t c : host) {
        if (c == u'.') ++dots;
        else if (c < u'0' || c > u'9') return false;
    }
    return dots == 3;
}

TEST_F(LocaleTest, EveryLocaleRecordMatchesTheLocaleTable) {
    const auto& map = Manager().GetLocaleMap();
    // Both sizes are asserted before the loop, because the loop indexes the insertion order by the
    // row number of kLocales.
    ASSERT_EQ(map.size(), std::size(kLocales));
    ASSERT_EQ(Manager().GetInsertionOrder().size(), std::size(kLocales));
    for (std::size_t i = 0; i < std::size(kLocales); ++i) {
        const ExpectedLocale& e = kLocales[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(Manager().GetInsertionOrder()[i], e.id);
        // Stops the test before map.at would throw for a missing id.
        ASSERT_TRUE(map.count(e.id));
        const CZTLocaleInfo& r = *map.at(e.id);
        EXPECT_EQ(r.localeId, e.id);
        EXPECT_EQ(r.localeCode, e.id);
        EXPECT_EQ(r.countryCode, e.country);
        // Rows with a null display name skip the exact comparison, but u"" in the last two rows is
        // compared as it stands.
        if (e.display) EXPECT_EQ(r.displayName, e.display);
        else EXPECT_FALSE(r.displayName.empty());
        EXPECT_EQ(r.tpvFolderName, e.word);
        EXPECT_EQ(r.sharedFolder, e.shared);
        EXPECT_EQ(r.partitionMode, e.mode);
        // Locale 0x101 is the only one with an auth domain, so the flag and the text must agree on
        // every record.
        EXPECT_EQ(r.authDomainFlag, e.id == 0x101);
        EXPECT_EQ(r.authDomain.empty(), e.id != 0x101);
        // Only the default record carries report addresses; the two checks after the loop look at
        // parts of their text.
        EXPECT_EQ(r.reportUrl.empty(), e.id != 0x001);
        EXPECT_EQ(r.reportConfigUrl.empty(), e.id != 0x001);
    }
    EXPECT_NE(map.at(0x001)->reportUrl.find(u"/ifc/msg.aspx"), std::u16string::npos);
    EXPECT_NE(map.at(0x001)->reportConfigUrl.find(u"/common/"), std::u16string::npos);
}

TEST_F(LocaleTest, EveryRegionMatchesTheRegionTable) {
    // The loop below only visits expected rows, so a surplus region in a record would go unnoticed
    // without this total.
    std::size_t regionCount = 0;
    for (const auto& [id, record] : Manager().GetLocaleMap()) regionCount += record->regions.size();
    EXPECT_EQ(regionCount, std::size(kRegions));

    for (const ExpectedRegion& e : kRegions) {
        SCOPED_TRACE(testing::Message() << std::hex << e.locale << std::dec << "/" << e.region);
        const RegionInfo* r = Manager().FindRegionInfo(e.locale, e.region);
        // Asserted, since everything after it reads through the pointer.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(CountKind(*r, 16), e.auth);
        EXPECT_EQ(CountKind(*r, 1), e.login);
        EXPECT_EQ(CountKind(*r, 2), e.session);
        EXPECT_EQ(CountKind(*r, 3), e.stat);
        // Catches an entry of some other kind, which the four counts above would miss. For the
        // default region the sum is 1 + 4 + 2 + 2 = 9.
        EXPECT_EQ(r->servers.size(), static_cast<std::size_t>(e.auth + e.login + e.session + e.stat));
        uint32_t previousKindRank = 0;
        for (const ServerInfo& s : r->servers) {
            // Kinds come in the order auth, login, session, stat, each with its port.
            const uint32_t kind = s.GetKind();
            const std::u16string host(s.GetAddress().GetHost().view());
            // Auth is kind 16 but comes first, so it is ranked 0; the ranks must then never fall,
            // as in 0, 1, 1, 2, 3.
            const uint32_t rank = kind == 16 ? 0 : kind;
            EXPECT_GE(rank, previousKindRank);
            previousKindRank = rank;
            // The ports are written as numbers instead of the header's constants, so changing a
            // constant fails here.
            const uint16_t port = kind == 16 ? 47611 : kind == 1 ? 36567 : kind == 2 ? 36456 : 36210;
            EXPECT_EQ(s.GetAddress().GetPort(), port);
            EXPECT_EQ(s.GetId(), 0u);
            EXPECT_TRUE(s.GetUrl().view().empty());
            EXPECT_FALSE(host.empty());
            // Only the auth entries of these two locales are host names; every other entry must be
            // an IPv4 literal.
            const bool named = kind == 16 && (e.locale == 0x001 || e.locale == 0x101);
            EXPECT_EQ(IsIPv4Literal(host), !named) << plat::Narrow(host);
        }
        if (e.folder) EXPECT_EQ(r->folderName, e.folder);
        else EXPECT_FALSE(r->folderName.empty());
        EXPECT_EQ(r->signInVersion, e.in);
        EXPECT_EQ(r->signOutVersion, e.out);
        EXPECT_EQ(r->keepAliveVersion, e.alive);
        EXPECT_EQ(r->signInAreaCode, e.area);
        EXPECT_EQ(r->peerSessions, e.peer);
        EXPECT_EQ(r->logReports, e.log);
        EXPECT_EQ(r->noteUrls.HasBaseUrl(), e.note);
        if (e.note) {
            const std::u16string base = r->noteUrls.GetBaseUrl();
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(base.rfind(u"http://", 0), 0u);
            // 18 is the length of the expected ending.
            EXPECT_EQ(base.substr(base.size() - 18), u"/ajax/default.aspx");
        }
    }
}

TEST_F(LocaleTest, DefaultRecordListsNineServersInKindOrder) {
    const RegionInfo* r = Manager().GetDefaultRegionInfo();
    ASSERT_EQ(r, Manager().FindRegionInfo(1, 0));
    ASSERT_EQ(r->servers.size(), 9u);
    // One auth, four login, two session and two stat servers, matching the counts in the first row
    // of kRegions.
    const uint32_t kinds[] = {16, 1, 1, 1, 1, 2, 2, 3, 3};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(r->servers[i].GetKind(), kinds[i]) << i;
    EXPECT_EQ(Manager().GetLocaleMap().at(1)->regions.size(), 1u);
}

TEST(NoteUrlTable, BaseAndTemplates) {
    NoteUrlTable table;
    // A table without a base has no entries, and a missing entry reads as empty text.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(table.GetUrl(i), u"") << "never set";
    table.SetBaseUrl(u"http://127.0.0.1:8080/ajax/default.aspx");
    EXPECT_EQ(table.GetUrl(0), u"http://127.0.0.1:8080/ajax/default.aspx?_vb=GetNoteUserInfo&_cs=0");
    // The placeholders stay in the returned text, so filling them in is left to the caller. This
    // is also the one address without the _cs=0 part, which is why the loop below stops at index
    // 8.
    EXPECT_EQ(table.GetUrl(9), u"http://127.0.0.1:8080/ajax/default.aspx?_vb=CreateReport&nts=%u&rrc=%d&rre=%s");
    // Indexes 4 and 5 share one template.
    EXPECT_EQ(table.GetUrl(4), table.GetUrl(5));
    for (int i = 0; i < 9; ++i) EXPECT_NE(table.GetUrl(i).find(u"&_cs=0"), std::u16string::npos) << i;
    // 10 is the first index past the end; it and -1 must read as empty.
    EXPECT_EQ(table.GetUrl(10), u"");
    EXPECT_EQ(table.GetUrl(-1), u"");
    // Clearing has to remove the old entries as well, not just the base, or the templates would
    // come back without an address in front.
    table.SetBaseUrl(u"");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(table.GetUrl(i), u"") << "emptied";
    EXPECT_FALSE(table.HasBaseUrl());
}

TEST(NoteUrlTable, ReadersSeeWholeUrlsWhileTheBaseChanges) {
    NoteUrlTable table;
    // The two bases differ in length and text, so an address mixed from both would equal neither
    // expected string. Both are captured by reference and must outlive the writer.
    const std::u16string a = u"http://127.0.0.1:1/a", b = u"http://127.0.0.1:2/bbbbbbbb";
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) table.SetBaseUrl(i % 2 ? a : b);
        stop = true;
    });
    bool torn = false;
    while (!stop) {
        const std::u16string url = table.GetUrl(6);
        // Empty is accepted because the reader may get in before the writer's first SetBaseUrl.
        if (!url.empty() && url != a + u"?_vb=GetRejectedUserList&_cs=0" && url != b + u"?_vb=GetRejectedUserList&_cs=0")
            torn = true;
    }
    // Joined before the check, since destroying a thread that is still joinable ends the process.
    writer.join();
    EXPECT_FALSE(torn);
}

TEST(Partition, Vectors) {
    // Records are taken directly, without the manager, so the current locale plays no part. The
    // first has mode 0 and the second mode 1, which lets one key list cover both branches of
    // PartitionOfKey.
    const CZTLocaleInfo& kr = CZTLocaleInfo_KR::Instance();
    const CZTLocaleInfo& us = CZTLocaleInfo_US::Instance();
    EXPECT_EQ(kr.PartitionOfText(u"abc"), 13);
    EXPECT_EQ(kr.PartitionOfText(u"ABC"), 13);
    EXPECT_EQ(kr.PartitionOfText(u"AbC"), 13);
    // A one-letter text can also land on 0, so 0 does not mean that the text was empty.
    EXPECT_EQ(kr.PartitionOfText(u"a"), 0);
    EXPECT_EQ(kr.PartitionOfText(u""), 0);
    EXPECT_EQ(kr.PartitionOfText(nullptr), 0);
    // Only A-Z fold: a non-ASCII capital keeps its own hash.
    EXPECT_NE(kr.PartitionOfText(u"\u00C9"), kr.PartitionOfText(u"\u00E9"));
    // Results stay within 0 to 127. For 0xFFFFFFFF the high byte 255 becomes 127, and the sum 4 *
    // 255 = 1020 becomes 1020 - 7 * 128 = 124. For 0x80000000 both are 128, which wraps to 0.
    struct {
        uint32_t key;
        uint8_t high, sum;
    } keys[] = {{0x01020304, 1, 10}, {0xFFFFFFFF, 127, 124}, {0x12345678, 18, 20}, {0x80000000, 0, 0}};
    for (const auto& k : keys) {
        EXPECT_EQ(kr.PartitionOfHighByte(k.key), k.high) << std::hex << k.key;
        EXPECT_EQ(kr.PartitionOfByteSum(k.key), k.sum) << std::hex << k.key;
        EXPECT_EQ(kr.PartitionOfKey(k.key), k.high) << "mode 0";
        EXPECT_EQ(us.PartitionOfKey(k.key), k.sum) << "mode 1";
    }
    // 0x85 is 133, and 133 - 128 = 5; the bit above the low 32 must not alter the result.
    EXPECT_EQ(kr.PartitionOfValue((uint64_t{1} << 32) | 0x85), 5);
}

TEST_F(LocaleTest, CurrentLocaleSelectsTheRecordsPartition) {
    // The fixture leaves locale 1 current, whose mode 0 takes the high byte; after the switch to
    // 0x200 the same key gives 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(Manager().PartitionOfKey(0x01020304), 1);
    Manager().SetCurrentLocale(0x200);
    EXPECT_EQ(Manager().PartitionOfKey(0x01020304), 10);
}

TEST_F(LocaleTest, FreshStateAndFallbacks) {
    EXPECT_EQ(Manager().GetCurrentLocale(), 1u);
    EXPECT_EQ(Manager().GetCurrentRegion(), 0u);
    // 0x999 is in no table and stands for an unknown locale throughout this test.
    EXPECT_EQ(Manager().GetLocaleCode(0x999), 1);
    EXPECT_EQ(Manager().GetCountryCode(0x999), u"KR");
    EXPECT_EQ(Manager().GetDisplayName(0x999), u"Brastel");
    EXPECT_EQ(Manager().GetReportUrl(0x999), Manager().GetReportUrl(1));
    EXPECT_EQ(Manager().GetDisplayName(0x200), u"BrastelUS");

    // Locale 0x100 exists but has no region 0, so this is a missing region, unlike the missing
    // locale on the next line.
    EXPECT_EQ(Manager().FindRegionInfo(0x100, 0), nullptr);
    EXPECT_EQ(Manager().FindRegionInfo(0x999, 0), nullptr);
    EXPECT_EQ(Manager().GetRegionFolderName(0x100, 0), u"Common");
    // The fallback leaves the requested locale altogether and goes to region 0 of locale 1,
    // compared here by pointer.
    EXPECT_EQ(Manager().GetRegionInfo(0x100, 0), Manager().GetDefaultRegionInfo());
    // This pair exists and its folder name is empty, so no fallback may step in.
    EXPECT_EQ(Manager().GetRegionFolderName(0x108, 1203), u"");

    // An unknown pair: each field's own fallback, not the default region's values.
    EXPECT_EQ(Manager().GetSignInVersion(0x100, 0), 0u);
    EXPECT_EQ(Manager().GetSignOutVersion(0x100, 0), 0u);
    // 0 here is the getter's own fallback; the default region would give 2, and a fresh RegionInfo
    // holds 1.
    EXPECT_EQ(Manager().GetKeepAliveVersion(0x100, 0), 0u);
    EXPECT_EQ(Manager().GetSignInAreaCode(0x999, 7), 0u);
    EXPECT_TRUE(Manager().AllowsPeerSessions(0x999, 0));
    EXPECT_FALSE(Manager().KeepsLogReports(0x999, 0));
    EXPECT_FALSE(Manager().HasNoteService(0x999, 0));
    EXPECT_EQ(Manager().GetNoteUrl(0x999, 0, 0), u"");
    EXPECT_EQ(Manager().GetNoteUrl(1, 0, 10), u"");
    EXPECT_NE(Manager().GetNoteUrl(1, 0, 0), u"");
    // The region exists but has no note base. This holds only while no earlier test leaves one set
    // on 0x100, region 506.
    EXPECT_EQ(Manager().GetNoteUrl(0x100, 506, 3), u"");

    Manager().SetCurrentLocale(0x999);
    // The one getter that does not follow the default record, whose shared-folder flag is true.
    EXPECT_FALSE(Manager().UsesSharedFolder());
    EXPECT_FALSE(Manager().UsesAuthDomain());
    // The partition calls do fall back to the default record, so the key is split by its high
    // byte.
    EXPECT_EQ(Manager().PartitionOfKey(0x01020304), 1);
    EXPECT_EQ(Manager().PartitionOfText(u"abc"), 13);
    EXPECT_EQ(Manager().GetRegionInfo(), Manager().GetDefaultRegionInfo());
    // The pair does not exist, so nothing is written, not even to the default region.
    EXPECT_FALSE(Manager().SetNoteBaseUrl(u"http://127.0.0.1/x"));

    Manager().SetCurrentLocale(0x101);
    EXPECT_TRUE(Manager().UsesSharedFolder());
    EXPECT_TRUE(Manager().UsesAuthDomain());
    EXPECT_FALSE(Manager().GetAuthDomain().empty());
    Manager().SetCurrentRegion(5);
    EXPECT_EQ(Manager().GetSignInAreaCode(), 1u);
    EXPECT_EQ(Manager().GetSignInVersion(), 9u);
    Manager().SetCurrentLocale(0x200);
    // Stored as 4294967291 and cast back to -5 on lookup. No such region exists, so peer sessions
    // come out allowed by fallback, whereas region 200 below really forbids them.
    Manager().SetCurrentRegion(static_cast<uint32_t>(-5));  // a signed region that does not exist
    EXPECT_EQ(Manager().FindRegionInfo(0x200, -5), nullptr);
    EXPECT_TRUE(Manager().AllowsPeerSessions());
    Manager().SetCurrentRegion(200);
    EXPECT_FALSE(Manager().AllowsPeerSessions());
}

TEST_F(LocaleTest, SetNoteBaseUrlChangesOnlyTheCurrentPair) {
    Manager().SetCurrentLocale(0x100);
    Manager().SetCurrentRegion(506);
    // Region 503 belongs to the same locale and has its own base, so it would show a write that
    // reached too far.
    const std::u16string before = Manager().GetNoteUrl(0x100, 503, 0);
    ASSERT_TRUE(Manager().SetNoteBaseUrl(u"http://127.0.0.1:9/n"));
    EXPECT_TRUE(Manager().HasNoteService());
    EXPECT_EQ(Manager().GetNoteUrl(0x100, 506, 6), u"http://127.0.0.1:9/n?_vb=GetRejectedUserList&_cs=0");
    EXPECT_EQ(Manager().GetNoteUrl(0x100, 503, 0), before);
    // Region 506 starts without a base, so emptying it also restores the state that the region
    // table test and the fallback test expect.
    ASSERT_TRUE(Manager().SetNoteBaseUrl(u""));
    EXPECT_FALSE(Manager().HasNoteService());
}

// The first GetInstance of a fresh process, raced by many threads, builds one manager.
TEST(LocaleManagerInstance, ConcurrentFirstUseBuildsOne) {
    // A separate process is needed because the manager may already exist in this one. The argument
    // is the number of racing threads.
    auto helper = qtest::HelperProcess::Start("locale_race", {"16"});
    const auto code = helper.Wait(60000);
    // Without an exit code there is nothing to dereference below, so the test stops here.
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << helper.Output();
    // 17 must equal the number of rows in kLocales; adding a locale means changing this text too.
    EXPECT_NE(helper.Output().find("instances=1 locales=17"), std::string::npos) << helper.Output();
}

}  // namespace
