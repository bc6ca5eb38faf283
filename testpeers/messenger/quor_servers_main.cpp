// quor-servers: every messenger test server role from one configuration file, for the demo and
// manual runs. Prints where each role listens, one line per role, then serves until its standard
// input ends or reads "quit". Every other input line is a control line (server_set.h), answered "ok"
// or "error: <why>". What the login server takes without answering is logged on the standard error,
// one "log: <login id> <code> ..." line each.
//
//   quor-servers <configuration file>
#include <cstdio>
#include <iostream>
#include <string>

#include "testpeers/messenger/server_set.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quor-servers <configuration file>\n");
        return 2;
    }
    std::string error;
    const auto config = qmsg::ServerConfig::Load(argv[1], &error);
    if (!config) {
        std::fprintf(stderr, "quor-servers: %s\n", error.c_str());
        return 1;
    }
    qmsg::ServerSet servers;
    servers.SetLog([](const std::string& line) { std::fprintf(stderr, "log: %s\n", line.c_str()); });
    if (!servers.Start(*config, &error)) {
        std::fprintf(stderr, "quor-servers: %s\n", error.c_str());
        return 1;
    }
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
