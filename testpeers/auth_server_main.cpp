// auth_server [users-file]: serves the auth protocol on 127.0.0.1, answering sign-ins from the users
// of the file ("id password" a line), prints its address ("127.0.0.1:<port>") and runs until its
// input closes.
#include <cstdio>

#include "testpeers/auth_server.h"

int main(int argc, char** argv) {
    qpeer::AuthServer server;
    if (argc > 1 && !server.LoadUsers(argv[1])) {
        std::fprintf(stderr, "auth_server: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!server.Start()) {
        std::fprintf(stderr, "auth_server: cannot listen\n");
        return 1;
    }
    std::printf("127.0.0.1:%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    server.Stop();
    return 0;
}
