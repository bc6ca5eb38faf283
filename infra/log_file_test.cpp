/*
 * Checks the logs by the bytes they leave on disk and on the standard error. The fixture gives
 * each test its own root folder, captures the error stream and installs a manual clock, which
 * stands half a second before midnight on 9 March 2012; tests move `clock.local` and then write.
 * Logs here flush after each line, so a file can be read while its log is still open. The
 * process-wide check log opens only once per process and depends on the current directory, so it
 * is run in helper processes instead.
 */
#include "infra/log_file.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"
#include "platform/text.h"

namespace {

plat::SystemTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t h, uint16_t m, uint16_t s, uint16_t ms) {
    plat::SystemTime t;
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = h;
    t.wMinute = m;
    t.wSecond = s;
    t.wMilliseconds = ms;
    return t;
}

// Shared set-up for the log tests: the clock, the root folder in wide form, and the capture of the
// echo.
class LogFile : public qtest::IsolatedTest {
protected:
    void SetUp() override {
        // The base set-up runs first because root() is read below.
        IsolatedTest::SetUp();
        clock.local = At(2012, 3, 9, 23, 59, 59, 500);
        plat::SetClock(&clock);
        folder = plat::Widen(root());
        testing::internal::CaptureStderr();  // every line is echoed there; keep it out of the test output
    }
    void TearDown() override {
        testing::internal::GetCapturedStderr();
        // The installed clock is a member of this fixture, so it is taken out before the fixture
        // is destroyed.
        plat::SetClock(nullptr);
        IsolatedTest::TearDown();
    }
    // What was echoed to the standard error stream since the test began or the last call.
    std::string TakeStderr() {
        std::string echoed = testing::internal::GetCapturedStderr();
        // Capturing starts again at once, both to keep later lines out of the test output and
        // because TearDown ends a capture that must be running.
        testing::internal::CaptureStderr();
        return echoed;
    }
    // A log in the test's root without timestamps: just the lines.
    std::unique_ptr<CLogFile> Plain(const char16_t* base, int truncate = 0) {
        return std::make_unique<CLogFile>(base, truncate, 0, 0, 0, 0, 0, nullptr, folder.c_str(), 1);
    }
    plat::ManualClock clock;
    std::u16string folder;
};

// The table covers the branches of the name choice: only a final, lower-case, first ".log" is not
// doubled, an unknown kind such as 3 acts like 0, and daily overrides kind 2 and its suffix.
TEST_F(LogFile, NamesFilesByKind) {
    struct Case {
        const char16_t* base;
        int daily, kind;
        const char16_t* suffix;
        std::string expected;
    } cases[] = {
        {u"app.log", 0, 0, nullptr, "app.log"},
        {u"app.LOG", 0, 0, nullptr, "app.LOG.log"},
        {u"a.log.b", 0, 0, nullptr, "a.log.b.log"},
        {u"a.log.log", 0, 0, nullptr, "a.log.log.log"},
        {u"plain", 0, 3, nullptr, "plain.log"},
        {u"m", 0, 1, u"svc", "m.svc.log"},
        {u"m1", 0, 1, nullptr, "m1.log"},
        {u"svc", 0, 2, nullptr, "svc." + std::to_string(plat::CurrentProcessId()) + ".log"},
        {u"x", 1, 2, u"ignored", "x.2012.03.09.log"},
    };
    for (const Case& c : cases) {
        CLogFile log(c.base, 0, c.daily, 0, 0, 0, c.kind, c.suffix, folder.c_str(), 1);
        EXPECT_EQ(log.path(), root() + "/" + c.expected) << plat::Narrow(c.base);
        EXPECT_TRUE(plat::FileExists(root() + "/" + c.expected)) << c.expected;
    }
    // A missing folder is created; "\" separates as "/" does.
    const std::u16string nested = folder + u"\\logs";
    CLogFile inFolder(u"n", 0, 0, 0, 0, 0, 0, nullptr, nested.c_str(), 1);
    EXPECT_EQ(inFolder.path(), root() + "/logs/n.log");
}

