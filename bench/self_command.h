// This benchmark program started again as a child in one of its modes ("--peer futex", ...).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

#include "platform/text.h"

namespace bench {

inline std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// The command line that starts this program with `arguments`.
inline std::u16string SelfCommand(const std::string& arguments) {
    std::u16string line = u"\"";
    line += plat::Widen(SelfPath());
    line += u"\" ";
    line += plat::Widen(arguments);
    return line;
}

}  // namespace bench
