// Every program of the system on its command line: --help and --version answer with 0, and bad
// arguments, numbers, files and ports get a message that names them and a non-zero exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client/include/reference/result_codes.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/net_socket.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/isolated.h"
#include "platform/testing/temp_root.h"

namespace {

using qtest::HelperProcess;

// An empty exitCode compares unequal to any number, so a run that gave no exit code fails its
// expectation, even one for 0.
struct ProgramRun {
    std::optional<int> exitCode;
    std::string output;
};

// Starts the program, gives it up to 30 seconds to end and reads its output only after that wait,
// so that the text holds what was written up to the end. It makes no expectation of its own: the
// caller judges both fields, and a failed run still hands over its output for the failure message.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
    HelperProcess p = HelperProcess::StartProgram(program, args);
    ProgramRun run;
    run.exitCode = p.Wait(30000);
    run.output = p.Output();
    return run;
}

struct Program {
    // More than a label for the trace: --version must print exactly this name before the number.
    const char* name;
    const char* path;
};

// The last two are here only when the build defines their paths. A program added here gets the
// help and version checks; its bad arguments need cases of their own in the table further down.
const Program kPrograms[] = {
    {"Quorhost", QUORHOST_PATH},         {"quor-servers", QUOR_SERVERS_PATH}, {"quor-host", QUOR_HOST_PATH},
    {"quor-user-table", QUOR_USER_TABLE_PATH}, {"auth_server", AUTH_SERVER_PATH}, {"version_service", VERSION_SERVICE_PATH},
#ifdef HALVORN_PATH
    {"Halvorn", HALVORN_PATH},
#endif
#ifdef BRIDGE_GAME_PATH
    {"bridge_game", BRIDGE_GAME_PATH},
#endif
};

using ProgramArguments = qtest::IsolatedTest;

// What the kit's reference says a login's answer (event 0x1001) of `value` means.
std::string LoginAnswerMeaning(int value) {
    // The colon and blank after the number keep a value from matching a longer one: 1 gives "- 1:
    // ", which does not match a line that starts with "- 10: ". For -99 the prefix is "- -99: ".
    const std::string prefix = "- " + std::to_string(value) + ": ";
    // The event may have several tables, so all are searched in turn, and the first line with the
    // prefix decides. What is returned is the rest of that line, without the number.
    for (const reference::ResultTable* table : reference::ResultsOf("CZTMessengerReplyEvent"))
        for (const std::string& line : reference::ResultTextLines(*table))
            if (line.starts_with(prefix)) return line.substr(prefix.size());
    // No failure is raised here. The text becomes part of the message that the refused-login case
    // looks for in quor-host's output.
    return "(the reference does not say)";
}

// The checks inside the loop are expectations, not assertions, so one program that answers badly
// does not keep the others from being run.
TEST_F(ProgramArguments, EveryProgramAnswersHelpAndVersion) {
    const std::string version = std::to_string(QUOR_VERSION_MAJOR) + "." + std::to_string(QUOR_VERSION_MINOR) + "." +
                                std::to_string(QUOR_VERSION_PATCH) + "." + std::to_string(QUOR_VERSION_TWEAK);
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const ProgramRun help = RunProgram(p.path, {"--help"});
        EXPECT_EQ(help.exitCode, 0) << help.output;
        // rfind with position 0 can match only at the very start, so anything printed before the
        // usage fails this check.
        EXPECT_EQ(help.output.rfind("usage: ", 0), 0u) << help.output;
        EXPECT_NE(help.output.find("Exit codes:"), std::string::npos) << help.output;
        const ProgramRun said = RunProgram(p.path, {"--version"});
        EXPECT_EQ(said.exitCode, 0) << said.output;
        // The whole output is compared, not searched: an extra line or a missing line end fails.
        EXPECT_EQ(said.output, std::string(p.name) + " " + version + "\n");
    }
}

