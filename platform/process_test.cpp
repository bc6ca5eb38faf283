#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "platform/exit_watch.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/temp_root.h"
#include "platform/testing/wait_until.h"
#include "platform/text.h"

namespace {

struct SplitCase {
    const char* name;
    const char16_t* line;
    std::vector<std::u16string> args;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheOriginalRuntime) {
    EXPECT_EQ(plat::SplitCommandLine(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(
        // The form the client library starts the service with.
        SplitCase{"ServiceLine", u"\"/opt/q dir/Quorhost\" -domain:abcdefgh", {u"/opt/q dir/Quorhost", u"-domain:abcdefgh"}},
        SplitCase{"BlanksAndTabs", u"prog  a\tb   ", {u"prog", u"a", u"b"}},
        SplitCase{"QuotesGroup", u"prog \"a b\" c\" \"d", {u"prog", u"a b", u"c d"}},
        SplitCase{"BackslashesWithoutQuote", u"prog a\\\\b \\\"x\\\"", {u"prog", u"a\\\\b", u"\"x\""}},   // a\\b \"x\"
        SplitCase{"EvenBackslashesBeforeQuote", u"prog \"a\\\\\" b", {u"prog", u"a\\", u"b"}},                // "a\\" b
        SplitCase{"OddBackslashesBeforeQuote", u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},                    // a\\\"b
        SplitCase{"DoubledQuoteInsideQuotes", u"prog \"\" \"say \"\"hi\"\"\"", {u"prog", u"", u"say \"hi\""}},
        SplitCase{"ProgramHasNoEscapes", u"\"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},  // no escapes in the program
        SplitCase{"UnclosedQuote", u"prog \"open", {u"prog", u"open"}},
        SplitCase{"Empty", u"", {u""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessTest, OwnParentAndLiveness) {
    EXPECT_EQ(plat::CurrentProcessId(), static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(plat::ParentProcessId(), static_cast<uint32_t>(::getppid()));
    EXPECT_TRUE(plat::IsProcessAlive(plat::CurrentProcessId()));
    EXPECT_FALSE(plat::IsProcessAlive(0));
    EXPECT_FALSE(plat::Process::Open(0).valid());

    auto child = qtest::HelperProcess::Start("ipc", {"write-args", "/dev/null"});
    auto watch = plat::Process::Open(static_cast<uint32_t>(child.pid()));
    ASSERT_TRUE(watch.valid());
    // Ended but not yet reaped still reads as ended.
    EXPECT_TRUE(watch.WaitForExit(10000));
    EXPECT_FALSE(plat::IsProcessAlive(static_cast<uint32_t>(child.pid())));
    EXPECT_FALSE(watch.ExitCode());  // not started through StartProcess: the helper reaps it
    EXPECT_EQ(child.Wait(10000), 7);
}

// A waiter sleeping on events alone used to learn of a process's end only when its sleep ran out.
TEST(ExitWatchTest, SetsItsEventWhenTheProcessEndsAndStopsAtOnceWhileItRuns) {
    qtest::ScopedIsolation iso;
    const std::string lockFile = iso.root() + "/held.lock";
    auto first = qtest::HelperProcess::Start("platform_helper", {"lock-hold", lockFile});
    auto second = qtest::HelperProcess::Start("platform_helper", {"lock-hold", lockFile + "2"});
    for (auto* helper : {&first, &second})
        ASSERT_TRUE(qtest::WaitUntil([&] { return helper->Output().find("held") != std::string::npos; }, 10000));

    plat::ExitWatch watch(plat::Process::Open(static_cast<uint32_t>(first.pid())));
    ASSERT_TRUE(watch.running());
    plat::Event other;
    EXPECT_EQ(plat::WaitAny({other.target(), watch.target()}, 0), plat::kWaitTimeout);
    first.Kill();
    EXPECT_EQ(plat::WaitAny({other.target(), watch.target()}, 10000), 1);
    EXPECT_TRUE(watch.ended());
    EXPECT_EQ(plat::WaitAny({watch.target()}, 0), 0);  // it stays set

    // A watch of a process that goes on running ends with its owner, leaving the process be.
    { plat::ExitWatch running(plat::Process::Open(static_cast<uint32_t>(second.pid()))); }
    EXPECT_TRUE(plat::IsProcessAlive(static_cast<uint32_t>(second.pid())));
    // A watch of no process has nothing to wait for.
    EXPECT_TRUE(plat::ExitWatch(plat::Process()).ended());
}

struct Started {
    std::vector<std::string> args;
    long pid = 0, ppid = 0, sid = 0;
};

Started ReadArgsFile(const std::string& path) {
    Started s;
    const std::string all = qtest::ReadFile(path);
    std::size_t start = 0;
    for (std::size_t z; (z = all.find('\0', start)) != std::string::npos; start = z + 1)
        s.args.push_back(all.substr(start, z - start));
    std::istringstream(all.substr(start)) >> s.pid >> s.ppid >> s.sid;
    return s;
}

class StartProcessTest : public ::testing::TestWithParam<bool> {};

TEST_P(StartProcessTest, ArgumentsArriveExactlyAndTheEndIsSeen) {
    const bool detached = GetParam();
    qtest::ScopedIsolation iso;
    const std::string out = iso.root() + "/args";
    std::u16string line = u"\"";
    line += plat::Widen(qtest::HelperPath("ipc"));
    line += u"\" write-args \"";
    line += plat::Widen(out);
    line += u"\" plain \"two words\" \"quote \\\"in\\\" it\" back\\slash \"trail\\\\\" \"\" \u00e9t\u00e9";
    auto started = plat::StartProcess(line, detached);
    ASSERT_EQ(started.error, 0);
    ASSERT_TRUE(started.process.valid());
    ASSERT_TRUE(started.process.WaitForExit(10000));

    const Started s = ReadArgsFile(out);
    EXPECT_EQ(s.args, (std::vector<std::string>{"plain", "two words", "quote \"in\" it", "back\\slash", "trail\\", "",
                                                "\xC3\xA9t\xC3\xA9"}));
    EXPECT_EQ(static_cast<uint32_t>(s.pid), started.process.pid());
    if (detached) {
        // Its own session, and never our child: nothing of ours can turn into a zombie.
        EXPECT_EQ(s.sid, s.pid);
        EXPECT_NE(s.ppid, static_cast<long>(::getpid()));
        EXPECT_EQ(::waitpid(static_cast<pid_t>(s.pid), nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        EXPECT_FALSE(started.process.ExitCode());
    } else {
        EXPECT_EQ(s.ppid, static_cast<long>(::getpid()));
        EXPECT_EQ(started.process.ExitCode(), 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, StartProcessTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Detached" : "Child"; });

TEST(StartProcessTest, MissingProgramAndEmptyLineFail) {
    EXPECT_NE(plat::StartProcess(u"/nonexistent/program -x", false).error, 0);
    EXPECT_NE(plat::StartProcess(u"/nonexistent/program -x", true).error, 0);
    EXPECT_NE(plat::StartProcess(u"", true).error, 0);
}

// The argument used to arrive cut at the NUL, so "-x\0-y" ran the program with "-x" alone.
TEST(StartProcessTest, NulInsideAnArgumentRefusesTheLine) {
    qtest::ScopedIsolation iso;
    const std::string out = iso.root() + "/args";
    for (bool detached : {false, true}) {
        std::u16string line = u"\"" + plat::Widen(qtest::HelperPath("ipc")) + u"\" write-args \"" + plat::Widen(out) + u"\" a";
        line += u'\0';
        line += u"b";
        EXPECT_EQ(plat::StartProcess(line, detached).error, EINVAL);
        EXPECT_FALSE(plat::StartProcess(line, detached).process.valid());
        std::u16string program = u"/bin/true";
        program.insert(5, 1, u'\0');
        EXPECT_EQ(plat::StartProcess(program, detached).error, EINVAL);
    }
    EXPECT_EQ(::access(out.c_str(), F_OK), -1) << "nothing was started";
}

}  // namespace

// What a program started with awkward arguments reads back as its own command line: each argument
// comes back whole when the line is split again.
TEST(ProcessTest, TheOwnCommandLineSplitsBackIntoTheArguments) {
    const std::vector<std::string> args = {"command-line", "two words", "quote \"in\" it", "", "QS20:a:0:1:2:1:t"};
    auto child = qtest::HelperProcess::Start("platform_helper", args);
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.Wait(10000), 0);
    std::string line = child.Output();
    ASSERT_FALSE(line.empty());
    line.pop_back();  // the helper's newline
    const std::vector<std::u16string> split = plat::SplitCommandLine(plat::Widen(line));
    ASSERT_EQ(split.size(), args.size() + 1);
    EXPECT_EQ(plat::Narrow(split[0]), qtest::HelperPath("platform_helper"));
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(plat::Narrow(split[i + 1]), args[i]) << i;
}
