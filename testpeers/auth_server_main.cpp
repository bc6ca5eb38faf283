// auth_server: the loopback auth server for the demo and manual runs; prints its address and runs
// until its input closes.
#include <cstdio>
#include <string>

#include "platform/program_options.h"
#include "testpeers/auth_server.h"

namespace {

constexpr char kProgram[] = "auth_server";
constexpr char kHelp[] =
    "usage: auth_server [USERS]\n"
    "Serves the auth protocol on 127.0.0.1 (a free port), answering sign-ins of the users of the file\n"
    "USERS (\"<id> <password>\" a line, \"#\" starting a comment), prints \"127.0.0.1:<port>\" and runs\n"
    "until its standard input ends.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 once its input has ended, 1 when it cannot listen, 2 for a bad command line or a\n"
    "users file it cannot read.\n";

}  // namespace

int main(int argc, char** argv) {
    // A help or version request ends the program here with its own exit code, before an argument
    // could be taken as a users file.
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    if (argc > 2) return plat::ProgramFailure(kProgram, "one users file at most (see --help)", plat::kExitUsage);
    // A users file whose name begins with a dash has to be given with a path, as in "./-users".
    if (argc == 2 && argv[1][0] == '-')
        return plat::ProgramFailure(kProgram, std::string("unknown option ") + argv[1] + " (see --help)", plat::kExitUsage);
    qpeer::AuthServer server;
    std::string why;
    // The users are loaded before Start, so no client can connect while the list is still empty.
    if (argc == 2 && !server.LoadUsers(argv[1], &why)) return plat::ProgramFailure(kProgram, why, plat::kExitUsage);
    if (!server.Start())
        return plat::ProgramFailure(kProgram, "cannot listen on 127.0.0.1: " + plat::SystemErrorMessage(server.StartError()));
    std::printf("127.0.0.1:%u\n", unsigned(server.Port()));
    // Standard output to a pipe is block-buffered: without the flush, a parent waiting for the
    // address would not get it while this program waits for the parent to close its input.
    std::fflush(stdout);
    // Bytes that arrive are dropped; only the end of input or a read error leaves the loop.
    while (std::fgetc(stdin) != EOF) {
    }
    server.Stop();
    return 0;
}