// Without a runtime folder of the session, the service's objects live under the home; when no folder
// can be had there either, the service said only that its objects failed, not which folder or why.
TEST_F(ProgramArguments, QuorhostThatCannotMakeItsObjectsNamesTheFolderThatFailed) {
    // A home inside the test's own folder, so that the blocked cache folder is not the one of the
    // user who runs the tests.
    const std::string home = root() + "/home";
    ASSERT_TRUE(plat::MakeFolders(home));
    // A plain file blocks the folder for every user, root included, whom missing permissions would
    // not stop.
    ASSERT_TRUE(qtest::WriteFile(home + "/.cache", ""));  // a file where the cache folder belongs
    // The value is copied into a string before HOME is changed, since setenv may make the pointer
    // from getenv invalid. The pointer itself is used afterwards only to tell an unset HOME from a
    // set one.
    const char* kept = std::getenv("HOME");
    const std::string oldHome = kept ? kept : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const ProgramRun run = RunProgram(QUORHOST_PATH, {"-domain:x"});
    // Restored before the expectations. A HOME that was not set is removed again, not left as an
    // empty text.
    kept ? ::setenv("HOME", oldHome.c_str(), 1) : ::unsetenv("HOME");
    // 4 tells this failure from the 2 of a bad argument and the 3 of a domain that is already
    // served.
    EXPECT_EQ(run.exitCode, 4) << run.output;
    // The text runs to the line end, so the reason must be the last thing on that line, and the
    // folder named must be the .cache below the home set above.
    EXPECT_NE(run.output.find("Quorhost: cannot make the shared block and events of the domain x: " + home +
                              "/.cache: is not a folder; not used\n"),
              std::string::npos)
        << run.output;
}

