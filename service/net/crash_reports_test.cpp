/*
 * Checks which files the report code touches and what it sends, using real files in a temporary
 * root and a sender that only records. The first test feeds server answers with unacceptable names
 * and expects no packet and no lost file; the second announces a mix of good and broken dumps. The
 * last needs no files and runs the browser version classes through a table.
 */
#include "service/net/crash_reports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "platform/crash_dump.h"
#include "platform/file_io.h"
#include "platform/testing/isolated.h"
#include "platform/text.h"

namespace {

// Keeps just the packet codes, because the code under test releases its packet right after
// sending. It reports success each time.
class RecordingSender : public MainPacketSender {
public:
    bool SendMainPacket(CSPacket& packet) override {
        codes.push_back(packet.code);
        return true;
    }
    std::vector<uint32_t> codes;
};

class CrashReportsTest : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the folder path is built from root().
        IsolatedTest::SetUp();
        folder = root() + "/ExData";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    std::string folder;
    RecordingSender sender;
};

TEST_F(CrashReportsTest, ServerNamesOutsideTheReportFilesReadAndDeleteNothing) {
    // Even a default dump encodes to a readable file, so a wrongly accepted name would show up as
    // an upload or a missing file. The log gets the same bytes, as its content is never parsed.
    plat::CrashDump d;
    const auto dump = plat::EncodeCrashDump(d);
    // A dump beside the folder, one inside it, and a plain file the names could reach.
    ASSERT_TRUE(plat::WriteFileAtomic(root() + "/BQD2_1_0000000000000001_00000001.dmp", dump));
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/BQD2_1_0000000000000001_00000001.dmp", dump));
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/BQL_1_3_0000000000000001_00000001.log", dump));
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/sub/BQD2_1_0000000000000001_00000001.dmp", dump));
    CrashReports reports(folder, sender);
    for (const char16_t* name :
         {u"../BQD2_1_0000000000000001_00000001.dmp", u"..\\BQD2_1_0000000000000001_00000001.dmp",
          u"sub/BQD2_1_0000000000000001_00000001.dmp", u"..", u"", u".", u"BQL_1_3_0000000000000001_00000001.log"}) {
        SCOPED_TRACE(plat::Narrow(name));
        // 1 asks for an upload and 2 for a deletion, the two kinds that make the handlers touch
        // files.
        for (uint8_t kind : {1, 2}) {
            CExceptionDataPacket answer;
            answer.kind = kind;
            answer.fileName.Assign(name);
            reports.OnExceptionDataPacket(answer);
            CLogReportPacket log;
            log.kind = kind;
            log.fileName.Assign(name);
            // This name is wrong only for the dump handler. For the log handler it is valid and
            // would rightly remove the file, so it is skipped there.
            if (std::u16string_view(name) != u"BQL_1_3_0000000000000001_00000001.log") reports.OnLogReportPacket(log);
        }
    }
    EXPECT_TRUE(sender.codes.empty());
    EXPECT_TRUE(plat::FileExists(root() + "/BQD2_1_0000000000000001_00000001.dmp"));
    EXPECT_TRUE(plat::FileExists(folder + "/BQD2_1_0000000000000001_00000001.dmp"));
    EXPECT_TRUE(plat::FileExists(folder + "/BQL_1_3_0000000000000001_00000001.log"));
    EXPECT_TRUE(plat::FileExists(folder + "/sub/BQD2_1_0000000000000001_00000001.dmp"));
}

TEST_F(CrashReportsTest, OnlyReadableDumpsAreAnnouncedAndTheOthersDeleted) {
    plat::CrashDump d;
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/BQD2_1_0000000000000001_00000001.dmp", plat::EncodeCrashDump(d)));
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/BQD2_1_0000000000000001_00000002.dmp", std::vector<uint8_t>{}));
    // Two ways of being unreadable: the file above is empty, this one has 96 bytes that form no
    // dump.
    ASSERT_TRUE(plat::WriteFileAtomic(folder + "/BQD2_1_0000000000000001_00000003.dmp", std::vector<uint8_t>(96, 1)));
    // Called directly rather than through AnnounceAll, so the opt-out keys play no part.
    CrashReports(folder, sender).SendPendingDumps();
    EXPECT_EQ(sender.codes, std::vector<uint32_t>{40});
    // The announced dump must stay, as the server may still ask for it.
    EXPECT_TRUE(plat::FileExists(folder + "/BQD2_1_0000000000000001_00000001.dmp"));
    EXPECT_FALSE(plat::FileExists(folder + "/BQD2_1_0000000000000001_00000002.dmp"));
    EXPECT_FALSE(plat::FileExists(folder + "/BQD2_1_0000000000000001_00000003.dmp"));
}

TEST(CrashReportFacts, TheBrowserVersionClassTable) {
    // The 5.x rows sit on both sides of the split at minor 5: 50 gives 4 and 0 gives 3. The last
    // row, with no version at all, is the only one expecting 0.
    const struct {
        std::optional<std::u16string> version;
        uint8_t expected;
    } cases[] = {
        {u"8.0.6001.18702", 6}, {u"7.0.0.0", 6},    {u"6.0.2900.2180", 5}, {u"5.50.4807.2300", 4},
        {u"5.0.2920.0", 3},     {u"4.72.3110.0", 2}, {u"3.0.0.0", 1},       {u"garbage", 1},
        {u"8.0.6001", 1},       {u"", 1},            {std::nullopt, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(IEVersionClass(c.version), c.expected) << (c.version ? plat::Narrow(*c.version) : "no key");
}

}  // namespace
