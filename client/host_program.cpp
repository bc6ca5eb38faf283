/*
 * Decides which version the host program counts with: a program whose file name has the plug
 * host's prefix gives its own file version, another gets a fixed one, and an unknown path gives
 * version 0.
 */
#include "client/host_program.h"

#include <string>

#include "infra/file_version.h"
#include "platform/known_folders.h"
#include "platform/text.h"

namespace {

constexpr std::u16string_view kPlugHostPrefix = u"BrastelPlug";
constexpr uint64_t kOtherHostVersion = 0x0001000000000000ull;  // 1.0.0.0

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

}  // namespace

bool IsPlugHostName(std::u16string_view fileName) {
    if (fileName.size() < kPlugHostPrefix.size()) return false;
    for (std::size_t i = 0; i < kPlugHostPrefix.size(); ++i) {
        if (Lower(fileName[i]) != Lower(kPlugHostPrefix[i])) return false;
    }
    return true;
}

HostProgram ReadHostProgram() {
    const std::string path = plat::ExecutablePath();
    if (path.empty()) return {};
    // Without a "/" the search gives npos, and npos + 1 is 0, so the whole path is taken as the
    // name.
    if (!IsPlugHostName(plat::Widen(path.substr(path.find_last_of('/') + 1)))) return {kOtherHostVersion, false};
    return {GetFileVersion(plat::Widen(path).c_str()), true};
}
