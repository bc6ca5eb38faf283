// Cross-process helper of the platform tests:
//   parent-exe                          prints the parent's program path
//   reg-write <key> <prefix> <count>    writes u32 values <prefix>0.. into an HKCU key
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "parent-exe") == 0) {
        std::printf("%s\n", plat::ParentProcessExecutablePath().c_str());
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "reg-write") == 0) {
        const auto key = plat::RegKey::Create(plat::RegHive::CurrentUser, plat::Widen(argv[2]));
        if (!key) return 3;
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            const std::string name = argv[3] + std::to_string(i);
            if (key->WriteU32(plat::Widen(name), static_cast<uint32_t>(i)) != plat::RegResult::Ok) return 4;
        }
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}
