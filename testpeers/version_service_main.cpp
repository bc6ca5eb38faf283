// version_service: the loopback version service of the launcher's version check, for the demo and
// manual runs; prints its host and runs until its input closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_options.h"
#include "testpeers/version_service.h"

namespace {

constexpr char kProgram[] = "version_service";
constexpr char kHelp[] =
    "usage: version_service [REPLY]\n"
    "Serves the launcher's version check on 127.0.0.1 (a free port), path /dorvane/client_version_check,\n"
    "prints \"127.0.0.1:<port>\" and runs until its standard input ends. Halvorn asks the host that\n"
    "\"Connect.cfg\" in its working folder names: [Settings] VersionServiceHost=127.0.0.1:<port>.\n"
    "REPLY is one of\n"
    "  up-to-date   the client may start (the default)\n"
    "  patch        a patch is needed (its address goes to the game manager)\n"
    "  maintenance  the client may start, in maintenance\n"
    "  wrong-code   another service's reply\n"
    "  malformed    an HTML page instead of JSON\n"
    "  stall        headers, then nothing\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 once its input has ended, 1 when it cannot listen, 2 for a bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    using R = qpeer::VersionServiceReply;
    const struct {
        const char* name;
        R reply;
    } kReplies[] = {{"up-to-date", R::UpToDate},        {"patch", R::PatchNeeded}, {"maintenance", R::Maintenance},
                    {"wrong-code", R::WrongServiceCode}, {"malformed", R::MalformedJson}, {"stall", R::Stall}};
    if (argc > 2) return plat::ProgramFailure(kProgram, "one reply at most (see --help)", plat::kExitUsage);
    R reply = R::UpToDate;
    if (argc == 2) {
        bool known = false;
        for (const auto& r : kReplies)
            if (std::strcmp(argv[1], r.name) == 0) reply = r.reply, known = true;
        if (!known)
            return plat::ProgramFailure(kProgram, std::string("unknown reply ") + argv[1] + " (see --help)", plat::kExitUsage);
    }
    qpeer::VersionService service;
    if (service.Host().ends_with(":0")) return plat::ProgramFailure(kProgram, "cannot listen on 127.0.0.1");
    service.Answer(reply);
    std::printf("%s\n", service.Host().c_str());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
