// version_service: the loopback version service of the launcher's version check, for the demo and
// manual runs, with the HTTPS site of the launcher's banner on request; prints its hosts and runs
// until its input closes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/program_options.h"
#include "testpeers/banner_site.h"
#include "testpeers/version_service.h"

namespace {

constexpr char kProgram[] = "version_service";
constexpr char kHelp[] =
    "usage: version_service [REPLY] [--banner-site FOLDER]\n"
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
    "  --banner-site FOLDER  also serves the banner's pages over HTTPS on a second free port (every path\n"
    "             answers with the page), prints that \"127.0.0.1:<port>\" on a second line, and writes\n"
    "             its certificate, made for 127.0.0.1 alone, to FOLDER/cert.pem (its key to key.pem).\n"
    "             No one trusts it unless told to: Halvorn does when QUOR_BANNER_CERTIFICATE names the\n"
    "             file; its Connect.cfg names the site: [Settings] GameSiteHost=127.0.0.1:<port>.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit codes: 0 once its input has ended, 1 when it cannot listen, 2 for a bad command line.\n";

}  // namespace

// The whole command line is read before anything listens, so a usage error exits without opening a
// port or writing a certificate. After that the order is: start the service, start the optional
// site, print the hosts, wait for the input to end.
int main(int argc, char** argv) {
    if (const auto answered = plat::AnswerHelpOrVersion(argc, argv, kProgram, kHelp)) return *answered;
    using R = qpeer::VersionServiceReply;
    // One row for each reply kind; the names must stay in step with the REPLY list in the help
    // text.
    const struct {
        const char* name;
        R reply;
    } kReplies[] = {{"up-to-date", R::UpToDate},        {"patch", R::PatchNeeded}, {"maintenance", R::Maintenance},
                    {"wrong-code", R::WrongServiceCode}, {"malformed", R::MalformedJson}, {"stall", R::Stall}};
    R reply = R::UpToDate;
    // A separate flag is needed because the default is also a valid word: without it, "up-to-date
    // patch" would look like a single choice.
    bool replyGiven = false;
    const char* siteFolder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--banner-site") == 0) {
            if (i + 1 == argc) return plat::ProgramFailure(kProgram, "--banner-site needs a folder", plat::kExitUsage);
            // Steps over the folder so that the loop doesn't take it for a REPLY. With
            // "--banner-site out stall", i moves from 1 to 2 here and the loop goes on at "stall".
            // If the option is repeated, the last folder wins.
            siteFolder = argv[++i];
            continue;
        }
        if (replyGiven) return plat::ProgramFailure(kProgram, "one reply at most (see --help)", plat::kExitUsage);
        bool known = false;
        for (const auto& r : kReplies)
            if (std::strcmp(argv[i], r.name) == 0) reply = r.reply, known = true;
        if (!known)
            return plat::ProgramFailure(kProgram, std::string("unknown reply ") + argv[i] + " (see --help)", plat::kExitUsage);
        replyGiven = true;
    }
    qpeer::VersionService service;
    // Port 0 in the host text means that the peer got no port to listen on.
    if (service.Host().ends_with(":0")) return plat::ProgramFailure(kProgram, "cannot listen on 127.0.0.1");
    // Nothing here calls ReleaseStalls, so "stall" holds its replies until the program ends.
    service.Answer(reply);
    // Stays null without the option. It lives in main's scope, so the site keeps serving until
    // main returns.
    std::unique_ptr<qpeer::BannerSite> site;
    if (siteFolder) {
        // Setting up the site can throw, for example when its certificate cannot be written; the
        // message then becomes a plain program failure.
        try {
            site = std::make_unique<qpeer::BannerSite>(siteFolder);
        } catch (const std::exception& e) {
            return plat::ProgramFailure(kProgram, std::string("no banner site: ") + e.what());
        }
        if (site->Host().ends_with(":0"))
            return plat::ProgramFailure(kProgram, "cannot listen on 127.0.0.1 for the banner site");
    }
    // Printed only once everything asked for is listening, so a reader that gets a host can
    // connect to it. The order is fixed: version service first, banner site second.
    std::printf("%s\n", service.Host().c_str());
    if (site) std::printf("%s\n", site->Host().c_str());
    // Output to a pipe is buffered in full, so without the flush a parent process would wait for
    // the hosts while this one waits for input.
    std::fflush(stdout);
    // Input bytes are discarded and only its end matters. With standard input at /dev/null the
    // program therefore ends at once.
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
