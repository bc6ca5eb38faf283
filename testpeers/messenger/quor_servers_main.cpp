// quor-servers: every messenger test server role from one configuration file, for the demo and
// manual runs (testpeers/messenger/quor-servers.md is its reference). Prints where each role listens,
// one line per role, then serves until its standard input ends or reads "quit"; every other input
// line is a control line, answered "ok" or "error: <why>". What happens to clients goes to the error
// output as "log: ..." lines unless --quiet.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/heap.h"
#include "platform/program_options.h"
#include "testpeers/messenger/server_set.h"

namespace {

constexpr char kProgram[] = "quor-servers";
constexpr char kHelp[] =
    "usage: quor-servers [--quiet] CONFIGURATION\n"
    "Runs the loopback messenger servers (login, session, stat, channel) on 127.0.0.1 as the\n"
    "configuration file says, prints \"<role> 127.0.0.1:<port>\" for each, then reads control lines\n"
    "on its standard input until \"quit\" or the end of the input:\n"
    "  switch <host> <port>        order every user online to another server\n"
    "  close <login id | *>        close a user's connection\n"
    "  send <login id | *> <what>  send a server packet: servers, session, config, message, notify,\n"
    "                              guild, collect (see testpeers/messenger/quor-servers.md)\n"
    "Each line is answered \"ok\" or \"error: <why>\".\n"
    "\n"
    "  --quiet    no \"log:\" lines (connections, logins, closes, requests not served)\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 after \"quit\" or the end of the input, 1 when the configuration, the user table or a\n"
    "port fails, 2 for a bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
    plat::KeepFreedHeapMemory();  // every login builds and frees its packets and friend lists
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    bool quiet = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet") {
            quiet = true;
        } else if (arg.starts_with("-")) {
            return plat::ProgramFailure(kProgram, "unknown option " + arg + " (see --help)", plat::kExitUsage);
        } else if (!path.empty()) {
            return plat::ProgramFailure(kProgram, "one configuration file only (see --help)", plat::kExitUsage);
        } else {
            path = arg;
        }
    }
    if (path.empty()) return plat::ProgramFailure(kProgram, "no configuration file (see --help)", plat::kExitUsage);

    std::string error;
    const auto config = qmsg::ServerConfig::Load(path, &error);
    if (!config) return plat::ProgramFailure(kProgram, error);
    qmsg::ServerSet servers;
    if (!quiet) servers.SetLog([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
    if (!servers.Start(*config, &error)) return plat::ProgramFailure(kProgram, error);
    for (const std::string& line : servers.ListenLines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line) && line != "quit";) {
        if (line.empty()) continue;
        if (servers.Control(line, &error)) {
            std::printf("ok\n");
        } else {
            std::printf("error: %s\n", error.c_str());
        }
        std::fflush(stdout);
    }
    servers.Stop();
    return 0;
}
