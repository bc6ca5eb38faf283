/*
 * Reads a small system file into a string and, separately, strips the white space around such
 * text; the reader itself returns the bytes untrimmed.
 */
#include "platform/system_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

std::optional<std::string> ReadSystemText(const std::string& path, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    while (text.size() < cap) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before it got data, so it is tried again.
        if (r < 0 && errno == EINTR) continue;
        // Any other error ends the loop like the end of the file, keeping what was read so far.
        if (r <= 0) break;
        text.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    // The last block can overshoot: with a cap of 5000, two full reads give 8192 bytes.
    if (text.size() > cap) text.resize(cap);
    return text;
}

std::string_view TrimSystemText(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace plat