// Files and ports are made first, because the table's arguments and expected messages are built
// from their paths and numbers. Each case then runs as a process of its own.
TEST_F(ProgramArguments, BadArgumentsNumbersFilesAndPortsAreNamed) {
    // The folder none is not created, so the same path fails for reading, for writing and as the
    // parent of a banner site.
    const std::string missing = root() + "/none/users.txt";
    // The port is a 1 followed by the letter o: a reader that stopped at the first character that
    // is no digit would take it for port 1. It stands on the second line so that the line number
    // in the message is tested too.
    ASSERT_TRUE(qtest::WriteFile(root() + "/bad.cfg", "users users.txt\nsession 1o\n"));
    // A good table, so that in taken.cfg the port is the only thing wrong.
    ASSERT_TRUE(qtest::WriteFile(root() + "/users.txt", "user 1 alice s d Alice\n"));
    ASSERT_TRUE(qtest::WriteFile(root() + "/auth-users.txt", "alice secret\nbob\n"));
    ASSERT_TRUE(qtest::WriteFile(root() + "/bad-users.cfg", "users bad-users.txt\n"));
    // carol is named as a friend but has no user line. The configuration that names this table is
    // itself well formed, so the message must come from the table.
    ASSERT_TRUE(qtest::WriteFile(root() + "/bad-users.txt", "user 1 alice s d Alice\nfriends alice carol\n"));
    // A port someone else holds.
    plat::NetSocket holder;
    // Port 0 lets the system choose a free one, and LocalEndpoint puts the chosen number into
    // held. The socket has to stay open until the cases have run, or the port would be free again.
    plat::Ipv4Endpoint held{plat::LoopbackIpv4(), 0};
    ASSERT_TRUE(holder.Open() && holder.Bind(held) && holder.Listen() && holder.LocalEndpoint(held));
    const std::string port = std::to_string(held.port);
    // A port bound and not listening: a login there is refused at once.
    plat::NetSocket deaf;
    // Staying bound keeps the number from being given to another program that might listen there
    // and answer the login.
    plat::Ipv4Endpoint deafAt{plat::LoopbackIpv4(), 0};
    ASSERT_TRUE(deaf.Open() && deaf.Bind(deafAt) && deaf.LocalEndpoint(deafAt));
    // Kind 1 is the login server.
    const std::string unreachable = "servers=1:127.0.0.1:" + std::to_string(deafAt.port);
    ::setenv("QUOR_QUORHOST", QUORHOST_PATH, 1);  // the library's login starts the service
    ASSERT_TRUE(qtest::WriteFile(root() + "/taken.cfg", "users users.txt\nlogin " + port + "\n"));

    // The exit code belongs to each case, as programs differ: a file that cannot be read ends
    // quor-servers with 1 and auth_server with 2.
    const struct {
        const char* program;
        std::vector<std::string> args;
        int exitCode;
        // Looked for anywhere in the output, so it may be just the start of a line: the banner
        // site case stops before the reason. The cases with a bad step name lib.so and expect the
        // step's message, not a dlopen failure as for none.so, which holds quor-host to checking
        // its steps before it loads the library.
        std::string message;
    } cases[] = {
        {QUORHOST_PATH, {"--frobnicate"}, 2, "Quorhost: unknown argument --frobnicate (see --help)"},
        {QUORHOST_PATH, {"-domain:"}, 2, "Quorhost: the domain is empty"},

        {QUOR_SERVERS_PATH, {}, 2, "quor-servers: no configuration file (see --help)"},
        {QUOR_SERVERS_PATH, {"--loud", "x.cfg"}, 2, "quor-servers: unknown option --loud (see --help)"},
        {QUOR_SERVERS_PATH, {"a.cfg", "b.cfg"}, 2, "quor-servers: one configuration file only (see --help)"},
        {QUOR_SERVERS_PATH, {missing}, 1, "quor-servers: cannot read " + missing + ": No such file or directory"},
        {QUOR_SERVERS_PATH, {root() + "/bad.cfg"}, 1,
         "quor-servers: " + root() + "/bad.cfg: line 2: session takes a port from 0 to 65535, not 1o"},
        {QUOR_SERVERS_PATH, {root() + "/bad-users.cfg"}, 1,
         "quor-servers: user table: " + root() + "/bad-users.txt: line 2: no user carol in the table"},
        {QUOR_SERVERS_PATH, {"--quiet", root() + "/taken.cfg"}, 1,
         "quor-servers: login server: cannot listen on 127.0.0.1:" + port + ": Address already in use"},

        {QUOR_HOST_PATH, {"lib.so"}, 2, "quor-host: a library and a name, then the steps (see --help)"},
        {QUOR_HOST_PATH, {"lib.so", "a", "init"}, 2, "quor-host: step init: init takes 1 to 2 values (see --help)"},
        {QUOR_HOST_PATH, {"lib.so", "a", "init=abc"}, 2, "quor-host: step init=abc: abc is not a number from 0 to 4294967295"},
        {QUOR_HOST_PATH, {"lib.so", "a", "window", "wait=online=abc"}, 2,
         "quor-host: step wait=online=abc: abc is not a number of milliseconds"},
        {QUOR_HOST_PATH, {"lib.so", "a", "wait=friend-online"}, 2, "quor-host: step wait=friend-online: friend-online names a login id"},
        {QUOR_HOST_PATH, {"lib.so", "a", "servers=1:127.0.0.1:99999"}, 2,
         "quor-host: step servers=1:127.0.0.1:99999: 1:127.0.0.1:99999 is not KIND:HOST:PORT with a port from 1 to 65535"},
        {QUOR_HOST_PATH, {"lib.so", "a", "room-join=127.0.0.1=1"}, 2,
         "quor-host: step room-join=127.0.0.1=1: 127.0.0.1 is not HOST:PORT with a port from 1 to 65535"},
        {QUOR_HOST_PATH, {"lib.so", "a", "room-join=127.0.0.1:1=x"}, 2,
         "quor-host: step room-join=127.0.0.1:1=x: x is not a serial (a number, or @FILE that holds one)"},
        // A refused login ends the wait for online at once, its answer told as the reference says.
        {QUOR_HOST_PATH,
         {QUORLINK_PATH, "a", "init=1", "window", unreachable, "passport=QS12:t:0:1:t", "wait=online=30000"}, 1, "a: not waiting for online: the login was refused, result -99: " + LoginAnswerMeaning(-99) + "\n"},
        // A text that is no passport: the library's refusal of 0x110C, told as that call's.
        {QUOR_HOST_PATH, {QUORLINK_PATH, "a", "init=1", "window", "passport=hello", "wait=online=30000"}, 1,
         "a: login refused (event 0x1001, result -17): call 0x110C was refused by the library: the text is no "
         "passport"},
        {QUOR_HOST_PATH, {"lib.so", "a", "room-say=hi=a,b,c,d,e,f,g,h,i,j,k"}, 2,
         "quor-host: step room-say=hi=a,b,c,d,e,f,g,h,i,j,k: at most 10 recipients"},
        {QUOR_HOST_PATH, {"lib.so", "a", "guild-watch=0"}, 2,
         "quor-host: step guild-watch=0: 0 is not a guild key (a number from 1)"},
        {QUOR_HOST_PATH, {"lib.so", "a", "wait=room=2=x"}, 2,
         "quor-host: step wait=room=2=x: x is not a number of milliseconds"},
        {QUOR_HOST_PATH, {"lib.so", "a", "draw=0"}, 2, "quor-host: step draw=0: 0 is not a size from 1 to 65536"},
        {QUOR_HOST_PATH, {"lib.so", "a", "wait=drawn=big"}, 2,
         "quor-host: step wait=drawn=big: big is not a number from 0 to 4294967295"},
        {QUOR_HOST_PATH, {"lib.so", "a", "note=bob"}, 2, "quor-host: step note=bob: note takes 2 values (see --help)"},
        {QUOR_HOST_PATH, {"lib.so", "a", "dance"}, 2, "quor-host: step dance: unknown (see --help)"},
        {QUOR_HOST_PATH, {root() + "/none.so", "a", "window"}, 2, "a: cannot go on: dlopen " + root() + "/none.so"},

        {QUOR_USER_TABLE_PATH, {"out.txt"}, 2, "quor-user-table: an output file and at least one entry (see --help)"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=x,alice,pw,Alice"}, 2,
         "quor-user-table: entry user=x,alice,pw,Alice: the user number must be a number from 1 to 4294967295"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Al ice"}, 2,
         "quor-user-table: entry user=1,alice,pw,Al ice: a login id or nickname that is empty or holds a blank"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "user=1,bob,pw,Bob"}, 2,
         "quor-user-table: entry user=1,bob,pw,Bob: user twice"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "friends=alice,carol"}, 2,
         "quor-user-table: entry friends=alice,carol: no user carol in the table"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "passport=bob,QS12:x"}, 2,
         "quor-user-table: entry passport=bob,QS12:x: no user bob in the table"},
        // The service refuses a login the server answers for a user other than the passport's.
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "passport=alice,QS12:hand:0:2:t"}, 2,
         "quor-user-table: entry passport=alice,QS12:hand:0:2:t: the passport names user number 2, but alice is "
         "user 1"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "passport=alice,hello"}, 2,
         "quor-user-table: entry passport=alice,hello: not a passport (\"QS12:<text>:<region>:<user number>:<ticket>\")"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "guild=5,0,Knights,alice"}, 2,
         "quor-user-table: entry guild=5,0,Knights,alice: bad guild"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw,Alice", "guild=5,1,Knights"}, 2,
         "quor-user-table: entry guild=5,1,Knights: guild takes KEY,GAME,NAME and at least one ID"},
        {QUOR_USER_TABLE_PATH, {root() + "/t.txt", "user=1,alice,pw"}, 2,
         "quor-user-table: entry user=1,alice,pw: user takes NUMBER,ID,PASSWORD,NICKNAME"},
        {QUOR_USER_TABLE_PATH, {missing, "user=1,alice,pw,Alice"}, 2,
         "quor-user-table: cannot write " + missing + ": No such file or directory"},

        {AUTH_SERVER_PATH, {"a", "b"}, 2, "auth_server: one users file at most (see --help)"},
        {AUTH_SERVER_PATH, {"--verbose"}, 2, "auth_server: unknown option --verbose (see --help)"},
        {AUTH_SERVER_PATH, {missing}, 2, "auth_server: cannot read " + missing + ": No such file or directory"},
        {AUTH_SERVER_PATH, {root() + "/auth-users.txt"}, 2,
         "auth_server: " + root() + "/auth-users.txt line 2: not an id and a password"},

        {VERSION_SERVICE_PATH, {"sometimes"}, 2, "version_service: unknown reply sometimes (see --help)"},
        {VERSION_SERVICE_PATH, {"patch", "stall"}, 2, "version_service: one reply at most (see --help)"},
        {VERSION_SERVICE_PATH, {"up-to-date", "--banner-site"}, 2, "version_service: --banner-site needs a folder"},
        {VERSION_SERVICE_PATH, {"--banner-site", missing + "/site"}, 1, "version_service: no banner site: "},
