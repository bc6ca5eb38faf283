// This benchmark program started again as a child in one of its modes ("--peer futex", ...).
#pragma once

#include <string>

#include "platform/known_folders.h"
#include "platform/text.h"

namespace bench {

// The command line that starts this program with `arguments`.
inline std::u16string SelfCommand(const std::string& arguments) {
    std::u16string line = u"\"";
    line += plat::Widen(plat::ExecutablePath());
    line += u"\" ";
    line += plat::Widen(arguments);
    return line;
}

}  // namespace bench
