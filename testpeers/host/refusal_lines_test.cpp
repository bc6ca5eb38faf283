// What a host is told on standard error when the library refuses one of its calls or a messenger
// login fails: one line naming the call and the cause, through quor-host on the real library.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testpeers/host/host_test_fixture.h"

namespace {

using RefusalLinesTest = qtest::HostTest;

// Each row is a host run of its own. The expected text is looked for as a substring of all the
// host printed, so words around it do not fail the row.
TEST_F(RefusalLinesTest, EachRefusedCallAndFailedLoginSaysWhy) {
    const std::string file = root() + "/offered.txt";
    { std::ofstream(file) << "offered\n"; }
    // Brings a host as far as a finished messenger login. The lambda below copies these five steps
    // and appends a row's own, so then({"chat=bob"}) runs six.
    const std::vector<std::string> online = {"init=1=7", "window", Servers(), Passport(), "wait=online"};
    const auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> steps = online;
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    };
    const struct Case {
        const char* name;
        std::vector<std::string> steps;
        // Holds both the call's number and the cause, so the right refusal told for another call
        // does not pass.
        const char* said;
    } cases[] = {
        {"a window before the initialization", {"window", "init=1"},
         "quorlink: call 0x1002 refused: the library is not initialized: call 0x1111"},
        {"a passport login before the initialization", {Passport()},
         "quorlink: call 0x110C refused: the library is not initialized"},
        {"an unknown locale", {"locale=0x7777=0", "init=1"},
         "quorlink: call 0x2104 refused: no locale 0x7777 in the locale table"},
        {"the sign-in's login with no sign-in", {"init=1", "window", Servers(), "messenger"},
         "quorlink: call 0x110D refused: no auth sign-in holds a passport"},
        {"a wrong password", {"init=1", "window", Servers(), "login=alice=wrong=2", "wait=refused"},
         "quorlink: the messenger login failed (result 2): the login server refused it"},
        {"a chat with a friend offline", then({"chat=bob"}), "quorlink: call 0xA001 refused: the friend is offline"},
        {"a file to a friend offline", then({"send-file=bob=" + file}),
         "quorlink: call 0xA003 refused: the friend is offline"},
        {"a chat the initialization's flags do not take",
         {"init=1=0", "window", Servers(), Passport(), "wait=online", "chat=bob"},
         "quorlink: call 0xA001 refused: the initialization's flags (0x1111) take no session of this kind"},
    };
    // EXPECT lets the remaining rows run after a wrong line, and the trace names the row that
    // failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& host = Host(c.steps);
        host.Wait(60000);
        EXPECT_NE(host.Output().find(c.said), std::string::npos) << host.Output();
        // The next case starts from no service.
        hosts_.clear();
        // The service can outlive its host, so it is killed by its process id when one still
        // answers.
        if (auto link = Open()) ::kill(pid_t(link->servicePid()), SIGKILL);
        // ASSERT ends the test here: with the old service still answering, the next row would meet
        // its state and prove nothing about a fresh start.
        ASSERT_TRUE(qtest::Eventually([] { return !Open(); }, 20000));
    }
}

}  // namespace