TEST_F(LogFile, SwitchesToAnEmptyFileOnANewDay) {
    CLogFile log(u"x", 0, 1, 0, 1, 1, 0, nullptr, folder.c_str(), 1);
    const std::string first = root() + "/x.2012.03.09.log", second = root() + "/x.2012.03.10.log";
    ASSERT_EQ(log.path(), first);
    log.Write(u"before %s", u"midnight");
    // The next day's file already holds a line, so the test can tell that the switch empties the
    // file and does not append to it.
    ASSERT_TRUE(qtest::WriteFile(second, "an earlier run's line\n"));

    clock.local = At(2012, 3, 10, 0, 0, 0, 7);
    // Moving the clock changes nothing by itself; the switch happens inside this write, which is
    // why its line is the first in the new file.
    log.Write(u"after");
    EXPECT_EQ(log.path(), second);
    EXPECT_EQ(qtest::ReadFile(first), "2012/03/09 23:59:59.500, before midnight\n");
    EXPECT_EQ(qtest::ReadFile(second), "2012/03/10 00:00:00.007, after\n");

    // The same day of another month is no new day (the day of the month is what counts).
    clock.local = At(2012, 4, 10, 8, 0, 0, 0);
    // The open file's day is 10 and 10 April is also day 10, so no switch takes place.
    log.Write(u"april");
    EXPECT_EQ(log.path(), second);
}

TEST_F(LogFile, StampsLinesInTheShortForm) {
    CLogFile log(u"short", 0, 0, 0, 0, 1, 0, nullptr, folder.c_str(), 1);
    clock.local = At(2012, 3, 9, 7, 5, 3, 999);
    log.Write(u"%d items", 3);
    log.WriteRaw(u"raw");
    // The 999 ms are dropped, not rounded up to the next second, and the raw text gets neither a
    // stamp nor a line end.
    EXPECT_EQ(qtest::ReadFile(log.path()), "[03/09 07:05:03] 3 items\nraw");
}

TEST_F(LogFile, WritesPlainLinesRawTextAndFlushesToFileAndStandardError) {
    auto log = Plain(u"plain");
    log->Write(u"%s=%u", u"a", 5u);
    log->WriteRaw(u"raw %d", -1);
    EXPECT_EQ(log->Flush(), 1);
    // Raw text ends without a line break, so the line that Flush writes for itself follows "raw
    // -1" directly. The echo must match the file byte for byte.
    EXPECT_EQ(qtest::ReadFile(log->path()), "a=5\nraw -1Log Flushed!\n");
    EXPECT_EQ(TakeStderr(), "a=5\nraw -1Log Flushed!\n");
}

TEST_F(LogFile, AppendsOrTruncatesAsAsked) {
    ASSERT_TRUE(qtest::WriteFile(root() + "/keep.log", "old\n"));
    ASSERT_TRUE(qtest::WriteFile(root() + "/fresh.log", "old\n"));
    // The temporary log is destroyed at the end of the statement, which closes the file before it
    // is read back.
    Plain(u"keep", 0)->Write(u"new");
    Plain(u"fresh", 1)->Write(u"new");
    EXPECT_EQ(qtest::ReadFile(root() + "/keep.log"), "old\nnew\n");
    EXPECT_EQ(qtest::ReadFile(root() + "/fresh.log"), "new\n");
}

TEST_F(LogFile, ALogWithoutAFileWritesNothing) {
    // An ordinary file where the folder should be makes MakeFolders fail, so the constructor gives
    // up before opening anything.
    ASSERT_TRUE(qtest::WriteFile(root() + "/taken", "a file, not a folder"));
    const std::u16string blocked = folder + u"/taken";
    CLogFile noFolder(u"x", 0, 0, 0, 0, 0, 0, nullptr, blocked.c_str(), 1);
    EXPECT_EQ(noFolder.path(), "");
    noFolder.Write(u"lost");
    EXPECT_EQ(noFolder.Flush(), 0);

    // 256 units is the shortest name that is refused; 255 still fits.
    const std::u16string longName(CLogFile::kBaseNameUnits, u'n');
    CLogFile tooLong(longName, 0, 0, 0, 0, 0, 0, nullptr, folder.c_str(), 1);
    EXPECT_EQ(tooLong.path(), "");
    EXPECT_EQ(tooLong.Flush(), 0);

    BaseLogFile base(0, 0, 0, 0, 0);
    // The base reports success although it has no file, unlike a CLogFile that failed to open,
    // which returns 0.
    EXPECT_EQ(base.Flush(), 1);
}

TEST_F(LogFile, CutsATextToTheLineBuffer) {
    auto log = Plain(u"big");
    log->Write(u"%s", std::u16string(CLogFile::kLineBufferUnits + 10, u'y'));
    // Of the 1048586 units given, 1048575 are kept, at one byte per 'y' in UTF-8; the added 1 is
    // the line end, which does not count towards the limit.
    EXPECT_EQ(qtest::ReadFile(log->path()).size(), CLogFile::kLineBufferUnits - 1 + 1);
}

