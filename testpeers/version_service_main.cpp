// version_service [up-to-date|patch|maintenance|wrong-code|malformed|stall]: serves the version
// check on 127.0.0.1, prints its host ("127.0.0.1:<port>") and runs until its input closes.
#include <cstdio>
#include <cstring>
#include <string>

#include "testpeers/version_service.h"

int main(int argc, char** argv) {
    using R = qpeer::VersionServiceReply;
    const struct {
        const char* name;
        R reply;
    } kReplies[] = {{"up-to-date", R::UpToDate},        {"patch", R::PatchNeeded}, {"maintenance", R::Maintenance},
                    {"wrong-code", R::WrongServiceCode}, {"malformed", R::MalformedJson}, {"stall", R::Stall}};
    R reply = R::UpToDate;
    if (argc > 1) {
        bool known = false;
        for (const auto& r : kReplies)
            if (std::strcmp(argv[1], r.name) == 0) reply = r.reply, known = true;
        if (!known) {
            std::fprintf(stderr, "version_service: unknown reply %s\n", argv[1]);
            return 2;
        }
    }
    qpeer::VersionService service;
    service.Answer(reply);
    std::printf("%s\n", service.Host().c_str());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
