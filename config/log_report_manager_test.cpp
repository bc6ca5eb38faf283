/*
 * Tests the in-memory logs from formatting to the dump file. The fixture fixes the local time and
 * the tick count, so that line prefixes and dump names can be predicted exactly. Each test works
 * on its own manager object, not on the shared singleton, and so starts with no registered id. The
 * cases cover masking, the byte limit, ids that take no lines, and dumps that succeed, collide or
 * fail.
 */
#include "config/log_report_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/config_testing.h"
#include "infra/file_version.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/wide_format.h"

namespace {

namespace fs = std::filesystem;

class LogReportTest : public qtest::ConfigTest {
protected:
    void SetUp() override {
        qtest::ConfigTest::SetUp();
        clock_.ticks = 0x1234;
        // The values run year, month, weekday, day, hour, minute, second, millisecond: the 6 is
        // the weekday and the 7 is the day seen in Prefix.
        clock_.local = {2026, 3, 6, 7, 9, 5, 4, 12};
        plat::SetClock(&clock_);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so it has to be uninstalled before the fixture is
        // destroyed.
        plat::SetClock(nullptr);
        qtest::ConfigTest::TearDown();
    }
    // The line prefix of this thread at the fixture's time.
    static std::u16string Prefix() {
        return plat::FormatWide(u"[03/07 09:05:04.012] <0x%04x> ", plat::CurrentThreadId());
    }
    std::string DumpFolder() const { return Path("ProgramData/Brastel/Common/ExData"); }
    // The 1 is the log id and the 3 the client kind, so the name fits only after InitClientLog;
    // RegisterLogData alone leaves the kind at 0.
    std::string DumpName(uint32_t tick) const {
        return plat::Narrow(plat::FormatWide(u"BQL_1_3_%016I64X_%08X.log", GetFileVersion(nullptr), tick));
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string Utf16Le(std::u16string_view text) {
        std::string out;
        for (char16_t u : text) out += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        return out;
    }

    plat::ManualClock clock_;
    CLogReportManager logs_;
};

// The password value ends at its line break while the passport value contains colons, and both
// must be replaced whole without touching the text around them.
TEST_F(LogReportTest, LineCarriesTimeThreadAndTextAndSecretsAreMasked) {
    logs_.InitClientLog();
    logs_.Log(1, u"OnLogin %d", 5);
    logs_.Log(1, u"CZTClient::OnLogin\r\nId : %s\r\nPassword : %s\r\nin X, passport=%s", u"bob", u"hunter2", u"PP:1:77");
    auto lines = logs_.GetLines(1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Prefix() + u"OnLogin 5\r\n");
    EXPECT_EQ(lines[1], Prefix() + u"CZTClient::OnLogin\r\nId : bob\r\nPassword : ****\r\nin X, passport=****\r\n");
    EXPECT_EQ(logs_.GetTotal(1), (lines[0].size() + lines[1].size()) * 2);
}

TEST_F(LogReportTest, RingKeepsTheNewestLinesWithinItsBytes) {
    logs_.RegisterLogData();
    // Measured rather than fixed, since the thread id may print with more than four digits. With
    // four, the prefix has 30 units, so this is (30 + 2) * 2 = 64 bytes and a 100-byte line needs
    // 18 letters.
    const std::size_t fixed = (Prefix().size() + 2) * 2;  // bytes of a line around its text
    auto logBytes = [&](std::size_t bytes) { logs_.Log(1, u"%s", std::u16string((bytes - fixed) / 2, u'x')); };
    for (std::size_t bytes : {100, 200, 300}) logBytes(bytes);
    EXPECT_EQ(logs_.GetTotal(1), 600u);
    // 10600, 10500 and 10300 bytes all exceed 10240: the three older lines go one by one.
    logBytes(10000);
    ASSERT_EQ(logs_.GetLines(1).size(), 1u);
    EXPECT_EQ(logs_.GetTotal(1), 10000u);
    logBytes(240);  // exactly 10240 in all: both stay
    EXPECT_EQ(logs_.GetLines(1).size(), 2u);
    logBytes(100);  // the 10000-byte line goes
    EXPECT_EQ(logs_.GetTotal(1), 340u);
    // The total rises from 340 to 10582, then falls to 10342 and 10242 as the older lines go; that
    // is still above 10240, so the new line goes as well.
    logBytes(10242);  // longer than the ring: it takes itself and everything with it
    EXPECT_TRUE(logs_.GetLines(1).empty());
    EXPECT_EQ(logs_.GetTotal(1), 0u);
}

TEST_F(LogReportTest, BroadcastUnknownAndDisabledIds) {
    // Lines for an id that is not yet registered are lost, not held back until registration.
    logs_.Log(1, u"before registration");
    EXPECT_TRUE(logs_.GetLines(1).empty());
    logs_.RegisterLogData();
    logs_.Log(0, u"to all");
    logs_.Log(7, u"unknown");
    EXPECT_EQ(logs_.GetLines(1), std::vector<std::u16string>{Prefix() + u"to all\r\n"});
    logs_.DisableLog(7);  // ignored
    logs_.DisableLog(1);
    EXPECT_TRUE(logs_.GetLines(1).empty());
    logs_.Log(0, u"to all again");
    logs_.Log(1, u"direct");
    EXPECT_TRUE(logs_.GetLines(1).empty());
    logs_.DumpLog(1);
    // A missing folder shows that the dump of a disabled id ends before any folder is created.
    EXPECT_FALSE(fs::exists(DumpFolder()));
}

TEST_F(LogReportTest, DumpWritesOwnerOnlyFilesAndNeverReplacesAnEarlierOne) {
    logs_.InitClientLog();
    logs_.DumpLog(1);  // empty ring: no folder, no file
    logs_.DumpLog(9);  // unknown id
    EXPECT_FALSE(fs::exists(Path("ProgramData/Brastel")));

    logs_.Log(1, u"first");
    // These two characters check both bytes of a unit: they must appear in the file as E9 00 and
    // 2D 4E.
    logs_.Log(1, u"second \u00e9\u4e2d");
    const std::string expected = Utf16Le(Prefix() + u"first\r\n" + Prefix() + u"second \u00e9\u4e2d\r\n");
    logs_.DumpLog(1);
    const std::string first = DumpFolder() + "/" + DumpName(0x1234);
    ASSERT_TRUE(fs::exists(first)) << first;
    EXPECT_EQ(ReadBytes(first), expected);
    struct stat st{};
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(logs_.GetLines(1).empty());

    // The same tick again: the first dump stays, the second takes the next free name.
    logs_.Log(1, u"third");
    // The manual clock still gives 0x1234, so the first name is taken and the retry uses 0x1235.
    // Only the third line is written because the first dump emptied the ring.
    logs_.DumpLog(1);
    EXPECT_EQ(ReadBytes(first), expected);
    const std::string second = DumpFolder() + "/" + DumpName(0x1235);
    EXPECT_EQ(ReadBytes(second), Utf16Le(Prefix() + u"third\r\n"));
    ASSERT_EQ(::stat(second.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogReportTest, DumpThatCannotCreateItsFileKeepsTheLines) {
    logs_.InitClientLog();
    logs_.Log(1, u"kept");
    // A file where the folder should be: neither the folder nor the dump file can be made.
    Put("ProgramData/Brastel/Common/ExData", "in the way");
    logs_.DumpLog(1);
    // The ring is cleared only after a file has been created and written, so the line is still
    // there for a later dump.
    EXPECT_EQ(logs_.GetLines(1).size(), 1u);
}

}  // namespace
