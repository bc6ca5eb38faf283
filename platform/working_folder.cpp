/*
 * Gets and sets the process's working folder through getcwd and chdir, and writes captioned
 * messages to stderr.
 */
#include "platform/working_folder.h"

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <vector>

#include "platform/text.h"

namespace plat {

bool SetWorkingFolder(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

std::string WorkingFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
        // Just a path too long for the buffer is retried, doubling from 4096 bytes up to 1 MiB.
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

void ShowFatalMessage(std::u16string_view caption, std::u16string_view text) {
    const std::string line = Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace plat
