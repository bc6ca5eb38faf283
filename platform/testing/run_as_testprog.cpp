// Runs a helper program as another user, for tests that need two (root only):
//   run_as UID [NAME=VALUE ...] -- PROGRAM [ARGS ...]
// drops every group, takes UID as user and group id, sets the variables (an empty value unsets) and
// executes PROGRAM. Exits 126 when it cannot switch or execute.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4) return 126;
    const auto id = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    int i = 2;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string setting = argv[i];
        const std::size_t eq = setting.find('=');
        if (eq == std::string::npos) return 126;
        const std::string name = setting.substr(0, eq), value = setting.substr(eq + 1);
        if (value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1)) return 126;
    }
    if (i + 1 >= argc) return 126;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) {
        std::perror("run_as: switching user");
        return 126;
    }
    ::execv(argv[i + 1], argv + i + 1);
    std::perror("run_as: exec");
    return 126;
}
