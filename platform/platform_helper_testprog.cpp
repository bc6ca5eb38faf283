// Cross-process helper of the platform tests: "parent-exe" prints the parent's program path.
#include <cstdio>
#include <cstring>

#include "platform/known_folders.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "parent-exe") == 0) {
        std::printf("%s\n", plat::ParentProcessExecutablePath().c_str());
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
