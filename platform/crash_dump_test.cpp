/*
 * Exercises the crash-dump writer end to end, and the byte format of its record separately. A
 * crash cannot be provoked inside the test process, so a helper program installs the writer and
 * dies in a child; the exit code, the folders and the decoded file are then judged from outside.
 * The format test encodes one record in memory and damages copies of its bytes, one way per copy,
 * so that each refusal has a single cause.
 */
#include "platform/crash_dump.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/find_files.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"

namespace {

// Milliseconds given to one child; a helper that hangs yields no exit code and fails its case.
constexpr int kBoundMs = 20000;

class CrashDumpTest : public qtest::IsolatedTest {};

TEST_F(CrashDumpTest, ACrashingProcessLeavesOneDumpThatReadsBackAndDiesOfTheSignal) {
    const struct {
        const char* name;
        const char* mode;
        int signal;
        bool moved;  // the writer moved to a second folder before the crash
    } cases[] = {
        {"fault", "fault", SIGSEGV, false},
        {"abort", "abort", SIGABRT, false},
        // The file was opened at installation: a crash with no descriptor left still writes it.
        {"no descriptor left", "no-fds", SIGSEGV, false},
        {"moved", "fault", SIGSEGV, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = root() + "/" + std::to_string(++n), second = first + "-moved";
        ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
        std::vector<std::string> args = {first, c.mode};
        if (c.moved) args.push_back(second);
        auto child = qtest::HelperProcess::Start("crash_dump", args);
        ASSERT_TRUE(child.started());
        const auto code = child.Wait(kBoundMs);
        ASSERT_TRUE(code.has_value());
        // Death by a signal is reported as 128 plus its number: 139 for SIGSEGV (11), 134 for
        // SIGABRT (6).
        EXPECT_EQ(*code, 128 + c.signal) << child.Output();  // a crash, not a success
        const std::string folder = c.moved ? second : first;
        const std::string prefix = c.moved ? "BQD2_1_0000000000000002_" : "BQD2_1_0000000000000001_";
        // The folder not in use must stay empty. In the moved case this shows that the file opened
        // in the first folder, still without a name, left nothing behind.
        EXPECT_TRUE(plat::FindFiles(c.moved ? first : second, "*").empty());
        const auto dumps = plat::FindFiles(folder, "*");
        ASSERT_EQ(dumps.size(), 1u) << child.Output();
        EXPECT_TRUE(plat::MatchesFilePattern(dumps[0], prefix + "*.dmp")) << dumps[0];
        // Eight hexadecimal digits of the tick and four characters of ".dmp"; the pattern's star
        // alone would accept any length.
        EXPECT_EQ(dumps[0].size(), prefix.size() + 8 + 4);
        struct stat st {};
        ASSERT_EQ(::stat((folder + "/" + dumps[0]).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const auto dump = plat::ReadCrashDump(folder + "/" + dumps[0]);
        ASSERT_TRUE(dump.has_value());
        EXPECT_EQ(dump->signal, uint32_t(c.signal));
        EXPECT_EQ(dump->threadId, uint32_t(child.pid()));  // the main thread's id is the process id
        EXPECT_NE(dump->instructionPointer, 0u);
        EXPECT_EQ(dump->system.osBuild, 7601u);
        EXPECT_EQ(dump->system.processorArchitecture, plat::ThisProcessorArchitecture());
        // An aborting helper touches no bad address, so these two checks fit just the cases that
        // write to 0x1000.
        if (c.signal == SIGSEGV) {
            EXPECT_EQ(dump->faultAddress, 0x1000u);
            EXPECT_GE(dump->returnCount, 1u);  // Fault's callers, up the frame-pointer chain
        }
    }
}

TEST(CrashDumpFormat, RoundTripsAndRefusesAnythingButOneWellFormedRecord) {
    plat::CrashDump d;
    d.threadId = 7;
    d.signal = 11;
    // Negative, so that a decoder losing the sign would fail the comparison.
    d.code = -6;
    d.faultAddress = 0x1122334455667788;
    d.instructionPointer = 0xAABB;
    d.returnCount = 2;
    d.returnAddresses[0] = 1;
    d.returnAddresses[1] = 2;
    d.system.osBuild = 99;
    const auto bytes = plat::EncodeCrashDump(d);
    ASSERT_EQ(bytes.size(), plat::kCrashDumpSize);
    EXPECT_EQ(plat::DecodeCrashDump(bytes.data(), bytes.size()), d);

    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 1);
    auto longer = bytes;
    longer.push_back(0);
    auto badMagic = bytes;
    badMagic[0] = 'X';
    auto tooManyReturns = bytes;
    // The count is at byte 40: 16 bytes of magic and 32-bit fields, then three 8-byte values. Four
    // is one more than the record can hold.
    tooManyReturns[40] = 4;
    auto strayReturn = bytes;
    strayReturn[64] = 1;  // the third return address beyond the count
    for (const auto* bad : {&shorter, &longer, &badMagic, &tooManyReturns, &strayReturn})
        EXPECT_FALSE(plat::DecodeCrashDump(bad->data(), bad->size()).has_value());
    EXPECT_FALSE(plat::DecodeCrashDump(nullptr, 0).has_value());
}

}  // namespace