#ifdef BRIDGE_GAME_PATH
        // Checked before the bridge is loaded: the steps after a bad one never run.
        {BRIDGE_GAME_PATH, {}, 2, "bridge_game: no steps (see --help)"},
        {BRIDGE_GAME_PATH, {"tpv", "init"}, 2, "bridge_game: step init: init takes 1 value (see --help)"},
        {BRIDGE_GAME_PATH, {"init=one"}, 2, "bridge_game: step init=one: one is not a number from 0 to 4294967295"},
        {BRIDGE_GAME_PATH, {"servers=1:127.0.0.1:70000"}, 2,
         "bridge_game: step servers=1:127.0.0.1:70000: 1:127.0.0.1:70000 is not KIND:HOST:PORT with a port from 1 to 65535"},
        {BRIDGE_GAME_PATH, {"raw=0x2109=256"}, 2, "bridge_game: step raw=0x2109=256: 256 is not a version from 0 to 255"},
        {BRIDGE_GAME_PATH, {"jump"}, 2, "bridge_game: step jump: unknown (see --help)"},
#endif
    };
    for (const auto& c : cases) {
        // Only for the trace. The arguments are joined with blanks and not quoted, so "Al ice"
        // looks like two here, while the program gets it as part of one.
        std::string line = c.program;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const ProgramRun run = RunProgram(c.program, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    ::unsetenv("QUOR_QUORHOST");
    // Several refused cases name t.txt as their output after a first entry that is good, so this
    // also shows that no table is left half written.
    EXPECT_FALSE(plat::FileExists(root() + "/t.txt"));  // no refused table was written
}

// The library's start of a second service for a domain that has one: the second says why it ends.
TEST_F(ProgramArguments, ASecondQuorhostOfADomainSaysWhyItEnds) {
    // Both are started without a wait between them, so either may be the one that serves; the code
    // below must not count on the first.
    HelperProcess first = HelperProcess::StartProgram(QUORHOST_PATH, {"-domain:argtable1"});
    HelperProcess second = HelperProcess::StartProgram(QUORHOST_PATH, {"-domain:argtable1"});
    // Whichever made the domain's objects first serves; the other ends at once.
    std::optional<int> firstEnd, secondEnd;
    // Each turn waits up to 50 ms for the first and then as long for the second, so 200 turns give
    // the pair about 20 seconds. The loop stops as soon as one has ended.
    for (int i = 0; i < 200 && !firstEnd && !secondEnd; ++i) {
        firstEnd = first.Wait(50);
        // Skipped once the first has ended, so at most one of the two values is ever set, and the
        // choices below rest on that.
        if (!firstEnd) secondEnd = second.Wait(50);
    }
    // Must stop the test: with neither ended, the next line would take the second for the one that
    // did.
    ASSERT_TRUE(firstEnd || secondEnd) << "neither Quorhost ended";
    // The test is whether a code is there, not what it is, so an end with 0 would count as an end
    // too and then fail the comparison with 3.
    HelperProcess& ended = firstEnd ? first : second;
    EXPECT_EQ(firstEnd ? firstEnd : secondEnd, 3);
    EXPECT_NE(ended.Output().find("Quorhost: another Quorhost serves the domain argtable1 already; this one ends"),
              std::string::npos)
        << ended.Output();
    (firstEnd ? second : first).Kill();
}

}  // namespace