// Two threads write 50 lines each, one of only 'a' and the other of only 'b', so any interleaving
// shows up as a line with both letters or a wrong length.
TEST_F(LogFile, LinesOfTwoThreadsNeverMix) {
    auto log = Plain(u"threads");
    const auto writer = [&log](char16_t c) {
        const std::u16string text(5000, c);
        for (int i = 0; i < 50; ++i) log->Write(u"%s", text);
    };
    std::thread a(writer, u'a'), b(writer, u'b');
    a.join();
    b.join();
    const std::string all = qtest::ReadFile(log->path());
    std::size_t lines = 0;
    for (std::size_t pos = 0; pos < all.size(); ++lines) {
        const std::size_t end = all.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(pos, end - pos);
        // Comparing with 5000 copies of the line's own first letter checks the length and the
        // uniformity in one step, whichever thread wrote it.
        ASSERT_EQ(line, std::string(5000, line[0])) << "line " << lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 100u);
}

TEST_F(LogFile, CheckLogFollowsCheckIni) {
    const std::string base = root() + "/diag";
    // The path is a full one without ".log", so the log lands in the test's root although no
    // folder is passed to the constructor.
    ASSERT_TRUE(qtest::WriteFile(root() + "/check.ini", "[LOG]\ndaily=1\npath=" + base + "\n"));
    auto daily = OpenCheckLog(root());
    EXPECT_EQ(daily->path(), base + ".2012.03.09.log");
    EXPECT_EQ(qtest::ReadFile(daily->path()), "[03/09 23:59:59] Check Start!\n");

    // Leaving out "daily" falls back to 0, so the name has no date.
    ASSERT_TRUE(qtest::WriteFile(root() + "/check.ini", "[LOG]\npath=" + base + "\n"));
    auto plain = OpenCheckLog(root());
    EXPECT_EQ(plain->path(), base + ".log");
}

TEST_F(LogFile, CheckLogWithoutIniAppendsToCheckLogInTheCurrentFolder) {
    const std::string dir = root() + "/cwd";
    ASSERT_TRUE(plat::MakeFolders(dir));
    for (int run = 0; run < 2; ++run) {
        // 10000 units is above the 8191 that fit, so the line must be cut. Two separate processes
        // are needed to see that the second run appends to the first one's file.
        auto helper = qtest::HelperProcess::Start("log_helper", {dir, "10000"});
        ASSERT_TRUE(helper.started());
        ASSERT_EQ(helper.Wait(30000), 0) << helper.Output();
    }
    const std::string text = qtest::ReadFile(dir + "/check.log");
    std::vector<std::string> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    ASSERT_EQ(lines.size(), 6u);  // two runs of three lines, appended
    // 8188 kept characters and three dots make 8191.
    const std::string cut = std::string(8188, 'x') + "...";
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 3; ++i) {
            const std::string& line = lines[static_cast<std::size_t>(run * 3 + i)];
            // The helper runs on the real clock, so only the shape of the stamp is checked.
            // "[MM/DD hh:mm:ss] " is 17 characters, with "] " at positions 15 and 16, and the text
            // starts at 17.
            ASSERT_GE(line.size(), 17u);
            EXPECT_EQ(line[0], '[');
            EXPECT_EQ(line.substr(15, 2), "] ");
        }
        EXPECT_EQ(lines[static_cast<std::size_t>(run * 3)].substr(17), "Check Start!");
        EXPECT_EQ(lines[static_cast<std::size_t>(run * 3 + 1)].substr(17), cut);
        EXPECT_EQ(lines[static_cast<std::size_t>(run * 3 + 2)].substr(17), "n=5");
    }
}

// The check log took every text as it came: a password in it stood in the file and on the terminal.
TEST_F(LogFile, CheckLogMasksSecretsInTheFileAndOnTheStandardError) {
    const std::string dir = root() + "/masked";
    ASSERT_TRUE(plat::MakeFolders(dir));
    // The helper writes a single 'x', then "n=5", then this text through WriteCheckLog.
    auto helper = qtest::HelperProcess::Start("log_helper", {dir, "1", "login id=bob password=hunter2"});
    ASSERT_EQ(helper.Wait(30000), 0) << helper.Output();
    const std::string file = qtest::ReadFile(dir + "/check.log");
    // The helper's output holds the echoed lines, so the same two checks cover the file and the
    // standard error.
    for (const std::string& text : {file, helper.Output()}) {
        // The line end right after the stars shows that nothing of the password is left behind
        // them.
        EXPECT_NE(text.find("login id=bob password=****\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
}

}  // namespace
